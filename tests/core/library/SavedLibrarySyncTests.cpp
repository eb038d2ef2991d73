/*
 * Runs saved-library sync against a real file-backed cloud store, with two simulated devices
 * sharing one cloud file. An edit goes into a device's local store and is queued there; sending
 * moves the queue through the database wrapper into the cloud file, and the other device picks it
 * up on its next fetch. The tests check that both sides end up equal with nothing left queued,
 * including after conflicts, a failed send and an account change. Later tests cover record
 * conversion, the cloud store's own tag and paging rules, and the controller that joins account
 * state to the library. An account must be set before a device can sync.
 */
#include "LibraryTestSupport.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "core/library/SavedLibraryCloudSync.hpp"
#include "core/library/SavedLibraryController.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace tolvan {
namespace saved_library_sync_tests {

using library_test::TempFolder;
using library_test::TickingClock;
using Kind = SavedLibraryItemKind;

/// A database that passes calls through until told to fail saves.
class FlakyDatabase : public CloudDatabase {
public:
    // Keeps only a reference, so the wrapped database must outlive this object.
    explicit FlakyDatabase(CloudDatabase& inner) : inner_(inner) {}
    // Affects save alone: zone creation, removals and fetches still go through while it is set, so
    // a device can read the cloud but not write records to it.
    std::atomic<bool> failSaves{false};

    void saveZone(const std::string& zone) override { inner_.saveZone(zone); }
    std::vector<SaveResult> save(const std::vector<CloudRecord>& records) override {
        // Throws before the inner database is called, so no record of the batch is stored. This is
        // a failure of the whole call, unlike a per-record error inside a SaveResult.
        if (failSaves)
            throw CloudError(CloudError::Code::other, "The network connection was lost.");
        return inner_.save(records);
    }
    std::vector<std::pair<std::string, std::optional<CloudError>>>
    remove(const std::string& zone, const std::vector<std::string>& names) override {
        return inner_.remove(zone, names);
    }
    FetchPage fetchChanges(const std::string& zone, const std::optional<std::string>& token,
                           std::size_t limit) override {
        return inner_.fetchChanges(zone, token, limit);
    }

private:
    CloudDatabase& inner_;
};

/// One device: its own library folder and store, a connection to the shared cloud file.
struct Device {
    // The synchroniser writes through the wrapper but is also handed the plain cloud object, so
    // failSaves has no effect on what it asks of the latter.
    Device(const std::string& root, const std::string& cloudPath, std::string id,
           TickingClock clock)
        : cloud(cloudPath), flaky(cloud),
          store(std::make_shared<SavedLibraryStore>(root, "user-1", std::move(id), clock)),
          sync(store, flaky, cloud, "TolvanLibrary", [this] { ++changes; }) {}

    // Fetches first, so changes from the other device are known before local ones are sent. One
    // call on a and then one on b carries a's edits to b, but b's edits reach a only on a's next
    // call.
    void sync2() {
        sync.fetchNow();
        sync.sendNow();
    }
    // Sorted, so a comparison does not depend on the order in which the store lists its prompts.
    std::vector<std::string> promptTexts() {
        std::vector<std::string> out;
        for (const auto& prompt : store->prompts())
            out.push_back(prompt.text);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declaration order matters: flaky refers to cloud, and sync is built from store, flaky and
    // cloud. Members are built top to bottom and destroyed in reverse, so each one exists for as
    // long as something below uses it.
    LocalCloudStore cloud;
    FlakyDatabase flaky;
    std::shared_ptr<SavedLibraryStore> store;
    SavedLibraryCloudSync sync;
    std::atomic<int> changes{0};
};

struct TwoDevices : ::testing::Test {
    TempFolder folder;
    TickingClock clock; // shared, so the two devices' edits are ordered in time
    std::unique_ptr<Device> a, b;

    void SetUp() override {
        // The account is written through a short-lived connection and lives in the cloud file,
        // where both devices' own connections find it. It has to be there before start(), and its
        // name matches the user the Device stores are opened with.
        LocalCloudStore(folder / "cloud.sqlite")
            .setAccount(CloudAccountStatus::available, std::string("user-1"));
        a = std::make_unique<Device>(folder / "a", folder / "cloud.sqlite", "device-a", clock);
        b = std::make_unique<Device>(folder / "b", folder / "cloud.sqlite", "device-b", clock);
        a->sync.start();
        b->sync.start();
    }
    // Repeats the exchange because one pass is not enough in both directions: b's edit is sent in
    // round one and reaches a in round two. The third round leaves room for a merged item that had
    // to be queued again.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            a->sync2();
            b->sync2();
        }
    }
};

