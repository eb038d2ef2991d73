// What a plugin action is told of where the user stands: the focused pane, its tab and space from
// the machine's newest snapshot, the selected space when no pane of that machine is focused, and
// nothing the fleet does not know. Checked as the encoded context, and as the command palette and
// the multiplexer settings send it to the machine's daemon.

#include "app/fleet/commands/PluginInvocation.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/administration/MachineAdmin.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/palette/PaletteController.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/generated/PanexCodersPlugin.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <set>

using namespace tolvan;
using apptest::TempDir;

namespace {

/// Machine "studio": space w1 "api" on a linked worktree with tab w1-t1 "build" holding agent p1
/// (claude, blocked, in a subfolder) and shell p2; space w2 "notes" with agent p3, whose tab the
/// snapshot does not list and who reports no foreground folder.
MachineSnapshot studio() {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace api;
    api.workspaceID = "w1";
    api.label = "api";
    api.number = 1;
    // The checkout path and the repository root differ, so the expected text shows if the two were
    // ever exchanged.
    api.worktree = panex::WorkspaceWorktreeInfo{"/src/api-wt", true, "k", "api", "/src/api"};
    PanexWorkspace notes;
    notes.workspaceID = "w2";
    notes.label = "notes";
    notes.number = 2;
    snapshot.workspaces = {api, notes};
    PanexTab build;
    build.tabID = "w1-t1";
    build.workspaceID = "w1";
    build.label = "build";
    // A tab of the same id in another space is not the agent's.
    PanexTab stranger;
    // This is the tab id that p3 reports, but p3 sits in w2 and this tab in w1. A lookup by id
    // alone would put the label "stranger" into p3's context, where the expected text has a tab id
    // and no label.
    stranger.tabID = "w2-t9";
    stranger.workspaceID = "w1";
    stranger.label = "stranger";
    snapshot.tabs = std::vector<PanexTab>{build, stranger};
    PanexAgent claude;
    claude.paneID = "p1";
    claude.workspaceID = "w1";
    claude.tabID = "w1-t1";
    claude.agent = "claude";
    claude.status = panex::AgentStatus(panex::AgentStatus::Case::blocked);
    claude.cwd = "/src/api";
    // Differs from cwd on purpose: the context must give "/src/api/server", which shows that the
    // foreground folder goes before the pane's own.
    claude.foregroundCwd = "/src/api/server";
    PanexAgent shell;
    shell.paneID = "p2";
    shell.workspaceID = "w1";
    shell.tabID = "w1-t1";
    shell.agent = "unknown";
    shell.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    shell.cwd = "/src/api";
    // The shell still has an agent name and a status filled in. The expected context leaves out
    // both, so it is not enough to pass on whatever those fields hold.
    shell.shell = true;
    PanexAgent codex;
    codex.paneID = "p3";
    codex.workspaceID = "w2";
    codex.tabID = "w2-t9";
    codex.agent = "codex";
    codex.status = panex::AgentStatus(panex::AgentStatus::Case::working);
    // No foreground folder is set here, so the context falls back to this one.
    codex.cwd = "/src/notes";
    snapshot.agents = {claude, shell, codex};
    return snapshot;
}

// A fleet with two machines whose snapshots are applied by hand. The fleet is declared last so
// that it is destroyed first, while the directory and the main queue still exist, and the opener's
// lambda points back to the rig, which must therefore not be moved.
struct InvocationRig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;

    InvocationRig() {
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        // Both machines get the same spaces, tabs and panes and differ only in name. An id such as
        // "p1" or "w1" thus exists on both, and code that matched ids without the machine would
        // give a wrong context instead of an empty one.
        for (const char* name : {"studio", "other"}) {
            MachineSnapshot snapshot = studio();
            snapshot.machine = name;
            fleet->add(name, Endpoint::local("unused"));
            fleet->applySnapshot(snapshot, name);
        }
    }
};

// The comparison is on the serialized text, so a field that is absent must be left out altogether,
// not written as null or an empty string. The expected strings list their keys in alphabetical
// order.
std::string encoded(const panex::PluginInvocationContext& context) {
    return jsonFromPanex(panex::encode(context)).serialized();
}

} // namespace

