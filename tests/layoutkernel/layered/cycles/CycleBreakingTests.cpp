/*
 * Checks that the cycle-breaking phases of the layered layout turn a graph with cycles into an
 * acyclic one, and pins which edges they turn on small graphs worked out by hand. A test builds a
 * graph from named edges, sends it through a phase with run(), then reads back the reversed edges,
 * the CYCLIC property and the node ids. The component search and the model-order arithmetic that
 * some breakers rest on are also tested directly. Model orders live in static tables shared by the
 * whole process, so tests that fill them hold a SuppliedTables object for as long as the entries
 * are needed.
 */
#include "../../LayeredTestGraphs.hpp"

#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/cycles/CycleBreakers.hpp"
#include "layoutkernel/layered/cycles/Tarjan.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <gtest/gtest.h>

namespace cyclebreakingtests {

using namespace layout;
using layout::testing::TestGraph;

namespace {

using Strings = std::vector<std::string>;

void run(ILayoutPhase& phase, TestGraph& g) {
    BasicProgressMonitor monitor;
    phase.process(*g.graph, monitor);
}

// An unset CYCLIC property counts as false, so callers that care about the difference ask
// hasProperty instead.
bool cyclic(const TestGraph& g) {
    auto v = g.graph->getProperty(InternalProperties::CYCLIC);
    return v && *v;
}

/// The process's model-order tables, which a test fills as a caller of the kernel would, emptied
/// again when the test ends: they outlive every graph, and a later node may reuse an address.
struct SuppliedTables {
    using T = ModelOrderPropertyScaffolding;
    // Clearing on entry too gives the test empty tables even if something filled them before it
    // began.
    SuppliedTables() { clear(); }
    ~SuppliedTables() { clear(); }
    static void clear() {
        T::layerConstraintByNode.clear();
        T::modelOrderByNode.clear();
        T::cycleBreakingGroupIdByNode.clear();
        T::groupOrderStrategyByGraph.clear();
        T::maxModelOrderNodesByGraph.clear();
        T::cbNumModelOrderGroupsByGraph.clear();
    }
};

} // namespace

TEST(CycleBreaking, EveryStrategyLeavesRandomGraphsAcyclic) {
    // Casting the index to a strategy relies on the enum values running from 0 without gaps, one
    // per case name.
    for (int i = 0; i < static_cast<int>(enumCaseNames<CycleBreakingStrategy>().size()); ++i) {
        auto strategy = static_cast<CycleBreakingStrategy>(i);
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(enumName(strategy)) + " seed " + std::to_string(seed));
            auto g = layout::testing::randomGraph(40, 90, seed);
            // A self-loop stays a loop whichever way it is turned, so every strategy has to cope
            // with one without treating it as a cycle to break.
            g.edge("n3", "n3");
            // A freshly seeded generator for each graph keeps a failure repeatable from the
            // strategy and seed in the trace.
            g.graph->setProperty(InternalProperties::RANDOM, std::make_shared<Random>(1));
            auto phase = create(strategy);
            ASSERT_TRUE(phase);
            run(*phase, g);
            EXPECT_TRUE(g.isAcyclic());
            // Breaking cycles turns edges and nothing else: all 40 nodes must still be waiting for
            // their layer.
            EXPECT_EQ(g.graph->layerlessNodes.size(), 40u);
            auto configuration = phase->getLayoutProcessorConfiguration(*g.graph);
            ASSERT_TRUE(configuration);
            // Reversed edges have to be turned back once they are routed, so each strategy must
            // ask for exactly one processor after the last phase. The cast to a reference throws
            // if that entry is of another type, which fails the test too.
            const auto& after = configuration->processorsAfter(LayeredPhases::p5EdgeRouting);
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(dynamic_cast<IntermediateProcessorFactory&>(*after[0]).strategy,
                      IntermediateProcessorStrategy::REVERSED_EDGE_RESTORER);
        }
    }
}