TEST_F(TwoDevices, EditsAndDeletesReachTheOtherDevice) {
    a->store->createPrompt("n", "from a", "p1");
    b->store->createExcerpt("t", "from b", {}, {}, "e1");
    settle();
    EXPECT_EQ(b->promptTexts(), (std::vector<std::string>{"from a"}));
    EXPECT_EQ(a->store->excerpts().size(), 1u);
    EXPECT_TRUE(a->store->pendingChanges().empty());
    EXPECT_TRUE(b->store->pendingChanges().empty());
    // The change callback ran on a, which shows that incoming items are announced as well as
    // stored.
    EXPECT_GT(a->changes.load(), 0);

    b->store->updatePrompt("p1", "n", "edited on b");
    settle();
    EXPECT_EQ(a->promptTexts(), (std::vector<std::string>{"edited on b"}));

    a->store->deletePrompt("p1");
    settle();
    EXPECT_TRUE(b->store->prompts().empty());
    // The deletion takes a version of its own: creation is 1, b's edit is 2, a's delete is 3. The
    // tombstone is keyed by kind and identifier.
    EXPECT_EQ(b->store->snapshotCopy().tombstones.at("prompt:p1").version, 3);
    // A tombstone also blocks reuse of its identifier, so a deleted prompt cannot come back
    // through a new one with the same name.
    EXPECT_THROW(b->store->createPrompt("n", "t", "p1"), SavedLibraryStoreError);
    EXPECT_TRUE(a->store->pendingChanges().empty());
    EXPECT_FALSE(a->store->syncState().lastError);
}

TEST_F(TwoDevices, ConcurrentEditsConvergeWithConflictCopies) {
    a->store->createPrompt("n", "base", "p1");
    settle();
    // Both edit version 1 into version 2 before either syncs.
    a->store->updatePrompt("p1", "n", "a's edit");
    b->store->updatePrompt("p1", "n", "b's edit"); // later
    a->sync2();
    b->sync2(); // b's save is refused by the server, merged and re-queued
    settle();
    EXPECT_EQ(a->promptTexts(), b->promptTexts());
    // Compares the whole item, so version and other metadata must agree as well as the text.
    EXPECT_EQ(a->store->prompts()[0], b->store->prompts()[0]);
    // Passes when at least one device holds a conflict entry; which of the two records it is left
    // open.
    EXPECT_FALSE(a->store->conflicts().empty() && b->store->conflicts().empty());
    EXPECT_TRUE(a->store->pendingChanges().empty());
    EXPECT_TRUE(b->store->pendingChanges().empty());
}

TEST_F(TwoDevices, EditAgainstDeleteEndsDeletedEverywhere) {
    a->store->createPrompt("n", "base", "p1");
    settle();
    // Both devices start from version 1 and neither has seen the other's change. Because a syncs
    // first, the deletion is in the cloud before b sends its edit.
    a->store->deletePrompt("p1");
    b->store->updatePrompt("p1", "n", "b's edit");
    a->sync2();
    b->sync2();
    settle();
    EXPECT_EQ(a->promptTexts(), b->promptTexts());
    EXPECT_TRUE(a->store->pendingChanges().empty());
    EXPECT_TRUE(b->store->pendingChanges().empty());
}

