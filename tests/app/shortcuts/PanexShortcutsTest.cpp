// The multiplexer's keys inside the app without a display: what a key press stands for, the
// prefix and resize modes, which keys pass through, what each action and custom command sends
// (read from the fleet's outbox of an offline machine), the followed server key maps, notices,
// the hint and the help rows.

#include "app/shortcuts/PanexShortcuts.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

using namespace tolvan;
using apptest::TempDir;

namespace shortcutstest {

/// Machine A: space w1 with tab t1 (p1 left of p2) and tab t2 (p3), space w2 with tab t3 (p4).
MachineSnapshot studio() {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    s.workspaces = {PanexWorkspace{}, PanexWorkspace{}};
    s.workspaces[0].workspaceID = "w1";
    s.workspaces[0].label = "notes";
    s.workspaces[1].workspaceID = "w2";
    s.workspaces[1].label = "site";
    // The second field ties a tab to its space, and the last number agrees with the agents built
    // below: two panes in t1, one each in t2 and t3. Keep them in step when adding a pane, because
    // the stepping tests count on this shape.
    s.tabs = std::vector<PanexTab>{{"t1", "w1", 1, "one", {}, 2},
                                   {"t2", "w1", 2, "two", {}, 1},
                                   {"t3", "w2", 1, "three", {}, 1}};
    // The halves meet at column 80, so p2 starts where p1 ends and is the right-hand neighbour
    // that focus_pane_right finds from p1. The third field is false here and true for t2, which is
    // why the zoom cases expect "on" from p1 and "off" from p3.
    TabLayout t1{"t1", "w1", false, std::nullopt, {0, 0, 160, 40}, {}, std::nullopt};
    t1.panes = {{"p1", {0, 0, 80, 40}}, {"p2", {80, 0, 80, 40}}};
    TabLayout t2{"t2", "w1", true, "p3", {0, 0, 160, 40}, {}, std::nullopt};
    t2.panes = {{"p3", {0, 0, 160, 40}}};
    // Tab t3 gets no layout on purpose of the tables below: zoom from p4 runs with nothing known
    // about its tab and expects mode "on".
    s.layouts = std::vector<TabLayout>{t1, t2};
    // The order of this list is the order the pane cycling tests expect: p1, p2, p3 in w1, then p4
    // in w2. The agent names and the "/src" folder come back literally in the rename and close
    // prompts and in the tab.create and worktree.open parameters.
    for (auto [pane, tab, space] : {std::tuple{"p1", "t1", "w1"}, std::tuple{"p2", "t1", "w1"},
                                    std::tuple{"p3", "t2", "w1"}, std::tuple{"p4", "t3", "w2"}}) {
        PanexAgent agent;
        agent.paneID = pane;
        agent.tabID = tab;
        agent.workspaceID = space;
        agent.agent = "claude";
        agent.name = std::string("agent ") + pane;
        agent.cwd = "/src";
        s.agents.push_back(agent);
    }
    return s;
}

// A text that does not parse marks the test as failed and names the text, but the test goes on
// with an empty combination, so the optional is not read while it holds nothing.
KeyCombo key(std::string_view text) {
    std::optional<KeyCombo> read = KeyCombo::parse(text);
    EXPECT_TRUE(read) << text;
    return read.value_or(KeyCombo{});
}

/// The default map with one more binding in front, to an action name the map's own reader does
/// not know (a newer multiplexer's action); "prefix+" in `text` makes it prefixed.
PanexKeymap withUnknownAction(std::string_view text, std::string name) {
    PanexKeymap map;
    std::optional<std::pair<bool, KeyCombo>> split = PanexKeymap::split(text);
    EXPECT_TRUE(split) << text;
    // The new binding goes to the front, and the claimsDirect test depends on that: it takes this
    // one binding out of the returned map with bindings.front().
    map.bindings.insert(map.bindings.begin(),
                        PanexBinding{split->first, split->second, PanexBinding::Action{name}});
    return map;
}

/// Links that never come: an open waits until the rig lets it go, then fails. For tests that
/// connect machine A by hand: a worker whose link is refused reports the refusal at once and at
/// every retry, on its own thread's time, and a report handled after the test's connection ended
/// it (a new connection generation, the watch replaced) at whatever step a loaded machine was on.
class HeldOpener : public LineChannelOpener {
public:
    // Shared by the rig and its openers through shared_ptr, so a worker still waiting in open()
    // keeps the mutex and the condition variable alive even after the rig's own members are gone.
    struct Gate {
        std::mutex lock;
        std::condition_variable released;
        bool open = false; // lock
    };
    explicit HeldOpener(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    // Ignores the timeout it is given: the wait ends when the gate opens and at no other moment.
    // Afterwards it throws, so no caller gets a channel from it.
    std::shared_ptr<LineChannel> open(double) const override {
        std::unique_lock<std::mutex> lock(gate_->lock);
        // The predicate covers both a spurious wake-up and a gate opened before this thread got
        // here; a plain wait would sleep for good in the second case, since the notification is
        // already over.
        gate_->released.wait(lock, [&] { return gate_->open; });
        throw SocketError::closed();
    }
    std::string label() const override { return "held"; }

private:
    std::shared_ptr<Gate> gate_;
};

// A fleet with machine A offline, so commands pile up in the outbox where sent() reads them, and
// the key controller under test on top of it. Work posted to the main queue runs when a test
// drives the queue with runFor or runUntil, which is why many steps below are followed by a short
// run before the check.
struct Rig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    /// Let go as the rig ends, after the fleet has cancelled its workers: a worker waiting in an
    /// open (its thread is its own) then ends.
    std::shared_ptr<HeldOpener::Gate> gate = std::make_shared<HeldOpener::Gate>();
    struct Release {
        std::shared_ptr<HeldOpener::Gate> gate;
        ~Release() {
            {
                // The flag changes under the mutex so that a worker between testing the predicate
                // and going to sleep cannot miss it. The inner block frees the mutex before the
                // notification, so the woken worker does not run straight into it.
                std::lock_guard<std::mutex> lock(gate->lock);
                gate->open = true;
            }
            gate->released.notify_all();
        }
    } release{gate};
    // Member order matters here. Destruction runs backwards: first the keys, which were built on
    // *fleet, then the fleet, then `release`, which opens the gate. Moving the fleet above
    // `release` would open the gate while the fleet still has live workers.
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<PanexShortcuts> keys;
    /// The receivers of the opened server-keys watches, and how many were closed.
    std::vector<std::function<void(const std::optional<std::string>&)>> watches;
    int closedWatches = 0;
    std::vector<std::string> confirmed;
    std::vector<std::pair<std::string, std::string>> asked;

    /// The machines' links held (HeldOpener) rather than refused: for tests that connect by hand.
    struct HoldLinks {};

