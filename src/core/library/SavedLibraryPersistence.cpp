/*
 * Maps an account id to a file under the root folder and moves whole snapshots between that file
 * and memory. Loading and saving build the path through the same helpers, so they agree on the
 * place. Loading checks the content against the requested account, while saving takes the account
 * from the snapshot itself.
 */
#include "core/library/SavedLibraryPersistence.hpp"

#include "core/config/TolvanConfig.hpp"
#include "platform/Files.hpp"

namespace tolvan {

std::string
SavedLibraryPersistence::defaultRootDirectory(const std::optional<std::string>& configBase) {
    std::string base = configBase ? *configBase : parentOf(TolvanConfig::defaultPath());
    // A trailing slash is reused, so "/a/" and "/a" both give "/a/Library".
    if (!base.empty() && base.back() == '/')
        return base + "Library";
    return base + "/Library";
}

std::string SavedLibraryPersistence::accountKey(std::string_view accountID) {
    return "account-v1-" + Base64URL::encode(accountID);
}

std::string SavedLibraryPersistence::accountDirectory(std::string_view accountID) const {
    return rootDirectory + "/" + accountKey(accountID);
}

std::string SavedLibraryPersistence::snapshotPath(std::string_view accountID) const {
    return accountDirectory(accountID) + "/" + std::string(fileName);
}

SavedLibrarySnapshot SavedLibraryPersistence::load(std::string_view accountID) const {
    std::string path = snapshotPath(accountID);
    // Having no file is the normal first use. Until a snapshot is saved, each such load returns a
    // different generation.
    if (!fileExists(path))
        return SavedLibrarySnapshot::empty(std::string(accountID));
    // Decoding comes first, so a file without every member fails as undecodable whatever its
    // schema says.
    auto snapshot = SavedLibrarySnapshot::decode(JSON::parse(readFile(path)));
    if (snapshot.schemaVersion != SavedLibrarySnapshot::currentSchemaVersion)
        throw SavedLibraryStoreError(
            SavedLibraryStoreError::UnsupportedSchema{snapshot.schemaVersion});
    // Catches a file that was copied into another account's folder.
    if (snapshot.accountID != accountID)
        throw SavedLibraryStoreError(
            SavedLibraryStoreError::AccountMismatch{std::string(accountID), snapshot.accountID});
    return snapshot;
}

void SavedLibraryPersistence::save(const SavedLibrarySnapshot& snapshot) const {
    // Encoding runs first, so a snapshot that cannot be encoded throws before a folder or file is
    // touched.
    std::string text = savedLibraryJSONText(snapshot.encode());
    createDirectories(accountDirectory(snapshot.accountID), 0700);
    writeFileAtomically(snapshotPath(snapshot.accountID), text, 0600);
}

} // namespace tolvan