TEST_F(TwoDevices, InterruptedSendResumesAfterRestart) {
    a->store->createPrompt("n", "one", "p1");
    a->store->createPrompt("n", "two", "p2");
    a->flaky.failSaves = true;
    EXPECT_THROW(a->sync.sendNow(), CloudError);
    // A failed send leaves both prompts queued, which is what the restart below depends on.
    EXPECT_EQ(a->store->pendingChangesToSend().size(), 2u);
    // The app quits and starts again: a new synchroniser resumes from the saved engine state.
    a->flaky.failSaves = false;
    // Opens the same folder under the same device name, so the new store finds the prompts and the
    // queue on disk. It has its own failSaves flag, which starts false.
    Device restarted(folder / "a", folder / "cloud.sqlite", "device-a", clock);
    restarted.sync.start();
    restarted.sync2();
    EXPECT_TRUE(restarted.store->pendingChanges().empty());
    b->sync2();
    EXPECT_EQ(b->promptTexts(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TwoDevices, AccountChangesFollowTheCloud) {
    a->store->createPrompt("n", "t", "p1");
    settle();
    LocalCloudStore(folder / "cloud.sqlite")
        .setAccount(CloudAccountStatus::available, std::string("user-2"));
    // A fetch is enough to notice the new account. The store then moves to user-2's library, which
    // is empty, and user-1's prompt is no longer listed.
    a->sync.fetchNow();
    EXPECT_EQ(a->store->accountID(), "user-2");
    EXPECT_TRUE(a->store->prompts().empty());
    LocalCloudStore(folder / "cloud.sqlite")
        .setAccount(CloudAccountStatus::noAccount, std::nullopt);
    a->sync.fetchNow();
    // Without an account the store still has an identifier, a fixed placeholder, rather than an
    // empty one.
    EXPECT_EQ(a->store->accountID(), "signed-out");
}

TEST(SavedLibraryCloudSync, RecordsAndPlainFieldFallback) {
    Date at{std::chrono::seconds(1700000000)};
    auto deletion = SavedLibraryRemoteRecord::deletion(Kind::excerpt, "e", 3, "dev", at, "op");
    auto name = deletion.recordName();
    auto cloud = SavedLibraryCloudSync::record(deletion, "TolvanLibrary", name);
    EXPECT_EQ(cloud.recordType, "SavedLibraryItem");
    EXPECT_EQ(std::get<std::int64_t>(cloud.fields.at("version")), 3);
    // For a deletion both fields carry the same number, here 3.
    EXPECT_EQ(std::get<std::int64_t>(cloud.fields.at("deletedVersion")), 3);
    auto back = SavedLibraryCloudSync::remoteRecord(cloud);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deletedVersion, 3);
    EXPECT_EQ(back->operationID, "op");

    // With the encrypted part gone, the plain fields must be enough to recover the kind and the
    // deleted version.
    cloud.encryptedValues.clear();
    auto plain = SavedLibraryCloudSync::remoteRecord(cloud);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, Kind::excerpt);
    EXPECT_EQ(plain->deletedVersion, 3);
    // An unknown kind makes the whole record unreadable: the result is empty, not a guess at a
    // kind.
    cloud.fields["kind"] = std::string("note");
    EXPECT_FALSE(SavedLibraryCloudSync::remoteRecord(cloud));

    // System fields of another record are not used as the base.
    CloudRecord other{"SavedLibraryItem", "TolvanLibrary", "library-prompt-v1-eA", "t9", {}, {}};
    // The stored system fields name a prompt record while the deletion is for an excerpt, so tag
    // t9 must not be carried over. A tag from another record would make the save compare against
    // the wrong base.
    deletion.serverRecordSystemFields = other.encodeSystemFields();
    EXPECT_FALSE(SavedLibraryCloudSync::record(deletion, "TolvanLibrary", name).changeTag);
}

TEST(LocalCloudStore, ChangeTagsAndPagedFetches) {
    TempFolder folder;
    LocalCloudStore cloud(folder / "cloud.sqlite");
    EXPECT_EQ(cloud.accountStatus(), CloudAccountStatus::noAccount);
    EXPECT_THROW(cloud.userRecordName(), CloudError);
    cloud.setAccount(CloudAccountStatus::available, std::string("u"));
    CloudRecord record{"T", "Z", "r1", std::nullopt, {{"f", std::string("v")}}, {}};
    // The zone does not exist yet. The failure arrives as an error on that record's result, not as
    // an exception.
    auto results = cloud.save({record});
    ASSERT_TRUE(results[0].error);
    EXPECT_EQ(results[0].error->code(), CloudError::Code::zoneNotFound);
    cloud.saveZone("Z");
    auto saved = cloud.save({record})[0].saved;
    ASSERT_TRUE(saved && saved->changeTag);
    // A record without a tag counts as new, so saving it over an existing one is refused. The
    // error brings the server's copy, whose tag the caller needs to try again.
    auto again = cloud.save({record})[0];
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->code(), CloudError::Code::serverRecordChanged);
    EXPECT_EQ(again.error->serverRecord()->changeTag, saved->changeTag);
    EXPECT_TRUE(cloud.save({*saved})[0].saved);
    // The reverse case: a tag claims an earlier save, but no record of that name exists.
    CloudRecord unknown = record;
    unknown.recordName = "r2";
    unknown.changeTag = "t1";
    EXPECT_EQ(cloud.save({unknown})[0].error->code(), CloudError::Code::unknownItem);

    for (int i = 3; i < 8; ++i) {
        CloudRecord more = record;
        more.recordName = "r" + std::to_string(i);
        cloud.save({more});
    }
    // r3 was created and then removed before any fetch, so it must show up only as a deletion.
    cloud.remove("Z", {"r3"});
    std::optional<std::string> token;
    std::set<std::string> modified, deleted;
    int pages = 0;
    // Each page's token is the start of the next request. Five live records and one deletion make
    // six changes, so pages of at most two need at least three passes.
    for (bool more = true; more; ++pages) {
        auto page = cloud.fetchChanges("Z", token, 2);
        for (const auto& r : page.modified)
            modified.insert(r.recordName);
        for (const auto& [n, t] : page.deleted)
            deleted.insert(n);
        token = page.changeToken;
        more = page.moreComing;
    }
    EXPECT_GT(pages, 2);
    EXPECT_EQ(modified, (std::set<std::string>{"r1", "r4", "r5", "r6", "r7"}));
    EXPECT_EQ(deleted, (std::set<std::string>{"r3"}));
    EXPECT_TRUE(cloud.fetchChanges("Z", token, 2).modified.empty());

    // Another user sees none of it.
    cloud.setAccount(CloudAccountStatus::available, std::string("v"));
    // Zones belong to a user: v has no zone Z, so the fetch throws instead of returning an empty
    // page.
    EXPECT_THROW(cloud.fetchChanges("Z", std::nullopt, 10), CloudError);
}