    explicit Rig(std::string_view config = "") : Rig(PanexKeymap(config)) {}
    explicit Rig(HoldLinks) : Rig(PanexKeymap(std::string_view("")), true) {}
    explicit Rig(PanexKeymap keymap, bool holdLinks = false) {
        Fleet::OpenerFactory openers;
        // Without held links the factory stays empty and offlineFleet gets it as it is. With them,
        // the lambda holds its own copy of the gate pointer, so openers do not depend on the rig's
        // member.
        if (holdLinks)
            openers = [gate = gate](const Endpoint&) { return std::make_shared<HeldOpener>(gate); };
        fleet = apptest::offlineFleet(dir.path(), main, studio(), std::move(openers));
        fleet->commands.onCommandFailed = [](const std::string&) {};
        keys = std::make_unique<PanexShortcuts>(
            *fleet, std::move(keymap), main,
            [this](std::shared_ptr<const LineChannelOpener>,
                   std::function<void(const std::optional<std::string>&)> receive) {
                // Stands in for a real watch: the receiver is kept so a test can deliver a config
                // text, or none, by hand. The function returned is what the controller calls to
                // close the watch, so watches.size() minus closedWatches is the number still open.
                watches.push_back(std::move(receive));
                return [this] { ++closedWatches; };
            });
        // Declines, which is why the close actions in the request table expect an empty outbox.
        keys->confirm = [this](const std::string& message) {
            confirmed.push_back(message);
            return false;
        };
        // Returning no name means the user cancelled, so the rename actions send nothing either.
        keys->askName = [this](const std::string& title, const std::string& initial) {
            asked.emplace_back(title, initial);
            return std::optional<std::string>();
        };
    }
    // One press with a single reading; tests of shifted symbols call handle() with several
    // combinations instead. The result says whether the key was consumed, false meaning that it
    // passes on to whatever has the focus.
    bool press(std::string_view text) { return keys->handle(std::vector<KeyCombo>{key(text)}); }
    /// Every command in the outbox, oldest first: the multiplexer method and its parameters,
    /// "shell " and the command line, or "input " and the pane and text.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const Outbox::Entry& entry : fleet->outbox().entries) {
            const CommandAction& action = entry.command.action;
            // as<>() gives a pointer that is null for another kind of action, so the chain picks
            // the one that fits, and "?" keeps an unexpected kind visible in a failed comparison
            // instead of dropping it. The expected strings elsewhere list parameter keys
            // alphabetically, in line with what serialized() gives.
            if (const auto* panex = action.as<CommandActions::Panex>())
                out.push_back(panex->method + " " + JSON(panex->params).serialized());
            else if (const auto* shell = action.as<CommandActions::Shell>())
                out.push_back("shell " + shell->command + " " + shell->pane.value_or("-"));
            else if (const auto* input = action.as<CommandActions::Input>())
                out.push_back("input " + input->pane + " " + input->text.value_or(""));
            else
                out.push_back("?");
        }
        return out;
    }
    // Needs a non-empty outbox. It names the newest command, so a reply has to be fed before
    // another command is sent; once a follow-up such as the "input" after a pane.split has gone
    // out, reply() would answer that one instead.
    std::string lastID() const { return fleet->outbox().entries.back().command.id; }
    void reply(CommandReply::Status status, std::optional<JSON> result,
               std::optional<std::string> error = std::nullopt) {
        // The status, result and error go in as if machine A had answered. Replying twice without
        // sending anything between reaches the same command, which is how the tests model "held"
        // followed by "done".
        fleet->commands.recordReply({lastID(), status, std::move(result), std::move(error)}, "A");
    }
    std::string notice() const { return keys->notice().value_or("<none>"); }
    void importServerConfig(bool on) {
        // Works on a copy and hands it back through setConfig, the call that lets the fleet and
        // the controller see the change; the short run then carries out what was posted.
        TolvanConfig config = fleet->config();
        config.set("general.import_panex_config", on);
        fleet->setConfig(config);
        main->runFor(0.01);
    }
    /// Connects machine A and gives it a ping reply of that endpoint protocol generation.
    void connect(std::optional<int> generation) {
        fleet->machine("A")->setConnected(true);
        JSON::Object capabilities;
        // Without a generation the ping still arrives but with empty capabilities, which is the
        // case of a server that does not say which generation it speaks.
        if (generation)
            capabilities.insert_or_assign("endpoint_protocol_generation", JSON(*generation));
        fleet->recordPanexPing(JSON::object({{"capabilities", capabilities}}), "A");
        main->runFor(0.01);
    }
};

