// The fleet's command roads without a real daemon: the outbox's journal opened once with what was
// issued before it, the delivery gates in their order, a journal write that fails closing the
// link so the command goes out again, the fixed keys with their cues, and the multiplexer action
// road keeping the selection in step with predictions and replies.

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/commands/LegacyCommandRoad.hpp"
#include "app/fleet/commands/PaneInResult.hpp"
#include "app/fleet/machines/LinksLine.hpp"
#include "core/overview/PanexAction.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

namespace fleetroads {

// The tab and space IDs must match those in the snapshot's layouts, because closing a pane picks
// its neighbour by them. The status is fixed at working, as no test in this file depends on it.
PanexAgent paneAgent(const std::string& pane, const std::string& tab, const std::string& space) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = space;
    agent.tabID = tab;
    agent.agent = "claude";
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::working);
    return agent;
}

/// Space w1 with tab t1 (p1, p2; p2 focused) and tab t2 (p3); space w2 with tab t3 (p4).
MachineSnapshot layoutSnapshot(const std::string& machine) {
    MachineSnapshot s;
    s.machine = machine;
    // The tests that compare a snapshot's age with a reply's shift this value, so it has to be a
    // real time near now and not a constant.
    s.takenAt = std::chrono::system_clock::now();
    for (const char* space : {"w1", "w2"}) {
        PanexWorkspace workspace;
        workspace.workspaceID = space;
        workspace.label = space;
        s.workspaces.push_back(workspace);
    }
    // The order matters: p1 is the first agent of w1 and also of the whole machine, and the tests
    // of closing a pane expect it as the fallback in both cases.
    s.agents = {paneAgent("p1", "t1", "w1"), paneAgent("p2", "t1", "w1"),
                paneAgent("p3", "t2", "w1"), paneAgent("p4", "t3", "w2")};
    // The tabs are optional in a snapshot. They need a value here, since the loop at the end
    // pushes into them through the arrow operator.
    s.tabs.emplace();
    s.layouts.emplace();
    // Each frame is 10 by 10 and differs only in its x, so p1 at 0 and p2 at 10 fill t1's area of
    // 20 by 10 without a gap.
    auto frame = [](const std::string& pane, int x) {
        PaneFrame f;
        f.paneID = pane;
        f.rect = {x, 0, 10, 10};
        return f;
    };
    TabLayout t1;
    t1.tabID = "t1";
    t1.workspaceID = "w1";
    t1.focusedPaneID = "p2";
    t1.panes = {frame("p1", 0), frame("p2", 10)};
    t1.area = {0, 0, 20, 10};
    // A ratio of 0.5 over a width of 20 puts the border at x = 10, where p2 begins. This ratio is
    // the value the split tests predict over and read back.
    t1.splits = std::vector<LayoutSplit>{{"s1", "right", 0.5, {0, 0, 20, 10}}};
    TabLayout t2;
    t2.tabID = "t2";
    t2.workspaceID = "w1";
    t2.panes = {frame("p3", 0)};
    t2.area = {0, 0, 10, 10};
    // Present but empty: a tab with one pane has a known list of splits with nothing in it, which
    // differs from a snapshot that carries no list at all.
    t2.splits.emplace();
    TabLayout t3;
    t3.tabID = "t3";
    t3.workspaceID = "w2";
    t3.panes = {frame("p4", 0)};
    t3.area = {0, 0, 10, 10};
    t3.splits.emplace();
    s.layouts = std::vector<TabLayout>{t1, t2, t3};
    // Tabs are derived from the layouts so the two cannot disagree. The last value is the number
    // of panes: 2 for t1, 1 for t2 and t3.
    for (const TabLayout& layout : *s.layouts)
        s.tabs->push_back(PanexTab{layout.tabID,
                                   layout.workspaceID,
                                   1,
                                   layout.tabID,
                                   {},
                                   static_cast<std::int64_t>(layout.panes.size())});
    return s;
}

