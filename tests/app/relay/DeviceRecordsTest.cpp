// The device side of the cloud records against the hub's relay, each on its own connection to
// one shared store file: a device's answer is typed once and its outcome read back by key;
// device records written field by field keep what other writers saved, also when another writer
// saves between a writer's read and its save; a failed save is sent again by the next call.

#include "app/ScriptedDaemon.hpp"
#include "app/relay/CloudRelay.hpp"
#include "app/relay/RelayRig.hpp"
#include "core/library/LocalCloudStore.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using apptest::FakeRelayFleet;
using apptest::TempDir;

namespace devicerecordstest {

/// The store with a hook before each save and saves failing on demand.
class HookedDatabase : public CloudDatabase {
public:
    explicit HookedDatabase(std::shared_ptr<CloudDatabase> inner) : inner_(std::move(inner)) {}
    std::function<void()> beforeNextSave;
    bool failSaves = false;
    bool failFetches = false;

    void saveZone(const std::string& zone) override { inner_->saveZone(zone); }
    std::vector<SaveResult> save(const std::vector<CloudRecord>& records) override {
        if (auto hook = std::exchange(beforeNextSave, nullptr))
            hook();
        if (failSaves)
            throw CloudError(CloudError::Code::other, "The network connection was lost.");
        return inner_->save(records);
    }
    std::vector<std::pair<std::string, std::optional<CloudError>>>
    remove(const std::string& zone, const std::vector<std::string>& names) override {
        return inner_->remove(zone, names);
    }
    FetchPage fetchChanges(const std::string& zone, const std::optional<std::string>& token,
                           std::size_t limit) override {
        if (failFetches)
            throw CloudError(CloudError::Code::other, "The network connection was lost.");
        return inner_->fetchChanges(zone, token, limit);
    }

private:
    std::shared_ptr<CloudDatabase> inner_;
};

struct DeviceAndHub : ::testing::Test {
    TempDir dir;
    std::string path = dir.path() + "/store.sqlite";
    std::shared_ptr<FakeRelayFleet> fleet = std::make_shared<FakeRelayFleet>();
    apptest::MemoryDefaults defaults;
    std::unique_ptr<CloudRelay> hub;
    std::shared_ptr<HookedDatabase> phoneDatabase;
    std::unique_ptr<TolvanCloud> phone;

    void SetUp() override {
        LocalCloudStore(path).setAccount(CloudAccountStatus::available, std::string("_me"));
        LiveActivityPusher::Options push;
        push.pushFolder = dir.path() + "/push";
        CloudRelay::Options options;
        options.print = [](const std::string&) {};
        options.machineRecords = [](const std::set<std::string>&) {
            return std::vector<CloudMachine>{};
        };
        hub = std::make_unique<CloudRelay>(
            fleet, std::make_shared<LocalCloudStore>(path),
            std::make_unique<LiveActivityPusher>(std::make_shared<apptest::RecordingTransport>(),
                                                 &defaults, push),
            options);
        hub->connect();
        phoneDatabase = std::make_shared<HookedDatabase>(std::make_shared<LocalCloudStore>(path));
        phone = std::make_unique<TolvanCloud>(phoneDatabase);
    }
    /// The card the hub published for the entry, as the phone reads it.
    CloudCard card(const AttentionEntry& entry) {
        return {TolvanCloud::cardRecordName(entry.item), entry.machine, entry.item};
    }
};

TEST_F(DeviceAndHub, AnAnswerIsTypedOnceAndItsOutcomeReadBackByKey) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    hub->step(); // publishes the card
    phone->submitAnswer(card(fleet->entries[0]), std::string("Yes"), std::nullopt, "phone-1",
                        "key.1", MenuSelectionScope::session);
    EXPECT_EQ(phone->answerOutcome("key.1"), std::nullopt) << "not carried out yet";
    auto pending = hub->cloud().pendingAnswers();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].fingerprint, fleet->entries[0].id());
    EXPECT_EQ(pending[0].choice, "Yes");
    EXPECT_EQ(pending[0].text, std::nullopt);
    EXPECT_EQ(pending[0].selectionScope, MenuSelectionScope::session);
    EXPECT_EQ(pending[0].device, "phone-1");

    hub->step();
    ASSERT_EQ(fleet->answered.size(), 1u);
    EXPECT_EQ(fleet->answered[0].scope, MenuSelectionScope::session);
    EXPECT_EQ(phone->answerOutcome("key.1"), fleet->outcome.message());
    // Keys that differ only outside letters, digits and "-" name the same record.
    EXPECT_EQ(phone->answerOutcome("key_1"), fleet->outcome.message());

    // The device writes the same answer again: pending once more, closed with the first
    // outcome, never typed a second time; the earlier outcome stays readable meanwhile.
    phone->submitAnswer(card(fleet->entries[0]), std::string("Yes"), std::nullopt, "phone-1",
                        "key.1", std::nullopt);
    EXPECT_EQ(hub->cloud().pendingAnswers().size(), 1u);
    EXPECT_EQ(phone->answerOutcome("key.1"), std::nullopt);
    hub->step();
    EXPECT_EQ(fleet->answered.size(), 1u);
    EXPECT_EQ(phone->answerOutcome("key.1"), fleet->outcome.message());
    EXPECT_TRUE(hub->cloud().pendingAnswers().empty());

    EXPECT_EQ(phone->answerOutcome("never-written"), std::nullopt);
}

