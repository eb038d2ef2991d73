// The command palette's catalogue and the object actions of the menus, without a daemon: which
// entries exist for which state and in what order, what their texts say, what choosing one sends
// (the outbox shows it; replies are recorded by hand), and the rules of rename, close, pins,
// tab layout items and tab moves.

#include "app/palette/PaletteController.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/overview/PaneTree.hpp"

#include "app/review/ReviewController.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace fleetpalette {

// These tests run PaletteController and CanvasController over an offline fleet whose state comes
// from a hand-built snapshot. A test builds the snapshot, may change its fields, and then hands it
// to a PaletteFleet. It selects a pane or a space, looks up a palette entry by id or calls an
// object action, and compares the texts, the fleet's state or the JSON of the queued commands. The
// catalogue depends on the selection at the time it is built, so the order of selecting, building
// and running matters in many tests. Delayed work runs when a test advances the manual main queue.
PanexAgent paletteAgent(const std::string& pane, const std::string& tab, const std::string& space) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.tabID = tab;
    agent.workspaceID = space;
    agent.agent = "claude";
    agent.name = "agent " + pane;
    agent.cwd = "/src/" + pane;
    agent.status = panex::AgentStatus::Case::idle;
    return agent;
}

/// Machine A: space w1 ("notes") with tab t1 holding the panes named, laid out side by side, and
/// space w2 ("empty") with nothing in it.
MachineSnapshot paletteSnapshot(const std::vector<std::string>& panes) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    PanexWorkspace notes;
    notes.workspaceID = "w1";
    notes.label = "notes";
    notes.number = 1;
    PanexWorkspace empty;
    empty.workspaceID = "w2";
    empty.label = "empty";
    empty.number = 2;
    s.workspaces = {notes, empty};
    // Both lists are set even when there are no panes, because the code below and some tests push
    // into them through the arrow, which needs a value to be there.
    s.tabs = std::vector<PanexTab>{};
    s.layouts = std::vector<TabLayout>{};
    if (!panes.empty()) {
        PaneTree tree = PaneTree::leaf(panes.front());
        // Each pass puts the tree built so far on one side and the next pane on the other, so the
        // nesting grows to the left: p1, p2, p3 becomes split(split(p1, p2), p3). With every ratio
        // at 0.5, p3 takes half of the width and p1 and p2 a quarter each.
        for (std::size_t i = 1; i < panes.size(); ++i)
            tree = PaneTree::split("right", 0.5, tree, PaneTree::leaf(panes[i]));
        TabLayout layout;
        layout.tabID = "t1";
        layout.workspaceID = "w1";
        layout.area = {0, 0, 90, 30};
        s.layouts->push_back(laying(layout, tree));
        s.tabs->push_back(
            PanexTab{"t1", "w1", 1, "main", {}, static_cast<std::int64_t>(panes.size())});
    }
    // Agents follow the order of the panes, so agents[i] belongs to panes[i]. Tests that change
    // one agent by its index rely on this.
    for (const std::string& pane : panes)
        s.agents.push_back(paletteAgent(pane, "t1", "w1"));
    return s;
}

// Owns what one test needs. The folder is declared before the fleet, so it is destroyed after the
// fleet that was opened on its path. The queue is shared with the fleet, and tests move its time
// forward through runFor.
struct PaletteFleet {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;

