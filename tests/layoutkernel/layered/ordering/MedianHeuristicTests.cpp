/*
 * Runs a median-based ordering heuristic on small hand-built layers and checks the weights it
 * stores on nodes and the order it leaves. The tests build a graph, take its layers as nested node
 * vectors and pass them to the heuristic, which rearranges them in place. Results are read from
 * the weight property of a node and from its position in the layer.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/ordering/MedianHeuristic.hpp"

#include <gtest/gtest.h>

namespace medianheuristictests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Returns -1 when the property is absent or holds no double; no expected weight is negative, so
// one that was never set fails the comparison.
double weight(const LNode& node) {
    const Value* v = node.find(PropertyId(MedianHeuristic::WEIGHT_KEY));
    return v && v->doubleValue() ? *v->doubleValue() : -1;
}

TEST(MedianHeuristic, TakesTheUpperMedianOfNeighbourWeights) {
    struct Case {
        std::vector<std::optional<double>> neighbours;
        double expected;
    };
    // Sorted, 4, 1, 9 become 1, 4, 9 with 4 in the middle; of the even pair 2, 5 the upper value 5
    // is taken. In the last case one neighbour carries no weight and 0 is expected, although the
    // other weighs 1.
    for (const auto& c :
         {Case{{4.0, 1.0, 9.0}, 4}, Case{{2.0, 5.0}, 5}, Case{{1.0, std::nullopt}, 0}}) {
        LayeredBuilder b(2);
        LNode& free = b.node(1);
        for (auto w : c.neighbours) {
            LNode& n = b.node(0);
            if (w)
                MedianHeuristic::setWeight(n, *w);
            LayeredBuilder::edge(LayeredBuilder::port(n, PortSide::EAST),
                                 LayeredBuilder::port(free, PortSide::WEST));
        }
        b.number();
        auto order = b.order();
        MedianHeuristic heuristic;
        EXPECT_FALSE(heuristic.minimizeCrossings(order, 1, true, false));
        EXPECT_EQ(weight(free), c.expected);
    }
}

TEST(MedianHeuristic, SortsByMedianAndPlacesLonelyNodesMidRange) {
    // Free nodes p, q, r, s: p's neighbour weighs 3, q has none, r's weighs 1, s's weighs 5.
    LayeredBuilder b(2);
    std::vector<LNode*> free;
    for (int i = 0; i < 4; ++i)
        free.push_back(&b.node(1));
    // Index 1 is left out, so q gets no edge.
    for (auto [index, w] : {std::pair{0, 3.0}, {2, 1.0}, {3, 5.0}}) {
        LNode& n = b.node(0);
        MedianHeuristic::setWeight(n, w);
        LayeredBuilder::edge(
            LayeredBuilder::port(n, PortSide::EAST),
            LayeredBuilder::port(*free[static_cast<std::size_t>(index)], PortSide::WEST));
    }
    b.number();
    auto order = b.order();
    MedianHeuristic heuristic;
    heuristic.minimizeCrossings(order, 1, true, true);
    // q gets (1 + 5) / 2 = 3 and stays after p, whose weight is equal.
    EXPECT_EQ(order[1], (std::vector<LNodeRef>{free[2]->shared(), free[0]->shared(),
                                               free[1]->shared(), free[3]->shared()}));
    // Index 5 lies past the two layers of this graph, and the call has to report false.
    EXPECT_FALSE(heuristic.minimizeCrossings(order, 5, true, true));
    // Forward from layer 0 there is no fixed layer: every node gets the same weight, order kept.
    auto before = order[0];
    heuristic.minimizeCrossings(order, 0, true, true);
    EXPECT_EQ(order[0], before);
}

TEST(MedianHeuristic, FirstLayerShuffleIsSeededAndNumbersPositions) {
    auto shuffled = [](std::int64_t seed) {
        LayeredBuilder b(1);
        for (int i = 0; i < 8; ++i)
            b.node(0).id = i;
        auto order = b.order();
        MedianHeuristic heuristic(
            Value(std::static_pointer_cast<Object>(std::make_shared<Random>(seed))));
        EXPECT_FALSE(heuristic.setFirstLayerOrder(order, true));
        std::vector<std::int64_t> ids;
        for (std::size_t k = 0; k < order[0].size(); ++k) {
            // Weights restate the new positions counting from 1: the first node after the shuffle
            // holds 1, the last one 8.
            EXPECT_EQ(weight(*order[0][k]), static_cast<double>(k + 1));
            ids.push_back(order[0][k]->id);
        }
        return ids;
    };
    // A new Random is built in each call, so equal seeds have to give equal permutations.
    EXPECT_EQ(shuffled(3), shuffled(3));
    EXPECT_NE(shuffled(3), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

} // namespace

} // namespace medianheuristictests
