// Pane, tab and space actions through the fleet's action road against real tolvand and panex-sim:
// the snapshot the fleet shows as soon as an action is sent (its prediction) must look like the
// next snapshot the daemon pushes once the multiplexer carried the action out, and once the
// reply settled the command the fleet shows exactly the daemon's snapshot.

#include "DaemonFleet.hpp"
#include "app/fleet/Fleet.hpp"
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
    // One line per workspace in the order of its number, so a space predicted at the wrong place
    // makes two views differ.
    std::vector<std::string> spaces;
    std::vector<std::string> tabs;
    // A set, so the order in which a snapshot lists its agents does not count, while the tab and
    // space each pane sits in do.
    std::set<std::string> panes;
    std::map<std::string, std::string> layouts;
    bool operator==(const View&) const = default;
};

// gtest prints both views through this when a comparison fails, one entry a line, so the differing
// one can be found.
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

// Takes the snapshot by value because it sorts the workspaces in place. Absent tabs or layouts
// give empty lists, so a snapshot without them compares equal to one whose lists are empty.
View viewOf(MachineSnapshot s) {
    View v;
    std::stable_sort(s.workspaces.begin(), s.workspaces.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    for (const auto& ws : s.workspaces)
        v.spaces.push_back(ws.workspaceID + " " + ws.label + " tabs " +
                           std::to_string(ws.tabCount) + " panes " + std::to_string(ws.paneCount));
    // Tabs keep the snapshot's own order, so a prediction that adds a tab at another position than
    // the daemon does is caught.
    if (s.tabs)
        for (const auto& tab : *s.tabs)
            v.tabs.push_back(tab.tabID + " in " + tab.workspaceID + " " + tab.label + " panes " +
                             std::to_string(tab.paneCount));
    for (const auto& agent : s.agents)
        v.panes.insert(agent.paneID + " in " + agent.tabID + " " + agent.workspaceID + " named " +
                       agent.name.value_or("-"));
    if (s.layouts)
        for (const auto& layout : *s.layouts) {
            std::string text = layout.zoomed ? "zoomed" : "";
            // Keyed by pane ID so that the order of the frames does not count. Split ratios are
            // not written out: a moved split shows only through the rectangles, as in "
            // p1@0,0,40x20" becoming " p1@0,0,24x20".
            std::map<std::string, std::string> frames;
            for (const auto& frame : layout.panes)
                frames[frame.paneID] =
                    std::to_string(frame.rect.x) + "," + std::to_string(frame.rect.y) + "," +
                    std::to_string(frame.rect.width) + "x" + std::to_string(frame.rect.height);
            for (const auto& [pane, rect] : frames)
                text += " " + pane + "@" + rect;
            v.layouts[layout.tabID] = text;
        }
    return v;
}

// The result points into `s` and lasts only as long as it does. `s.layouts` must be set; a pane
// that no layout holds gives null.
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
    // The daemon's snapshot without any prediction, looked up anew on each call because a push may
    // replace it; null until the first one has come.
    auto raw = [&]() -> const MachineSnapshot* {
        auto found = fleet.panexSnapshots().find(name);
        return found == fleet.panexSnapshots().end() ? nullptr : &found->second;
    };
    // The steps index two agents and read the layouts without checking, so both must be there
    // before the first step.
    ASSERT_TRUE(
        main->runUntil([&] { return raw() && raw()->layouts && raw()->agents.size() == 2; }, 60));

    // Each step makes its action from the snapshot the fleet shows.
    using Make = std::function<PanexAction(const MachineSnapshot&)>;
    auto pane = [](const MachineSnapshot& s, std::size_t i) { return s.agents.at(i).paneID; };
    // The order matters, as the steps share one running system: the first split gives the ratio
    // step a split to move, and zooming out changes something only after zooming in.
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
        // A copy, because some actions are made with a pointer to the snapshot; it stays valid for
        // the whole step while the fleet replaces its own.
        const MachineSnapshot before = *fleet.machine(name)->snapshot();
        const View beforeView = viewOf(*raw());
        PanexAction action = make(before);
        std::optional<CommandReply> reply;
        fleet.run(name, action, [&](const CommandReply& r) {
            if (r.isFinal())
                reply = r;
        });
        // Read before runUntil turns the loop again, so that it holds the prediction rather than a
        // snapshot pushed later.
        const View shown = viewOf(*fleet.machine(name)->snapshot());
        ASSERT_TRUE(main->runUntil([&] { return reply.has_value(); }, 30));
        ASSERT_NE(reply->status, CommandReply::Status::failed) << reply->error.value_or("");
        // The reply may come before the push that shows its effect, hence a second wait. It ends
        // at the first view that differs from the old one, so a step that changes nothing a View
        // holds would time out here.
        ASSERT_TRUE(main->runUntil([&] { return !(viewOf(*raw()) == beforeView); }, 30))
            << "the daemon never showed the action";
        if (action.predict) {
            ++predicted;
            // The wait above already proved that the daemon's view changed, so an empty prediction
            // would fail the next check too; this one says why.
            EXPECT_NE(shown, beforeView) << "the prediction showed nothing";
            EXPECT_EQ(viewOf(*raw()), shown);
        }
        // Settled: nothing of the command is left over the daemon's snapshot.
        EXPECT_TRUE(fleet.outbox().entries.empty());
        EXPECT_EQ(viewOf(*fleet.machine(name)->snapshot()), viewOf(*raw()));
    }
    // An action without a prediction skips the comparison above, so the count must reach all
    // eleven steps or the loop could pass having compared nothing.
    EXPECT_EQ(predicted, static_cast<int>(steps.size()));
}

} // namespace fleetprediction