    explicit PaletteFleet(const MachineSnapshot& snapshot) {
        fleet = apptest::offlineFleet(dir.path(), main, snapshot);
    }
    // Builds a new catalogue on each call, so the result reflects the selection, screen and
    // snapshot of that moment. A test that wants entries from before a change has to keep the
    // returned vector. The controller is a temporary, so the entries are run after it has gone.
    std::vector<PaletteItem> items(const std::vector<std::string>& kinds = {}) {
        return PaletteController(*fleet).paletteItems({}, kinds);
    }
    /// The entries whose id starts with `prefix`, as "id|title|subtitle".
    std::vector<std::string> rows(const std::string& prefix,
                                  const std::vector<std::string>& kinds = {}) {
        // Callers compare the whole list, which checks the number and the order of the entries
        // too. The match is by prefix, so an unexpected entry whose id merely begins with the same
        // word also makes the comparison fail.
        std::vector<std::string> out;
        for (const PaletteItem& item : items(kinds))
            if (item.id.starts_with(prefix))
                out.push_back(item.id + "|" + item.title + "|" + item.subtitle);
        return out;
    }
    // Returns a copy of the first entry with this id. When there is none, the failure is recorded
    // but the test goes on with an empty item, so the message with the id is the one to read
    // first.
    PaletteItem entry(const std::string& id) {
        for (PaletteItem& item : items())
            if (item.id == id)
                return item;
        ADD_FAILURE() << "no entry " << id;
        return {};
    }
    /// Each command of the outbox, oldest first, as its action's JSON.
    std::vector<std::string> sent() const {
        // Positions here match those in the outbox, so the index of a string in this list is also
        // the index to pass to reply. Commands stay in the list after their reply is recorded.
        std::vector<std::string> out;
        for (const Outbox::Entry& entry : fleet->outbox().entries)
            out.push_back(entry.command.action.encode().serialized());
        return out;
    }
    // Answers the command at this place in the outbox as done, matching it by its id on machine A.
    // An unset result means done with nothing returned. Recording a reply can queue further
    // commands, so sent() may be longer afterwards. A bad index fails the test but returns from
    // this helper only.
    void reply(std::size_t index, std::optional<JSON> result) {
        ASSERT_LT(index, fleet->outbox().entries.size());
        fleet->commands.recordReply({fleet->outbox().entries[index].command.id,
                                     CommandReply::Status::done, std::move(result), std::nullopt},
                                    "A");
    }
    // Changes a copy of the configuration and hands the whole of it back, since the fleet takes a
    // configuration only through setConfig. Call it before building the menu or catalogue that
    // should reflect the value.
    void configure(const std::string& key, const JSON& value) {
        TolvanConfig config = fleet->config();
        config.set(key, value);
        fleet->setConfig(config);
    }
};

std::vector<std::string> entryIDs(const std::vector<PaletteItem>& items) {
    std::vector<std::string> out;
    for (const PaletteItem& item : items)
        out.push_back(item.id);
    return out;
}

} // namespace fleetpalette

using namespace fleetpalette;

TEST(PaletteCatalogue, WithNoMachineItHoldsTheSixAppEntriesInOrder) {
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the empty file exists before
    // the configuration on the next line is opened from it.
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), std::make_shared<ManualMainQueue>(),
                "here");
    // Two agent kinds are passed in, yet no start entry may appear: without a machine there is no
    // place to start an agent in.
    std::vector<PaletteItem> items = PaletteController(fleet).paletteItems({}, {"claude", "codex"});
    EXPECT_EQ(entryIDs(items), (std::vector<std::string>{"library", "next", "settings", "home",
                                                         "overview", "reload"}));
    EXPECT_EQ(items[1].subtitle, "0 waiting");
    EXPECT_EQ(items[5].subtitle, dir.path() + "/config.toml");
    for (const PaletteItem& item : items)
        EXPECT_FALSE(item.agentKind || item.panexCommand) << item.id;
}

TEST(PaletteCatalogue, PaneEntriesNeedTheSelectedPaneToShowAnAgent) {
    PaletteFleet f(paletteSnapshot({"p1"}));
    const std::vector<std::string> paneEntries{"shell", "git", "worktree", "review",
                                               "focus-in-panex"};
    // Builds the catalogue anew on each call, so the same check can be used before and after the
    // selection changes.
    auto present = [&](const std::string& id) {
        std::vector<std::string> all = entryIDs(f.items());
        return std::find(all.begin(), all.end(), id) != all.end();
    };
    // A pane the snapshot does not show yet: only the watch entry, which does not look.
    f.fleet->setSelectedAgent(AgentRef{"A", "p9"});
    for (const std::string& id : paneEntries)
        EXPECT_FALSE(present(id)) << id;
    EXPECT_EQ(f.rows("watch-output"),
              (std::vector<std::string>{"watch-output|Tell me when this pane prints…|p9 · A"}));

    // The expected texts come from the snapshot: /src/p1 is the agent's folder and notes is the
    // label of the space its tab is in.
    f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
    EXPECT_EQ(f.rows("shell"), (std::vector<std::string>{"shell|Shell here|/src/p1"}));
    EXPECT_EQ(f.rows("git"), (std::vector<std::string>{"git|Git here|lazygit in /src/p1"}));
    EXPECT_EQ(
        f.rows("worktree"),
        (std::vector<std::string>{"worktree|New worktree from notes|branch named after the time"}));
    EXPECT_EQ(f.rows("focus-in-panex"),
              (std::vector<std::string>{"focus-in-panex|Move panex's focus here|A · p1"}));
    // The review of the pane's repository, which asks the window to open it.
    EXPECT_EQ(f.rows("review"),
              (std::vector<std::string>{"review|Review changes|Changes in /src/p1"}));
    // Running the entry leaves a request in the fleet, which is read back here as the pane it is
    // about. No command has to reach the machine for this.
    f.entry("review").run();
    EXPECT_EQ(ReviewController::reviewRequest(*f.fleet), (AgentRef{"A", "p1"}));
}