TEST(CycleBreaking, DeepChainsDoNotExhaustTheCallStack) {
    TestGraph g;
    const int n = 5000;
    for (int i = 0; i + 1 < n; ++i)
        g.edge("n" + std::to_string(i), "n" + std::to_string(i + 1));
    // Closes the chain into a single cycle through all 5000 nodes. A search that used one stack
    // frame per node would go 5000 calls deep here.
    g.edge("n" + std::to_string(n - 1), "n0");
    for (auto strategy :
         {CycleBreakingStrategy::DEPTH_FIRST, CycleBreakingStrategy::DFS_NODE_ORDER,
          CycleBreakingStrategy::SCC_CONNECTIVITY, CycleBreakingStrategy::INTERACTIVE}) {
        SCOPED_TRACE(std::string(enumName(strategy)));
        auto copy = g; // same graph object: each breaker reverses one edge of the one cycle
        run(*create(strategy), copy);
        EXPECT_TRUE(g.isAcyclic());
    }
}

TEST(GreedyCycleBreaker, PlacesSinksSourcesAndBreaksTwoCycles) {
    TestGraph chain;
    chain.edge("a", "b");
    chain.edge("b", "c");
    // The self-loop must not count towards c's degrees. Otherwise c would not look like a sink,
    // and the chain could not be placed as a, b, c with c at position 2.
    chain.edge("c", "c");
    GreedyCycleBreaker greedy;
    run(greedy, chain);
    EXPECT_TRUE(chain.reversedEdges().empty());
    EXPECT_FALSE(chain.graph->hasProperty(InternalProperties::CYCLIC));
    EXPECT_EQ(chain.node("c").id, 2);

    // Both nodes have one edge in and one out, so the degrees give no preference and the generator
    // decides. Equal seeds must give equal choices, even when the same breaker object is used
    // twice; which of the two edges turns is left open.
    auto twoCycle = [] {
        TestGraph g;
        g.edge("a", "b");
        g.edge("b", "a");
        g.graph->setProperty(InternalProperties::RANDOM, std::make_shared<Random>(42));
        return g;
    };
    auto first = twoCycle(), second = twoCycle();
    run(greedy, first);
    run(greedy, second);
    EXPECT_EQ(first.reversedEdges().size(), 1u);
    EXPECT_EQ(first.reversedEdges(), second.reversedEdges());
    EXPECT_TRUE(cyclic(first));

    // Edge weights come from the direction priority.
    auto e = chain.edge("x", "y");
    // The three results fit one plus the priority, with a negative priority counted as 0: unset
    // gives 1, 3 gives 4, and -2 gives 1 again. The weight thus stays positive.
    EXPECT_EQ(GreedyCycleBreaker::edgeWeight(*e), 1);
    e->setProperty(LayeredOptions::PRIORITY_DIRECTION, 3.0);
    EXPECT_EQ(GreedyCycleBreaker::edgeWeight(*e), 4);
    e->setProperty(LayeredOptions::PRIORITY_DIRECTION, -2.0);
    EXPECT_EQ(GreedyCycleBreaker::edgeWeight(*e), 1);
}

TEST(GreedyCycleBreaker, ModelOrderVariantPrefersTheSmallerOrder) {
    TestGraph g;
    g.edge("a", "b");
    g.edge("b", "a");
    GreedyModelOrderCycleBreaker breaker;
    SuppliedTables tables;
    // The degrees of a and b are equal, so the model order settles the tie: 3 for b comes before 7
    // for a.
    ModelOrderPropertyScaffolding::modelOrderByNode[&g.node("a")] = 7;
    ModelOrderPropertyScaffolding::modelOrderByNode[&g.node("b")] = 3;
    run(breaker, g);
    // b is placed first, so the edge a -> b points left and is turned.
    EXPECT_EQ(g.reversedEdges(), Strings{"a->b"});
}