TEST_F(DeviceAndHub, AnInterruptedAnswerIsSentAgainAndTypedOnce) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    hub->step();
    phoneDatabase->failSaves = true;
    EXPECT_THROW(phone->submitAnswer(card(fleet->entries[0]), std::nullopt, std::string("go on"),
                                     "phone-1", "key-2", std::nullopt),
                 CloudError);
    hub->step();
    EXPECT_TRUE(fleet->answered.empty());
    phoneDatabase->failSaves = false;
    phone->submitAnswer(card(fleet->entries[0]), std::nullopt, std::string("go on"), "phone-1",
                        "key-2", std::nullopt);
    hub->step();
    hub->step();
    ASSERT_EQ(fleet->answered.size(), 1u);
    EXPECT_EQ(fleet->answered[0].text, "go on");
}

TEST_F(DeviceAndHub, DeviceRecordsKeepEveryWritersFields) {
    EXPECT_EQ(phone->device("phone-1"), std::nullopt);
    phone->registerDevice(
        "phone-1", "KEY1",
        {NotificationCapability::nativeThemedMenus, NotificationCapability::targetedNotifications},
        {});
    phone->savePushToken("phone-1", "tok", "com.ostrel.tolvan.phone", "development");
    phone->registerDevice("phone-1", "KEY2", {NotificationCapability::nativeThemedMenus}, {});
    auto devices = hub->cloud().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].recordName, "device-phone-1");
    EXPECT_EQ(devices[0].publicKey, "KEY2");
    EXPECT_EQ(devices[0].capabilities,
              std::set<NotificationCapability>{NotificationCapability::nativeThemedMenus});
    EXPECT_EQ(devices[0].notificationToken, "tok") << "kept by the second register";
    EXPECT_EQ(phone->device("phone-1"), devices[0]);

    // Capabilities are stored as wire texts in text order.
    phone->registerDevice(
        "phone-2", "K",
        {NotificationCapability::nativeThemedMenus, NotificationCapability::targetedNotifications},
        {});
    CloudRecord stored;
    for (auto& record : TolvanCloud(std::make_shared<LocalCloudStore>(path)).records())
        if (record.recordName == "device-phone-2")
            stored = record;
    EXPECT_EQ(std::get<std::vector<std::string>>(stored.fields.at("capabilities")),
              (std::vector<std::string>{"notifications.targeted.v1", "ui.native_themed_menus.v1"}));

    // Another writer saves between this writer's read and its save: both changes stay.
    phoneDatabase->beforeNextSave = [this] {
        TolvanCloud(std::make_shared<LocalCloudStore>(path))
            .savePushToken("phone-1", "newer", "com.ostrel.tolvan.phone", "production");
    };
    NotificationPreferences muted;
    muted.muted.insert(NotificationMuteScope::forMachine("studio"));
    phone->saveNotificationPreferences(muted, "phone-1");
    auto after = phone->device("phone-1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->notificationToken, "newer");
    EXPECT_EQ(after->notificationEnvironment, "production");
    EXPECT_EQ(after->notificationPreferences, muted);
    EXPECT_EQ(after->publicKey, "KEY2");
}

