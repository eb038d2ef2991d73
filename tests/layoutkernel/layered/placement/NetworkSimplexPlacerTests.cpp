/*
 * Checks the network simplex node placer on small hand-built layered graphs, on pseudo-random ones
 * and, next to the linear segments placer, through the whole layout pipeline. Most tests build a
 * ChainGraph, set options on it, run the placer, which writes coordinates back into that graph,
 * and then read node positions and port attachment heights. An edge counts as straight when both
 * of its ends have the same absolute y. Since placing changes the graph, settings must go on
 * before the placer runs, and a repeated run needs a freshly built graph.
 */
#include "ChainPlacerFixtures.hpp"

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"
#include "layoutkernel/layered/LayeredLayoutProvider.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/placement/NetworkSimplexPlacer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace networksimplexplacertests {

using namespace layout;
using layout::testing::ChainGraph;

namespace {

// Builds a new placer and monitor for every call, so no state carries over from one placement to
// the next and two runs on equal graphs can be compared.
void place(LGraph& graph) {
    NullDavProgressMonitor monitor;
    NetworkSimplexPlacer().process(graph, monitor);
}

// The height at which an edge meets the port, in absolute coordinates, so that ends on nodes of
// different layers can be compared directly.
double attachment(const LPort& port) {
    return port.getAbsoluteAnchor().y;
}

// Compares the two ends of each edge with the rounding tolerance of EXPECT_DOUBLE_EQ only. An
// empty list passes without checking anything, so callers have to fill it first.
void expectStraight(const std::vector<LEdge*>& edges, const std::string& name) {
    for (const LEdge* e : edges)
        EXPECT_DOUBLE_EQ(attachment(*e->getSource()), attachment(*e->getTarget()))
            << name << ": " << e->toString();
}

// Key of the option on a single node; the random cases below use the graph-wide one, whose key
// ends in ".default". It is typed as a plain Value because only its id() is used, to store the
// enum on a node.
const Property<Value> NODE_FLEXIBILITY{
    "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility"};

// Two chains side by side over four layers, with nodes of different heights, edge ends at
// different offsets and a long-edge dummy in the lower chain.
ChainGraph twoChains(std::vector<LEdge*>& chainEdges) {
    // The caller follows the collected edge pointers after g has been returned by value, so
    // returning a ChainGraph must leave its edges where they are.
    ChainGraph g;
    const double heights[] = {30, 12, 45, 20};
    for (int l = 0; l < 4; ++l) {
        g.addLayer();
        g.add(NodeType::normal, heights[l]);
        g.add(l == 2 ? NodeType::longEdge : NodeType::normal, l == 2 ? 0 : 25 - 3 * l);
    }
    // The offsets differ at the two ends, so level nodes do not give straight edges. In the upper
    // chain the edges run 3 to 9, 7 to 8 and 11 to 7: with the first node at y, the others must
    // sit at y - 6, y - 7 and y - 3. In the lower chain, both edges at the dummy in layer 2 attach
    // to it at offset 0, since it has no height.
    for (int l = 0; l + 1 < 4; ++l) {
        chainEdges.push_back(&g.connect(g.at(l, 0), g.at(l + 1, 0), 3 + 4 * l, 9 - l));
        chainEdges.push_back(
            &g.connect(g.at(l, 1), g.at(l + 1, 1), l == 2 ? 0 : 2 + l, l == 1 ? 0 : 11 - 2 * l));
    }
    return g;
}

} // namespace