TEST(ShortcutKeyPress, AKeyPressStandsForOneOrTwoCombinations) {
    struct Case {
        KeyPress press;
        std::vector<std::string> combos; // empty: the press stands for nothing
    };
    // The fields are the function key number, the named key, the text without Shift, the text as
    // typed, and then four flags. The expected descriptions show the flag order: control, option,
    // shift, command.
    KeyPress f5{5, {}, "", "", false, false, false, false};
    KeyPress left{{}, "left", "", "", false, true, false, false};
    KeyPress ctrlB{{}, {}, "b", "B", true, false, false, false};
    KeyPress shiftOne{{}, {}, "1", "!", false, false, true, false};
    KeyPress shiftA{{}, {}, "a", "A", false, false, true, false};
    // The key text arrives in upper case although the Shift flag is off. The combination is still
    // "cmd+q", so letters are lowered and no shift is made up from their case.
    KeyPress upper{{}, {}, "Q", "Q", false, false, false, true};
    KeyPress twoChars{{}, {}, "ab", "", false, false, false, false};
    KeyPress nothing{};
    const Case cases[] = {
        {f5, {"f5"}},
        {left, {"alt+left"}},
        {ctrlB, {"ctrl+b"}},
        // A shifted symbol is tried after the shifted digit; a shifted letter is one key.
        {shiftOne, {"shift+1", "!"}},
        {shiftA, {"shift+a"}},
        {upper, {"cmd+q"}},
        {twoChars, {}},
        {nothing, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // A press without alternatives leaves `got` empty, which is what the last two cases
        // expect: a text of two characters and a press with nothing in it.
        if (auto alternatives = c.press.alternatives())
            for (const KeyCombo& combo : *alternatives)
                got.push_back(combo.description());
        EXPECT_EQ(got, c.combos) << (c.combos.empty() ? "none" : c.combos.front());
    }
}

// Runs each row on a rig of its own and compares four outcomes: which presses were consumed, the
// notice, that prefix mode is over, and the methods sent. A press can carry several combinations,
// tried in order. With zoom on "!", the press {"shift+1", "!"} finds nothing for the first and
// zooms through the second; with a split on "shift+1" as well, the first one wins and zoom does
// not run.
TEST(PanexShortcutKeys, PrefixDirectAndUnboundKeysAreConsumedOrPassedOn) {
    struct Case {
        const char* name;
        PanexKeymap keymap;
        std::vector<std::vector<std::string>> presses; // each press: its alternatives
        std::vector<bool> consumed;
        std::string notice;
        std::vector<std::string> methods; // the first word of each command sent
    };
    const Case cases[] = {
        {"prefix twice only leaves prefix mode",
         PanexKeymap(),
         {{"ctrl+b"}, {"ctrl+b"}},
         {true, true},
         "<none>",
         {}},
        {"an unbound prefixed key is reported",
         PanexKeymap(),
         {{"ctrl+b"}, {"y"}},
         {true, true},
         "No panex shortcut for prefix+y",
         {}},
        {"a prefixed split",
         PanexKeymap(),
         {{"ctrl+b"}, {"v"}},
         {true, true},
         "<none>",
         {"pane.split"}},
        {"an unprefixed key passes on", PanexKeymap(), {{"v"}}, {false}, "<none>", {}},
        {"a direct terminal-only binding passes on",
         withUnknownAction("ctrl+y", "frobnicate"),
         {{"ctrl+y"}},
         {false},
         "<none>",
         {}},
        {"a direct custom command is consumed",
         PanexKeymap(std::string_view(
             "[[keys.command]]\nkey = \"ctrl+g\"\ntype = \"shell\"\ncommand = \"make\"\n")),
         {{"ctrl+g"}},
         {true},
         "<none>",
         {"shell"}},
        {"the shifted symbol's binding runs",
         PanexKeymap(std::string_view("[keys]\nzoom = \"!\"\n")),
         {{"shift+1", "!"}},
         {true},
         "<none>",
         {"pane.zoom"}},
        {"the shifted digit's own binding wins",
         PanexKeymap(std::string_view("[keys]\nzoom = \"!\"\nsplit_vertical = \"shift+1\"\n")),
         {{"shift+1", "!"}},
         {true},
         "<none>",
         {"pane.split"}},
        {"a prefixed terminal-only action says where it works",
         withUnknownAction("prefix+y", "frobnicate"),
         {{"ctrl+b"}, {"y"}},
         {true, true},
         "frobnicate works inside panex's own pickers only",
         {}},
    };
    for (const Case& c : cases) {
        Rig rig(c.keymap);
        // A pane must be selected, or the split, zoom and custom command rows would have no target
        // and send nothing.
        rig.fleet->show({"A", "p1"});
        std::vector<bool> consumed;
        for (const auto& alternatives : c.presses) {
            std::vector<KeyCombo> combos;
            for (const std::string& text : alternatives)
                combos.push_back(key(text));
            // The alternatives of one press go into a single handle() call. Calling it once per
            // alternative would count as two key presses and would end prefix mode after the
            // first.
            consumed.push_back(rig.keys->handle(combos));
        }
        EXPECT_EQ(consumed, c.consumed) << c.name;
        EXPECT_EQ(rig.notice(), c.notice) << c.name;
        // Prefix mode lasts for one key: it is over after a bound key, an unbound key and a second
        // prefix alike.
        EXPECT_FALSE(rig.keys->prefixActive()) << c.name;
        std::vector<std::string> methods;
        // Keeps the text up to the first space, so "shell make p1" becomes "shell" and the
        // parameters stay out of this table; the action tests below check those.
        for (const std::string& line : rig.sent())
            methods.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(methods, c.methods) << c.name;
    }
}

TEST(PanexShortcutKeys, ClaimsDirectGivesWayExactlyToKeysTheControllerTakes) {
    PanexKeymap map(std::string_view("[keys]\nzoom = \"ctrl+shift+o\"\n"
                                     "[[keys.command]]\nkey = \"ctrl+t\"\ntype = \"pane\"\n"
                                     "command = \"htop\"\n"));
    // Added at the end of the custom map, so the map has one direct binding that handle() would
    // not consume next to two that it would.
    map.bindings.push_back(withUnknownAction("alt+1", "frobnicate").bindings.front());
    Rig rig(map);
    EXPECT_TRUE(rig.keys->claimsDirect(key("ctrl+shift+o")));
    EXPECT_TRUE(rig.keys->claimsDirect(key("ctrl+t")));
    EXPECT_TRUE(rig.keys->claimsDirect(key("ctrl+v"))); // remote_image_paste by default
    // claimsDirect has to agree with handle(): a direct terminal-only binding passes through
    // there, so it must not be claimed here. Otherwise whoever gives way to the controller would
    // drop a key that the controller does not take either.
    EXPECT_FALSE(rig.keys->claimsDirect(key("alt+1")));
    EXPECT_FALSE(rig.keys->claimsDirect(key("ctrl+b"))); // the prefix is no direct binding
    EXPECT_FALSE(rig.keys->claimsDirect(key("ctrl+k")));
}

TEST(PanexShortcutKeys, ResizeModeTurnsDirectionKeysIntoResizesUntilAnotherKey) {
    Rig rig;
    rig.fleet->show({"A", "p2"});
    ASSERT_TRUE(rig.press("ctrl+b"));
    ASSERT_TRUE(rig.press("r"));
    EXPECT_TRUE(rig.keys->resizing());
    EXPECT_FALSE(rig.keys->prefixActive());
    EXPECT_EQ(rig.notice(), "Resize: h j k l or arrows, any other key to finish");
    EXPECT_EQ(rig.keys->hintText(), "Resize: h j k l, any other key to finish");
    // Three spellings of the same direction come first: "h", the same letter with control still
    // held from the prefix, and the arrow. Each sends one resize to the left, and the six presses
    // give six requests, since no direction key ends the mode.
    for (const char* text : {"h", "ctrl+h", "left", "down", "k", "l"})
        EXPECT_TRUE(rig.press(text)) << text;
    const std::vector<std::string> expected{R"(pane.resize {"direction":"left","pane_id":"p2"})",
                                            R"(pane.resize {"direction":"left","pane_id":"p2"})",
                                            R"(pane.resize {"direction":"left","pane_id":"p2"})",
                                            R"(pane.resize {"direction":"down","pane_id":"p2"})",
                                            R"(pane.resize {"direction":"up","pane_id":"p2"})",
                                            R"(pane.resize {"direction":"right","pane_id":"p2"})"};
    EXPECT_EQ(rig.sent(), expected);
    // The key that ends the mode is consumed itself and does not reach the terminal.
    EXPECT_TRUE(rig.press("esc"));
    EXPECT_FALSE(rig.keys->resizing());
    EXPECT_EQ(rig.notice(), "Resize done");
    EXPECT_FALSE(rig.press("x")); // idle again: an unbound key passes on

    // A resize key without a selected pane is reported and the mode stays on.
    rig.press("ctrl+b");
    rig.press("r");
    // Dropping the selection leaves resize mode on, in contrast to selecting a pane on another
    // machine, which ends it in the next test.
    rig.fleet->setSelectedAgent(std::nullopt);
    rig.press("j");
    EXPECT_TRUE(rig.keys->resizing());
}

TEST(PanexShortcutKeys, AReconnectionOrAnotherMachineEndsTheMode) {
    Rig rig;
    rig.fleet->show({"A", "p1"});
    rig.press("ctrl+b");
    ASSERT_TRUE(rig.keys->prefixActive());
    MachineState* a = rig.fleet->machine("A");
    // Flips whatever the state was, so the call is a real change in either case; setting a fixed
    // value could be a change to the same value.
    a->setConnected(!a->connected()); // a new connection generation
    // Nothing has driven the main queue since the flip, so handle() has to notice the new
    // connection by itself. If prefix mode were still on, "v" would be consumed and leave a
    // pane.split in the outbox.
    EXPECT_FALSE(rig.press("v"));     // handled as an idle key
    EXPECT_TRUE(rig.sent().empty());

    rig.press("ctrl+b");
    rig.press("r");
    ASSERT_TRUE(rig.keys->resizing());
    rig.fleet->add("B", Endpoint::local("unused"));
    MachineSnapshot other = studio();
    other.machine = "B";
    rig.fleet->applySnapshot(other, "B");
    // The pane on B is also called "p1", so the difference lies in the machine alone; a comparison
    // of pane ids would miss it and go on resizing on the wrong machine.
    rig.fleet->show({"B", "p1"});
    // The mode ends in the sync the selection's change posts; a loaded machine may take a while
    // to reach it.
    EXPECT_TRUE(rig.main->runUntil([&] { return !rig.keys->resizing(); }, 30));
    EXPECT_FALSE(rig.press("h"));
}

// Goes through the life of a server keymap in one rig, and each part builds on the state the part
// before left: no watch for generation 2 or an unknown one, a watch for generation 1, delivery,
// switching the setting, a new fallback map, removal, reconnection, and the machine leaving the
// fleet.
TEST(PanexShortcutServerKeys, TheCurrentMachinesServerKeymapIsFollowedWhileTheSettingIsOn) {
    Rig rig{Rig::HoldLinks{}};
    rig.fleet->show({"A", "p1"});
    rig.connect(2);
    EXPECT_TRUE(rig.watches.empty()); // another endpoint protocol generation gets no watch
    rig.importServerConfig(true);
    EXPECT_TRUE(rig.watches.empty());
    rig.connect(std::nullopt);
    EXPECT_TRUE(rig.watches.empty());
    rig.connect(1);
    ASSERT_EQ(rig.watches.size(), 1u);

    // The receiver gets the text of the server's config. The map changes once the main queue has
    // run, hence the run before the check.
    rig.watches.back()("[keys]\nprefix = \"ctrl+a\"\n");
    rig.main->runFor(0.01);
    EXPECT_EQ(rig.keys->keymap().prefix.description(), "ctrl+a");
    EXPECT_TRUE(rig.press("ctrl+a"));
    EXPECT_TRUE(rig.keys->prefixActive());
    // A second prefix leaves prefix mode, so the steps below start from idle.
    rig.press("ctrl+a");

    // Off: the fallback map; on again: the stored server map at once.
    rig.importServerConfig(false);
    // Switching off closes no chapter for good: the server map stays stored, and no new delivery
    // is made before it comes back two lines down.
    EXPECT_EQ(rig.keys->keymap().prefix.description(), "ctrl+b");
    rig.importServerConfig(true);
    EXPECT_EQ(rig.keys->keymap().prefix.description(), "ctrl+a");

    // A new fallback map rebuilds the server map on top of it: its commands come along.
    rig.keys->setKeymap(PanexKeymap(std::string_view(
        "[[keys.command]]\nkey = \"ctrl+g\"\ntype = \"shell\"\ncommand = \"make\"\n")));
    // Both halves show the layering: the prefix still comes from the server's text, while
    // "ctrl+g", which that text does not contain, comes from the new fallback map.
    EXPECT_EQ(rig.keys->keymap().prefix.description(), "ctrl+a");
    EXPECT_TRUE(rig.keys->claimsDirect(key("ctrl+g")));
    // An equal map changes nothing.
    int changes = 0;
    rig.keys->onChange = [&] { ++changes; };
    rig.keys->setKeymap(rig.keys->fallbackKeymap());
    EXPECT_EQ(changes, 0);

    // A delivery of none removes the server map.
    rig.watches.back()(std::nullopt);
    rig.main->runFor(0.01);
    EXPECT_EQ(rig.keys->keymap().prefix.description(), "ctrl+b");
    EXPECT_TRUE(rig.keys->serverKeymaps().empty());

    // A reconnection replaces the watch; the old watch's deliveries are dropped.
    auto old = rig.watches.back();
    rig.fleet->machine("A")->setConnected(false);
    rig.connect(1);
    // At least two rather than exactly two, since a reconnection may open a watch in more than one
    // step. The rule that holds in each case is the next check: one fewer closed than opened.
    ASSERT_GE(rig.watches.size(), 2u);
    EXPECT_EQ(rig.closedWatches, static_cast<int>(rig.watches.size()) - 1); // one open at most
    // The prefix "ctrl+q" occurs nowhere else here, so if this late delivery got through, the
    // check below would show it at once. The server map was removed above, which leaves the
    // fallback's "ctrl+b".
    old("[keys]\nprefix = \"ctrl+q\"\n");
    rig.main->runFor(0.01);
    EXPECT_EQ(rig.keys->keymap().prefix.description(), "ctrl+b");

    // A machine taken out of the fleet loses its stored map.
    rig.watches.back()("[keys]\nprefix = \"ctrl+a\"\n");
    rig.main->runFor(0.01);
    ASSERT_EQ(rig.keys->serverKeymaps().size(), 1u);
    rig.fleet->remove("A");
    rig.main->runFor(0.01);
    EXPECT_TRUE(rig.keys->serverKeymaps().empty());
    EXPECT_EQ(rig.closedWatches, static_cast<int>(rig.watches.size()));
}

TEST(PanexShortcutNotices, ANewerNoticeReplacesAnOlderOneAndClearsLater) {
    Rig rig;
    // The times in seconds: "first" starts at 0 and would end at 0.30, "second" starts at 0.15 and
    // ends at 0.45. The checks fall at 0.35, where a leftover timer of the first notice would have
    // cleared the second, and at 0.55, after both.
    rig.keys->noticeSeconds = 0.3;
    rig.keys->showNotice("first");
    rig.main->runFor(0.15);
    rig.keys->showNotice("second");
    EXPECT_EQ(rig.notice(), "second");
    rig.main->runFor(0.2); // the first notice's time is up, not the second's
    EXPECT_EQ(rig.notice(), "second");
    rig.main->runFor(0.2);
    EXPECT_EQ(rig.notice(), "<none>");
}

TEST(PanexShortcutNotices, TheHintShowsThePrefixOverTheNoticeAndLeavesTheFleetsToItsBanner) {
    Rig rig;
    EXPECT_EQ(rig.keys->hintText(), std::nullopt);
    // The window's notice banner says the fleet's notice; the hint does not say it again.
    rig.fleet->flash("fleet says");
    EXPECT_EQ(rig.keys->hintText(), std::nullopt);
    rig.keys->showNotice("keys say");
    EXPECT_EQ(rig.keys->hintText(), "keys say");
    // The notice "keys say" has not run out yet, so this is a real contest between the two, and
    // the prefix hint wins.
    rig.press("ctrl+b");
    EXPECT_EQ(rig.keys->hintText(), "ctrl+b …");
}

TEST(PanexShortcutHelp, RowsNameTheKeysAsTypedAndWhereTheyAct) {
    struct Case {
        PanexKeymap keymap;
        PanexShortcuts::HelpRow row;
    };
    // The expected names cover the ways a row gets its text: underscores of an action become
    // spaces, a custom command without a description reads "type: command", and one with a
    // description shows that alone. "prefix+" is written as the map's real prefix, and the nine
    // bindings of "prefix+1..9" fold into one row ending in 1…9.
    const Case cases[] = {
        {PanexKeymap(std::string_view("[keys]\nsplit_vertical = \"prefix+x\"\n")),
         {"ctrl+b x", "split vertical", ShortcutPlace::panex}},
        {PanexKeymap(std::string_view("[keys]\nswitch_tab = \"prefix+1..9\"\n")),
         {"ctrl+b 1…9", "switch tab", ShortcutPlace::tolvan}},
        {PanexKeymap(std::string_view(
             "[[keys.command]]\nkey = \"prefix+m\"\ntype = \"shell\"\ncommand = \"make\"\n")),
         {"ctrl+b m", "shell: make", ShortcutPlace::panex}},
        {PanexKeymap(std::string_view("[[keys.command]]\nkey = \"ctrl+m\"\ntype = \"popup\"\n"
                                      "command = \"htop\"\ndescription = \"Processes\"\n")),
         {"ctrl+m", "Processes", ShortcutPlace::panex}},
        {withUnknownAction("alt+f", "frobnicate"),
         {"alt+f", "frobnicate", ShortcutPlace::terminal}},
    };
    for (const Case& c : cases) {
        Rig rig(c.keymap);
        const auto rows = rig.keys->helpRows();
        // Compares the whole row, keys, name and place together, so a row with the right name in
        // the wrong place counts as absent.
        EXPECT_EQ(std::count(rows.begin(), rows.end(), c.row), 1) << c.row.keys;
        // Only the first of the nine indexed bindings has a row.
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const auto& row) { return row.name == c.row.name; }),
                  1)
            << c.row.keys;
    }
}