TEST(DepthFirstCycleBreaker, TheStartingNodeDecidesWhichEdgeTurns) {
    for (auto [order, expected] : std::vector<std::pair<Strings, Strings>>{
             {{"a", "b", "c"}, {"c->a"}}, {{"c", "a", "b"}, {"b->c"}}}) {
        // Naming the nodes first fixes their order in the graph; the edges alone would create them
        // as a, b, c both times. The cycle has no source, so the search starts at the first node.
        // From a it walks a, b, c and finds c->a closing the path; from c it walks c, a, b and
        // finds b->c.
        TestGraph g;
        for (const auto& name : order)
            g.node(name);
        g.edge("a", "b");
        g.edge("b", "c");
        g.edge("c", "a");
        DepthFirstCycleBreaker breaker;
        run(breaker, g);
        EXPECT_EQ(g.reversedEdges(), expected);
        EXPECT_TRUE(cyclic(g));
    }
    // From the source s the search reaches a, then b, and both parallel edges lead back to a. Each
    // must be turned, since one left as it was would keep the cycle.
    TestGraph parallel;
    parallel.edge("s", "a");
    parallel.edge("a", "b");
    parallel.edge("b", "a");
    parallel.edge("b", "a");
    DepthFirstCycleBreaker breaker;
    run(breaker, parallel);
    EXPECT_EQ(parallel.reversedEdges(), (Strings{"b->a", "b->a"}));
}

TEST(ModelOrderCycleBreaker, BreaksCyclesEvenAmongEqualValues) {
    // With no orders supplied, a comparison of equal values could turn both edges or neither, and
    // either way the cycle would survive. Exactly one may turn, here the one that runs against the
    // order in which the nodes were created.
    TestGraph g;
    g.edge("a", "b");
    g.edge("b", "a");
    ModelOrderCycleBreaker breaker;
    run(breaker, g);
    EXPECT_EQ(g.reversedEdges(), Strings{"b->a"});

    // Ids left equal by earlier steps (every node id 1) still give an acyclic graph.
    auto random = layout::testing::randomGraph(30, 70, 9);
    for (const auto& node : random.graph->layerlessNodes)
        node->id = 1;
    // The phase is called directly, not through run(), so that the monitor can be inspected
    // afterwards: no task may be left running.
    BasicProgressMonitor monitor;
    breaker.process(*random.graph, monitor);
    EXPECT_TRUE(random.isAcyclic());
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(monitor.taskName().empty());
}

TEST(NodeOrderCycleBreakers, FollowTargetsInModelOrder) {
    for (int breadth = 0; breadth < 2; ++breadth) {
        TestGraph g;
        g.edge("s", "a");
        g.edge("s", "b");
        g.edge("a", "b");
        g.edge("b", "a");
        std::shared_ptr<NodeOrderCycleBreakerBase> breaker;
        if (breadth)
            breaker = std::make_shared<BFSNodeOrderCycleBreaker>();
        else
            breaker = std::make_shared<DFSNodeOrderCycleBreaker>();
        // Declared inside the loop, so the entries of one round are gone before the next graph is
        // built.
        SuppliedTables tables;
        // From s the search must take b (order 2) before a (order 5), so a->b is the edge that
        // leads back. Following the edges in the order they were added would reach a first and
        // turn b->a instead.
        ModelOrderPropertyScaffolding::modelOrderByNode[&g.node("a")] = 5;
        ModelOrderPropertyScaffolding::modelOrderByNode[&g.node("b")] = 2;
        run(*breaker, g);
        EXPECT_EQ(g.reversedEdges(), Strings{"a->b"}) << breadth;
    }
    // No node is a source here, so the breadth-first search must still find a place to start. From
    // a it reaches b and then c, and c->a closes the cycle.
    TestGraph cycle;
    cycle.edge("a", "b");
    cycle.edge("b", "c");
    cycle.edge("c", "a");
    BFSNodeOrderCycleBreaker bfs;
    run(bfs, cycle);
    EXPECT_EQ(cycle.reversedEdges(), Strings{"c->a"});
}

TEST(InteractiveCycleBreaker, PositionsFirstThenDepthFirst) {
    TestGraph apart;
    apart.edge("a", "b");
    apart.edge("b", "a");
    // a stays at x = 0, so b->a runs from right to left and is turned for its position alone. That
    // already breaks the cycle, and CYCLIC is expected to remain unset.
    apart.node("b").position->x = 100;
    InteractiveCycleBreaker breaker;
    run(breaker, apart);
    EXPECT_EQ(apart.reversedEdges(), Strings{"b->a"});
    EXPECT_FALSE(apart.graph->hasProperty(InternalProperties::CYCLIC));

    // All three nodes share one position, so the x coordinates say nothing and the depth-first
    // search has to find c->a. The node ids must read 0 when it is done.
    TestGraph stacked;
    stacked.edge("a", "b");
    stacked.edge("b", "c");
    stacked.edge("c", "a");
    run(breaker, stacked);
    EXPECT_EQ(stacked.reversedEdges(), Strings{"c->a"});
    for (const auto& node : stacked.graph->layerlessNodes)
        EXPECT_EQ(node->id, 0);
}

