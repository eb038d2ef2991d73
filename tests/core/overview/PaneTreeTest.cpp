/*
 * Checks how a tab's split layout becomes a tree of cuts and panes, how that tree is edited, and
 * how it turns back into cells, text or steps that move panes. Most trees start as short text such
 * as R0.5(P,P), whose panes have no names until withPanes hands them out from first to last. Input
 * that can't be read exactly gives an empty optional, so many cases only check for emptiness.
 * Edits return a new tree, which is why abc() can be called afresh inside each expectation.
 */
#include "core/overview/PaneTree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvan {
namespace {

// Text that fails to parse is reported with the text itself, and the unnamed leaf returned instead
// lets the rest of the test run without touching an empty optional.
PaneTree read(std::string_view text) {
    auto tree = PaneTree::fromText(text);
    EXPECT_TRUE(tree) << text;
    return tree.value_or(PaneTree::leaf());
}

// R(a, D(b, c)) with the given ratios.
PaneTree abc(double outer = 0.6, double inner = 0.5) {
    return read(fmt::format("R{}(P,D{}(P,P))", outer, inner)).withPanes({"a", "b", "c"});
}

TEST(PaneTree, ReadsALayoutExactlyOrNotAtAll) {
    TabLayout layout;
    layout.area = {0, 0, 100, 50};
    layout.panes = {{"a", {0, 0, 50, 50}}, {"b", {50, 0, 50, 25}}, {"c", {50, 25, 50, 25}}};
    EXPECT_FALSE(PaneTree::fromLayout(layout)); // no splits list

    // The second split's rectangle is exactly the part the first cut leaves over: columns 50 to 99
    // of a 100-column area.
    layout.splits = std::vector<LayoutSplit>{{"s1", "right", 0.5, {0, 0, 100, 50}},
                                             {"s2", "down", 0.5, {50, 0, 50, 50}}};
    const auto tree = PaneTree::fromLayout(layout);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->panes(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tree->text(), "R0.5(P,D0.5(P,P))");
    // Laying it back out gives the same cells.
    const auto laid = tree->laidOut(layout.area);
    EXPECT_EQ(laid.panes, layout.panes);
    ASSERT_EQ(laid.splits.size(), 2U);
    // The ids s1 and s2 are not kept. Laying out makes new ones from the split's running number
    // and its path, where 1 stands for the second part.
    EXPECT_EQ(laid.splits[0].id, "split_0_root");
    EXPECT_EQ(laid.splits[1].id, "split_1_1");

    // Moving the inner split by one column means it no longer matches the remainder {50, 0, 50,
    // 50}, so the whole layout is refused rather than read approximately.
    TabLayout offByOne = layout;
    (*offByOne.splits)[1].rect = {51, 0, 49, 50};
    EXPECT_FALSE(PaneTree::fromLayout(offByOne));

    TabLayout one;
    one.area = {0, 0, 80, 24};
    one.splits = std::vector<LayoutSplit>{};
    one.panes = {{"solo", {0, 0, 80, 23}}}; // does not fill the area: still the single pane
    EXPECT_EQ(PaneTree::fromLayout(one), PaneTree::leaf("solo"));
    // With an empty splits list only a single pane can be read, because nothing says how two panes
    // are divided.
    one.panes.push_back({"other", {0, 23, 80, 1}});
    EXPECT_FALSE(PaneTree::fromLayout(one));

    // A degenerate split whose part is its own rectangle is refused instead of recursing.
    TabLayout degenerate;
    // Cutting zero columns at half gives a first part of zero columns, which equals the whole
    // rectangle, so the same split would match its own part again.
    degenerate.area = {0, 0, 0, 10};
    degenerate.splits = std::vector<LayoutSplit>{{"z", "right", 0.5, {0, 0, 0, 10}}};
    degenerate.panes = {{"a", {0, 0, 0, 10}}, {"b", {0, 0, 0, 10}}};
    EXPECT_FALSE(PaneTree::fromLayout(degenerate));
}

TEST(PaneTree, LayingOutRoundsTheCutAwayFromZero) {
    TabLayout layout;
    layout.tabID = "w1:t1";
    layout.area = {3, 0, 101, 10};
    layout.zoomed = true;
    const TabLayout laid = laying(layout, read("R0.5(P,P)").withPanes({"a", "b"}));
    ASSERT_EQ(laid.panes.size(), 2U);
    // Half of 101 columns is 50.5, which rounds to 51. The second pane then starts at 3 + 51 = 54
    // and takes the remaining 50.
    EXPECT_EQ(laid.panes[0].rect, (CellRect{3, 0, 51, 10}));
    EXPECT_EQ(laid.panes[1].rect, (CellRect{54, 0, 50, 10}));
    // The zoom flag is dropped from the new layout while the tab id is carried over.
    EXPECT_FALSE(laid.zoomed);
    EXPECT_EQ(laid.tabID, "w1:t1");
}

TEST(PaneTree, TextForm) {
    // Ratios are written with at most three decimals, so 0.9996 rounds up to 1.0.
    EXPECT_EQ(abc(0.3333, 0.9996).text(), "R0.333(P,D1.0(P,P))");
    // A written ratio of 1.0 lies outside the open range from 0 to 1 that reading accepts, so this
    // tree's own text can't be read back.
    EXPECT_FALSE(PaneTree::fromText(abc(0.5, 0.9996).text()));
    EXPECT_EQ(read(" R 0.5 ( P ,\n P ) "), read("R0.5(P,P)"));
    EXPECT_EQ(read("D0.25(P,P)").direction(), "down");
    for (const char* bad : {"R0.5(P,P)x", "R1(P,P)", "R0(P,P)", "R.(P,P)", "R0.5(P)", "Q", "",
                            "R0.5.1(P,P)", "R0.5(P,P"})
        EXPECT_FALSE(PaneTree::fromText(bad)) << bad;
    // Nesting deeper than any real tab is refused rather than recursed into.
    std::string deep;
    // Builds 1000 nested splits with balanced brackets, so the depth is the only reason left to
    // refuse the text.
    for (int i = 0; i < 1000; ++i)
        deep += "R0.5(P,";
    deep += "P";
    deep += std::string(1000, ')');
    EXPECT_FALSE(PaneTree::fromText(deep));
}

TEST(PaneTree, Arrangements) {
    using A = PaneTree::Arrangement;
    // Five panes form a row of three above a row of two. The row of three cuts off one third and
    // then halves the rest, which makes equal widths.
    EXPECT_EQ(PaneTree::arrangement(A::grid, 5).text(), "D0.5(R0.333(P,R0.5(P,P)),R0.5(P,P))");
    const PaneTree seven = PaneTree::arrangement(A::grid, 7);
    // The first cut takes a third and the next one halves the remainder, so seven panes sit in
    // three equal bands. Comparing the ratio directly avoids the rounding in the text form.
    EXPECT_DOUBLE_EQ(seven.ratio(), 1.0 / 3);
    EXPECT_DOUBLE_EQ(seven.second().ratio(), 0.5);
    EXPECT_EQ(seven.panes().size(), 7U);
    EXPECT_EQ(PaneTree::arrangement(A::mainAndStack, 3).text(), "R0.6(P,D0.5(P,P))");
    EXPECT_EQ(PaneTree::arrangement(A::sideBySide, 3).text(), "R0.333(P,R0.5(P,P))");
    EXPECT_EQ(PaneTree::arrangement(A::stacked, 2).text(), "D0.5(P,P)");
    for (const auto kind : PaneTree::allArrangements())
        for (int count : {0, 1})
            EXPECT_EQ(PaneTree::arrangement(kind, count), PaneTree::leaf());
    // The lookup goes by the title, spaces and capitals included; the enumerator's spelling finds
    // nothing.
    EXPECT_EQ(PaneTree::arrangementNamed("Main and Stack"), A::mainAndStack);
    EXPECT_FALSE(PaneTree::arrangementNamed("grid"));
}

TEST(PaneTree, EvenedCountsAcrossEachSplit) {
    // The inner down split counts as one column across the right split, giving 0.5. In the chain
    // below, all three panes lie across the same direction, so the first gets one third.
    EXPECT_EQ(read("R0.9(P,D0.2(P,P))").evened().text(), "R0.5(P,D0.5(P,P))");
    const PaneTree chain = read("R0.9(P,R0.2(P,P))").evened();
    EXPECT_EQ(chain.text(), "R0.333(P,R0.5(P,P))");
    EXPECT_DOUBLE_EQ(chain.ratio(), 1.0 / 3);
    const auto ratios = abc(0.6, 0.4).splitRatios();
    ASSERT_EQ(ratios.size(), 2U);
    // A split's path holds one bool for each step down from the root, true for the second part.
    // The root's path is therefore empty.
    EXPECT_EQ(ratios[0].first, std::vector<bool>{});
    EXPECT_EQ(ratios[1].first, std::vector<bool>{true});
    EXPECT_DOUBLE_EQ(ratios[1].second, 0.4);
    // Fitting compares the cuts and their directions and ignores the ratios.
    EXPECT_TRUE(abc().fits(read("R0.1(P,D0.9(P,P))")));
    EXPECT_FALSE(abc().fits(read("R0.1(P,R0.9(P,P))")));
    EXPECT_EQ(abc().shape().panes(), (std::vector<std::string>{"", "", ""}));
}

TEST(PaneTree, RemovingDockingAndPlaces) {
    // Removing the last pane leaves no tree at all, hence the empty result.
    EXPECT_FALSE(PaneTree::leaf("a").removing("a"));
    const auto withoutB = abc(0.7).removing("b");
    ASSERT_TRUE(withoutB);
    // Once b is gone its down split has one side left, so c takes the place of that split. The
    // outer ratio of 0.7 stays.
    EXPECT_EQ(*withoutB, PaneTree::split("right", 0.7, PaneTree::leaf("a"), PaneTree::leaf("c")));

    const PaneTree docked = abc(0.6, 0.4).docking("a", "c", PaneTree::Edge::left);
    // Taking a out first collapses the root to D0.4(b, c). Then c's leaf becomes an even right
    // split, with a in the first part because the edge is left.
    EXPECT_EQ(docked, PaneTree::split(
                          "down", 0.4, PaneTree::leaf("b"),
                          PaneTree::split("right", 0.5, PaneTree::leaf("a"), PaneTree::leaf("c"))));
    // Docking a pane on itself, or on a pane the tree does not hold, returns the tree unchanged.
    EXPECT_EQ(abc().docking("a", "a", PaneTree::Edge::top), abc());
    EXPECT_EQ(abc().docking("a", "zz", PaneTree::Edge::top), abc());

    // The last flag is true for b, which faces the single pane c. It is false for a below, whose
    // other side is a split, and that place names the split's first pane b.
    EXPECT_EQ(abc(0.6, 0.4).place("b"), (PaneTree::Place{"c", "down", 0.4, true, true}));
    EXPECT_EQ(abc(0.6, 0.4).place("a"), (PaneTree::Place{"b", "right", 0.6, true, false}));
    EXPECT_EQ(abc().place("c"), (PaneTree::Place{"b", "down", 0.5, false, true}));
    EXPECT_FALSE(abc().place("zz"));

    const auto docks = abc(0.6, 0.5).docks();
    // The docks rebuild the tree in order: b goes beside a, and only then can c go under b. Each
    // target must already be in place.
    EXPECT_EQ(docks,
              (std::vector<PaneTree::Dock>{{"b", "a", "right", 0.6}, {"c", "b", "down", 0.5}}));
    // Surplus names are dropped and leaves without a name get the empty string.
    EXPECT_EQ(read("P").withPanes({"x", "y"}), PaneTree::leaf("x"));
    EXPECT_EQ(abc().withPanes({"x"}).panes(), (std::vector<std::string>{"x", "", ""}));
}

TEST(PaneTree, StepPlans) {
    const auto right = PaneTree::dock("p", "q", PaneTree::Edge::right, "w1:t2", "w1");
    // A dock first moves the pane out to a new tab and then into the target tab, next to the
    // target pane.
    ASSERT_EQ(right.size(), 2U);
    EXPECT_EQ(JSON(right[0].params).serialized(),
              R"({"destination":{"type":"new_tab","workspace_id":"w1"},"pane_id":"p"})");
    EXPECT_EQ(
        JSON(right[1].params).serialized(),
        R"({"destination":{"ratio":0.5,"split":"right","tab_id":"w1:t2","target_pane_id":"q","type":"tab"},"pane_id":"p"})");
    const auto top = PaneTree::dock("p", "q", PaneTree::Edge::top, "w1:t2", "w1");
    ASSERT_EQ(top.size(), 3U);
    // The move splits downward, which puts p below q, so a third step swaps the two to bring p to
    // the top.
    EXPECT_EQ(top[1].params.find("destination")->member("split")->asString()[0], "down");
    EXPECT_EQ(top[2], (PaneTree::Step{"pane.swap", JSON::Object{{"source_pane_id", "p"},
                                                                {"target_pane_id", "q"}}}));

    EXPECT_EQ(PaneTree::rearrange({"a"}, PaneTree::leaf(), "t", "w"),
              std::vector<PaneTree::Step>{});
    // The number of panes must equal the number of leaves, or there is no plan. That differs from
    // the empty plan above, which means nothing has to move.
    EXPECT_FALSE(PaneTree::rearrange({"a", "b"}, PaneTree::leaf(), "t", "w"));
    EXPECT_FALSE(PaneTree::rearrange({}, PaneTree::leaf(), "t", "w"));
    const auto steps = PaneTree::rearrange({"a", "b", "c"}, abc().shape(), "w1:t1", "w1");
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 4U);
    // The first pane stays where it is. The others are moved out first, b then c, and afterwards
    // docked in the same order, b against a and c against b.
    EXPECT_EQ(*(*steps)[0].params.find("pane_id"), JSON("b"));
    EXPECT_EQ(*(*steps)[1].params.find("pane_id"), JSON("c"));
    EXPECT_EQ(*(*steps)[2].params.find("destination")->member("target_pane_id"), JSON("a"));
    EXPECT_EQ(*(*steps)[3].params.find("destination")->member("target_pane_id"), JSON("b"));
}

} // namespace
} // namespace tolvan
