/*
 * Places machines, their workspaces and tabs on one large plane, and moves a camera over it. A
 * plan gives rectangles in plane units, the camera maps them to the screen by zoom and offset, and
 * the mounting functions use both to choose which pane comes next.
 */
#include "core/overview/OverviewLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvan {
namespace {

namespace O = OverviewLayout;

// One pane fills the whole tab. The last member, the list of pane IDs used when the layout has no
// panes, stays empty.
O::Tab sized(std::string id, std::int64_t columns, std::int64_t rows) {
    TabLayout layout;
    layout.tabID = id;
    layout.area = {0, 0, columns, rows};
    layout.panes = {{id + ".p", {0, 0, columns, rows}}};
    return O::Tab{id, id, layout, {}};
}

TEST(OverviewLayout, PlanPlacesMachinesRowsAndBlocks) {
    const std::vector<O::Machine> machines{
        {"mac", {{"w1", "one", {sized("t1", 80, 24), sized("t2", 100, 30)}}, {"w2", "empty", {}}}},
        {"box", {}}};
    const O::Plan plan = O::plan(machines);
    ASSERT_EQ(plan.sections.size(), 2U);
    EXPECT_EQ(plan.sections[0].rect, (O::Rect{0, 0, 600, 44}));
    ASSERT_EQ(plan.blocks.size(), 2U);
    // A cell is 7 by 15 units, so 80 by 24 gives 560 by 360. The next block starts 48 further
    // right, at 608. The taller block ends at 70 + 450 = 520, and the next section follows 96
    // below, at 616. The workspace without tabs takes no room.
    EXPECT_EQ(plan.blocks[0].rect, (O::Rect{0, 70, 560, 360}));
    EXPECT_EQ(plan.blocks[1].rect, (O::Rect{608, 70, 700, 450}));
    EXPECT_EQ(plan.sections[1].rect.y, 616);
    EXPECT_EQ(plan.bounds, (O::Rect{0, 0, 1308, 660}));
    ASSERT_EQ(plan.panes.size(), 2U);
    // Panes are inset by 2 on each side, hence 556 by 356 in a block of 560 by 360.
    EXPECT_EQ(plan.panes[0].rect, (O::Rect{2, 72, 556, 356}));
    EXPECT_EQ(plan.panes[0].columns, 80);
    EXPECT_EQ(plan.panes[0].id(), "mac|t1.p");

    const O::Plan single = O::plan({machines[0]});
    EXPECT_EQ(single.bounds, (O::Rect{0, 0, 1308, 520}));
    EXPECT_EQ(O::plan({}), O::Plan{});
    // Even an empty plan has bounds of 1 by 1, so fitting a camera to it does not divide by zero.
    EXPECT_EQ(O::plan({}).bounds, (O::Rect{0, 0, 1, 1}));
}

TEST(OverviewLayout, TabsWithoutLayoutOrArea) {
    const O::Plan plan =
        O::plan({{"m", {{"w1", "", {O::Tab{"t", "", std::nullopt, {"a", "b", "c"}}}}}}});
    ASSERT_EQ(plan.blocks.size(), 1U);
    // Without a layout the tab is taken as 160 by 40 cells, and its three panes share the width:
    // 160 / 3 gives 53 whole columns.
    EXPECT_EQ(plan.blocks[0].rect.width, 1120);
    EXPECT_EQ(plan.blocks[0].rect.height, 600);
    ASSERT_EQ(plan.panes.size(), 3U);
    EXPECT_DOUBLE_EQ(plan.panes[1].rect.width, 1120.0 / 3 - 4);
    EXPECT_DOUBLE_EQ(plan.panes[1].rect.x, 1120.0 / 3 + 2);
    EXPECT_EQ(plan.panes[1].columns, 53);
    EXPECT_EQ(plan.panes[1].rows, 40);

    // An area of zero still gets one cell, 7 by 15. A third of 7 is less than the 4 units of
    // inset, so the width stops at 0 while the column count stays at 1.
    O::Tab flat = sized("z", 0, 0);
    flat.layout->panes.clear();
    flat.panes = {"a", "b", "c"};
    const O::Plan tiny = O::plan({{"m", {{"w1", "", {flat}}}}});
    EXPECT_EQ(tiny.blocks[0].rect, (O::Rect{0, 70, 7, 15}));
    EXPECT_EQ(tiny.panes[0].rect.width, 0); // narrower than the gap: no negative width
    EXPECT_EQ(tiny.panes[0].columns, 1);
}

TEST(OverviewLayout, CameraMoves) {
    const O::Camera camera{0.5, 10, 20};
    // Zoom is held between 0.03 and 1: 0.5 * 10 would be 5.
    EXPECT_EQ(camera.zoomed(10, 100, 100).zoom, 1);
    EXPECT_DOUBLE_EQ(camera.zoomed(0.001, 0, 0).zoom, 0.03);
    // The plane point under the cursor must stay there. Here it is (300 - 10) / 0.5 = 580, so at
    // zoom 0.75 the offset x becomes 300 - 580 * 0.75 = -135.
    const O::Camera zoomed = camera.zoomed(1.5, 300, 200);
    const auto before = camera.onPlane(300, 200), after = zoomed.onPlane(300, 200);
    EXPECT_NEAR(before.first, after.first, 1e-9);
    EXPECT_NEAR(before.second, after.second, 1e-9);
    EXPECT_EQ(camera.panned(5, -5), (O::Camera{0.5, 15, 15}));
    EXPECT_EQ(camera.onScreen({2, 4, 10, 10}), (O::Rect{11, 22, 5, 5}));

    const O::Camera target{0.1, -50, 70};
    // Progress beyond 0 to 1 is clamped, so 2 lands on the target and -1 on the start.
    const O::Camera end = camera.blended(target, 2, 800, 600);
    EXPECT_NEAR(end.zoom, target.zoom, 1e-12);
    EXPECT_NEAR(end.x, target.x, 1e-9);
    EXPECT_NEAR(end.y, target.y, 1e-9);
    const O::Camera start = camera.blended(target, -1, 800, 600);
    EXPECT_NEAR(start.zoom, camera.zoom, 1e-12);
    EXPECT_NEAR(start.x, camera.x, 1e-9);

    const O::Camera fit = O::Camera::fitting({0, 0, 0.5, 100}, 800, 600, 50);
    EXPECT_DOUBLE_EQ(fit.zoom, 1); // min(500 / 100, 700 / 1) clamped
    // Margins of 400 leave no room at all, and the zoom still ends at its lower limit.
    EXPECT_DOUBLE_EQ(O::Camera::fitting({0, 0, 100, 100}, 800, 600, 400).zoom, 0.03);
    // The given zoom is used as it is, even above 1: x = 400 - 50 * 2 = 300.
    const O::Camera centred = O::Camera::centred({0, 0, 100, 100}, 2, 800, 600);
    EXPECT_EQ(centred, (O::Camera{2, 300, 200}));
}

TEST(OverviewLayout, MountingOrder) {
    const O::Camera camera{1, 0, 0};
    const auto pane = [](std::string id, O::Rect rect) {
        return O::Pane::make("m", std::move(id), "t", rect);
    };
    // A visible pane in the corner beats a pane just off the right edge near the middle.
    const std::vector<O::Pane> panes{pane("edge", {801, 290, 10, 10}),
                                     pane("corner", {0, 0, 10, 10}), pane("b", {390, 290, 20, 20}),
                                     pane("a", {390, 290, 20, 20})};
    // "a" and "b" cover the same place, so the pane ID breaks the tie, not the list order.
    EXPECT_EQ(O::nextToBuild(panes, camera, 800, 600, {})->pane, "a");
    EXPECT_EQ(O::nextToBuild(panes, camera, 800, 600, {"m|a", "m|b"})->pane, "corner");
    EXPECT_EQ(O::nextToBuild(panes, camera, 800, 600, {"m|a", "m|b", "m|corner"})->pane, "edge");
    EXPECT_FALSE(O::nextToBuild(panes, camera, 800, 600, {"m|a", "m|b", "m|corner", "m|edge"}));
    // Building goes on to panes off the screen, but committing stops once the visible ones are
    // done.
    EXPECT_FALSE(O::nextToCommit(panes, camera, 800, 600, {"m|a", "m|b", "m|corner"}));
    EXPECT_EQ(O::nextToCommit(panes, camera, 800, 600, {"m|a"})->pane, "b");
}

TEST(OverviewLayout, RectRelations) {
    const O::Rect r{0, 0, 10, 10};
    EXPECT_FALSE(r.intersects({10, 0, 5, 5})); // touching edges only
    EXPECT_TRUE(r.intersects({9, 9, 5, 5}));
    // Left and top edges belong to the rectangle, right and bottom do not, so a point on a shared
    // edge has one owner.
    EXPECT_TRUE(r.contains(0, 0));
    EXPECT_FALSE(r.contains(10, 5));
    EXPECT_EQ(r.united({20, -5, 1, 1}), (O::Rect{0, -5, 21, 15}));
}

} // namespace
} // namespace tolvan
