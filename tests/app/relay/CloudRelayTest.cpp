// The companion relay against the local cloud store in a temporary folder: what one pass
// publishes, how failures end a pass, the glance's gaps and its printed failures, targeted
// alerts once the visible subscription is gone, device keys, and phone answers applied exactly
// once whatever the cloud holds; and the phone-arrival watch that reads the devices and keys the
// relay leaves.

#include "app/relay/CloudRelay.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/notifications/NotificationsController.hpp"
#include "app/relay/PhoneArrival.hpp"
#include "app/relay/RelayRig.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "core/notifications/NotificationCardSync.hpp"
#include "platform/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <sqlite3.h>
#include <unistd.h>

using namespace tolvan;
using apptest::FakeRelayFleet;
using apptest::ManualClock;
using apptest::RecordingTransport;
using apptest::TempDir;

namespace {

/// The local store with saves of one record type failing on demand, as a busy server would.
class FlakyDatabase : public CloudDatabase {
public:
    explicit FlakyDatabase(std::shared_ptr<LocalCloudStore> store) : store_(std::move(store)) {}
    std::string failSavesOf;
    /// Removals that the store carries out without saying how each went.
    bool silentRemovals = false;

    void saveZone(const std::string& zone) override { store_->saveZone(zone); }
    std::vector<SaveResult> save(const std::vector<CloudRecord>& records) override {
        // One matching record fails the whole batch: the store is not called at all, so the
        // records beside it are not saved either, and the answer names only the first match.
        // Records of other types reach the store as long as no record of the failing type shares
        // their call.
        for (const auto& record : records)
            if (record.recordType == failSavesOf)
                return {{record.recordName, std::nullopt,
                         CloudError(CloudError::Code::other, "Service unavailable")}};
        return store_->save(records);
    }
    std::vector<std::pair<std::string, std::optional<CloudError>>>
    remove(const std::string& zone, const std::vector<std::string>& names) override {
        // The store removes first and the report is thrown away afterwards, so with silentRemovals
        // the records are really gone while the caller gets an empty list. That is what separates
        // "removed" from "known to be removed".
        auto results = store_->remove(zone, names);
        if (silentRemovals)
            results.clear();
        return results;
    }
    FetchPage fetchChanges(const std::string& zone, const std::optional<std::string>& token,
                           std::size_t limit) override {
        return store_->fetchChanges(zone, token, limit);
    }

private:
    std::shared_ptr<LocalCloudStore> store_;
};

// The fixture wires one relay to a real store file in a temporary folder, a fake fleet, a
// recording push transport and a clock that moves only by hand. Tests call step() or
// publishGlance() themselves and then read the store back, so unless a test starts the relay's own
// thread, a pass runs to its end before the next assertion.
class CloudRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<LocalCloudStore>(dir.path() + "/cloud.sqlite");
        store->setAccount(CloudAccountStatus::available, "_phone_user");
        database = std::make_shared<FlakyDatabase>(store);
        fleet = std::make_shared<FakeRelayFleet>();
        // The pusher is given the shared pointer and the fixture keeps only a raw one, so
        // transport is good only as long as the pusher holds its share. A test that resets or
        // replaces the relay must not read transport afterwards.
        auto recording = std::make_shared<RecordingTransport>();
        transport = recording.get();
        LiveActivityPusher::Options pushOptions;
        pushOptions.pushFolder = dir.path() + "/push";
        // The pusher and the relay read the same manual clock, so one clock.advance() moves the
        // waits of both together.
        pushOptions.now = clock.function();
        CloudRelay::Options options;
        options.teamID = "TEAM123456";
        options.now = clock.function();
        options.print = [this](const std::string& line) { printed.push_back(line); };
        options.health = [this] { return store->health(); };
        options.machineRecords = [this](const std::set<std::string>& excluded) {
            // Counts each time the relay asks for the machine list, which lets a test tell a
            // rebuilt list from one the relay did not ask for. With "studio" excluded the list
            // comes back empty.
            ++machineBuilds;
            std::vector<CloudMachine> machines;
            if (!excluded.contains("studio"))
                machines.push_back({"studio",
                                    {"studio.local", 22, "me", "tolvand bridge", {}},
                                    "linux",
                                    clock.now});
            return machines;
        };
        options.authorizeDevice = [this](const std::string& key, const std::string& comment) {
            // Every attempt is noted before the answer is given, refused ones included, so the
            // length of authorizations counts tries and not successes.
            authorizations.emplace_back(key, comment);
            return key != refusedKey;
        };
        relay = std::make_unique<CloudRelay>(
            fleet, database,
            std::make_unique<LiveActivityPusher>(recording, &defaults, pushOptions), options);
        // Each test therefore starts with a prepared zone and the status "connected" already
        // reported once. A test that counts or indexes the fleet's statuses has to clear them
        // first.
        relay->connect();
    }

    // Reads through the store itself and not through the flaky wrapper, so what a test sees is
    // what was really saved. The result is a copy: changing it changes nothing until it is put()
    // back.
    std::optional<CloudRecord> stored(const std::string& name) {
        for (auto& record : TolvanCloud(store).records())
            if (record.recordName == name)
                return record;
        return std::nullopt;
    }
    std::vector<std::string> namesOf(const std::string& type) {
        std::vector<std::string> names;
        for (auto& record : TolvanCloud(store).records())
            if (record.recordType == type)
                names.push_back(record.recordName);
        return names;
    }
    // Turns any plain field into text for a one-line comparison: a string as it is, the number 1
    // as "1", the list {"Yes", "No"} as "[Yes|No]", an empty list as "[]", and what is left as
    // "(date)". A record or a field that is not there gives "(none)", so check for "(none)" to
    // assert absence.
    std::string field(const std::string& name, const std::string& key) {
        auto record = stored(name);
        if (!record || !record->fields.contains(key))
            return "(none)";
        const auto& value = record->fields.at(key);
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
        if (const auto* number = std::get_if<std::int64_t>(&value))
            return std::to_string(*number);
        if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
            std::string joined;
            for (const std::string& text : *texts)
                joined += (joined.empty() ? "" : "|") + text;
            return "[" + joined + "]";
        }
        return "(date)";
    }
    /// An encrypted field's text.
    std::string secretField(const std::string& name, const std::string& key) {
        auto record = stored(name);
        // Encrypted values live in a map of their own, apart from fields, so a value that was
        // written as a plain field is not found here and gives "(none)".
        if (!record || !record->encryptedValues.contains(key))
            return "(none)";
        return record->encryptedValues.at(key);
    }
    // Saves past the flaky wrapper, so it works even while failSavesOf is set. The ASSERT leaves
    // only this helper when a save fails; the calling test goes on with the failure recorded.
    void put(CloudRecord record) {
        auto results = store->save({record});
        ASSERT_FALSE(results.at(0).error) << results.at(0).error->what();
    }
    void putAnswer(const std::string& name, const std::string& fingerprint,
                   std::optional<std::string> choice, std::optional<std::string> text,
                   const std::string& key, std::optional<MenuSelectionScope> scope = std::nullopt) {
        // The values are given by position, so this line has to follow the order of the fields in
        // CloudAnswer. Each answer starts with the status "new", which is what keeps it among the
        // pending ones until the relay closes it.
        CloudAnswer answer{name, "card",    fingerprint, std::move(choice), std::move(text),
                           key,  "phone-1", "new",       std::move(scope),  std::nullopt};
        put(answer.record());
    }
    // A phone that can take targeted alerts: it has the capability, a token, a topic and an
    // environment. The token is built from the name, so "phone" gives "a1b2c3d4phone", the end of
    // the push URL a test expects, and two devices with different names have different tokens.
    CloudDevice device(const std::string& name, const std::string& publicKey) {
        CloudDevice device;
        device.recordName = "device-" + name;
        device.name = name;
        device.publicKey = publicKey;
        device.capabilities = {NotificationCapability::targetedNotifications};
        device.notificationToken = "a1b2c3d4" + name;
        device.notificationTopic = "com.ostrel.tolvan.phone";
        device.notificationEnvironment = "development";
        device.updatedAt = clock.now;
        return device;
    }
    /// One statement on the store's file from outside, as damage would: the first column of
    /// its first row, or the rows it changed.
    std::int64_t sql(const std::string& statement) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((dir.path() + "/cloud.sqlite").c_str(), &db), SQLITE_OK);
        // The store has the same file open on a connection of its own. Waiting up to five seconds
        // for its lock keeps a short overlap from failing the statement with a busy error.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* prepared = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &prepared, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        // A query that yields a row gives its first column, such as the value of max(seq). A
        // statement without rows, such as an UPDATE, gives the number of rows it changed on this
        // connection, so a test can assert 1 to be sure the record it meant to damage was there.
        std::int64_t value = sqlite3_step(prepared) == SQLITE_ROW
                                 ? sqlite3_column_int64(prepared, 0)
                                 : sqlite3_changes(db);
        // The statement is finalized before the connection closes, since sqlite3_close() refuses a
        // connection that still has a prepared statement and would leave it open.
        sqlite3_finalize(prepared);
        sqlite3_close(db);
        return value;
    }
    bool printedLine(const std::string& part) {
        return std::any_of(printed.begin(), printed.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }
    /// The next pass, three seconds after the last.
    void pass() {
        // The clock moves before the step, so these three seconds count towards any wait under
        // test: clock.advance(27) followed by pass() puts the step exactly 30 seconds after the
        // last one.
        clock.advance(3);
        relay->step();
    }

    // Declared first and so destroyed last, after the store and the relay that work with files
    // inside it.
    TempDir dir;
    ManualClock clock;
    std::shared_ptr<LocalCloudStore> store;
    std::shared_ptr<FlakyDatabase> database;
    std::shared_ptr<FakeRelayFleet> fleet;
    RecordingTransport* transport = nullptr;
    // The pusher holds the address of this object, so it stays declared before the relay, which
    // owns the pusher and is then destroyed first.
    apptest::MemoryDefaults defaults;
    std::unique_ptr<CloudRelay> relay;
    std::vector<std::string> printed;
    int machineBuilds = 0;
    std::vector<std::pair<std::string, std::string>> authorizations;
    std::string refusedKey = "ssh-ed25519 REFUSED";
};

