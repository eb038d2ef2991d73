// The push key, the provider token and the push sender: which file is the key, the token's
// header, claims, signature and reuse, the key file's protection, the live-activity gates, the
// alert payload and its delivery memory, and what each response does. The sender's requests go to
// a recording transport here; PushTransportTest sends them over real HTTP/2.

#include "app/ScriptedDaemon.hpp"
#include "app/relay/LiveActivityPusher.hpp"
#include "app/relay/PushKey.hpp"
#include "app/relay/RelayRig.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tolvan;
using apptest::ManualClock;
using apptest::RecordingTransport;
using apptest::TempDir;

namespace {

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(PushKey, FindsTheFirstAnchoredCaseSensitiveMatch) {
    struct Case {
        std::string name;
        std::optional<std::string> keyID;
    };
    const std::vector<Case> cases = {
        {"AuthKey_ABC123.p8", "ABC123"},
        {"AuthKey_.p8", ""},
        {"authkey_ABC.p8", {}},
        {"AuthKey_ABC.P8", {}},
        {"AuthKey_ABC.p8.bak", {}},
        {"AuthKey_", {}},
        {"README", {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.path() + "/" + c.name, "pem text");
        auto key = findPushKey(dir.path());
        EXPECT_EQ(key ? std::optional(key->keyID) : std::nullopt, c.keyID) << c.name;
        if (key)
            EXPECT_EQ(key->pem, "pem text");
    }
    TempDir dir;
    EXPECT_FALSE(findPushKey(dir.path() + "/missing"));
    std::filesystem::create_directory(dir.path() + "/AuthKey_DIR.p8");
    EXPECT_FALSE(findPushKey(dir.path())) << "a match that cannot be read as a file is no key";
}

TEST(PushKey, PushFolderIsUnderHomeWhateverTheDataFolder) {
    EXPECT_EQ(pushDirectory(), std::string(getenv("HOME")) + "/.config/tolvan/push");
}

TEST(ProviderToken, HeaderClaimsAndSignatureVerify) {
    std::string pem = apptest::newP256Pem();
    ProviderToken cache;
    Date now = Date(std::chrono::seconds(1'800'000'000) + std::chrono::milliseconds(900));
    std::string token = cache.token({"KEY\"ID", pem}, "TEAM123456", now);

    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(token.find_first_of("=+/"), std::string::npos) << "unpadded Base64url";
    EXPECT_EQ(apptest::fromBase64URL(token.substr(0, first)),
              "{\"alg\":\"ES256\",\"kid\":\"KEY\"ID\"}")
        << "the identifier goes in verbatim";
    EXPECT_EQ(apptest::fromBase64URL(token.substr(first + 1, second - first - 1)),
              "{\"iss\":\"TEAM123456\",\"iat\":1800000000}");
    std::string signature = apptest::fromBase64URL(token.substr(second + 1));
    EXPECT_EQ(signature.size(), 64u);
    EXPECT_TRUE(apptest::verifiesES256(pem, token.substr(0, second), signature));
    EXPECT_FALSE(apptest::verifiesES256(apptest::newP256Pem(), token.substr(0, second), signature));
}

TEST(ProviderToken, IsReusedForLessThanThreeThousandSeconds) {
    std::string pem = apptest::newP256Pem();
    ProviderToken cache;
    ManualClock clock;
    std::string made = cache.token({"K1", pem}, "TEAM", clock.now);
    clock.advance(2999);
    EXPECT_EQ(cache.token({"OTHER", apptest::newP256Pem()}, "OTHER", clock.now), made)
        << "whatever key or team is passed";
    clock.advance(1);
    std::string renewed = cache.token({"K1", pem}, "TEAM", clock.now);
    EXPECT_NE(renewed, made);
    EXPECT_EQ(cache.bearer()->made, clock.now);
}

TEST(ProviderToken, ADamagedKeyFailsWithoutShowingItAndKeepsTheCache) {
    ProviderToken cache;
    ManualClock clock;
    std::string good = cache.token({"K1", apptest::newP256Pem()}, "TEAM", clock.now);
    clock.advance(3000);
    const std::vector<std::string> damaged = {
        "-----BEGIN PRIVATE KEY-----\nSECRETBYTESxxxx\n-----END PRIVATE KEY-----\n",
        "not a key at all SECRETBYTES",
    };
    for (const auto& pem : damaged) {
        try {
            cache.token({"K1", pem}, "TEAM", clock.now);
            ADD_FAILURE() << "signed with a damaged key";
        } catch (const PushKeyError& error) {
            EXPECT_NE(std::string(error.what()).find("AuthKey_K1.p8 is damaged"), std::string::npos)
                << error.what();
            EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos);
        }
        EXPECT_EQ(cache.bearer()->value, good);
    }
}

TEST(PushKey, InstallCreatesAPrivateFileAndNeverReplacesOne) {
    TempDir dir;
    std::string folder = dir.path() + "/push";
    std::string pem = apptest::newP256Pem();
    installPushKey(folder, "KEY1", pem);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/AuthKey_KEY1.p8"), 0600u);
    EXPECT_EQ(findPushKey(folder), (PushKey{"KEY1", pem}));

    EXPECT_THROW(installPushKey(folder, "KEY1", apptest::newP256Pem()), PushKeyError);
    EXPECT_EQ(findPushKey(folder)->pem, pem) << "the existing key is kept";

    try {
        installPushKey(folder, "KEY2", "SECRET not a key");
        ADD_FAILURE() << "installed a damaged key";
    } catch (const PushKeyError& error) {
        EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/AuthKey_KEY2.p8"));
    EXPECT_THROW(installPushKey(folder, "../KEY3", pem), PushKeyError);

    std::string open = dir.path() + "/open";
    std::filesystem::create_directory(open);
    chmod(open.c_str(), 0755);
    EXPECT_THROW(installPushKey(open, "KEY4", pem), PushKeyError)
        << "a folder others can list is refused";
}

// The sender.

class PushSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        installPushKey(folder(), "KEY1", apptest::newP256Pem());
        makePusher();
    }
    std::string folder() const { return dir.path() + "/push"; }
    void makePusher(std::string endpoint = "") {
        LiveActivityPusher::Options options;
        options.pushFolder = folder();
        options.endpoint = std::move(endpoint);
        options.now = clock.function();
        pusher = std::make_unique<LiveActivityPusher>(transport, &defaults, options);
    }
    static CloudDevice phone(std::optional<std::string> activity, std::optional<std::string> start,
                             std::string environment = "production") {
        CloudDevice device;
        device.recordName = "device-phone";
        device.name = "phone";
        device.live = LiveTokens{std::move(activity), std::move(start), std::move(environment)};
        return device;
    }
    static FleetActivityState waitingState(const std::string& card = "card-a") {
        FleetActivityState state;
        state.waiting = 1;
        state.top = FleetActivityState::Waiting{card,       "studio",  "w1:p1", "Claude", "web",
                                                "Question", "Run it?", {},      Date{},   true};
        return state;
    }
    std::string aps(std::size_t request, const std::string& member) {
        auto body = JSON::parse(transport->requests.at(request).body);
        const JSON* value = body.member("aps")->member(member);
        return value ? value->serialized() : "(absent)";
    }

    TempDir dir;
    ManualClock clock;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    apptest::MemoryDefaults defaults;
    std::unique_ptr<LiveActivityPusher> pusher;
};

TEST_F(PushSenderTest, WithoutAKeyNothingIsSentAndTheProblemNamesTheFolder) {
    TempDir empty;
    LiveActivityPusher::Options options;
    options.pushFolder = empty.path();
    LiveActivityPusher bare(transport, nullptr, options);
    bare.update(waitingState(), {phone("tok1", {})}, "TEAM");
    EXPECT_TRUE(transport->requests.empty());
    EXPECT_EQ(bare.problem(), "no Apple push key in " + empty.path());
}

TEST_F(PushSenderTest, UpdatesAreGatedByStateAndTenMinutes) {
    auto device = phone("tok1", {});
    pusher->update(waitingState(), {device}, "TEAM");
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].url, "https://api.push.apple.com/3/device/tok1");
    EXPECT_EQ(transport->requests[0].timeoutSeconds, 60);
    EXPECT_EQ(transport->header(0, "apns-push-type"), "liveactivity");
    EXPECT_EQ(transport->header(0, "apns-topic"), "com.ostrel.tolvan.phone.push-type.liveactivity");
    EXPECT_EQ(transport->header(0, "apns-priority"), "10") << "a new top item alerts";
    EXPECT_EQ(transport->header(0, "authorization").rfind("bearer ", 0), 0u);
    EXPECT_EQ(transport->header(0, "apns-collapse-id"), "(absent)");
    EXPECT_EQ(aps(0, "event"), "\"update\"");
    EXPECT_EQ(aps(0, "alert"), "{\"body\":\"Run it?\",\"title\":\"Claude · Question\"}");