TEST(Tarjan, FindsComponentsOfTwoOrMoreNodes) {
    TestGraph g;
    g.edge("a", "b");
    g.edge("b", "c");
    g.edge("c", "a");
    g.edge("c", "d");
    g.edge("e", "e");
    Tarjan search({}, {}, {});
    // The reset prepares the search for this graph and has to come before tarjan().
    search.resetTarjan(*g.graph);
    search.tarjan(*g.graph);
    // d is reached from c but has no way back, and e has nothing but its self-loop. Neither counts
    // as a component, which leaves a, b and c under id 0.
    ASSERT_EQ(search.stronglyConnectedComponents.size(), 1u);
    EXPECT_EQ(search.stronglyConnectedComponents[0].size(), 3u);
    EXPECT_EQ(search.nodeToSCCID.count(&g.node("d")), 0u);
    EXPECT_EQ(search.nodeToSCCID.at(&g.node("b")), 0);

    // Listing b -> a as reversed leaves two edges from a to b: no component.
    TestGraph two;
    two.edge("a", "b");
    auto back = two.edge("b", "a");
    // In the graph, back still runs from b to a; the search merely reads it as turned.
    Tarjan pending({back}, {}, {});
    pending.resetTarjan(*two.graph);
    pending.tarjan(*two.graph);
    EXPECT_TRUE(pending.stronglyConnectedComponents.empty());
}

TEST(SCCCycleBreakers, PickEdgesPerComponent) {
    TestGraph chain;
    for (auto [a, b] :
         std::vector<std::pair<std::string, std::string>>{{"a", "b"}, {"b", "c"}, {"c", "d"}}) {
        chain.edge(a, b);
        chain.edge(b, a);
    }
    // The model-order tables are empty, so the ids 0 to 3 serve as the order of a to d.
    for (const auto& name : {"a", "b", "c", "d"})
        chain.node(name).id = name[0] - 'a';
    SCCModelOrderCycleBreaker base;
    run(base, chain);
    // All four nodes form one component. Turning b->a alone would still leave b, c and d in
    // cycles, so the breaker has to go on until no component remains.
    EXPECT_EQ(chain.reversedEdges(), (Strings{"b->a", "c->b", "d->c"}));
    EXPECT_TRUE(chain.isAcyclic());

    TestGraph withEntry;
    withEntry.edge("a", "b");
    withEntry.edge("b", "c");
    withEntry.edge("c", "a");
    // Nothing leads to d, so it lies outside the component of a, b and c. Its edge into a must be
    // left alone although it ends at the same node as c->a.
    withEntry.edge("d", "a");
    SCConnectivity connectivity;
    run(connectivity, withEntry);
    EXPECT_EQ(withEntry.reversedEdges(), Strings{"c->a"});

    TestGraph twoWay;
    twoWay.edge("a", "b");
    twoWay.edge("b", "a");
    SCCNodeTypeCycleBreaker nodeType;
    run(nodeType, twoWay);
    EXPECT_EQ(twoWay.reversedEdges(), Strings{"b->a"});
}