/// A fleet whose machines never link (their opener fails), fed snapshots by hand.
struct Offline {
    // Members are destroyed in reverse order, so the directory declared first is still there while
    // the fleet that uses files in it shuts down.
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::vector<std::string> failures;
    std::vector<std::string> cues;

    // The opener and the handlers are set before the machine is added, so that its first attempt
    // to link already uses them. The lambdas capture this, so the object must stay where it was
    // built; each test keeps it as a local and never moves it.
    Offline() {
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->commands.onCommandFailed = [this](const std::string& text) {
            failures.push_back(text);
        };
        fleet->cues.output = [this](std::string_view cue) { cues.emplace_back(cue); };
        fleet->add("A", Endpoint::local("unused"));
        // No link ever delivers a snapshot here, so this call is what gives machine A its panes.
        // Tests call it again to play the daemon's part.
        fleet->applySnapshot(layoutSnapshot("A"), "A");
    }
    // Needs at least one entry in the outbox, as back() on an empty container is undefined. It
    // names the newest command, so read it before running another.
    std::string lastID() const { return fleet->outbox().entries.back().command.id; }
};

/// A fleet linked to a scripted daemon that grants `grant` and records what it is sent.
struct Linked {
    TempDir dir;
    std::unique_ptr<ScriptedDaemon> daemon;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::vector<std::string> failures;

    explicit Linked(JSON grant) {
        daemon = std::make_unique<ScriptedDaemon>(dir.path() + "/d.sock");
        daemon->grant = std::move(grant);
        // Encoded once and captured by value: the handler runs after the constructor's local is
        // gone, and each new subscription gets the same snapshot with the same time in it.
        JSON pushed = layoutSnapshot("A").encode();
        daemon->onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->commands.onCommandFailed = [this](const std::string& text) {
            failures.push_back(text);
        };
    }
    // The daemon listens before the machine is added, so the first attempt can succeed. The wait
    // drives the main queue by hand, since nothing else runs it. A failed assertion leaves only
    // this function, not the test that called it.
    void link() {
        daemon->start();
        fleet->add("A", Endpoint::local(daemon->socket()));
        ASSERT_TRUE(main->runUntil([&] { return fleet->machine("A")->connected(); }, 10));
    }
    // Lines with another method, such as a subscription, or with none are skipped. An empty result
    // therefore means that no command crossed the socket, even though the daemon did hear from the
    // fleet.
    std::vector<Command> commandsReceived() {
        std::vector<Command> out;
        for (const JSON& line : daemon->received())
            if (const auto* method = line.stringMember("method"); method && *method == "command")
                out.push_back(Command::decode(*line.member("params")));
        return out;
    }
};

TEST(FleetOutbox, OpensOnceAndJournalsCommandsIssuedBeforeWithTheirPredictions) {
    Offline f;
    // Issued while no journal is open, so the command lives only in memory. Its prediction drops
    // the last agent, p4, which makes the effect countable: four agents become three.
    f.fleet->run("A", CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt},
                 [](MachineSnapshot& s) { s.agents.pop_back(); });
    EXPECT_FALSE(f.fleet->commands.commandPersistenceStarted());
    const std::string path = f.dir.path() + "/command-outbox.sqlite";
    // Without an argument the journal goes beside the config file. The path spelled out above is
    // checked by opening it separately below and finding the row there.
    f.fleet->commands.keepCommands();
    EXPECT_TRUE(f.fleet->commands.commandPersistenceStarted());
    ASSERT_EQ(f.fleet->outbox().entries.size(), 1u);
    // A function cannot be stored in a database, so a prediction that is still set shows that
    // opening the journal kept the entry in memory and did not replace it with the one read from
    // the file.
    EXPECT_TRUE(f.fleet->outbox().entries[0].predict);
    EXPECT_EQ(f.fleet->machine("A")->snapshot()->agents.size(), 3u);
    EXPECT_EQ(CommandJournal(path).pendingCommands().size(), 1u);
    // A second call does nothing, not even with another path that cannot open.
    f.fleet->commands.keepCommands(f.dir.path() + "/config.toml/no/such.sqlite");
    EXPECT_TRUE(f.failures.empty());
    // Shows that the first journal is still the one in use: had the second call swapped or closed
    // it, this row would not join the first one.
    f.fleet->run("A", CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt});
    EXPECT_EQ(CommandJournal(path).pendingCommands().size(), 2u);
}

