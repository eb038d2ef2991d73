// The tab layout operations without a daemon: which split actions an arrangement sends (and on
// what each predicts), rearrangements held until their steps are answered, and a batch whose
// steps fail; the canvas's resize drags (cells in points, ratios sent only on release, outer
// splits first), the drop zones of a carried pane, and what the object dialogs do on confirmation.

#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/ObjectDialog.hpp"
#include "app/canvas/ObjectMenus.hpp"
#include "app/canvas/PaneLayout.hpp"
#include "app/canvas/PaneMovePreview.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/palette/PaletteController.hpp"
#include "core/overview/PaneTree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace tolvan;
using apptest::TempDir;

namespace canvaslayouts {

/// One tab t1 in space w1 laid out as `tree` in an 90 x 30 area, with an agent per pane.
MachineSnapshot tabOf(const PaneTree& tree, bool zoomed = false) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    TabLayout layout;
    layout.tabID = "t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 90, 30};
    layout = laying(layout, tree);
    layout.zoomed = zoomed;
    if (zoomed)
        layout.focusedPaneID = tree.panes().front();
    s.layouts = std::vector<TabLayout>{layout};
    s.tabs = std::vector<PanexTab>{
        PanexTab{"t1", "w1", 1, "t1", {}, static_cast<std::int64_t>(tree.panes().size())}};
    for (const std::string& pane : tree.panes()) {
        PanexAgent agent;
        agent.paneID = pane;
        agent.tabID = "t1";
        agent.workspaceID = "w1";
        agent.agent = "claude";
        s.agents.push_back(agent);
    }
    return s;
}

PaneTree threeAcross(double first, double second) {
    return PaneTree::split(
        "right", first, PaneTree::leaf("p1"),
        PaneTree::split("right", second, PaneTree::leaf("p2"), PaneTree::leaf("p3")));
}

struct LayoutFleet {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;

    explicit LayoutFleet(const MachineSnapshot& snapshot) {
        fleet = apptest::offlineFleet(dir.path(), main, snapshot);
    }
    /// The method and ratio (or other parameters) of every command in the outbox.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const Outbox::Entry& entry : fleet->outbox().entries) {
            const auto* panex = entry.command.action.as<CommandActions::Panex>();
            if (!panex)
                continue;
            std::string line = panex->method;
            if (const JSON* ratio = panex->params.find("ratio"))
                line += " " + ratio->serialized();
            out.push_back(line);
        }
        return out;
    }
    std::vector<double> shownRatios() const {
        std::vector<double> out;
        const TabLayout shown = *fleet->layout("A", "t1");
        for (const LayoutSplit& split : *shown.splits)
            out.push_back(split.ratio);
        return out;
    }
};

TEST(CanvasLayouts, SplitRatiosAreClampedAndOnlyChangedSplitsAreSent) {
    LayoutFleet f(tabOf(threeAcross(0.3, 0.6)));
    TabLayout layout = *f.fleet->layout("A", "t1");
    CanvasController(*f.fleet).setSplit("A", layout, layout.splits->at(0).id, 0.05);
    CanvasController(*f.fleet).setSplit("A", layout, layout.splits->at(0).id, 0.97);
    CanvasController(*f.fleet).setSplit("A", layout, "no such split", 0.5);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"layout.set_split_ratio 0.1",
                                                  "layout.set_split_ratio 0.9"}));

    // Evening out three panes across sends two actions, the second predicted on the first.
    LayoutFleet even(tabOf(threeAcross(0.3, 0.6)));
    CanvasController(*even.fleet).evenOut("A", "t1");
    ASSERT_EQ(even.sent().size(), 2u);
    std::vector<double> ratios = even.shownRatios();
    std::vector<double> wanted;
    for (const auto& [path, ratio] : threeAcross(0.3, 0.6).evened().splitRatios())
        wanted.push_back(ratio);
    ASSERT_EQ(ratios.size(), wanted.size());
    for (std::size_t i = 0; i < ratios.size(); ++i)
        EXPECT_NEAR(ratios[i], wanted[i], 0.02);

    // Within 0.002 of the wanted ratio: nothing to send.
    LayoutFleet close(
        tabOf(PaneTree::split("right", 0.501, PaneTree::leaf("p1"), PaneTree::leaf("p2"))));
    CanvasController(*close.fleet)
        .applySplitRatios(
            "A", *close.fleet->layout("A", "t1"),
            PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2")));
    EXPECT_TRUE(close.sent().empty());
}