TEST(PanexShortcutHelp, SectionsFollowThePlacesOrderAndSkipEmptyPlaces) {
    using Row = PanexShortcuts::HelpRow;
    const Row pass{"alt+f", "frobnicate", ShortcutPlace::terminal};
    const Row split{"ctrl+b v", "split vertical", ShortcutPlace::panex};
    const Row help{"ctrl+b ?", "help", ShortcutPlace::tolvan};
    const Row zoom{"ctrl+b z", "zoom", ShortcutPlace::panex};
    // The input mixes the places on purpose. The sections come out in the fixed order Tolvan,
    // panex, terminal, while rows within one section keep their input order, so split stays ahead
    // of zoom although help stood between them.
    auto sections = PanexShortcuts::helpSections({pass, split, help, zoom});
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].header, "MOVES TOLVAN");
    EXPECT_EQ(sections[1].rows, (std::vector<Row>{split, zoom}));
    EXPECT_EQ(sections[2].header, "PANEX TERMINAL ONLY (KEY PASSES THROUGH)");
    // The default map binds no terminal-only key: two sections.
    Rig defaults;
    sections = PanexShortcuts::helpSections(defaults.keys->helpRows());
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].header, "RUNS IN PANEX ON THE AGENT'S MACHINE");
}

// Cycling goes through the panes of a space across its tabs: from p3, the last of w1, the next is
// p1 and not p4 of w2. Changing tabs lands on p1 for t1 and p3 for t2, and with two tabs, next and
// previous both wrap to the other one.
TEST(PanexShortcutActions, PanesAndTabsAreSteppedWithinTheSpaceAndWrapAround) {
    struct Case {
        std::optional<std::string> from;
        std::string action;
        std::string to;
    };
    const Case cases[] = {
        {std::nullopt, "cycle_pane_next", "p1"},
        {std::nullopt, "cycle_pane_previous", "p4"},
        {"p3", "cycle_pane_next", "p1"},
        {"p1", "cycle_pane_previous", "p3"},
        {"p1", "cycle_pane_next", "p2"},
        {"p3", "next_tab", "p1"},
        {"p2", "previous_tab", "p3"},
        {"p1", "next_tab", "p3"},
        // The local guess of the neighbour stands when the multiplexer gives no answer.
        {"p1", "focus_pane_right", "p2"},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.from)
            rig.fleet->show({"A", *c.from});
        else {
            // With no selection and no space open there is no space to stay within, so the cycle
            // covers the whole machine: next gives its first pane p1, previous its last pane p4.
            rig.fleet->setSelectedAgent(std::nullopt);
            rig.fleet->openSpace("A", std::nullopt);
        }
        rig.keys->perform(c.action);
        ASSERT_TRUE(rig.fleet->selectedAgent()) << c.action;
        EXPECT_EQ(rig.fleet->selectedAgent()->pane, c.to)
            << c.action << " from " << c.from.value_or("nothing");
    }
}

