/*
 * Checks how a layered graph is measured and where it may be cut when its layers are wrapped into
 * several chunks. The tests build small graphs with LayeredBuilder, set options as graph
 * properties and then construct a GraphStats, which the cut calculators take together with the
 * graph. Node sizes are simple, and layersOf sets both node spacings to zero by default, so that
 * sums and ratios can be worked out by hand. Option values of the wrong type, indices out of range
 * and graphs without layers are covered next to the normal cases.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/processors/core/CutIndexCalculators.hpp"
#include "layoutkernel/layered/processors/core/GraphStats.hpp"

#include <gtest/gtest.h>

namespace wrappingtests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

using B = LayeredBuilder;

/// One node per layer with the given width and height; no spacing unless asked.
B layersOf(const std::vector<std::pair<double, double>>& sizes, bool noSpacing = true) {
    // The number of sizes is also the number of layers, so entry i describes the single node of
    // layer i.
    B b(static_cast<int>(sizes.size()));
    for (std::size_t i = 0; i < sizes.size(); ++i)
        b.node(static_cast<int>(i)).getSize().set(sizes[i].first, sizes[i].second);
    // Unless both spacings are zero, the default of 20 per node goes into the layer sizes, and the
    // plain sums expected by the tests no longer hold.
    if (noSpacing) {
        b.graph->setProperty(GraphStats::SPACING_NODE_NODE_KEY, Value(0.0));
        b.graph->setProperty(GraphStats::SPACING_NODE_NODE_BETWEEN_LAYERS_KEY, Value(0.0));
    }
    return b;
}

// Stores the numbers as 64-bit integers. The type matters: the tests below also pass arrays
// holding doubles, which the readers do not accept as index lists.
Value ints(std::vector<std::int64_t> values) {
    Array array;
    for (auto v : values)
        array.emplace_back(v);
    return Value(std::move(array));
}

TEST(GraphStats, DesiredAspectRatioFollowsTheDirection) {
    struct Case {
        std::optional<Direction> direction;
        std::optional<double> ratio;
        std::optional<double> correction;
        double dar;
    };
    for (const Case& c :
         {Case{std::nullopt, std::nullopt, std::nullopt, 1.6}, Case{Direction::DOWN, 2.0, 1.0, 0.5},
          Case{Direction::UP, 2.0, 2.0, 0.25}, Case{Direction::LEFT, 2.0, 1.5, 3.0}}) {
        auto graph = LGraph::create();
        // Options without a value are left unset rather than set to something neutral, so the
        // first case reads the defaults and arrives at 1.6.
        if (c.direction)
            graph->setProperty(GraphStats::DIRECTION_KEY, Value(*c.direction));
        if (c.ratio)
            graph->setProperty(GraphStats::ASPECT_RATIO_KEY, Value(*c.ratio));
        if (c.correction)
            graph->setProperty(GraphStats::WRAPPING_CORRECTION_FACTOR_KEY, Value(*c.correction));
        EXPECT_DOUBLE_EQ(GraphStats(*graph).dar, c.dar);
    }
}

TEST(GraphStats, LayerSizesWithMarginsSpacingsAndNorthSouthRoom) {
    // No spacing is set here, so the default of 20 per node shows up in each sum below.
    B b(2);
    LNode& wide = b.node(0);
    wide.getSize().set(30, 5);
    wide.getMargin().left = 5;
    wide.getMargin().right = 5;
    LNode& n1 = b.node(1);
    LNode& n2 = b.node(1);
    n1.getSize().set(4, 10);
    n2.getSize().set(4, 10);
    GraphStats stats(*b.graph);
    EXPECT_EQ(stats.getApproximateLayerWidth(b.layer(0)), 60);  // 30 + 5 + 5 + 20
    EXPECT_EQ(stats.getApproximateLayerHeight(b.layer(1)), 60); // 2 x (10 + 20)

    // An edge from a north/south dummy adds its node's height with margins.
    LNode& dummy = b.node(1, NodeType::northSouthPort);
    // ORIGIN ties the dummy to n1, and it is n1's height and margins that the edge from the dummy
    // adds to the layer.
    dummy.setProperty(InternalProperties::ORIGIN, Value(n1.shared()));
    n1.getMargin().top = 3;
    B::edge(B::port(dummy, PortSide::EAST), B::port(n2, PortSide::WEST));
    // The top margin of 3 raises the two ordinary nodes from 60 to 63, the edge adds n1's 10 + 3,
    // and one more spacing of 20 comes on top, 96 in all.
    EXPECT_EQ(stats.getApproximateLayerHeight(b.layer(1)), 63 + 13 + 20);
}

TEST(GraphStats, ChunkBasedSizes) {
    B b = layersOf({{10, 5}, {20, 8}, {30, 3}, {40, 4}});
    GraphStats stats(*b.graph);
    // A cut at 2 starts a new chunk with layer 2. The chunks are 10 + 20 = 30 and 30 + 40 = 70
    // wide, and the widest one counts.
    EXPECT_EQ(stats.getApproximateChunkBasedLayeringWidth({2}), 70);
    EXPECT_EQ(stats.getApproximateChunkBasedLayeringWidth({}), 100);
    // Chunks are stacked, so heights add up: the tallest layer of the first chunk has 8, that of
    // the second has 4, together 12. Without cuts the tallest layer alone decides, which is 8.
    EXPECT_EQ(stats.getApproximateChunkBasedLayeringHeight({2}), 12);
    EXPECT_EQ(stats.getApproximateChunkBasedLayeringHeight({}), 8);
    EXPECT_EQ(stats.getMaxWidth(), 40);
    EXPECT_EQ(stats.getMaxHeight(), 8);
    EXPECT_EQ(stats.getWidths(), (std::vector<double>{10, 20, 30, 40}));
    // Cuts beyond the layers or running backwards measure what lies inside.
    EXPECT_EQ(stats.getApproximateChunkBasedLayeringWidth({3, 1, 9}), 60);
    // Only layer 3 lies in the range from 3 to 99, so its own width of 40 is the result.
    EXPECT_EQ(stats.determineChunkWidth(3, 99), 40);
}

TEST(GraphStats, WhereCutsAreAllowed) {
    // Layer 1 is fed by one node only, layer 2 by two different nodes, layer 3 by nothing.
    B b(4);
    LNode& a = b.node(0);
    LNode& c = b.node(0);
    LNode& mid = b.node(1);
    LNode& x = b.node(2);
    LNode& y = b.node(2);
    b.node(3);
    LPort& aOut = B::port(a, PortSide::EAST);
    B::edge(aOut, B::port(mid, PortSide::WEST));
    // A second edge between the same two nodes must not count as a second source: what matters is
    // the number of different nodes feeding the layer.
    B::edge(aOut, B::port(mid, PortSide::WEST));
    B::edge(B::port(mid, PortSide::EAST), B::port(x, PortSide::WEST));
    B::edge(B::port(c, PortSide::EAST), B::port(y, PortSide::WEST));
    // Entry i tells whether a cut may stand in front of layer i. Entry 0 is false even though
    // nothing feeds layer 0, because no layer precedes it.
    EXPECT_EQ(GraphStats(*b.graph).getCutsAllowed(), (std::vector<bool>{false, true, false, true}));

    struct Case {
        Value forbidden;
        std::vector<bool> allowed;
    };
    B five = layersOf({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    // A readable list closes just the indices it names: 0 and 2 are closed, and 7 is ignored
    // because there are five layers. A value of another type, or an array holding a double, closes
    // all the cuts instead of being skipped.
    for (const Case& c : {Case{ints({0, 2, 7}), {false, true, false, true, true}},
                          Case{Value("2"), {false, false, false, false, false}},
                          Case{Value(Array{Value(2.0)}), {false, false, false, false, false}}}) {
        // Each case overwrites the property of the same graph, so a new GraphStats is built after
        // the change.
        five.graph->setProperty(GraphStats::WRAPPING_VALIDIFY_FORBIDDEN_INDICES_KEY, c.forbidden);
        GraphStats stats(*five.graph);
        EXPECT_EQ(stats.getCutsAllowed(), c.allowed);
        // Asking about an index past the last layer answers false and does not fail.
        EXPECT_FALSE(stats.isCutAllowed(99));
    }

    auto empty = LGraph::create();
    GraphStats none(*empty);
    EXPECT_TRUE(none.getCutsAllowed().empty());
    EXPECT_TRUE(none.getWidths().empty());
    EXPECT_EQ(none.getSumWidth() + none.getMaxWidth() + none.getMaxHeight(), 0);
}

TEST(CutIndexCalculators, AspectRatioCuts) {
    struct Case {
        std::vector<std::pair<double, double>> layers;
        std::int64_t chunks;
        std::vector<std::int64_t> cuts;
    };
    std::vector<std::pair<double, double>> eight(8, {50, 100});
    std::vector<std::pair<double, double>> ten(10, {9, 10});
    std::vector<std::pair<double, double>> narrow(4, {1, 100});
    std::vector<std::pair<double, double>> two(2, {1000, 1});
    // The counts match the rounded square root of total width over largest height: 400 / 100 gives
    // 2, 90 / 10 gives 3, and 4 / 100 gives 0.2 and so 0. For the two wide layers the root is
    // about 44, and the count stops at the number of layers, 2.
    for (const Case& c :
         {Case{eight, 2, {4}}, Case{ten, 3, {3, 7}}, Case{narrow, 0, {}}, Case{two, 2, {1}}}) {
        B b = layersOf(c.layers);
        b.graph->setProperty(GraphStats::ASPECT_RATIO_KEY, Value(1.0));
        GraphStats stats(*b.graph);
        EXPECT_EQ(ARDCutIndexHeuristic::getChunkCount(stats), c.chunks);
        ARDCutIndexHeuristic ard;
        // Cuts fall on rounded multiples of layers per chunk. Ten layers in three chunks make 3.33
        // each, so the cuts are 3 and 6.67 rounded to 7.
        EXPECT_EQ(ard.getCutIndexes(*b.graph, stats), c.cuts);
        EXPECT_FALSE(ard.guaranteeValid());
    }
    // Without layers or height the chunk count must still come out.
    auto empty = LGraph::create();
    GraphStats none(*empty);
    EXPECT_EQ(ARDCutIndexHeuristic::getChunkCount(none), 0);
    // A chunk count of 0 must lead to an empty list and not to a cut at a layer that does not
    // exist.
    EXPECT_TRUE(ARDCutIndexHeuristic().getCutIndexes(*empty, none).empty());
    EXPECT_TRUE(MSDCutIndexHeuristic().getCutIndexes(*empty, none).empty());
}

TEST(CutIndexCalculators, ScaledDrawingCuts) {
    struct Case {
        std::vector<std::pair<double, double>> layers;
        std::int64_t freedom;
        std::vector<std::int64_t> cuts;
    };
    // Widths 30, 10, 10, 30 ask for two cuts; the greedy rule makes only one.
    std::vector<std::pair<double, double>> uneven{{30, 10}, {10, 10}, {10, 10}, {30, 10}};
    // Tall layers: with freedom, not cutting scales best.
    std::vector<std::pair<double, double>> tall{{10, 100}, {10, 100}, {10, 100}, {10, 100}};
    // Four 20 x 20 layers measure 80 x 20 uncut but 40 x 40 when cut at 2, which fits the ratio of
    // 1. For the tall layers a cut at 2 would turn 40 x 100 into 20 x 200, so none is made.
    for (const Case& c : {Case{uneven, 0, {1}}, Case{tall, 0, {}}, Case{tall, 1, {}},
                          Case{{{20, 20}, {20, 20}, {20, 20}, {20, 20}}, 0, {2}}}) {
        B b = layersOf(c.layers);
        b.graph->setProperty(GraphStats::ASPECT_RATIO_KEY, Value(1.0));
        b.graph->setProperty(MSDCutIndexHeuristic::WRAPPING_CUTTING_MSD_FREEDOM_KEY,
                             Value(c.freedom));
        GraphStats stats(*b.graph);
        EXPECT_EQ(MSDCutIndexHeuristic().getCutIndexes(*b.graph, stats), c.cuts);
    }
}

TEST(CutIndexCalculators, ManualCutsComeBackAsStored) {
    struct Case {
        Value stored;
        std::vector<std::int64_t> cuts;
    };
    // The stored list is returned unsorted and unchecked: 5 and 99 come back although the graph
    // has two layers. Callers must therefore not count on order or range. A value that is no list
    // of integers gives no cuts.
    for (const Case& c : {Case{ints({5, 2, 99}), {5, 2, 99}}, Case{Value(), {}},
                          Case{Value("1,2"), {}}, Case{Value(Array{Value(1.0)}), {}}}) {
        B b = layersOf({{1, 1}, {1, 1}});
        // An absent value stands for a property that was never set, so nothing is stored for it.
        if (!c.stored.isAbsent())
            b.graph->setProperty(ManualCutIndexCalculator::WRAPPING_CUTTING_CUTS_KEY, c.stored);
        GraphStats stats(*b.graph);
        EXPECT_EQ(ManualCutIndexCalculator().getCutIndexes(*b.graph, stats), c.cuts);
    }
}

} // namespace

} // namespace wrappingtests