// Pending answers come in the order their records first appeared, not by name: "b" was saved
// before "a" and is listed first. Closing "a" takes it off the list, and "b", removed and saved
// again, counts as a new record and comes after "c".
TEST_F(CloudRelayTest, RecordsFollowLaterChangesInFirstSeenOrder) {
    TolvanCloud cloud(store);
    auto record = [](const std::string& name) {
        CloudRecord record;
        record.recordType = "Answer";
        record.zone = "Tolvan";
        record.recordName = name;
        record.fields["card"] = std::string("card-studio-1");
        record.fields["status"] = std::string("new");
        record.encryptedValues["fingerprint"] = "studio/w1:p1#1/question/0";
        return record;
    };
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& answer : cloud.pendingAnswers())
            out.push_back(answer.recordName + "/" + answer.status);
        return out;
    };
    put(record("b"));
    put(record("a"));
    EXPECT_EQ(names(), (std::vector<std::string>{"b/new", "a/new"}));
    put(record("c"));
    store->remove("Tolvan", {"b"});
    auto a = *stored("a");
    a.fields["status"] = std::string("done");
    put(a);
    EXPECT_EQ(names(), (std::vector<std::string>{"c/new"}));
    put(record("b"));
    EXPECT_EQ(names(), (std::vector<std::string>{"c/new", "b/new"}));
}

// What a phone shows of a card comes from its plain fields: the agent and the kind, where it
// stands, the question cut to 200 characters, the first four choices and since when it waits.
TEST_F(CloudRelayTest, CardsCarryWhatADeviceShowsOfThem) {
    // One change to a standard question and the fields its card should then have. The body given
    // here is compared only for an item without question text; where there is question text, the
    // expected body is worked out from the item itself.
    struct Case {
        const char* what;
        std::function<void(AttentionItem&)> change;
        const char* title;
        std::string body;
        const char* choices;
        bool waitingGiven;
    };
    const std::string longQuestion = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "\u00E9\u0301a"; // three characters a round, one of them with two marks
        return text;
    }();
    const Case cases[] = {
        {"the last message", [](AttentionItem&) {}, "Claude \u00B7 Question",
         "Shall I run the migrations?", "[Yes|No]", false},
        {"a long question and many choices",
         [&](AttentionItem& item) {
             item.screenQuestion = longQuestion;
             item.choices = {"1", "2", "3", "4", "5", "6", "7"};
             item.waitingSince = Date(std::chrono::seconds(1741064767));
         },
         "Claude \u00B7 Question", "", "[1|2|3|4]", true},
        {"only what was asked",
         [](AttentionItem& item) {
             // The kind is held twice, in the item and in its fingerprint, and both are changed so
             // that the item and its identity agree.
             item.kind = AttentionKind::finished;
             item.fingerprint.kind = AttentionKind::finished;
             item.card.lastMessage.reset();
             item.card.asked = "tidy the parser";
             item.choices = {};
         },
         "Claude \u00B7 Turn finished", "tidy the parser", "[]", false},
        {"nothing to say",
         [](AttentionItem& item) {
             item.card.lastMessage.reset();
             item.choices = {"a", "b", "c", "d"};
         },
         "Claude \u00B7 Question", "", "[a|b|c|d]", false},
    };
    for (const Case& c : cases) {
        // A fresh entry for each case, so that one case's change does not carry into the next. The
        // clock stands still through the whole loop, which shows that cards are synced on each
        // step without a waiting time of their own.
        AttentionEntry entry = apptest::questionEntry("studio", "w1:p1");
        c.change(entry.item);
        fleet->entries = {entry};
        relay->step();
        const std::string card = TolvanCloud::cardRecordName(entry.item);
        EXPECT_EQ(field(card, "title"), c.title) << c.what;
        EXPECT_EQ(field(card, "subtitle"), "studio \u00B7 web \u00B7 fix login") << c.what;
        const std::string body = field(card, "body");
        if (entry.item.questionText() && entry.item.questionText()->size() > 600) {
            EXPECT_EQ(text::graphemeCount(body), 200u) << c.what;
            EXPECT_EQ(body, text::graphemePrefix(*entry.item.questionText(), 200)) << c.what;
        } else if (entry.item.questionText()) {
            EXPECT_EQ(body, *entry.item.questionText()) << c.what;
        } else {
            EXPECT_EQ(body, c.body) << c.what;
        }
        EXPECT_EQ(field(card, "choices"), c.choices) << c.what;
        auto record = stored(card);
        ASSERT_TRUE(record) << c.what;
        // The variant is asked for a Date, so a waiting time stored as text or as a number fails
        // here. Cases that set no time only need some date to be present; its value is compared
        // only where the case gave one, because only then is the item's own optional known to be
        // filled.
        const auto* since = std::get_if<Date>(&record->fields.at("waitingSince"));
        ASSERT_NE(since, nullptr) << c.what;
        if (c.waitingGiven)
            EXPECT_EQ(*since, *entry.item.waitingSince) << c.what;
        EXPECT_EQ(field(card, "legacyAlert"), "(none)") << c.what;
        // A step with an empty queue takes this case's card out of the zone, so the next case,
        // which uses the same machine and pane, publishes its card anew.
        fleet->entries = {};
        relay->step();
    }
}

