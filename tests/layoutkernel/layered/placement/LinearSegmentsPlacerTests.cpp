#include "ChainPlacerFixtures.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/placement/LinearSegmentsNodePlacer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace linearsegmentsplacertests {

using namespace layout;
using layout::testing::ChainGraph;

namespace {

void place(LGraph& graph) {
    NullDavProgressMonitor monitor;
    LinearSegmentsNodePlacer().process(graph, monitor);
}

// Nodes grouped by the segment number the placer leaves in their ids, in layer order.
std::map<std::int64_t, std::vector<const LNode*>> segmentsOf(const LGraph& graph) {
    std::map<std::int64_t, std::vector<const LNode*>> result;
    for (const auto& layer : graph.layers)
        for (const auto& n : layer->nodes)
            result[n->id].push_back(n.get());
    return result;
}

// The segments are numbered 0..n-1, each lies on one line (its nodes share their top edge), and
// no two segments swap places between layers they both reach.
void expectSegmentsStraightAndUncrossed(const LGraph& graph, const std::string& name) {
    auto segments = segmentsOf(graph);
    std::int64_t expected = 0;
    for (const auto& [id, nodes] : segments) {
        EXPECT_EQ(id, expected++) << name;
        for (const LNode* n : nodes)
            EXPECT_DOUBLE_EQ(n->getPosition().y - n->getMargin().top,
                             nodes.front()->getPosition().y - nodes.front()->getMargin().top)
                << name << ": segment " << id;
    }
    // For every pair of segments meeting in a layer, the upper one stays upper everywhere.
    std::map<std::pair<std::int64_t, std::int64_t>, bool> above;
    for (const auto& layer : graph.layers)
        for (std::size_t i = 0; i < layer->nodes.size(); ++i)
            for (std::size_t k = i + 1; k < layer->nodes.size(); ++k) {
                std::int64_t a = layer->nodes[i]->id, b = layer->nodes[k]->id;
                ASSERT_NE(a, b) << name << ": one segment twice in a layer";
                auto key = std::minmax(a, b);
                bool aFirst = a < b;
                auto [it, fresh] = above.emplace(key, aFirst);
                EXPECT_EQ(it->second, aFirst)
                    << name << ": segments " << key.first << " and " << key.second << " cross";
            }
}

// Two chains of long-edge dummies over three layers: chain x (top node of layers 0 and 1) runs
// above chain y there and below it in the last layer. The edges come x0-x1, x1-x2, y0-y1, y1-y2.
ChainGraph crossingChains(std::vector<LEdge*>& edges) {
    ChainGraph g;
    for (int l = 0; l < 3; ++l) {
        g.addLayer();
        g.add(NodeType::longEdge, 0);
        g.add(NodeType::longEdge, 0);
    }
    edges.push_back(&g.connect(g.at(0, 0), g.at(1, 0), 0, 0));
    edges.push_back(&g.connect(g.at(1, 0), g.at(2, 1), 0, 0));
    edges.push_back(&g.connect(g.at(0, 1), g.at(1, 1), 0, 0));
    edges.push_back(&g.connect(g.at(1, 1), g.at(2, 0), 0, 0));
    return g;
}

} // namespace

TEST(LinearSegmentsNodePlacer, PlacementsKeepOrderSpacingAndStraightSegments) {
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
        {"dummy chain",
         [] {
             ChainGraph g;
             g.addLayer();
             LNode& a = g.add(NodeType::normal, 30);
             g.add(NodeType::normal, 20);
             g.addLayer();
             LNode& d1 = g.add(NodeType::longEdge, 0);
             g.addLayer();
             g.add(NodeType::normal, 40);
             LNode& d2 = g.add(NodeType::longEdge, 0);
             g.addLayer();
             LNode& b = g.add(NodeType::normal, 25);
             g.connect(a, d1, 20, 0);
             g.connect(d1, d2, 0, 0);
             g.connect(d2, b, 0, 3);
             g.connect(g.at(0, 1), g.at(2, 0));
             return g;
         }},
        {"crossing chains",
         [] {
             std::vector<LEdge*> edges;
             return crossingChains(edges);
         }},
        {"random 1", [] { return layout::testing::randomChainGraph(6, 5, 1); }},
        {"random 2", [] { return layout::testing::randomChainGraph(12, 8, 7); }},
        {"random 3", [] { return layout::testing::randomChainGraph(20, 4, 42); }},
    };
    for (const auto& c : cases) {
        for (bool withTable : {false, true}) {
            ChainGraph g = c.make();
            if (withTable)
                g.useSpacings();
            place(*g.graph);
            std::string name = c.name + (withTable ? " (spacing table)" : "");
            layout::testing::expectLayersKeepOrderAndSpacing(*g.graph, name);
            expectSegmentsStraightAndUncrossed(*g.graph, name);
            // The same graph again gives the same placement.
            ChainGraph again = c.make();
            if (withTable)
                again.useSpacings();
            place(*again.graph);
            EXPECT_EQ(g.positions(), again.positions()) << name;
        }
    }
}

