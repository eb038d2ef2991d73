#pragma once
// Reads and writes the saved library of each account under one root folder: one sub-folder per
// account ("account-v1-" + Base64URL of the account id) holding "saved-library-v1.json".

#include "core/library/SavedLibrarySnapshot.hpp"

#include <optional>
#include <string>

namespace tolvan {

struct SavedLibraryPersistence {
    static constexpr std::string_view signedOutAccountID = "signed-out";
    static constexpr std::string_view fileName = "saved-library-v1.json";

    std::string rootDirectory;

    /// The given folder, or the folder of the default configuration file, joined with "Library".
    static std::string defaultRootDirectory(const std::optional<std::string>& configBase = {});
    /// "account-v1-" + Base64URL of the account id's bytes (never holds a path separator).
    static std::string accountKey(std::string_view accountID);
    std::string accountDirectory(std::string_view accountID) const;
    std::string snapshotPath(std::string_view accountID) const;

    /// The account's snapshot; a fresh empty one (new generation, nothing written) when it has
    /// no file. Throws std::system_error when the file cannot be read, JSONError when it is not a
    /// snapshot, SavedLibraryStoreError for a schema other than 1 or another account's file.
    SavedLibrarySnapshot load(std::string_view accountID) const;
    /// Writes the whole snapshot to its account's file: a private sibling is written, flushed and
    /// renamed over the file, so readers see the old or the new content; a failed write removes
    /// the sibling. Throws std::system_error (or JSONError when it cannot be encoded).
    void save(const SavedLibrarySnapshot& snapshot) const;
};

} // namespace tolvan
