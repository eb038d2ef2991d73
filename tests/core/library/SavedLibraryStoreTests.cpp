/*
 * Exercises the saved library store: local edits, the queue of changes waiting to be sent, and the
 * merging of fetched records. Edits raise a version and queue a change, markSynced takes
 * acknowledged changes off the queue, and applyRemoteRecord weighs a fetched record against the
 * local item, its tombstone and what is still queued. Tests read the outcome from the store's
 * accessors or from a copy of its snapshot. Several of them make saving fail, to show that memory
 * goes back to what it was before the call.
 */
#include "LibraryTestSupport.hpp"
#include "core/library/SavedLibraryStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tolvan {
namespace saved_library_store_tests {

using library_test::TempFolder;
using library_test::TickingClock;
using Kind = SavedLibraryItemKind;

// The order of members matters: the store is built from the folder's path and the clock, and is
// destroyed before the folder is removed.
struct StoreFixture : ::testing::Test {
    TempFolder folder;
    TickingClock clock;
    SavedLibraryStore store{folder.path(), "acct", "me", clock};

    /// Breaks the next save: the account folder becomes a file.
    void breakSaves() {
        // The store keeps its state in memory, so reads go on working, but no later save in the
        // same test can succeed.
        SavedLibraryPersistence persistence{folder.path()};
        std::filesystem::remove_all(persistence.accountDirectory("acct"));
        std::ofstream(persistence.accountDirectory("acct")) << "x";
    }
    std::string promptName(const std::string& id) {
        return SavedLibraryRemoteRecord::recordName(Kind::prompt, id);
    }
};

TEST_F(StoreFixture, EditsSetVersionsTombstonesAndPendingChanges) {
    auto created = store.createPrompt("n", "t", "p1");
    EXPECT_EQ(created.version, 1);
    // The clock moves on at every reading, so equal dates mean that one reading served for both.
    EXPECT_EQ(created.createdAt, created.updatedAt);
    store.updatePrompt("p1", "n2", "t2");
    auto updated = store.updatePrompt("p1", "n3", "t3");
    EXPECT_EQ(updated.version, 3);
    EXPECT_EQ(updated.createdAt, created.createdAt);
    // Every edit queues its own change, but only the newest for a record is sent: three are queued
    // here and the third goes out.
    EXPECT_EQ(store.pendingChanges().size(), 3u);
    auto toSend = store.pendingChangesToSend();
    ASSERT_EQ(toSend.size(), 1u);
    EXPECT_EQ(toSend[0].id, store.pendingChanges()[2].id);
    EXPECT_EQ(toSend[0].record.operationID, toSend[0].id);

    // Deleting replaces the three queued upserts with one removal. The item was at version 3, so
    // the deletion and its tombstone get version 4.
    store.deletePrompt("p1");
    auto pending = store.pendingChanges();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].operation, SavedLibraryPendingChange::Operation::remove);
    EXPECT_EQ(pending[0].record.deletedVersion, 4);
    EXPECT_FALSE(pending[0].record.item);
    auto tombstone = store.snapshotCopy().tombstones.at("prompt:p1");
    EXPECT_EQ(tombstone.version, 4);
    EXPECT_EQ(tombstone.deviceID, "me");

    try {
        // The tombstone keeps the id from being used again by a local create, while an update of
        // it reports that the prompt is not found.
        store.createPrompt("again", "t", "p1");
        ADD_FAILURE();
    } catch (const SavedLibraryStoreError& error) {
        EXPECT_STREQ(error.what(), "Saved prompt was already deleted: p1");
    }
    try {
        store.updatePrompt("p1", "n", "t");
        ADD_FAILURE();
    } catch (const SavedLibraryStoreError& error) {
        EXPECT_STREQ(error.what(), "Saved prompt not found: p1");
    }
    EXPECT_THROW(store.deleteExcerpt("nope"), SavedLibraryStoreError);

    // Everything survives a reopening.
    SavedLibraryStore reopened(folder.path(), "acct", "me", clock);
    EXPECT_EQ(reopened.snapshotCopy(), store.snapshotCopy());
}

