// The set-up checklist's rows about the multiplexer, from its answers (none: the request
// failed): the protocol, the agent manifests and the integrations with their fixes.

#ifdef TOLVAN_WITH_APP

#include "app/shell/SetupChecks.hpp"
#include "core/panex/PanexChecks.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace setupchecks_test {

// Builds the answer for one agent CLI. The target goes through fromText() as a wire name would,
// and `available` defaults to true because an unavailable CLI is the exception the table tests
// once.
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

TEST(SetupChecks, TheMultiplexersRowsFollowItsAnswers) {
    // The protocol number the checks accept as agreeing; the same ping with 21 must warn further
    // down.
    const JSON agreeing = JSON::Object{{"protocol", 22}};
    const std::vector<panex::AgentManifestInfo> noManifests;
    // One set of answers and the rows expected for it. An empty optional stands for a failed
    // request, which differs from an empty list: the first gives a warning row, the second an "ok"
    // row.
    struct Case {
        const char* name;
        std::optional<JSON> pong;
        std::optional<std::vector<panex::AgentManifestInfo>> manifests;
        std::optional<std::vector<panex::IntegrationInfo>> integrations;
        std::vector<SetupCheck> rows;
    };
    // The fields of an expected row run: id, title, detail, status, action, and last the text that
    // goes with the action. In the last case four integrations give three rows, because grok is
    // not available: claude is current and offers no action, codex is not installed and offers
    // "Install", pi is outdated and offers "Update".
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
        // A case with a single expected row checks the first row alone, the protocol one. The ping
        // carrying "22" as a string uses this, since its other rows are the same as in the case
        // before.
        if (c.rows.size() == 1) {
            ASSERT_FALSE(rows.empty()) << c.name;
            EXPECT_EQ(rows.front(), c.rows.front()) << c.name;
            continue;
        }
        std::vector<SetupCheck> tail = rows;
        // With integrations given, the version and overrides rows come first and are dropped, so
        // the case lists its integration rows alone. The other cases compare the full list.
        if (c.integrations && !c.integrations->empty())
            tail.erase(tail.begin(), tail.begin() + 2);
        EXPECT_EQ(tail, c.rows) << c.name;
    }
    // A protocol of another number warns in the protocol check's words.
    std::vector<SetupCheck> older =
        SetupChecks::panex(JSON::Object{{"protocol", 21}}, noManifests, std::nullopt);
    // The protocol row comes first whatever the other answers are; here the integrations request
    // counts as failed.
    EXPECT_EQ(older.front().status, "warning");
    EXPECT_EQ(older.front().detail, *PanexProtocolCheck::warning(21));
    // A state this build does not know asks for an update.
    std::vector<SetupCheck> unknown = SetupChecks::panex(
        agreeing, noManifests,
        std::vector<panex::IntegrationInfo>{integration("kimi", "Kimi", "kimi", State::unknown)});
    // The integration rows come last, so back() is the row of the one integration passed in.
    EXPECT_EQ(unknown.back().action, "Update");
}

#endif