TEST(FleetOutbox, AFailedOpenPausesCommandsAndSaysSoOnceNamingTheFileAndWhatToDo) {
    Offline f;
    // The path runs through config.toml, which is a regular file and not a directory, so no
    // database can be created there whatever rights the user has.
    const std::string path = f.dir.path() + "/config.toml/no/such.sqlite";
    f.fleet->commands.keepCommands(path);
    ASSERT_EQ(f.failures.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix. The text between prefix and tail is the storage error, which is left unchecked.
    EXPECT_EQ(f.failures[0].rfind("Saved commands could not be opened. Commands are paused: ", 0),
              0u);
    const std::string tail = ". They are kept in " + path +
                             "; move that file aside and restart Tolvan to send commands again.";
    // Sizes are unsigned: if the message were shorter than the tail, the subtraction below would
    // wrap to a huge offset and substr would throw. The assertion stops the test before that.
    ASSERT_GE(f.failures[0].size(), tail.size());
    EXPECT_EQ(f.failures[0].substr(f.failures[0].size() - tail.size()), tail) << f.failures[0];
    f.fleet->run("A", CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt});
    ASSERT_EQ(f.failures.size(), 2u);
    // The refusal carries the whole first message, so a user who missed it still learns the file
    // and the remedy. The command itself is dropped: it leaves no entry in the outbox and plays no
    // cue.
    EXPECT_EQ(f.failures[1], "Command was not saved or sent. " + f.failures[0]);
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    EXPECT_TRUE(f.cues.empty());
}

TEST(FleetOutbox, AFileThatIsNoDatabaseIsKeptAsideAndCommandsGoOnInANewOne) {
    // Overwritten by something else, or a journal whose tables were overwritten: SQLite names
    // both damaged.
    auto corruptJournal = [] {
        TempDir scratch;
        const std::string file = scratch.path() + "/journal.sqlite";
        {
            // The inner block destroys the journal before the file is read, so its connection is
            // closed and the bytes read are those of a finished database.
            CommandJournal journal(file);
            for (int i = 0; i < 20; ++i)
                journal.enqueue({"saved-" + std::to_string(i),
                                 CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt},
                                 std::nullopt},
                                "A");
        }
        std::ifstream in(file, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // The first 4096 bytes stay intact. They hold SQLite's file header, so SQLite accepts the
        // file as a database and then meets broken pages. The other case has no such header, hence
        // the two different error texts.
        for (std::size_t i = 4096; i < bytes.size(); ++i)
            bytes[i] = '\x7f';
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"overwritten", std::string(4096, 'z'), "file is not a database"},
        {"corrupt", corruptJournal(), "database disk image is malformed"},
    };
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage.what);
        Offline f;
        const std::string path = f.dir.path() + "/command-outbox.sqlite";
        std::ofstream(path, std::ios::binary) << damage.bytes;
        // Run before the journal opens, so that the test also covers a command which must move
        // into the replacement file and not only ones issued after it.
        f.fleet->run("A", CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt});
        f.fleet->commands.keepCommands(path);

        // Said once, with both files' names.
        ASSERT_EQ(f.failures.size(), 1u);
        std::vector<std::string> kept;
        // The end of the new name is not known to the test, so the file is found by its prefix.
        // The fresh journal lacks the damaged suffix and is not counted.
        for (const auto& file : std::filesystem::directory_iterator(f.dir.path()))
            if (file.path().filename().string().rfind("command-outbox.sqlite.damaged-", 0) == 0)
                kept.push_back(file.path().string());
        ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
        const std::string& aside = kept[0];
        EXPECT_EQ(f.failures[0], "Saved commands could not be opened (Command receipts: " +
                                     damage.error + "): the damaged file was kept as " + aside +
                                     " and commands are saved in a new " + path + ".");
        // The damaged bytes are kept as they were.
        std::ifstream in(aside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damage.bytes);

        // Commands are not paused: the one issued before and a new one are journaled.
        f.fleet->run("A", CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt});
        EXPECT_EQ(f.failures.size(), 1u) << f.failures.back();
        EXPECT_EQ(f.fleet->outbox().entries.size(), 2u);
        // Two rows, read through a connection of their own: the command from before the journal
        // was opened and the one just run. That proves the new file works and is not merely
        // present.
        EXPECT_EQ(CommandJournal(path).pendingCommands().size(), 2u);

        // The next launch opens the new file and says nothing.
        Offline next;
        next.fleet->commands.keepCommands(path);
        EXPECT_TRUE(next.failures.empty()) << next.failures.front();
        EXPECT_EQ(next.fleet->outbox().entries.size(), 2u);
    }
}

