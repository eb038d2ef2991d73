/*
 * Checks that redistributing a node's ports during a sweep lowers crossings, reports truthfully
 * whether it moved something, and leaves fixed port orders alone. The distributor is first
 * initialised over the complete node order and then asked to handle layer 1 in a forward sweep. It
 * reorders the port lists of the nodes themselves, so the tests compare those lists and the
 * crossing counts before and after.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/GreedyPortDistributor.hpp"

#include <gtest/gtest.h>

namespace greedyportdistributortests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Visits each node by layer and then by index, and finishes with initAfterTraversal, which has to
// come last and before any distribution.
std::unique_ptr<GreedyPortDistributor> prepared(const NodeOrder& order) {
    auto d = std::make_unique<GreedyPortDistributor>();
    for (int l = 0; l < static_cast<int>(order.size()); ++l)
        for (int n = 0; n < static_cast<int>(order[static_cast<std::size_t>(l)].size()); ++n)
            d->initAtNodeLevel(l, n, order);
    d->initAfterTraversal();
    return d;
}

TEST(GreedyPortDistributor, NeverAddsCrossingsAndReportsMoves) {
    Random random(5);
    for (int round = 0; round < 150; ++round) {
        auto b = layout::testing::randomTwoLayers(random, 8);
        const auto ports = b.number();
        auto order = b.order();
        CrossingsCounter counter(std::vector<std::int64_t>(static_cast<std::size_t>(ports)));
        const auto before = counter.countCrossingsBetweenLayers(order[0], order[1]);
        std::vector<std::vector<LPortRef>> portsBefore;
        // Copies the lists, because the nodes in order are shared and their ports are rearranged
        // in place.
        for (const auto& n : order[1])
            portsBefore.push_back(n->ports);
        auto d = prepared(order);
        const bool moved = d->distributePortsWhileSweeping(order, 1, true);
        const auto after = counter.countCrossingsBetweenLayers(order[0], order[1]);
        EXPECT_LE(after, before) << "round " << round;
        bool changed = false;
        for (std::size_t i = 0; i < order[1].size(); ++i)
            changed = changed || order[1][i]->ports != portsBefore[i];
        EXPECT_EQ(moved, changed) << "round " << round;
        // Ports may move only for a real gain, so an equal count after a reported move is a
        // failure.
        if (moved) {
            EXPECT_LT(after, before) << "round " << round;
        }
    }
}

TEST(GreedyPortDistributor, SwapsOnlyWhenItHelpsAndRespectsFixedOrders) {
    struct Case {
        std::optional<PortConstraints> constraints;
        bool crossed;
        bool swapped;
    };
    // Without a constraint, or with only the side fixed, ports may trade places within their side.
    // A fixed order or position forbids it even though the crossing stays. In the last case there
    // is nothing to gain.
    for (auto c :
         {Case{std::nullopt, true, true}, Case{PortConstraints::fixedSide, true, true},
          Case{PortConstraints::fixedOrder, true, false},
          Case{PortConstraints::fixedPos, true, false}, Case{std::nullopt, false, false}}) {
        LayeredBuilder b(2);
        LNode& left = b.node(0);
        LPort& top = LayeredBuilder::port(left, PortSide::EAST);
        LPort& bottom = LayeredBuilder::port(left, PortSide::EAST);
        LNode& right = b.node(1);
        // West ports are listed bottom to top.
        LPort& first = LayeredBuilder::port(right, PortSide::WEST);
        LPort& second = LayeredBuilder::port(right, PortSide::WEST);
        // As first is the lower west port, joining top to first and bottom to second crosses once.
        // Swapping the west ports removes that crossing.
        LayeredBuilder::edge(c.crossed ? top : bottom, first);
        LayeredBuilder::edge(c.crossed ? bottom : top, second);
        if (c.constraints)
            right.setProperty(LayeredOptions::PORT_CONSTRAINTS, *c.constraints);
        b.number();
        auto order = b.order();
        auto d = prepared(order);
        EXPECT_EQ(d->distributePortsWhileSweeping(order, 1, true), c.swapped);
        EXPECT_EQ(right.ports[0].get(), c.swapped ? &second : &first);
    }
}

} // namespace

} // namespace greedyportdistributortests