// The first last_pane finds no history and says so. Two steps then go p1 to p2 to p3, leaving p2
// as the previous pane; from there last_pane swaps the current and the previous pane, so it goes
// to p2 and back to p3.
TEST(PanexShortcutActions, LastPaneGoesBackAndForth) {
    Rig rig;
    rig.fleet->show({"A", "p1"});
    rig.keys->perform("last_pane");
    EXPECT_EQ(rig.notice(), "No previous pane");
    rig.keys->perform("cycle_pane_next");
    rig.keys->perform("cycle_pane_next"); // focusing the pane already selected changes nothing
    EXPECT_EQ(rig.fleet->selectedAgent()->pane, "p3");
    rig.keys->perform("last_pane");
    EXPECT_EQ(rig.fleet->selectedAgent()->pane, "p2");
    rig.keys->perform("last_pane");
    EXPECT_EQ(rig.fleet->selectedAgent()->pane, "p3");
}

TEST(PanexShortcutActions, MultiplexerActionsSendTheirRequestOrAskFirst) {
    struct Case {
        std::string from;
        std::string action;
        std::vector<std::string> sent;
        std::string notice = "<none>";
    };
    // Some rows hide a calculation. For move_tab_next from p1, t1 is at index 0 of two tabs and
    // has to land behind t2; the insert index counts positions before t1 is taken out, so it is 2,
    // not 1. From p3 the tab is already last and nothing is sent, without a notice.
    const Case cases[] = {
        {"p1",
         "split_vertical",
         {R"(pane.split {"direction":"right","focus":false,"target_pane_id":"p1"})"}},
        {"p1",
         "split_horizontal",
         {R"(pane.split {"direction":"down","focus":false,"target_pane_id":"p1"})"}},
        {"p3", "zoom", {R"(pane.zoom {"mode":"off","pane_id":"p3"})"}},
        {"p1", "zoom", {R"(pane.zoom {"mode":"on","pane_id":"p1"})"}},
        {"p4", "zoom", {R"(pane.zoom {"mode":"on","pane_id":"p4"})"}},
        {"p3", "move_tab_next", {}},
        {"p1", "move_tab_next", {R"(tab.move {"insert_index":2,"tab_id":"t1"})"}},
        {"p1", "close_pane", {}},
        {"p1", "close_tab", {}},
        {"p1", "close_workspace", {}},
        {"p1", "remove_worktree", {}},
        {"p1", "rename_tab", {}},
        {"p1", "switch_tab 4", {}, "No tab 4 here"},
        {"p1", "focus_agent 2", {}, "No agent 2 waiting"},
        {"p1", "frobnicate_things", {}, "frobnicate things works inside panex's own pickers only"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.fleet->show({"A", c.from});
        // A row such as "switch_tab 4" is split at the space into the action and its number, since
        // indexed actions have an entry point of their own.
        if (auto space = c.action.find(' '); space != std::string::npos)
            rig.keys->performIndexed(c.action.substr(0, space),
                                     std::stoi(c.action.substr(space + 1)));
        else
            rig.keys->perform(c.action);
        std::vector<std::string> sent = rig.sent();
        EXPECT_EQ(sent, c.sent) << c.action;
        EXPECT_EQ(rig.notice(), c.notice) << c.action;
    }
    // What the prompts asked.
    Rig rig;
    rig.fleet->show({"A", "p1"});
    for (const char* action : {"close_pane", "close_tab", "close_workspace", "rename_tab",
                               "rename_pane", "rename_workspace"})
        rig.keys->perform(action);
    // The prompts appear in the order the actions ran. The pane is named by its agent and the
    // space by its label, and each question says which machine it is about.
    EXPECT_EQ(rig.confirmed,
              (std::vector<std::string>{"Close the pane “agent p1” on A?",
                                        "Close this tab and every pane in it on A?",
                                        "Close the space “notes” and every agent in it on A?"}));
    EXPECT_EQ(rig.asked,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Rename tab", ""}, {"Rename pane", "agent p1"}, {"Rename space", "notes"}}));
}

TEST(PanexShortcutActions, CopyModeWithoutASelectionOnlySaysSo) {
    Rig rig;
    // Clears the selection first, so the notice is seen to appear without a pane; the second half
    // then shows that with a selection the pane is also switched to the terminal view.
    rig.fleet->setSelectedAgent(std::nullopt);
    rig.keys->perform("copy_mode");
    EXPECT_EQ(rig.notice(), "Terminal view: select text to copy");
    EXPECT_TRUE(rig.fleet->terminalPanes().empty());
    rig.fleet->show({"A", "p2"});
    rig.keys->perform("copy_mode");
    EXPECT_TRUE(rig.fleet->terminalPanes().contains(AgentRef{"A", "p2"}));
}

TEST(PanexShortcutActions, TheScrollbackOfAMachineThatDoesNotAnswerIsReported) {
    Rig rig;
    rig.fleet->setSelectedAgent(std::nullopt);
    rig.keys->perform("edit_scrollback");
    EXPECT_EQ(rig.notice(), "Select an agent first");
    rig.fleet->show({"A", "p1"});
    rig.keys->perform("edit_scrollback");
    // The machine is offline, so the request has to fail on its own before the notice can come;
    // the 20 seconds are a limit for the test, not an expected duration.
    EXPECT_TRUE(rig.main->runUntil(
        [&] { return rig.notice() == "panex on A did not return the scrollback"; }, 20));
}

/// Machine A linked to a scripted daemon whose multiplexer answers "worktree.list" after a
/// moment, and every other request with what `answer` gives (null without it).
struct LinkedRig {
    TempDir dir;
    std::unique_ptr<apptest::ScriptedDaemon> daemon;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<PanexShortcuts> keys;
    std::vector<std::vector<std::string>> offered;

    explicit LinkedRig(std::function<JSON(const JSON& request)> answer = {}) {
        daemon = std::make_unique<apptest::ScriptedDaemon>(dir.path() + "/d.sock");
        daemon->grant = JSON::object({{"commands", true}});
        // Encoded once and captured by value, so the callback, which the daemon may run later for
        // any subscriber, refers to nothing local to this constructor.
        JSON pushed = studio().encode();
        daemon->onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        daemon->onCall = [answer](const JSON& request) -> JSON {
            // Looks for the method inside "params", where a multiplexer call carries its name. The
            // scrollback test below reads the request's outer method instead, and its requests
            // reach `answer` because the inner one is not "worktree.list".
            const JSON* params = request.member("params");
            const auto* method = params ? params->stringMember("method") : nullptr;
            if (!method || *method != "worktree.list")
                return answer ? answer(request) : JSON();
            // Leaves a gap between asking and answering, in which the picker test can press
            // another key while the list is still loading.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // One entry for each way to label a worktree: by branch if it has one, else by path.
            // The third has no path, so it could not be opened, and the picker test expects it to
            // be left out.
            return JSON::object(
                {{"worktrees", JSON::array({JSON::object({{"path", "/src"}, {"branch", "main"}}),
                                            JSON::object({{"path", "/wt/fix"}}),
                                            JSON::object({{"branch", "no path"}})})}});
        };
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->presence.linksOutput = [](const std::string&) {};
        // The daemon listens before the machine is added, so the first connection attempt can
        // succeed instead of waiting for a retry.
        daemon->start();
        fleet->add("A", Endpoint::local(daemon->socket()));
        // Waits for the snapshot as well as the connection: it arrives separately, after the
        // subscription, and the pane selected below comes from it.
        EXPECT_TRUE(main->runUntil(
            [&] { return fleet->machine("A")->connected() && fleet->machine("A")->snapshot(); },
            10));
        keys = std::make_unique<PanexShortcuts>(*fleet, PanexKeymap(), main,
                                                [](auto, auto) { return [] {}; });
        keys->choose = [this](const std::string&, const std::vector<std::string>& labels) {
            // Picks the second entry without looking at the list, so a test that opens a picker
            // here must offer at least two.
            offered.push_back(labels);
            return std::optional<std::size_t>(1);
        };
        fleet->show({"A", "p1"});
    }
    // The daemon's threads use the fleet's link: the fleet goes first.
    ~LinkedRig() {
        // The keys go before the fleet they were built on. Doing it here also means they go while
        // `offered`, declared last and so destroyed first among the members, is still there for
        // the choose callback.
        keys.reset();
        fleet.reset();
        daemon.reset();
    }
};

TEST(PanexShortcutActions, TheWorktreePickerOffersPathsAndAnotherKeyCancelsIt) {
    LinkedRig rig;
    rig.keys->perform("open_worktree");
    ASSERT_TRUE(rig.main->runUntil([&] { return !rig.offered.empty(); }, 10));
    EXPECT_EQ(rig.offered[0], (std::vector<std::string>{"main", "/wt/fix"}));
    const auto* open =
        rig.fleet->outbox().entries.back().command.action.as<CommandActions::Panex>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->method, "worktree.open");
    // Index 1 of the offered labels led to "/wt/fix", so the choice is mapped back to the path of
    // that entry. The "cwd" is the folder of the selected agent.
    EXPECT_EQ(JSON(open->params).serialized(), R"({"cwd":"/src","focus":false,"path":"/wt/fix"})");

    // A key pressed while the list is loading drops the picker.
    rig.keys->perform("open_worktree");
    rig.keys->handle(std::vector<KeyCombo>{key("x")});
    // Three times the daemon's 200 ms delay, so the answer has arrived by now and was dropped; a
    // shorter run would pass even if the picker still came.
    rig.main->runFor(0.6);
    EXPECT_EQ(rig.offered.size(), 1u);
}

/// The app's data folder moved to a folder of the test's own while it lives; set before the
/// rig's threads start and put back after they ended.
struct DataDirHere {
    TempDir data;
    std::optional<std::string> kept;
    DataDirHere() {
        // The value is copied into a string at once, because the setenv below may make the pointer
        // from getenv invalid.
        if (const char* old = std::getenv("TOLVAN_DATA_DIR"))
            kept = old;
        ::setenv("TOLVAN_DATA_DIR", data.path().c_str(), 1);
    }
    ~DataDirHere() {
        // A variable that was not set before is removed rather than set to an empty text, since
        // the two can be told apart.
        if (kept)
            ::setenv("TOLVAN_DATA_DIR", kept->c_str(), 1);
        else
            ::unsetenv("TOLVAN_DATA_DIR");
    }
};

TEST(PanexShortcutActions, TheSavedScrollbackIsThePanesRecentOutputNotItsScreen) {
    // Declared before the rig, so it is destroyed after it, and the variable is not put back while
    // the rig's threads may still read the environment. `lock` and `reads` stand before the rig
    // for the same reason: the answer callback holds references to them.
    DataDirHere here;
    // The daemon answers a read of the pane's recent output (its scrollback) with one text and a
    // read of the visible screen with another.
    std::mutex lock;
    std::vector<JSON> reads; // lock
    std::optional<LinkedRig> rig;
    rig.emplace([&](const JSON& request) -> JSON {
        const auto* method = request.stringMember("method");
        const JSON* params = request.member("params");
        if (!method || *method != "screen" || !params)
            return JSON();
        // The callback runs on a thread of the daemon while the test's own thread goes on, so
        // `reads` is touched under the mutex.
        std::lock_guard<std::mutex> hold(lock);
        reads.push_back(*params);
        const auto* source = params->stringMember("source");
        // The condition is the whole of "source is present and says recent"; a request without a
        // source gets the screen text, so forgetting the parameter would show up in the saved
        // file.
        return JSON(source && *source == "recent" ? "older lines\nlast line" : "last line");
    });
    std::vector<std::string> opened;
    rig->keys->openFile = [&](const std::string& path) { opened.push_back(path); };
    rig->fleet->show({"A", "p1"});
    rig->keys->perform("edit_scrollback");
    EXPECT_TRUE(rig->main->runUntil([&] { return !opened.empty(); }, 10))
        << rig->keys->notice().value_or("");
    // Ends the rig and its threads before the results are read, so no further read request can
    // come in between the checks.
    rig.reset();
    ASSERT_EQ(opened, std::vector<std::string>{here.data.path() + "/scrollback/A-p1.txt"});
    std::ifstream file(opened[0]);
    std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "older lines\nlast line");
    std::lock_guard<std::mutex> hold(lock);
    // One read is enough for the whole scrollback: it asks for up to 1000 lines of recent output,
    // and no second request for the visible screen goes out.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].serialized(), R"({"lines":1000,"pane":"p1","source":"recent"})");
}