TEST(FleetOutbox, PaneTargetIsFocusedWhileAShellCommandOfTheMachineWaits) {
    Offline f;
    EXPECT_EQ(f.fleet->commands.paneTarget({"A", "p1"}), "p1");
    // The fleet is offline, so the shell command stays in the outbox. That waiting entry is what
    // changes the target, and only for its own machine: B, which was never added, still gets the
    // plain pane ID.
    f.fleet->run("A", CommandActions::Shell{"make", std::nullopt});
    EXPECT_EQ(f.fleet->commands.paneTarget({"A", "p1"}), "$focused");
    EXPECT_EQ(f.fleet->commands.paneTarget({"B", "p1"}), "p1");
    // A failed reply removes the shell command from the outbox, and with it the reason to aim at
    // the focused pane.
    f.fleet->commands.recordReply(CommandReply::failed(f.lastID(), "no"), "A");
    EXPECT_EQ(f.fleet->commands.paneTarget({"A", "p1"}), "p1");
}

TEST(FleetDelivery, GatesAreTestedInOrderAndAnswerInsideTheApp) {
    // The grant lets commands through in general but names none of the newer features, so each
    // command below is stopped by its own gate and not by the lack of a link or of command
    // support.
    Linked f(JSON::Object{{"commands", true}, {"durable_commands", true}});
    f.link();
    std::vector<CommandReply> replies;
    auto collect = [&](const CommandReply& reply) { replies.push_back(reply); };
    // A prompt with a lease and staged images: the exact-prompt gate comes first.
    CommandActions::Prompt prompt{"p1", "hi", std::nullopt, SendMode::afterTurn, {}, "lease-1"};
    StagedAttachmentReference reference;
    reference.id = "u1";
    reference.name = "a.png";
    reference.type = "png";
    reference.size = 4;
    prompt.images.push_back(CommandImage::fromStaged(reference));
    // Guards the premise: the prompt would also need staged attachments, which this daemon did not
    // grant. Without that second obstacle the first error would say nothing about the order of the
    // gates.
    ASSERT_TRUE(CommandAction(prompt).usesStagedAttachments());
    f.fleet->run("A", prompt, nullptr, collect);
    f.fleet->run("A", CommandActions::SwapAgent{"p1", "codex", "claude", std::nullopt}, nullptr,
                 collect);
    f.fleet->run("A", CommandActions::AgentSwapStatus{"p1", "swap-1"}, nullptr, collect);
    // The queue has not been run since the commands were issued, so three replies at this point
    // mean that each handler was called inside run.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].error, "Update this machine’s Tolvan to finish exact prompt edits");
    EXPECT_EQ(replies[1].error, "Update this machine’s Tolvan to swap agents with context");
    EXPECT_EQ(replies[2].error, "Update this machine’s Tolvan to review and confirm agent swaps");
    EXPECT_TRUE(f.fleet->outbox().entries.empty());
    // Gives a command that was wrongly let through time to reach the daemon. Checking at once
    // would pass even if one were on its way.
    f.main->runFor(0.2);
    EXPECT_TRUE(f.commandsReceived().empty());
}

