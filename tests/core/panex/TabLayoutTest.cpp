/*
 * Checks the geometry of a tab's pane layout: where a split is cut, how cell rectangles become
 * fractions of the tab's area, which splits enclose another one, and how a new ratio moves the
 * panes and splits inside it. The geometry tests build a layout by hand and compare derived values
 * with worked numbers. settingSplit returns a changed layout and leaves its source alone, so one
 * layout can serve several comparisons. The later tests cover three ways in: the lenient fromJSON
 * for multiplexer objects, the strict decode that pairs with encode, and fromSnapshot for the
 * session's typed data.
 */
#include "core/panex/TabLayout.hpp"

#include "panexkit/generated/PanexTypesLayoutSession.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tolvan;

// Numbers read from outside are clamped into -2^53..2^53, where JSON holds every integer.
constexpr std::int64_t tabExactLimit = std::int64_t{1} << 53;

namespace {

// The ratio goes in as given, without clamping, so a test can also expect values such as 0.95.
LayoutSplit split(std::string id, std::string direction, double ratio, CellRect rect) {
    return LayoutSplit{std::move(id), std::move(direction), ratio, rect};
}

// Root split "r" side by side over 0..100 x 0..40 at 0.5; inside its right part a stacked split
// "s" over x 50..100 at 0.5 (cut at y 20). Panes a (left), b (right top), c (right bottom).
TabLayout nestedLayout() {
    TabLayout layout;
    layout.tabID = "t1";
    layout.workspaceID = "w1";
    layout.area = CellRect{0, 0, 100, 40};
    // The pane rectangles agree with the cuts of the two splits below. Change one and the others
    // have to follow, or the expected numbers in several tests no longer fit.
    layout.panes = {PaneFrame{"a", {0, 0, 50, 40}}, PaneFrame{"b", {50, 0, 50, 20}},
                    PaneFrame{"c", {50, 20, 50, 20}}};
    // Tests reach these by position: index 0 is the outer split "r", index 1 the nested "s".
    layout.splits = std::vector<LayoutSplit>{split("r", "right", 0.5, {0, 0, 100, 40}),
                                             split("s", "down", 0.5, {50, 0, 50, 40})};
    return layout;
}

} // namespace

TEST(LayoutSplit, CutRoundsHalvesAwayFromZeroAlongItsAxis) {
    struct Case {
        LayoutSplit split;
        // An absolute cell coordinate: the rectangle's start on the split axis plus the rounded
        // share of its length. Row "b" gives 10 + round(101 × 0.5) = 10 + 51 = 61, and row "c"
        // gives 5 + 51 = 56 on the y axis.
        std::int64_t cut;
    } cases[] = {
        {split("a", "right", 0.5, {0, 0, 100, 10}), 50},
        {split("b", "right", 0.5, {10, 0, 101, 10}), 61}, // 50.5 goes to 51
        {split("c", "down", 0.5, {0, 5, 10, 101}), 56},
        {split("d", "sideways", 0.25, {7, 3, 10, 8}), 5}, // unknown directions stack: y 3 + 2
        {split("e", "Right", 0.5, {0, 0, 100, 10}), 5},   // case matters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.split.cut(), c.cut) << c.split.id;
    }
    // The rectangle is empty here because the answer depends on the direction text alone.
    EXPECT_TRUE(split("x", "right", 0.5, {}).sideBySide());
    EXPECT_FALSE(split("x", "down", 0.5, {}).sideBySide());
}

