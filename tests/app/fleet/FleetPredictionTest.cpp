// Pane, tab and space actions through the fleet's action road against real tolvand and panex-sim:
// the snapshot the fleet shows as soon as an action is sent (its prediction) must look like the
// next snapshot the daemon pushes once the multiplexer carried the action out, and once the
// reply settled the command the fleet shows exactly the daemon's snapshot.

#include "app/DaemonFleet.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/PopOutView.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/overview/LayoutTemplate.hpp"
#include "core/overview/PaneTree.hpp"
#include "core/overview/PanexAction.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace tolvan;

namespace fleetprediction {

/// What a prediction is checked on: the structure and geometry a user sees.
struct View {
    std::vector<std::string> spaces;
    std::vector<std::string> tabs;
    std::set<std::string> panes;
    std::map<std::string, std::string> layouts;
    bool operator==(const View&) const = default;
};

std::ostream& operator<<(std::ostream& out, const View& v) {
    for (const auto& line : v.spaces)
        out << "\n  space " << line;
    for (const auto& line : v.tabs)
        out << "\n  tab " << line;
    for (const auto& line : v.panes)
        out << "\n  pane " << line;
    for (const auto& [tab, line] : v.layouts)
        out << "\n  layout " << tab << " " << line;
    return out;
}

/// A tab's geometry: zoom and every pane's cell rectangle, by pane id.
std::string layoutLine(const TabLayout& layout) {
    std::string text = layout.zoomed ? "zoomed" : "";
    std::map<std::string, std::string> frames;
    for (const auto& frame : layout.panes)
        frames[frame.paneID] = std::to_string(frame.rect.x) + "," + std::to_string(frame.rect.y) +
                               "," + std::to_string(frame.rect.width) + "x" +
                               std::to_string(frame.rect.height);
    for (const auto& [pane, rect] : frames)
        text += " " + pane + "@" + rect;
    return text;
}

View viewOf(MachineSnapshot s) {
    View v;
    std::stable_sort(s.workspaces.begin(), s.workspaces.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    for (const auto& ws : s.workspaces)
        v.spaces.push_back(ws.workspaceID + " " + ws.label + " tabs " +
                           std::to_string(ws.tabCount) + " panes " + std::to_string(ws.paneCount));
    if (s.tabs)
        for (const auto& tab : *s.tabs)
            v.tabs.push_back(tab.tabID + " in " + tab.workspaceID + " " + tab.label + " panes " +
                             std::to_string(tab.paneCount));
    for (const auto& agent : s.agents)
        v.panes.insert(agent.paneID + " in " + agent.tabID + " " + agent.workspaceID + " named " +
                       agent.name.value_or("-"));
    if (s.layouts)
        for (const auto& layout : *s.layouts)
            v.layouts[layout.tabID] = layoutLine(layout);
    return v;
}

const TabLayout* layoutOf(const MachineSnapshot& s, const std::string& pane) {
    for (const TabLayout& layout : *s.layouts)
        for (const PaneFrame& frame : layout.panes)
            if (frame.paneID == pane)
                return &layout;
    return nullptr;
}

TEST(FleetPredictions, EachActionShowsAtOnceWhatTheNextSnapshotShows) {
    const std::string scenario =
        std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/works-and-finishes.json";
    e2e::System system({e2e::agentPane("one", scenario), e2e::agentPane("two", scenario)}, 4, 2);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    auto& main = linked.main;
    const std::string& name = linked.name;
    auto raw = [&]() -> const MachineSnapshot* {
        auto found = fleet.panexSnapshots().find(name);
        return found == fleet.panexSnapshots().end() ? nullptr : &found->second;
    };
    ASSERT_TRUE(
        main->runUntil([&] { return raw() && raw()->layouts && raw()->agents.size() == 2; }, 60));

    // Each step makes its action from the snapshot the fleet shows.
    using Make = std::function<PanexAction(const MachineSnapshot&)>;
    auto pane = [](const MachineSnapshot& s, std::size_t i) { return s.agents.at(i).paneID; };
    std::vector<std::pair<std::string, Make>> steps{
        {"split", [&](const auto& s) { return PanexAction::splitPane(pane(s, 0), "right", &s); }},
        {"split ratio",
         [&](const auto& s) {
             const TabLayout* layout = layoutOf(s, pane(s, 0));
             return PanexAction::setSplit(*layout, layout->splits->front(), 0.3);
         }},
        {"zoom in", [&](const auto& s) { return PanexAction::zoom(pane(s, 1), true); }},
        {"zoom out", [&](const auto& s) { return PanexAction::zoom(pane(s, 1), false); }},
        {"rename pane", [&](const auto& s) { return PanexAction::renamePane(pane(s, 0), "Lead"); }},
        {"rename tab",
         [&](const auto& s) { return PanexAction::renameTab(s.agents.at(0).tabID, "Front"); }},
        {"swap", [&](const auto& s) { return PanexAction::swapPanes(pane(s, 0), pane(s, 1), &s); }},
        {"new tab",
         [&](const auto& s) { return PanexAction::createTab(s.agents.at(0).workspaceID, &s); }},
        {"close pane",
         [&](const auto& s) { return PanexAction::closePane(s.agents.back().paneID); }},
        {"rename space",
         [&](const auto& s) {
             return PanexAction::renameSpace(s.agents.at(0).workspaceID, "Work");
         }},
        {"new space", [&](const auto& s) { return PanexAction::createSpace(&s); }},
    };
    int predicted = 0;
    for (const auto& [what, make] : steps) {
        SCOPED_TRACE(what);
        const MachineSnapshot before = *fleet.machine(name)->snapshot();
        const View beforeView = viewOf(*raw());
        PanexAction action = make(before);
        std::optional<CommandReply> reply;
        fleet.run(name, action, [&](const CommandReply& r) {
            if (r.isFinal())
                reply = r;
        });
        const View shown = viewOf(*fleet.machine(name)->snapshot());
        ASSERT_TRUE(main->runUntil([&] { return reply.has_value(); }, 30));
        ASSERT_NE(reply->status, CommandReply::Status::failed) << reply->error.value_or("");
        ASSERT_TRUE(main->runUntil([&] { return !(viewOf(*raw()) == beforeView); }, 30))
            << "the daemon never showed the action";
        if (action.predict) {
            ++predicted;
            EXPECT_NE(shown, beforeView) << "the prediction showed nothing";
            EXPECT_EQ(viewOf(*raw()), shown);
        }
        // Settled (a snapshot taken after the reply, or showing it, ends the prediction):
        // nothing of the command is left over the daemon's snapshot.
        EXPECT_TRUE(main->runUntil([&] { return fleet.outbox().entries.empty(); }, 30));
        EXPECT_EQ(viewOf(*fleet.machine(name)->snapshot()), viewOf(*raw()));
    }
    EXPECT_EQ(predicted, static_cast<int>(steps.size()));
}

/// A fleet linked to tolvand on panex-sim with five panes: agents one, two and three in tab t1
/// (one beside two over three), agent four and a plain program in tab t2.
struct MoveRig {
    e2e::System system;
    apptest::DaemonFleet linked;
    Fleet& fleet;
    std::vector<PopOut> opened;

    MoveRig()
        : system({e2e::agentPane("one", scenario()), e2e::agentPane("two", scenario()),
                  e2e::agentPane("three", scenario()), e2e::agentPane("four", scenario()),
                  e2e::PaneSpec{"tool", {"sleep", "600"}}},
                 4, 3),
          linked((system.daemon().start(), system)), fleet(linked.fleet) {
        CanvasController::openPopOut(fleet) = [this](const PopOut& popOut) {
            opened.push_back(popOut);
        };
        fleet.addObserver([this](FleetProperty property) {
            if (property == FleetProperty::notice && fleet.notice())
                notices += *fleet.notice() + "\n";
        });
        fleet.commands.onCommandFailed = [this](const std::string& text) {
            notices += text + "\n";
        };
    }
    /// Every notice shown and every failed command, a line each.
    std::string notices;
    static std::string scenario() {
        return std::string(TOLVAN_SOURCE_DIR) +
               "/tools/panex-sim/scenarios/works-and-finishes.json";
    }
    const std::string& name() const { return linked.name; }
    /// The daemon's last snapshot, before predictions.
    const MachineSnapshot* raw() const {
        auto found = fleet.panexSnapshots().find(name());
        return found == fleet.panexSnapshots().end() ? nullptr : &found->second;
    }
    bool run(const std::function<bool()>& until, double seconds = 30) {
        return linked.main->runUntil(until, seconds);
    }
    /// Runs until every command is answered.
    bool settle() {
        return run([&] { return fleet.outbox().entries.empty(); });
    }
    const PanexAgent* named(const std::string& label) const {
        for (const PanexAgent& agent : raw()->agents)
            if (agent.name == label)
                return &agent;
        return nullptr;
    }
    AgentRef ref(const std::string& label) const { return {name(), named(label)->paneID}; }
    const TabLayout* rawLayout(const std::string& tab) const {
        for (const TabLayout& layout : *raw()->layouts)
            if (layout.tabID == tab)
                return &layout;
        return nullptr;
    }
    /// The tab's arrangement with the panes' names in its leaves ("R(one,D(two,three))").
    std::string arrangement(const std::string& tab) const {
        const TabLayout* layout = rawLayout(tab);
        std::optional<PaneTree> tree = layout ? PaneTree::fromLayout(*layout) : std::nullopt;
        if (!tree)
            return "none";
        std::function<std::string(const PaneTree&)> walk = [&](const PaneTree& t) -> std::string {
            if (t.isLeaf()) {
                for (const PanexAgent& agent : raw()->agents)
                    if (agent.paneID == t.paneID())
                        return agent.name.value_or("?");
                return "?";
            }
            return (t.direction() == "right" ? "R(" : "D(") + walk(t.first()) + "," +
                   walk(t.second()) + ")";
        };
        return walk(*tree);
    }
    /// The layouts held now for any of the tabs, by tab.
    std::map<std::string, std::string> held(const std::vector<std::string>& tabs) const {
        std::map<std::string, std::string> out;
        for (const std::string& tab : tabs)
            if (std::optional<TabLayout> layout = fleet.layoutHold.held(name(), tab))
                out[tab] = layoutLine(*layout);
        return out;
    }
    /// Runs until the multiplexer shows each of the layouts; false when it does not within 10
    /// seconds.
    bool shows(const std::map<std::string, std::string>& layouts) {
        return run(
            [&] {
                for (const auto& [tab, line] : layouts)
                    if (!rawLayout(tab) || layoutLine(*rawLayout(tab)) != line)
                        return false;
                return true;
            },
            10);
    }
    /// The labels of the space's tabs in order, each with its pane count.
    std::vector<std::string> tabsOf(const std::string& space) const {
        std::vector<std::string> out;
        for (const PanexTab& tab : fleet.tabs(name(), space))
            out.push_back(tab.label + ":" + std::to_string(tab.paneCount));
        return out;
    }
};

TEST(FleetPredictions, MovedPanesPopOutComeBackAndDockAsTheirHeldLayoutsShow) {
    MoveRig rig;
    ASSERT_TRUE(rig.run(
        [&] {
            return rig.raw() && rig.raw()->layouts && rig.raw()->agents.size() == 5 &&
                   rig.named("one") && rig.named("tool");
        },
        60));
    Fleet& fleet = rig.fleet;
    const std::string& name = rig.name();
    const std::string t1 = rig.named("one")->tabID;
    const std::string t2 = rig.named("four")->tabID;
    const std::string home = rig.named("one")->workspaceID;
    ASSERT_EQ(rig.arrangement(t1), "R(one,D(two,three))");

    // Pop "one" out: a new space named after it, the window opening once it exists.
    CanvasController(fleet).popOut(rig.ref("one"));
    ASSERT_TRUE(rig.run([&] { return !rig.opened.empty(); }));
    const auto moved = std::get<PopOuts::Moved>(rig.opened.at(0));
    EXPECT_EQ(moved.from.neighbor, rig.named("two")->paneID);
    ASSERT_TRUE(rig.run([&] { return rig.arrangement(t1) == "D(two,three)"; }, 10))
        << rig.arrangement(t1);
    EXPECT_EQ(rig.named("one")->workspaceID, moved.space);

    // Put it back: it docks beside "two" again and the old arrangement is rebuilt, held from
    // the reply that lands it until the last step.
    std::optional<std::optional<AgentRef>> arrived;
    CanvasController(fleet).putBack(name, moved.space, moved.from,
                                    [&](const std::optional<AgentRef>& pane) { arrived = pane; });
    std::optional<TabLayout> held;
    ASSERT_TRUE(rig.run([&] {
        held = fleet.layoutHold.held(name, t1);
        return held.has_value();
    }));
    ASSERT_TRUE(rig.run([&] { return arrived.has_value(); }));
    ASSERT_TRUE(rig.settle());
    EXPECT_FALSE(fleet.layoutHold.held(name, t1));
    ASSERT_TRUE(*arrived);
    EXPECT_EQ(**arrived, rig.ref("one"));
    rig.run([&] { return layoutLine(*rig.rawLayout(t1)) == layoutLine(*held); }, 10);
    EXPECT_EQ(layoutLine(*rig.rawLayout(t1)), layoutLine(*held));
    EXPECT_EQ(rig.arrangement(t1), "R(one,D(two,three))");
    EXPECT_TRUE(rig.tabsOf(moved.space).empty());

    // "two" dropped on the left edge of "three" in the same tab: the held layout is what the
    // multiplexer shows once the steps are done.
    ASSERT_TRUE(rig.run([&] {
        std::optional<TabLayout> shown = fleet.layout(name, t1);
        std::optional<PanexAgent> two = fleet.agent(rig.ref("two"));
        std::optional<PanexAgent> three = fleet.agent(rig.ref("three"));
        return shown && PaneTree::fromLayout(*shown) && two && two->tabID == t1 && three &&
               three->tabID == t1;
    }));
    CanvasController(fleet).movePane(rig.ref("two"), rig.ref("three"), PaneDropZone::left);
    held = fleet.layoutHold.held(name, t1);
    ASSERT_TRUE(held);
    ASSERT_TRUE(rig.settle());
    rig.run([&] { return layoutLine(*rig.rawLayout(t1)) == layoutLine(*held); }, 10);
    EXPECT_EQ(layoutLine(*rig.rawLayout(t1)), layoutLine(*held));
    EXPECT_EQ(rig.arrangement(t1), "R(one,R(two,three))");
    EXPECT_FALSE(fleet.layoutHold.held(name, t1));

    // "three" dropped on the top edge of "four" in the other tab, then into t1, then into a tab
    // of its own: each move inside the space holds the layouts of the tabs it changes, and those
    // are what the multiplexer then shows; the selection stays on the pane.
    fleet.setSelectedAgent(rig.ref("three"));
    CanvasController(fleet).movePane(rig.ref("three"), rig.ref("four"), PaneDropZone::top);
    std::map<std::string, std::string> holds = rig.held({t1, t2});
    EXPECT_EQ(holds.size(), 2u);
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.shows(holds)) << rig.arrangement(t2);
    EXPECT_EQ(rig.arrangement(t2), "R(D(three,four),tool)");
    EXPECT_EQ(fleet.selectedAgent(), rig.ref("three"));
    EXPECT_TRUE(rig.held({t1, t2}).empty());

    CanvasController(fleet).movePane(rig.ref("three"), fleet.tabs(name, home).front());
    holds = rig.held({t1, t2});
    EXPECT_EQ(holds.size(), 2u);
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.shows(holds)) << rig.arrangement(t1);
    EXPECT_EQ(rig.named("three")->tabID, t1);
    EXPECT_EQ(rig.arrangement(t2), "R(four,tool)");