TEST(PanexShortcutCommands, CustomCommandsNeedAPaneAndAKnownType) {
    Rig rig;
    rig.fleet->setSelectedAgent(std::nullopt);
    rig.keys->runCustomCommand({"ctrl+g", "shell", "make", std::nullopt});
    EXPECT_EQ(rig.notice(), "Select a pane first");
    rig.fleet->show({"A", "p1"});
    // The type is compared with its case: "shell" is known, "Shell" is not. It is refused before
    // anything reaches the outbox, and the notice repeats the type as it was written.
    rig.keys->runCustomCommand({"ctrl+g", "Shell", "make", std::nullopt});
    EXPECT_EQ(rig.notice(), "panex command type Shell is not supported");
    EXPECT_TRUE(rig.sent().empty());
}

// A reply can name the pane that has the focus after the command. The selection follows it if it
// still stands where it was when the command was sent, and the pane left behind becomes the
// previous one. Being told about the pane already selected leaves no previous pane.
TEST(PanexShortcutCommands, AShellCommandFollowsTheFocusItReportsUnlessTheUserMoved) {
    Rig rig;
    rig.fleet->show({"A", "p1"});
    rig.keys->runCustomCommand({"ctrl+g", "shell", "make", std::nullopt});
    EXPECT_EQ(rig.sent(), std::vector<std::string>{"shell make p1"});
    rig.reply(CommandReply::Status::done, JSON::object({{"focused", "p1"}}));
    EXPECT_EQ(rig.keys->previousAgent(), std::nullopt);

    rig.keys->runCustomCommand({"ctrl+g", "shell", "make", std::nullopt});
    rig.reply(CommandReply::Status::done, JSON::object({{"focused", "p2"}}));
    EXPECT_EQ(rig.fleet->selectedAgent()->pane, "p2");
    EXPECT_EQ(rig.keys->previousAgent(), (AgentRef{"A", "p1"}));

    rig.keys->runCustomCommand({"ctrl+g", "shell", "make", std::nullopt});
    // The move happens between the command and its reply. Following the reply now would pull the
    // user from p3 back to p1.
    rig.fleet->show({"A", "p3"}); // the user moved meanwhile
    rig.reply(CommandReply::Status::done, JSON::object({{"focused", "p1"}}));
    EXPECT_EQ(rig.fleet->selectedAgent()->pane, "p3");

    rig.keys->runCustomCommand({"ctrl+g", "shell", "make", std::nullopt});
    // There is neither a result nor an error text, so the notice falls back to the command's own
    // name.
    rig.reply(CommandReply::Status::failed, std::nullopt);
    EXPECT_EQ(rig.notice(), "make failed");
}