TEST(TabLayout, UnitFramesScaleByTheAreaAndZoomShowsOnlyTheFocusedPane) {
    TabLayout layout = nestedLayout();
    std::vector<UnitFrame> frames = layout.unitFrames();
    ASSERT_EQ(frames.size(), 3u);
    // Pane b is 50,0 with size 50 x 20 in an area of 100 x 40: x 50/100, y 0/40, width 50/100,
    // height 20/40.
    EXPECT_EQ(frames[1], (UnitFrame{"b", 0.5, 0, 0.5, 0.5}));
    EXPECT_EQ(frames[2], (UnitFrame{"c", 0.5, 0.5, 0.5, 0.5}));

    layout.zoomed = true;
    layout.focusedPaneID = "c";
    // The focused pane fills the whole unit square, whatever its own rectangle says. Without zoom,
    // pane c would start at 0.5, 0.5.
    EXPECT_EQ(layout.unitFrames(), (std::vector<UnitFrame>{{"c", 0, 0, 1, 1}}));
    EXPECT_TRUE(layout.unitDividers().empty());

    layout.focusedPaneID.reset(); // zoomed without a focused pane: every frame, no dividers
    EXPECT_EQ(layout.unitFrames().size(), 3u);
    // An id that matches no pane counts like no focus: all three frames come back, so the tab does
    // not go blank. The dividers stay hidden because they depend on the zoom.
    layout.focusedPaneID = "gone";
    EXPECT_EQ(layout.unitFrames().size(), 3u);
    EXPECT_TRUE(layout.unitDividers().empty());
}

TEST(TabLayout, UnitFramesOfAnEmptyAreaDivideByOne) {
    TabLayout layout;
    // With a width and height of 0 the divisor becomes 1, so the frame is the plain offset from
    // the area's origin: 12 - 10 = 2 and 13 - 10 = 3, with size 3 x 4. Such results may lie
    // outside 0..1.
    layout.area = CellRect{10, 10, 0, 0};
    layout.panes = {PaneFrame{"p", {12, 13, 3, 4}}};
    EXPECT_EQ(layout.unitFrames(), (std::vector<UnitFrame>{{"p", 2, 3, 3, 4}}));
}

TEST(TabLayout, DividersLieAtTheIntegerCut) {
    TabLayout layout;
    layout.area = CellRect{0, 0, 200, 50};
    layout.splits = std::vector<LayoutSplit>{split("r", "right", 0.5, {0, 0, 200, 50}),
                                             split("d", "down", 0.3, {100, 0, 100, 50})};
    std::vector<UnitDivider> dividers = layout.unitDividers();
    ASSERT_EQ(dividers.size(), 2u);
    // After the id and the side-by-side flag come the position of the cut, then start and length
    // along the split axis, then start and length across it. The last two pairs say how far a drag
    // can go and where the line is drawn.
    EXPECT_EQ(dividers[0], (UnitDivider{"r", true, 0.5, 0, 1, 0, 1}));
    // 0.3 × 50 = 15 cells down: position 15/50, drawn across x 0.5..1.
    EXPECT_EQ(dividers[1], (UnitDivider{"d", false, 0.3, 0, 1, 0.5, 0.5}));

    // An empty list and an absent one differ in JSON, but both give no dividers.
    layout.splits->clear();
    EXPECT_TRUE(layout.unitDividers().empty());
    layout.splits.reset();
    EXPECT_TRUE(layout.unitDividers().empty());
}

TEST(UnitDivider, RatioAtAPositionIsClamped) {
    // The ratio is (position - start) / length, held within 0.1..0.9. With start 0.2 and length
    // 0.5, position 0.45 gives 0.25 / 0.5 = 0.5, position 1.0 gives 1.6 and is cut to 0.9, and
    // position 0.2 gives 0 and is raised to 0.1.
    UnitDivider divider{"s", true, 0.45, 0.2, 0.5, 0, 1};
    struct Case {
        double position, ratio;
    } cases[] = {{0.2, 0.1}, {0.45, 0.5}, {1.0, 0.9}, {0.3, 0.2}};
    // The subtraction leaves rounding errors in binary floating point, so the comparison allows a
    // few units in the last place.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(divider.ratio(c.position), c.ratio) << c.position;

    // With length 0 there is no fraction to compute. A position past the start 0.2 gives the upper
    // limit, one before it the lower.
    UnitDivider flat{"f", false, 0.2, 0.2, 0, 0, 1};
    EXPECT_EQ(flat.ratio(0.3), 0.9);
    EXPECT_EQ(flat.ratio(0.1), 0.1);
}