// One rule names every record from free text: letters and numbers of any script stay, so labels
// that differ only outside ASCII name records of their own; a record an earlier build saved
// under its byte-wise name is replaced, not left beside the new one as a second machine.
TEST_F(CloudRelayTest, RecordNamesKeepEveryLetterAndOldByteWiseNamesAreReplaced) {
    // A text and the part of a record name it becomes. A character that is neither a letter nor a
    // number turns into one underscore each, so the emoji and the exclamation mark give "__".
    // Labels can still meet in one name: "a.b" and "a_b" both give "a_b".
    struct Name {
        const char* text;
        const char* component;
    };
    const Name names[] = {
        {"Mac mini", "Mac_mini"},
        {"build-01.local", "build-01_local"},
        {"D\u00E9sir\u00E9e's Mac", "D\u00E9sir\u00E9e_s_Mac"},
        {"Caf\u00E9", "Caf\u00E9"},
        {"Caf\u00E8", "Caf\u00E8"},
        {"Cafe\u0301", "Cafe\u0301"}, // one character, a letter with its mark
        {"\u958B\u767A", "\u958B\u767A"},
        {"\u7814\u7A76", "\u7814\u7A76"},
        {"x\u00B2 \u2167", "x\u00B2_\u2167"}, // numbers that are not digits
        {"a.b", "a_b"},
        {"a_b", "a_b"},
        {"\U0001F600!", "__"},
    };
    for (const Name& n : names) {
        EXPECT_EQ(NotificationCardSync::recordNameComponent(n.text), n.component) << n.text;
        AttentionEntry entry = apptest::questionEntry(n.text, "w1:p1");
        // rfind() with position 0 matches only at the very start, so this asks whether the card's
        // name begins with "card-", the component and a dash. What follows the dash is left open.
        EXPECT_EQ(TolvanCloud::cardRecordName(entry.item)
                      .rfind(std::string("card-") + n.component + "-", 0),
                  0u)
            << n.text;
        EXPECT_EQ(TolvanCloud::deviceRecordName(n.text), std::string("device-") + n.component);
    }

    // An earlier build's records: "Caf\u00E9" and "Caf\u00E8" both under "machine-Caf__", and a
    // machine whose own label gives that name now.
    CloudRecord old;
    old.recordType = "Machine";
    old.zone = "Tolvan";
    old.recordName = "machine-Caf__";
    old.fields["label"] = std::string("Caf\u00E9");
    put(old);
    const BridgeTarget target{"studio.local", 22, "me", "tolvand bridge", {}};
    TolvanCloud cloud(store);
    // Neither label gives the name "machine-Caf__" any more, so this publish both writes the two
    // new records and drops the old one.
    cloud.publish(std::vector<CloudMachine>{{"Caf\u00E9", target, "linux", clock.now},
                                            {"Caf\u00E8", target, "linux", clock.now}});
    std::vector<std::string> machines = namesOf("Machine");
    std::sort(machines.begin(), machines.end());
    EXPECT_EQ(machines, (std::vector<std::string>{"machine-Caf\u00E8", "machine-Caf\u00E9"}));
    EXPECT_EQ(field("machine-Caf\u00E9", "label"), "Caf\u00E9");
    EXPECT_EQ(field("machine-Caf\u00E8", "label"), "Caf\u00E8");
    // Now a label does give the name the old record had. The record must carry the new label,
    // which shows that the name was free to be used again and nothing of the old content was left
    // under it.
    cloud.publish(std::vector<CloudMachine>{{"Caf\u00E9", target, "linux", clock.now},
                                            {"Caf__", target, "linux", clock.now}});
    EXPECT_EQ(field("machine-Caf__", "label"), "Caf__");
    // The zone keeps exactly the machines published: one no longer listed (removed, renamed or
    // excluded) goes, record and encrypted target; an empty list leaves none.
    machines = namesOf("Machine");
    std::sort(machines.begin(), machines.end());
    EXPECT_EQ(machines, (std::vector<std::string>{"machine-Caf__", "machine-Caf\u00E9"}));
    cloud.publish(std::vector<CloudMachine>{{"Caf\u00E9", target, "linux", clock.now}});
    EXPECT_EQ(namesOf("Machine"), (std::vector<std::string>{"machine-Caf\u00E9"}));
    // An empty list is a real instruction to remove what is published, not a sign that nothing is
    // known, so a caller that could not build its list must not pass an empty one.
    cloud.publish(std::vector<CloudMachine>{});
    EXPECT_TRUE(namesOf("Machine").empty());
    cloud.publish(std::vector<CloudMachine>{}); // nothing to write
    EXPECT_TRUE(namesOf("Machine").empty());
}

// The visible card subscription is known gone once its removal succeeded or found none; a
// removal the store did not report on is not known. The stored route state reads back, a
// record's missing fields as their defaults, no record as none.
TEST_F(CloudRelayTest, SubscriptionRemovalIsKnownOnlyWhenReportedAndRouteStatesReadBack) {
    // A wrapper of its own over the shared store, so that hiding removal reports here leaves the
    // relay's database as it was.
    auto flaky = std::make_shared<FlakyDatabase>(store);
    TolvanCloud cloud(flaky);
    cloud.ensureZone();
    // The argument asks for the visible subscription or for its removal, and the result says
    // whether it is known to be gone. Asking for it therefore gives false even though the call
    // worked.
    EXPECT_FALSE(cloud.configureAlertSubscriptions(true));
    EXPECT_TRUE(cloud.configureAlertSubscriptions(false)) << "removed";
    EXPECT_TRUE(cloud.configureAlertSubscriptions(false)) << "none was there";
    EXPECT_FALSE(cloud.configureAlertSubscriptions(true));
    flaky->silentRemovals = true;
    // The removal itself did happen in the store; only the report about it was dropped. Treating
    // silence as success could switch to targeted alerts while the visible ones still go out, and
    // a card would alert twice.
    EXPECT_FALSE(cloud.configureAlertSubscriptions(false)) << "not reported: not known";
    flaky->silentRemovals = false;
    cloud.subscribeToCards();
    EXPECT_FALSE(namesOf("Subscription").empty());

    EXPECT_EQ(cloud.notificationRouteState(), std::nullopt);
    CloudRecord bare;
    bare.recordType = "NotificationRoutes";
    bare.zone = "Tolvan";
    bare.recordName = "notification-routes";
    put(bare);
    std::optional<NotificationRouteState> defaults = cloud.notificationRouteState();
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->routes.visibleCloudKitCards);
    EXPECT_FALSE(defaults->routes.targetedAPNs);
    EXPECT_TRUE(defaults->routes.silentCloudKitChanges);
    EXPECT_FALSE(defaults->visibleCloudKitDeletionAcknowledged);
    EXPECT_EQ(defaults->updatedAt, Date::min());
    NotificationRouteState off;
    // The visible and silent routes and the acknowledgement are all the opposite of the defaults
    // read above, and the time differs too, so a value that was not saved or not read back would
    // show up in the comparison.
    off.routes = {false, false, false};
    off.visibleCloudKitDeletionAcknowledged = true;
    off.updatedAt = clock.now;
    cloud.save(off);
    EXPECT_EQ(cloud.notificationRouteState(), off);
}

// The first status comes from the connect() in SetUp. The second connect() meets an account that
// is gone: it does not throw, it replaces the status with the reason, and the error's domain is
// part of that text.
TEST_F(CloudRelayTest, ConnectReportsThePreparedZoneOrWhyNot) {
    EXPECT_EQ(fleet->status(), "connected");
    store->setAccount(CloudAccountStatus::noAccount, std::nullopt);
    relay->connect();
    EXPECT_EQ(fleet->status().rfind("Cloud store unavailable: ", 0), 0u) << fleet->status();
    EXPECT_NE(fleet->status().find("[TolvanCloudErrorDomain "), std::string::npos);
}

// One step with two waiting questions, no device and no push key. With nobody to push to, the
// cards keep the visible alert, the subscription for them stays and the transport is left unused.
TEST_F(CloudRelayTest, PassPublishesMachinesCardsRoutesAndGlance) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1"),
                      apptest::questionEntry("studio", "w1:p2")};
    fleet->shown.state.waiting = 2;
    relay->step();

    EXPECT_EQ(fleet->status(), "synced 2 cards");
    EXPECT_EQ(namesOf("Machine"), std::vector<std::string>{"machine-studio"});
    EXPECT_EQ(field("machine-studio", "platform"), "linux");
    // The names come in the order the cards were first saved, which is the order of the queue, so
    // the first name belongs to the first entry.
    auto cards = namesOf("Card");
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0], TolvanCloud::cardRecordName(fleet->entries[0].item));
    // No push key: visible cards carry the alert, nothing is targeted.
    EXPECT_EQ(field(cards[0], "alert"), "1");
    EXPECT_EQ(field(cards[0], "targetedNotification"), "0");
    EXPECT_EQ(field("notification-routes", "visibleCloudKitCards"), "1");
    EXPECT_EQ(field("notification-routes", "targetedAPNs"), "0");
    EXPECT_EQ(field("notification-routes", "visibleCloudKitDeletionAcknowledged"), "0");
    EXPECT_TRUE(stored("subscription-visible-cards"));
    // The glance is an encrypted value of the record "fleet" and has to decode again, so this
    // covers writing and reading its format and not just its presence.
    auto glance = FleetGlance::decode(secretField("fleet", "glance"));
    ASSERT_TRUE(glance);
    EXPECT_EQ(glance->state.waiting, 2);
    EXPECT_EQ(fleet->muteAcknowledgements, 1) << "each pass takes this device's mutes";
    EXPECT_TRUE(transport->requests.empty());
}