TEST(CanvasLayouts, ArrangingAnotherShapeUnzoomsHoldsThePredictionAndReleasesItAtTheEnd) {
    PaneTree sideBySide = PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2"));
    PaneTree stacked = PaneTree::split("down", 0.5, PaneTree::leaf(), PaneTree::leaf());
    LayoutFleet f(tabOf(sideBySide, true));
    EXPECT_TRUE(CanvasController(*f.fleet).canArrange("A", "t1"));
    EXPECT_FALSE(CanvasController(*f.fleet).canArrange("A", "t9"));
    // A different pane count does nothing.
    CanvasController(*f.fleet).arrange(
        "A", "t1", PaneTree::arrangement(PaneTree::allArrangements().front(), 3));
    EXPECT_TRUE(f.sent().empty());

    CanvasController(*f.fleet).arrange("A", "t1", stacked);
    std::vector<std::string> sent = f.sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), "pane.zoom");
    std::optional<TabLayout> held = f.fleet->layoutHold.held("A", "t1");
    ASSERT_TRUE(held);
    EXPECT_EQ(PaneTree::fromLayout(*held)->text(), stacked.withPanes({"p1", "p2"}).text());
    // The steps are answered: the last one's reply releases the hold.
    std::vector<std::string> ids;
    for (const Outbox::Entry& entry : f.fleet->outbox().entries)
        ids.push_back(entry.command.id);
    for (std::size_t i = 1; i + 1 < ids.size(); ++i) {
        f.fleet->commands.recordReply(
            {ids[i], CommandReply::Status::done, std::nullopt, std::nullopt}, "A");
        EXPECT_TRUE(f.fleet->layoutHold.held("A", "t1"));
    }
    f.fleet->commands.recordReply(
        {ids.back(), CommandReply::Status::done, std::nullopt, std::nullopt}, "A");
    EXPECT_FALSE(f.fleet->layoutHold.held("A", "t1"));

    // The same shape only adjusts ratios.
    LayoutFleet same(tabOf(sideBySide));
    CanvasController(*same.fleet)
        .arrange("A", "t1", PaneTree::split("right", 0.7, PaneTree::leaf(), PaneTree::leaf()));
    EXPECT_EQ(same.sent(), (std::vector<std::string>{"layout.set_split_ratio 0.7"}));
    EXPECT_FALSE(same.fleet->layoutHold.held("A", "t1"));
}