TEST_F(StoreFixture, OutgoingRecordsCarryTheLatestOperationID) {
    store.createPrompt("n", "t", "p1");
    store.updatePrompt("p1", "n", "t2");
    auto record = store.remoteRecord(promptName("p1"));
    ASSERT_TRUE(record);
    // The outgoing record carries the id of the newest queued change, which is what the caller
    // later passes to markSynced.
    EXPECT_EQ(record->operationID, store.pendingChangesToSend()[0].id);
    // Acknowledging that id leaves nothing pending: the earlier upsert was coalesced into it.
    store.updatePrompt("p1", "n", "t3"); // queued after the upload was built: stays
    store.markSynced({*record->operationID});
    // Three upserts were queued, with texts t, t2 and t3. The acknowledged id belongs to t2, so t
    // goes with it and t3 remains.
    ASSERT_EQ(store.pendingChanges().size(), 1u);
    EXPECT_EQ(store.pendingChanges()[0].record.item->prompt()->text, "t3");
}

TEST_F(StoreFixture, MarkSyncedStampsEvenWithoutChanges) {
    store.updateSyncState(std::string("state"), std::string("boom"));
    // An empty acknowledgement still counts as a successful sync: it sets lastSyncAt and clears
    // the error, but leaves the engine state alone.
    store.markSynced({});
    auto state = store.syncState();
    EXPECT_TRUE(state.lastSyncAt);
    EXPECT_FALSE(state.lastError);
    EXPECT_EQ(state.engineState, "state");
}

TEST_F(StoreFixture, RememberedSystemFieldsSaveOnlyOnChange) {
    EXPECT_TRUE(store.rememberServerRecordSystemFields("n", std::string("abc")));
    // From here a call that tries to write throws, so a plain false shows that the call never went
    // to the disk.
    breakSaves();
    EXPECT_FALSE(store.rememberServerRecordSystemFields("n", std::string("abc"))); // no write
    // Forgetting a name that was never remembered is no change either.
    EXPECT_FALSE(store.rememberServerRecordSystemFields("m", std::nullopt));
    // Dropping a remembered value is a change, so it must write. When that fails the old value is
    // put back, as the next line checks.
    EXPECT_THROW(store.rememberServerRecordSystemFields("n", std::nullopt), std::exception);
    EXPECT_EQ(store.serverRecordSystemFields("n"), "abc");
}

TEST_F(StoreFixture, RemoteRecordAndRequeue) {
    // A name that does not parse and a well-formed name for an unknown item both give nothing, not
    // an exception.
    EXPECT_FALSE(store.remoteRecord("garbage"));
    EXPECT_FALSE(store.remoteRecord(promptName("none")));
    EXPECT_FALSE(store.requeueLatestChange(promptName("none")));
    store.createPrompt("n", "t", "p1");
    store.deletePrompt("p1");
    auto record = store.remoteRecord(promptName("p1"));
    ASSERT_TRUE(record);
    // Created at version 1 and deleted at 2. With the item gone, the record is a deletion.
    EXPECT_EQ(record->deletedVersion, 2);
    EXPECT_EQ(record->deviceID, "me");
    auto requeued = store.requeueLatestChange(promptName("p1"));
    ASSERT_TRUE(requeued);
    EXPECT_EQ(requeued->operation, SavedLibraryPendingChange::Operation::remove);
    // Requeuing does not pile up: the queue still holds one change for the record, the one that
    // was returned.
    EXPECT_EQ(store.pendingChanges().size(), 1u);
    EXPECT_EQ(store.pendingChanges()[0].id, requeued->id);
}