TEST_F(DeviceAndHub, LiveActivityTokens) {
    struct Step {
        std::optional<std::string> activity;
        bool clear;
        std::optional<std::string> start;
        std::optional<std::string> wantActivity;
        std::optional<std::string> wantStart;
    };
    // Each step runs on what the previous left.
    const Step steps[] = {
        {"act-1", false, "start-1", "act-1", "start-1"},
        {std::nullopt, false, std::nullopt, "act-1", "start-1"}, // nothing given: kept
        {"act-2", true, std::nullopt, std::nullopt, "start-1"},  // clearing wins
        {"act-3", false, "start-2", "act-3", "start-2"},
    };
    phone->registerDevice("watch", "W", {}, {});
    for (const auto& step : steps) {
        phone->saveLive("watch", step.activity, step.clear, step.start, "development");
        auto device = phone->device("watch");
        ASSERT_TRUE(device && device->live);
        EXPECT_EQ(device->live->activity, step.wantActivity);
        EXPECT_EQ(device->live->start, step.wantStart);
        EXPECT_EQ(device->live->environment, "development");
        EXPECT_EQ(device->publicKey, "W");
    }
    // A device known only by its live tokens has no name yet and is not read by name.
    phone->saveLive("headset", std::string("a"), false, std::nullopt, "development");
    EXPECT_EQ(phone->device("headset"), std::nullopt);
}