TEST(GroupModelOrderCalculator, FoldsConstraintGroupAndOrder) {
    using Tables = ModelOrderPropertyScaffolding;
    SuppliedTables supplied;
    auto graph = LGraph::create();
    auto node = LNode::create(*graph);
    node->id = 4;
    GroupModelOrderCalculator calculator;
    // Empty tables: the node's id for any offset and stride, and no counter moves.
    EXPECT_EQ(calculator.computeConstraintModelOrder(*node, 10), 4);
    EXPECT_EQ(calculator.computeConstraintGroupModelOrder(*node, 30, 10), 4);
    EXPECT_EQ(calculator.firstSeparateNodes + calculator.lastSeparateNodes, 0);
    // A missing entry reads differently in the two places: the calculator falls back to NONE,
    // while the table itself reports that there is no value.
    EXPECT_EQ(calculator.layerConstraint(*node), LayerConstraint::NONE);
    EXPECT_EQ(Tables::layerConstraint(*node), std::nullopt);
    Tables::modelOrderByNode[node.get()] = 3;
    struct Case {
        LayerConstraint constraint;
        std::int64_t plain, grouped;
    };
    // With order 3 and group 2, the plain value is 3, shifted down or up by the offset 10 for
    // FIRST and LAST: -7 and 13. The grouped value starts from 2 * 10 + 3 = 23 and is shifted by
    // 30 instead: 23 - 30 = -7 and 23 + 30 = 53.
    Tables::cycleBreakingGroupIdByNode[node.get()] = 2;
    for (const auto& c : std::vector<Case>{{LayerConstraint::NONE, 3, 23},
                                           {LayerConstraint::FIRST, -7, -7},
                                           {LayerConstraint::LAST, 13, 53}}) {
        Tables::layerConstraintByNode[node.get()] = c.constraint;
        EXPECT_EQ(calculator.computeConstraintModelOrder(*node, 10), c.plain);
        EXPECT_EQ(calculator.computeConstraintGroupModelOrder(*node, 30, 10), c.grouped);
    }
    Tables::cycleBreakingGroupIdByNode.clear();
    Tables::layerConstraintByNode[node.get()] = LayerConstraint::FIRST_SEPARATE;
    // FIRST_SEPARATE shifts by twice the offset and adds a counter that grows with each call: 3 -
    // 20 + 0 = -17, then 3 - 20 + 1 = -16. Asking twice for the same node therefore gives two
    // values until the counters are reset.
    EXPECT_EQ(calculator.computeConstraintModelOrder(*node, 10), -17);
    EXPECT_EQ(calculator.computeConstraintModelOrder(*node, 10), -16);
    calculator.resetInternalCounters();
    EXPECT_EQ(calculator.computeConstraintModelOrder(*node, 10), -17);
    Tables::layerConstraintByNode[node.get()] = LayerConstraint::LAST_SEPARATE;
    // 3 + 20 = 23, with nothing added from the FIRST_SEPARATE call just before, so the two
    // constraints count separately.
    EXPECT_EQ(calculator.computeConstraintModelOrder(*node, 10), 23);
    // An absent graph has none, even with the graph tables filled.
    Tables::groupOrderStrategyByGraph[graph.get()] = GroupOrderStrategy::ENFORCED;
    Tables::maxModelOrderNodesByGraph[graph.get()] = 5;
    Tables::cbNumModelOrderGroupsByGraph[graph.get()] = 2;
    EXPECT_EQ(Tables::groupOrderStrategy(nullptr), std::nullopt);
    EXPECT_EQ(Tables::maxModelOrderNodes(nullptr), std::nullopt);
    EXPECT_EQ(Tables::cbNumModelOrderGroups(nullptr), std::nullopt);
    EXPECT_EQ(Tables::groupOrderStrategy(graph.get()), GroupOrderStrategy::ENFORCED);
}

TEST(GroupModelOrderCalculator, ThreeFirstSeparateNodesStepUpFromTheBottom) {
    SuppliedTables supplied;
    auto graph = LGraph::create();
    GroupModelOrderCalculator calculator;
    std::vector<std::int64_t> values;
    // Holds the nodes until the end of the test. The table is keyed by address, and a freed node's
    // address could be given to the next one.
    std::vector<std::shared_ptr<LNode>> nodes;
    for (std::int64_t order = 0; order < 3; ++order) {
        nodes.push_back(LNode::create(*graph));
        nodes.back()->id = order;
        ModelOrderPropertyScaffolding::layerConstraintByNode[nodes.back().get()] =
            LayerConstraint::FIRST_SEPARATE;
        values.push_back(calculator.computeConstraintModelOrder(*nodes.back(), 10));
    }
    // Order and counter rise together, so the values climb by two: -20 + 0 + 0, -20 + 1 + 1, -20 +
    // 2 + 2. Without the reset below, the first node would then get -20 + 0 + 3 = -17.
    EXPECT_EQ(values, (std::vector<std::int64_t>{-20, -18, -16}));
    calculator.resetInternalCounters();
    EXPECT_EQ(calculator.computeConstraintModelOrder(*nodes[0], 10), -20);
}

} // namespace cyclebreakingtests