// ---- the controller ----

struct ControllerFixture : ::testing::Test {
    // The folder comes first because the cloud file is created inside it, and handles takes the
    // address of cloud, which serves in both roles.
    TempFolder folder;
    LocalCloudStore cloud{folder / "cloud.sqlite"};
    SavedLibraryController::Cloud handles{&cloud, &cloud};
    std::string root() { return folder / "Library"; }
};

TEST_F(ControllerFixture, CloudOffUsesTheLocalLibrary) {
    auto controller = SavedLibraryController::create(root(), false, "dev");
    EXPECT_TRUE(controller->available());
    EXPECT_TRUE(controller->createPrompt("n", "t"));
    EXPECT_EQ(controller->items().size(), 1u);
    controller->refresh();
    EXPECT_FALSE(controller->problem());
    EXPECT_TRUE(
        std::filesystem::exists(root() + "/" + SavedLibraryPersistence::accountKey("local")));
    // A failed edit is reported by the return value, with the reason left in problem().
    EXPECT_FALSE(controller->updatePrompt("missing", "n", "t"));
    EXPECT_EQ(controller->problem(), "Saved prompt not found: missing");
}

TEST_F(ControllerFixture, CloudOnFollowsTheAccount) {
    auto controller = SavedLibraryController::create(root(), true, "dev", handles);
    // No account has been cached under this root, so the library stays closed until a refresh has
    // asked the cloud.
    EXPECT_FALSE(controller->available());
    EXPECT_FALSE(controller->createPrompt("n", "t"));
    EXPECT_EQ(controller->problem(), "Open Library and sign in to the cloud store before saving.");

    controller->refresh();
    EXPECT_EQ(controller->problem(), "Sign in to the cloud store to use your Library.");

    cloud.setAccount(CloudAccountStatus::available, std::string("user-1"));
    controller->refresh();
    EXPECT_TRUE(controller->available());
    EXPECT_FALSE(controller->problem());
    EXPECT_TRUE(controller->createPrompt("n", "t"));
    // Creating a prompt sends it in the background. Without this wait the second device could
    // refresh before the prompt has reached the cloud.
    controller->waitForBackgroundSends();
    EXPECT_EQ(library_test::readText(root() + "/account.json"), "\"user-1\"");

    // A second device of the same user sees the prompt after its first refresh.
    auto other = SavedLibraryController::create(folder / "Other", true, "dev2", handles);
    other->refresh();
    ASSERT_EQ(other->items().size(), 1u);

    // Creation with the cached account opens the library without asking the cloud.
    auto cached = SavedLibraryController::create(root(), true, "dev", handles);
    EXPECT_TRUE(cached->available());
    EXPECT_TRUE(cached->items().empty());

    // Restricted and temporarily unavailable only change the message; the library stays open. Only
    // the loss of the account further down closes it and removes account.json, so a later start
    // cannot open it from the cache.
    cloud.setAccount(CloudAccountStatus::restricted, std::nullopt);
    controller->refresh();
    EXPECT_EQ(
        controller->problem(),
        "The cloud store is restricted on this device. Your saved items remain on this device.");
    EXPECT_TRUE(controller->available());
    cloud.setAccount(CloudAccountStatus::temporarilyUnavailable, std::nullopt);
    controller->refresh();
    EXPECT_EQ(controller->problem(),
              "The cloud store is unavailable. Changes will sync when it returns.");

    cloud.setAccount(CloudAccountStatus::noAccount, std::nullopt);
    controller->refresh();
    EXPECT_FALSE(controller->available());
    EXPECT_TRUE(controller->items().empty());
    EXPECT_FALSE(std::filesystem::exists(root() + "/account.json"));
}

} // namespace saved_library_sync_tests
} // namespace tolvan