TEST(FleetDelivery, ADaemonWithoutCommandsGetsNoShellTextOrRawRequests) {
    // Linked, but with nothing granted. Both commands must be refused on this side with the same
    // text, as neither has a form such a daemon may be sent.
    Linked f(JSON::Object{});
    f.link();
    std::vector<CommandReply> replies;
    auto collect = [&](const CommandReply& reply) { replies.push_back(reply); };
    f.fleet->run("A", CommandActions::Shell{"rm -rf ~", std::nullopt}, nullptr, collect);
    f.fleet->run("A", CommandActions::Panex{"pane.send_text", {{"text", "x"}}}, nullptr, collect);
    ASSERT_EQ(replies.size(), 2u);
    for (const CommandReply& reply : replies)
        EXPECT_EQ(reply.error, LegacyCommandRoad::refusal);
    f.main->runFor(0.2);
    EXPECT_TRUE(f.commandsReceived().empty());
}

TEST(FleetDelivery, AJournalWriteThatFailsClosesTheLinkAndTheCommandGoesOutOnReattach) {
    Linked f(JSON::Object{{"commands", true}, {"durable_commands", true}});
    const std::string path = f.dir.path() + "/command-outbox.sqlite";
    // The order sets up the failure: the journal opens first, then the machine is added while
    // nobody listens, so the command is written as pending and waits. Only after its row is gone
    // does the daemon start.
    f.fleet->commands.keepCommands(path);
    f.fleet->add("A", Endpoint::local(f.daemon->socket())); // not listening yet: no link
    std::string id =
        f.fleet->run("A", CommandActions::Input{"p1", std::nullopt, {"esc"}, std::nullopt});
    // Someone else's hand takes the row away: marking it attempted changes no row and fails.
    CommandJournal(path).removePending({id});
    f.daemon->start();
    ASSERT_TRUE(f.main->runUntil([&] { return !f.failures.empty(); }, 10));
    EXPECT_EQ(
        f.failures[0].rfind("Command is saved locally and waiting for storage to recover. ", 0),
        0u);
    // The link was closed, so the worker subscribes again and the command is tried again.
    ASSERT_TRUE(f.main->runUntil([&] { return f.daemon->subscribeTimes().size() >= 2; }, 10));
    // Marking comes before sending, so a command that cannot be marked stays off the wire. Its
    // entry remains in memory although its row is gone, which is what allows another attempt.
    EXPECT_TRUE(f.commandsReceived().empty());
    EXPECT_EQ(f.fleet->outbox().entries.size(), 1u);
}

TEST(FleetKeys, FixedKeysPlayTheirCueAndWaitForTheLink) {
    Offline f;
    f.fleet->cycleMode({"A", "p1"});
    f.fleet->controlC({"A", "p1"});
    f.fleet->interrupt({"A", "p2"});
    EXPECT_EQ(f.cues, (std::vector<std::string>{"select", "stop", "stop"}));
    // No link exists, so all three wait in the outbox in the order they were issued. Their cues
    // have already played, without waiting for delivery.
    ASSERT_EQ(f.fleet->outbox().entries.size(), 3u);
    std::vector<std::string> keys;
    for (const Outbox::Entry& entry : f.fleet->outbox().entries) {
        const auto* input = entry.command.action.as<CommandActions::Input>();
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->keys.size(), 1u);
        keys.push_back(input->pane + " " + input->keys[0]);
        // A fixed key travels as a key alone. With text or an edit beside it, the command would
        // also change what is typed in the pane.
        EXPECT_FALSE(input->text || input->edit);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"p1 shift+tab", "p1 ctrl+c", "p2 esc"}));
}

