// The composer's draft and the agent's prompt line kept in step without a daemon (commands wait
// in the outbox, replies are fed by hand), then typing through real tolvand and panex-sim.

#include "app/composer/PromptController.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

namespace fleetprompt {

/// A fleet whose machine never links, with one agent in pane p1.
struct PromptFleet {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::vector<std::string> failures;
    AgentRef pane{"A", "p1"};

    PromptFleet() {
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->commands.onCommandFailed = [this](const std::string& text) {
            failures.push_back(text);
        };
        fleet->add("A", Endpoint::local("unused"));
        PanexAgent agent;
        agent.paneID = "p1";
        agent.workspaceID = "w1";
        agent.tabID = "t1";
        agent.agent = "claude";
        agent.sessionID = "s1";
        agent.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
        MachineSnapshot s;
        s.machine = "A";
        s.takenAt = std::chrono::system_clock::now();
        s.agents = {agent};
        fleet->applySnapshot(s, "A");
    }
    std::string draft() {
        return fleet->prompts.drafts.get(pane) ? fleet->prompts.drafts.get(pane)->text : "";
    }
    std::size_t sent() { return fleet->outbox().entries.size(); }
    const CommandActions::Input& lastInput() {
        return *fleet->outbox().entries.back().command.action.as<CommandActions::Input>();
    }
    void reply(CommandReply::Status status, std::optional<std::string> error = std::nullopt) {
        fleet->commands.recordReply(
            CommandReply{fleet->outbox().entries.back().command.id, status, std::nullopt, error},
            "A");
    }
};

TEST(PromptLines, DraftEditsAreTypedOnlyIntoMirroredPanesAsKeystrokesFromWhatWasTyped) {
    PromptFleet f;
    // Not mirrored: the draft is kept and marked unconfirmed, nothing is typed.
    f.fleet->prompts.editDraft(f.pane, "hello");
    EXPECT_EQ(f.draft(), "hello");
    EXPECT_TRUE(f.fleet->prompts.unconfirmedPromptDrafts.contains(f.pane));
    EXPECT_TRUE(f.fleet->prompts.lastTyped.contains(f.pane));
    EXPECT_EQ(f.sent(), 0u);

    // Mirrored with "hello" in the line: "help" is two deletions and a p.
    f.fleet->prompts.promptInPanex[f.pane] = "hello";
    f.fleet->prompts.editDraft(f.pane, "help");
    ASSERT_EQ(f.sent(), 1u);
    EXPECT_EQ(f.lastInput().text, std::optional<std::string>("\x7f\x7fp"));
    EXPECT_EQ(f.lastInput().edit, (PromptEdit{"hello", "help", {}, {}, {}}));
    EXPECT_EQ(f.fleet->prompts.promptInPanex.at(f.pane), "help");
    // The same text again changes nothing and sends nothing.
    f.fleet->prompts.editDraft(f.pane, "help");
    EXPECT_EQ(f.sent(), 1u);

    // A failure without text is reported once; the line is still believed to hold "help".
    f.reply(CommandReply::Status::failed);
    EXPECT_EQ(f.failures, (std::vector<std::string>{"Typing did not reach the agent"}));
    EXPECT_EQ(f.fleet->prompts.promptInPanex.at(f.pane), "help");
    EXPECT_TRUE(f.fleet->prompts.unconfirmedPromptDrafts.contains(f.pane));

    // Done for the latest edit confirms it; done for an older one (typed on since) does not.
    f.fleet->prompts.editDraft(f.pane, "helps");
    f.reply(CommandReply::Status::done);
    EXPECT_FALSE(f.fleet->prompts.unconfirmedPromptDrafts.contains(f.pane));
    f.fleet->prompts.editDraft(f.pane, "helpse");
    std::string older = f.fleet->outbox().entries.back().command.id;
    f.fleet->prompts.editDraft(f.pane, "helpsen");
    f.fleet->commands.recordReply(
        CommandReply{older, CommandReply::Status::done, std::nullopt, std::nullopt}, "A");
    EXPECT_TRUE(f.fleet->prompts.unconfirmedPromptDrafts.contains(f.pane));
}

TEST(PromptLines, ThePromptLineReadBackIsAdoptedOrTypedInAsTheRulesSay) {
    struct Case {
        const char* name;
        std::optional<std::string> inPanex;
        std::string draft;
        std::string prompt;
        std::string wantDraft;
        std::optional<std::string> wantTyped; // the keystrokes sent, if any
    };
    for (const Case& c : std::vector<Case>{
             {"first sight, empty line, empty draft", std::nullopt, "", "", "", std::nullopt},
             {"first sight, empty line, a draft", std::nullopt, "fix the bug", "", "fix the bug",
              "fix the bug"},
             {"typed in the terminal", std::nullopt, "", "from the terminal", "from the terminal",
              std::nullopt},
             {"the agent took the prompt", "sent text", "sent text", "", "", std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        PromptFleet f;
        Attachment file = Attachment::fromInlineData("bytes", "notes.txt");
        if (!c.draft.empty() || c.inPanex)
            f.fleet->prompts.drafts.set(f.pane, Draft{c.draft, {file}});
        if (c.inPanex)
            f.fleet->prompts.promptInPanex[f.pane] = *c.inPanex;
        PromptController(*f.fleet).applyAgentPrompt(f.pane, c.prompt);
        EXPECT_EQ(f.draft(), c.wantDraft);
        EXPECT_EQ(f.fleet->prompts.promptInPanex.at(f.pane), c.wantDraft);
        if (c.inPanex) // the draft's files stay when the line clears it
            EXPECT_EQ(f.fleet->prompts.drafts.get(f.pane)->attachments.size(), 1u);
        ASSERT_EQ(f.sent(), c.wantTyped ? 1u : 0u);
        if (c.wantTyped)
            EXPECT_EQ(f.lastInput().text, c.wantTyped);
    }

    // Just after the app's own edit a read is not adopted; 0.8 s later it is.
    PromptFleet f;
    f.fleet->prompts.promptInPanex[f.pane] = "mine";
    f.fleet->prompts.drafts.set(f.pane, Draft{"mine", {}});
    f.fleet->prompts.lastTyped[f.pane] =
        std::chrono::system_clock::now() - std::chrono::milliseconds(500);
    PromptController(*f.fleet).applyAgentPrompt(f.pane, "theirs");
    EXPECT_EQ(f.draft(), "mine");
    f.fleet->prompts.lastTyped[f.pane] =
        std::chrono::system_clock::now() - std::chrono::milliseconds(800);
    PromptController(*f.fleet).applyAgentPrompt(f.pane, "theirs");
    EXPECT_EQ(f.draft(), "theirs");
    // An unreadable line stops mirroring the pane.
    PromptController(*f.fleet).applyAgentPrompt(f.pane, std::nullopt);
    EXPECT_FALSE(PromptController(*f.fleet).mirrorsPrompt(f.pane));
}

TEST(PromptLines, ExactEditorsOpenOnceTakeTheDraftAndAreFinishedWithIt) {
    PromptFleet f;
    PromptController(*f.fleet).beginExactPrompt(f.pane); // not ready
    EXPECT_EQ(f.sent(), 0u);
    PromptController::mirror(*f.fleet).exactReady.insert(f.pane);
    PromptController(*f.fleet).beginExactPrompt(f.pane);
    PromptController(*f.fleet).beginExactPrompt(f.pane);
    ASSERT_EQ(f.sent(), 1u);
    // While it opens, every edit goes out as an exact edit, even a repeated one.
    f.fleet->prompts.editDraft(f.pane, "draft");
    f.fleet->prompts.editDraft(f.pane, "draft");
    ASSERT_EQ(f.sent(), 3u);
    EXPECT_EQ(f.lastInput().edit, (PromptEdit{"draft", "draft", {}, true, {}}));
    EXPECT_FALSE(f.lastInput().text);

    // The begin reply's error goes under the composer; a result that is no editor is ignored.
    const std::string begin = f.fleet->outbox().entries.front().command.id;
    f.fleet->commands.recordReply(CommandReply::failed(begin, "No editor here"), "A");
    EXPECT_FALSE(f.fleet->prompts.startingExactEditors.contains(f.pane));
    EXPECT_EQ(f.fleet->prompts.messageErrors().at(f.pane), "No editor here");

    // A freshly opened empty editor takes the draft as one exact edit under its lease.
    ExactPromptEditorSnapshot editor{.leaseID = "L1", .pane = "p1", .text = ""};
    PromptController(*f.fleet).applyExactEditor(f.pane, editor);
    EXPECT_EQ(f.lastInput().edit, (PromptEdit{"", "draft", "L1", {}, {}}));
    EXPECT_EQ(f.fleet->prompts.exactPromptEditors.at(f.pane).text, "draft");

    // The editor reported with other text soon after an edit leaves the draft; later it wins.
    editor.text = "edited there";
    f.fleet->prompts.lastTyped[f.pane] =
        std::chrono::system_clock::now() - std::chrono::milliseconds(500);
    PromptController(*f.fleet).applyExactEditor(f.pane, editor);
    EXPECT_EQ(f.draft(), "draft");
    f.fleet->prompts.lastTyped[f.pane] = std::chrono::system_clock::now() - std::chrono::seconds(1);
    PromptController(*f.fleet).applyExactEditor(f.pane, editor);
    EXPECT_EQ(f.draft(), "edited there");

    // Finishing hands over the draft once; a second finish has nothing to finish.
    f.fleet->prompts.drafts.set(f.pane, Draft{"final words", {}});
    std::size_t before = f.sent();
    PromptController(*f.fleet).finishExactPrompt(f.pane);
    PromptController(*f.fleet).finishExactPrompt(f.pane);
    ASSERT_EQ(f.sent(), before + 1);
    EXPECT_EQ(f.lastInput().edit, (PromptEdit{"edited there", "final words", "L1", {}, true}));
    EXPECT_FALSE(PromptController(*f.fleet).mirrorsPrompt(f.pane));
    EXPECT_TRUE(PromptController::mirror(*f.fleet).finishingExactEditors.contains(f.pane));
    EXPECT_FALSE(
        PromptController(*f.fleet).canMirror(f.pane, f.fleet->prompts.lastTyped.at(f.pane)));
    f.reply(CommandReply::Status::done);
    EXPECT_FALSE(PromptController::mirror(*f.fleet).finishingExactEditors.contains(f.pane));
}

// A full pass reads the other panes of the tab the window shows for the space, which is the
// selected agent's tab even when the multiplexer's active tab is another.
TEST(PromptMirror, AFullPassReadsThePanesOfTheTabShownNotOfTheActiveOne) {
    TempDir dir;
    ScriptedDaemon daemon(dir.path() + "/d.sock");
    daemon.grant = JSON::Object{{"commands", true}};
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    PanexWorkspace workspace;
    workspace.workspaceID = "w1";
    workspace.label = "main";
    workspace.number = 1;
    workspace.activeTabID = "t1";
    s.workspaces = {workspace};
    s.tabs = std::vector<PanexTab>{{"t1", "w1", 1, "one", {}, 1}, {"t2", "w1", 2, "two", {}, 2}};
    std::vector<TabLayout> layouts(2);
    layouts[0].tabID = "t1";
    layouts[0].workspaceID = "w1";
    layouts[0].panes = {{"p1", {}}};
    layouts[1].tabID = "t2";
    layouts[1].workspaceID = "w1";
    layouts[1].panes = {{"p2", {}}, {"p3", {}}};
    s.layouts = layouts;
    for (auto [pane, tab] : {std::pair{"p1", "t1"}, std::pair{"p2", "t2"}, std::pair{"p3", "t2"}}) {
        PanexAgent agent;
        agent.paneID = pane;
        agent.workspaceID = "w1";
        agent.tabID = tab;
        agent.agent = "codex";
        s.agents.push_back(agent);
    }
    JSON pushed = s.encode();
    daemon.onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    std::mutex lock;
    std::vector<std::string> read; // lock
    daemon.onCall = [&](const JSON& request) {
        std::lock_guard<std::mutex> guard(lock);
        const JSON* params = request.member("params");
        const auto* pane = params ? params->stringMember("pane") : nullptr;
        if (pane == nullptr || *request.stringMember("method") != "agent_prompt")
            return JSON();
        read.emplace_back(*pane);
        return JSON("");
    };
    daemon.start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.add("A", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(main->runUntil(
        [&] { return fleet.machine("A")->link && fleet.machine("A")->snapshot(); }, 10));
    fleet.show(AgentRef{"A", "p2"});
    fleet.setScreen(Screen::home);
    ASSERT_EQ(fleet.selectedAgent(), (AgentRef{"A", "p2"}));
    ASSERT_EQ(fleet.selectedSpace(), std::optional<std::string>("w1"));
    bool done = false;
    PromptController(fleet).mirrorPrompts(true, [&] { done = true; });
    ASSERT_TRUE(main->runUntil([&] { return done; }, 20));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(read, (std::vector<std::string>{"p2", "p3"}));
}

TEST(PromptMirror, ReadsTheSelectedPaneThroughItsEditorStatusOrItsPromptLine) {
    TempDir dir;
    ScriptedDaemon daemon(dir.path() + "/d.sock");
    daemon.grant = JSON::Object{{"commands", true}, {"exact_prompt_editor", true}};
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    for (auto [pane, kind, shell] :
         {std::tuple{"p1", "claude", false}, std::tuple{"p2", "codex", false},
          std::tuple{"p3", "", true}}) {
        PanexAgent agent;
        agent.paneID = pane;
        agent.workspaceID = "w1";
        agent.tabID = "t1";
        agent.agent = kind;
        agent.shell = shell;
        // At their prompts: a pane that waits on a question is typed into by nobody.
        agent.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
        s.agents.push_back(agent);
    }
    JSON pushed = s.encode();
    daemon.onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    std::mutex lock;
    std::vector<std::string> calls; // lock
    JSON editorStatus;              // lock
    daemon.onCall = [&](const JSON& request) {
        std::lock_guard<std::mutex> guard(lock);
        std::string method(*request.stringMember("method"));
        const JSON* params = request.member("params");
        const auto* pane = params ? params->stringMember("pane") : nullptr;
        if (pane == nullptr || (method != "editor.status" && method != "agent_prompt"))
            return JSON();
        const auto* kind = params->stringMember("kind");
        calls.push_back(method + " " + std::string(*pane) + (kind ? " " + std::string(*kind) : ""));
        return method == "editor.status" ? editorStatus : JSON("from the terminal");
    };
    daemon.start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.add("A", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(main->runUntil(
        [&] { return fleet.machine("A")->link && fleet.machine("A")->snapshot(); }, 10));
    auto pass = [&](const std::string& pane, const JSON& status) {
        {
            std::lock_guard<std::mutex> guard(lock);
            calls.clear();
            editorStatus = status;
        }
        fleet.setSelectedAgent(AgentRef{"A", pane});
        bool done = false;
        PromptController(fleet).mirrorPrompts(false, [&] { done = true; });
        EXPECT_TRUE(main->runUntil([&] { return done; }, 20));
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    };
    const AgentRef p1{"A", "p1"}, p2{"A", "p2"};

    // A codex pane: its prompt line, adopted as the draft.
    PromptController::mirror(fleet).exactReady.insert(p2);
    EXPECT_EQ(pass("p2", JSON()), (std::vector<std::string>{"agent_prompt p2 codex"}));
    EXPECT_EQ(fleet.prompts.drafts.get(p2)->text, "from the terminal");
    EXPECT_FALSE(PromptController::mirror(fleet).exactReady.contains(p2));
    // A plain shell is never read.
    EXPECT_TRUE(pass("p3", JSON()).empty());

    // A claude pane configured for the editor: ready, and its line is not typed into.
    fleet.prompts.promptInPanex[p1] = "old";
    EXPECT_EQ(pass("p1", JSON::Object{{"configured", true}, {"ready", true}, {"active", JSON()}}),
              (std::vector<std::string>{"editor.status p1"}));
    EXPECT_TRUE(PromptController::mirror(fleet).exactReady.contains(p1));
    EXPECT_FALSE(PromptController(fleet).mirrorsPrompt(p1));
    // Its editor open: adopted, with its text as the draft.
    ExactPromptEditorSnapshot open{.leaseID = "L7", .pane = "p1", .text = "in the editor"};
    pass("p1", JSON::Object{{"configured", true}, {"ready", false}, {"active", open.encode()}});
    EXPECT_EQ(fleet.prompts.exactPromptEditors.at(p1).leaseID, "L7");
    EXPECT_EQ(fleet.prompts.drafts.get(p1)->text, "in the editor");
    EXPECT_FALSE(PromptController::mirror(fleet).exactReady.contains(p1));
    // Not configured: the prompt line is read in the same pass.
    EXPECT_EQ(pass("p1", JSON::Object{{"configured", false}}),
              (std::vector<std::string>{"editor.status p1", "agent_prompt p1 claude"}));
    EXPECT_FALSE(fleet.prompts.exactPromptEditors.contains(p1));

    // Typing for the pane still in the outbox: the pane is left alone.
    fleet.prompts.promptInPanex[p2] = "from the terminal";
    daemon.onLine = nullptr; // commands get no reply
    fleet.prompts.editDraft(p2, "from the terminal!");
    EXPECT_TRUE(pass("p2", JSON()).empty());

    // The running mirror: started twice, one loop; stopped, no more reads.
    fleet.setSelectedAgent(AgentRef{"A", "p1"});
    PromptController(fleet).startPromptMirror();
    PromptController(fleet).startPromptMirror();
    main->runFor(1);
    PromptController(fleet).stopPromptMirror();
    main->runFor(0.3);
    std::size_t seen;
    {
        std::lock_guard<std::mutex> guard(lock);
        seen = calls.size();
    }
    EXPECT_GE(seen, 2u);
    EXPECT_LE(seen, 16u);
    main->runFor(0.7);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(calls.size(), seen);
}

TEST(PromptLinesWithDaemon, ADraftEditIsTypedIntoTheAgentsPromptLineOnce) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/typed.json",
                   R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
    e2e::System system({e2e::agentPane("typed", scenarios.path() + "/typed.json")}, 4, 1);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    std::vector<std::string> failures;
    fleet.commands.onCommandFailed = [&](const std::string& text) { failures.push_back(text); };
    std::optional<PanexAgent> settled = linked.settledAgent();
    ASSERT_TRUE(settled);
    const std::optional<AgentRef> pane = AgentRef{linked.name, settled->paneID};

    fleet.prompts.promptInPanex[*pane] = "";
    fleet.prompts.editDraft(*pane, "tidy the parser");
    // The daemon gives the agent's screen two seconds to show the edit once it has typed it, and
    // a loaded machine's agent can draw it later: the edit is then answered as not shown, and the
    // draft stays unconfirmed until the prompt mirror reads the line (this fleet runs none). The
    // keys reach the agent once either way.
    auto logEnd = [&] {
        const std::string log = system.daemon().log();
        std::size_t from = log.size();
        for (int lines = 0; lines < 40 && from > 0; ++lines)
            from = log.rfind('\n', from - 1);
        return log.substr(from == std::string::npos ? 0 : from);
    };
    ASSERT_TRUE(main->runUntil(
        [&] { return !fleet.prompts.unconfirmedPromptDrafts.contains(*pane) || !failures.empty(); },
        60))
        << "no reply; the outbox holds " << fleet.outbox().entries.size() << "; the pane read \""
        << system.keysReadBy(pane->pane) << "\"; tolvand's log ends:" << logEnd();
    if (!failures.empty())
        EXPECT_NE(failures[0].find("did not show in its agent's prompt"), std::string::npos)
            << failures[0];
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return e2e::occurrences(system.keysReadBy(pane->pane), "tidy the parser") > 0; },
        std::chrono::seconds(30)));
    main->runFor(1);
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(pane->pane), "tidy the parser"), 1u);
    EXPECT_LE(failures.size(), 1u);
    EXPECT_TRUE(fleet.outbox().entries.empty());
}

} // namespace fleetprompt