TEST_F(StoreFixture, SearchAndOrder) {
    store.createPrompt("Deploy", "run the deploy", "p1");
    store.createExcerpt(
        "Notes", "about DEPLOY",
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Source", Date{}},
        {}, "e1");
    store.createPrompt("Other", "nothing", "p2");
    // The query is trimmed, so blanks alone match everything. Results come newest first, and the
    // clock makes p2 the newest.
    auto all = store.search("   ", {Kind::prompt, Kind::excerpt});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id(), "p2");
    // Case is ignored, so this finds the prompt Deploy and the excerpt containing DEPLOY.
    EXPECT_EQ(store.search(" deploy\n", {Kind::prompt, Kind::excerpt}).size(), 2u);
    // The word appears only in the excerpt's provenance, which is searched along with title and
    // text.
    EXPECT_EQ(store.search("source", {Kind::excerpt}).size(), 1u);
    // An empty set of kinds means no results, not all kinds.
    EXPECT_TRUE(store.search("deploy", {}).empty());
    EXPECT_EQ(store.prompts()[0].id, "p2");
}

TEST_F(StoreFixture, SignOutMakesANewGenerationAndKeepsTheFile) {
    store.createPrompt("n", "t", "p1");
    auto generation = store.accountGeneration();
    store.signOut();
    EXPECT_EQ(store.accountID(), "signed-out");
    EXPECT_NE(store.accountGeneration(), generation);
    // Signing out moved the store to another account without touching this one's file, so
    // switching back loads the old generation and its prompt.
    store.switchAccount("acct");
    EXPECT_EQ(store.accountGeneration(), generation);
    EXPECT_EQ(store.prompts().size(), 1u);
}

TEST_F(StoreFixture, OtherGenerationsAreLeftAlone) {
    store.createPrompt("n", "t", "p1");
    auto snapshot = store.snapshotCopy();
    snapshot.pendingChanges[0].accountGeneration = "old";
    // This goes around the open store, which still holds the original generation in memory. The
    // change is visible only to a store opened afterwards.
    SavedLibraryPersistence{folder.path()}.save(snapshot);
    SavedLibraryStore reopened(folder.path(), "acct", "me", clock);
    EXPECT_TRUE(reopened.pendingChangesToSend().empty());
    // A change from another generation is neither sent nor removed, even when its own id is
    // acknowledged.
    reopened.markSynced({snapshot.pendingChanges[0].id});
    EXPECT_EQ(reopened.pendingChanges().size(), 1u);
}

TEST_F(StoreFixture, FailedSaveRestoresEverything) {
    store.createPrompt("n", "t", "p1");
    auto before = store.snapshotCopy();
    breakSaves();
    // The comparison covers the whole snapshot, so the prompt, its tombstone and the queue must
    // all be back as they were.
    EXPECT_ANY_THROW(store.deletePrompt("p1"));
    EXPECT_EQ(store.snapshotCopy(), before);
    EXPECT_ANY_THROW(store.createPrompt("x", "y", "p2"));
    EXPECT_EQ(store.snapshotCopy(), before);
}

// ---- merging fetched changes ----

SavedLibraryRemoteRecord remotePrompt(std::string id, std::string text, std::int64_t version,
                                      std::string device, long long updated = 1700000000) {
    // One time serves for both dates of the prompt and for the record. Tests of equal versions
    // pass another value to decide which copy is later.
    Date at{std::chrono::seconds(updated)};
    return SavedLibraryRemoteRecord::upsert(
        {SavedLibraryPrompt{std::move(id), "n", std::move(text), at, at, version}},
        std::move(device), at);
}

SavedLibraryRemoteRecord remoteDeletion(std::string id, std::int64_t version, std::string device) {
    return SavedLibraryRemoteRecord::deletion(Kind::prompt, std::move(id), version,
                                              std::move(device), Date{});
}

struct MergeFixture : StoreFixture {
    /// A synced local prompt of the given version, nothing pending.
    void localPrompt(std::int64_t version) {
        // Going through the merge sets the version directly and queues nothing, which createPrompt
        // could not do. A failed assertion here leaves only this helper, not the test that called
        // it.
        ASSERT_TRUE(store.applyRemoteRecord(remotePrompt("p", "local", version, "other")));
    }
};