TEST(TabLayout, PathNamesEnclosingSplitsOutermostFirst) {
    TabLayout layout = nestedLayout();
    // A split inside the lower part of "s": true (right of r), true (below s).
    LayoutSplit inner = split("i", "right", 0.5, {50, 20, 50, 20});
    // The target is now in the list itself, yet its path has two entries, not three: a split does
    // not enclose itself.
    layout.splits->push_back(inner);
    // Each entry says which part of an enclosing split holds the target, true meaning the right or
    // lower one. The target starts at x 50, at the cut of "r", and at y 20, at the cut of "s". A
    // start exactly on the cut belongs to the second part.
    EXPECT_EQ(layout.path(inner), (std::vector<bool>{true, true}));
    EXPECT_EQ(layout.path((*layout.splits)[1]), (std::vector<bool>{true}));
    EXPECT_TRUE(layout.path((*layout.splits)[0]).empty());

    // A split with the same rectangle as its target is not an enclosing one.
    LayoutSplit twin = split("twin", "down", 0.5, {0, 0, 100, 40});
    EXPECT_TRUE(layout.path(twin).empty());

    layout.splits.reset();
    EXPECT_TRUE(layout.path(inner).empty());
}

TEST(TabLayout, PathKeepsTheListOrderForEqualAreas) {
    TabLayout layout;
    // Both splits cover the same 100 cells, so their size cannot tell which is the outer one, and
    // their place in the list decides. Swapping them would swap the two answers.
    layout.splits = std::vector<LayoutSplit>{split("a", "right", 0.1, {0, 0, 10, 10}),
                                             split("b", "down", 0.9, {0, 0, 10, 10})};
    LayoutSplit target = split("t", "right", 0.5, {5, 5, 2, 2});
    // a: x 5 ≥ cut 1 → true; b: y 5 ≥ cut 9 → false.
    EXPECT_EQ(layout.path(target), (std::vector<bool>{true, false}));
}

TEST(TabLayout, SettingASplitReproportionsWhatLiesInsideIt) {
    TabLayout layout;
    layout.tabID = "t";
    layout.area = CellRect{0, 0, 120, 10};
    layout.panes = {PaneFrame{"a", {0, 0, 50, 10}}, PaneFrame{"b", {50, 0, 50, 10}},
                    PaneFrame{"outside", {100, 0, 20, 10}}};
    layout.splits = std::vector<LayoutSplit>{split("s", "right", 0.5, {0, 0, 100, 10})};
    // The cut moves from 50 to 30. Pane a shrinks from 0..50 to 0..30, and pane b stretches from
    // 50..100 to 30..100. Pane "outside" begins at x 100, where the split ends, and is left as it
    // was.
    TabLayout changed = layout.settingSplit("s", 0.3);
    EXPECT_EQ(changed.panes[0].rect, (CellRect{0, 0, 30, 10}));
    EXPECT_EQ(changed.panes[1].rect, (CellRect{30, 0, 70, 10}));
    EXPECT_EQ(changed.panes[2], layout.panes[2]);
    EXPECT_EQ((*changed.splits)[0].ratio, 0.3);
    EXPECT_EQ(changed.area, layout.area);
    EXPECT_EQ(changed.tabID, "t");
}

