// The status line's rules: segment colours by mode and level thresholds, the branch and the
// working time of the newest turn-opening entry, the menu per agent kind and the commands its
// items send through the fleet.

#include "app/conversation/StatusLineRules.hpp"
#include "app/fleet/Fleet.hpp"

#include "app/ScriptedDaemon.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;

namespace statuslinerules {

using namespace tolvan::StatusLineRules;
using StatusLineRules::Command;

// Midnight UTC on a fixed day, handed to the rules through `Inputs::now`, so the minutes in the
// expected texts do not depend on when or how slowly the test runs.
const Date now = Date(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1));

// `kind` stays a plain string, which lets the menu test name agents that get no menu. `shell` is
// left as it is by default; a test that needs it sets it afterwards.
PanexAgent agentOf(const std::string& kind, panex::AgentStatus::Case status) {
    PanexAgent agent;
    agent.paneID = "%1";
    agent.agent = kind;
    agent.status = panex::AgentStatus(status);
    return agent;
}

// Builds one user entry per element in the given order, so the last element is the newest prompt;
// `nullopt` makes a prompt without a time, and a negative number one in the future (-5 is five
// minutes after `now`). The untimed reply at the end means the rules must look past the last entry
// to find the prompt. The branch is set in each transcript, so whether it shows depends on
// `showsBranch`.
Transcript promptedAt(std::vector<std::optional<int>> minutesAgo) {
    Transcript transcript;
    std::vector<TranscriptEntry> entries;
    for (const std::optional<int>& ago : minutesAgo)
        entries.emplace_back(EntryRole::user, "ask", std::nullopt,
                             ago ? std::optional<Date>(now - std::chrono::minutes(*ago))
                                 : std::nullopt);
    entries.emplace_back(EntryRole::assistant, "on it");
    transcript.entries = EntryList(std::move(entries));
    transcript.branch = "feature/x";
    return transcript;
}

TEST(StatusLineRules, SegmentsTakeTheirColoursFromModeAndLevels) {
    struct Case {
        std::optional<std::string> mode;
        std::optional<std::int64_t> contextUsed;
        std::optional<double> limit;
        std::vector<Segment> expected;
    };
    // With a window of 100 the used amount reads directly as the percentage: 65 of 100 becomes
    // `ctx 65%`.
    auto line = [](const Case& c) {
        StatusLine status;
        status.mode = c.mode;
        status.contextUsed = c.contextUsed;
        status.contextWindow = 100;
        status.limitUsedPercent = c.limit;
        return status;
    };
    // The numbers sit on the edges of the levels: 65 is still `success`, 66 is already `working`
    // and 85 is already `blocked`, for the context and the limit alike. The rows with only a mode
    // expect one segment, so a level without a value must add nothing.
    const Case cases[] = {
        {"plan", std::nullopt, std::nullopt, {{"plan", Colour::accent}}},
        {"bypass permissions",
         std::nullopt,
         std::nullopt,
         {{"bypass permissions", Colour::blocked}}},
        {"accept edits", std::nullopt, std::nullopt, {{"accept edits", Colour::none}}},
        {std::nullopt, 65, 65, {{"ctx 65%", Colour::success}, {"5h 65%", Colour::success}}},
        {std::nullopt, 66, 66, {{"ctx 66%", Colour::working}, {"5h 66%", Colour::working}}},
        {std::nullopt, 85, 85, {{"ctx 85%", Colour::blocked}, {"5h 85%", Colour::blocked}}},
    };
    for (const Case& c : cases) {
        Inputs inputs;
        inputs.line = line(c);
        // The limit's label comes from its window: 300 minutes are 5 hours, hence `5h 65%`.
        if (c.limit)
            inputs.line->limitWindowMinutes = 300;
        inputs.now = now;
        // The cases carry no name, so a failure is told apart by the text it expected.
        SCOPED_TRACE(plainText(c.expected));
        EXPECT_EQ(segments(inputs), c.expected);
    }
    EXPECT_EQ(plainText({{"a", Colour::none}, {"b", Colour::accent}}), "a \u00b7 b");
    // With no line, agent or conversation there are no segments, and joining none must give an
    // empty text without a stray separator.
    EXPECT_EQ(plainText(segments(Inputs{std::nullopt, std::nullopt, std::nullopt, false, now})),
              "");
}