    clock.advance(599);
    pusher->update(waitingState(), {device}, "TEAM");
    EXPECT_EQ(transport->requests.size(), 1u);
    clock.advance(1);
    pusher->update(waitingState(), {device}, "TEAM");
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(transport->header(1, "apns-priority"), "5") << "same top card: no alert";
    EXPECT_EQ(aps(1, "alert"), "(absent)");

    FleetActivityState quiet;
    pusher->update(quiet, {device}, "TEAM");
    ASSERT_EQ(transport->requests.size(), 3u);
    EXPECT_EQ(aps(2, "event"), "\"end\"");
    EXPECT_EQ(transport->header(2, "apns-priority"), "5");
    pusher->update(quiet, {device}, "TEAM");
    EXPECT_EQ(transport->requests.size(), 3u) << "one end only";
}

TEST_F(PushSenderTest, MutedTopItemUpdatesWithoutAlert) {
    auto device = phone("tok1", {});
    device.notificationPreferences.muted = {NotificationMuteScope::forMachine("studio")};
    pusher->update(waitingState(), {device}, "TEAM");
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->header(0, "apns-priority"), "5");
    EXPECT_EQ(aps(0, "alert"), "(absent)");
}

TEST_F(PushSenderTest, AGoneActivityTokenFallsBackToStartsTenMinutesApart) {
    auto device = phone("tok1", "start1");
    transport->responses.push_back({410, "{\"reason\":\"Unregistered\"}"});
    pusher->update(waitingState(), {device}, "TEAM");
    EXPECT_TRUE(pusher->gone().contains("tok1"));
    EXPECT_EQ(pusher->problem(), "Apple push 410: {\"reason\":\"Unregistered\"}");

    pusher->update(waitingState("card-b"), {device}, "TEAM");
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(transport->requests[1].url, "https://api.push.apple.com/3/device/start1");
    EXPECT_EQ(aps(1, "event"), "\"start\"");
    EXPECT_EQ(transport->header(1, "apns-priority"), "10");
    clock.advance(600);
    pusher->update(waitingState("card-c"), {device}, "TEAM");
    EXPECT_EQ(transport->requests.size(), 2u) << "exactly 600 seconds is not more than 600";
    clock.advance(1);
    pusher->update(waitingState("card-c"), {device}, "TEAM");
    EXPECT_EQ(transport->requests.size(), 3u);

    pusher->update(waitingState(), {phone({}, {})}, "TEAM");
    EXPECT_EQ(transport->requests.size(), 3u) << "no token, nothing sent";
}