TEST(TabLayout, SettingTheOuterSplitMovesNestedSplitsButKeepsTheirRatios) {
    TabLayout changed = nestedLayout().settingSplit("r", 0.7);
    const LayoutSplit& nested = (*changed.splits)[1];
    // A nested split is moved and resized as a whole, so its ratio still describes it. Only the
    // split named in the call gets a new ratio.
    EXPECT_EQ(nested.ratio, 0.5);
    // The cut of "r" goes from 50 to 70, which leaves 30 of 100 columns for the right part.
    // Heights stay, as this split divides x alone, so b and c keep their 20 rows.
    EXPECT_EQ(nested.rect, (CellRect{70, 0, 30, 40}));
    EXPECT_EQ(changed.panes[0].rect, (CellRect{0, 0, 70, 40}));
    EXPECT_EQ(changed.panes[1].rect, (CellRect{70, 0, 30, 20}));
    EXPECT_EQ(changed.panes[2].rect, (CellRect{70, 20, 30, 20}));
}

TEST(TabLayout, SettingASplitClampsTheRatioAndIgnoresUnknownSplits) {
    TabLayout layout = nestedLayout();
    EXPECT_EQ((*layout.settingSplit("r", 0.95).splits)[0].ratio, 0.9);
    EXPECT_EQ((*layout.settingSplit("r", 0.02).splits)[0].ratio, 0.1);
    // NaN compares false with both limits, so two plain comparisons would let it through into the
    // rectangles. It has to end at the lower limit.
    EXPECT_EQ((*layout.settingSplit("r", std::nan("")).splits)[0].ratio, 0.1);
    // An unknown id, or a layout without splits as below, gives back an equal layout and no error.
    EXPECT_EQ(layout.settingSplit("nope", 0.3), layout);
    layout.splits.reset();
    EXPECT_EQ(layout.settingSplit("r", 0.3), layout);
}

TEST(TabLayout, ReadsAMultiplexerLayoutObjectLeniently) {
    // Entries that cannot be used are dropped one by one while the rest survives: a pane id that
    // is a number, a rectangle without height, a missing rectangle, a split without ratio. A
    // missing x or y reads as 0, and x 2.9 loses its fraction.
    JSON json = JSON::parse(R"({
        "tab_id": "t2", "workspace_id": "w2", "zoomed": true, "focused_pane_id": "",
        "panes": [
            {"pane_id": "p1", "rect": {"x": 2.9, "y": 1, "width": 10, "height": 5}},
            {"pane_id": "p2", "rect": {"width": 4, "height": 3}},
            {"pane_id": 7, "rect": {"width": 4, "height": 3}},
            {"pane_id": "p3", "rect": {"x": 0, "width": 4}},
            {"pane_id": "p4"}
        ],
        "splits": [
            {"id": "s1", "direction": "down", "ratio": 1.5, "rect": {"width": 10, "height": 6}},
            {"id": "s2", "direction": "down", "rect": {"width": 10, "height": 6}}
        ]
    })");
    std::optional<TabLayout> layout = TabLayout::fromJSON(json);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->tabID, "t2");
    EXPECT_EQ(layout->workspaceID, "w2");
    EXPECT_TRUE(layout->zoomed);
    // Empty text is kept as a value here, whereas fromSnapshot turns it into no focused pane.
    EXPECT_EQ(layout->focusedPaneID, "");
    EXPECT_EQ(layout->panes, (std::vector<PaneFrame>{{"p1", {2, 1, 10, 5}}, {"p2", {0, 0, 4, 3}}}));
    // No area: the bounding box of the panes.
    EXPECT_EQ(layout->area, (CellRect{0, 0, 12, 6}));
    ASSERT_TRUE(layout->splits);
    ASSERT_EQ(layout->splits->size(), 1u);
    EXPECT_EQ((*layout->splits)[0].ratio, 1.5); // read as it comes, not clamped
}

