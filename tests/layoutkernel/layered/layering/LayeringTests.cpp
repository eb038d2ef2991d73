/*
 * Runs layering phases on small named graphs and compares the resulting layers, read back as lists
 * of node names. A successful phase moves nodes out of the graph's layerlessNodes into its layers,
 * so those checks read the graph only after run has returned. Random graphs are checked by a
 * property, that edges lead to a higher layer index, while hand-built graphs are compared with an
 * expected layout. The span merging of the interactive layerer is also called directly, without a
 * phase.
 */
#include "../../LayeredTestGraphs.hpp"

#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/cycles/CycleBreakers.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/layering/Layerers.hpp"

#include <gtest/gtest.h>

namespace layeringtests {

using namespace layout;
using layout::testing::TestGraph;

namespace {

void run(ILayoutPhase& phase, TestGraph& g) {
    BasicProgressMonitor monitor;
    phase.process(*g.graph, monitor);
}

// Keeps the node order inside each layer, so comparing with a Layers value checks a node's place
// in its layer as well as the layer itself.
std::vector<std::vector<std::string>> layers(const TestGraph& g) {
    std::vector<std::vector<std::string>> result;
    for (const auto& layer : g.graph->layers) {
        result.emplace_back();
        for (const auto& node : layer->nodes)
            result.back().push_back(TestGraph::name(node.get()));
    }
    return result;
}

using Layers = std::vector<std::vector<std::string>>;

} // namespace

TEST(Layering, EveryEdgeRunsForwardOnAcyclicGraphs) {
    for (auto strategy : {LayeringStrategy::NETWORK_SIMPLEX, LayeringStrategy::LONGEST_PATH,
                          LayeringStrategy::LONGEST_PATH_SOURCE, LayeringStrategy::INTERACTIVE}) {
        for (unsigned seed : {4u, 5u}) {
            SCOPED_TRACE(std::string(enumName(strategy)) + " seed " + std::to_string(seed));
            auto g = layout::testing::randomGraph(50, 80, seed);
            // A self-loop has both ends in one layer and can't run forward, so the edge check
            // below skips targets equal to the node.
            g.edge("n7", "n7");
            g.graph->setProperty(InternalProperties::RANDOM, std::make_shared<Random>(1));
            // Cycles must be broken before layering: with a -> b -> a no numbering lets both edges
            // rise. The created phase is a temporary that lives until the end of the statement,
            // which covers the whole run call.
            run(*create(CycleBreakingStrategy::GREEDY), g);
            run(*create(strategy), g);
            EXPECT_TRUE(g.graph->layerlessNodes.empty());
            for (const auto& [name, node] : g.nodes) {
                // Ends the test on a missing layer, because the index comparison below
                // dereferences it.
                ASSERT_TRUE(node->getLayer()) << name;
                for (const auto& e : node->getOutgoingEdges()) {
                    LNode* target = e->getTarget()->getNode();
                    if (target != node.get()) {
                        EXPECT_LT(node->getLayer()->getIndex(), target->getLayer()->getIndex());
                    }
                }
            }
            for (const auto& layer : g.graph->layers)
                EXPECT_FALSE(layer->nodes.empty());
        }
    }
}

TEST(Layering, EmptyLayerersLeaveEveryNodeLayerless) {
    TestGraph g;
    g.edge("a", "b");
    auto phase = create(LayeringStrategy::MIN_WIDTH);
    run(*phase, g);
    EXPECT_EQ(g.graph->layerlessNodes.size(), 2u);
    EXPECT_TRUE(g.graph->layers.empty());
    EXPECT_FALSE(phase->getLayoutProcessorConfiguration(*g.graph));
}

TEST(NetworkSimplexLayerer, ChainsAndComponents) {
    TestGraph chain;
    chain.edge("a", "b");
    chain.edge("b", "c");
    chain.edge("c", "c");
    // One layerer handles all three graphs in turn, so state left over from one run would show in
    // the next.
    NetworkSimplexLayerer layerer;
    run(layerer, chain);
    EXPECT_EQ(layers(chain), (Layers{{"a"}, {"b"}, {"c"}}));
    EXPECT_EQ(chain.node("c").id, 2);

    TestGraph empty;
    run(layerer, empty);
    EXPECT_TRUE(empty.graph->layers.empty());

    // The larger component is laid out first, so its nodes come first in every layer.
    TestGraph two;
    // x and y are created first but form a component of two nodes, while a, b, c and d form one of
    // four.
    two.edge("x", "y");
    two.edge("a", "b");
    two.edge("b", "c");
    two.edge("a", "d");
    run(layerer, two);
    ASSERT_FALSE(two.graph->layers.empty());
    EXPECT_EQ(TestGraph::name(two.graph->layers[0]->nodes.front().get()), "a");
}

TEST(LongestPathLayerers, SinksLastOrSourcesFirst) {
    auto make = [] {
        TestGraph g;
        g.edge("a", "c");
        g.edge("b", "d");
        g.edge("d", "c");
        g.edge("a", "a");
        g.node("lonely");
        return g;
    };
    auto sinks = make();
    LongestPathLayerer toSinks;
    run(toSinks, sinks);
    // Counted back from the sinks: c and lonely have no outgoing edges to other nodes, a and d are
    // one step before c, and b is two steps before it through d.
    EXPECT_EQ(layers(sinks), (Layers{{"b"}, {"a", "d"}, {"c", "lonely"}}));
    auto sources = make();
    LongestPathSourceLayerer fromSources;
    run(fromSources, sources);
    // Counted from the sources, c lands in layer 2, not 1, because b -> d -> c is longer than a ->
    // c.
    EXPECT_EQ(layers(sources), (Layers{{"a", "b", "lonely"}, {"d"}, {"c"}}));

    TestGraph deep;
    const int n = 5000;
    for (int i = 0; i + 1 < n; ++i)
        deep.edge("n" + std::to_string(i), "n" + std::to_string(i + 1));
    run(toSinks, deep);
    EXPECT_EQ(deep.graph->layers.size(), static_cast<std::size_t>(n));
}

TEST(InteractiveLayerer, SpansFromPositionsAndForwardCorrection) {
    std::vector<InteractiveLayerer::LayerSpan> spans;
    auto graph = LGraph::create();
    auto a = LNode::create(*graph), b = LNode::create(*graph), c = LNode::create(*graph);
    InteractiveLayerer::insert(*a, 0, 50, spans);
    InteractiveLayerer::insert(*c, 100, 150, spans);
    // The range 40 to 110 overlaps both 0 to 50 and 100 to 150, so the two spans become one, with
    // the nodes in positional order a, b, c although c was inserted before b.
    InteractiveLayerer::insert(*b, 40, 110, spans);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].end, 150);
    EXPECT_EQ(spans[0].nodes, (std::vector<LNode*>{a.get(), b.get(), c.get()}));

    TestGraph g;
    g.node("p").size->x = 50;
    g.node("q").position->x = 50; // only touches p: its own layer
    g.node("q").size->x = 50;
    g.node("r").position->x = 200;
    g.edge("r", "p"); // backwards: p is pushed behind r
    InteractiveLayerer layerer;
    run(layerer, g);
    // By position alone the order is p, q, r. Moving p behind r leaves its old layer empty, and no
    // empty layer remains in the result, so q comes first.
    EXPECT_EQ(layers(g), (Layers{{"q"}, {"r"}, {"p"}}));
}

TEST(BreadthFirstModelOrderLayerer, OpensLayersForPredecessors) {
    TestGraph g;
    g.edge("a", "c");
    g.node("b");
    for (const auto& name : {"a", "b", "c"})
        g.node(name).id = name[0] - 'a'; // model order a, b, c
    BreadthFirstModelOrderLayerer layerer;
    run(layerer, g);
    // a and b are not connected and share a layer; c follows its predecessor a, so it needs a new
    // one.
    EXPECT_EQ(layers(g), (Layers{{"a", "b"}, {"c"}}));

    TestGraph labelled;
    labelled.edge("a", "x");
    labelled.edge("x", "b");
    labelled.node("x").type = NodeType::label;
    run(layerer, labelled);
    EXPECT_EQ(layers(labelled), (Layers{{"a"}, {"x"}, {"b"}}));
    for (std::size_t i = 0; i < labelled.graph->layers.size(); ++i)
        EXPECT_EQ(labelled.graph->layers[i]->id, static_cast<std::int64_t>(i));
}

} // namespace layeringtests
