// The set-up checklist's rows about the multiplexer, from its answers (none: the request
// failed): the protocol, the agent manifests and the integrations with their fixes; and the rows
// about reaching this computer from a phone, with the SSH probe against a real listener.

#ifdef TOLVAN_WITH_APP

#include "app/shell/ui/SetupChecks.hpp"
#include "core/panex/PanexChecks.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvan;

namespace setupchecks_test {

// Builds one integration as the multiplexer would list it, filling only the five fields passed in
// and leaving the others at their defaults. Since available defaults to true, a case has to pass
// false to describe an agent that cannot be integrated here.
panex::IntegrationInfo integration(const char* target, const char* label, const char* command,
                                   panex::IntegrationState::Case state, bool available = true) {
    panex::IntegrationInfo info;
    info.available = available;
    info.target = panex::IntegrationTarget::fromText(target);
    info.label = label;
    info.command = command;
    info.state = state;
    return info;
}

} // namespace setupchecks_test

using setupchecks_test::integration;
using State = panex::IntegrationState::Case;

// Runs SetupChecks::panex over a table of answers and compares whole rows, so a changed id,
// wording, status or fix label fails here. An empty optional stands for a failed request, which is
// distinct from an answer with an empty list: the first yields a warning row, the second an ok
// row.
TEST(SetupChecks, TheMultiplexersRowsFollowItsAnswers) {
    const JSON agreeing = JSON::Object{{"protocol", 22}};
    const std::vector<panex::AgentManifestInfo> noManifests;
    struct Case {
        const char* name;
        std::optional<JSON> pong;
        std::optional<std::vector<panex::AgentManifestInfo>> manifests;
        std::optional<std::vector<panex::IntegrationInfo>> integrations;
        std::vector<SetupCheck> rows;
    };
    // The number of expected rows decides how a case is compared below: a single row is matched
    // against the first row only, more rows against the whole result or its tail. The ping case
    // relies on this: its protocol is the text "22" rather than a number, so it must give the same
    // version row as no answer at all, and its other rows go unchecked.
    const std::vector<Case> cases{
        {"nothing answered",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"panex-version", "panex version", "Could not reach panex to check its protocol version.",
           "warning", "", ""},
          {"panex-overrides", "panex detection overrides",
           "Could not list panex's agent manifests.", "warning", "", ""},
          {"panex-integrations", "panex agent integrations",
           "Could not list panex's agent integrations.", "warning", "", ""}}},
        {"all agree, nothing to integrate",
         agreeing,
         noManifests,
         std::vector<panex::IntegrationInfo>{},
         {{"panex-version", "panex version", "Tolvan and panex agree on protocol 22.", "ok", "",
           ""},
          {"panex-overrides", "panex detection overrides",
           "No local overrides shadow panex's own agent detection.", "ok", "", ""},
          {"panex-integrations", "panex agent integrations",
           "No agent CLIs panex integrates with are installed.", "ok", "", ""}}},
        {"a ping without a protocol number",
         JSON::Object{{"protocol", "22"}},
         noManifests,
         std::vector<panex::IntegrationInfo>{},
         {{"panex-version", "panex version", "Could not reach panex to check its protocol version.",
           "warning", "", ""}}},
        {"one row per offered integration, each with its fix",
         agreeing,
         noManifests,
         std::vector<panex::IntegrationInfo>{
             integration("claude", "Claude Code", "claude", State::current),
             integration("codex", "Codex", "codex", State::notInstalled),
             integration("pi", "pi", "pi", State::outdated),
             integration("grok", "Grok", "grok", State::current, false)},
         {{"panex-integration-claude", "panex integration: Claude Code", "Up to date.", "ok", "",
           "claude"},
          {"panex-integration-codex", "panex integration: Codex", "Not set up for codex.",
           "warning", "Install", "codex"},
          {"panex-integration-pi", "panex integration: pi", "An older version is set up for pi.",
           "warning", "Update", "pi"}}},
    };
    for (const Case& c : cases) {
        std::vector<SetupCheck> rows = SetupChecks::panex(c.pong, c.manifests, c.integrations);
        // front() needs a row to read, so an empty result ends the test here rather than reaching
        // it.
        if (c.rows.size() == 1) {
            ASSERT_FALSE(rows.empty()) << c.name;
            EXPECT_EQ(rows.front(), c.rows.front()) << c.name;
            continue;
        }
        // With integrations offered, the version and overrides rows come first and are cut off,
        // because such a case lists only its integration rows. For the four-integration case, five
        // rows come back and three remain: claude, codex and pi. The unavailable grok gets no row.
        // With no list or an empty one nothing is cut, and all three rows are compared.
        std::vector<SetupCheck> tail = rows;
        if (c.integrations && !c.integrations->empty())
            tail.erase(tail.begin(), tail.begin() + 2);
        EXPECT_EQ(tail, c.rows) << c.name;
    }
    // A protocol of another number warns in the protocol check's words.
    std::vector<SetupCheck> older =
        SetupChecks::panex(JSON::Object{{"protocol", 21}}, noManifests, std::nullopt);
    EXPECT_EQ(older.front().status, "warning");
    // The expected text comes from the protocol check itself, so the two cannot drift apart in
    // wording.
    EXPECT_EQ(older.front().detail, *PanexProtocolCheck::warning(21));
    // A state this build does not know asks for an update.
    std::vector<SetupCheck> unknown = SetupChecks::panex(
        agreeing, noManifests,
        std::vector<panex::IntegrationInfo>{integration("kimi", "Kimi", "kimi", State::unknown)});
    // Integration rows come last, so back() is the row for kimi; it gets the same fix label as an
    // outdated integration.
    EXPECT_EQ(unknown.back().action, "Update");
}