// Two requests in a row: the split goes out first, and the command line can be typed once the
// reply has given the new pane's id. A held reply decides nothing, so it gives no notice and the
// wait goes on.
TEST(PanexShortcutCommands, APaneCommandWaitsPastHeldRepliesAndTypesIntoTheNewPane) {
    Rig rig;
    rig.fleet->show({"A", "p1"});
    rig.keys->runCustomCommand({"ctrl+t", "pane", "htop", std::nullopt});
    EXPECT_EQ(rig.sent(),
              std::vector<std::string>{
                  R"(pane.split {"direction":"right","focus":false,"target_pane_id":"p1"})"});
    rig.reply(CommandReply::Status::held, std::nullopt);
    EXPECT_EQ(rig.notice(), "<none>");
    rig.reply(CommandReply::Status::done,
              JSON::object({{"pane", JSON::object({{"pane_id", "p9"}})}}));
    EXPECT_EQ(rig.sent().back(), "input p9 htop");

    rig.keys->runCustomCommand({"ctrl+t", "pane", "htop", std::nullopt});
    // This time the reply carries an error text, which is added to the notice after the colon.
    rig.reply(CommandReply::Status::failed, std::nullopt, "no room");
    EXPECT_EQ(rig.notice(), "panex on A could not open a pane: no room");
}