TEST_F(PushSenderTest, ResponsesSetTheProblemAndRetireBadTokens) {
    transport->responses.push_back({400, "{\"reason\":\"BadDeviceToken\"}"});
    pusher->update(waitingState(), {phone("tok1", {})}, "TEAM");
    EXPECT_TRUE(pusher->gone().contains("tok1"));
    EXPECT_EQ(pusher->problem(), "Apple push 400: {\"reason\":\"BadDeviceToken\"}");

    transport->failure = "Connection timed out after 15000 milliseconds";
    pusher->update(waitingState(), {phone("tok2", {})}, "TEAM");
    EXPECT_EQ(pusher->problem(), "Apple push: Connection timed out after 15000 milliseconds");
    EXPECT_FALSE(pusher->gone().contains("tok2"));
}

TEST_F(PushSenderTest, EndpointFollowsTheEnvironmentOrTheSetting) {
    EXPECT_EQ(pusher->url("abc", "development"), "https://api.sandbox.push.apple.com/3/device/abc");
    EXPECT_EQ(pusher->url("abc", "Development"), "https://api.push.apple.com/3/device/abc");
    EXPECT_EQ(pusher->url("abc", ""), "https://api.push.apple.com/3/device/abc");
    for (std::string token : {"", "ab/../c", "ab?x=1", "ab c", "tok#1"})
        EXPECT_FALSE(pusher->url(token, "production")) << token;
    makePusher("http://127.0.0.1:8443");
    EXPECT_EQ(pusher->url("abc", "development"), "http://127.0.0.1:8443/3/device/abc");
}

