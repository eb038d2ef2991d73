// The fleet's agent actions against real tolvand and panex-sim: the launchable kinds, a new
// pane split beside an agent and an agent started in it, the new pane shown once a snapshot holds
// it, a new agent opened in the folder the selected agent works in, the multiplexer's own error
// code reaching the app through the daemon; output watches; and an agent swap prepared, asked
// after and canceled, whose phase the daemon keeps.

#include "app/DaemonFleet.hpp"
#include "app/agents/AgentsController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetPanexCall.hpp"
#include "app/palette/PaletteController.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tolvan;

namespace {

/// tolvand on panex-sim with one scripted Claude Code agent that finishes at once, linked to a
/// headless fleet.
struct IdleAgent {
    // Order matters here: panes() writes the scenario file before the system that names it is
    // built, and the daemon runs before the fleet is made to link to it.
    IdleAgent() : system(panes(scenarios), 4, 1) {
        system.daemon().start();
        fleet.emplace(system);
    }
    // Static because it runs while the members are still being built: it may use only the folder
    // passed in, which is already complete.
    static std::vector<e2e::PaneSpec> panes(const e2e::Scratch& scenarios) {
        e2e::writeFile(scenarios.path() + "/idle.json",
                       R"({"agent":"claude","title":"Idle","steps":[{"do":"finish"}]})");
        return {e2e::agentPane("idle", scenarios.path() + "/idle.json")};
    }
    // Declared first so that it is built before system and destroyed after it: members go in
    // reverse order, so the scenario file outlives the fleet and the system that use it.
    e2e::Scratch scenarios;
    e2e::System system;
    std::optional<apptest::DaemonFleet> fleet; // made once the daemon runs
};

} // namespace

TEST(FleetAgentsWithDaemon, StartsAnAgentBesideAPaneAndShowsItsNewPane) {
    IdleAgent idle;
    apptest::DaemonFleet& linked = *idle.fleet;
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    const std::string& name = linked.name;
    std::optional<PanexAgent> found = linked.agentPane();
    ASSERT_TRUE(found);
    std::optional<AgentRef> first = AgentRef{name, found->paneID};

    std::optional<std::vector<std::string>> kinds;
    // The controller is a temporary; the answer arrives later, while runUntil below runs the main
    // queue. The locals captured by reference must therefore outlive that wait.
    AgentsController(fleet).loadAgentKinds(
        [&](std::vector<std::string> list) { kinds = std::move(list); });
    ASSERT_TRUE(main->runUntil([&] { return kinds.has_value(); }, 30));
    // Compares the whole list, order included, so adding or reordering a launchable kind means
    // changing this line too.
    EXPECT_EQ(*kinds, (std::vector<std::string>{"agy", "claude", "codex", "gemini", "grok",
                                                "opencode", "pi"}));

    std::optional<std::string> sentence;
    AgentsController(fleet).startAgent("codex", *first,
                                       [&](const std::string& text) { sentence = text; });
    ASSERT_TRUE(main->runUntil([&] { return sentence.has_value(); }, 60));
    EXPECT_EQ(*sentence, "Started Codex as codex-1");
    // The new pane is revealed once a snapshot shows it, and it is named as started.
    ASSERT_TRUE(main->runUntil(
        [&] { return fleet.selectedAgent() && fleet.selectedAgent()->pane != first->pane; }, 30));
    // Taken after the wait, and used only before the queue runs again, so both lookups below read
    // the same snapshot.
    const MachineSnapshot& shown = *fleet.machine(name)->snapshot();
    auto started = std::find_if(shown.agents.begin(), shown.agents.end(), [&](const auto& a) {
        return a.paneID == fleet.selectedAgent()->pane;
    });
    ASSERT_NE(started, shown.agents.end());
    // An equal tab is what shows the agent was put in a split beside the first pane and not in a
    // tab of its own.
    EXPECT_EQ(started->tabID, std::find_if(shown.agents.begin(), shown.agents.end(), [&](auto& a) {
                                  return a.paneID == first->pane;
                              })->tabID);

    // The multiplexer's refusal keeps its code through the daemon.
    panex::AgentStartRequest request;
    // The kind is one accepted above and the name differs from the codex-1 already started, which
    // leaves the pane as the one deliberate error in the request.
    request.params.kind = "codex";
    request.params.name = "codex-9";
    request.params.paneId = "no-such-pane";
    std::optional<CallResult> result;
    // Calls the multiplexer directly and not through AgentsController, because the controller
    // hands back only a sentence, while the raw result carries the code to check.
    FleetCalls(fleet).panexCall(name, request, [&](const CallResult& r) { result = r; });
    ASSERT_TRUE(main->runUntil([&] { return result.has_value(); }, 30));
    const PanexCallFailure* failure = callFailure(*result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code, "not_found");
    EXPECT_EQ(failure->description, "no pane no-such-pane");
}