TEST(TabLayout, LayoutObjectFallbacks) {
    // A text tab_id is the one member this reader insists on. Without it there is no layout at
    // all.
    EXPECT_FALSE(TabLayout::fromJSON(JSON::parse(R"({"workspace_id": "w"})")));
    EXPECT_FALSE(TabLayout::fromJSON(JSON::parse(R"({"tab_id": 1})")));

    std::optional<TabLayout> bare = TabLayout::fromJSON(JSON::parse(R"({"tab_id": "t"})"));
    ASSERT_TRUE(bare);
    // With neither an area nor panes to measure, the area becomes one cell, which keeps later
    // divisions away from zero.
    EXPECT_EQ(bare->area, (CellRect{0, 0, 1, 1}));
    EXPECT_FALSE(bare->splits);
    EXPECT_FALSE(bare->focusedPaneID);
    EXPECT_EQ(bare->workspaceID, "");

    // The result is dereferenced unchecked, so the texts passed in must hold a text tab_id.
    auto splitsOf = [](const char* text) { return TabLayout::fromJSON(JSON::parse(text))->splits; };
    // A value of the wrong type counts as absent, while an empty array counts as present and
    // empty.
    EXPECT_FALSE(splitsOf(R"({"tab_id": "t", "splits": {}})"));
    EXPECT_EQ(splitsOf(R"({"tab_id": "t", "splits": []})"), std::vector<LayoutSplit>{});
}

TEST(CellRect, ReadsOnlyObjectsWithWidthAndHeight) {
    EXPECT_FALSE(CellRect::fromJSON(nullptr));
    JSON notObject = JSON::array({1, 2});
    EXPECT_FALSE(CellRect::fromJSON(&notObject));
    // Converting a double outside the range of int64 is undefined in C++, so these values must be
    // clamped before the conversion.
    JSON huge = JSON::parse(R"({"x": 1e300, "y": -1e300, "width": 3, "height": 4})");
    EXPECT_EQ(CellRect::fromJSON(&huge), (CellRect{tabExactLimit, -tabExactLimit, 3, 4}));
}

TEST(TabLayout, ExtremeCellsNeitherOverflowNorFail) {
    // At the int64 maximum a plain x + width would overflow, which is undefined for signed
    // integers. The negated value -big still fits. Most checks here look at counts, since the
    // point is to get through the arithmetic.
    for (std::int64_t big : {tabExactLimit, std::numeric_limits<std::int64_t>::max()}) {
        TabLayout layout;
        layout.area = CellRect{big, big, big, big};
        layout.panes = {PaneFrame{"p", {-big, big, big, big}}};
        layout.splits = std::vector<LayoutSplit>{split("s", "right", 0.5, {-big, big, big, big})};
        EXPECT_EQ(layout.unitFrames().size(), 1u);
        EXPECT_EQ(layout.unitDividers().size(), 1u);
        TabLayout changed = layout.settingSplit("s", 0.2);
        EXPECT_EQ(changed.panes.size(), 1u);
        EXPECT_TRUE(layout.path(split("t", "down", 0.5, {big, big, 1, 1})).size() <= 1);
        // Computed cells saturate where JSON still holds them exactly.
        if (big == tabExactLimit) {
            // The round with the int64 maximum skips this check: its cells lie beyond 2^53, where
            // a JSON number cannot hold every integer.
            EXPECT_EQ(TabLayout::decode(changed.encode()), changed);
        }
    }
}

TEST(TabLayout, OwnJSONRoundTripsAndLeavesAbsentMembersOut) {
    TabLayout layout = nestedLayout();
    EXPECT_EQ(TabLayout::decode(layout.encode()), layout);
    JSON encoded = layout.encode();
    // A null pointer means the key is missing altogether, not that it is there with a null value.
    EXPECT_EQ(encoded.member("focusedPaneID"), nullptr);

    layout.focusedPaneID = "b";
    layout.splits.reset();
    encoded = layout.encode();
    EXPECT_EQ(encoded.member("splits"), nullptr);
    EXPECT_EQ(TabLayout::decode(encoded), layout);
    // The text fixes the stored form: member names in alphabetical order, no spaces, and names
    // such as tabID in place of the multiplexer's tab_id.
    EXPECT_EQ(
        encoded.serialized(),
        R"({"area":{"height":40,"width":100,"x":0,"y":0},"focusedPaneID":"b","panes":[{"paneID":"a","rect":{"height":40,"width":50,"x":0,"y":0}},{"paneID":"b","rect":{"height":20,"width":50,"x":50,"y":0}},{"paneID":"c","rect":{"height":20,"width":50,"x":50,"y":20}}],"tabID":"t1","workspaceID":"w1","zoomed":false})");
}