TEST_F(MergeFixture, VersionsDecideWithoutPendingChanges) {
    localPrompt(2);
    // With nothing queued the higher version simply wins and no conflict copy is made: 1 loses to
    // 2, then 3 replaces 2.
    EXPECT_FALSE(store.applyRemoteRecord(remotePrompt("p", "older", 1, "other")));
    EXPECT_TRUE(store.applyRemoteRecord(remotePrompt("p", "newer", 3, "other")));
    EXPECT_EQ(store.prompts()[0].text, "newer");
    EXPECT_TRUE(store.conflicts().empty());
    // Equal versions, equal items: nothing happens.
    EXPECT_FALSE(store.applyRemoteRecord(remotePrompt("p", "newer", 3, "other")));
    EXPECT_TRUE(store.conflicts().empty());
    // A record with neither item nor deletion changes nothing.
    SavedLibraryRemoteRecord empty;
    empty.id = "p";
    EXPECT_FALSE(store.applyRemoteRecord(empty));
}

TEST_F(MergeFixture, PendingLocalEditKeepsLocalAndRecordsAConflict) {
    store.createPrompt("n", "mine", "p");
    store.updatePrompt("p", "n", "mine2"); // version 2, pending
    // The result is false because the fetched text was not taken. That does not mean nothing was
    // stored: the conflict copy and a new local version were.
    EXPECT_FALSE(store.applyRemoteRecord(remotePrompt("p", "theirs", 5, "other")));
    auto prompt = store.prompts()[0];
    EXPECT_EQ(prompt.text, "mine2");
    ASSERT_EQ(store.conflicts().size(), 1u);
    EXPECT_EQ(store.conflicts()[0].remote->prompt()->text, "theirs");
    // The kept edit is lifted above the fetched version so that it wins everywhere.
    EXPECT_EQ(prompt.version, 6);
    auto toSend = store.pendingChangesToSend();
    ASSERT_EQ(toSend.size(), 1u);
    // The local edit was at 2 and the fetched record at 5, so it becomes 5 + 1 = 6. The queued
    // change must be raised as well, or the upload would still carry version 2.
    EXPECT_EQ(toSend[0].record.item->version(), 6);
}

TEST_F(MergeFixture, OwnDeviceRecordIsTakenWithoutConflict) {
    store.createPrompt("n", "mine", "p");
    store.updatePrompt("p", "n", "mine2");
    // The record comes from the store's own device, so version 5 replaces the queued edit at
    // version 2 and no conflict copy is made.
    EXPECT_TRUE(store.applyRemoteRecord(remotePrompt("p", "echo", 5, "me")));
    EXPECT_TRUE(store.conflicts().empty());
    EXPECT_EQ(store.prompts()[0].text, "echo");
}

TEST_F(MergeFixture, EqualVersionsConvergeByTieBreak) {
    // All three copies have version 3, so updatedAt decides. The local copy has 1700000000 and
    // loses to 1700000100, which in turn beats 1600000000.
    localPrompt(3);
    // The remote copy was modified later: it wins, and the local copy is kept as a conflict.
    EXPECT_TRUE(store.applyRemoteRecord(remotePrompt("p", "later", 3, "other", 1700000100)));
    EXPECT_EQ(store.prompts()[0].text, "later");
    ASSERT_EQ(store.conflicts().size(), 1u);
    EXPECT_EQ(store.conflicts()[0].local.prompt()->text, "local");
    // An earlier copy loses, still leaving a conflict copy.
    EXPECT_FALSE(store.applyRemoteRecord(remotePrompt("p", "earlier", 3, "other", 1600000000)));
    EXPECT_EQ(store.prompts()[0].text, "later");
    EXPECT_EQ(store.conflicts().size(), 2u);
}

TEST_F(MergeFixture, TombstonesBlockOlderItems) {
    store.createPrompt("n", "t", "p");
    store.updatePrompt("p", "n", "t");
    store.updatePrompt("p", "n", "t");
    store.deletePrompt("p"); // tombstone 4
    // An item must be above the tombstone to come back: version 4 against tombstone 4 is refused,
    // version 5 is accepted.
    EXPECT_FALSE(store.applyRemoteRecord(remotePrompt("p", "old", 4, "other")));
    EXPECT_TRUE(store.applyRemoteRecord(remotePrompt("p", "back", 5, "other")));
    EXPECT_EQ(store.prompts()[0].text, "back");
    // The tombstone is not removed or changed when the item returns.
    EXPECT_EQ(store.snapshotCopy().tombstones.at("prompt:p").version, 4);
}