// Covers all four combinations of the two flags: either one is enough for the row, and it is left
// out only when both are false.
TEST(SetupChecks, TheDaemonHasARowOnTheHubAndWhereTheMultiplexerIsFound) {
    EXPECT_TRUE(SetupChecks::listsDaemon(true, false));
    EXPECT_TRUE(SetupChecks::listsDaemon(false, true));
    EXPECT_TRUE(SetupChecks::listsDaemon(true, true));
    EXPECT_FALSE(SetupChecks::listsDaemon(false, false));
}

// Checks which rows appear as well as their text. Off the hub there are none; on the hub without
// the cloud store there is the cloud row alone; otherwise the cloud row comes first and the Remote
// Login row second, whether or not the cloud is connected.
TEST(SetupChecks, PhoneAccessRowsFollowTheHubTheCloudAndTheSSHProbe) {
    struct Case {
        bool hub, enabled, connected, remoteLogin;
        std::vector<std::string> rows; // id, title and status of each
    };
    const Case cases[] = {
        // Without the cloud store no phone finds the hub: whether it runs an SSH server is
        // nothing to block on.
        {true, false, false, true, {"icloud Cloud store off in this build warning"}},
        {true, false, false, false, {"icloud Cloud store off in this build warning"}},
        {true, true, true, true, {"icloud Cloud store ok", "remote-login Remote Login ok"}},
        {true,
         true,
         true,
         false,
         {"icloud Cloud store ok", "remote-login Turn on Remote Login blocked"}},
        {true, true, false, true, {"icloud Cloud store warning", "remote-login Remote Login ok"}},
        // A computer that is not the hub: a phone reaches it through the hub, so neither the
        // cloud nor a missing SSH server is its problem (a blocked row would open the checklist
        // at every launch).
        {false, true, true, false, {}},
        {false, false, false, false, {}},
    };
    // Each row is flattened to its id, title and status joined by spaces, so the title is checked
    // too: a missing SSH server turns "Remote Login" into "Turn on Remote Login". Detail and
    // action are left to the checks after the loop.
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        for (const SetupCheck& check :
             SetupChecks::phoneAccess(c.hub, c.enabled, c.connected, c.remoteLogin))
            rows.push_back(check.id + " " + check.title + " " + check.status);
        EXPECT_EQ(rows, c.rows) << c.hub << c.enabled << c.connected << c.remoteLogin;
    }
    std::vector<SetupCheck> off = SetupChecks::phoneAccess(true, true, true, false);
    EXPECT_EQ(off.back().action, "Open System Settings");
    EXPECT_EQ(off.back().detail,
              "The companion app needs Remote Login (SSH) on to connect to Tolvan.");
    // Here the cloud is enabled but not connected, so the first row is the cloud warning, and its
    // fix is to check again.
    EXPECT_EQ(SetupChecks::phoneAccess(true, true, false, true).front().action, "Check Again");
}

TEST(SetupChecks, TheSSHProbeSeesAListenerAndNothingOnAClosedPort) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zero-initialised, so the port is 0 and bind lets the system pick a free one; the test cannot
    // collide with a server already running.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    // Listening is enough for the probe to connect: the kernel completes the handshake from the
    // backlog, so the test never has to call accept.
    ASSERT_EQ(::listen(listener, 4), 0);
    // Overwrites address with the one actually bound, which is where the chosen port is learned;
    // it has to come after bind.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    int port = ntohs(address.sin_port);
    EXPECT_TRUE(SetupChecks::remoteLoginReachable(30, port));
    ::close(listener);
    // The port number was copied before the close, so this probes the same port with nothing
    // listening on it any more.
    EXPECT_FALSE(SetupChecks::remoteLoginReachable(30, port)) << "refused at once, not timed out";
}

#endif