TEST(NetworkSimplexPlacer, PlacementsKeepOrderAndSpacing) {
    // Holds a factory rather than a graph, because every combination of settings places two
    // separate copies.
    struct Case {
        std::string name;
        std::function<ChainGraph()> make;
    };
    const std::vector<Case> cases{
        {"no layers", [] { return ChainGraph(); }},
        {"empty layers",
         [] {
             return ChainGraph({0, 0});
         }},
        {"isolated nodes",
         [] {
             return ChainGraph({3, 1, 2});
         }},
        {"two chains",
         [] {
             std::vector<LEdge*> edges;
             return twoChains(edges);
         }},
        {"north/south dummies and an in-layer edge",
         [] {
             // n's north and south ports have dummies above and below it; b and c are joined
             // inside their layer.
             ChainGraph g;
             // Nodes are added from top to bottom, and this is the order the placement has to
             // keep: the north dummy, n, then the south dummy.
             g.addLayer();
             LNode& north = g.add(NodeType::northSouthPort, 0);
             LNode& n = g.add(NodeType::normal, 30);
             LNode& south = g.add(NodeType::northSouthPort, 0);
             g.addLayer();
             LNode& b = g.add(NodeType::normal, 20);
             LNode& c = g.add(NodeType::normal, 40);
             // Adds a port to n that has no edge of its own. PORT_DUMMY ties it to the dummy node,
             // and the edge to the other layer starts at that dummy instead.
             auto sidePort = [&](PortSide side, LNode& dummy) {
                 auto port = LPort::create();
                 port->setNode(&n);
                 port->side = side;
                 port->setProperty(InternalProperties::PORT_DUMMY, Value(dummy.shared()));
             };
             sidePort(PortSide::NORTH, north);
             // Connected between the two sidePort calls so that n gets its ports in clockwise
             // order: north, the edge's port, south.
             g.connect(n, c, 25, 5);
             sidePort(PortSide::SOUTH, south);
             g.connect(north, b, 0, 15);
             g.connect(south, c, 0, 35);
             LEdge& inLayer = g.connect(b, c, 10, 10);
             // The edge joins two nodes of one layer, so its target port is set to the east side
             // explicitly.
             inLayer.getTarget()->side = PortSide::EAST;
             return g;
         }},
        {"random 1", [] { return layout::testing::randomChainGraph(6, 5, 1); }},
        {"random 2", [] { return layout::testing::randomChainGraph(12, 8, 7); }},
        {"random 3", [] { return layout::testing::randomChainGraph(20, 4, 42); }},
        {"random, sizes flexible",
         [] {
             ChainGraph g = layout::testing::randomChainGraph(10, 6, 3);
             g.graph->setProperty(
                 "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility.default",
                 NodeFlexibility::NODE_SIZE);
             return g;
         }},
        {"random, flexible where space permits",
         [] {
             ChainGraph g = layout::testing::randomChainGraph(10, 6, 5);
             g.graph->setProperty(
                 "org.zeroduz.dav.layered.nodePlacement.networkSimplex.nodeFlexibility.default",
                 NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS);
             return g;
         }},
    };
    for (const auto& c : cases) {
        for (bool straight : {false, true}) {
            for (bool withTable : {false, true}) {
                // Applies the same settings to each copy, after the case has set its own options
                // and before any placement. The four combinations cover both values of each flag.
                auto make = [&] {
                    ChainGraph g = c.make();
                    if (withTable)
                        g.useSpacings();
                    if (straight)
                        g.graph->setProperty(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES,
                                             true);
                    return g;
                };
                ChainGraph g = make();
                place(*g.graph);
                std::string name = c.name + (straight ? ", straight edges" : "") +
                                   (withTable ? ", spacing table" : "");
                layout::testing::expectLayersKeepOrderAndSpacing(*g.graph, name, 0);
                ChainGraph again = make();
                place(*again.graph);
                // Compares the positions exactly, without a tolerance: equal input has to give
                // identical output, not merely an equally good placement.
                EXPECT_EQ(g.positions(), again.positions()) << name;
            }
        }
    }
}

TEST(NetworkSimplexPlacer, StraightensChains) {
    for (bool straight : {false, true}) {
        std::vector<LEdge*> edges;
        ChainGraph g = twoChains(edges);
        g.graph->setProperty(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES, straight);
        // Obtains the placer through the strategy factory instead of constructing it, so the
        // mapping from the enum value to the class is checked as well. A wrong type ends the test
        // before the phase is used.
        auto phase = create(NodePlacementStrategy::NETWORK_SIMPLEX);
        ASSERT_TRUE(dynamic_cast<NetworkSimplexPlacer*>(phase.get()));
        NullDavProgressMonitor monitor;
        phase->process(*g.graph, monitor);
        // The two chains do not cross, so all their edges can be straight at once, and this is
        // expected even without the favouring option.
        expectStraight(edges, straight ? "favouring straight edges" : "plain");
        layout::testing::expectLayersKeepOrderAndSpacing(*g.graph, "two chains", 0);
    }

    // A chain through thousands of layers is walked without deep recursion.
    ChainGraph chain;
    std::vector<LEdge*> chainEdges;
    constexpr int kLayers = 3000;
    for (int l = 0; l < kLayers; ++l) {
        chain.addLayer();
        // Even layers hold a normal node and odd ones a dummy of height 0, whose edges attach at
        // offset 0. The edge into layer 1 runs from offset 1 to 0 and the next from 0 to 3, so the
        // node in layer 2 must end 2 above the one in layer 0.
        chain.add(l % 2 ? NodeType::longEdge : NodeType::normal, l % 2 ? 0 : 10 + l % 7);
        if (l > 0)
            chainEdges.push_back(&chain.connect(chain.at(l - 1, 0), chain.at(l, 0),
                                                (l - 1) % 2 ? 0 : l % 5, l % 2 ? 0 : 3));
    }
    chain.graph->setProperty(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES, true);
    place(*chain.graph);
    expectStraight(chainEdges, "long chain");
}

