/*
 * Checks the saved library's JSON forms, its record and account names, and the snapshot file on
 * disk. Values are encoded, decoded and compared, then single members are removed or spoiled to
 * show which ones decoding insists on. The persistence tests save a snapshot, or write the file by
 * hand where save would not produce the wanted content, and load it back. Each of those tests has
 * its own folder, so no file carries over from one to the next.
 */
#include "LibraryTestSupport.hpp"
#include "core/library/SavedLibraryPersistence.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tolvan {
namespace saved_library_file_tests {

using library_test::TempFolder;

Date at(long long seconds) {
    return Date(std::chrono::seconds(seconds));
}

TEST(SavedLibraryItem, SearchableTextAndEquality) {
    SavedLibraryItem prompt{SavedLibraryPrompt{"1", "A", "B", at(1), at(1), 1}};
    EXPECT_EQ(prompt.searchableText(), "A\nB");
    SavedLibraryItem excerpt{SavedLibraryExcerpt{"1", "T", "X", {}, {}, at(1), at(1), 1}};
    // The newline after the text stays even when the provenance has nothing to add.
    EXPECT_EQ(excerpt.searchableText(), "T\nX\n");
    EXPECT_FALSE(prompt == excerpt);
    // Equality covers the dates too: the copy differs from the original in updatedAt alone.
    auto later = prompt;
    std::get<SavedLibraryPrompt>(later.value).updatedAt = at(2);
    EXPECT_FALSE(prompt == later);
}

TEST(SavedLibraryItem, JSONForms) {
    // This text differs from the next one only in lacking attachments. An empty list is accepted,
    // a missing one is not.
    EXPECT_THROW(
        SavedLibraryExcerpt::decode(JSON::parse(
            R"({"id":"e","title":"t","text":"x","provenance":{"capturedAt":"2025-01-01T00:00:00Z"},"createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z","version":1})")),
        JSONError);
    auto excerpt = SavedLibraryExcerpt::decode(JSON::parse(
        R"({"id":"e","title":"t","text":"x","provenance":{"capturedAt":"2025-01-01T00:00:00Z"},"attachments":[],"createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z","version":1})"));
    // Keys come out sorted and the empty attachments list is written, while provenance members
    // without a value are left out.
    EXPECT_EQ(
        excerpt.encode().serialized(),
        R"({"attachments":[],"createdAt":"2025-01-01T00:00:00Z","id":"e","provenance":{"capturedAt":"2025-01-01T00:00:00Z"},"text":"x","title":"t","updatedAt":"2025-01-01T00:00:00Z","version":1})");
    // capturedAt is the one provenance member that has to be there; the excerpt above decodes with
    // nothing else.
    EXPECT_THROW(SavedLibraryProvenance::decode(JSON::parse(R"({"machine":"m"})")), JSONError);
    // A byte count of 0 is a value and is written; only an absent count is left out, as the next
    // check shows.
    EXPECT_EQ((SavedLibraryAttachmentReference{"a", {}, {}, 0}).encode().serialized(),
              R"({"byteCount":0,"identifier":"a"})");
    EXPECT_EQ((SavedLibraryAttachmentReference{"a", {}, {}, {}}).encode().serialized(),
              R"({"identifier":"a"})");

    std::string prompt =
        R"({"id":"p","name":"n","text":"t","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z","version":1})";
    // The member named by kind must be present, so a prompt cannot stand in for an excerpt.
    EXPECT_THROW(
        SavedLibraryItem::decode(JSON::parse(R"({"kind":"excerpt","prompt":)" + prompt + "}")),
        JSONError);
    EXPECT_THROW(
        SavedLibraryItem::decode(JSON::parse(R"({"kind":"note","prompt":)" + prompt + "}")),
        JSONError);
    // Only the member that kind names is decoded. The empty excerpt would be refused if it were
    // read, since its required members are missing.
    auto both = SavedLibraryItem::decode(
        JSON::parse(R"({"kind":"prompt","excerpt":{},"prompt":)" + prompt + "}"));
    EXPECT_EQ(both.kind(), SavedLibraryItemKind::prompt);

    // Fractions of a second are dropped on writing.
    SavedLibraryPrompt fractional{"p",       "n", "t", at(36000) + std::chrono::milliseconds(750),
                                  at(36000), 1};
    // The first date goes in as 36000.75 seconds and comes back as 36000, so the values differ.
    // Encoding the result again gives the same text, so repeated saves do not drift.
    auto back = SavedLibraryPrompt::decode(fractional.encode());
    EXPECT_NE(back, fractional);
    EXPECT_EQ(back.encode().serialized(), fractional.encode().serialized());
}

TEST(SavedLibraryRemoteRecord, RecordNamesAndVersions) {
    // The id is written in base64 without padding: two bytes would give YWI= and the = is dropped,
    // while the three bytes of abc fill four characters exactly.
    EXPECT_EQ(SavedLibraryRemoteRecord::recordName(SavedLibraryItemKind::excerpt, "ab"),
              "library-excerpt-v1-YWI");
    EXPECT_EQ(SavedLibraryRemoteRecord::recordName(SavedLibraryItemKind::prompt, "abc"),
              "library-prompt-v1-YWJj");
    auto parsed = SavedLibraryRemoteRecord::parseRecordName("library-excerpt-v1-YWI");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, SavedLibraryItemKind::excerpt);
    EXPECT_EQ(parsed->second, "ab");
    // Parsing returns nothing for a bad name instead of throwing. The first has an unknown kind,
    // the second has characters outside the alphabet, and the last has a single character, whose
    // six bits cannot make a byte.
    for (const char* bad : {"library-note-v1-YWJj", "library-prompt-v1-!!", "library-prompt-v1-_w",
                            "library-prompt-v1-Y"})
        EXPECT_FALSE(SavedLibraryRemoteRecord::parseRecordName(bad)) << bad;
    auto name =
        SavedLibraryRemoteRecord::recordName(SavedLibraryItemKind::prompt, "\xc3\xbf\xc3\xbe>?");
    // Names must avoid the characters + / = and still give back the same bytes, including those
    // outside ASCII.
    EXPECT_EQ(name.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(SavedLibraryRemoteRecord::parseRecordName(name)->second, "\xc3\xbf\xc3\xbe>?");

    SavedLibraryRemoteRecord none;
    EXPECT_EQ(none.version(), 0);
    // With both an item at version 3 and a deletion at version 5, version() reports the item's.
    auto both = SavedLibraryRemoteRecord::upsert(
        {SavedLibraryPrompt{"p", "n", "t", at(1), at(1), 3}}, "d", at(1));
    both.deletedVersion = 5;
    EXPECT_EQ(both.version(), 3);
}

TEST(SavedLibraryPersistence, LoadsFreshSnapshotsAndChecksFiles) {
    TempFolder folder;
    SavedLibraryPersistence persistence{folder / "Library"};
    // Loading an account without a file makes an empty snapshot with a new generation each time
    // and creates nothing on disk. The generation becomes lasting only once it is saved.
    auto first = persistence.load("acct");
    auto second = persistence.load("acct");
    EXPECT_EQ(first.schemaVersion, 1);
    EXPECT_NE(first.accountGeneration, second.accountGeneration);
    EXPECT_FALSE(std::filesystem::exists(folder / "Library"));

    persistence.save(first);
    // The second save has to replace an existing file, and the listing below shows that neither
    // save leaves a sibling behind.
    persistence.save(first);
    EXPECT_EQ(persistence.load("acct").accountGeneration, first.accountGeneration);
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(persistence.accountDirectory("acct")))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"saved-library-v1.json"}));
    EXPECT_EQ(SavedLibraryPersistence::accountKey("signed-out"), "account-v1-c2lnbmVkLW91dA");

    std::string text = library_test::readText(persistence.snapshotPath("acct"));
    // Pins the layout of the file: two spaces of indentation, a space on both sides of the colon,
    // and sorted keys.
    EXPECT_EQ(text.rfind("{\n  \"accountGeneration\" : ", 0), 0u);
    EXPECT_NE(
        text.find(
            "\"syncState\" : {\n    \"recordSystemFields\" : {}\n  },\n  \"tombstones\" : {}\n}"),
        std::string::npos);

    // Another account's file, and a newer schema (which is checked first).
    auto other = SavedLibrarySnapshot::empty("B");
    // The snapshot claims account A but is written into B's folder, as if a file had been copied
    // across.
    other.accountID = "A";
    // The file is written directly, not through save, so its folder must be made first.
    std::filesystem::create_directories(persistence.accountDirectory("B"));
    { std::ofstream(persistence.snapshotPath("B")) << other.encode().serialized(); }
    try {
        persistence.load("B");
        ADD_FAILURE();
    } catch (const SavedLibraryStoreError& error) {
        EXPECT_STREQ(error.what(), "Saved library account mismatch: expected B, found A");
    }
    // The account is still the wrong one, so getting the schema message proves which check comes
    // first.
    other.schemaVersion = 2;
    { std::ofstream(persistence.snapshotPath("B")) << other.encode().serialized(); }
    try {
        persistence.load("B");
        ADD_FAILURE();
    } catch (const SavedLibraryStoreError& error) {
        EXPECT_STREQ(error.what(), "Saved library schema 2 is newer than this app");
    }
    JSON incomplete = other.encode();
    // A missing conflicts member has to surface as a JSONError, although this text also carries
    // the newer schema and the wrong account.
    incomplete.asObject()->erase("conflicts");
    { std::ofstream(persistence.snapshotPath("B")) << incomplete.serialized(); }
    EXPECT_THROW(persistence.load("B"), JSONError);
}

