#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/ordering/BarycenterHeuristic.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace barycenterheuristictests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

struct Prepared {
    std::shared_ptr<ForsterConstraintResolver> resolver;
    std::shared_ptr<NodeRelativePortDistributor> distributor;
    std::unique_ptr<BarycenterHeuristic> heuristic;
};

/// The heuristic with its resolver and distributor, prepared the way a graph information
/// holder's walk does; random is the graph's generator value (absent for none).
Prepared prepare(const NodeOrder& order, const Value& random) {
    Prepared p;
    p.resolver = std::make_shared<ForsterConstraintResolver>(order);
    p.distributor =
        std::make_shared<NodeRelativePortDistributor>(static_cast<std::int64_t>(order.size()));
    p.heuristic = std::make_unique<BarycenterHeuristic>(p.resolver, random, p.distributor);
    for (int l = 0; l < static_cast<int>(order.size()); ++l) {
        p.resolver->initAtLayerLevel(l, order);
        p.heuristic->initAtLayerLevel(l, order);
        p.distributor->initAtLayerLevel(l, order);
        for (int n = 0; n < static_cast<int>(order[static_cast<std::size_t>(l)].size()); ++n) {
            p.resolver->initAtNodeLevel(l, n, order);
            p.distributor->initAtNodeLevel(l, n, order);
            const auto& node = *order[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)];
            for (int k = 0; k < static_cast<int>(node.ports.size()); ++k)
                p.distributor->initAtPortLevel(l, n, k, order);
        }
    }
    p.distributor->initAfterTraversal();
    p.heuristic->initAfterTraversal();
    return p;
}

/// A fixed layer of nodes with up to three east ports and a free layer whose nodes each have
/// one edge from a random fixed port.
LayeredBuilder singleEdgeFreeLayer(Random& random) {
    LayeredBuilder b(2);
    std::vector<LPort*> sources;
    for (auto n = 1 + random.nextInt(4); n > 0; --n) {
        LNode& left = b.node(0);
        for (auto k = 1 + random.nextInt(3); k > 0; --k)
            sources.push_back(&LayeredBuilder::port(left, PortSide::EAST));
    }
    for (auto n = 1 + random.nextInt(6); n > 0; --n)
        LayeredBuilder::edge(
            *sources[static_cast<std::size_t>(random.nextInt(static_cast<int>(sources.size())))],
            LayeredBuilder::port(b.node(1), PortSide::WEST));
    b.number();
    return b;
}

TEST(BarycenterHeuristic, OrdersSingleEdgeNodesWithoutCrossingsAndReproducibly) {
    Random shapes(7);
    for (int round = 0; round < 100; ++round) {
        auto b = singleEdgeFreeLayer(shapes);
        std::vector<NodeOrder> results;
        for (int run = 0; run < 2; ++run) {
            auto order = b.order();
            auto p = prepare(
                order, Value(std::static_pointer_cast<Object>(std::make_shared<Random>(round))));
            p.heuristic->setFirstLayerOrder(order, true);
            EXPECT_FALSE(p.heuristic->minimizeCrossings(order, 1, true, true));
            CrossingsCounter counter(std::vector<std::int64_t>(64));
            EXPECT_EQ(counter.countCrossingsBetweenLayers(order[0], order[1]), 0)
                << "round " << round;
            results.push_back(order);
        }
        // Same graph and seed, same order.
        EXPECT_EQ(results[0], results[1]) << "round " << round;
    }
}

TEST(BarycenterHeuristic, FillsInMissingBarycenters) {
    struct Case {
        bool preOrdered;
        std::vector<double> expected;
    };
    for (const auto& c : {Case{true, {-0.5, 0.0, 0.5, 1.0}}, Case{false, {0, 0, 0, 0}}}) {
        LayeredBuilder b(2);
        b.node(0);
        for (int i = 0; i < 4; ++i)
            b.node(1);
        b.number();
        auto order = b.order();
        // No generator: every draw is 0.5, so the random fill is 0.5 * (0 + 2) - 1.
        auto p = prepare(order, Value());
        std::vector<LNodeRef> layer = order[1];
        p.heuristic->minimizeCrossings(layer, c.preOrdered, false, true);
        std::vector<double> barycenters;
        for (const auto& node : order[1])
            barycenters.push_back(p.heuristic->stateOf(*node).barycenter.value_or(99));
        EXPECT_EQ(barycenters, c.expected);
        EXPECT_EQ(layer, order[1]); // ties keep the incoming order
    }
}

TEST(BarycenterHeuristic, InLayerNeighboursAndRepeatedPortsCount) {
    // Free node x has two edges from the same fixed port (rank counted twice) and an in-layer
    // edge from y, whose own edge comes from the fixed layer; y's sums join x's.
    LayeredBuilder b(2);
    LNode& fixed = b.node(0);
    LPort& top = LayeredBuilder::port(fixed, PortSide::EAST);
    LPort& bottom = LayeredBuilder::port(fixed, PortSide::EAST);
    LNode& x = b.node(1);
    LNode& y = b.node(1);
    LPort& xIn = LayeredBuilder::port(x, PortSide::WEST);
    LayeredBuilder::edge(top, xIn);
    LayeredBuilder::edge(top, xIn);
    LayeredBuilder::edge(LayeredBuilder::port(y, PortSide::EAST), xIn);
    LayeredBuilder::edge(bottom, LayeredBuilder::port(y, PortSide::WEST));
    b.number();
    auto order = b.order();
    auto p = prepare(order, Value());
    EXPECT_FALSE(p.heuristic->minimizeCrossings(order, 1, true, false));
    // Node-relative output ranks of the fixed node: 1/3 and 2/3.
    const auto& xs = p.heuristic->stateOf(x);
    EXPECT_EQ(xs.degree, 3);
    EXPECT_NEAR(*xs.barycenter, (1.0 / 3 + 1.0 / 3 + 2.0 / 3) / 3, 1e-6);
    EXPECT_NEAR(*p.heuristic->stateOf(y).barycenter, 2.0 / 3, 1e-6);
    // Out-of-range layers change nothing.
    auto before = order;
    EXPECT_FALSE(p.heuristic->minimizeCrossings(order, -1, true, false));
    EXPECT_FALSE(p.heuristic->minimizeCrossings(order, 2, true, false));
    EXPECT_EQ(order, before);
}

} // namespace

} // namespace barycenterheuristictests