TEST(NetworkSimplexPlacer, FlexibleNodesGrowToStraightenTheirEdges) {
    // F has two ports 10 apart on one side; its neighbours' ports lie 50 apart. A NODE_SIZE node
    // grows, taking its south port and a bottom label along; a PORT_POSITION node keeps its size
    // and moves only its ports. Ports run clockwise (east top to bottom, then south, then west
    // bottom to top), and on either side they keep that order.
    struct Case {
        NodeFlexibility flexibility;
        // Height before placement; grownHeight is the one expected afterwards. For NODE_SIZE it is
        // 50, exactly the distance the two ports have to span, and for PORT_POSITION both values
        // are 80.
        double height;
        double grownHeight;
        bool west;
    };
    for (const Case& c : {Case{NodeFlexibility::NODE_SIZE, 20.5, 50.0, false},
                          Case{NodeFlexibility::NODE_SIZE, 20.5, 50.0, true},
                          Case{NodeFlexibility::PORT_POSITION, 80.0, 80.0, false},
                          Case{NodeFlexibility::PORT_POSITION, 80.0, 80.0, true}}) {
        ChainGraph g;
        auto addNeighbours = [&] {
            g.addLayer();
            g.add(NodeType::normal, 50);
            g.add(NodeType::normal, 10);
        };
        if (c.west)
            addNeighbours();
        g.addLayer();
        LNode& f = g.add(NodeType::normal, c.height);
        f.setProperty(NODE_FLEXIBILITY.id(), c.flexibility);
        f.setProperty(LayeredOptions::NODE_LABELS_PLACEMENT,
                      NodeLabelPlacement::insideBottomCenter());
        auto label = LLabel::create("f");
        label->getPosition().y = 4;
        f.labels.push_back(label);
        if (!c.west)
            addNeighbours();
        // Layer index of the neighbours: they come before F when its ports face west and after it
        // otherwise.
        const int side = c.west ? 0 : 1;
        auto addSouth = [&] {
            auto south = LPort::create();
            south->setNode(&f);
            south->side = PortSide::SOUTH;
            south->getPosition().y = 20;
            return south;
        };
        LPortRef south;
        std::vector<LEdge*> edges;
        // The order of these calls sets F's port order. Facing west, the south port comes first,
        // then the lower port at 15, then the upper one at 5; facing east, it is 5, 15, then
        // south.
        if (c.west) {
            south = addSouth();
            edges.push_back(&g.connect(g.at(side, 1), f, 5, 15));
            edges.push_back(&g.connect(g.at(side, 0), f, 25, 5));
        } else {
            edges.push_back(&g.connect(f, g.at(side, 0), 5, 25));
            edges.push_back(&g.connect(f, g.at(side, 1), 15, 5));
            south = addSouth();
        }

        place(*g.graph);
        std::string name = fmt::format("{} {}", c.west ? "west" : "east", c.height);
        expectStraight(edges, name);
        EXPECT_DOUBLE_EQ(f.getSize().y, c.grownHeight) << name;
        // For NODE_SIZE this is 50 - 20.5 = 29.5, so the south port moves from 20 to 49.5 and the
        // label from 4 to 33.5. For PORT_POSITION it is 0 and both stay where they were.
        double growth = c.grownHeight - c.height;
        EXPECT_DOUBLE_EQ(south->getPosition().y, 20 + growth) << name;
        EXPECT_DOUBLE_EQ(label->getPosition().y, 4 + growth) << name;
        layout::testing::expectLayersKeepOrderAndSpacing(*g.graph, name, 0);
    }
}

TEST(NetworkSimplexPlacer, PortsMoveOntoWholeCoordinates) {
    // Solver coordinates are whole numbers: a port between them is rounded, halves away from
    // zero, so that a straight edge can be exactly straight.
    ChainGraph g({1, 1});
    LEdge& e = g.connect(g.at(0, 0), g.at(1, 0), 1.25, -0.5);
    // The anchor adds to the port's position, so the source end lies at 1.25 + 2.0 = 3.25. Its
    // nearest whole coordinate is 3, which leaves the port itself at 1.0. The target at -0.5 is a
    // half and goes to -1, not to 0.
    e.getSource()->getAnchor().y = 2.0;
    place(*g.graph);
    EXPECT_DOUBLE_EQ(e.getSource()->getPosition().y, 1.0);
    EXPECT_DOUBLE_EQ(e.getTarget()->getPosition().y, -1.0);
    expectStraight({&e}, "rounded");
}