// Every record keeps in plain fields only what other devices show or filter on; the bridge
// target, the attention item, the answer's fingerprint, choice, text and key, the preferences,
// the push and live tokens and the glance are encrypted, and nothing secret stays plain beside
// its encrypted copy after a writer saves over a record an earlier build wrote.
TEST_F(DeviceAndHub, SecretsAreEncryptedAndWhatDevicesShowIsPlain) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1")};
    hub->step(); // the card and the glance

    // A device record as an earlier build wrote it: every value plain, under its old names.
    CloudRecord earlier;
    earlier.recordType = "Device";
    earlier.zone = "Tolvan";
    earlier.recordName = TolvanCloud::deviceRecordName("phone-1");
    earlier.fields["name"] = std::string("phone-1");
    earlier.fields["publicKey"] = std::string("K");
    earlier.fields["capabilities"] = std::string(R"(["notifications.targeted.v1"])");
    earlier.fields["notificationToken"] = std::string("old-token");
    earlier.fields["notificationTopic"] = std::string("com.ostrel.tolvan.phone");
    earlier.fields["notificationEnvironment"] = std::string("production");
    earlier.fields["live"] = std::string(R"({"activity":"act-0","environment":"production"})");
    LocalCloudStore(path).save({earlier});
    auto read = phone->device("phone-1");
    ASSERT_TRUE(read) << "an earlier build's device record still reads";
    EXPECT_EQ(read->notificationToken, "old-token");
    EXPECT_EQ(read->notificationEnvironment, "production");
    EXPECT_EQ(read->capabilities, std::set{NotificationCapability::targetedNotifications});
    ASSERT_TRUE(read->live);
    EXPECT_EQ(read->live->activity, "act-0");

    phone->savePushToken("phone-1", "tok", "com.ostrel.tolvan.phone", "production");
    phone->saveLive("phone-1", std::string("act-1"), false, std::string("start-1"), "production");
    phone->saveNotificationPreferences({}, "phone-1");
    phone->submitAnswer(card(fleet->entries[0]), std::string("Yes"), std::string("and more"),
                        "phone-1", "key.1", MenuSelectionScope::session);

    // A machine published last: the hub's own pass publishes its machines and keeps no other.
    TolvanCloud cloud(std::make_shared<LocalCloudStore>(path));
    cloud.publish(std::vector<CloudMachine>{
        {"studio", BridgeTarget{"studio.local", 22, "me", "tolvan-bridge", std::nullopt}, "linux",
         std::chrono::system_clock::now()}});
    std::map<std::string, CloudRecord> byType;
    for (auto& record : TolvanCloud(std::make_shared<LocalCloudStore>(path)).records())
        byType[record.recordType] = record;
    struct Field {
        const char* type;
        const char* key;
        bool encrypted;
    };
    const Field fields[] = {
        {"Machine", "label", false},
        {"Machine", "platform", false},
        {"Machine", "updatedAt", false},
        {"Machine", "target", true},
        {"Card", "machine", false},
        {"Card", "pane", false},
        {"Card", "kind", false},
        {"Card", "title", false},
        {"Card", "body", false},
        {"Card", "item", true},
        {"Answer", "card", false},
        {"Answer", "machine", false},
        {"Answer", "device", false},
        {"Answer", "status", false},
        {"Answer", "createdAt", false},
        {"Answer", "fingerprint", true},
        {"Answer", "choice", true},
        {"Answer", "text", true},
        {"Answer", "key", true},
        {"Device", "name", false},
        {"Device", "publicKey", false},
        {"Device", "capabilities", false},
        {"Device", "pushTopic", false},
        {"Device", "pushEnvironment", false},
        {"Device", "liveEnvironment", false},
        {"Device", "updatedAt", false},
        {"Device", "notificationPreferences", true},
        {"Device", "pushToken", true},
        {"Device", "liveActivityToken", true},
        {"Device", "liveStartToken", true},
        {"Fleet", "glance", true},
        {"Fleet", "updatedAt", false},
    };
    for (const Field& field : fields) {
        ASSERT_TRUE(byType.contains(field.type)) << field.type;
        const CloudRecord& record = byType.at(field.type);
        EXPECT_EQ(record.encryptedValues.contains(field.key), field.encrypted)
            << field.type << " " << field.key;
        EXPECT_EQ(record.fields.contains(field.key), !field.encrypted)
            << field.type << " " << field.key;
    }
    // The earlier build's plain names are gone with their values.
    for (const char* gone :
         {"notificationToken", "notificationTopic", "notificationEnvironment", "live"})
        EXPECT_FALSE(byType.at("Device").fields.contains(gone)) << gone;
    EXPECT_EQ(byType.at("Device").encryptedValues.at("pushToken"), "tok");
    for (const char* gone : {"cardRecord", "idempotencyKey", "selectionScope"})
        EXPECT_FALSE(byType.at("Answer").fields.contains(gone)) << gone;
    EXPECT_EQ(byType.at("Answer").encryptedValues.at("key"), "key.1");
}

/// A record of the zone written as another device or an earlier build might have.
CloudRecord zoneRecord(const std::string& type, const std::string& name) {
    CloudRecord record;
    record.recordType = type;
    record.zone = "Tolvan";
    record.recordName = name;
    return record;
}

TEST_F(DeviceAndHub, CardsReadBackWholeAndByTheirNames) {
    fleet->entries = {apptest::questionEntry("studio", "w1:p1"),
                      apptest::questionEntry("studio", "w1:p2")};
    hub->step(); // publishes both cards
    // A card whose item does not read, and one without its machine: no cards.
    CloudRecord unreadable = zoneRecord("Card", "card-studio-unreadable");
    unreadable.fields["machine"] = std::string("studio");
    unreadable.encryptedValues["item"] = "{not an item";
    CloudRecord noMachine = zoneRecord("Card", "card-studio-nomachine");
    noMachine.encryptedValues["item"] = fleet->entries[0].item.encode().serialized();
    LocalCloudStore(path).save({unreadable, noMachine});

    EXPECT_EQ(phone->cards(),
              (std::vector<CloudCard>{card(fleet->entries[0]), card(fleet->entries[1])}));
    const std::string second = TolvanCloud::cardRecordName(fleet->entries[1].item);
    EXPECT_EQ(phone->card(second), card(fleet->entries[1]));
    for (const char* none : {"card-studio-unreadable", "card-studio-nomachine", "card-never"})
        EXPECT_EQ(phone->card(none), std::nullopt) << none;

    // The zone cannot be read: the list fails, a card by its name is none.
    TolvanCloud offline(phoneDatabase);
    phoneDatabase->failFetches = true;
    EXPECT_THROW(offline.cards(), CloudError);
    EXPECT_EQ(offline.card(second), std::nullopt);
}

