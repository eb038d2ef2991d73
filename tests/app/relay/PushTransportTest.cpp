// The libcurl push transport over real HTTP/2 against a stand-in push service (Python's h2 on a
// loopback port, prior knowledge without TLS): the request as the service sees it, the status and
// body of rejections, and the time-out of a service that never answers. Skips when python3-h2 is
// missing from Debian's python3 (scripts/setup installs it).

#include "app/ScriptedDaemon.hpp"
#include "app/relay/LiveActivityPusher.hpp"
#include "app/relay/RelayRig.hpp"

#include <gtest/gtest.h>

#include "agentkit/JSON.hpp"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sstream>
#include <sys/types.h>

using namespace tolvan;

namespace {

/// One line of the server's output, waiting at most 30 seconds; empty at the end or deadline.
std::string readLine(FILE* pipe) {
    pollfd descriptor{fileno(pipe), POLLIN, 0};
    if (poll(&descriptor, 1, 30000) <= 0)
        return "";
    char buffer[65536];
    if (!fgets(buffer, sizeof buffer, pipe))
        return "";
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

class PushTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = popen(("exec /usr/bin/python3 " + std::string(PUSH_SERVER_SCRIPT)).c_str(), "r");
        ASSERT_TRUE(server);
        std::string first = readLine(server);
        if (first == "NO_H2" || first.empty())
            GTEST_SKIP() << "python3-h2 is not installed";
        std::istringstream(first) >> port >> pid;
    }
    void TearDown() override {
        if (pid > 0)
            kill(pid, SIGTERM); // the server this test started, by its id
        if (server)
            pclose(server);
    }
    PushRequest request(const std::string& token, double timeout = 60) {
        return {"http://127.0.0.1:" + std::to_string(port) + "/3/device/" + token,
                {{"authorization", "bearer abc.def.ghi"},
                 {"apns-push-type", "alert"},
                 {"apns-topic", "com.ostrel.tolvan.phone"},
                 {"apns-priority", "10"}},
                "{\"aps\":{}}",
                timeout};
    }

    FILE* server = nullptr;
    int port = 0;
    pid_t pid = 0;
    CurlPushTransport transport;
};

TEST_F(PushTransportTest, SendsThePushRequestOverHTTP2) {
    PushResponse response = transport.send(request("a1b2"));
    EXPECT_EQ(response.status, 200);
    JSON seen = JSON::parse(readLine(server));
    EXPECT_EQ(seen.member("method")->serialized(), "\"POST\"");
    EXPECT_EQ(seen.member("path")->serialized(), "\"/3/device/a1b2\"");
    EXPECT_EQ(seen.member("body")->serialized(), "\"{\\\"aps\\\":{}}\"");
    const JSON& headers = *seen.member("headers");
    EXPECT_EQ(headers.member("authorization")->serialized(), "\"bearer abc.def.ghi\"");
    EXPECT_EQ(headers.member("apns-push-type")->serialized(), "\"alert\"");
    EXPECT_EQ(headers.member("apns-topic")->serialized(), "\"com.ostrel.tolvan.phone\"");
    EXPECT_EQ(headers.member("apns-priority")->serialized(), "\"10\"");
    EXPECT_FALSE(headers.member("content-type")) << "no header beyond those asked for";
}

TEST_F(PushTransportTest, RejectionsCarryTheirStatusAndBody) {
    struct Case {
        std::string token;
        long status;
        std::string body;
    };
    for (const auto& c : std::vector<Case>{{"gone", 410, "{\"reason\":\"Unregistered\"}"},
                                           {"bad", 400, "{\"reason\":\"BadDeviceToken\"}"}}) {
        PushResponse response = transport.send(request(c.token));
        EXPECT_EQ(response.status, c.status) << c.token;
        EXPECT_EQ(response.body, c.body) << c.token;
    }
}

TEST_F(PushTransportTest, AServiceThatNeverAnswersTimesOut) {
    EXPECT_THROW(transport.send(request("slow", 1)), PushTransportError);
}

TEST_F(PushTransportTest, TheSenderReachesTheEndpointOfTheSetting) {
    apptest::TempDir dir;
    installPushKey(dir.path() + "/push", "KEY1", apptest::newP256Pem());
    LiveActivityPusher::Options options;
    options.pushFolder = dir.path() + "/push";
    options.endpoint = "http://127.0.0.1:" + std::to_string(port);
    LiveActivityPusher pusher(std::make_shared<CurlPushTransport>(), nullptr, options);
    FleetActivityState state;
    state.working = 1;
    CloudDevice phone;
    phone.live = LiveTokens{"gone", std::nullopt, "production"};
    pusher.update(state, {phone}, "TEAM123456");
    EXPECT_EQ(pusher.problem(), "Apple push 410: {\"reason\":\"Unregistered\"}");
    EXPECT_TRUE(pusher.gone().contains("gone"));
    JSON seen = JSON::parse(readLine(server));
    EXPECT_EQ(seen.member("headers")->member("apns-push-type")->serialized(), "\"liveactivity\"");
}

TEST(PushTransport, NoServiceIsATransportError) {
    CurlPushTransport transport;
    // Port 9 (discard) on loopback: nothing listens there on a test machine.
    EXPECT_THROW(transport.send({"http://127.0.0.1:9/3/device/x", {}, "{}", 5}),
                 PushTransportError);
}

} // namespace