TEST(TabLayout, OwnJSONRefusesMissingRequiredMembers) {
    JSON full = nestedLayout().encode();
    for (const char* key : {"tabID", "workspaceID", "zoomed", "area", "panes"}) {
        // A fresh copy for each key, so that exactly one member is missing per round.
        JSON json = full;
        json.asObject()->erase(key);
        EXPECT_THROW(TabLayout::decode(json), JSONError) << key;
    }
    JSON badRect = full;
    (*badRect.asObject())["area"].asObject()->erase("width");
    // The message is compared too, since its "area: " prefix tells where in the document the key
    // is missing.
    try {
        TabLayout::decode(badRect);
        FAIL();
    } catch (const JSONError& error) {
        EXPECT_STREQ(error.what(), "area: missing key \"width\"");
    }
    // An explicit null reads like a missing member.
    JSON nullSplits = full;
    nullSplits.asObject()->insert_or_assign("splits", nullptr);
    EXPECT_FALSE(TabLayout::decode(nullSplits).splits);
}

TEST(TabLayout, FromTheSessionSnapshotLayout) {
    // Fields are set by name, so the helper does not depend on their order in the generated type.
    auto rect = [](std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
        panex::PaneLayoutRect r;
        r.x = x, r.y = y, r.width = width, r.height = height;
        return r;
    };
    panex::PaneLayoutSnapshot snapshot;
    snapshot.tabId = "t";
    snapshot.workspaceId = "w";
    snapshot.zoomed = true;
    snapshot.focusedPaneId = "";
    snapshot.area = rect(0, 0, 80, 24);
    snapshot.panes = {panex::PaneLayoutPane{true, "p1", rect(0, 0, 40, 24)},
                      panex::PaneLayoutPane{false, "p2", rect(40, 0, 40, 24)}};
    snapshot.splits = {panex::PaneLayoutSplit{panex::SplitDirection::fromText("right"), "s1", 0.5,
                                              rect(0, 0, 80, 24)},
                       panex::PaneLayoutSplit{panex::SplitDirection::fromText("diagonal"), "s2",
                                              0.95, rect(40, 0, 40, 24)}};
    // A direction text without a known meaning and a ratio of 0.95 both pass through unchanged.
    TabLayout layout = TabLayout::fromSnapshot(snapshot);
    EXPECT_EQ(layout.focusedPaneID, std::nullopt); // an empty focused pane text is none
    EXPECT_TRUE(layout.zoomed);
    EXPECT_EQ(layout.area, (CellRect{0, 0, 80, 24}));
    EXPECT_EQ(layout.panes,
              (std::vector<PaneFrame>{{"p1", {0, 0, 40, 24}}, {"p2", {40, 0, 40, 24}}}));
    ASSERT_TRUE(layout.splits);
    EXPECT_EQ(*layout.splits,
              (std::vector<LayoutSplit>{split("s1", "right", 0.5, {0, 0, 80, 24}),
                                        split("s2", "diagonal", 0.95, {40, 0, 40, 24})}));

    snapshot.splits.clear();
    snapshot.focusedPaneId = "p2";
    layout = TabLayout::fromSnapshot(snapshot);
    EXPECT_EQ(layout.splits, std::vector<LayoutSplit>{}); // present, though empty
    EXPECT_EQ(layout.focusedPaneID, "p2");
    // The snapshot is still zoomed from above, so p2 now fills the unit square although it covers
    // half the area.
    EXPECT_EQ(layout.unitFrames(), (std::vector<UnitFrame>{{"p2", 0, 0, 1, 1}}));
}