TEST_F(MergeFixture, RemoteDeletions) {
    localPrompt(4);
    // A deletion wins over an item with nothing queued even when its version is lower. The
    // tombstone is then placed above the item: 4 + 1 = 5, not the 1 that was fetched.
    EXPECT_TRUE(store.applyRemoteRecord(remoteDeletion("p", 1, "other")));
    EXPECT_TRUE(store.prompts().empty());
    EXPECT_EQ(store.snapshotCopy().tombstones.at("prompt:p").version, 5);

    EXPECT_TRUE(store.applyRemoteRecord(remoteDeletion("p", 7, "other")));
    EXPECT_EQ(store.snapshotCopy().tombstones.at("prompt:p").version, 7);
    // Between two deletions the higher version stays, so 3 changes nothing against 7.
    EXPECT_FALSE(store.applyRemoteRecord(remoteDeletion("p", 3, "other")));
    // At equal versions the result is false, yet the tombstone takes over the fetched record's
    // device, as the next line shows.
    EXPECT_FALSE(store.applyRemoteRecord(remoteDeletion("p", 7, "third")));
    EXPECT_EQ(store.snapshotCopy().tombstones.at("prompt:p").deviceID, "third");

    // A deletion overriding a pending local edit keeps that edit as a conflict copy.
    store.createPrompt("n", "mine", "q");
    EXPECT_TRUE(store.applyRemoteRecord(remoteDeletion("q", 1, "other")));
    ASSERT_EQ(store.conflicts().size(), 1u);
    // The edit was at version 1 and so was the deletion, so the deletion is recorded at 1 + 1 = 2.
    // The queued upsert is dropped, or it would be sent after the item was deleted.
    EXPECT_EQ(store.conflicts()[0].remoteDeletedVersion, 2);
    EXPECT_TRUE(store.pendingChangesToSend().empty());

    // Both an item and a deletion: applied as a deletion.
    auto both = remotePrompt("r", "x", 1, "other");
    both.deletedVersion = 1;
    store.applyRemoteRecord(both);
    EXPECT_TRUE(store.snapshotCopy().tombstones.contains("prompt:r"));
}

TEST_F(MergeFixture, PhysicalDeletions) {
    EXPECT_FALSE(store.applyRemotePhysicalDeletion("garbage"));
    // No item was removed, hence false, but a tombstone is still left behind. It blocks the create
    // below.
    EXPECT_FALSE(store.applyRemotePhysicalDeletion(promptName("fresh")));
    // Only a record name is passed in, without a device, so the tombstone gets this fixed value.
    EXPECT_EQ(store.snapshotCopy().tombstones.at("prompt:fresh").deviceID, "remote");
    EXPECT_THROW(store.createPrompt("n", "t", "fresh"), SavedLibraryStoreError);
    localPrompt(2);
    EXPECT_TRUE(store.applyRemotePhysicalDeletion(promptName("p")));
    // The deletion brings no version of its own, so the tombstone takes the local one plus one: 2
    // + 1 = 3.
    EXPECT_EQ(store.snapshotCopy().tombstones.at("prompt:p").version, 3);
}

TEST_F(MergeFixture, FailedConflictSaveLeavesNoCopy) {
    localPrompt(3);
    auto before = store.snapshotCopy();
    // Saving is broken only after localPrompt, which has to save. The merge that follows would
    // replace the prompt and add a conflict copy, and neither may remain in memory.
    breakSaves();
    EXPECT_ANY_THROW(store.applyRemoteRecord(remotePrompt("p", "x", 3, "other", 1700000100)));
    EXPECT_EQ(store.snapshotCopy(), before);
}

} // namespace saved_library_store_tests
} // namespace tolvan