// A Card record without its machine, pane and a known kind is no card a sync sees: it stays in
// the zone by every sync. A card whose targeted flag a sync turns on is announced, as a new card
// is, and the plan's targeted cards come back for the pushes.
TEST_F(CloudRelayTest, ASyncLeavesRecordsItCannotReadAndAnnouncesACardNewlyTargeted) {
    TolvanCloud cloud(store);
    cloud.ensureZone();
    CloudRecord noPane;
    noPane.recordType = "Card";
    noPane.zone = "Tolvan";
    noPane.recordName = "card-other-1";
    noPane.fields["machine"] = std::string("other");
    noPane.fields["kind"] = std::string("question");
    put(noPane);
    // A copy of the first record with a pane added, so that each of the two fails for one reason
    // alone: the first has no pane, the second has a pane but a kind that does not exist.
    CloudRecord oddKind = noPane;
    oddKind.recordName = "card-other-2";
    oddKind.fields["pane"] = std::string("w1:p9");
    oddKind.fields["kind"] = std::string("riddle");
    put(oddKind);
    const std::vector<AttentionEntry> queue = {apptest::questionEntry("studio", "w1:p1")};
    // Passed as the third argument, the kinds whose cards are to be targeted. An empty set there
    // targets none.
    const std::set<AttentionKind> question{AttentionKind::question};

    TolvanCloud::SyncResult first = cloud.sync(queue, {}, {});
    EXPECT_EQ(first.saved, 1u);
    EXPECT_EQ(first.deleted, 0u);
    ASSERT_EQ(first.newCards.size(), 1u) << "a new card is announced";
    EXPECT_TRUE(first.notificationCards.empty()) << "none is targeted";
    // Unchanged: nothing new to announce; the targeted flag turned on: announced once, and it
    // is the plan's targeted card.
    EXPECT_TRUE(cloud.sync(queue, {}, {}).newCards.empty());
    // The same queue as before, so only the targeted flag differs. A card that went out untargeted
    // had no push, and without being announced again here its phone would not hear of it once the
    // visible alerts are off.
    TolvanCloud::SyncResult targeted = cloud.sync(queue, {}, question);
    ASSERT_EQ(targeted.newCards.size(), 1u);
    EXPECT_EQ(targeted.newCards[0].recordName, TolvanCloud::cardRecordName(queue[0].item));
    ASSERT_EQ(targeted.notificationCards.size(), 1u);
    EXPECT_EQ(targeted.notificationCards[0].recordName, targeted.newCards[0].recordName);
    TolvanCloud::SyncResult again = cloud.sync(queue, {}, question);
    EXPECT_TRUE(again.newCards.empty());
    EXPECT_EQ(again.notificationCards.size(), 1u) << "still targeted, as the zone holds it";

    // An empty queue deletes the card it made and leaves the two it cannot read.
    TolvanCloud::SyncResult emptied = cloud.sync({}, {}, {});
    EXPECT_EQ(emptied.deleted, 1u);
    std::vector<std::string> left = namesOf("Card");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"card-other-1", "card-other-2"}));
}

// The status changes only with a sync that saved or deleted something. Setting a marker from
// outside makes that visible: had the last pass written its status, "synced 1 cards" would stand
// there instead.
TEST_F(CloudRelayTest, CardsFollowTheQueueAndAnUnchangedSyncKeepsTheStatus) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1"),
                      apptest::questionEntry("studio", "w1:p2")};
    relay->step();
    fleet->entries.pop_back();
    pass();
    EXPECT_EQ(fleet->status(), "synced 1 cards");
    EXPECT_EQ(namesOf("Card").size(), 1u);

    fleet->setCloudStatus("marker");
    pass();
    EXPECT_EQ(fleet->status(), "marker");
}

TEST_F(CloudRelayTest, AFailedPassEndsThereAndMachineRecordsAreBuiltAgainUntilPublished) {
    // Without an account the first write of the pass fails. The rest of that pass is given up, yet
    // the relay stays usable and the next step starts again from the beginning.
    store->setAccount(CloudAccountStatus::noAccount, std::nullopt);
    relay->step();
    EXPECT_EQ(fleet->status().rfind("Cloud store: ", 0), 0u) << fleet->status();
    EXPECT_TRUE(authorizations.empty()) << "the pass ended before the device keys";
    EXPECT_EQ(machineBuilds, 1);

    store->setAccount(CloudAccountStatus::available, "_phone_user");
    pass();
    // The list built for the failed pass was not published, so it does not start the 300-second
    // wait and the next pass builds it again.
    EXPECT_EQ(machineBuilds, 2);
    pass();
    EXPECT_EQ(machineBuilds, 2) << "published less than 300 seconds ago";
    // The machines were published three seconds into the test and the clock now stands at 6.
    // Adding 298 and the three seconds of pass() gives 307, which is 304 seconds after that
    // publish and so past the 300.
    clock.advance(298);
    pass();
    EXPECT_EQ(machineBuilds, 3);
}

TEST_F(CloudRelayTest, ExcludedMachinesAreLeftOut) {
    // The setting is a list of machine labels. The relay hands it to the machineRecords callback
    // as a set, and it is the callback that leaves the machine out.
    fleet->settings["machines.excluded"] = JSON(JSON::Array{JSON("studio")});
    relay->step();
    EXPECT_TRUE(namesOf("Machine").empty());
}

TEST_F(CloudRelayTest, GlanceWaitsFifteenSecondsWhenChangedAndTenMinutesWhenNot) {
    relay->step();
    // A saved record gets a new change tag, so an equal tag means that nothing was written and a
    // different one that the glance went out, even when its content is the same.
    auto tag = [&] { return stored("fleet")->changeTag; };
    auto first = tag();

    fleet->shown.state.waiting = 1;
    // The step above wrote the glance at second 0. At 15 the changed glance still waits, at 16 it
    // is written, and that write starts the count again for the check of the unchanged one.
    clock.advance(15);
    relay->publishGlance();
    EXPECT_EQ(tag(), first) << "exactly 15 seconds is not more than 15";
    clock.advance(1);
    relay->publishGlance();
    auto second = tag();
    EXPECT_NE(second, first);

    // Counted from the write at second 16: at 616 exactly 600 have passed and nothing is written,
    // at 617 the unchanged glance is written once more.
    clock.advance(600);
    relay->publishGlance();
    EXPECT_EQ(tag(), second) << "an unchanged glance waits more than 600 seconds";
    clock.advance(1);
    relay->publishGlance();
    EXPECT_NE(tag(), second);
}

TEST_F(CloudRelayTest, GlanceFailurePrintsOncePerDistinctText) {
    auto attempt = [&] {
        // More than the longest wait between two glances, so each attempt really tries to write.
        // Without it the second failure could be silent just because no write was due.
        clock.advance(601);
        relay->publishGlance();
    };
    store->setAccount(CloudAccountStatus::noAccount, std::nullopt);
    attempt();
    // The second attempt fails with the same text as the first and prints nothing. After a write
    // that succeeds, the same text counts as new and is printed again, which makes the two lines
    // expected at the end.
    attempt();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].rfind("TOLVAN_GLANCE could not write: ", 0), 0u) << printed[0];

    store->setAccount(CloudAccountStatus::available, "_phone_user");
    attempt();
    store->setAccount(CloudAccountStatus::noAccount, std::nullopt);
    attempt();
    EXPECT_EQ(printed.size(), 2u) << "a success clears the remembered failure";
    EXPECT_EQ(fleet->status(), "connected") << "the glance never changes the status";
}

TEST_F(CloudRelayTest, TargetedAlertsGoOutOnceTheVisibleSubscriptionIsGone) {
    // The key goes into the folder the pusher was given in SetUp, and before the first step, so
    // that this very pass can already choose the targeted route. The device put next supplies the
    // other half, an address to push to.
    installPushKey(dir.path() + "/push", "KEY1234567", apptest::newP256Pem());
    put(device("phone", "ssh-ed25519 AAAA").record());
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    relay->step();

    // The order inside the pass matters: the visible subscription goes first, then the routes say
    // so, and the card is saved with its visible alert off. Only under those conditions does the
    // push go out, so a phone gets one alert and not two.
    EXPECT_FALSE(stored("subscription-visible-cards"));
    EXPECT_EQ(field("notification-routes", "targetedAPNs"), "1");
    EXPECT_EQ(field("notification-routes", "visibleCloudKitCards"), "0");
    std::string card = TolvanCloud::cardRecordName(fleet->entries[0].item);
    EXPECT_EQ(field(card, "alert"), "0");
    EXPECT_EQ(field(card, "targetedNotification"), "1");
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].url,
              "https://api.sandbox.push.apple.com/3/device/a1b2c3d4phone");
    EXPECT_EQ(transport->header(0, "apns-push-type"), "alert");
    EXPECT_EQ(transport->header(0, "apns-topic"), "com.ostrel.tolvan.phone");

    // The card is still in the queue and still targeted, but it was announced in the first pass,
    // so staying in the zone is no reason to push.
    pass();
    EXPECT_EQ(transport->requests.size(), 1u) << "a card already published is not pushed again";
}

