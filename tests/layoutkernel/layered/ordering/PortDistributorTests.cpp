/*
 * Checks how port distributors assign ranks to ports and how they reorder a node's ports for a
 * sweep. Two ranking schemes are driven through one abstract interface. A distributor is first
 * walked over the layers, nodes and ports of an order and only then asked for ranks or a
 * distribution. Ranks are read back from the distributor, the port order from the node itself.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/BarycenterPortDistributor.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace portdistributortests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

/// Prepares a distributor the way a graph information holder's walk does.
template <typename D> std::unique_ptr<D> prepared(const NodeOrder& order) {
    auto d = std::make_unique<D>(static_cast<std::int64_t>(order.size()));
    for (int l = 0; l < static_cast<int>(order.size()); ++l) {
        d->initAtLayerLevel(l, order);
        for (int n = 0; n < static_cast<int>(order[static_cast<std::size_t>(l)].size()); ++n) {
            d->initAtNodeLevel(l, n, order);
            const auto& node = *order[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)];
            for (int p = 0; p < static_cast<int>(node.ports.size()); ++p)
                d->initAtPortLevel(l, n, p, order);
        }
    }
    d->initAfterTraversal();
    return d;
}

TEST(BarycenterPortDistributor, RankSchemes) {
    // One node with three ports of the ranked type (or none), ranked from rankSum 0.
    struct Case {
        bool nodeRelative;
        PortType type;
        int ports;
        std::vector<float> ranks;
        float consumed;
    };
    // Node-relative ranks split a span of 1 into ports + 1 steps: three ports give steps of 1 / 4
    // = 0.25, and the span is consumed even without ports. Layer-total ranks are whole numbers and
    // consume one per port. Inputs descend because west ports are listed bottom to top, so the
    // first listed gets the highest rank.
    const std::vector<Case> cases = {
        {true, PortType::INPUT, 3, {0.75f, 0.5f, 0.25f}, 1},
        {true, PortType::OUTPUT, 3, {0.25f, 0.5f, 0.75f}, 1},
        {true, PortType::INPUT, 0, {}, 1},
        {false, PortType::INPUT, 3, {3, 2, 1}, 3},
        {false, PortType::OUTPUT, 3, {1, 2, 3}, 3},
        {false, PortType::OUTPUT, 0, {}, 0},
    };
    for (const auto& c : cases) {
        // The ranked node sits in the middle of three layers, which leaves a neighbouring layer
        // for inputs and another for outputs.
        LayeredBuilder b(3);
        LNode& node = b.node(1);
        for (int i = 0; i < c.ports; ++i) {
            if (c.type == PortType::INPUT)
                LayeredBuilder::edge(LayeredBuilder::port(b.node(0), PortSide::EAST),
                                     LayeredBuilder::port(node, PortSide::WEST));
            else
                LayeredBuilder::edge(LayeredBuilder::port(node, PortSide::EAST),
                                     LayeredBuilder::port(b.node(2), PortSide::WEST));
        }
        std::unique_ptr<AbstractBarycenterPortDistributor> d;
        if (c.nodeRelative)
            d = prepared<NodeRelativePortDistributor>(b.order());
        else
            d = prepared<LayerTotalPortDistributor>(b.order());
        // Has to run before rankOfPort, which reads the ranks set here. Quarters are exact in
        // binary floating point, so the ranks can be compared with plain equality below.
        EXPECT_FLOAT_EQ(d->calculatePortRanks(node, 0, c.type), c.consumed);
        std::vector<float> ranks;
        for (const auto& port : node.ports)
            ranks.push_back(d->rankOfPort(*port));
        // West ports are listed in the order they were added.
        EXPECT_EQ(ranks, c.ranks);
    }
}

TEST(BarycenterPortDistributor, SortingUntanglesEdgesIntoOneNode) {
    // Edges from random ports of a fixed layer into one node with a port per edge: once its
    // ports are sorted by barycenter, no two of those edges cross.
    Random random(99);
    // The generator is not reseeded between rounds or schemes, so the two distributors draw
    // separate graphs, while the fixed seed repeats the same sequence on every run.
    for (int round = 0; round < 100; ++round) {
        for (bool nodeRelative : {true, false}) {
            LayeredBuilder b(2);
            std::vector<LPort*> sources;
            for (auto n = 1 + random.nextInt(4); n > 0; --n) {
                LNode& left = b.node(0);
                for (auto k = 1 + random.nextInt(3); k > 0; --k)
                    sources.push_back(&LayeredBuilder::port(left, PortSide::EAST));
            }
            LNode& target = b.node(1);
            // Draws zero to seven edges. Several may leave the same source port, but each ends at
            // its own west port. The sources list cannot be empty, as there is at least one left
            // node with at least one port.
            for (auto e = random.nextInt(8); e > 0; --e)
                LayeredBuilder::edge(*sources[static_cast<std::size_t>(
                                         random.nextInt(static_cast<int>(sources.size())))],
                                     LayeredBuilder::port(target, PortSide::WEST));
            // The returned count sizes the counter's array below, so numbering has to follow the
            // last added port.
            const auto ports = b.number();
            auto order = b.order();
            std::unique_ptr<AbstractBarycenterPortDistributor> d;
            if (nodeRelative)
                d = prepared<NodeRelativePortDistributor>(order);
            else
                d = prepared<LayerTotalPortDistributor>(order);
            EXPECT_FALSE(d->distributePortsWhileSweeping(order, 1, true));
            CrossingsCounter counter(std::vector<std::int64_t>(static_cast<std::size_t>(ports)));
            EXPECT_EQ(counter.countCrossingsBetweenLayers(order[0], order[1]), 0)
                << "round " << round << (nodeRelative ? " node-relative" : " layer-total");
        }
    }
}

TEST(BarycenterPortDistributor, FixedPortOrdersAreLeftAlone) {
    // An empty optional leaves the property unset, which is expected to sort just like fixedSide:
    // that constraint pins the side of a port but not its place along it.
    struct Case {
        std::optional<PortConstraints> constraints;
        bool sorted;
    };
    for (auto c :
         {Case{std::nullopt, true}, Case{PortConstraints::fixedSide, true},
          Case{PortConstraints::fixedOrder, false}, Case{PortConstraints::fixedRatio, false},
          Case{PortConstraints::fixedPos, false}}) {
        LayeredBuilder b(2);
        LNode& left = b.node(0);
        LPort& top = LayeredBuilder::port(left, PortSide::EAST);
        LPort& bottom = LayeredBuilder::port(left, PortSide::EAST);
        LNode& right = b.node(1);
        // Listed bottom to top, the west port from the top source should come last.
        LPort& fromTop = LayeredBuilder::port(right, PortSide::WEST);
        LPort& fromBottom = LayeredBuilder::port(right, PortSide::WEST);
        LayeredBuilder::edge(top, fromTop);
        LayeredBuilder::edge(bottom, fromBottom);
        if (c.constraints)
            right.setProperty(LayeredOptions::PORT_CONSTRAINTS, *c.constraints);
        b.number();
        auto order = b.order();
        auto d = prepared<NodeRelativePortDistributor>(order);
        d->distributePortsWhileSweeping(order, 1, true);
        // A sorted node lists fromBottom first; an untouched one keeps the order of creation, with
        // fromTop first.
        EXPECT_EQ(right.ports[0].get(), c.sorted ? &fromBottom : &fromTop);
        EXPECT_EQ(right.ports[1].get(), c.sorted ? &fromTop : &fromBottom);
    }
}

} // namespace

} // namespace portdistributortests
