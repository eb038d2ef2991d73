/*
 * Builds small layered graphs by hand, runs just the polyline router on them, and checks bend
 * points, layer positions, graph width and junction points. No earlier layout phase runs, so the
 * fixture supplies layer sizes, node sizes and port positions itself. A test adds ports, connects
 * them, routes once, and then reads the results from the edges and nodes.
 */
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/routing/PolylineEdgeRouter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace polylineroutingtests {

using namespace layout;

namespace {

// Layers 30 wide with one 30-wide node each; edges between ports at given x and y.
struct Layers {
    LGraphRef graph = LGraph::create();
    std::vector<LNodeRef> nodes;
    // Edges are given raw pointers to these ports and tests hold references to them. Growing the
    // vector moves the LPortRef handles, not the ports, so both stay valid.
    std::vector<LPortRef> ports;

    explicit Layers(int count) {
        for (int i = 0; i < count; ++i) {
            Layer& layer = graph->addLayer();
            layer.getSize().x = 30;
            auto n = LNode::create(*graph);
            n->getSize() = KVector(30, 100);
            n->setLayer(&layer);
            nodes.push_back(n);
        }
    }
    // x and y are relative to the node: with nodes 30 wide, x = 30 on the east side lies on the
    // layer boundary and x = 20 lies 10 inside it. The node index must already exist in nodes.
    LPort& port(int node, PortSide side, double x, double y) {
        auto p = LPort::create();
        p->setNode(nodes[static_cast<std::size_t>(node)].get());
        p->setSide(side);
        p->getPosition() = KVector(x, y);
        ports.push_back(p);
        return *p;
    }
    LEdgeRef connect(LPort& from, LPort& to) {
        auto e = LEdge::create();
        e->setSource(&from);
        e->setTarget(&to);
        return e;
    }
    void route() {
        NullDavProgressMonitor monitor;
        PolylineEdgeRouter().process(*graph, monitor);
    }
};

using Points = std::vector<std::pair<double, double>>;
Points points(const LEdge& e) {
    Points result;
    for (const auto& p : e.getBendPoints().elements)
        result.emplace_back(p->x, p->y);
    return result;
}
// A missing property, a value of another type and an empty chain all count as 0.
size_t junctionCount(const LEdge& e) {
    if (const Value* v = e.find(LayeredOptions::JUNCTION_POINTS.id()))
        if (auto chain = v->as<std::shared_ptr<KVectorChain>>())
            return (*chain)->elements.size();
    return 0;
}

} // namespace

TEST(PolylineEdgeRouter, SlopesEdgesNearTheLayerBoundaryAndWidensGapsBySlope) {
    {
        Layers none(0);
        none.route();
        EXPECT_EQ(none.graph->getSize().x, 0);
    }
    {
        // Ports on the boundaries: one straight sloped line; the gap is the node spacing plus
        // 0.4 * (10 / 20) of the 30 the edge falls.
        Layers g(2);
        auto e = g.connect(g.port(0, PortSide::EAST, 30, 10), g.port(1, PortSide::WEST, 0, 40));
        g.route();
        EXPECT_TRUE(points(*e).empty());
        EXPECT_DOUBLE_EQ(g.nodes[1]->getPosition().x, 30 + 20 + 6);
        // The second layer starts at 56 and is 30 wide, so the graph ends at 86 with no gap after
        // the last layer.
        EXPECT_DOUBLE_EQ(g.graph->getSize().x, 86);
    }
    {
        // A source port 10 inside its layer leaves it horizontally first; the other end lies
        // within 1.0 vertically of its own boundary point, so it gets none there.
        Layers g(2);
        auto e = g.connect(g.port(0, PortSide::EAST, 20, 10), g.port(1, PortSide::WEST, 0, 40));
        auto flat =
            g.connect(g.port(0, PortSide::EAST, 20, 60), g.port(1, PortSide::WEST, 5, 60.5));
        g.route();
        EXPECT_EQ(points(*e), (Points{{30, 10}}));
        EXPECT_TRUE(points(*flat).empty());
    }
}

TEST(PolylineEdgeRouter, SharedPortsGetOneJunctionAndInLayerEdgesGoAround) {
    Layers g(2);
    LPort& shared = g.port(0, PortSide::EAST, 20, 10);
    auto first = g.connect(shared, g.port(1, PortSide::WEST, 0, 40));
    auto second = g.connect(shared, g.port(1, PortSide::WEST, 0, 80));
    auto self = g.connect(g.port(0, PortSide::EAST, 20, 50), g.port(0, PortSide::WEST, 0, 70));
    auto inLayer = LNode::create(*g.graph);
    inLayer->getSize() = KVector(30, 10);
    inLayer->setLayer(g.graph->layers[1].get());
    inLayer->getPosition().y = 200;
    // Makes the new node index 2, which the port(2, ...) call below relies on.
    g.nodes.push_back(inLayer);
    auto around = g.connect(g.port(1, PortSide::EAST, 30, 20), g.port(2, PortSide::EAST, 30, 5));
    g.route();
    EXPECT_EQ(points(*first), (Points{{30, 10}}));
    EXPECT_EQ(points(*second), (Points{{30, 10}}));
    // Both edges bend at (30, 10), but the shared point is recorded on the first edge alone.
    EXPECT_EQ(junctionCount(*first), 1u);
    EXPECT_EQ(junctionCount(*second), 0u);
    EXPECT_TRUE(points(*self).empty());
    // From an east port, the in-layer edge turns right of its layer, at mid height.
    double layerX = g.nodes[1]->getPosition().x;
    // Stops the test here if there are no bends, since front() on an empty vector is undefined.
    ASSERT_FALSE(points(*around).empty());
    // The node sits at y = 200 and its port at 5, hence 205. The fall of 185 gives 0.4 * 0.5 * 185
    // = 37 beyond the layer's right edge, and the mid height is 112.5.
    EXPECT_DOUBLE_EQ(points(*around).front().first, layerX + 30 + 0.4 * 0.5 * (205 - 20));
    EXPECT_DOUBLE_EQ(points(*around).front().second, (20 + 205) * 0.5);
}

TEST(PolylineEdgeRouter, IsTheRouterForPolylines) {
    EXPECT_NE(std::dynamic_pointer_cast<PolylineEdgeRouter>(create(EdgeRouterFactory::POLYLINE)),
              nullptr);
}

} // namespace polylineroutingtests