// A key that was accepted is remembered and not offered again, while a refused one is tried anew
// after more than 30 seconds. Both are tried at second 0; at 30 nothing happens, and at 33 the
// single new attempt is for the refused key.
TEST_F(CloudRelayTest, DeviceKeysAreAuthorisedOnceAndFailuresRetriedEveryThirtySeconds) {
    put(device("phone", "ssh-ed25519 GOOD").record());
    put(device("watch", refusedKey).record());
    relay->step();
    ASSERT_EQ(authorizations.size(), 2u);
    EXPECT_EQ(authorizations[0].second, "tolvan-phone");
    EXPECT_EQ(relay->authorized(), std::set<std::string>{"ssh-ed25519 GOOD"});

    clock.advance(27);
    pass();
    EXPECT_EQ(authorizations.size(), 2u) << "exactly 30 seconds is not more than 30";
    pass();
    ASSERT_EQ(authorizations.size(), 3u);
    EXPECT_EQ(authorizations[2].first, refusedKey);
}

TEST_F(CloudRelayTest, StartRunsConnectAndAPassOnItsThreadAndStopEndsTheCycle) {
    // The relay from SetUp is driven by hand, so this test replaces it by one that runs on its own
    // thread. Its first connect() has already left a status behind, which is cleared so that the
    // indexes below count from the new relay.
    relay.reset();
    fleet->statuses.clear();
    CloudRelay::Options options;
    options.print = [](const std::string&) {};
    LiveActivityPusher::Options push;
    push.pushFolder = dir.path() + "/push";
    relay = std::make_unique<CloudRelay>(
        fleet, database,
        std::make_unique<LiveActivityPusher>(std::make_shared<RecordingTransport>(), nullptr, push),
        options);
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    relay->start();
    // Called right after start(), so it may arrive before the thread has done anything. Both
    // statuses are still expected, which means that stop() lets connect() and one whole pass
    // finish, and that the statuses can be read afterwards without a lock.
    relay->stop(); // wakes the pause: the cycle ends after the pass it is in
    ASSERT_GE(fleet->statuses.size(), 2u);
    EXPECT_EQ(fleet->statuses[0], "connected");
    EXPECT_EQ(fleet->statuses[1], "synced 1 cards");
}

// Answers.

TEST_F(CloudRelayTest, AnAnswerIsAppliedAndItsRecordClosedWithTheOutcome) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    // An entry's id is the fingerprint an answer has to name. The relay finds the waiting item by
    // comparing the two, so a test takes the id from the entry and does not write it by hand.
    std::string fingerprint = fleet->entries[0].id();
    putAnswer("answer-1", fingerprint, "Yes", std::nullopt, "key-1", MenuSelectionScope::session);
    relay->step();

    ASSERT_EQ(fleet->answered.size(), 1u);
    EXPECT_EQ(fleet->answered[0].fingerprint, fingerprint);
    EXPECT_EQ(fleet->answered[0].choice, "Yes");
    EXPECT_EQ(fleet->answered[0].scope, MenuSelectionScope::session);
    EXPECT_EQ(field("answer-1", "status"), "done");
    EXPECT_EQ(field("answer-1", "outcome"), fleet->outcome.message());
    EXPECT_EQ(field("answer-1", "finishedAt"), "(date)");
    EXPECT_TRUE(relay->cloud().pendingAnswers().empty());
}

TEST_F(CloudRelayTest, AnAnswerForNoQueueEntryIsClosedAsStale) {
    // The last argument is part of the item's id: the pane is the same, but the answer names 7
    // while 8 is waiting. The phone answered an earlier question, and typing that "Yes" into the
    // present one could agree to something else.
    fleet->entries = {apptest::questionEntry("studio", "w1:p1", 8)};
    putAnswer("answer-1", apptest::questionEntry("studio", "w1:p1", 7).id(), "Yes", std::nullopt,
              "key-1");
    relay->step();
    EXPECT_TRUE(fleet->answered.empty());
    EXPECT_EQ(field("answer-1", "outcome"), "stale: the agent moved on");
}

TEST_F(CloudRelayTest, AnAnswerIsTypedOnceWhenItsRecordCannotBeClosedOrIsWrittenTwice) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    std::string fingerprint = fleet->entries[0].id();
    putAnswer("answer-1", fingerprint, std::nullopt, "run them", "key-1");
    // Only saves of Answer records fail now. The answer still reaches the fleet, but the record
    // stays "new" and will be read again on the next pass as though nothing had happened.
    database->failSavesOf = "Answer";
    relay->step();
    EXPECT_EQ(fleet->answered.size(), 1u);
    EXPECT_EQ(field("answer-1", "status"), "new") << "closing failed";

    database->failSavesOf.clear();
    // A second record with the same idempotency key, as a phone that sends twice would leave. The
    // relay goes by the key and not by the record's name: both records close with the outcome of
    // the one time the answer was typed.
    putAnswer("answer-2", fingerprint, std::nullopt, "run them", "key-1");
    pass();
    EXPECT_EQ(fleet->answered.size(), 1u) << "the same idempotency key is never typed twice";
    EXPECT_EQ(field("answer-1", "status"), "done");
    EXPECT_EQ(field("answer-2", "status"), "done");
    EXPECT_EQ(field("answer-2", "outcome"), fleet->outcome.message());
}

TEST_F(CloudRelayTest, TwoAnswersForOneItemAreMatchedOneAfterTheOther) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    std::string fingerprint = fleet->entries[0].id();
    putAnswer("answer-1", fingerprint, "Yes", std::nullopt, "key-1");
    putAnswer("answer-2", fingerprint, "No", std::nullopt, "key-2");
    // The fake fleet now drops an item as soon as it is answered, so the second answer is only
    // found stale if the relay looks at the queue again between the two. Matching both against one
    // reading of the queue would type "Yes" and then "No".
    fleet->answerRemovesEntry = true;
    relay->step();
    ASSERT_EQ(fleet->answered.size(), 1u);
    EXPECT_EQ(fleet->answered[0].choice, "Yes");
    EXPECT_EQ(field("answer-2", "outcome"), "stale: the agent moved on");
}