    CanvasController(fleet).movePane(rig.ref("three"), home, name);
    holds = rig.held({t1});
    EXPECT_EQ(holds.size(), 1u);
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.shows(holds)) << rig.arrangement(t1);
    ASSERT_TRUE(rig.run([&] { return rig.tabsOf(home).size() == 3; }, 10));
    EXPECT_EQ(rig.arrangement(rig.named("three")->tabID), "three");
    EXPECT_EQ(fleet.selectedAgent(), rig.ref("three"));

    // The tab of "four" pops out whole into a space named after it, and goes back whole to its
    // old place among its space's tabs.
    const PanexTab second = fleet.tabs(name, home).at(1);
    ASSERT_EQ(second.tabID, t2);
    rig.opened.clear();
    CanvasController(fleet).popOut(name, second);
    ASSERT_TRUE(rig.run([&] { return !rig.opened.empty(); }));
    const auto tab = std::get<PopOuts::Moved>(rig.opened.at(0));
    const std::vector<std::string> out{second.label + ":2"};
    ASSERT_TRUE(rig.run([&] { return rig.tabsOf(tab.space) == out; }, 10))
        << rig.tabsOf(tab.space).size();
    EXPECT_EQ(rig.tabsOf(home).size(), 2u);
    CanvasController(fleet).putBack(name, tab.space, tab.from);
    ASSERT_TRUE(rig.settle());
    ASSERT_TRUE(rig.run(
        [&] {
            return rig.tabsOf(home).size() == 3 && rig.tabsOf(home).at(1) == second.label + ":2";
        },
        10))
        << rig.tabsOf(home).at(1);
    EXPECT_EQ(rig.arrangement(rig.named("four")->tabID), "R(four,tool)");

    // That tab saved as a template keeps each pane's program and nothing of its arguments (an
    // agent's by file name), and opens again as a new tab.
    CanvasController(fleet).saveTemplate(name, rig.named("four")->tabID, " Pair: ");
    ASSERT_TRUE(rig.run([&] { return fleet.notice() == "Saved Pair: 2 panes"; }, 30))
        << fleet.notice().value_or("no notice");
    const std::vector<std::string> entries = fleet.config().list("layout.templates");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("\"command\":[\"sleep\"]"), std::string::npos) << entries[0];
    EXPECT_NE(entries[0].find("\"command\":[\"panex-sim\"]"), std::string::npos) << entries[0];
    EXPECT_EQ(entries[0].find("600"), std::string::npos) << entries[0];
    EXPECT_EQ(entries[0].find("scenario"), std::string::npos) << entries[0];
    // Opening it asks the multiplexer for a new tab of that shape (here with programs that stay,
    // since the bare programs kept above end at once).
    std::string entry = "Long" + entries[0].substr(entries[0].find(':'));
    for (const std::string kept : {"[\"sleep\"]", "[\"panex-sim\"]"})
        entry.replace(entry.find(kept), kept.size(), "[\"sleep\",\"600\"]");
    std::optional<LayoutTemplate> reopened = LayoutTemplate::fromEntry(entry);
    ASSERT_TRUE(reopened);
    CanvasController(fleet).openTemplate(*reopened, name, home);
    ASSERT_TRUE(rig.settle());
    ASSERT_TRUE(rig.run([&] { return rig.tabsOf(home).back() == "Long:2"; }, 10))
        << ::testing::PrintToString(rig.tabsOf(home)) << "\n"
        << rig.notices;
    // The panes keep their names.
    EXPECT_EQ(rig.arrangement(fleet.tabs(name, home).back().tabID), "R(four,tool)");
}

