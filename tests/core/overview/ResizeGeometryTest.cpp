/*
 * Checks the geometry used to drag the dividers of a tab and to find the pane next to another.
 * Layouts are given in cells, while frames, dividers and corners come out as fractions of the tab,
 * from 0 to 1. A drag runs from unitCorners(), which finds where dividers meet, through ratios(),
 * which turns a pointer position into a ratio for each split, to resizingSplit(), whose moved
 * dividers located() uses to update the corner. A zoomed layout shows one pane and has no corners
 * or dividers.
 */
#include "core/overview/ResizeGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvan {
namespace {

// Pane a on the left, panes b over c on the right, in a 100 x 50 cell tab.
TabLayout leftAndStack() {
    TabLayout layout;
    layout.tabID = "w1:t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 100, 50};
    layout.panes = {{"a", {0, 0, 50, 50}}, {"b", {50, 0, 50, 25}}, {"c", {50, 25, 50, 25}}};
    // Each split records the area it divides. The area of s2 is the right half, which places it
    // inside s1.
    layout.splits = std::vector<LayoutSplit>{{"s1", "right", 0.5, {0, 0, 100, 50}},
                                             {"s2", "down", 0.5, {50, 0, 50, 50}}};
    return layout;
}

// Four panes, two columns each cut across; the right column's cut lies `offset` cells lower.
TabLayout grid(std::int64_t rightCut) {
    // rightCut is the row where c ends and d begins. With 25 it lines up with the left column's
    // cut; with 26 it lies one row lower and s3 gets the ratio 26 / 50 = 0.52.
    TabLayout layout;
    layout.tabID = "w1:t1";
    layout.workspaceID = "w1";
    layout.area = {0, 0, 100, 50};
    layout.panes = {{"a", {0, 0, 50, 25}},
                    {"b", {0, 25, 50, 25}},
                    {"c", {50, 0, 50, rightCut}},
                    {"d", {50, rightCut, 50, 50 - rightCut}}};
    layout.splits = std::vector<LayoutSplit>{{"s1", "right", 0.5, {0, 0, 100, 50}},
                                             {"s2", "down", 0.5, {0, 0, 50, 50}},
                                             {"s3", "down", rightCut / 50.0, {50, 0, 50, 50}}};
    return layout;
}

TEST(ResizeGeometry, CornersAtJunctionsAndCrossings) {
    TabLayout single = leftAndStack();
    single.panes = {{"a", {0, 0, 50, 50}}, {"b", {50, 0, 50, 50}}};
    // Only s1 is left, and a single divider meets no other.
    single.splits->pop_back();
    EXPECT_TRUE(unitCorners(single).empty());

    const auto tee = unitCorners(leftAndStack());
    // The end of s2 touches s1 halfway down, at row 25 of 50, which gives the one corner at 0.5,
    // 0.5.
    ASSERT_EQ(tee.size(), 1U);
    EXPECT_EQ(tee[0].id(), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_DOUBLE_EQ(tee[0].x(), 0.5);
    EXPECT_DOUBLE_EQ(tee[0].y(), 0.5);

    const auto aligned = unitCorners(grid(25));
    // Both cuts reach s1 at the same point, so they merge into one corner of three dividers. One
    // row apart, they make two corners.
    ASSERT_EQ(aligned.size(), 1U);
    EXPECT_EQ(aligned[0].dividers.size(), 3U);

    EXPECT_EQ(unitCorners(grid(26)).size(), 2U);

    TabLayout zoomed = leftAndStack();
    zoomed.zoomed = true;
    zoomed.focusedPaneID = "a";
    EXPECT_TRUE(unitCorners(zoomed).empty());
}

TEST(ResizeGeometry, CornerRatiosAreClampedAndFollowTheDrag) {
    const UnitCorner corner = unitCorners(leftAndStack()).front();
    const auto ratios = corner.ratios(0.01, 0.75);
    // The pointer at 0.01 would leave almost no width, so the ratio stops at 0.1. The other axis
    // is within range and passes through as 0.75.
    EXPECT_DOUBLE_EQ(ratios.at("s1"), 0.1);
    EXPECT_DOUBLE_EQ(ratios.at("s2"), 0.75);
    // One unusable coordinate discards the ratios of both axes, so no half-valid drag is applied.
    EXPECT_TRUE(corner.ratios(std::nan(""), 0.5).empty());
    EXPECT_TRUE(corner.ratios(0.5, std::numeric_limits<double>::infinity()).empty());

    // A split with no length along its axis pins the pointer to its start and divides by the
    // least length instead of zero, giving the lowest ratio rather than a NaN.
    UnitCorner flat{{UnitDivider{"z", true, 0.5, 0.5, 0, 0, 1}}};
    EXPECT_DOUBLE_EQ(flat.ratios(0.7, 0).at("z"), 0.1);

    const auto moved = resizingSplit(leftAndStack(), "s1", 0.25);
    // The corner follows its own dividers in the resized layout. Given a list without them, it
    // stays as it was.
    const UnitCorner followed = corner.located(moved.dividers);
    EXPECT_DOUBLE_EQ(followed.x(), 0.25);
    EXPECT_EQ(followed.dividers.size(), 2U);
    const UnitCorner kept = corner.located({});
    EXPECT_EQ(kept, corner);
}

TEST(ResizeGeometry, ResizingTheRootSplitCarriesNestedPanesAndDividers) {
    const auto moved = resizingSplit(leftAndStack(), "s1", 0.25);
    ASSERT_EQ(moved.panes.size(), 3U);
    EXPECT_DOUBLE_EQ(moved.panes[0].x, 0);
    EXPECT_DOUBLE_EQ(moved.panes[0].width, 0.25);
    // With s1 at 0.25 the right part runs from 0.25 to 1, so both stacked panes start at 0.25 and
    // are 0.75 wide.
    for (int i : {1, 2}) {
        EXPECT_DOUBLE_EQ(moved.panes[i].x, 0.25);
        EXPECT_DOUBLE_EQ(moved.panes[i].width, 0.75);
    }
    ASSERT_EQ(moved.dividers.size(), 2U);
    EXPECT_DOUBLE_EQ(moved.dividers[0].position, 0.25);
    // s2 cuts across the height, so its position and axis stay put while its cross extent shifts
    // and widens with the right part.
    EXPECT_DOUBLE_EQ(moved.dividers[1].position, 0.5);
    EXPECT_DOUBLE_EQ(moved.dividers[1].axisStart, 0);
    EXPECT_DOUBLE_EQ(moved.dividers[1].axisLength, 1);
    EXPECT_DOUBLE_EQ(moved.dividers[1].crossStart, 0.25);
    EXPECT_DOUBLE_EQ(moved.dividers[1].crossLength, 0.75);

    // Both splits at once: the outer one moves first, then the nested one within its new place.
    const auto both = resizingSplits(leftAndStack(), {{"s1", 0.25}, {"s2", 0.2}});
    EXPECT_DOUBLE_EQ(both.panes[1].height, 0.2);
    EXPECT_DOUBLE_EQ(both.panes[2].y, 0.2);
    EXPECT_DOUBLE_EQ(both.dividers[1].position, 0.2);

    const TabLayout layout = leftAndStack();
    // An unknown split or a ratio that is not a number gives the present layout in fractions, not
    // an empty result.
    const auto unchanged = resizingSplit(layout, "nope", 0.3);
    EXPECT_EQ(unchanged.panes, layout.unitFrames());
    EXPECT_EQ(unchanged.dividers, layout.unitDividers());
    EXPECT_EQ(resizingSplit(layout, "s1", std::nan("")).panes, layout.unitFrames());

    TabLayout zoomed = layout;
    zoomed.zoomed = true;
    zoomed.focusedPaneID = "b";
    const auto still = resizingSplit(zoomed, "s1", 0.3);
    ASSERT_EQ(still.panes.size(), 1U);
    // The zoomed pane fills the whole unit square, so the requested ratio has no effect.
    EXPECT_EQ(still.panes[0], (UnitFrame{"b", 0, 0, 1, 1}));
    EXPECT_TRUE(still.dividers.empty());
}

TEST(ResizeGeometry, SpatialNeighbours) {
    const TabLayout layout = leftAndStack();
    struct Case {
        std::string_view pane, direction;
        std::optional<std::string> expected;
    };
    // To the right of a, both b and c overlap it by 25 rows, and the first listed wins. An unknown
    // direction or pane gives nothing.
    const Case cases[] = {
        {"b", "left", "a"},           {"c", "left", "a"},
        {"a", "right", "b"}, // equal overlap: first
        {"b", "down", "c"},           {"c", "up", "b"},
        {"a", "left", std::nullopt},  {"a", "sideways", std::nullopt},
        {"zz", "left", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spatialNeighbor(layout, c.pane, c.direction), c.expected)
            << c.pane << " " << c.direction;

    // Equal gaps: the pane overlapping more rows wins, though listed later.
    TabLayout uneven = layout;
    // x shares 10 rows with m and y shares 40, so y wins although x is listed first.
    uneven.panes = {{"x", {0, 0, 50, 10}}, {"y", {0, 10, 50, 40}}, {"m", {50, 0, 50, 50}}};
    EXPECT_EQ(spatialNeighbor(uneven, "m", "left"), "y");

    // Touching only at a corner is no neighbourhood.
    const TabLayout four = grid(25);
    EXPECT_EQ(spatialNeighbor(four, "a", "right"), "c");
    TabLayout diagonal = four;
    // With c gone, d is the one pane to the right of a, but d begins at row 25 where a ends, so
    // they share no rows.
    diagonal.panes = {{"a", {0, 0, 50, 25}}, {"d", {50, 25, 50, 25}}};
    EXPECT_EQ(spatialNeighbor(diagonal, "a", "right"), std::nullopt);

    TabLayout zoomed = layout;
    zoomed.zoomed = true;
    EXPECT_EQ(spatialNeighbor(zoomed, "b", "left"), std::nullopt);
}

} // namespace
} // namespace tolvan