// Builds its own system because IdleAgent fixes the pane's command. In that command, set -m gives
// the parenthesised subshell a process group of its own, and exec turns that subshell into the
// agent, so "cd sub" moves the agent and leaves the outer shell where it was.
TEST(FleetAgentsWithDaemon, ANewAgentOpensInTheFolderTheSelectedAgentWorksIn) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/idle.json",
                   R"({"agent":"claude","title":"Idle","steps":[{"do":"finish"}]})");
    // The pane's shell stays in the workspace's folder; the agent, its foreground job, works in
    // a sub-folder.
    e2e::System system({{"deeper",
                         {"sh", "-c",
                          "set -m; mkdir -p sub; (cd sub && exec {self} agent --scenario " +
                              scenarios.path() + "/idle.json)"}}},
                       4, 1);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    std::optional<PanexAgent> found = linked.agentPane();
    ASSERT_TRUE(found);
    // Both sides of each comparison go through canonical, so a symlink in the temporary path can't
    // make equal folders look different. It throws for a missing path, but an agent found here has
    // already got past mkdir and cd.
    const std::string sub = std::filesystem::canonical(system.dir() + "/work/sub").string();
    ASSERT_TRUE(found->foregroundCwd);
    ASSERT_EQ(std::filesystem::canonical(*found->foregroundCwd).string(), sub);
    // Without this difference the last check would prove nothing: a new agent opened in the
    // shell's folder would pass as well.
    ASSERT_NE(std::filesystem::canonical(found->cwd).string(), sub);
    const AgentRef first{linked.name, found->paneID};

    // From the command palette, with that agent selected.
    fleet.show(first);
    // Given neither a pane nor a callback, the start goes beside the selected agent and its
    // sentence is shown as the fleet's notice.
    AgentsController(fleet).startAgent("codex");
    ASSERT_TRUE(linked.main->runUntil([&] { return fleet.notice().has_value(); }, 60));
    EXPECT_EQ(*fleet.notice(), "Started Codex as codex-1");
    ASSERT_TRUE(linked.main->runUntil(
        [&] { return fleet.selectedAgent() && fleet.selectedAgent()->pane != first.pane; }, 30));
    // A copy, so the wait below keeps following this pane even if the selection moves.
    const AgentRef started = *fleet.selectedAgent();
    std::optional<std::string> folder;
    ASSERT_TRUE(linked.main->runUntil(
        [&] {
            // The pane may be absent or have no folder yet; canonical throws on an empty path, so
            // such a snapshot is passed over and the wait goes on.
            std::optional<PanexAgent> pane = fleet.agent(started);
            if (pane && !pane->cwd.empty())
                folder = std::filesystem::canonical(pane->cwd).string();
            return folder.has_value();
        },
        30));
    EXPECT_EQ(*folder, sub);
}

TEST(FleetAgentsWithDaemon, WatchesAPaneForTextAndStopsSilently) {
    IdleAgent idle;
    apptest::DaemonFleet& linked = *idle.fleet;
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    const std::string& name = linked.name;
    std::optional<PanexAgent> found = linked.agentPane();
    ASSERT_TRUE(found);
    std::optional<AgentRef> pane = AgentRef{name, found->paneID};
    // Uses EXPECT because ASSERT returns void and can't be used in a lambda that returns a string.
    // On a timeout it gives "(none)", which matches none of the expected sentences.
    auto sentence = [&](const std::function<void(AgentsController::SentenceDone)>& ask) {
        std::optional<std::string> said;
        ask([&](const std::string& text) { said = text; });
        EXPECT_TRUE(main->runUntil([&] { return said.has_value(); }, 30));
        return said.value_or("(none)");
    };
    // Returns a copy, and treats a snapshot without a watch list as having no watches.
    auto watches = [&] {
        const auto& shown = fleet.machine(name)->snapshot()->watches;
        return shown ? *shown : std::vector<OutputWatch>{};
    };

    // Text that is blank once trimmed is refused and adds no watch; otherwise the count awaited
    // below would be two, not one.
    EXPECT_EQ(sentence([&](auto done) {
                  PaletteController(fleet).watchOutputResult(*pane, " \n \t", done);
              }),
              "Nothing to watch for");
    // Only the ends are trimmed: "  BUILD OK \n" is watched as "BUILD OK", with its inner space
    // kept.
    EXPECT_EQ(sentence([&](auto done) {
                  PaletteController(fleet).watchOutputResult(*pane, "  BUILD OK \n", done);
              }),
              "Watching " + pane->pane + " for \u201cBUILD OK\u201d");
    ASSERT_TRUE(main->runUntil([&] { return watches().size() == 1; }, 30));
    EXPECT_EQ(watches()[0].text, "BUILD OK");
    EXPECT_EQ(watches()[0].pane, pane->pane);
    EXPECT_EQ(sentence([&](auto done) {
                  PaletteController(fleet).watchOutputResult({"nowhere", "p1"}, "x", done);
              }),
              "nowhere is not connected");

    // A removal that works is silent; the watch leaves the snapshots.
    fleet.flash("before");
    PaletteController(fleet).unwatchOutput(name, watches()[0].id);
    ASSERT_TRUE(main->runUntil([&] { return watches().empty(); }, 30));
    // The earlier notice still standing is the proof of silence: a sentence about the removal
    // would have replaced it.
    EXPECT_EQ(fleet.notice(), "before");
    PaletteController(fleet).unwatchOutput("nowhere", "w1");
    // Checked without running the queue, so an unknown machine has to be reported within the call
    // itself.
    EXPECT_EQ(fleet.notice(), "nowhere is not connected");
}