TEST(FleetPredictions, APaneComingHomeFromItsWindowKeepsItsPlaceAndTheSelection) {
    MoveRig rig;
    Fleet& fleet = rig.fleet;
    auto listed = [&] {
        std::vector<std::string> names;
        for (const auto& [machine, agent] :
             SidebarSelection::listed(fleet.allAgents(), fleet.homePlaces))
            names.push_back(agent.name.value_or("?"));
        return names;
    };
    // The panes show in the snapshot before each is known as an agent and listed.
    const std::vector<std::string> before{"one", "two", "three", "four"};
    ASSERT_TRUE(rig.run(
        [&] {
            return rig.raw() && rig.raw()->layouts && rig.raw()->agents.size() == 5 &&
                   rig.named("two") && rig.named("tool") && listed() == before;
        },
        60))
        << ::testing::PrintToString(listed());
    const std::string home = rig.named("two")->workspaceID;
    const std::string left = rig.ref("two").pane;
    fleet.show(rig.ref("two"));

    CanvasController(fleet).popOut(rig.ref("two"));
    ASSERT_TRUE(rig.run([&] { return !rig.opened.empty(); }));
    const auto moved = std::get<PopOuts::Moved>(rig.opened.at(0));
    ASSERT_TRUE(rig.run([&] { return rig.named("two")->workspaceID == moved.space; }, 10));
    // Closing its window brings it home under another identifier, in its old place in the list
    // and selected again.
    PopOutFace::closed(fleet, moved, false);
    ASSERT_TRUE(rig.run(
        [&] {
            const PanexAgent* two = rig.named("two");
            return two && two->workspaceID == home && fleet.selectedAgent() == rig.ref("two") &&
                   listed() == before;
        },
        30))
        << (fleet.selectedAgent() ? fleet.selectedAgent()->pane : "no selection") << " "
        << ::testing::PrintToString(listed());
    EXPECT_NE(rig.ref("two").pane, left);
    EXPECT_EQ(fleet.selectedSpace(), home);
    ASSERT_TRUE(rig.settle());
}

} // namespace fleetprediction