TEST_F(CloudRelayTest, AnAnswerForAMachineThatIsAwayWaitsOnItsOwnWhileThePassesGoOn) {
    // A pass on a thread of its own, so that a relay that waited for the away machine fails
    // here instead of hanging: the machine comes back only when the bound is over.
    auto passWithin = [&](double seconds) {
        // Moved here, before the thread starts, so that the clock is not changed while the relay
        // reads it. The bound below runs on real time, since the manual clock would stand still
        // during the wait.
        clock.advance(3);
        std::atomic<bool> done = false;
        std::thread passing([&] {
            relay->step();
            done = true;
        });
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
        while (!done.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read once and kept. Letting the answer go makes a stuck pass finish too, so asking done
        // again after the join would report each pass as in time.
        const bool inTime = done.load();
        // A relay that waits touches nothing else meanwhile: the answer is let go from here.
        if (!inTime)
            fleet->release("away");
        passing.join();
        return inTime;
    };
    fleet->away = {"away"};
    fleet->entries = {apptest::questionEntry("away", "w1:p1"),
                      apptest::questionEntry("studio", "w1:p2")};
    const std::string awayItem = fleet->entries[0].id();
    const std::string studioItem = fleet->entries[1].id();
    // Three answers for one pass: one whose outcome cannot come yet, one that can be applied, and
    // one for an item that is not in the queue. The first is read first, so a relay that waited
    // for it would leave the other two open.
    putAnswer("answer-away", awayItem, "Yes", std::nullopt, "key-away");
    putAnswer("answer-studio", studioItem, "No", std::nullopt, "key-studio");
    putAnswer("answer-gone", apptest::questionEntry("studio", "w1:p9").id(), "Yes", std::nullopt,
              "key-gone");
    ASSERT_TRUE(passWithin(20)) << "the pass waited for the machine that is away";
    EXPECT_EQ(field("answer-away", "status"), "new") << "its outcome is not known yet";
    EXPECT_EQ(relay->waitingAnswers(), 1u);
    EXPECT_EQ(field("answer-studio", "outcome"), fleet->outcome.message());
    EXPECT_EQ(field("answer-gone", "outcome"), "stale: the agent moved on");
    EXPECT_EQ(fleet->status(), "synced 2 cards");

    // While it waits: new cards sync, the same answer read again is left to the first, and a
    // second answer to the same item waits behind it.
    fleet->entries.push_back(apptest::questionEntry("studio", "w1:p3"));
    putAnswer("answer-away-again", awayItem, "No", std::nullopt, "key-away-2");
    ASSERT_TRUE(passWithin(20));
    // The second pass reads both open answers again with nothing changed. The count of two below
    // is the away answer handed over once and the studio one; neither reading again nor the second
    // answer adds to it.
    ASSERT_TRUE(passWithin(20));
    EXPECT_EQ(fleet->status(), "synced 3 cards");
    EXPECT_EQ(namesOf("Card").size(), 3u);
    EXPECT_EQ(fleet->answered.size(), 2u) << "nothing more reached the fleet";
    EXPECT_EQ(field("answer-away", "status"), "new");
    EXPECT_EQ(field("answer-away-again", "status"), "new");

    // The machine is back: the first closes with its outcome, then the second is matched.
    fleet->away.clear();
    // The outcome is changed and the machine taken off the away list before release(), so that
    // both the held answer and the pass that follows find the machine back.
    fleet->outcome = AnswerOutcome::applied("menu 1");
    fleet->release("away");
    ASSERT_TRUE(passWithin(20));
    EXPECT_EQ(field("answer-away", "outcome"), "Answered");
    ASSERT_EQ(fleet->answered.size(), 3u);
    EXPECT_EQ(fleet->answered[2].choice, "No");
    EXPECT_EQ(field("answer-away-again", "status"), "done");
    EXPECT_EQ(relay->waitingAnswers(), 0u);
    // Read again later, it is closed with the same outcome and not typed a second time.
    putAnswer("answer-away-copy", awayItem, "Yes", std::nullopt, "key-away");
    ASSERT_TRUE(passWithin(20));
    EXPECT_EQ(field("answer-away-copy", "outcome"), "Answered");
    EXPECT_EQ(fleet->answered.size(), 3u);
}

TEST_F(CloudRelayTest, MalformedAnswersAreClosedWithoutReachingTheFleet) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    std::string fingerprint = fleet->entries[0].id();
    struct Case {
        std::string fingerprint;
        std::optional<std::string> choice;
        std::optional<std::string> text;
        std::string key;
        std::string problem;
    };
    // All but the first name the item that is really waiting, so it is the check of the answer and
    // not a failed match that stops them. Control characters matter because the text is typed into
    // a terminal, where a carriage return confirms and an escape sequence acts as a key. The last
    // text has 20000 bytes against the limit of 16384.
    const std::vector<Case> cases = {
        {"", "Yes", {}, "k1", "no fingerprint"},
        {fingerprint, "Yes", {}, "", "no idempotency key"},
        {fingerprint, "Yes\r", {}, "k3", "choice holds control characters"},
        {fingerprint, {}, "yes\x1b[A\r", "k4", "text holds control characters"},
        {fingerprint, {}, std::string(20000, 'y'), "k5", "text longer than 16384 bytes"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        putAnswer("answer-" + std::to_string(i), cases[i].fingerprint, cases[i].choice,
                  cases[i].text, cases[i].key);
    // A scope no menu has makes the whole field a fingerprint, which names no waiting item.
    CloudAnswer unknownScope{"answer-scope", "card",    fingerprint, "Yes", {},
                             "k7",           "phone-1", "new",       {},    {}};
    CloudRecord scoped = unknownScope.record();
    scoped.encryptedValues["fingerprint"] =
        R"({"fingerprint":")" + fingerprint + R"(","selectionScope":"forever","version":1})";
    put(scoped);
    relay->step();
    EXPECT_TRUE(fleet->answered.empty());
    // Each case expects its own reason in the outcome, so a case that was refused by another rule
    // than the one it is meant for fails here too.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(field("answer-" + std::to_string(i), "outcome"), "rejected: " + cases[i].problem)
            << "case " << i;
    EXPECT_EQ(field("answer-scope", "status"), "done");
    // The local store keeps texts as UTF-8 already; another store might hand over raw bytes.
    CloudAnswer raw{"a", "card", fingerprint, {}, "\xff\xfe", "k6", "phone-1", "new", {}, {}};
    EXPECT_EQ(answerProblem(raw), "text not UTF-8");
}

TEST_F(CloudRelayTest, RecordsThatDoNotReadAreSkippedAndThePassGoesOn) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    const std::string fingerprint = fleet->entries[0].id();
    putAnswer("answer-good", fingerprint, "Yes", std::nullopt, "key-1");
    // Same item and choice as the good answer but another key, so if its damaged body were read
    // after all, the fleet would be given more than the one answer expected below.
    putAnswer("answer-bad", fingerprint, "Yes", std::nullopt, "key-2");
    put(device("phone", "ssh-ed25519 PHONE").record());
    CloudRecord odd;
    odd.recordType = "Card";
    odd.zone = "Tolvan";
    odd.recordName = "card-odd";
    odd.fields["legacyAlert"] = std::string("a text where a number belongs");
    put(odd);
    // One body that is not JSON, one device without its fields.
    ASSERT_EQ(sql("UPDATE records SET body='{not json' WHERE name='answer-bad'"), 1);
    ASSERT_EQ(sql("UPDATE records SET body='{\"recordType\":\"Device\"}' WHERE "
                  "name='device-phone'"),
              1);
    std::vector<std::string> setAside;
    // Set before the pass, so that the lines come from the reads below. The zone is read several
    // times, by the pass and by the helpers, and still one line per record is expected. The odd
    // card is not among them: it reads as a record, it is just no card.
    store->setLog([&](const std::string& line) { setAside.push_back(line); });

    relay->step();
    EXPECT_EQ(fleet->status(), "synced 1 cards");
    // The card that does not read (no machine, pane or kind) is no card of the sync's: it stays.
    std::vector<std::string> cards = namesOf("Card");
    std::sort(cards.begin(), cards.end());
    EXPECT_EQ(cards, (std::vector<std::string>{
                         "card-odd", TolvanCloud::cardRecordName(fleet->entries[0].item)}));
    ASSERT_EQ(fleet->answered.size(), 1u);
    EXPECT_NE(field("answer-good", "outcome"), "(none)");
    EXPECT_EQ(setAside.size(), 2u) << ::testing::PrintToString(setAside);
    EXPECT_EQ(store->setAsideRecords().size(), 2u);
}

TEST_F(CloudRelayTest, AnIdleAppWritesNothingPassAfterPass) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    relay->step();
    // A second pass before anything is measured, so that whatever only the first passes have to
    // write is in place.
    pass();
    // Both numbers are needed: a rewrite that replaces a record's row would leave the count as it
    // is and raise only the highest seq.
    const std::int64_t latest = sql("SELECT max(seq) FROM changes");
    const std::int64_t rows = sql("SELECT count(*) FROM changes");
    // A minute of passes: the routes, the subscriptions and the cards are as they were.
    for (int i = 0; i < 20; ++i)
        pass();
    EXPECT_EQ(sql("SELECT max(seq) FROM changes"), latest);
    EXPECT_EQ(sql("SELECT count(*) FROM changes"), rows);
}

TEST_F(CloudRelayTest, AStoreDamagedWhileRunningShowsInTheStatusAndThePassStops) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    relay->step();
    EXPECT_EQ(fleet->status(), "synced 1 cards");
    const std::string file = dir.path() + "/cloud.sqlite";
    // Cuts the file to nothing while the store has it open, as damage from outside would. The
    // passes after it must report this in the status, where the file's path tells the user which
    // one it is.
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    pass();
    EXPECT_EQ(fleet->status().rfind("Cloud store damaged: the store file " + file, 0), 0u)
        << fleet->status();
    pass();
    // Two passes met the damage, yet it is printed once. Passes follow each other every few
    // seconds, and a line for each would fill the output.
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                            [](const std::string& line) {
                                return line.find("store problem") != std::string::npos;
                            }),
              1);
}

} // namespace

namespace {

// The app's port: every call runs on the fleet's main queue while the relay's thread waits.

struct PortRig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    // Refers to the fleet and is declared after it, so that it is destroyed first.
    std::unique_ptr<MainQueueRelayFleet> port;
    PortRig() {
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        port = std::make_unique<MainQueueRelayFleet>(*fleet);
    }
};

TEST(MainQueueRelayFleet, CallsRunOnTheMainQueueAndAnswersWaitForTheirOutcome) {
    PortRig rig;
    // Set as the last thing in the callback and atomic, so that once it reads true the outcome is
    // in place. The callback runs on the main queue, which here is the test's own thread inside
    // runUntil().
    std::atomic<bool> finished = false;
    JSON plans;
    std::optional<AnswerOutcome> outcome;
    std::thread relayThread([&] {
        plans = rig.port->setting("notifications.plans");
        rig.port->setCloudStatus("connected");
        // A machine the fleet does not know: the fleet's answer road still reports an outcome,
        // on the main queue, after the call has returned.
        rig.port->answer(apptest::questionEntry("elsewhere", "w1:p1"), "Yes", std::nullopt,
                         std::nullopt, [&](std::optional<AnswerOutcome> given) {
                             outcome = given;
                             finished = true;
                         });
    });
    // The relay's thread stands still in setting() until somebody runs the main queue, so the test
    // has to run it here before it joins; joining first would leave each waiting for the other.
    bool done = rig.main->runUntil([&] { return finished.load(); }, 30);
    relayThread.join();
    // Checked only after the join: an ASSERT returns from the test at once, and a std::thread
    // destroyed while still joinable ends the whole program.
    ASSERT_TRUE(done);
    EXPECT_EQ(plans, JSON(true));
    EXPECT_EQ(rig.fleet->cloudStatus(), "connected");
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isFailure()) << outcome->message();
}