TEST(PanexShortcutCommands, APopupQuotesItsCommandAndFindsNestedIds) {
    Rig rig;
    rig.fleet->show({"A", "p1"});
    rig.keys->runCustomCommand({"ctrl+p", "popup", "a'b", std::nullopt});
    EXPECT_EQ(
        rig.sent(),
        std::vector<std::string>{
            R"(tab.create {"cwd":"/src","focus":false,"label":"tolvan popup","workspace_id":"w1"})"});
    // A held reply without both ids is judged by its result alone.
    rig.reply(CommandReply::Status::held, std::nullopt);
    EXPECT_EQ(rig.notice(), "panex on A could not open a'b");
    // Neither id is at the top level: "tab_id" is one object down and "pane_id" sits in an array
    // inside that, so the ids are searched for at depth. The earlier held reply did not end the
    // wait, since the popup still opens from this one.
    rig.reply(CommandReply::Status::done,
              JSON::object(
                  {{"tab",
                    JSON::object({{"tab_id", "t9"},
                                  {"panes", JSON::array({JSON::object({{"pane_id", "p9"}})})}})}}));
    // A single quote cannot stand inside single quotes in a shell, so a'b is written as 'a' then
    // \' then 'b', joined without spaces; the doubled backslash is just C++ escaping. The exec
    // replaces the pane's shell with the command, so no prompt is left behind when the command
    // ends.
    EXPECT_EQ(rig.sent().back(), "input p9 exec /bin/sh -c 'a'\\''b'");
    ASSERT_TRUE(rig.keys->popup());
    EXPECT_EQ(*rig.keys->popup(), (ShortcutPopup{{"A", "p9"}, "t9", "a'b"}));

    rig.keys->closePopup();
    EXPECT_FALSE(rig.keys->popup());
    EXPECT_EQ(rig.sent().back(), R"(tab.close {"tab_id":"t9"})");
    // Counts the requests before closing again: with no popup open, closePopup does nothing, and
    // the tab is not closed a second time.
    std::size_t count = rig.sent().size();
    rig.keys->closePopup();
    EXPECT_EQ(rig.sent().size(), count);
}

TEST(PanexShortcutCommands, TheReloadReportSaysWhatTheServerDid) {
    struct Case {
        CommandReply::Status status;
        std::optional<JSON> result;
        std::string notice;
    };
    // Known status words become a sentence, with diagnostics joined by "; ", while an unknown word
    // such as "rolled_back" is shown as it came. A status that is no string, or no result at all,
    // is reported as unreadable. A failure without an error text shows the reply's status, and a
    // held reply leaves the progress notice standing.
    const Case cases[] = {
        {CommandReply::Status::done,
         JSON::object({{"status", "partial"}, {"diagnostics", JSON::array({"x", "y"})}}),
         "panex on A: Partially applied. x; y"},
        {CommandReply::Status::done,
         JSON::object({{"status", "applied"}, {"diagnostics", JSON::array({})}}),
         "panex on A: Applied."},
        {CommandReply::Status::queued,
         JSON::object({{"status", "rolled_back"}, {"diagnostics", JSON::array({})}}),
         "panex on A: rolled_back"},
        {CommandReply::Status::done, JSON::object({{"status", 3}}),
         "panex on A returned an unreadable config reload result"},
        {CommandReply::Status::done, std::nullopt,
         "panex on A returned an unreadable config reload result"},
        {CommandReply::Status::failed, std::nullopt, "panex on A could not reload config: failed"},
        {CommandReply::Status::held, std::nullopt, "Reloading panex config on A"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.fleet->show({"A", "p1"});
        int reloaded = 0;
        rig.keys->onReload = [&] { ++reloaded; };
        rig.keys->perform("reload_config");
        // Checked before the reply is fed: the app's own settings are reloaded at once and do not
        // wait for the multiplexer.
        EXPECT_EQ(reloaded, 1);
        EXPECT_EQ(rig.sent(), std::vector<std::string>{"server.reload_config {}"});
        rig.reply(c.status, c.result);
        EXPECT_EQ(rig.notice(), c.notice);
    }
    Rig none;
    none.fleet->setSelectedAgent(std::nullopt);
    // The case depends on this: if a machine were still chosen without an agent, the action would
    // send the request and the notice below would be a different one.
    ASSERT_FALSE(none.fleet->selectedMachine());
    none.keys->perform("reload_config");
    EXPECT_EQ(none.notice(), "Reloaded Tolvan settings; select a machine to reload panex");
    EXPECT_TRUE(none.sent().empty());
}

TEST(PanexShortcutCommands, FirstStringPrefersTheObjectsOwnMemberAtAnyDepth) {
    // The object has a "pane_id" of its own, but it is a number, so it does not count, and the
    // search goes on into the other members, past the 1 in the array, to "deep".
    JSON nested = JSON::object(
        {{"a", JSON::array({1, JSON::object({{"pane_id", "deep"}})})}, {"pane_id", 5}});
    EXPECT_EQ(PanexShortcuts::firstString("pane_id", nested), "deep");
    // The nested object comes first in the list and would win a plain depth-first search; the
    // object's own string member is looked at before its children.
    JSON own = JSON::object({{"inner", JSON::object({{"pane_id", "inner"}})}, {"pane_id", "top"}});
    EXPECT_EQ(PanexShortcuts::firstString("pane_id", own), "top");
    EXPECT_EQ(PanexShortcuts::firstString("pane_id", JSON::array({})), std::nullopt);
    // A bare string equal to the name is a value, not a member, so it is no match.
    EXPECT_EQ(PanexShortcuts::firstString("pane_id", JSON("pane_id")), std::nullopt);
}

} // namespace shortcutstest