TEST(FleetActionRoad, ClosingTheSelectedPaneSelectsANeighbourAndAFailurePutsItBack) {
    struct Case {
        std::string selected;
        std::string closed;
        std::optional<std::string> after; // the selected pane once the prediction shows
    };
    for (const Case& c : std::vector<Case>{
             {"p1", "p1", "p2"}, // another pane of the tab (p1 was the tab's remembered pane)
             {"p3", "p3", "p1"}, // its tab is gone: the space's first pane
             {"p4", "p4", "p1"}, // no pane left in w2: the machine's first
             {"p2", "p1", "p2"}, // not the selected pane: nothing moves
         }) {
        Offline f;
        f.fleet->show({"A", c.selected});
        // The prediction is applied inside run, so the new selection can be checked without
        // driving the queue. For p4, the space moves from w2 to w1 along with the pane.
        std::string id = f.fleet->run("A", PanexAction::closePane(c.closed));
        EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", *c.after})) << c.closed;
        if (c.selected == c.closed) {
            auto after = f.fleet->agent({"A", *c.after});
            EXPECT_EQ(f.fleet->selectedSpace(), after->workspaceID) << c.closed;
        }
        // The failure withdraws the prediction, the closed pane is shown again and the selection
        // returns to it. In the last row the selection never moved, so the same checks find it
        // unchanged.
        f.fleet->commands.recordReply(CommandReply::failed(id, "refused"), "A");
        EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", c.selected})) << c.closed;
        EXPECT_EQ(f.fleet->selectedSpace(), f.fleet->agent({"A", c.selected})->workspaceID);
        EXPECT_EQ(f.failures, (std::vector<std::string>{"refused"}));
    }
}

TEST(FleetActionRoad, ClosingTheLastPaneClearsTheSelectionAndUserNavigationFreezesIt) {
    Offline f;
    MachineSnapshot one = fleetroads::layoutSnapshot("A");
    // Keeps only p1 in the agents, while tabs and layouts still list the others. With p1 closed
    // there is no agent left to choose, so pane and space are both cleared.
    one.agents.resize(1);
    f.fleet->applySnapshot(one, "A");
    f.fleet->show({"A", "p1"});
    std::vector<CommandReply> replies;
    std::string id = f.fleet->run("A", PanexAction::closePane("p1"),
                                  [&](const CommandReply& reply) { replies.push_back(reply); });
    EXPECT_EQ(f.fleet->selectedAgent(), std::nullopt);
    EXPECT_EQ(f.fleet->selectedSpace(), std::nullopt);
    // The user goes elsewhere before the failure arrives: the selection stays where they put it.
    f.fleet->setScreen(Screen::settings);
    f.fleet->commands.recordReply(CommandReply::failed(id, "refused"), "A");
    EXPECT_EQ(f.fleet->selectedAgent(), std::nullopt);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(f.failures.empty()); // the caller's handler took it
}

TEST(FleetActionRoad, AnOpeningActionShowsThePredictedPaneThenFollowsTheRealOne) {
    Offline f;
    f.fleet->show({"A", "p1"});
    // A copy, because run changes what the machine shows. It is used later as the base of the real
    // snapshot, which must not contain the predicted pane.
    const MachineSnapshot before = *f.fleet->machine("A")->snapshot();
    PanexAction split = PanexAction::splitPane("p1", "right", &before);
    // The action picks an ID for the new pane before any reply exists, which lets the selection
    // move to it at once.
    ASSERT_TRUE(split.made);
    std::string id = f.fleet->run("A", split);
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", *split.made}));
    // The multiplexer names another pane; the selection follows it once a snapshot shows it.
    f.fleet->commands.recordReply(
        CommandReply{id, CommandReply::Status::done,
                     JSON(JSON::Object{{"pane", JSON::Object{{"pane_id", "p9"}}}}), std::nullopt},
        "A");
    MachineSnapshot real = before;
    real.agents.push_back(fleetroads::paneAgent("p9", "t1", "w1"));
    // This snapshot holds p9 and not the predicted ID. The reply tied the two together, so the
    // selection passes to p9 and is not lost with the predicted pane.
    f.fleet->applySnapshot(real, "A");
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p9"}));
}

