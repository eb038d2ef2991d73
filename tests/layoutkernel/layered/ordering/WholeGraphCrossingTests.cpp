#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/ordering/counting/AllCrossingsCounter.hpp"
#include "layoutkernel/layered/ordering/counting/HyperedgeCrossingsCounter.hpp"

#include <gtest/gtest.h>

namespace wholegraphcrossingtests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

/// Prepares a counter the way a graph information holder's walk does.
AllCrossingsCounter prepared(const NodeOrder& order) {
    AllCrossingsCounter counter(order);
    for (int l = 0; l < static_cast<int>(order.size()); ++l)
        for (int n = 0; n < static_cast<int>(order[static_cast<std::size_t>(l)].size()); ++n) {
            counter.initAtNodeLevel(l, n, order);
            const auto& node = *order[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)];
            for (int p = 0; p < static_cast<int>(node.ports.size()); ++p) {
                counter.initAtPortLevel(l, n, p, order);
                int e = 0;
                for (const auto& edge :
                     node.ports[static_cast<std::size_t>(p)]->getConnectedEdges())
                    counter.initAtEdgeLevel(l, n, p, e++, *edge, order);
            }
        }
    counter.initAfterTraversal();
    return counter;
}

TEST(HyperedgeCrossingsCounter, CountsTrunkInversionsAndOverlaps) {
    // Each case: left nodes with one east port each, right nodes with one west port each, and
    // edges between them by node index; edges sharing a port join one hyperedge.
    struct Case {
        const char* name;
        int left, right;
        std::vector<std::pair<int, int>> edges;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"one port fanning out to two nodes", 1, 2, {{0, 0}, {0, 1}}, 0},
        {"two single edges crossing", 2, 2, {{0, 1}, {1, 0}}, 1},
        {"two single edges parallel", 2, 2, {{0, 0}, {1, 1}}, 0},
        {"left trunk 0..2 overlapping a hyperedge at 1", 3, 2, {{0, 0}, {2, 0}, {1, 1}}, 1},
        {"disjoint trunks", 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, 0},
        {"fan-out crossing a single edge", 2, 3, {{0, 0}, {0, 2}, {1, 1}}, 1},
    };
    for (const auto& c : cases) {
        LayeredBuilder b(2);
        std::vector<LPort*> east, west;
        for (int i = 0; i < c.left; ++i)
            east.push_back(&LayeredBuilder::port(b.node(0), PortSide::EAST));
        for (int i = 0; i < c.right; ++i)
            west.push_back(&LayeredBuilder::port(b.node(1), PortSide::WEST));
        for (auto [from, to] : c.edges)
            LayeredBuilder::edge(*east[static_cast<std::size_t>(from)],
                                 *west[static_cast<std::size_t>(to)]);
        const auto ports = b.number();
        HyperedgeCrossingsCounter counter(
            {0, 0}, {false, false}, std::vector<std::int64_t>(static_cast<std::size_t>(ports)));
        auto order = b.order();
        EXPECT_EQ(counter.countCrossings(order[0], order[1]), c.expected) << c.name;
        EXPECT_EQ(counter.countCrossings(order[0], {}), 0) << c.name;
    }
}

TEST(HyperedgeCrossingsCounter, IgnoresEdgesWithinOneLayer) {
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LNode& c = b.node(0);
    LPort& inLayerOnly = LayeredBuilder::port(a, PortSide::EAST);
    LPort& out = LayeredBuilder::port(a, PortSide::EAST);
    LayeredBuilder::edge(inLayerOnly, LayeredBuilder::port(c, PortSide::EAST));
    LayeredBuilder::edge(out, LayeredBuilder::port(b.node(1), PortSide::WEST));
    const auto ports = b.number();
    HyperedgeCrossingsCounter counter(
        {}, {}, std::vector<std::int64_t>(static_cast<std::size_t>(ports), -5));
    auto order = b.order();
    EXPECT_EQ(counter.countCrossings(order[0], order[1]), 0);
    // The port whose only edge stays in the layer gets no position; the other takes 0.
    EXPECT_EQ(counter.getPortPos()[static_cast<std::size_t>(inLayerOnly.id)], -5);
    EXPECT_EQ(counter.getPortPos()[static_cast<std::size_t>(out.id)], 0);
}

