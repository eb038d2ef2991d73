// Which overview cards take the pointer: handed it one a tick while the overview rests, nearest
// the middle first and spaced in time, stale after a pan, never while not interactive or off
// screen.

#include "app/canvas/OverviewCommits.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tolvan;
using OverviewLayout::Camera;
using OverviewLayout::Pane;

namespace overviewcommits {

/// Three cards in a row, 100 x 80 each, 20 apart; a fourth far off to the right.
std::vector<Pane> cards() {
    return {Pane::make("m", "a", "t", {0, 0, 100, 80}),
            Pane::make("m", "b", "t", {120, 0, 100, 80}),
            Pane::make("m", "c", "t", {240, 0, 100, 80}),
            Pane::make("m", "far", "t", {5000, 0, 100, 80})};
}

} // namespace overviewcommits

TEST(OverviewCommits, CardsTakeThePointerOneATickNearestTheMiddleFirstAndSpacedInTime) {
    const std::vector<Pane> panes = overviewcommits::cards();
    // The view is 340 x 80 at zoom 1: b sits in the middle.
    const Camera camera{1, 0, 0};
    OverviewCommits commits;
    std::vector<std::string> order;
    double now = 10;
    for (int tick = 0; tick < 8; ++tick, now += 0.004) {
        const auto before = commits.committed;
        OverviewCommits::Step step = commits.step(true, panes, camera, 340, 80, now);
        if (step == OverviewCommits::Step::stop)
            break;
        for (const auto& [key, offset] : commits.committed)
            if (!before.contains(key))
                order.push_back(key);
        // Ticks 4 ms apart: every other one is too soon.
        EXPECT_EQ(step,
                  tick % 2 == 0 ? OverviewCommits::Step::committed : OverviewCommits::Step::waited)
            << tick;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"m|b", "m|a", "m|c"}));
    // The card off screen is never handed the pointer; the ticks stop instead.
    EXPECT_EQ(commits.step(true, panes, camera, 340, 80, now + 1), OverviewCommits::Step::stop);
    EXPECT_TRUE(commits.takesPointer("m|b", true, camera));
    EXPECT_FALSE(commits.takesPointer("m|far", true, camera));
    EXPECT_FALSE(commits.takesPointer("m|b", false, camera)) << "not interactive";

    // After a pan every card is stale, and is handed the pointer again in the same way.
    const Camera panned{1, -30, 0};
    EXPECT_FALSE(commits.takesPointer("m|b", true, panned));
    EXPECT_EQ(commits.step(true, panes, panned, 340, 80, now + 2),
              OverviewCommits::Step::committed);
    EXPECT_TRUE(commits.takesPointer("m|b", true, panned) ||
                commits.takesPointer("m|c", true, panned));

    // Not interactive: the ticks stop and nothing is handed out.
    OverviewCommits idle;
    EXPECT_EQ(idle.step(false, panes, camera, 340, 80, 1), OverviewCommits::Step::stop);
    EXPECT_TRUE(idle.committed.empty());
}

TEST(OverviewCommits, ANewPlanResetsEveryCommitAndNewTitlesOrStatusesResetNone) {
    OverviewLayout::Plan plan;
    plan.panes = overviewcommits::cards();
    const Camera camera{1, 0, 0};
    OverviewCommits commits;
    EXPECT_TRUE(commits.mount(plan)) << "the first mount";
    double now = 10;
    while (commits.step(true, plan.panes, camera, 340, 80, now) != OverviewCommits::Step::stop)
        now += 0.01;
    ASSERT_EQ(commits.committed.size(), 3u);
    // A scene whose agents changed their titles or statuses has the same plan: the cards keep
    // the pointer, and a click on one still reaches it.
    EXPECT_FALSE(commits.mount(plan));
    EXPECT_EQ(commits.committed.size(), 3u);
    EXPECT_TRUE(commits.takesPointer("m|b", true, camera));
    // A pane moved on the plane: every card goes back to its place and is committed afresh.
    OverviewLayout::Plan moved = plan;
    moved.panes[1].rect.x += 4;
    EXPECT_TRUE(commits.mount(moved));
    EXPECT_TRUE(commits.committed.empty());
    EXPECT_FALSE(commits.takesPointer("m|b", true, camera));
    EXPECT_EQ(commits.step(true, moved.panes, camera, 340, 80, now + 1),
              OverviewCommits::Step::committed);
}

TEST(OverviewCommits, PlacementErrorIsTheWorstStrayOfACardTheCameraShows) {
    // Zoom 2 at offset (10, 5) in a 100 x 100 view: the plane rectangle (0, 0, 10, 10) shows at
    // (10, 5, 20, 20); (100, 0, 10, 10) shows at (210, 5), off screen.
    const Camera camera{2, 10, 5};
    using Placed = OverviewCommits::Placed;
    const OverviewLayout::Rect near{0, 0, 10, 10}, far{100, 0, 10, 10};
    struct Case {
        const char* what;
        std::vector<Placed> cards;
        std::optional<double> error;
    };
    const Case cases[] = {
        {"drawn where the camera puts it", {{near, OverviewLayout::Rect{10, 5, 20, 20}}}, 0.0},
        {"the largest of the edges' and sizes' strays",
         {{near, OverviewLayout::Rect{11, 8, 20, 16}}},
         4.0},
        {"the worst card",
         {{near, OverviewLayout::Rect{12, 5, 20, 20}},
          {OverviewLayout::Rect{20, 20, 10, 10}, OverviewLayout::Rect{50, 45, 27, 20}}},
         7.0},
        {"a card off screen is not measured",
         {{far, OverviewLayout::Rect{0, 0, 1, 1}}},
         std::nullopt},
        {"a card that left the view, even off screen",
         {{near, OverviewLayout::Rect{10, 5, 20, 20}}, {far, std::nullopt}},
         std::numeric_limits<double>::infinity()},
        {"nothing mounted", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverviewCommits::placementError(c.cards, camera, 100, 100), c.error) << c.what;
}