TEST_F(DeviceAndHub, MachineLinksReadBackAsPublished) {
    const Date at = Date(std::chrono::seconds(1767225600));
    const std::vector<CloudMachine> published = {
        {"studio", BridgeTarget{"studio.local", 22, "me", "/usr/bin/tolvand bridge", std::nullopt},
         "linux", at},
        {"Caf\u00E9 mini",
         BridgeTarget{"cafe.local", 2222, "ana", "/opt/tolvand bridge",
                      std::string("ssh-ed25519 AAAA")},
         "macos", at}};
    hub->cloud().publish(published);
    // Written by another device: one without its platform and time, one without a target, one
    // whose target is no bridge target, one whose label is no text.
    CloudRecord bare = zoneRecord("Machine", "machine-bare");
    bare.fields["label"] = std::string("bare");
    bare.encryptedValues["target"] = published[0].target.encode().serialized();
    CloudRecord noTarget = zoneRecord("Machine", "machine-notarget");
    noTarget.fields["label"] = std::string("no target");
    CloudRecord badTarget = zoneRecord("Machine", "machine-badtarget");
    badTarget.fields["label"] = std::string("bad target");
    badTarget.encryptedValues["target"] = R"({"host":"x"})";
    CloudRecord numbered = zoneRecord("Machine", "machine-numbered");
    numbered.fields["label"] = std::int64_t{7};
    numbered.encryptedValues["target"] = published[0].target.encode().serialized();
    LocalCloudStore(path).save({bare, noTarget, badTarget, numbered});

    std::vector<CloudMachine> read = phone->machines();
    std::sort(read.begin(), read.end(),
              [](const CloudMachine& a, const CloudMachine& b) { return a.label < b.label; });
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], published[1]);
    EXPECT_EQ(read[1], (CloudMachine{"bare", published[0].target, "", Date::min()}));
    EXPECT_EQ(read[2], published[0]);

    phoneDatabase->failFetches = true;
    EXPECT_THROW(phone->machines(), CloudError);
}

// The answer's fingerprint field carries the selection scope when there is one; any other text,
// including JSON of another shape or version, is a whole fingerprint without one.
TEST(CloudAnswerFingerprint, CarriesTheScopeAndReadsAnyOtherTextAsAFingerprint) {
    const std::string bare = "studio/w1:p1#4/question/9f";
    EXPECT_EQ(CloudAnswerFingerprint::encode(bare, std::nullopt), bare);
    for (auto scope : {MenuSelectionScope::defaultScope, MenuSelectionScope::session}) {
        auto [fingerprint, read] =
            CloudAnswerFingerprint::decode(CloudAnswerFingerprint::encode(bare, scope));
        EXPECT_EQ(fingerprint, bare);
        EXPECT_EQ(read, scope);
    }
    for (std::string text :
         {bare, std::string(R"({"version":2,"fingerprint":"f","selectionScope":"session"})"),
          std::string(R"({"version":1,"fingerprint":"f"})"),
          std::string(R"({"version":1,"fingerprint":"f","selectionScope":"always"})"),
          std::string(R"({"version":1,"fingerprint":3,"selectionScope":"session"})"),
          std::string("[1,2]"), std::string("")}) {
        auto [fingerprint, read] = CloudAnswerFingerprint::decode(text);
        EXPECT_EQ(fingerprint, text);
        EXPECT_EQ(read, std::nullopt) << text;
    }
}

} // namespace devicerecordstest