TEST(SavedLibraryPersistence, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    TempFolder folder;
    SavedLibraryPersistence persistence{folder.path()};
    auto snapshot = SavedLibrarySnapshot::empty("acct");
    persistence.save(snapshot);
    // A folder in the file's place makes the final rename fail after the sibling was written.
    std::filesystem::remove(persistence.snapshotPath("acct"));
    // This relies on a file not being able to replace a directory by rename.
    std::filesystem::create_directory(persistence.snapshotPath("acct"));
    EXPECT_ANY_THROW(persistence.save(snapshot));
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(persistence.accountDirectory("acct")))
        files.push_back(entry.path().filename().string());
    // The single name is the folder put there above; a temporary file left by the failed save
    // would be a second entry.
    EXPECT_EQ(files, (std::vector<std::string>{"saved-library-v1.json"}));
}

TEST(SavedLibrarySnapshot, DecodingRefusesBrokenMembers) {
    auto snapshot = SavedLibrarySnapshot::empty("acct");
    snapshot.tombstones["prompt:x"] = {"x", SavedLibraryItemKind::prompt, 2, at(1), "d"};
    // The length is given because the first byte is zero and would otherwise end the string. Such
    // bytes must survive the trip through JSON text.
    snapshot.syncState.recordSystemFields["n"] = std::string("\x00\x01", 2);
    snapshot.syncState.engineState = "state";
    EXPECT_EQ(SavedLibrarySnapshot::decode(JSON::parse(savedLibraryJSONText(snapshot.encode()))),
              snapshot);
    JSON broken = snapshot.encode();
    broken.asObject()
        ->find("tombstones")
        ->asObject()
        ->find("prompt:x")
        ->asObject()
        ->erase("deviceID");
    EXPECT_THROW(SavedLibrarySnapshot::decode(broken), JSONError);
    // Each case starts from a new encoding, so the exception can come only from the member spoiled
    // in that case.
    broken = snapshot.encode();
    broken.asObject()->find("syncState")->asObject()->erase("recordSystemFields");
    EXPECT_THROW(SavedLibrarySnapshot::decode(broken), JSONError);
    broken = snapshot.encode();
    // The member is present and is a string, but not every string is accepted: this one does not
    // decode.
    broken.asObject()->find("syncState")->asObject()->insert_or_assign("engineState", "@@");
    EXPECT_THROW(SavedLibrarySnapshot::decode(broken), JSONError);
    EXPECT_THROW(
        SavedLibraryPendingChange::decode(JSON::parse(
            R"({"id":"c","operation":"move","record":{},"queuedAt":"2025-01-01T00:00:00Z","accountGeneration":"g"})")),
        JSONError);
}

} // namespace saved_library_file_tests
} // namespace tolvan