TEST(CanvasLayouts, AFailedStepOrAnEmptyBatchEndsTheBatchAndSwappingAPaneWithItselfSendsNothing) {
    LayoutFleet f(tabOf(PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2"))));
    int ended = 0;
    CanvasController(*f.fleet).sendSteps({}, "A", [&] { ++ended; });
    EXPECT_EQ(ended, 1);
    CanvasController(*f.fleet).sendSteps({{"pane.swap", {}}, {"pane.zoom", {}}}, "A",
                                         [&] { ++ended; });
    EXPECT_EQ(ended, 1);
    f.fleet->commands.recordReply(
        CommandReply::failed(f.fleet->outbox().entries[0].command.id, "no"), "A");
    EXPECT_EQ(ended, 2);
    CanvasController(*f.fleet).sendSteps({{"pane.swap", {}}}, "nowhere", [&] { ++ended; });
    EXPECT_EQ(ended, 3);
    std::size_t before = f.fleet->outbox().entries.size();
    CanvasController(*f.fleet).swapPanes("A", "p1", "p1");
    EXPECT_EQ(f.fleet->outbox().entries.size(), before);
    CanvasController(*f.fleet).swapPanes("A", "p1", "p2");
    EXPECT_EQ(f.fleet->outbox().entries.size(), before + 1);
}

TEST(LayoutHolds, ANewerHoldWinsAndHoldsExpire) {
    LayoutHold hold;
    LayoutHold::Clock::time_point now = LayoutHold::Clock::now();
    hold.now = [&] { return now; };
    TabLayout layout;
    layout.tabID = "t1";
    long older = hold.hold(layout, "A");
    long newer = hold.hold(layout, "A");
    hold.release("A", "t1", older);
    EXPECT_TRUE(hold.held("A", "t1"));
    now += std::chrono::seconds(10);
    EXPECT_FALSE(hold.held("A", "t1"));
    hold.release("A", "t1", newer);
    EXPECT_FALSE(hold.held("A", "t1"));
}

TEST(LayoutHolds, TokensCountEveryHoldAndEachHoldEndsByItselfTenSecondsOnUnlessReplaced) {
    LayoutHold hold;
    std::vector<std::pair<double, std::function<void()>>> timers;
    hold.later = [&](double seconds, std::function<void()> work) {
        timers.emplace_back(seconds, std::move(work));
    };
    int heard = 0;
    hold.changed = [&] { ++heard; };
    TabLayout t1, t2;
    t1.tabID = "t1";
    t2.tabID = "t2";
    // One count over every tab and machine, from 1.
    EXPECT_EQ(hold.hold(t1, "m"), 1);
    EXPECT_EQ(hold.hold(t2, "m"), 2);
    EXPECT_EQ(hold.hold(t1, "n"), 3);
    EXPECT_EQ(heard, 3);
    ASSERT_EQ(timers.size(), 3u);
    for (const auto& timer : timers)
        EXPECT_EQ(timer.first, 10);

    // Nobody releases t2 of m: its timer ends it and the views hear so.
    timers[1].second();
    EXPECT_FALSE(hold.held("m", "t2"));
    EXPECT_EQ(heard, 4);
    // t1 of m held again: the first hold's timer finds a newer hold and leaves it; a second
    // release of a token does nothing either.
    t1.workspaceID = "w2";
    const long newer = hold.hold(t1, "m");
    EXPECT_EQ(newer, 4);
    timers[0].second();
    ASSERT_TRUE(hold.held("m", "t1"));
    EXPECT_EQ(hold.held("m", "t1")->workspaceID, "w2");
    hold.release("m", "t1", newer);
    const int before = heard;
    hold.release("m", "t1", newer);
    timers[3].second();
    EXPECT_EQ(heard, before) << "nothing left to end, nothing to hear";
    EXPECT_FALSE(hold.held("m", "t1"));
    EXPECT_TRUE(hold.held("n", "t1")) << "another machine's hold of a tab of the same id stays";
}

TEST(LayoutHolds, AMachineWhoseNameHoldsTheSeparatorKeepsItsTabsApart) {
    // Machine "a|b" with tab "c" and machine "a" with tab "b|c" are two tabs: neither's hold is
    // the other's, and the holds of "a" never make a tab of "a|b" pass.
    LayoutHold hold;
    TabLayout c;
    c.tabID = "c";
    c.workspaceID = "w1";
    c.panes = {PaneFrame{"p1", {}}};
    TabLayout bc;
    bc.tabID = "b|c";
    bc.workspaceID = "w1";
    bc.panes = {PaneFrame{"p2", {}}};
    hold.hold(c, "a|b");
    EXPECT_FALSE(hold.held("a", "b|c"));
    EXPECT_EQ(hold.tab("a", "w1"), std::nullopt);
    EXPECT_FALSE(hold.isPassing("a", "t9", {"p1"}));
    hold.hold(bc, "a");
    EXPECT_EQ(hold.held("a", "b|c")->panes.front().paneID, "p2");
    EXPECT_EQ(hold.held("a|b", "c")->panes.front().paneID, "p1");
    EXPECT_FALSE(hold.isPassing("a|b", "t9", {"p2"}));
    EXPECT_TRUE(hold.isPassing("a|b", "t9", {"p1"}));
}

TEST(LayoutHolds, ATabWhosePanesAllSitInAnotherHeldTabIsPassing) {
    LayoutHold hold;
    TabLayout t2;
    t2.tabID = "t2";
    t2.workspaceID = "w1";
    t2.panes = {PaneFrame{"p1", {}}, PaneFrame{"p2", {}}};
    hold.hold(t2, "m");
    TabLayout other;
    other.tabID = "t8";
    other.workspaceID = "w1";
    other.panes = {PaneFrame{"p9", {}}};
    hold.hold(other, "n");

    struct Case {
        std::string machine, tab;
        std::vector<std::string> panes;
        bool passing;
    };
    for (const Case& c : std::vector<Case>{{"m", "t3", {"p1"}, true},
                                           {"m", "t3", {"p1", "p2"}, true},
                                           {"m", "t3", {"p1", "p9"}, false},
                                           {"m", "t2", {"p1"}, false}, // held itself
                                           {"m", "t3", {}, false},
                                           {"n", "t3", {"p1"}, false}, // another machine's hold
                                           {"m", "t3", {"p9"}, false}})
        EXPECT_EQ(hold.isPassing(c.machine, c.tab, c.panes), c.passing)
            << c.machine << " " << c.tab << " " << c.panes.size();

    EXPECT_EQ(hold.tab("m", "w1"), "t2");
    EXPECT_EQ(hold.tab("n", "w1"), "t8");
    EXPECT_EQ(hold.tab("m", "w2"), std::nullopt);
}

TEST(PaneResizes, CellsFollowTheDragAndOneReleaseSendsOneActionPerSplitOuterFirst) {
    LayoutFleet f(tabOf(threeAcross(0.5, 0.5)));
    const TabLayout layout = *f.fleet->layout("A", "t1");
    // The outer split is the one whose rectangle is largest, whatever the multiplexer's order.
    std::vector<LayoutSplit> splits = *layout.splits;
    std::ranges::sort(splits, [](const LayoutSplit& a, const LayoutSplit& b) {
        return a.rect.width * a.rect.height > b.rect.width * b.rect.height;
    });
    const std::string outer = splits.front().id, inner = splits.back().id;

    PaneResize drag;
    drag.divider(layout, "no such split", 100, 0, 1000, 300);
    EXPECT_FALSE(drag.active());
    // Past either end the ratio stops at 0.1 and 0.9; the line follows the pointer's place.
    drag.divider(layout, outer, 20, 0, 1000, 300);
    EXPECT_DOUBLE_EQ(drag.ratios()->at(outer), 0.1);
    drag.divider(layout, outer, 980, 0, 1000, 300);
    EXPECT_DOUBLE_EQ(drag.ratios()->at(outer), 0.9);
    drag.divider(layout, outer, 300, 0, 1000, 300);
    PaneLayoutGeometry moving = PaneLayoutGeometry::of(layout, drag.ratios(), 1000, 300, 8);
    ASSERT_EQ(moving.cells.size(), 3u);
    EXPECT_NEAR(moving.cells[0].width, 300 - 8, 1e-6) << "the first pane follows at once";
    EXPECT_TRUE(f.sent().empty()) << "nothing goes out before the release";

    drag.release(*f.fleet, "A", layout);
    EXPECT_FALSE(drag.active());
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"layout.set_split_ratio 0.3"}));

    // Both splits at once (as a knob drag gives): the outer goes first, and the inner one's
    // action is built on the layout the outer one's new ratio gives.
    LayoutFleet both(tabOf(threeAcross(0.5, 0.5)));
    PaneResize::commit(*both.fleet, "A", layout, {{inner, 0.25}, {outer, 0.7}, {"gone", 0.4}});
    EXPECT_EQ(both.sent(), (std::vector<std::string>{"layout.set_split_ratio 0.7",
                                                     "layout.set_split_ratio 0.25"}));
}