TEST(PluginInvocation, TheContextNamesTheFocusedPaneItsTabAndSpaceOrFallsBackToTheSelectedSpace) {
    // Each case sets up the selection on a fresh fleet, then asks for the context of a machine
    // that need not be the one selected.
    struct Case {
        const char* what;
        std::function<void(Fleet&)> select;
        std::string machine;
        std::string expected;
    };
    const Case cases[] = {
        {"an agent on the machine: pane, foreground folder, tab and space",
         [](Fleet& f) {
             f.setSelectedAgent(AgentRef{"studio", "p1"});
         },
         "studio",
         R"({"focused_pane_agent":"claude","focused_pane_cwd":"/src/api/server",)"
         R"("focused_pane_id":"p1","focused_pane_status":"blocked","invocation_source":"x",)"
         R"("tab_id":"w1-t1","tab_label":"build","workspace_id":"w1","workspace_label":"api",)"
         R"("worktree":{"checkout_path":"/src/api-wt","is_linked_worktree":true,)"
         R"("repo_key":"k","repo_name":"api","repo_root":"/src/api"}})"},
        {"a shell: no agent and no status",
         [](Fleet& f) {
             f.setSelectedAgent(AgentRef{"studio", "p2"});
         },
         "studio",
         R"({"focused_pane_cwd":"/src/api","focused_pane_id":"p2","invocation_source":"x",)"
         R"("tab_id":"w1-t1","tab_label":"build","workspace_id":"w1","workspace_label":"api",)"
         R"("worktree":{"checkout_path":"/src/api-wt","is_linked_worktree":true,)"
         R"("repo_key":"k","repo_name":"api","repo_root":"/src/api"}})"},
        {"an agent without a foreground folder whose tab is not listed",
         [](Fleet& f) {
             f.setSelectedAgent(AgentRef{"studio", "p3"});
         },
         "studio",
         R"({"focused_pane_agent":"codex","focused_pane_cwd":"/src/notes",)"
         R"("focused_pane_id":"p3","focused_pane_status":"working","invocation_source":"x",)"
         R"("tab_id":"w2-t9","workspace_id":"w2","workspace_label":"notes"})"},
        {"nothing selected but the machine's space: the space alone",
         [](Fleet& f) {
             // The space is opened first and the agent cleared after it, so no pane is focused
             // whatever opening the space did to the selection. The expected text shows that the
             // selected space outlasts the clearing. Space w2 has no worktree, so none is written.
             f.openSpace("studio", "w2");
             f.setSelectedAgent(std::nullopt);
         },
         "studio", R"({"invocation_source":"x","workspace_id":"w2","workspace_label":"notes"})"},
        {"a selected pane the snapshot lacks: the selected space",
         [](Fleet& f) {
             f.openSpace("studio", "w1");
             // No agent has the pane "gone". The context then names no pane and no tab, not even
             // the missing id, and falls back to w1 with its worktree.
             f.setSelectedAgent(AgentRef{"studio", "gone"});
         },
         "studio",
         R"({"invocation_source":"x","workspace_id":"w1","workspace_label":"api",)"
         R"("worktree":{"checkout_path":"/src/api-wt","is_linked_worktree":true,)"
         R"("repo_key":"k","repo_name":"api","repo_root":"/src/api"}})"},
        {"an agent selected on another machine leaves this machine's space unknown",
         [](Fleet& f) {
             f.openSpace("studio", "w1");
             // Selecting an agent elsewhere comes last and overrides the space opened on "studio":
             // the fallback does not return to a space the user has left.
             f.setSelectedAgent(AgentRef{"other", "p1"});
         },
         "studio", R"({"invocation_source":"x"})"},
        {"the selection on another machine",
         [](Fleet& f) {
             // The id "w1" is also listed by "studio", the machine asked about, so the machine of
             // the selected space has to match and not only its id.
             f.openSpace("other", "w1");
             f.setSelectedAgent(std::nullopt);
         },
         "studio", R"({"invocation_source":"x"})"},
        {"a selected space the snapshot does not list: no space",
         [](Fleet& f) { f.openSpace("studio", "w7"); }, "studio", R"({"invocation_source":"x"})"},
        {"an unknown machine: the source alone",
         [](Fleet& f) {
             // A valid selection on "studio" must not leak into the answer for a machine the fleet
             // does not have.
             f.setSelectedAgent(AgentRef{"studio", "p1"});
         },
         "nowhere", R"({"invocation_source":"x"})"},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps one case's selected agent or space from reaching the next.
        InvocationRig rig;
        c.select(*rig.fleet);
        EXPECT_EQ(encoded(pluginInvocationContext(*rig.fleet, c.machine, "x")), c.expected)
            << c.what;
    }
}