TEST(PaletteCatalogue, StartEntriesNameTheirPlaceAndTheKindsDisplayName) {
    // The last two lists run in parallel: agentKinds[i] is the kind expected on the entry whose
    // text is expected[i].
    struct Case {
        std::string name;
        std::optional<AgentRef> agent;
        std::optional<std::string> space;
        std::vector<std::string> kinds;
        std::vector<std::string> expected;
        std::vector<std::optional<AgentKind>> agentKinds;
    };
    const std::vector<Case> cases{
        {"beside the selected pane",
         AgentRef{"A", "p1"},
         std::nullopt,
         {"claude", "pi"},
         {"start:claude|New Claude Code agent here|beside p1 · A",
          "start:pi|New pi agent here|beside p1 · A"},
         {AgentKind::claude, AgentKind::pi}},
        {"a new tab of the selected space (its id, not its label)",
         std::nullopt,
         std::string("w2"),
         {"codex"},
         {"start:codex|New Codex agent here|new tab in w2 · A"},
         {AgentKind::codex}},
        {"unknown names and other stay as typed, without a kind",
         std::nullopt,
         std::string("w2"),
         {"other", "mystery"},
         {"start:other|New other agent here|new tab in w2 · A",
          "start:mystery|New mystery agent here|new tab in w2 · A"},
         {std::nullopt, std::nullopt}},
        {"a machine but neither pane nor space", std::nullopt, std::nullopt, {"claude"}, {}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own fleet, so a pane selected in one case cannot decide the place
        // named in the next.
        PaletteFleet f(paletteSnapshot({"p1"}));
        if (c.agent)
            f.fleet->setSelectedAgent(c.agent);
        else
            f.fleet->openSpace("A", c.space); // selects the machine, and the space when given
        // Matters most for the last case: since the machine is known to be selected, its empty
        // list must come from the missing pane and space.
        ASSERT_EQ(f.fleet->currentMachineName(), "A") << c.name;
        EXPECT_EQ(f.rows("start:", c.kinds), c.expected) << c.name;
        // For start entries, a name without a known kind gives no kind at all, and so does the
        // word other. This differs from the listed agents, where an unknown name is shown with
        // AgentKind::other.
        std::vector<std::optional<AgentKind>> kinds;
        for (const PaletteItem& item : f.items(c.kinds))
            if (item.id.starts_with("start:"))
                kinds.push_back(item.agentKind);
        EXPECT_EQ(kinds, c.agentKinds) << c.name;
    }
}

TEST(PaletteCatalogue, ANewTaskIsOfferedForTheSelectedSpaceAndRefusedOutsideARepository) {
    PaletteFleet f(paletteSnapshot({"p1"}));
    // At this point neither a pane nor a space has been selected, so there is nowhere to put the
    // task.
    EXPECT_TRUE(f.rows("new-task").empty());
    f.fleet->openSpace("A", std::string("w2"));
    EXPECT_EQ(
        f.rows("new-task"),
        (std::vector<std::string>{"new-task|New Task…|Worktree, agent, and a first prompt · A"}));
    // The entry is offered without regard to the repository, and the check comes when it is run.
    // Space w2 carries no worktree details in the snapshot, so the run ends in a notice and no
    // form is opened.
    f.entry("new-task").run();
    EXPECT_EQ(f.fleet->notice(), "This space is not in a git repository");
    EXPECT_FALSE(PaletteController::newTaskCommand(*f.fleet));
}

TEST(PaletteCatalogue, UnfiredWatchesAreOfferedMachineByMachine) {
    // Makes a watch that began now. A fired one gets a firing time equal to its start, since only
    // the presence of that time matters here.
    auto watch = [](std::string id, std::string pane, std::string text, bool fired) {
        OutputWatch w;
        w.id = std::move(id);
        w.pane = std::move(pane);
        w.text = std::move(text);
        w.since = std::chrono::system_clock::now();
        if (fired)
            w.firedAt = w.since;
        return w;
    };
    // Of the two watches on A only x2 has not fired, so A contributes one entry and B, added
    // below, contributes y1 after it.
    MachineSnapshot a = paletteSnapshot({"p1"});
    a.watches =
        std::vector<OutputWatch>{watch("x1", "p1", "PASS", true), watch("x2", "p1", "done", false)};
    PaletteFleet f(a);
    MachineSnapshot b = paletteSnapshot({"p5"});
    // paletteSnapshot names its machine A, so the name has to be replaced before the snapshot is
    // applied to B.
    b.machine = "B";
    b.watches = std::vector<OutputWatch>{watch("y1", "p5", "ready", false)};
    f.fleet->add("B", Endpoint::local("unused"));
    f.fleet->applySnapshot(b, "B");
    std::vector<std::string> titles;
    for (const PaletteItem& item : f.items())
        if (item.id.starts_with("unwatch:")) {
            titles.push_back(item.id + "|" + item.title);
            // The start is the real time of the test run, so only the fixed words before it can be
            // compared.
            EXPECT_TRUE(item.subtitle.starts_with("Waiting since ")) << item.subtitle;
            EXPECT_EQ(item.symbol, "bell.slash");
        }
    EXPECT_EQ(titles, (std::vector<std::string>{"unwatch:A/x2|Stop watching p1 for “done”",
                                                "unwatch:B/y1|Stop watching p5 for “ready”"}));
    EXPECT_TRUE(f.entry("unwatch:B/y1").subtitle.ends_with(" · B"));
}

TEST(PaletteCatalogue, LayoutEntriesAreTheShownTabsEnabledItemsOnTheHomeScreenOnly) {
    PaletteFleet f(paletteSnapshot({"p1"}));
    f.fleet->show(AgentRef{"A", "p1"});
    // Showing a pane also selects the space it is in. The layout entries below depend on that, so
    // the test stops here if it did not happen.
    ASSERT_EQ(f.fleet->selectedSpace(), "w1");
    // One pane: nothing to arrange, but the tab can become a template.
    EXPECT_EQ(f.rows("layout:"),
              (std::vector<std::string>{"layout:Save Tab as Template…|Save Tab as Template…|This "
                                        "tab's panes"}));
    // Only the screen changes here, so the missing entries are due to leaving the home screen and
    // not to another selection.
    f.fleet->setScreen(Screen::settings);
    EXPECT_TRUE(f.rows("layout:").empty());

    // A second pane enables the six items that a single pane leaves disabled. Disabled items are
    // left out of the palette, which is why the count goes from one to seven.
    PaletteFleet two(paletteSnapshot({"p1", "p2"}));
    two.fleet->show(AgentRef{"A", "p1"});
    EXPECT_EQ(two.rows("layout:").size(), 7u); // even out, four arrangements, two saves
}

TEST(PaletteCatalogue, AgentsOfUnknownKindsAreListedAsOtherWithTheTerminalSymbol) {
    MachineSnapshot s = paletteSnapshot({"p1", "p2"});
    // An agent name that matches no known kind. The test checks the end of its subtitle, from the
    // machine on, and leaves the first part open.
    s.agents[1].agent = "mystery";
    s.agents[1].status = panex::AgentStatus::Case::working;
    PaletteFleet f(s);
    PaletteItem claude = f.entry("agent:A/p1");
    EXPECT_EQ(claude.agentKind, AgentKind::claude);
    EXPECT_EQ(claude.symbol, "sparkle");
    EXPECT_EQ(claude.title, "agent p1");
    EXPECT_EQ(claude.subtitle, "Claude Code · A · notes · idle");
    PaletteItem other = f.entry("agent:A/p2");
    EXPECT_EQ(other.agentKind, AgentKind::other);
    EXPECT_EQ(other.symbol, "terminal");
    EXPECT_TRUE(other.subtitle.ends_with(" · A · notes · working")) << other.subtitle;
    // Spaces follow the agents, by number, the empty one too.
    EXPECT_EQ(f.rows("space:"), (std::vector<std::string>{"space:A/w1|notes|Space on A",
                                                          "space:A/w2|empty|Space on A"}));
}

TEST(PaletteCatalogue, ACommandEntryKeepsTheMachineAndSelectionOfItsMoment) {
    PaletteFleet f(paletteSnapshot({"p1", "p2"}));
    f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
    // These entries are built while p1 is selected and inspected after the selection has moved to
    // p2. An entry that looked up the selection late would show p2 and its folder.
    std::vector<PaletteItem> built = f.items();
    f.fleet->setSelectedAgent(AgentRef{"A", "p2"});
    std::size_t commands = 0;
    for (const PaletteItem& item : built)
        if (item.id.starts_with("panex:")) {
            ++commands;
            ASSERT_TRUE(item.panexCommand) << item.id;
            EXPECT_EQ(item.panexCommand->machine, "A");
            EXPECT_EQ(item.panexCommand->selection.pane, "p1");
            EXPECT_EQ(item.panexCommand->selection.cwd, "/src/p1");
            EXPECT_EQ(item.subtitle, "panex · " + item.panexCommand->spec.group + " · A");
        } else {
            EXPECT_FALSE(item.panexCommand) << item.id;
        }
    // Shows that the loop above did meet command entries, as its checks would otherwise pass on
    // none. A lower bound leaves room for the number of commands to change.
    EXPECT_GT(commands, 50u);
}

TEST(PaletteCatalogue, GitHereSplitsDownInTheForegroundFolderAndTypesOnceTheReplyNamesThePane) {
    struct Case {
        std::string name;
        std::optional<JSON> reply;
        std::vector<std::string> typed;
    };
    const std::vector<Case> cases{
        {"the pane nested in the result",
         JSON::object({{"pane", JSON::object({{"pane_id", "p7"}})}}),
         {R"({"input":{"keys":["enter"],"pane":"p7","text":"lazygit"}})"}},
        {"the pane at the top of the result",
         JSON::object({{"pane_id", "p7"}}),
         {R"({"input":{"keys":["enter"],"pane":"p7","text":"lazygit"}})"}},
        {"no pane named", JSON::object({{"type", "ok"}}), {}},
        {"no result", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        MachineSnapshot s = paletteSnapshot({"p1"});
        // Differs from the agent's own folder, /src/p1, so the cwd in the split command shows
        // which of the two was used. It has to be set before the fleet takes the snapshot.
        s.agents[0].foregroundCwd = "/src/p1/sub";
        PaletteFleet f(s);
        f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
        f.entry("git").run();
        // Only the split is queued so far. The text for the new pane cannot be sent yet, because
        // its id is known only from the reply.
        ASSERT_EQ(f.sent().size(), 1u) << c.name;
        EXPECT_EQ(f.sent()[0], R"({"panex":{"method":"pane.split","params":{"cwd":"/src/p1/sub",)"
                               R"("direction":"down","ratio":0.5,"target_pane_id":"p1"}}})")
            << c.name;
        f.reply(0, c.reply);
        // The split stays in the outbox, so the input commands are picked out by how their JSON
        // begins. A reply that names no pane must leave this list empty, as there is no pane to
        // type into.
        std::vector<std::string> typed;
        for (const std::string& action : f.sent())
            if (action.starts_with(R"({"input")"))
                typed.push_back(action);
        EXPECT_EQ(typed, c.typed) << c.name;
    }
}

TEST(PaletteCatalogue, TheWorktreeEntryNamesItsBranchAfterTheSecond) {
    PaletteFleet f(paletteSnapshot({"p1"}));
    f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
    // Two moments 800 ms apart within one second. Cut to whole seconds both give 1700000000, while
    // rounding would turn the second into 1700000001.
    std::vector<Date> times{Date(std::chrono::milliseconds(1'700'000'000'100)),
                            Date(std::chrono::milliseconds(1'700'000'000'900))};
    std::size_t next = 0;
    // There are two readings for the two runs. The clock is in place before the entry is built, so
    // building it must not use one up, and a third reading would go past the end of the list.
    f.fleet->clock = [&] { return times[next++]; };
    PaletteItem worktree = f.entry("worktree");
    worktree.run();
    worktree.run();
    const std::string expected = R"({"panex":{"method":"worktree.create","params":{)"
                                 R"("branch":"wt-1700000000","focus":false,"workspace_id":"w1"}}})";
    // The second run queues its command as well, although it asks for the same branch: equal
    // commands are not merged.
    EXPECT_EQ(f.sent(), (std::vector<std::string>{expected, expected}));
}

TEST(PaletteCatalogue, AppEntriesActOnTheFleet) {
    PaletteFleet f(paletteSnapshot({"p1"}));
    // The palette has to be open here, so that the library entry further down has a sheet to
    // close.
    f.fleet->setPaletteOpen(true);
    f.entry("settings").run();
    EXPECT_EQ(f.fleet->screen(), Screen::settings);
    // The request is a counter, so it is compared with its value before the run. The screen is
    // still settings at this point, which makes the return to home a real change.
    long before = PaletteController::homeRequest(*f.fleet);
    f.entry("home").run();
    EXPECT_EQ(f.fleet->screen(), Screen::home);
    EXPECT_EQ(PaletteController::homeRequest(*f.fleet), before + 1);
    // The library opens once the palette's sheet has gone.
    f.entry("library").run();
    EXPECT_FALSE(f.fleet->paletteOpen());
    EXPECT_FALSE(f.fleet->libraryOpen());
    // Time on this queue moves only through runFor, so the library was surely still closed in the
    // check above. Opening it takes a delay that has run out after 0.35 seconds.
    f.main->runFor(0.35);
    EXPECT_TRUE(f.fleet->libraryOpen());
    // The watch dialog is asked for a little later, about the pane chosen.
    f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
    f.entry("watch-output").run();
    // Nothing is asked for until the queue has been moved on. Once it has, the request names p1,
    // the pane selected when the entry was built and run.
    EXPECT_FALSE(CanvasController::objectRequest(*f.fleet));
    f.main->runFor(0.45);
    ASSERT_TRUE(CanvasController::objectRequest(*f.fleet));
    EXPECT_EQ(CanvasController::objectRequest(*f.fleet)->kind, ObjectRequest::Kind::watchOutput);
    EXPECT_EQ(CanvasController::objectRequest(*f.fleet)->object, PanexObject::pane({"A", "p1"}));
    // Moving the multiplexer's focus selects the pane and focuses it there too.
    f.entry("focus-in-panex").run();
    EXPECT_EQ(f.sent().back(), R"({"panex":{"method":"pane.focus","params":{"pane_id":"p1"}}})");
}

// Object actions ---------------------------------------------------------------------------------

TEST(ObjectActions, RenameTrimsSpacesAndTabsAndSendsNothingForABlankName) {
    struct Case {
        std::string typed;
        std::vector<std::string> sent;
    };
    // Only the ends are trimmed: the two spaces inside "build  two" reach the command unchanged,
    // while the leading spaces and the trailing tab are dropped. Text that is empty after trimming
    // queues no command.
    const std::vector<Case> cases{
        {"   \t ", {}},
        {"", {}},
        {"  build  two\t",
         {R"({"panex":{"method":"pane.rename","params":{"label":"build  two","pane_id":"p1"}}})"}},
    };
    for (const Case& c : cases) {
        PaletteFleet f(paletteSnapshot({"p1"}));
        CanvasController(*f.fleet).rename(PanexObject::pane({"A", "p1"}), c.typed);
        EXPECT_EQ(f.sent(), c.sent) << "'" << c.typed << "'";
    }
    // Spaces and tabs go through the same trimming, but each kind of object has its own method and
    // its own name for the id in the parameters.
    PaletteFleet f(paletteSnapshot({"p1"}));
    CanvasController(*f.fleet).rename(PanexObject::space("A", "w1"), " docs ");
    CanvasController(*f.fleet).rename(PanexObject::tab("A", "t1"), "tests");
    EXPECT_EQ(
        f.sent(),
        (std::vector<std::string>{
            R"({"panex":{"method":"workspace.rename","params":{"label":"docs","workspace_id":"w1"}}})",
            R"({"panex":{"method":"tab.rename","params":{"label":"tests","tab_id":"t1"}}})"}));
}

TEST(ObjectActions, TitlesAndCloseQuestions) {
    MachineSnapshot s = paletteSnapshot({"p1", "p2", "p3"});
    s.agents[0].name = "build";
    s.agents[1].name = "";
    // With no name set, the terminal's title is used instead. The second agent has an empty name
    // and no terminal title, so its title stays empty.
    s.agents[2].name.reset();
    s.agents[2].terminalTitle = "vim notes";
    PaletteFleet f(s);
    struct Case {
        PanexObject object;
        std::string title;
        std::string question;
    };
    // Pane p9 and machine Z are not in the fleet. Their titles are empty, yet the question is
    // still formed and takes the machine's name from the object itself. The question for a tab
    // leaves out its title.
    const std::vector<Case> cases{
        {PanexObject::pane({"A", "p1"}), "build", "Close the pane “build” on A?"},
        {PanexObject::pane({"A", "p2"}), "", "Close the pane “” on A?"},
        {PanexObject::pane({"A", "p3"}), "vim notes", "Close the pane “vim notes” on A?"},
        {PanexObject::pane({"A", "p9"}), "", "Close the pane “” on A?"},
        {PanexObject::space("A", "w1"), "notes",
         "Close the space “notes” and every agent in it on A?"},
        {PanexObject::tab("A", "t1"), "main", "Close this tab and every pane in it on A?"},
        {PanexObject::space("Z", "w1"), "", "Close the space “” and every agent in it on Z?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanvasController::title(*f.fleet, c.object), c.title) << c.question;
        EXPECT_EQ(CanvasController::closeConfirmation(*f.fleet, c.object), c.question);
    }
}

TEST(ObjectActions, PinningMovesTheNameToTheEndAndUnpinningRemovesEveryCopy) {
    struct Case {
        std::vector<std::string> pinned;
        std::string name;
        bool pin;
        std::vector<std::string> expected;
    };
    // Pinning a name that is already there moves it, so a, b becomes b, a without a second a.
    // Unpinning takes out both copies of a from a, b, a, and a name that is not in the list leaves
    // it as it was.
    const std::vector<Case> cases{
        {{"a", "b"}, "a", true, {"b", "a"}},
        {{"a", "b", "a"}, "a", false, {"b"}},
        {{}, "c", true, {"c"}},
        {{"b"}, "c", false, {"b"}},
    };
    for (const Case& c : cases) {
        // The snapshot has no agents, so pins are handled purely as names and need no running
        // agent behind them.
        PaletteFleet f(paletteSnapshot({}));
        JSON::Array list;
        for (const std::string& name : c.pinned)
            list.push_back(JSON(name));
        f.configure("sidebar.pinned_agents", list);
        CanvasController(*f.fleet).setPinned(c.name, c.pin);
        EXPECT_EQ(f.fleet->config().list("sidebar.pinned_agents"), c.expected) << c.name;
        // Written to the file, not only held.
        f.fleet->reloadConfig();
        EXPECT_EQ(f.fleet->config().list("sidebar.pinned_agents"), c.expected) << c.name;
    }
}

TEST(ObjectActions, TabLayoutItemsAreEnabledByWhatTheTabHolds) {
    // Puts the enabled state and the title into one string, so a single comparison covers the
    // order, the texts and which items can be chosen.
    auto enabled = [](const std::vector<MenuAction>& actions) {
        std::vector<std::string> out;
        for (const MenuAction& action : actions)
            out.push_back((action.enabled ? "+" : "-") + action.title);
        return out;
    };
    // One saved arrangement made for three panes. It can be chosen only when the tab holds exactly
    // three, so it is disabled below for one pane and for four.
    const JSON saved = JSON::array({"Three: R0.5(P,R0.5(P,P))"});
    const JSON templates = JSON::array({"Solo: {\"type\":\"pane\",\"command\":[\"sleep\"]}"});
    struct Case {
        std::vector<std::string> panes;
        std::string tab;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {{"p1"},
         "t1",
         {"-Even Out Panes", "-Arrange: Side by Side", "-Arrange: Stacked", "-Arrange: Grid",
          "-Arrange: Main and Stack", "-Arrange: Three (3 panes)", "-Save Layout…",
          "+Save Tab as Template…", "+New Tab from Solo (1 panes)"}},
        {{"p1", "p2", "p3"},
         "t1",
         {"+Even Out Panes", "+Arrange: Side by Side", "+Arrange: Stacked", "+Arrange: Grid",
          "+Arrange: Main and Stack", "+Arrange: Three (3 panes)", "+Save Layout…",
          "+Save Tab as Template…", "+New Tab from Solo (1 panes)"}},
        {{"p1", "p2", "p3", "p4"},
         "t1",
         {"+Even Out Panes", "+Arrange: Side by Side", "+Arrange: Stacked", "+Arrange: Grid",
          "+Arrange: Main and Stack", "-Arrange: Three (3 panes)", "+Save Layout…",
          "+Save Tab as Template…", "+New Tab from Solo (1 panes)"}},
        // No layout: nothing enabled and no templates, which open in the layout's space.
        {{"p1", "p2"},
         "t9",
         {"-Even Out Panes", "-Arrange: Side by Side", "-Arrange: Stacked", "-Arrange: Grid",
          "-Arrange: Main and Stack", "-Arrange: Three (3 panes)", "-Save Layout…",
          "-Save Tab as Template…"}},
    };
    for (const Case& c : cases) {
        PaletteFleet f(paletteSnapshot(c.panes));
        f.configure("layout.saved", saved);
        f.configure("layout.templates", templates);
        std::vector<MenuAction> actions = CanvasController(*f.fleet).tabLayoutActions("A", c.tab);
        EXPECT_EQ(enabled(actions), c.expected) << c.panes.size() << " panes in " << c.tab;
        std::vector<bool> separated;
        for (const MenuAction& action : actions)
            separated.push_back(action.separated);
        // Groups begin at the first item and at index 7. With one saved arrangement, index 7 is
        // "Save Tab as Template…" in every case, including the tab without a layout, where it is
        // the last of eight items.
        EXPECT_TRUE(separated.front());
        EXPECT_TRUE(separated.at(7));
    }
    // Saving asks for its dialog about the tab.
    PaletteFleet f(paletteSnapshot({"p1", "p2"}));
    for (MenuAction& action : CanvasController(*f.fleet).tabLayoutActions("A", "t1"))
        if (action.title == "Save Layout…")
            action.run();
    ASSERT_TRUE(CanvasController::objectRequest(*f.fleet));
    EXPECT_EQ(CanvasController::objectRequest(*f.fleet)->kind, ObjectRequest::Kind::saveLayout);
    EXPECT_EQ(CanvasController::objectRequest(*f.fleet)->object, PanexObject::tab("A", "t1"));
    // Asking again for the same dialog on the same tab gives an equal kind and object, so the id
    // is what sets the second request apart from the first.
    std::string first = CanvasController::objectRequest(*f.fleet)->id;
    CanvasController(*f.fleet).requestAction(ObjectRequest::Kind::saveLayout,
                                             PanexObject::tab("A", "t1"));
    EXPECT_NE(CanvasController::objectRequest(*f.fleet)->id, first);
}

TEST(ObjectActions, ATabMovesOnlyWithinItsSpacesTabs) {
    MachineSnapshot s = paletteSnapshot({"p1"});
    // t2 is the last tab of w1, although t3 follows it in the machine's list. Moving t2 to the
    // right would pass only if the move counted tabs of another space.
    s.tabs->push_back(PanexTab{"t2", "w1", 2, "second", {}, 0});
    s.tabs->push_back(PanexTab{"t3", "w2", 1, "elsewhere", {}, 0});
    PaletteFleet f(s);
    const PanexTab first = s.tabs->at(0), last = s.tabs->at(1);
    CanvasController(*f.fleet).moveTab("A", first, -1);
    CanvasController(*f.fleet).moveTab("A", last, +1);
    // This tab claims to be third in w1 but is not in the snapshot. What the caller passes in is
    // not enough: a tab the machine does not list is not moved.
    CanvasController(*f.fleet).moveTab("A", PanexTab{"t7", "w1", 3, "gone", {}, 0}, -1);
    EXPECT_TRUE(f.sent().empty());
    // t1 has t2 to its right in the same space, so this move is possible and is the first to queue
    // a command.
    CanvasController(*f.fleet).moveTab("A", first, +1);
    ASSERT_EQ(f.sent().size(), 1u);
    EXPECT_NE(f.sent()[0].find(R"("tab_id":"t1")"), std::string::npos) << f.sent()[0];
}