TEST(PaneResizes, ADividerDraggedWhileANewLayoutArrivesFollowsTheNewOne) {
    // The inner divider of three panes across, its split starting where the outer ratio puts it.
    auto innerOf = [](const TabLayout& layout) {
        std::vector<LayoutSplit> splits = *layout.splits;
        std::ranges::sort(splits, [](const LayoutSplit& a, const LayoutSplit& b) {
            return a.rect.width * a.rect.height < b.rect.width * b.rect.height;
        });
        return splits.front().id;
    };
    LayoutFleet half(tabOf(threeAcross(0.5, 0.5)));
    LayoutFleet third(tabOf(threeAcross(0.3, 0.5)));
    const TabLayout before = *half.fleet->layout("A", "t1");
    const TabLayout after = *third.fleet->layout("A", "t1");
    const std::string inner = innerOf(before);
    ASSERT_EQ(innerOf(after), inner);
    // The ratio that puts the inner line at three quarters of the width.
    auto atThreeQuarters = [&](const TabLayout& layout) {
        for (const UnitDivider& d : layout.unitDividers())
            if (d.splitID == inner)
                return (0.75 - d.axisStart) / d.axisLength;
        return -1.0;
    };
    ASSERT_GT(atThreeQuarters(after) - atThreeQuarters(before), 0.05);
    PaneResize drag;
    drag.divider(before, inner, 750, 0, 1000, 300);
    EXPECT_NEAR(drag.ratios()->at(inner), atThreeQuarters(before), 1e-9);
    // A snapshot moved the outer divider mid-drag: the same pointer place is another ratio of
    // the inner split, which now starts further left.
    drag.divider(after, inner, 750, 0, 1000, 300);
    EXPECT_NEAR(drag.ratios()->at(inner), atThreeQuarters(after), 1e-9);
    drag.divider(before, inner, 750, 0, 1000, 300);
    EXPECT_NEAR(drag.ratios()->at(inner), atThreeQuarters(before), 1e-9);
}