TEST(LinearSegmentsNodePlacer, StacksSegmentsWithTheGraphsSpacingsAndStraightensEdges) {
    // One layer without edges: the first node sits one edge-edge spacing down, each later one a
    // node-node spacing below the one above. The edge-edge spacing is the graph's own, 0 when it
    // sets none; the node-node one the spacing table's.
    ChainGraph stack({3});
    stack.at(0, 0).getMargin().top = 2;
    stack.at(0, 1).getMargin().bottom = 4;
    place(*stack.graph);
    EXPECT_EQ(stack.positions(), (std::vector<double>{2, 32, 66}));
    EXPECT_DOUBLE_EQ(stack.graph->layers[0]->getSize().y, 76);
    stack.graph->setProperty(LayeredOptions::SPACING_EDGE_EDGE, 10.0);
    stack.graph->layers[0]->getSize().y = 0;
    place(*stack.graph);
    EXPECT_EQ(stack.positions(), (std::vector<double>{12, 42, 76}));
    EXPECT_DOUBLE_EQ(stack.graph->layers[0]->getSize().y, 86);

    stack.graph->setProperty(LayeredOptions::SPACING_EDGE_EDGE, 0.0);
    stack.graph->setProperty(LayeredOptions::SPACING_NODE_NODE, 5.0);
    stack.graph->layers[0]->getSize().y = 0;
    stack.useSpacings();
    place(*stack.graph);
    EXPECT_EQ(stack.positions(), (std::vector<double>{2, 17, 36}));

    // b hangs below a tall node; its single edge from c is pulled straight.
    ChainGraph g({2, 1}, 10);
    g.at(0, 0).getSize().y = 60;
    LEdge& e = g.connect(g.at(0, 1), g.at(1, 0), 7, 2);
    place(*g.graph);
    EXPECT_DOUBLE_EQ(e.getSource()->getAbsoluteAnchor().y, e.getTarget()->getAbsoluteAnchor().y);
    layout::testing::expectLayersKeepOrderAndSpacing(*g.graph, "hanging");
}

TEST(LinearSegmentsNodePlacer, SplitsCrossingChainsAndRecordsPriorities) {
    NullDavProgressMonitor monitor;
    std::vector<LEdge*> edges;
    ChainGraph g = crossingChains(edges);
    edges[1]->setProperty(LayeredOptions::PRIORITY_STRAIGHTNESS, 3.0);
    LinearSegmentsNodePlacer placer;
    auto segments = placer.sortLinearSegments(*g.graph, monitor);
    // Two chains of three; the lower one moves up in the last layer and is split there. The
    // piece split off must come first, above the other chain, which comes before the rest of
    // the lower chain.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0]->nodes, (std::vector<LNode*>{&g.at(2, 0)}));
    EXPECT_EQ(segments[1]->nodes, (std::vector<LNode*>{&g.at(0, 0), &g.at(1, 0), &g.at(2, 1)}));
    EXPECT_EQ(segments[2]->nodes, (std::vector<LNode*>{&g.at(0, 1), &g.at(1, 1)}));
    for (std::size_t i = 0; i < segments.size(); ++i)
        for (const LNode* n : segments[i]->nodes)
            EXPECT_EQ(n->id, static_cast<std::int64_t>(i));
    // A JSON number arrives as a whole double and counts as that priority; no edge: the least.
    auto prio = [](const LNode& n, const char* key) {
        return n.getProperty(std::string_view(key)).as<std::int64_t>();
    };
    EXPECT_EQ(prio(g.at(1, 0), LinearSegmentsNodePlacer::OUTPUT_PRIO), 3);
    EXPECT_EQ(prio(g.at(2, 1), LinearSegmentsNodePlacer::INPUT_PRIO), 3);
    EXPECT_EQ(prio(g.at(0, 0), LinearSegmentsNodePlacer::INPUT_PRIO),
              std::numeric_limits<std::int64_t>::min());
}

TEST(LinearSegmentsNodePlacer, HandlesLongChainsAndIsTheLinearSegmentsStrategy) {
    // A dummy chain across many layers is collected without deep recursion.
    ChainGraph g;
    constexpr int kLayers = 50000;
    g.addLayer();
    g.add(NodeType::normal);
    for (int l = 1; l < kLayers; ++l) {
        g.addLayer();
        g.add(NodeType::longEdge, 0);
        g.connect(g.at(l - 1, 0), g.at(l, 0), 0, 0);
    }
    NullDavProgressMonitor monitor;
    auto phase = create(NodePlacementStrategy::LINEAR_SEGMENTS);
    ASSERT_TRUE(dynamic_cast<LinearSegmentsNodePlacer*>(phase.get()));
    phase->process(*g.graph, monitor);
    EXPECT_EQ(g.at(kLayers - 1, 0).id, 1);
    EXPECT_DOUBLE_EQ(g.at(kLayers - 1, 0).getPosition().y, g.at(1, 0).getPosition().y);
}

} // namespace linearsegmentsplacertests