TEST(AllCrossingsCounter, MatchesBruteForceOnRandomLayeredGraphs) {
    Random random(4242);
    for (int round = 0; round < 150; ++round) {
        const int layers = 1 + static_cast<int>(random.nextInt(5));
        LayeredBuilder b(layers);
        for (int l = 0; l < layers; ++l)
            for (auto n = 1 + random.nextInt(5); n > 0; --n)
                b.node(l);
        // One port per edge end, so no layer pair falls back to hyperedges; ports are added
        // east before west to keep each node's sides in clockwise order.
        std::vector<std::tuple<int, LNode*, LNode*>> planned;
        for (int l = 0; l + 1 < layers; ++l) {
            const auto& left = b.layer(l).nodes;
            const auto& right = b.layer(l + 1).nodes;
            for (auto e = random.nextInt(9); e > 0; --e)
                planned.emplace_back(
                    l,
                    left[static_cast<std::size_t>(random.nextInt(static_cast<int>(left.size())))]
                        .get(),
                    right[static_cast<std::size_t>(random.nextInt(static_cast<int>(right.size())))]
                        .get());
        }
        std::vector<LPort*> sources;
        for (auto& [l, from, to] : planned)
            sources.push_back(&LayeredBuilder::port(*from, PortSide::EAST));
        for (std::size_t i = 0; i < planned.size(); ++i)
            LayeredBuilder::edge(*sources[i],
                                 LayeredBuilder::port(*std::get<2>(planned[i]), PortSide::WEST));
        b.number();
        std::int64_t expected = 0;
        for (int l = 0; l + 1 < layers; ++l)
            expected += layout::testing::bruteForceCrossings(b.layer(l));
        auto order = b.order();
        auto counter = prepared(order);
        EXPECT_EQ(counter.countAllCrossings(order), expected) << "round " << round;
    }
}

TEST(AllCrossingsCounter, NumbersPortsAndCountsInLayerEdgesOnce) {
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LNode& c = b.node(0);
    LPort& fan = LayeredBuilder::port(a, PortSide::EAST);
    LPort& arcEnd = LayeredBuilder::port(c, PortSide::EAST);
    LNode& r1 = b.node(1);
    LNode& r2 = b.node(1);
    LNode& r3 = b.node(1);
    LPort& single = LayeredBuilder::port(c, PortSide::EAST);
    // fan leads to r1 and r3; c's single edge leads to r2, crossing the fan's lower branch; an
    // in-layer arc joins a's fan port and c's first port.
    LayeredBuilder::edge(fan, LayeredBuilder::port(r1, PortSide::WEST));
    LayeredBuilder::edge(fan, LayeredBuilder::port(r3, PortSide::WEST));
    LayeredBuilder::edge(single, LayeredBuilder::port(r2, PortSide::WEST));
    LayeredBuilder::edge(fan, arcEnd);
    for (const auto& l : b.graph->layers)
        for (const auto& n : l->nodes)
            for (const auto& p : n->ports)
                p->id = -1;
    auto order = b.order();
    AllCrossingsCounter unprepared(order);
    EXPECT_EQ(unprepared.countAllCrossings(order), 0);
    auto counter = prepared(order);
    EXPECT_EQ(counter.portCount(), 6);
    std::vector<std::int64_t> ids;
    for (const auto& layer : order)
        for (const auto& n : layer)
            for (const auto& p : n->ports)
                ids.push_back(p->id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(counter.getInLayerEdgeCounts(), (std::vector<std::int64_t>{1, 0}));
    // Hyperedges: the fan port (0..2 on the right) crosses the single edge at 1 -> 1. In-layer
    // east side of layer 0: the arc from the fan port to c's first port spans nothing -> 0.
    EXPECT_EQ(counter.countAllCrossings(order), 1);
    EXPECT_EQ(counter.countAllCrossings({}), 0);
}

} // namespace

} // namespace wholegraphcrossingtests