// On the hub the relay is this device's notification sender: a mute the user sets reads
// "(Syncing)" in its menu until the relay's next pass takes it, and then no longer.
TEST(MainQueueRelayFleet, APassTakesThisDevicesMuteChangesAndTheMenuStopsSyncing) {
    PortRig rig;
    // With this set, a mute counts as pending until the sender has taken it, which is what the
    // "(Syncing)" in the title shows.
    rig.fleet->notificationMutes.notificationSenderAcknowledgementRequired = true;
    NotificationsController mutes(*rig.fleet);
    // One mute for a single pane and one for a whole machine, given by leaving the pane out. Both
    // have to be taken by the same pass, and the machine's mute covers panes that were not named,
    // such as "w9:p9" below.
    mutes.setNotificationsMuted("here", std::string("w1:p2"), true);
    mutes.setNotificationsMuted("studio", std::nullopt, true);
    EXPECT_EQ(mutes.notificationMuteControlTitle("here", std::string("w1:p2")),
              "Unmute Notifications (Syncing)");
    EXPECT_EQ(mutes.notificationMuteStatus("studio", std::nullopt),
              NotificationsController::MuteStatus::pendingSenderAck);

    std::atomic<bool> finished = false;
    std::thread relayThread([&] {
        rig.port->acknowledgeThisDevicesMutes();
        finished = true;
    });
    bool done = rig.main->runUntil([&] { return finished.load(); }, 30);
    relayThread.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(mutes.notificationMuteControlTitle("here", std::string("w1:p2")),
              "Unmute Notifications");
    EXPECT_EQ(mutes.notificationMuteStatus("studio", std::nullopt),
              NotificationsController::MuteStatus::acknowledged);
    EXPECT_TRUE(mutes.notificationsMuted("studio", std::string("w9:p9"))) << "the mutes stay";
    // A later change waits again until the next pass.
    mutes.setNotificationsMuted("here", std::string("w1:p2"), false);
    EXPECT_EQ(mutes.notificationMuteControlTitle("here", std::string("w1:p2")),
              "Mute Notifications (Syncing)");
}

// A machine taken out of the fleet takes its saved links with it: the relay, reading the links
// on its own thread, publishes only the others, and the next launch finds only the others.
TEST(MainQueueRelayFleet, ARemovedMachinesLinksAreNeitherPublishedNorKept) {
    PortRig rig;
    auto link = [](const std::string& label, const std::string& host) {
        return CloudMachine{label, BridgeTarget{host, 22, "me", "tolvand bridge", {}}, "linux",
                            Date{}};
    };
    const std::string file = rig.dir.path() + "/machines.json";
    rig.fleet->archive.keepMachines(std::make_shared<MachineArchive>(file, 0.05));
    // Two of the links carry the label "build" with different hosts, so removing the machine has
    // to drop every link under its label and not just the first one found.
    rig.fleet->archive.rememberMachines({link("studio", "studio.lan"), link("build", "build.lan"),
                                         link("laptop", "laptop.lan"),
                                         link("build", "build-2.lan")});
    rig.fleet->remove("build");

    std::atomic<bool> finished = false;
    std::vector<CloudMachine> published;
    std::thread relayThread([&] {
        published = rig.port->machineLinks();
        finished = true;
    });
    const bool done = rig.main->runUntil([&] { return finished.load(); }, 30);
    relayThread.join();
    ASSERT_TRUE(done);
    // Compared by what tells them apart, which a failure prints.
    auto hosts = [](const std::vector<CloudMachine>& links) {
        std::vector<std::string> out;
        for (const CloudMachine& link : links)
            out.push_back(link.label + " at " + link.target.host);
        return out;
    };
    const std::vector<std::string> others{"studio at studio.lan", "laptop at laptop.lan"};
    EXPECT_EQ(hosts(published), others);
    // Writes out what is still waiting to be saved, so that the file can be read back now. A
    // second archive on the same file then stands for the next launch.
    rig.fleet->archive.flushMachines();
    std::optional<MachineArchive::Saved> kept = MachineArchive(file, 0.05).load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(hosts(kept->links), others);
    // The hosts were compared first because a failure there prints readable text; this compares
    // the links whole, with their ports, users and commands.
    EXPECT_EQ(kept->links, published);
}

TEST(MainQueueRelayFleet, CancelWakesAWaitTheMainQueueNeverServes) {
    PortRig rig;
    std::vector<std::optional<AnswerOutcome>> outcomes;
    std::atomic<bool> posted = false;
    std::thread relayThread([&] {
        // Posted before the quit: the main queue is never run, as when the app is quitting.
        rig.port->answer(apptest::questionEntry("here", "w1:p1"), "Yes", std::nullopt, std::nullopt,
                         [&](std::optional<AnswerOutcome> given) { outcomes.push_back(given); });
        posted = true;
        (void)rig.port->queue(); // a read waits, until cancel() ends the wait
    });
    // Waits until answer() has returned, since the test is about an answer posted before cancel().
    // If cancel() came first, the callback would be told at once and the list of outcomes would
    // not be empty. Whether queue() is already waiting by then does not matter: it has to return
    // in both cases.
    while (!posted.load())
        std::this_thread::yield();
    rig.port->cancel();
    relayThread.join();
    EXPECT_TRUE(rig.port->queue().empty()) << "calls after cancel() return at once";
    // The answer posted before cancel() never reaches the fleet; one after it is told at once
    // that no outcome will come.
    rig.main->runFor(0.2);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(rig.fleet->outbox().entries.empty());
    rig.port->answer(apptest::questionEntry("here", "w1:p1"), "Yes", std::nullopt, std::nullopt,
                     [&](std::optional<AnswerOutcome> given) { outcomes.push_back(given); });
    // The callback has been called by the time answer() returns, with no outcome in it. A caller
    // can so tell "no outcome will come" from "not yet known", which is shown by no call at all.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0]);
}

TEST(PhoneArrivalDiff, ANewDeviceCountsOnlyOnceItsKeyIsAuthorised) {
    auto device = [](const std::string& name, const std::string& key) {
        CloudDevice device;
        device.recordName = "device-" + name;
        device.name = name;
        device.publicKey = key;
        return device;
    };
    CloudDevice old = device("old", "K1"), phone = device("phone", "K2"), pad = device("pad", "K3"),
                renamed = device("renamed", "K1");
    struct Case {
        const char* what;
        std::vector<CloudDevice> before, after;
        std::set<std::string> authorized;
        std::optional<std::string> arrived;
    };
    // A device is known by its key and not by its name, so a renamed one is no arrival. In the
    // last row both new devices are authorised and "pad" wins because it stands first in the list
    // read later, not because of the order of the keys.
    std::vector<Case> cases = {
        {"nothing new", {old}, {old}, {"K1"}, std::nullopt},
        {"nothing authorised", {}, {phone}, {}, std::nullopt},
        {"new but not authorised", {}, {phone}, {"K3"}, std::nullopt},
        {"authorised but known before", {old}, {old}, {"K1"}, std::nullopt},
        {"a known key under another name", {old}, {renamed}, {"K1"}, std::nullopt},
        {"the first of two new ones", {old}, {old, pad, phone}, {"K2", "K3"}, "pad"},
    };
    for (const Case& c : cases) {
        std::optional<CloudDevice> found =
            PhoneArrivalDiff::newlyArrived(c.before, c.after, c.authorized);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.arrived) << c.what;
    }
}