TEST(FleetAgentsWithDaemon, PreparesASwapAsksItsStatusAndCancelsIt) {
    IdleAgent idle;
    apptest::DaemonFleet& linked = *idle.fleet;
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    const std::string& name = linked.name;
    // Waits for an agent that also has a session id, not just for a pane.
    std::optional<PanexAgent> found = linked.settledAgent(
        [](const PanexAgent& agent) { return agent.isAgent() && agent.sessionID.has_value(); });
    ASSERT_TRUE(found);
    std::optional<AgentRef> pane = AgentRef{name, found->paneID};

    AgentsController(fleet).prepareAgentSwap("codex", *pane);
    // True as soon as the call returns, before the queue has run.
    EXPECT_TRUE(AgentsController(fleet).isSwappingAgent(*pane));
    ASSERT_TRUE(main->runUntil(
        [&] {
            // An error ends the wait too, so a failed preparation is reported with its text at
            // once and not after the full timeout.
            return AgentsController::agentSwapReview(fleet) ||
                   fleet.prompts.messageErrors().contains(*pane);
        },
        60));
    ASSERT_TRUE(AgentsController::agentSwapReview(fleet))
        << fleet.prompts.messageErrors().at(*pane);
    // A copy, because canceling removes the fleet's review while its preparation is still needed
    // to ask the daemon afterwards.
    AgentSwapReview review = *AgentsController::agentSwapReview(fleet);
    EXPECT_EQ(review.source, "Claude Code");
    EXPECT_EQ(review.target, "Codex");
    EXPECT_FALSE(review.preparation.empty());

    // The status lands in the fleet's review and not in this copy, so the wait reads the review
    // afresh each time.
    AgentsController(fleet).refreshAgentSwapStatus(review);
    ASSERT_TRUE(main->runUntil(
        [&] {
            return AgentsController::agentSwapReview(fleet) &&
                   AgentsController::agentSwapReview(fleet)->status;
        },
        60));
    EXPECT_EQ(fleet.notice(), "Prepared. Source is still running; Swap or Cancel are still safe.");
    EXPECT_FALSE(AgentsController::agentSwapReview(fleet)->confirmationSent);

    AgentsController(fleet).cancelVisibleAgentSwapReview();
    // The review closes at once; the daemon's answer comes later, as the notice awaited next.
    EXPECT_FALSE(AgentsController::agentSwapReview(fleet));
    ASSERT_TRUE(main->runUntil([&] { return fleet.notice() == "Swap canceled"; }, 60));
    // The daemon keeps the phase: asked again, the preparation reads canceled.
    std::optional<std::string> status;
    AgentsController(fleet).agentSwapStatus(review.preparation, *pane,
                                            [&](const std::string& text) { status = text; });
    ASSERT_TRUE(main->runUntil([&] { return status.has_value(); }, 60));
    // rfind from position 0 tests for a prefix, so whatever follows the blank line is left
    // unchecked.
    EXPECT_EQ(status->rfind("Canceled before confirmation. Source was not interrupted.\n\n", 0), 0u)
        << *status;
    EXPECT_FALSE(AgentsController(fleet).isSwappingAgent(*pane));
}