TEST(PaneResizes, GeometryInPointsAtRestZoomedAndAlone) {
    const TabLayout two =
        tabOf(PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2")))
            .layouts->front();
    struct Case {
        double gap, x, width;
    };
    for (const Case& c : std::vector<Case>{{8, 4, 492}, {6, 3, 494}}) {
        PaneLayoutGeometry g = PaneLayoutGeometry::of(two, std::nullopt, 1000, 400, c.gap);
        EXPECT_DOUBLE_EQ(g.cells[0].x, c.x) << c.gap;
        EXPECT_DOUBLE_EQ(g.cells[0].width, c.width) << c.gap;
        ASSERT_EQ(g.dividers.size(), 1u);
        // A 10-point strip centred on the line through the gutter, as tall as the split.
        EXPECT_DOUBLE_EQ(g.dividers[0].x, 495);
        EXPECT_DOUBLE_EQ(g.dividers[0].height, 400);
    }
    TabLayout zoomed = two;
    zoomed.zoomed = true;
    zoomed.focusedPaneID = "p2";
    PaneLayoutGeometry z = PaneLayoutGeometry::of(zoomed, std::nullopt, 1000, 400, 8);
    ASSERT_EQ(z.cells.size(), 1u);
    EXPECT_EQ(z.cells[0].pane, "p2");
    EXPECT_DOUBLE_EQ(z.cells[0].width, 992);
    EXPECT_TRUE(z.dividers.empty());
    EXPECT_TRUE(z.knobs.empty());
    const TabLayout alone = tabOf(PaneTree::leaf("p1")).layouts->front();
    EXPECT_TRUE(PaneLayoutGeometry::of(alone, std::nullopt, 1000, 400, 8).dividers.empty());
}

/// Four panes, two columns of two: one knob where the columns' line crosses both rows' lines.
PaneTree fourInAGrid(double across) {
    return PaneTree::split(
        "right", across, PaneTree::split("down", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2")),
        PaneTree::split("down", 0.5, PaneTree::leaf("p3"), PaneTree::leaf("p4")));
}

/// The grid's one corner: its knob's key, the columns' split and the two rows' splits.
struct GridCorner {
    std::string key, across;
    std::vector<std::string> rows;
};
GridCorner gridCorner(const TabLayout& layout) {
    GridCorner out;
    const std::vector<UnitCorner> corners = unitCorners(layout);
    if (corners.size() != 1)
        return out;
    for (const std::string& id : corners.front().id())
        out.key += (out.key.empty() ? "" : ",") + id;
    for (const UnitDivider& d : corners.front().dividers)
        if (d.sideBySide)
            out.across = d.splitID;
        else
            out.rows.push_back(d.splitID);
    return out;
}

/// The ratios of the commands sent, in order.
std::vector<double> sentRatios(const LayoutFleet& f) {
    std::vector<double> out;
    for (const std::string& line : f.sent())
        out.push_back(std::stod(line.substr(line.find(' ') + 1)));
    return out;
}

TEST(PaneResizes, AKnobMovesEveryDividerOfItsCornerFromWhereItsDragBeganWithinTheLimits) {
    LayoutFleet f(tabOf(fourInAGrid(0.5)));
    const TabLayout layout = *f.fleet->layout("A", "t1");
    const GridCorner corner = gridCorner(layout);
    ASSERT_FALSE(corner.across.empty());
    ASSERT_EQ(corner.rows.size(), 2u) << "the columns' line crosses both rows' lines";

    // Dragged by (dx, dy) points in a 1000 x 400 area: the columns' line goes to x, both rows'
    // lines together to y, each kept within a tenth of its split's ends.
    struct Case {
        double dx, dy, x, y;
    };
    for (const Case& c : std::vector<Case>{{100, -40, 0.6, 0.4},
                                           {-150, 60, 0.35, 0.65},
                                           {0, 0, 0.5, 0.5},
                                           {-2000, 2000, 0.1, 0.9},
                                           {2000, -2000, 0.9, 0.1}}) {
        PaneResize drag;
        drag.knob(layout, corner.key, c.dx, c.dy, 1000, 400);
        ASSERT_TRUE(drag.active()) << c.dx << "," << c.dy;
        const std::map<std::string, double>& ratios = *drag.ratios();
        EXPECT_EQ(ratios.size(), 3u) << c.dx << "," << c.dy;
        EXPECT_NEAR(ratios.at(corner.across), c.x, 1e-9) << c.dx << "," << c.dy;
        for (const std::string& row : corner.rows)
            EXPECT_NEAR(ratios.at(row), c.y, 1e-9) << c.dx << "," << c.dy;
        // The knob stands where the cells meet in the preview.
        const PaneLayoutGeometry preview =
            PaneLayoutGeometry::of(layout, drag.ratios(), 1000, 400, 8);
        ASSERT_EQ(preview.knobs.size(), 1u);
        EXPECT_NEAR(preview.knobs[0].x, 1000 * c.x, 1e-6) << c.dx << "," << c.dy;
        EXPECT_NEAR(preview.knobs[0].y, 400 * c.y, 1e-6) << c.dx << "," << c.dy;
    }

    // Each pointer event measures from the corner as it stood when the drag began, even when a
    // snapshot has moved the corner since.
    PaneResize drag;
    drag.knob(layout, corner.key, 100, 0, 1000, 400);
    const TabLayout moved = *LayoutFleet(tabOf(fourInAGrid(0.7))).fleet->layout("A", "t1");
    drag.knob(moved, corner.key, 50, 0, 1000, 400);
    EXPECT_NEAR(drag.ratios()->at(corner.across), 0.55, 1e-9);
    EXPECT_TRUE(f.sent().empty()) << "nothing goes out before the release";
    // One release: one action per split of the corner, the columns' (the largest) first.
    drag.release(*f.fleet, "A", layout);
    EXPECT_FALSE(drag.active());
    EXPECT_EQ(sentRatios(f).size(), 3u);
    if (sentRatios(f).size() == 3u) {
        EXPECT_NEAR(sentRatios(f)[0], 0.55, 1e-9);
        EXPECT_NEAR(sentRatios(f)[1], 0.5, 1e-9);
        EXPECT_NEAR(sentRatios(f)[2], 0.5, 1e-9);
    }

    // A corner that is not there, or a place that is no number, starts no drag.
    PaneResize none;
    none.knob(layout, "no,such,corner", 100, 0, 1000, 400);
    EXPECT_FALSE(none.active());
    none.knob(layout, corner.key, std::nan(""), 0, 1000, 400);
    EXPECT_FALSE(none.active());
    none.knob(layout, corner.key, std::numeric_limits<double>::infinity(), 0, 1000, 400);
    EXPECT_FALSE(none.active());
}

TEST(PaneResizes, AKnobsKeyboardStepsMoveItsCornerAFortiethAndSendEverySplitOfIt) {
    // "Move corner left", "right", "up" and "down", from the corner at rest; at a limit the
    // step goes no further.
    struct Case {
        const char* name;
        double across;
        int dx, dy;
        double x, y;
    };
    for (const Case& c : std::vector<Case>{{"left", 0.5, -1, 0, 0.475, 0.5},
                                           {"right", 0.5, 1, 0, 0.525, 0.5},
                                           {"up", 0.5, 0, -1, 0.5, 0.475},
                                           {"down", 0.5, 0, 1, 0.5, 0.525},
                                           {"right at the limit", 0.9, 1, 0, 0.9, 0.5}}) {
        LayoutFleet f(tabOf(fourInAGrid(c.across)));
        const TabLayout layout = *f.fleet->layout("A", "t1");
        const GridCorner corner = gridCorner(layout);
        ASSERT_EQ(corner.rows.size(), 2u) << c.name;
        const std::map<std::string, double> ratios =
            PaneResize::step(layout, corner.key, c.dx, c.dy);
        ASSERT_EQ(ratios.size(), 3u) << c.name;
        EXPECT_NEAR(ratios.at(corner.across), c.x, 1e-9) << c.name;
        for (const std::string& row : corner.rows)
            EXPECT_NEAR(ratios.at(row), c.y, 1e-9) << c.name;
        // Every split of the corner gets an action, the unmoved ones at their own ratio.
        PaneResize::commit(*f.fleet, "A", layout, ratios);
        const std::vector<double> sent = sentRatios(f);
        ASSERT_EQ(sent.size(), 3u) << c.name;
        EXPECT_NEAR(sent[0], c.x, 1e-9) << c.name;
        EXPECT_NEAR(sent[1], c.y, 1e-9) << c.name;
        EXPECT_NEAR(sent[2], c.y, 1e-9) << c.name;
    }
    const TabLayout layout = tabOf(fourInAGrid(0.5)).layouts->front();
    EXPECT_TRUE(PaneResize::step(layout, "no,such,corner", 1, 0).empty());
}

TEST(PaneResizes, CellsMoveToANewLayoutOfTheirTabOnlyWhileNothingIsDragged) {
    const TabLayout half = tabOf(fourInAGrid(0.5)).layouts->front();
    const TabLayout wider = tabOf(fourInAGrid(0.7)).layouts->front();
    const TabLayout zoomed = tabOf(fourInAGrid(0.5), true).layouts->front();
    TabLayout refocused = half;
    refocused.focusedPaneID = "p3";
    TabLayout otherTab = wider;
    otherTab.tabID = "t2";
    struct Case {
        const char* name;
        std::optional<TabLayout> before, after;
        bool dragging, animates;
    };
    for (const Case& c :
         std::vector<Case>{{"new ratios", half, wider, false, true},
                           {"zoomed", half, zoomed, false, true},
                           {"new ratios while a divider is dragged", half, wider, true, false},
                           {"another tab", half, otherTab, false, false},
                           {"the first layout", std::nullopt, half, false, false},
                           {"no layout any more", half, std::nullopt, false, false},
                           {"every pane where it was", half, refocused, false, false}})
        EXPECT_EQ(PaneResize::animates(c.before, c.after, c.dragging), c.animates) << c.name;
}

TEST(PaneDrops, TheNearestEdgeOrTheCentreWhenAllowed) {
    struct Case {
        double x, y;
        bool centre;
        PaneDropZone zone;
    };
    // A 200 x 100 cell.
    for (const Case& c : std::vector<Case>{
             {10, 50, true, PaneDropZone::left},
             {190, 50, true, PaneDropZone::right},
             {100, 5, true, PaneDropZone::top},
             {100, 95, true, PaneDropZone::bottom},
             {100, 50, true, PaneDropZone::center},
             {100, 50, false, PaneDropZone::left}, // across tabs: ties go to left
             {50, 25, true, PaneDropZone::center}, // a quarter from two edges still centres
             {49, 50, true, PaneDropZone::left},
             {100, 30, false, PaneDropZone::top},
             {-20, 50, true, PaneDropZone::left}, // outside: still the nearest edge
             {100, 150, true, PaneDropZone::bottom},
         })
        EXPECT_EQ(nearestDropZone(c.x, c.y, 200, 100, c.centre), c.zone)
            << c.x << "," << c.y << " centre " << c.centre;
    for (const char* name : {"left", "right", "top", "bottom", "center"})
        EXPECT_STREQ(dropZoneName(*dropZoneNamed(name)), name);
    EXPECT_FALSE(dropZoneNamed("middle"));
}

TEST(ObjectDialogs, EachKindActsOnlyOnTheObjectItIsFor) {
    LayoutFleet f(tabOf(threeAcross(0.5, 0.5)));
    const PanexObject tab = PanexObject::tab("A", "t1"), pane = PanexObject::pane({"A", "p1"});
    std::vector<std::pair<AgentRef, std::string>> watched;
    auto watch = [&](const AgentRef& ref, const std::string& text) {
        watched.emplace_back(ref, text);
    };
    auto confirm = [&](ObjectRequest::Kind kind, const PanexObject& object,
                       const std::string& text) {
        ObjectDialogFace::confirmed(*f.fleet, ObjectRequest{"r", kind, object}, text, watch);
    };
    // Save layout of a pane: nothing; of the tab: stored under the name.
    confirm(ObjectRequest::Kind::saveLayout, pane, "Three");
    EXPECT_TRUE(CanvasController(*f.fleet).savedLayouts().empty());
    confirm(ObjectRequest::Kind::saveLayout, tab, "Three");
    ASSERT_EQ(CanvasController(*f.fleet).savedLayouts().size(), 1u);
    // A watch of a tab: nothing; of a pane: the palette's watch, with the text as typed (a
    // blank one too, which the watch itself turns down with its notice).
    confirm(ObjectRequest::Kind::watchOutput, tab, "done");
    confirm(ObjectRequest::Kind::watchOutput, pane, " ");
    confirm(ObjectRequest::Kind::watchOutput, pane, "done ");
    using Watched = std::vector<std::pair<AgentRef, std::string>>;
    EXPECT_EQ(watched, (Watched{{{"A", "p1"}, " "}, {{"A", "p1"}, "done "}}));

    // What each dialog says, and the field it opens with.
    const ObjectDialogFace none = ObjectDialogFace::of(*f.fleet, std::nullopt);
    EXPECT_TRUE(none.kind.empty());
    const ObjectDialogFace rename =
        ObjectDialogFace::of(*f.fleet, ObjectRequest{"a", ObjectRequest::Kind::rename, tab});
    EXPECT_EQ(rename.title, "Rename tab");
    EXPECT_EQ(rename.text, CanvasController::title(*f.fleet, tab));
    const ObjectDialogFace watchFace =
        ObjectDialogFace::of(*f.fleet, ObjectRequest{"b", ObjectRequest::Kind::watchOutput, pane});
    EXPECT_TRUE(watchFace.text.empty()) << "a watch opens empty";
    EXPECT_EQ(watchFace.message, "Alerts you on your computer, phone, and watch the next time "
                                 "this pane prints it. Your machine's tolvand keeps watching "
                                 "with the app closed.");
    const ObjectDialogFace close =
        ObjectDialogFace::of(*f.fleet, ObjectRequest{"c", ObjectRequest::Kind::close, pane});
    EXPECT_TRUE(close.placeholder.empty()) << "the close dialog has no field";
    EXPECT_TRUE(close.destructive);
    EXPECT_EQ(close.title, CanvasController::closeConfirmation(*f.fleet, pane));
}

std::vector<std::string> titles(const std::vector<MenuAction>& items) {
    std::vector<std::string> out;
    for (const MenuAction& item : items)
        out.push_back(item.title);
    return out;
}

bool offers(const std::vector<MenuAction>& items, const std::string& title) {
    return std::ranges::any_of(items, [&](const MenuAction& item) { return item.title == title; });
}

TEST(ObjectMenus, ItemsFollowWhatThePaneTabSpaceAndMachineAllow) {
    MachineSnapshot snapshot = tabOf(threeAcross(0.5, 0.5));
    snapshot.agents[1].shell = true;
    snapshot.agents[1].name = "";
    snapshot.agents[0].name = "planner";
    snapshot.agents[0].cwd = "/src/shell";
    snapshot.agents[0].foregroundCwd = "/src/app";
    LayoutFleet f(snapshot);
    std::string copied;
    auto copy = [&](const std::string& text) { copied = text; };

    // Without pop-out windows a pane moves into a space of its own; with them it opens in one.
    std::vector<MenuAction> agent = ObjectMenus::pane(*f.fleet, {"A", "p1"}, false, false, copy);
    EXPECT_TRUE(offers(agent, "Move to New Space"));
    EXPECT_FALSE(offers(agent, "Open in New Window"));
    EXPECT_TRUE(offers(agent, "Show Terminal"));
    EXPECT_TRUE(offers(agent, "Pin to Sidebar"));
    CanvasController::openPopOut(*f.fleet) = [](const PopOut&) {};
    agent = ObjectMenus::pane(*f.fleet, {"A", "p1"}, true, false, copy);
    EXPECT_EQ(titles(agent).front(), "Open");
    EXPECT_TRUE(offers(agent, "Open in New Window"));
    EXPECT_FALSE(offers(agent, "Move to New Space"));
    EXPECT_FALSE(
        offers(ObjectMenus::pane(*f.fleet, {"A", "p1"}, false, true, copy), "Open in New Window"))
        << "inside a pop-out window";
    // The folder copied is the foreground process's, not the shell's.
    for (const MenuAction& item : agent)
        if (item.title == "Copy Folder Path")
            item.run();
    EXPECT_EQ(copied, "/src/app");
    // The last item closes, behind a dialog.
    EXPECT_EQ(titles(agent).back(), "Close Pane…");
    EXPECT_TRUE(agent.back().destructive);
    agent.back().run();
    ASSERT_TRUE(CanvasController::objectRequest(*f.fleet).has_value());
    EXPECT_EQ(CanvasController::objectRequest(*f.fleet)->kind, ObjectRequest::Kind::close);

    // A shell without a name: no terminal toggle, no agent swap and no pin.
    std::vector<MenuAction> shell = ObjectMenus::pane(*f.fleet, {"A", "p2"}, false, false, copy);
    EXPECT_FALSE(offers(shell, "Show Terminal"));
    EXPECT_FALSE(offers(shell, "Swap to Agent"));
    EXPECT_FALSE(offers(shell, "Pin to Sidebar"));
    EXPECT_TRUE(offers(shell, "Split Right"));

    // The agent swap is a submenu just before the terminal toggle, offering the other kind
    // only; it runs nothing itself.
    auto swap = std::ranges::find_if(
        agent, [](const MenuAction& item) { return item.title == "Swap to Agent"; });
    ASSERT_NE(swap, agent.end());
    ASSERT_NE(swap + 1, agent.end());
    EXPECT_EQ((swap + 1)->title, "Show Terminal");
    EXPECT_TRUE(swap->enabled);
    EXPECT_FALSE(swap->run);
    EXPECT_EQ(swap->identifier, "swap-agent-menu");
    EXPECT_EQ(titles(swap->submenu), (std::vector<std::string>{"Claude Code", "Codex"}));
    EXPECT_FALSE(swap->submenu[0].enabled) << "the pane runs Claude Code";
    EXPECT_TRUE(swap->submenu[1].enabled);
    // The groups: the pane's own, splits and watches, naming and pinning, closing.
    std::vector<std::string> groupsStart;
    for (const MenuAction& item : agent)
        if (item.separated)
            groupsStart.push_back(item.title);
    EXPECT_EQ(groupsStart,
              (std::vector<std::string>{"Split Right", "Rename Pane…", "Close Pane…"}));
    // Muting the pane's notifications turns the item into its unmute, marked while the change
    // waits for the other devices.
    auto titled = [&](const std::string& prefix) -> const MenuAction* {
        for (const MenuAction& item : agent)
            if (item.title.rfind(prefix, 0) == 0)
                return &item;
        return nullptr;
    };
    ASSERT_TRUE(titled("Mute Notifications"));
    titled("Mute Notifications")->run();
    agent = ObjectMenus::pane(*f.fleet, {"A", "p1"}, true, false, copy);
    ASSERT_TRUE(titled("Unmute Notifications"));
    EXPECT_EQ(titled("Unmute Notifications")->title, "Unmute Notifications (Syncing)");

    // A pop-out window's own put-back is offered (and run) whatever the record says.
    int putBack = 0;
    std::vector<MenuAction> inWindow =
        ObjectMenus::pane(*f.fleet, {"A", "p1"}, false, true, copy, [&] { ++putBack; });
    EXPECT_FALSE(offers(inWindow, "Open in New Window"));
    EXPECT_FALSE(offers(inWindow, "Move to New Space"));
    for (const MenuAction& item : inWindow)
        if (item.title == "Put Back")
            item.run();
    EXPECT_EQ(putBack, 1);

    // The tab menu's moves stop at the ends; a lone tab moves neither way.
    std::vector<MenuAction> tab = ObjectMenus::tab(*f.fleet, "A", snapshot.tabs->front());
    for (const MenuAction& item : tab)
        if (item.title == "Move Left" || item.title == "Move Right")
            EXPECT_FALSE(item.enabled) << item.title;
    EXPECT_EQ(titles(tab).back(), "Close Tab…");

    // A machine not connected offers no new space, but its name still copies.
    f.fleet->machine("A")->setConnected(false);
    std::vector<MenuAction> machine = ObjectMenus::machine(*f.fleet, "A", copy);
    ASSERT_EQ(titles(machine),
              (std::vector<std::string>{"New Space", "Mute Notifications", "Copy Name"}));
    EXPECT_FALSE(machine[0].enabled);
    machine[2].run();
    EXPECT_EQ(copied, "A");
    EXPECT_EQ(titles(ObjectMenus::space(*f.fleet, "A", "w1")),
              (std::vector<std::string>{"Open", "Open in New Window", "New Tab", "New Task…",
                                        "Rename Space…", "Close Space…"}));
    CanvasController::openPopOut(*f.fleet) = nullptr;
    EXPECT_FALSE(offers(ObjectMenus::space(*f.fleet, "A", "w1"), "Open in New Window"));
}

TEST(ObjectMenus, ASpacesNewTaskOpensThePalettesFormOnlyForAGitCheckout) {
    struct Case {
        const char* space;
        bool git;
        bool opens;
    };
    const Case cases[] = {
        {"w1", true, true},
        {"w1", false, false},
        {"gone", true, false}, // the menu outlived its space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.space) + (c.git ? " in git" : " outside git"));
        MachineSnapshot snapshot = tabOf(threeAcross(0.5, 0.5));
        PanexWorkspace workspace;
        workspace.workspaceID = "w1";
        if (c.git)
            workspace.worktree =
                panex::WorkspaceWorktreeInfo{"/src/notes", false, "k", "notes", "/src/notes"};
        snapshot.workspaces = {workspace};
        LayoutFleet f(snapshot);
        for (const MenuAction& item : ObjectMenus::space(*f.fleet, "A", c.space))
            if (item.title == "New Task…")
                item.run();
        const std::shared_ptr<NewTaskSession>& form = PaletteController::newTaskCommand(*f.fleet);
        EXPECT_EQ(form != nullptr, c.opens);
        EXPECT_EQ(f.fleet->paletteOpen(), c.opens);
        if (c.opens) {
            EXPECT_EQ(form->machine(), "A");
            EXPECT_EQ(form->space(), c.space);
        } else {
            EXPECT_EQ(f.fleet->notice(), "This space is not in a git repository");
        }
    }
}

/// The pane's unit frame in the layout; a zero frame when it is not there.
UnitFrame frameOf(const TabLayout& layout, const std::string& pane) {
    for (const UnitFrame& frame : layout.unitFrames())
        if (frame.paneID == pane)
            return frame;
    return {};
}

TEST(PaneMovePreview, TheCarriedPaneDocksAmongTheOthersAsTheyWouldBeWithoutIt) {
    // p1 takes the left half of 90 x 30, p2 and p3 a quarter each; without p1, p2 holds x in
    // [0, 45) and p3 [45, 90).
    const TabLayout three = tabOf(threeAcross(0.5, 0.5)).layouts->front();
    const TabLayout zoomed = tabOf(threeAcross(0.5, 0.5), true).layouts->front();
    const TabLayout alone = tabOf(PaneTree::leaf("p1")).layouts->front();
    struct Case {
        const char* what;
        const TabLayout& layout;
        double x, y;
        std::optional<PaneMoveTarget> target;
    };
    const Case cases[] = {
        {"over its own old cell, the pane that fills it", three, 10, 15,
         PaneMoveTarget{"p2", PaneDropZone::left}},
        {"just left of the boundary", three, 44.9, 15, PaneMoveTarget{"p2", PaneDropZone::right}},
        {"a rectangle's left edge is inside it", three, 45, 15,
         PaneMoveTarget{"p3", PaneDropZone::left}},
        {"near a top edge", three, 60, 1, PaneMoveTarget{"p3", PaneDropZone::top}},
        {"the right edge of the area is outside", three, 90, 15, std::nullopt},
        {"above the area", three, 10, -1, std::nullopt},
        {"a zoomed tab takes no dock", zoomed, 10, 15, std::nullopt},
        {"a pane alone has nothing to dock beside", alone, 10, 15, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<PaneMoveTarget> target =
            PaneMovePreview::target(c.layout, "p1", c.x, c.y, 90, 30);
        EXPECT_EQ(target, c.target);
        if (!target)
            continue;
        // The preview is the tab after the drop: the carried pane on that side of its target.
        TabLayout preview = PaneMovePreview::layout(c.layout, "p1", target, false);
        UnitFrame moved = frameOf(preview, "p1"), beside = frameOf(preview, target->pane);
        const double e = 1e-9;
        switch (target->zone) {
        case PaneDropZone::left:
            EXPECT_LE(moved.x + moved.width, beside.x + e);
            break;
        case PaneDropZone::right:
            EXPECT_GE(moved.x, beside.x + beside.width - e);
            break;
        case PaneDropZone::top:
            EXPECT_LE(moved.y + moved.height, beside.y + e);
            break;
        default:
            ADD_FAILURE() << "inside a tab a pane only docks on an edge";
        }
        EXPECT_EQ(preview.unitFrames().size(), 3u);
    }

    // Outside the area the others fill the tab; a zoomed tab and one without a dock stay as
    // they are.
    TabLayout outside = PaneMovePreview::layout(three, "p1", std::nullopt, true);
    EXPECT_EQ(frameOf(outside, "p1").width, 0);
    EXPECT_NEAR(frameOf(outside, "p2").width + frameOf(outside, "p3").width, 1, 1e-9);
    EXPECT_EQ(PaneMovePreview::layout(three, "p1", std::nullopt, false).unitFrames(),
              three.unitFrames());
    EXPECT_EQ(PaneMovePreview::layout(zoomed, "p1", PaneMoveTarget{"p2", PaneDropZone::left}, true)
                  .unitFrames(),
              zoomed.unitFrames());

    // A dock that leaves every pane where it is changes nothing, so the drop sends nothing.
    const TabLayout two =
        tabOf(PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2")))
            .layouts->front();
    EXPECT_FALSE(PaneMovePreview::changes(two, "p1", {"p2", PaneDropZone::left}));
    EXPECT_TRUE(PaneMovePreview::changes(two, "p1", {"p2", PaneDropZone::right}));
    EXPECT_TRUE(PaneMovePreview::changes(two, "p1", {"p2", PaneDropZone::top}));
    EXPECT_TRUE(PaneMovePreview::changes(three, "p1", {"p3", PaneDropZone::right}));
}

} // namespace canvaslayouts