CloudCard cardOf(const std::string& name, AttentionItem item) {
    return {name, "studio", std::move(item)};
}

TEST_F(PushSenderTest, AlertPayloadTextsAndBodyLimit) {
    auto entry = apptest::questionEntry("studio", "w1:p1");
    entry.item.card.pending.reset();
    JSON payload =
        LiveActivityPusher::alertPayload(AttentionKind::finished, cardOf("card-x", entry.item));
    EXPECT_EQ(payload.serialized(),
              "{\"aps\":{\"alert\":{\"body\":\"Shall I run the migrations?\",\"subtitle\":"
              "\"studio · web · fix login\",\"title\":\"Claude · Turn finished\"},\"category\":"
              "\"TOLVAN_CARD\",\"mutable-content\":1,\"sound\":\"default\"},\"tolvanCard\":"
              "\"card-x\"}");

    entry.item.card.lastMessage = std::string(250, 'x');
    auto body = [&] {
        return LiveActivityPusher::alertPayload(AttentionKind::question,
                                                cardOf("card-x", entry.item))
            .member("aps")
            ->member("alert")
            ->member("body")
            ->asString()
            ->str();
    };
    EXPECT_EQ(body(), std::string(200, 'x'));
    entry.item.card.lastMessage.reset();
    entry.item.card.asked.reset();
    EXPECT_EQ(body(), "");
}

TEST_F(PushSenderTest, AlertsAreDeliveredOnceAcrossLaunchesAndFailuresRetried) {
    auto entry = apptest::questionEntry("studio", "w1:p1");
    std::map<std::string, CloudCard> cards = {{"card-x", cardOf("card-x", entry.item)}};
    std::vector<NotificationEvent> events = {
        {"card-x", "studio", "w1:p1", AttentionKind::question}};
    RoutedNotification route{"device-phone", "tok1", "com.ostrel.tolvan.phone", "card-x",
                             "development"};
    std::vector<RoutedNotification> routes = {
        route, {"device-phone", "tok1", "com.ostrel.tolvan.phone", "card-missing", "development"}};

    transport->responses.push_back({500, "busy"});
    pusher->sendAlerts(events, routes, cards, "TEAM");
    ASSERT_EQ(transport->requests.size(), 1u) << "a route without its card is skipped";
    EXPECT_EQ(transport->header(0, "apns-push-type"), "alert");
    EXPECT_EQ(transport->header(0, "apns-topic"), "com.ostrel.tolvan.phone");
    EXPECT_EQ(transport->header(0, "apns-priority"), "10");
    EXPECT_EQ(transport->header(0, "apns-collapse-id"), route.deliveryIdentity());
    EXPECT_EQ(pusher->problem(), "Apple push 500: busy");

    pusher->sendAlerts(events, routes, cards, "TEAM");
    ASSERT_EQ(transport->requests.size(), 2u) << "a failed alert is sent again";
    pusher->sendAlerts(events, routes, cards, "TEAM");
    EXPECT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(defaults.value(LiveActivityPusher::deliveredKey).serialized(),
              "[\"" + route.deliveryIdentity() + "\"]");

    makePusher(); // a new launch reads the delivered alerts back
    pusher->sendAlerts(events, routes, cards, "TEAM");
    EXPECT_EQ(transport->requests.size(), 2u);
    pusher->sendAlerts({}, {{"device-phone", "tok1", "com.ostrel.tolvan.phone", "card-x", ""}},
                       cards, "TEAM");
    EXPECT_EQ(transport->requests.size(), 2u) << "a route whose event is missing is skipped";
}

TEST_F(PushSenderTest, ADamagedKeyIsReportedAndLeftInPlace) {
    std::filesystem::remove_all(folder());
    std::filesystem::create_directory(folder());
    std::string damaged = "-----BEGIN PRIVATE KEY-----\nSECRET\n-----END PRIVATE KEY-----\n";
    writeFile(folder() + "/AuthKey_BAD.p8", damaged);
    pusher->update(waitingState(), {phone("tok1", {})}, "TEAM");
    EXPECT_TRUE(transport->requests.empty());
    ASSERT_TRUE(pusher->problem());
    EXPECT_NE(pusher->problem()->find("AuthKey_BAD.p8 is damaged"), std::string::npos);
    EXPECT_EQ(pusher->problem()->find("SECRET"), std::string::npos);
    EXPECT_EQ(findPushKey(folder())->pem, damaged);
}

} // namespace