TEST(PluginInvocation, ThePaletteAndTheMultiplexerSettingsSendWhereTheUserStandsOnTheirMachine) {
    TempDir dir;
    apptest::ScriptedDaemon daemon(dir.path() + "/d.sock");
    // Encoded once and copied into the callback, so each subscriber is sent the same snapshot.
    const JSON pushed = studio().encode();
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    // Guards the list of invocations, which the daemon's callback fills while the test polls it.
    // Both sides must take it.
    std::mutex lock;
    std::vector<JSON> invoked;
    daemon.onCall = [&](const JSON& request) -> JSON {
        // The plugin call is wrapped: the outer parameters hold the method's name and a second
        // "params", and that inner object, with the context in it, is what gets kept. Requests
        // without the outer parameters or a method name are passed over, and all get the same
        // default answer.
        const JSON* params = request.member("params");
        const auto* method = params ? params->stringMember("method") : nullptr;
        if (method && *method == "plugin.action.invoke") {
            std::lock_guard<std::mutex> guard(lock);
            invoked.push_back(*params->member("params"));
        }
        return JSON();
    };
    daemon.start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.add("studio", Endpoint::local(daemon.socket()));
    // The selection below names a pane of this snapshot, so both the connection and the snapshot
    // must be there before anything is invoked. Otherwise the context could lack the pane, its tab
    // and its space.
    ASSERT_TRUE(main->runUntil(
        [&] { return fleet.machine("studio")->connected() && fleet.machine("studio")->snapshot(); },
        10));
    // The user stands on the shell in the api space's build tab.
    fleet.setSelectedAgent(AgentRef{"studio", "p2"});

    // The first road is the palette and the second the machine's settings. Both name the same
    // plugin and action, so only the source in their contexts should differ.
    PaletteController(fleet).invokePluginAction({"studio", "git-tools", "status", "Status"});
    panex::PluginActionInfo action;
    action.actionId = "status";
    action.pluginId = "git-tools";
    bool ran = false;
    MachineAdmin::make("studio")->runPluginAction(action, fleet, [&] { ran = true; });
    // Two things are awaited: both requests reaching the daemon, and the settings' callback, which
    // writes to a local of this test. The predicate takes the lock afresh at each poll and lets it
    // go again, so the daemon can add to the list in between.
    ASSERT_TRUE(main->runUntil(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return invoked.size() >= 2 && ran;
        },
        10));
    // Held to the end of the test, as the requests are read directly from here on. Being declared
    // last, it is released before the fleet and the daemon are destroyed.
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(invoked.size(), 2u);
    // The expected text is cut in two around the invocation source, whose key sorts between the
    // pane's keys and the tab's. Pane p2 is a shell, so there is no agent or status.
    const std::string where = R"("focused_pane_cwd":"/src/api","focused_pane_id":"p2",)";
    const std::string tab =
        R"("tab_id":"w1-t1","tab_label":"build","workspace_id":"w1","workspace_label":"api",)"
        R"("worktree":{"checkout_path":"/src/api-wt","is_linked_worktree":true,)"
        R"("repo_key":"k","repo_name":"api","repo_root":"/src/api"}})";
    // The two roads send on their own, so the daemon may take them in either order.
    std::set<std::string> contexts{invoked[0].member("context")->serialized(),
                                   invoked[1].member("context")->serialized()};
    // A set ignores the order of arrival, yet two contexts with the same source would collapse
    // into one element and fail.
    EXPECT_EQ(contexts, (std::set<std::string>{
                            "{" + where + R"("invocation_source":"command_palette",)" + tab,
                            "{" + where + R"("invocation_source":"settings",)" + tab}));
}