/// The watch over the relay's own store and keys, as the app wires it; reads can be made to fail
/// as an unreachable cloud does.
class PhoneArrivalTest : public CloudRelayTest {
protected:
    void SetUp() override {
        // Comes first, because the callbacks below read the devices and the keys from the relay it
        // builds.
        CloudRelayTest::SetUp();
        main = std::make_shared<ManualMainQueue>();
        PhoneArrival::Source source;
        source.enabled = true;
        source.readDevices = [this](std::function<void(PhoneArrival::DeviceRead)> done) {
            // Counted when a read begins, failed ones included, so that the tests can tell that
            // the watch is still polling even when the cloud gives nothing.
            ++reads;
            if (unreachable)
                done(std::nullopt);
            else
                done(TolvanCloud(relay->database()).devices());
        };
        source.authorized = [this] { return relay->authorizedKeys(); };
        arrival = std::make_unique<PhoneArrival>(main, source, joined);
        arrival->pollInterval = 0.01;
    }
    bool joinedRecorded() const { return joined.value(PhoneArrival::joinedKey) == JSON(true); }
    /// Runs the main queue until the watch has read the devices `count` more times.
    bool runReads(int count) {
        // Counts from the reads made so far, so a test can change something and then let the watch
        // look at it a few times. It gives false when the reads do not come within 30 seconds, as
        // when the watch has stopped.
        int until = reads + count;
        return main->runUntil([&] { return reads >= until; }, 30);
    }
    /// Runs what the queue holds now and what that posts in turn (a read's answer, then the
    /// read it starts).
    void settle() {
        bool drained = false;
        // A single post would be done before the work that the waiting tasks post themselves. The
        // inner one is posted only when the outer runs, and so lands behind that work.
        main->post([&] { main->post([&] { drained = true; }); });
        ASSERT_TRUE(main->runUntil([&] { return drained; }, 30));
    }
    std::string arrivedName() const {
        return arrival->arrived() ? arrival->arrived()->name : "(none)";
    }

    std::shared_ptr<ManualMainQueue> main;
    tolvan::MemoryDefaults joined;
    // Declared after the queue and the defaults it uses, and destroyed before them. The base
    // class's relay, which its callbacks read, goes later still.
    std::unique_ptr<PhoneArrival> arrival;
    int reads = 0;
    bool unreachable = false;
};

TEST_F(PhoneArrivalTest, AFirstLaunchWatchesUntilANewPhoneIsAuthorisedAndRecordsItsJoinOnClose) {
    arrival->begin(true);
    ASSERT_TRUE(main->runUntil([&] { return arrival->showing(); }, 30));
    EXPECT_TRUE(arrival->before().empty());
    EXPECT_TRUE(arrival->watching());

    put(device("Ana's iPhone", "ssh-ed25519 ANA").record());
    // Several reads have seen the device by now, so it is the key that holds the arrival back and
    // not a list that was read too early.
    ASSERT_TRUE(runReads(3));
    EXPECT_FALSE(arrival->arrived()) << "its key is not authorised yet";

    relay->step(); // the relay's pass authorises the key
    ASSERT_TRUE(main->runUntil([&] { return arrival->arrived().has_value(); }, 30));
    EXPECT_EQ(arrivedName(), "Ana's iPhone");
    EXPECT_TRUE(arrival->showing());
    // The watch ends with the arrival while the tutorial stays open to show it; the two states are
    // separate, and only dismiss() closes the tutorial.
    EXPECT_FALSE(arrival->watching());
    EXPECT_FALSE(joinedRecorded()) << "recorded when the tutorial closes";

    arrival->dismiss();
    EXPECT_FALSE(arrival->showing());
    EXPECT_TRUE(joinedRecorded());
    EXPECT_EQ(arrivedName(), "Ana's iPhone") << "the arrival stays set";

    // The next launch decides from the recorded join: no tutorial.
    PhoneArrival next(main, {true, [](auto done) { done(std::vector<CloudDevice>{}); }, {}},
                      joined);
    next.begin(true);
    settle();
    EXPECT_FALSE(next.showing());
}

TEST_F(PhoneArrivalTest, TheLaunchCheckFollowsTheCloudAndTheRecordedJoin) {
    struct Case {
        const char* what;
        bool enabled, atLaunch, unreachable, deviceStored, joinedBefore;
        bool shows, joinedAfter;
    };
    // The columns are what the launch finds, then whether the tutorial shows and whether a join is
    // recorded afterwards. A stored device settles it and is recorded without a word. Without one,
    // or without an answer from the cloud, the earlier record decides: a joined user is not shown
    // the tutorial again because the network was down.
    const Case cases[] = {
        {"a device is already there: joined silently", true, true, false, true, false, false, true},
        {"no device, never joined", true, true, false, false, false, true, false},
        {"unreachable, never joined", true, true, true, false, false, true, false},
        {"unreachable after a join", true, true, true, false, true, false, true},
        {"no device after a join", true, true, false, false, true, false, true},
        {"cloud off in this build", false, true, false, false, false, false, false},
        {"not at launch", true, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that a join recorded by one row does not decide the next.
        tolvan::MemoryDefaults defaults;
        if (c.joinedBefore)
            defaults.set(PhoneArrival::joinedKey, JSON(true));
        std::vector<CloudDevice> stored;
        if (c.deviceStored)
            stored.push_back(device("phone", "K"));
        bool read = false;
        PhoneArrival::Source source{c.enabled,
                                    [&](auto done) {
                                        read = true;
                                        done(c.unreachable ? PhoneArrival::DeviceRead()
                                                           : PhoneArrival::DeviceRead(stored));
                                    },
                                    {}};
        PhoneArrival check(main, source, defaults);
        check.begin(c.atLaunch);
        settle();
        EXPECT_EQ(check.showing(), c.shows) << c.what;
        EXPECT_EQ(defaults.value(PhoneArrival::joinedKey) == JSON(true), c.joinedAfter) << c.what;
        // The cloud is asked only when it is enabled and the check runs at launch; in the last two
        // rows nothing may be read, which a hidden tutorial alone would not show.
        EXPECT_EQ(read, c.enabled && c.atLaunch) << c.what;
    }
}

TEST_F(PhoneArrivalTest, AnUnreachableCloudOpensWithNothingKnownAndAnyAuthorisedDeviceArrives) {
    // The phone is stored and its key authorised before the launch, so only the failed reads keep
    // it from being known. With nothing on the list from before, it counts as new as soon as the
    // cloud answers.
    put(device("phone", "ssh-ed25519 P").record());
    relay->step();
    unreachable = true;
    arrival->begin(true);
    ASSERT_TRUE(main->runUntil([&] { return arrival->showing(); }, 30));
    EXPECT_TRUE(arrival->before().empty());
    ASSERT_TRUE(runReads(2));
    EXPECT_FALSE(arrival->arrived()) << "a failed read is an empty list";
    unreachable = false;
    ASSERT_TRUE(main->runUntil([&] { return arrival->arrived().has_value(); }, 30));
    EXPECT_EQ(arrivedName(), "phone");
}

TEST_F(PhoneArrivalTest, DevicesKnownWhenTheTutorialOpenedNeverArriveAndAReplayStartsAfresh) {
    put(device("old", "ssh-ed25519 OLD").record());
    // Opens the tutorial on request, without the launch check, so it shows even though a device is
    // already stored. The list taken at opening is what later arrivals are measured against.
    arrival->watch();
    ASSERT_TRUE(main->runUntil([&] { return arrival->showing(); }, 30));
    ASSERT_EQ(arrival->before().size(), 1u);
    relay->step();
    ASSERT_TRUE(runReads(3));
    EXPECT_FALSE(arrival->arrived()) << "known before, even once authorised";

    // A phone shows up and is authorised; the user closes early, then replays.
    put(device("new", "ssh-ed25519 NEW").record());
    // The main queue has not run since the new phone was stored, so the watch closes without
    // having seen it. Nothing arrived, and so no join is recorded.
    arrival->dismiss();
    EXPECT_FALSE(arrival->showing());
    EXPECT_FALSE(joinedRecorded()) << "closed before any arrival";
    // Past the 30 seconds the relay waits before it goes back to device keys, so this pass can
    // authorise the new phone.
    clock.advance(31);
    relay->step();
    int readsWhenClosed = reads;
    main->runFor(0.1);
    EXPECT_EQ(reads, readsWhenClosed) << "a closed tutorial reads nothing";

    arrival->watch();
    // The first opening knew one device. Waiting for two makes sure that the replay has taken a
    // list of its own before the reads below are judged against it.
    ASSERT_TRUE(main->runUntil([&] { return arrival->before().size() == 2; }, 30));
    ASSERT_TRUE(runReads(3));
    EXPECT_FALSE(arrival->arrived()) << "the replay's list already had it";

    // A device stored only after the replay's list was taken. It arrives, which shows that the
    // replay is watching and that "new" was held back for being known and not because the watch
    // had stopped.
    put(device("third", "ssh-ed25519 THIRD").record());
    clock.advance(31);
    relay->step();
    ASSERT_TRUE(main->runUntil([&] { return arrival->arrived().has_value(); }, 30));
    EXPECT_EQ(arrivedName(), "third");
}

} // namespace
