#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/ordering/InteractiveCrossingMinimizer.hpp"

#include <gtest/gtest.h>

namespace interactivecrossingminimizertests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

TEST(InteractiveCrossingMinimizer, SortsLayersByTheVerticalPositionsNodesHave) {
    LayeredBuilder b(2);
    auto place = [](LNode& n, double x, double y, double h = 10) {
        n.getPosition() = KVector(x, y);
        n.getSize() = KVector(10, h);
    };
    LNode& low = b.node(0);
    LNode& high = b.node(0);
    LNode& tieFirst = b.node(0);
    LNode& tieSecond = b.node(0);
    place(low, 5, 100);
    place(high, 5, 0);
    place(tieFirst, 5, 50);
    place(tieSecond, 5, 50);
    // An equal position keeps input order unless a successor constraint says otherwise.
    tieSecond.setProperty(InternalProperties::IN_LAYER_SUCCESSOR_CONSTRAINTS,
                          arrayOf(std::vector<LNodeRef>{tieFirst.shared()}));

    // Layer 1: a south port dummy of `owner`, a long-edge dummy interpolating along bend points.
    LNode& owner = b.node(0);
    place(owner, 5, 200, 40);
    LPort& south = LayeredBuilder::port(owner, PortSide::SOUTH);
    LNode& southDummy = b.node(1, NodeType::northSouthPort);
    LPort& dummyPort = LayeredBuilder::port(southDummy, PortSide::WEST);
    dummyPort.setProperty(InternalProperties::ORIGIN, Value(south.shared()));
    LNode& longEdge = b.node(1, NodeType::longEdge);
    auto edge = LEdge::create();
    auto bends = std::make_shared<KVectorChain>();
    bends->add(0, 300);
    bends->add(100, 500);
    bends->add(200, 0);
    edge->setProperty(InternalProperties::ORIGINAL_BENDPOINTS, Value(bends));
    longEdge.setProperty(InternalProperties::ORIGIN, Value(edge));
    LNode& top = b.node(1);
    place(top, 50, 0);
    place(southDummy, 50, 999);
    place(longEdge, 50, -999);

    InteractiveCrossingMinimizer minimizer;
    BasicProgressMonitor monitor;
    minimizer.process(*b.graph, monitor);
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(b.graph->layers[0]->nodes,
              (std::vector<LNodeRef>{high.shared(), tieSecond.shared(), tieFirst.shared(),
                                     low.shared(), owner.shared()}));
    // Layer 1's reference x is 55: the long edge lies at 300 + 0.55 * 200 = 410, below the
    // south dummy at the owner's bottom, 240.
    EXPECT_EQ(b.graph->layers[1]->nodes,
              (std::vector<LNodeRef>{top.shared(), southDummy.shared(), longEdge.shared()}));
    EXPECT_DOUBLE_EQ(
        *longEdge.find(InternalProperties::ORIGINAL_DUMMY_NODE_POSITION.id())->doubleValue(), 410);
    // Reversed edges interpolate along the reversed bend points: from (200, 0) to (100, 500).
    edge->setProperty(InternalProperties::REVERSED, Value(true));
    EXPECT_DOUBLE_EQ(InteractiveCrossingMinimizer::getPos(longEdge, 55), 1.45 * 500);
    // Past the first segment the chain is followed further.
    edge->setProperty(InternalProperties::REVERSED, Value(false));
    EXPECT_DOUBLE_EQ(InteractiveCrossingMinimizer::getPos(longEdge, 150), 250);
    // Port ids run over the whole graph in layer, node and port order.
    EXPECT_EQ(south.id, 0);
    EXPECT_EQ(dummyPort.id, 1);
}

TEST(InteractiveCrossingMinimizer, AsksForThePortListSorterOnlyWithNonFreePorts) {
    using S = IntermediateProcessorStrategy;
    for (bool nonFree : {false, true}) {
        LayeredBuilder b(1);
        if (nonFree) {
            GraphPropertiesSet props;
            props.add(GraphProperties::NON_FREE_PORTS);
            b.graph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
        }
        auto config = InteractiveCrossingMinimizer().getLayoutProcessorConfiguration(*b.graph);
        std::vector<S> before;
        for (const auto& f : config->processorsBefore(LayeredPhases::p3NodeOrdering))
            if (auto* typed = dynamic_cast<IntermediateProcessorFactory*>(f.get()))
                before.push_back(typed->strategy);
        const std::vector<S> expected =
            nonFree ? std::vector<S>{S::LONG_EDGE_SPLITTER, S::PORT_LIST_SORTER}
                    : std::vector<S>{S::LONG_EDGE_SPLITTER};
        EXPECT_EQ(before, expected);
    }
}

} // namespace

} // namespace interactivecrossingminimizertests