TEST(NetworkSimplexPlacer, StraightensOneEdgeOfATwoEdgeChainWhereThereIsRoom) {
    // a is held level with y and c sits below the tall v, so b cannot make both of its edges
    // straight, and anywhere between y and c costs the same. Favouring straight edges moves b
    // level with c, where the room below lets it.
    ChainGraph g;
    g.addLayer();
    LNode& a = g.add(NodeType::normal);
    g.addLayer();
    LNode& y = g.add(NodeType::normal, 40);
    LNode& b = g.add(NodeType::normal);
    g.addLayer();
    LNode& v = g.add(NodeType::normal, 100);
    LNode& c = g.add(NodeType::normal);
    g.connect(a, y).setProperty(LayeredOptions::PRIORITY_STRAIGHTNESS, 5.0);
    // Neither edge of b gets a priority, so they pull equally: moving b down by 10 makes the first
    // 10 longer in height and the second 10 shorter. The priority of 5 on the other two edges
    // keeps a, y and v level meanwhile.
    LEdge& first = g.connect(a, b);
    LEdge& second = g.connect(b, c);
    g.connect(y, v).setProperty(LayeredOptions::PRIORITY_STRAIGHTNESS, 5.0);
    g.graph->setProperty(LayeredOptions::NODE_PLACEMENT_FAVOR_STRAIGHT_EDGES, true);
    place(*g.graph);
    auto offset = [](const LEdge& e) {
        return attachment(*e.getTarget()) - attachment(*e.getSource());
    };
    // Either edge may be the straight one. Comparing with exactly 0 works because the placer puts
    // nodes and ports on whole coordinates.
    EXPECT_TRUE(offset(first) == 0 || offset(second) == 0)
        << offset(first) << " and " << offset(second);
    layout::testing::expectLayersKeepOrderAndSpacing(*g.graph, "two-edge chain", 0);
}

TEST(NetworkSimplexPlacer, ChainPlacersLayOutADiagramEndToEnd) {
    // Through the whole layered pipeline (long edges split into dummies, ports sorted, edges
    // routed), no two nodes overlap under either chain placer.
    for (const char* strategy : {"LINEAR_SEGMENTS", "NETWORK_SIMPLEX"}) {
        // fmt turns each doubled brace into a single one, so only the lone {} is replaced, by the
        // strategy name. The path a, b, c, d forces e4 from a to d across at least two layers in
        // between, which brings long-edge dummies into the placement.
        std::string text = fmt::format(
            R"({{"layoutOptions":{{"org.zeroduz.dav.layered.nodePlacement.strategy":"{}",
                "org.zeroduz.dav.layered.nodePlacement.favorStraightEdges":true}},
            "children":[{{"id":"a","width":30,"height":20}},{{"id":"b","width":30,"height":45}},
              {{"id":"c","width":30,"height":20}},{{"id":"d","width":30,"height":30}},
              {{"id":"e","width":30,"height":20}},{{"id":"f","width":30,"height":10}}],
            "edges":[{{"id":"e1","sources":["a"],"targets":["b"]}},
              {{"id":"e2","sources":["b"],"targets":["c"]}},
              {{"id":"e3","sources":["c"],"targets":["d"]}},
              {{"id":"e4","sources":["a"],"targets":["d"]}},
              {{"id":"e5","sources":["e"],"targets":["c"]}},
              {{"id":"e6","sources":["a"],"targets":["f"]}},
              {{"id":"e7","sources":["f"],"targets":["d"]}}]}})",
            strategy);
        Value value = parseJson(text);
        auto root = JsonImporter().transform(*value.dictionaryValue());
        LayeredLayoutProvider provider;
        BasicProgressMonitor monitor;
        provider.layout(*root, monitor);
        const auto& nodes = root->children;
        // Starting k at i + 1 visits each pair once and never compares a node with itself.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            for (std::size_t k = i + 1; k < nodes.size(); ++k) {
                const DavNode& p = *nodes[i];
                const DavNode& q = *nodes[k];
                // Two nodes are apart when a gap separates them on at least one axis. Touching
                // borders count as apart: a node ending at x = 30 and one starting at 30 do not
                // overlap.
                bool apartX = p.x + p.width <= q.x || q.x + q.width <= p.x;
                EXPECT_TRUE(apartX || p.y + p.height <= q.y || q.y + q.height <= p.y)
                    << strategy << ": " << i << " and " << k;
            }
    }
}

} // namespace networksimplexplacertests