TEST(StatusLineRules, BranchAndWorkingTimeFollowTheCachedConversation) {
    struct Case {
        const char* name;
        panex::AgentStatus::Case status;
        std::vector<std::optional<int>> prompts;
        bool showsBranch;
        std::string expected;
    };
    // From 60 minutes on the time splits into hours and minutes, and a zero is kept: 60 gives `1h
    // 0m`, and 127 = 2 * 60 + 7 gives `2h 7m`. In the first case the prompt 59 minutes old wins
    // over the one 5000 minutes old, and a prompt ahead of `now` counts as 0 minutes, not as a
    // negative time.
    const Case cases[] = {
        {"59 minutes", panex::AgentStatus::Case::working, {5000, 59}, false, "working 59m"},
        {"an hour", panex::AgentStatus::Case::working, {60}, false, "working 1h 0m"},
        {"127 minutes",
         panex::AgentStatus::Case::working,
         {127},
         true,
         "feature/x \u00b7 working 2h 7m"},
        {"in the future", panex::AgentStatus::Case::working, {-5}, false, "working 0m"},
        // Only the newest prompt counts, even when older ones have times.
        {"newest without a time", panex::AgentStatus::Case::working, {30, std::nullopt}, false, ""},
        {"not working", panex::AgentStatus::Case::idle, {30}, true, "feature/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No status line is given, yet segments are expected: the branch and the working time come
        // from the conversation and the agent's status alone.
        Inputs inputs{std::nullopt, agentOf("claude", c.status), promptedAt(c.prompts),
                      c.showsBranch, now};
        EXPECT_EQ(plainText(segments(inputs)), c.expected);
    }
}

// A menu needs a status line, an agent and a kind that has commands; the last five checks each
// take one of these away and expect an empty list, not disabled items.
TEST(StatusLineRules, OnlyClaudeCodeAndCodexPanesWithALineOpenTheMenu) {
    StatusLine line;
    line.model = "gpt-5";
    auto titles = [&](const std::optional<StatusLine>& status, const std::string& kind,
                      std::optional<bool> shell = std::nullopt) {
        PanexAgent agent = agentOf(kind, panex::AgentStatus::Case::idle);
        agent.shell = shell;
        std::vector<std::string> out;
        for (const MenuItem& item : menu(status, agent))
            out.push_back(item.title);
        return out;
    };
    using Titles = std::vector<std::string>;
    // The order matters beyond this test: the view numbers its items by it, and StatusLineViewTest
    // clicks `Compact` by its index 2.
    EXPECT_EQ(titles(line, "claude"),
              (Titles{"Next Mode (Shift+Tab)", "Switch Model", "Compact", "Usage"}));
    EXPECT_EQ(titles(line, "codex"), (Titles{"Switch Model", "Compact", "Usage"}));
    EXPECT_TRUE(titles(line, "pi").empty());
    EXPECT_TRUE(titles(line, "grok").empty());
    EXPECT_TRUE(titles(line, "unknown", true).empty());
    EXPECT_TRUE(titles(std::nullopt, "claude").empty());
    EXPECT_TRUE(menu(line, std::nullopt).empty());
}

TEST(StatusLineRules, MenuItemsSendTheirCommandsAndOnlyTheModeCycleACue) {
    apptest::TempDir dir;
    // Sounds are switched on, so an empty list of cues further down cannot be put down to the
    // setting.
    std::ofstream(dir.path() + "/config.toml") << "[sounds]\nenabled = true\nvolume = 0.5\n";
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.presence.linksOutput = [](const std::string&) {};
    std::vector<std::string> cues;
    // Each cue is copied into a string of its own, since the view handed in need not outlive the
    // call.
    fleet.cues.output = [&](std::string_view cue) { cues.emplace_back(cue); };
    fleet.cues.player =
        std::make_shared<InteractionSounds>(std::make_shared<SoundHost>()); // silent
    fleet.commands.keepCommands(dir.path() + "/outbox.sqlite");
    // An offline machine: its commands wait in the outbox.
    fleet.openerFactory = [&](const Endpoint&) {
        // Nothing in this test creates or listens on this socket, so a connection to it cannot
        // succeed.
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    // Added only after the outbox and the opener are in place, so that whatever adding a machine
    // starts already finds them.
    fleet.add("A", Endpoint::local("unused"));
    AgentRef ref{"A", "%1"};
    struct Case {
        Command command;
        AgentKind kind;
        std::string sent;
    };
    // The agent's kind picks the wording: `usage` becomes `/usage` for one and `/status` for the
    // other. The mode change is a key press, not a prompt, so it arrives as another type of
    // action.
    const Case cases[] = {
        {Command::nextMode, AgentKind::claude, "keys shift+tab"},
        {Command::switchModel, AgentKind::codex, "prompt /model"},
        {Command::compact, AgentKind::claude, "prompt /compact"},
        {Command::usage, AgentKind::claude, "prompt /usage"},
        {Command::usage, AgentKind::codex, "prompt /status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // The outbox keeps its entries from case to case, so each round compares with its own
        // starting count.
        std::size_t before = fleet.outbox().entries.size();
        // Without this the `select` of the first case would still be listed in the rounds after
        // it.
        cues.clear();
        run(fleet, ref, c.command, c.kind);
        // Must hold before `back()` is read, or the checks would look at the command of an earlier
        // round.
        ASSERT_EQ(fleet.outbox().entries.size(), before + 1);
        const CommandAction& action = fleet.outbox().entries.back().command.action;
        std::string sent;
        // An action of neither type leaves `sent` empty and so fails the comparison below.
        if (const auto* prompt = action.as<CommandActions::Prompt>()) {
            sent = "prompt " + prompt->text;
            EXPECT_EQ(prompt->mode, SendMode::afterTurn);
            EXPECT_EQ(prompt->pane, "%1");
        } else if (const auto* input = action.as<CommandActions::Input>()) {
            sent = "keys " + input->keys.at(0);
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(cues, c.command == Command::nextMode ? std::vector<std::string>{"select"}
                                                       : std::vector<std::string>{});
    }
}

} // namespace statuslinerules