// Reads the machine as shown, with predictions applied. The result of -1 means t1 is missing and
// can equal no ratio used here. Snapshot, layouts and t1's splits must be present.
double shownRatio(Fleet& fleet) {
    for (const TabLayout& layout : *fleet.machine("A")->snapshot()->layouts)
        if (layout.tabID == "t1")
            return layout.splits->front().ratio;
    return -1;
}

/// The snapshot the daemon took `secondsFromNow` from now, t1's split at `ratio`.
MachineSnapshot takenAt(double secondsFromNow, double ratio) {
    MachineSnapshot s = layoutSnapshot("A");
    // The clock counts in whole ticks, so fractional seconds need an explicit cast. The base is
    // the moment of this call: 1 lands after a reply recorded just before, and -1 ahead of it.
    s.takenAt += std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(secondsFromNow));
    for (TabLayout& layout : *s.layouts)
        if (layout.tabID == "t1")
            layout.splits->front().ratio = ratio;
    return s;
}

TEST(FleetActionRoad, ADoneCommandsPredictionShowsUntilASnapshotTakenAfterItsReply) {
    /// A snapshot: when the daemon took it (seconds from now) and the split's ratio in it;
    /// after it, the ratio shown and whether the command is still kept.
    struct Step {
        double taken, ratio, shown;
        bool kept;
    };
    struct Case {
        const char* what;
        std::vector<Step> beforeReply;
        CommandReply::Status status;
        double shownAtReply;
        bool keptAtReply;
        std::vector<Step> afterReply;
    };
    const Case cases[] = {
        {"an older snapshot, then a newer one that still lacks it",
         {},
         CommandReply::Status::done,
         0.3,
         true,
         {{-1, 0.5, 0.3, true}, {1, 0.5, 0.5, false}}},
        {"an older snapshot that already shows it",
         {},
         CommandReply::Status::done,
         0.3,
         true,
         {{-1, 0.3, 0.3, false}, {1, 0.5, 0.5, false}}},
        {"the daemon showed it before it replied",
         {{-1, 0.3, 0.3, true}},
         CommandReply::Status::done,
         0.3,
         false,
         {{1, 0.5, 0.5, false}}},
        {"a failure", {}, CommandReply::Status::failed, 0.5, false, {{-1, 0.5, 0.5, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Offline f;
        const TabLayout t1 = f.fleet->machine("A")->snapshot()->layouts->front();
        std::string id = f.fleet->run("A", PanexAction::setSplit(t1, t1.splits->front(), 0.3));
        EXPECT_DOUBLE_EQ(shownRatio(*f.fleet), 0.3);
        auto apply = [&](const std::vector<Step>& steps) {
            for (const Step& step : steps) {
                f.fleet->applySnapshot(takenAt(step.taken, step.ratio), "A");
                EXPECT_DOUBLE_EQ(shownRatio(*f.fleet), step.shown) << step.taken;
                EXPECT_EQ(f.fleet->outbox().contains(id), step.kept) << step.taken;
            }
        };
        // In the first case the split goes from 0.5 to 0.3 by prediction, the reply keeps it, a
        // snapshot from a second earlier with 0.5 changes nothing, and one from a second later
        // with 0.5 wins and drops the command. In the third case the daemon shows 0.3 before
        // replying, so the reply alone is enough to let go.
        apply(c.beforeReply);
        f.fleet->commands.recordReply(CommandReply{id, c.status, std::nullopt, std::nullopt}, "A");
        EXPECT_DOUBLE_EQ(shownRatio(*f.fleet), c.shownAtReply) << "as the reply comes in";
        EXPECT_EQ(f.fleet->outbox().contains(id), c.keptAtReply) << "as the reply comes in";
        apply(c.afterReply);
    }
    // A daemon whose clock lags ours sends no snapshot "taken after" the reply: the prediction
    // goes after a bounded wait.
    Offline f;
    const TabLayout t1 = f.fleet->machine("A")->snapshot()->layouts->front();
    std::string id = f.fleet->run("A", PanexAction::setSplit(t1, t1.splits->front(), 0.3));
    f.fleet->commands.recordReply(
        CommandReply{id, CommandReply::Status::done, std::nullopt, std::nullopt}, "A");
    // Taken an hour before the reply, so by its time it can never confirm anything. It still
    // replaces the snapshot underneath, and its 0.5 appears once the prediction is given up.
    f.fleet->applySnapshot(takenAt(-3600, 0.5), "A");
    EXPECT_DOUBLE_EQ(shownRatio(*f.fleet), 0.3);
    EXPECT_TRUE(f.main->runUntil([&] { return !f.fleet->outbox().contains(id); }, 60));
    EXPECT_DOUBLE_EQ(shownRatio(*f.fleet), 0.5);
}

TEST(FleetActionRoad, AnUnknownMachineFailsInsideTheCallWithoutMovingTheSelection) {
    Offline f;
    f.fleet->show({"A", "p1"});
    // Pane p1 exists on A, so a selection matched by pane ID alone would move here. The machine is
    // checked first, and the failure arrives before run returns.
    f.fleet->run("Z", PanexAction::closePane("p1"));
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p1"}));
    EXPECT_EQ(f.failures, (std::vector<std::string>{"Machine not found"}));
}

TEST(FleetActionRoad, TheRealPaneIsFoundInEveryPlaceAResultNamesIt) {
    struct Case {
        const char* result;
        std::optional<std::string> pane;
    };
    // The first two rows show that a nested pane or root pane wins over the result's own ID, and
    // the third that this ID wins over one inside a tab. A text where an object is expected, a
    // number as ID or an array at the top gives nothing and no error.
    for (const Case& c : std::vector<Case>{
             {R"({"pane":{"pane_id":"a"},"pane_id":"b"})", "a"},
             {R"({"root_pane":{"pane_id":"r"},"pane_id":"b"})", "r"},
             {R"({"pane_id":"b","tab":{"pane_id":"t"}})", "b"},
             {R"({"tab":{"root_pane":{"pane_id":"t"}},"workspace":{"pane_id":"w"}})", "t"},
             {R"({"worktree":{"layout":{"pane_id":"deep"}}})", "deep"},
             {R"({"pane":"p","pane_id":7})", std::nullopt},
             {R"(["pane_id"])", std::nullopt},
         })
        EXPECT_EQ(paneInResult(JSON::parse(c.result)), c.pane) << c.result;
}

TEST(FleetPresence, TheLinksLineIsWrittenOnChangeAndOnlyDisconnectedLinksCarryAProblem) {
    TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    // Built by hand and not with Offline, whose constructor adds the machine before a test could
    // set the links output, so the first line would be missed.
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    std::vector<std::string> lines;
    fleet.presence.linksOutput = [&](const std::string& line) { lines.push_back(line); };
    fleet.add("A", Endpoint::local("unused"));
    fleet.presence.publish();
    fleet.applySnapshot(layoutSnapshot("A"), "A");
    // Set while the link counts as up, so the text is kept but not reported as a problem. Only the
    // later close, with its own reason, puts one in the line.
    fleet.machine("A")->setLastError("old trouble");
    EXPECT_EQ(fleet.presence.current().links.at(0).problem, std::nullopt);
    fleet.linkClosed("refused", "A");
    fleet.presence.setRelayLinks({{"phone", "relay", true, std::nullopt}});
    // The same links a second time: nothing changed, so no fifth line appears in the list below.
    fleet.presence.setRelayLinks({{"phone", "relay", true, std::nullopt}});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "TOLVAN_LINKS A=down via this computer",
                         "TOLVAN_LINKS A=up via this computer",
                         "TOLVAN_LINKS A=down via this computer (refused)",
                         "TOLVAN_LINKS A=down via this computer (refused); phone=up via relay",
                     }));
    // An empty list still gives the prefix with its trailing space, so a reader can tell that
    // there are no links from there being no line.
    EXPECT_EQ(linksLine({}), "TOLVAN_LINKS ");
}

} // namespace fleetroads
