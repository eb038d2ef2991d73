// A pane carried by its title bar, on a fake clock: what each release asks for, how long a dock
// lands, which changes glide, and when a pane let go stays in the app's windows.

#include "app/canvas/PaneCarry.hpp"
#include "core/overview/PaneTree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

namespace panecarry {

// Size in points of the area the carries are measured against. A pointer with x outside 0 to 1000
// or y outside 0 to 600 shows in the traces as "out", as (1200, 300) and (500, -20) do.
constexpr double W = 1000, H = 600;

/// Tab t1 laid out as `tree`, zoomed on its first pane when asked.
TabLayout tab(const PaneTree& tree, bool zoomed = false) {
    TabLayout layout;
    layout.tabID = "t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 90, 30};
    // The ids and the area are filled in first because laying() is handed this layout and its
    // result replaces it; the zoom is then set on the laid-out result.
    layout = laying(layout, tree);
    if (zoomed) {
        layout.zoomed = true;
        // Needs a tree with at least one pane, since front() of an empty list is undefined.
        layout.focusedPaneID = tree.panes().front();
    }
    return layout;
}

// p1 takes a third and the nested split halves the remaining two thirds, so the three panes are
// equally wide, about 30 of the 90 columns each.
TabLayout three() {
    return tab(
        PaneTree::split("right", 1.0 / 3, PaneTree::leaf("p1"),
                        PaneTree::split("right", 0.5, PaneTree::leaf("p2"), PaneTree::leaf("p3"))));
}

// Two equal halves. Docking p1 at the left of p2 gives this same arrangement back, which is how a
// case reaches a release that has a target and still answers cancel.
TabLayout two() {
    return tab(PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2")));
}

/// One thing that happens to the carry, at time `t`.
struct Step {
    // The kind decides which fields count: pane, x and y are read for a carry, overSpot and
    // insideWindow for a release. The time t counts for every kind, because the trace asks about
    // the glide at that time after each step.
    enum Kind { carry, release, layout, tick, cancel } kind;
    double t = 0;
    std::string pane = {};
    double x = 0, y = 0;
    bool overSpot = false;
    bool insideWindow = true;
};

// carry() itself is given no time; t serves the glide check that follows. A carry that comes after
// a release therefore needs a real time, such as 10.5 after a release at 10.
Step carry(const std::string& pane, double x, double y, double t = 0) {
    return {Step::carry, t, pane, x, y};
}
// By default the pointer is over no drop spot and inside a window, so a plain release ends in
// dock, cancel or none; spot and popOut need the flags.
Step release(double t, bool overSpot = false, bool insideWindow = true) {
    return {Step::release, t, "", 0, 0, overSpot, insideWindow};
}
Step answered(double t) {
    return {Step::layout, t};
}
Step tick(double t) {
    return {Step::tick, t};
}
Step calledOff(double t) {
    return {Step::cancel, t};
}

const char* name(PaneCarrying::Release release) {
    switch (release) {
    case PaneCarrying::Release::none:
        return "none";
    case PaneCarrying::Release::dock:
        return "dock";
    case PaneCarrying::Release::spot:
        return "spot";
    case PaneCarrying::Release::popOut:
        return "popOut";
    case PaneCarrying::Release::cancel:
        return "cancel";
    }
    // Reached if release() returns a value the switch does not name. No expected trace contains
    // "?", so such a value fails its case.
    return "?";
}

/// The carry after each step, as "idle", "carry p1 >p3:right", "land p1", with "~" while the
/// cells glide and a release's answer in front; steps separated by " | ".
std::string trace(const TabLayout& layout, const std::vector<Step>& steps) {
    // One object lives through all the steps, so each printed state rests on the steps before it.
    // The layout handed in stays the same throughout, even after an answered step, which reports a
    // change without making one.
    PaneCarrying carrying;
    std::string out;
    for (const Step& step : steps) {
        std::string answer;
        switch (step.kind) {
        case Step::carry:
            // The result is dropped here: a carry that starts nothing, as for the unknown p9,
            // shows up as "idle" in the state below.
            carrying.carry(layout, step.pane, 0.5, 0.1, step.x, step.y, W, H);
            break;
        case Step::release:
            // The answer is taken before the state is read, so one entry such as "dock land p1 ~"
            // shows both what the release asked for and what it left behind.
            answer = std::string(
                         name(carrying.release(layout, step.overSpot, step.insideWindow, step.t))) +
                     " ";
            break;
        case Step::layout:
            carrying.layoutChanged();
            break;
        case Step::tick:
            carrying.tick(step.t);
            break;
        case Step::cancel:
            // "off" means a carry was ended; "on" means there was none to end, either because
            // nothing was carried or because the pane was already landing.
            answer = carrying.cancel(step.t) ? "off " : "on ";
            break;
        }
        std::string state = "idle";
        if (const std::optional<PaneMove>& move = carrying.move()) {
            state = (move->landing ? "land " : "carry ") + move->pane;
            if (move->outside)
                state += " out";
            // The target is printed while the pane is carried and left out once it lands, so
            // "carry p1 >p3:right" becomes "land p1". A zone other than left, right or top prints
            // as bottom.
            if (move->target && !move->landing)
                state += " >" + move->target->pane + ":" +
                         (move->target->zone == PaneDropZone::left    ? "left"
                          : move->target->zone == PaneDropZone::right ? "right"
                          : move->target->zone == PaneDropZone::top   ? "top"
                                                                      : "bottom");
        }
        // Asked at the step's own time, after the step has acted. With a release at 10 the glide
        // still runs at 10.5 and is over at 11; a landing that reaches its limit at 12 opens a
        // second glide, over by 13.
        if (carrying.gliding(step.t))
            state += " ~";
        out += (out.empty() ? "" : " | ") + answer + state;
    }
    return out;
}

} // namespace panecarry

using namespace panecarry;

TEST(PaneCarry, ReleasesLandingsAndGlidesOnAFakeClock) {
    struct Case {
        const char* what;
        TabLayout layout;
        std::vector<Step> steps;
        const char* expected;
    };
    // Without p1, p2 and p3 share the area in halves: (900, 300) lies near p3's right edge.
    const std::vector<Case> cases = {
        {"a dock lands; the layout's answer ends the landing at once, the glide runs out",
         three(),
         {carry("p1", 900, 300), release(10), answered(10.1), tick(10.5), tick(11)},
         "carry p1 >p3:right | dock land p1 ~ | idle ~ | idle ~ | idle"},
        {"a dock nobody answers lands for two seconds, then glides back",
         three(),
         {carry("p1", 900, 300), release(10), tick(11.99), tick(12), tick(13)},
         "carry p1 >p3:right | dock land p1 ~ | land p1 | idle ~ | idle"},
        {"a release that would leave every pane in place glides back and sends nothing",
         two(),
         {carry("p1", 10, 300), release(5), tick(6)},
         "carry p1 >p2:left | cancel idle ~ | idle"},
        {"let go inside the area without a target glides back",
         tab(PaneTree::leaf("p1")),
         {carry("p1", 500, 300), release(5)},
         "carry p1 | cancel idle ~"},
        {"over a drop spot outside the area the pane goes at once",
         three(),
         {carry("p2", 500, -20), release(5, true, true)},
         "carry p2 out | spot idle"},
        {"outside every window it pops out at once",
         three(),
         {carry("p2", 1200, 300), release(5, false, false)},
         "carry p2 out | popOut idle"},
        {"outside the area but inside a window of the app it glides back",
         three(),
         {carry("p2", -40, 300), release(5, false, true)},
         "carry p2 out | cancel idle ~"},
        {"a pane alone in its tab pops out too",
         tab(PaneTree::leaf("p1")),
         {carry("p1", 500, 700), release(5, false, false)},
         "carry p1 out | popOut idle"},
        {"a zoomed tab offers no dock",
         tab(PaneTree::split("right", 0.5, PaneTree::leaf("p1"), PaneTree::leaf("p2")), true),
         {carry("p1", 900, 300), release(5)},
         "carry p1 | cancel idle ~"},
        {"a new carry replaces a landing, and the old landing's time ends nothing",
         three(),
         {carry("p1", 900, 300), release(10), carry("p2", 100, 300, 10.5), tick(12.5)},
         "carry p1 >p3:right | dock land p1 ~ | carry p2 >p1:left | carry p2 >p1:left"},
        {"the layout changing while carried leaves the carry alone",
         three(),
         {carry("p1", 900, 300), answered(1), release(2)},
         "carry p1 >p3:right | carry p1 >p3:right | dock land p1 ~"},
        {"a pane the tab does not have starts nothing, its release asks nothing",
         three(),
         {carry("p9", 500, 300), release(5), tick(10)},
         "idle | none idle | idle"},
        {"a second release of the same carry asks nothing",
         three(),
         {carry("p1", 900, 300), release(10), release(10.2)},
         "carry p1 >p3:right | dock land p1 ~ | none land p1 ~"},
        {"called off, the pane glides back and its release asks nothing",
         three(),
         {carry("p1", 900, 300), calledOff(5), release(5.1), tick(6)},
         "carry p1 >p3:right | off idle ~ | none idle ~ | idle"},
        {"called off outside every window, nothing pops out",
         three(),
         {carry("p2", 1200, 300), calledOff(5), release(5.1, false, false)},
         "carry p2 out | off idle ~ | none idle ~"},
        {"a landing goes on when called off, its move being sent",
         three(),
         {carry("p1", 900, 300), release(10), calledOff(10.1), answered(10.2)},
         "carry p1 >p3:right | dock land p1 ~ | on land p1 ~ | idle ~"},
        {"nothing carried, nothing to call off", three(), {calledOff(1)}, "on idle"},
    };
    // Each case compares its whole history as one string, so a wrong state in the middle fails
    // even when the last one is right.
    for (const Case& c : cases)
        EXPECT_EQ(trace(c.layout, c.steps), c.expected) << c.what;
}

TEST(PaneCarry, KeepsItsFirstGripAndTellsWhenItIsDue) {
    PaneCarrying carrying;
    const TabLayout layout = three();
    ASSERT_TRUE(carrying.carry(layout, "p1", 0.25, 0.1, 300, 300, W, H));
    // The grip is the one the carry began with; a pointer that stays put changes nothing.
    ASSERT_TRUE(carrying.carry(layout, "p1", 0.9, 0.9, 900, 300, W, H));
    EXPECT_FALSE(carrying.carry(layout, "p1", 0.9, 0.9, 900, 300, W, H));
    // Reading through move() relies on the asserted carries above: without a move the optional
    // would be empty.
    EXPECT_EQ(carrying.move()->grabX, 0.25);
    EXPECT_EQ(carrying.move()->grabY, 0.1);
    EXPECT_FALSE(carrying.due()) << "a carry in progress waits for nothing";
    ASSERT_EQ(carrying.release(layout, false, true, 100), PaneCarrying::Release::dock);
    // The glide's window ends before the landing's limit.
    EXPECT_EQ(carrying.due(), 100 + PaneCarrying::glideWindow);
    // A tick at the very end of the glide is enough to close it, and due() then passes on to the
    // later of the two deadlines, the landing's limit.
    carrying.tick(100 + PaneCarrying::glideWindow);
    EXPECT_EQ(carrying.due(), 100 + PaneCarrying::landingLimit);
    // After its landing, a pane let go outside the area asks nothing of the clock.
    carrying.tick(100 + PaneCarrying::landingLimit);
    // Two ticks are needed: the one before ends the landing and starts the glide back, and this
    // one, a full glide later, ends that glide.
    carrying.tick(100 + PaneCarrying::landingLimit + PaneCarrying::glideWindow);
    EXPECT_FALSE(carrying.due());
    // x = -10 lies left of the area, and the release below is outside every window, so the pane
    // pops out at once with neither landing nor glide to wait for.
    carrying.carry(layout, "p2", 0.5, 0.5, -10, 300, W, H);
    EXPECT_EQ(carrying.release(layout, false, false, 200), PaneCarrying::Release::popOut);
    EXPECT_FALSE(carrying.due());
}

TEST(PaneCarry, APointIsInsideAWindowByItsLeftAndTopEdgesOnly) {
    // The first window covers x from 0 up to but not including 1320, the second x from 2000 up to
    // 2760 and y from 100 up to 460. So (1319, 839) is inside, (1320, 400) is not, and (1600, 200)
    // falls in the gap between them.
    const std::vector<ScreenRect> windows = {{0, 0, 1320, 840}, {2000, 100, 760, 360}};
    struct Case {
        ScreenPoint point;
        bool inside;
    };
    const std::vector<Case> cases = {
        {{0, 0}, true},       {{1319, 839}, true},  {{1320, 400}, false}, {{400, 840}, false},
        {{-1, 400}, false},   {{1600, 200}, false}, {{2000, 100}, true},  {{2759, 459}, true},
        {{2760, 200}, false}, {{2100, 460}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneCarrying::insideAny(c.point, windows), c.inside)
            << c.point.x << ", " << c.point.y;
    EXPECT_FALSE(PaneCarrying::insideAny({10, 10}, {})) << "with no window shown, all is outside";
}

TEST(PaneCarry, TheGripIsWhereThePressHoldsTheCellAndAShortDragCarriesNothing) {
    // The right half of a 1000 x 600 area, cells 8 points apart: its cell runs from (504, 4)
    // to (996, 596).
    const TabLayout layout = two();
    struct Grip {
        double x, y, grabX, grabY;
    };
    // The cell is 492 wide and 592 high, and the grip is the press's share of each: for (627, 152)
    // that is 123 / 492 and 148 / 592, both 0.25. The two corners give exactly 0 and 1.
    for (const Grip& g : std::vector<Grip>{
             {750, 300, 0.5, 0.5}, {504, 4, 0, 0}, {996, 596, 1, 1}, {627, 152, 0.25, 0.25}}) {
        const std::optional<std::pair<double, double>> grab =
            PaneCarrying::grab(layout, "p2", g.x, g.y, 1000, 600, 8);
        // Stops the test on an empty result, which the lines below would otherwise dereference.
        ASSERT_TRUE(grab) << g.x << ", " << g.y;
        EXPECT_NEAR(grab->first, g.grabX, 1e-9) << g.x << ", " << g.y;
        EXPECT_NEAR(grab->second, g.grabY, 1e-9) << g.x << ", " << g.y;
    }
    // A pane the tab does not have gives no grip at all, rather than a default one.
    EXPECT_FALSE(PaneCarrying::grab(layout, "p9", 750, 300, 1000, 600, 8));
    // An area too small for its gaps divides by one point, never by zero or less.
    const std::optional<std::pair<double, double>> tiny =
        PaneCarrying::grab(layout, "p2", 10, 3, 10, 6, 8);
    ASSERT_TRUE(tiny);
    // p2 starts at 5 and its gap adds 4, so the cell begins at 9; its width, 5 - 8, is below one
    // and counts as 1, giving (10 - 9) / 1 = 1. Down the other axis 3 - 4 gives -1, so a grip is
    // not held within 0 to 1.
    EXPECT_DOUBLE_EQ(tiny->first, 10 - 5 - 4);
    EXPECT_DOUBLE_EQ(tiny->second, 3 - 0 - 4);

    // The pointer goes 3 points from the press, in any direction, before the pane is carried.
    struct Travel {
        double dx, dy;
        bool carries;
    };
    // The distance is measured in a straight line and 3 itself counts: (2, 2) is about 2.83 and
    // stays put, while (-2.2, 2.2) is about 3.11 and carries although neither axis alone reaches
    // 3.
    for (const Travel& t : std::vector<Travel>{{0, 0, false},
                                               {2, 2, false},
                                               {2.9, 0, false},
                                               {0, -2.99, false},
                                               {3, 0, true},
                                               {0, -3, true},
                                               {-2.2, 2.2, true},
                                               {-30, 12, true}})
        EXPECT_EQ(PaneCarrying::farEnough(t.dx, t.dy), t.carries) << t.dx << ", " << t.dy;
}
