/*
 * Exercises crossing counting between and inside layers, the index tree and side listing that go
 * with it, and the ordering phase that leaves layers as they are. Most tests build a small graph,
 * give its ports ids with number(), size a position array by that number and compare the counter's
 * answer with a hand-worked or brute-force one. Questions about swapping two nodes or ports need
 * port positions initialised first and must leave them unchanged. The pipeline test goes through a
 * process-wide processor registry and a shared log, so it clears the log before the run and resets
 * the registry after it.
 */
#include "../../LayeredCrossingTestGraphs.hpp"
#include "../../LayeredTestGraphs.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/DavLayered.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"
#include "layoutkernel/layered/ordering/NoCrossingMinimizer.hpp"
#include "layoutkernel/layered/ordering/counting/CrossingsCounter.hpp"

#include <gtest/gtest.h>

namespace crossingcountertests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// One slot per port id. Callers pass b.number(), so it has to run after the last port is made, or
// a later port would have no slot.
std::vector<std::int64_t> zeros(std::int64_t n) {
    return std::vector<std::int64_t>(static_cast<std::size_t>(n), 0);
}

TEST(BinaryIndexedTree, CountsRanksAndRemovesAndSkipsOutOfRangeIndices) {
    BinaryIndexedTree tree(8);
    tree.add(2);
    tree.add(2);
    tree.add(5);
    // rank(i) counts the entries strictly below i: the two 2s are missing from rank(2), appear in
    // rank(3), and join the 5 in rank(6) to give 3.
    EXPECT_EQ(tree.rank(2), 0);
    EXPECT_EQ(tree.rank(3), 2);
    EXPECT_EQ(tree.rank(6), 3);
    EXPECT_EQ(tree.size(), 3);
    tree.removeAll(7); // holds nothing
    EXPECT_EQ(tree.size(), 3);
    // Removes both copies of 2 in one call, so the size drops from 3 to 1 and only the 5 is left.
    tree.removeAll(2);
    EXPECT_EQ(tree.size(), 1);
    EXPECT_EQ(tree.rank(8), 1);
    // Positions outside the tree are never written.
    tree.add(8);
    tree.add(-1);
    tree.removeAll(99);
    EXPECT_EQ(tree.size(), 1);
    // Asking past the end is allowed and covers the whole content, here just the remaining 5.
    EXPECT_EQ(tree.rank(100), 1);
    tree.clear();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.rank(8), 0);
}

TEST(CrossingsCounter, BetweenLayersMatchesBruteForceOnRandomGraphs) {
    // The fixed seed makes the 300 graphs the same on each run, so the round number in a failure
    // message is enough to find the graph again.
    Random random(17);
    for (int round = 0; round < 300; ++round) {
        auto b = layout::testing::randomTwoLayers(random, 10);
        // Made anew in each round because the array length depends on how many ports that round's
        // graph has.
        CrossingsCounter counter(zeros(b.number()));
        auto order = b.order();
        EXPECT_EQ(counter.countCrossingsBetweenLayers(order[0], order[1]),
                  layout::testing::bruteForceCrossings(b.layer(0)))
            << "round " << round;
    }
}

TEST(CrossingsCounter, BetweenLayersSmallCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> edges; // left node -> right node, one port per end
        std::int64_t expected;
    };
    // A crossing is a pair of edges whose ends are in opposite order on the two sides. In the last
    // case all three pairs are reversed, which gives 3. In the fan-in case both edges end at the
    // same port, so neither lies above the other there and the count is 0.
    const std::vector<Case> cases = {
        {"crossed", {{0, 1}, {1, 0}}, 1},
        {"parallel", {{0, 0}, {1, 1}}, 0},
        {"fan in", {{0, 0}, {1, 0}}, 0},
        {"three over one", {{0, 2}, {1, 1}, {2, 0}}, 3},
    };
    for (const auto& c : cases) {
        LayeredBuilder b(2);
        // Three nodes are made per side even when a case uses fewer. The spare ones get no ports
        // and so cannot change the count.
        std::vector<LNode*> left, right;
        for (int i = 0; i < 3; ++i) {
            left.push_back(&b.node(0));
            right.push_back(&b.node(1));
        }
        // Indexed by right node. A slot stays null until the first edge to that node makes its
        // port, so nodes without edges have none.
        std::vector<LPort*> in(3, nullptr);
        for (auto [from, to] : c.edges) {
            // Edges into one right node share its single west port.
            if (!in[static_cast<std::size_t>(to)])
                in[static_cast<std::size_t>(to)] =
                    &LayeredBuilder::port(*right[static_cast<std::size_t>(to)], PortSide::WEST);
            LayeredBuilder::edge(
                LayeredBuilder::port(*left[static_cast<std::size_t>(from)], PortSide::EAST),
                *in[static_cast<std::size_t>(to)]);
        }
        CrossingsCounter counter(zeros(b.number()));
        auto order = b.order();
        EXPECT_EQ(counter.countCrossingsBetweenLayers(order[0], order[1]), c.expected) << c.name;
    }
}

TEST(CrossingsCounter, EmptyLayersAndMissingNumberingGiveZero) {
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LNode& c = b.node(1);
    LPort& p = LayeredBuilder::port(a, PortSide::EAST);
    LPort& q = LayeredBuilder::port(a, PortSide::EAST);
    LayeredBuilder::edge(p, LayeredBuilder::port(c, PortSide::WEST));
    // Positions are written by hand here, without any init call on the counter, so the two-order
    // question below has to cope with ports that were never numbered for a layer pair.
    std::vector<std::int64_t> positions = zeros(b.number());
    positions[static_cast<std::size_t>(p.id)] = 4;
    positions[static_cast<std::size_t>(q.id)] = 2;
    CrossingsCounter counter(positions);
    // The right layer has a port with an incoming edge, but with no left layer there is nothing it
    // could cross.
    EXPECT_EQ(counter.countCrossingsBetweenLayers({}, b.order()[1]), 0);
    // A second counter is used because a count between layers may renumber the first one's
    // positions, and the checks below need the starting values 4 and 2.
    CrossingsCounter fresh(positions);
    auto both = fresh.countCrossingsBetweenPortsInBothOrders(p, q);
    // Both answers exist and are zero. Only p has an edge, so there is no pair that could cross in
    // either order.
    EXPECT_EQ(*both.first, 0);
    EXPECT_EQ(*both.second, 0);
    EXPECT_EQ(fresh.positionOf(p), 4);
    EXPECT_EQ(fresh.positionOf(q), 2);
    // A counter made from an array works on its own copy.
    EXPECT_EQ(positions[static_cast<std::size_t>(p.id)], 4);
}

TEST(CrossingsCounter, SharedPositionsAreSeenByEveryHolder) {
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LayeredBuilder::edge(LayeredBuilder::port(a, PortSide::EAST),
                         LayeredBuilder::port(b.node(1), PortSide::WEST));
    // Filled with 7, a value the numbering of two ports does not produce, so the 0 and 1 checked
    // below can only come from the count.
    auto shared = std::make_shared<SharedIntArray>(7, static_cast<std::size_t>(b.number()));
    CrossingsCounter first(shared), second(shared);
    auto order = b.order();
    first.countCrossingsBetweenLayers(order[0], order[1]);
    // The count through the first counter numbers the east port 0 and the west port 1. The second
    // counter reads the result although nothing was called on it before, which shows that both use
    // one array and not copies.
    EXPECT_EQ(second.positionOf(*a.ports[0]), 0);
    EXPECT_EQ(shared->values[1], 1);
}

TEST(CrossingsCounter, InLayerArcs) {
    // Layer 0 holds four nodes with one east port each; in-layer arcs join east ports.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> arcs;
        int fanOutNode; // node with three edges to the next layer, or -1
        std::int64_t expected;
    };
    // Port 1 lies inside the arc 0-2 and sends three edges out, each cutting the arc, so the count
    // is 3. Arcs 0-2 and 1-3 cross once because one end of the second lies inside the first and
    // the other outside. With 0-3 and 1-2 both ends lie inside, so nothing crosses.
    const std::vector<Case> cases = {
        {"arc spans a port with three outgoing edges", {{0, 2}}, 1, 3},
        {"interleaved arcs", {{0, 2}, {1, 3}}, -1, 1},
        {"nested arcs", {{0, 3}, {1, 2}}, -1, 0},
    };
    for (const auto& c : cases) {
        LayeredBuilder b(2);
        std::vector<LPort*> ports;
        for (int i = 0; i < 4; ++i)
            ports.push_back(&LayeredBuilder::port(b.node(0), PortSide::EAST));
        LNode& right = b.node(1);
        // Both ends are east ports, so the edge leaves one and enters the other on the same side.
        // The count has to look at incoming as well as outgoing edges.
        for (auto [from, to] : c.arcs)
            LayeredBuilder::edge(*ports[static_cast<std::size_t>(from)],
                                 *ports[static_cast<std::size_t>(to)]);
        // Each of the three edges gets its own west port, so they are separate edges with separate
        // ends.
        if (c.fanOutNode >= 0)
            for (int k = 0; k < 3; ++k)
                LayeredBuilder::edge(*ports[static_cast<std::size_t>(c.fanOutNode)],
                                     LayeredBuilder::port(right, PortSide::WEST));
        CrossingsCounter counter(zeros(b.number()));
        EXPECT_EQ(counter.countInLayerCrossingsOnSide(b.order()[0], PortSide::EAST), c.expected)
            << c.name;
    }
}

TEST(CrossingsCounter, NodesInBothOrdersAnswersForTheSwapAndRestoresPositions) {
    // Nodes u, v, w with one east port each: the arc u-w spans v, whose port leads to the next
    // layer. Swapping u and v takes v out of the arc.
    LayeredBuilder b(2);
    LNode& u = b.node(0);
    LNode& v = b.node(0);
    LNode& w = b.node(0);
    LPort& pu = LayeredBuilder::port(u, PortSide::EAST);
    LPort& pv = LayeredBuilder::port(v, PortSide::EAST);
    LPort& pw = LayeredBuilder::port(w, PortSide::EAST);
    LayeredBuilder::edge(pu, pw);
    LayeredBuilder::edge(pv, LayeredBuilder::port(b.node(1), PortSide::WEST));
    CrossingsCounter counter(zeros(b.number()));
    // Has to come before the swap question, which works from these positions: u, v and w get 0, 1
    // and 2.
    counter.initPortPositionsForInLayerCrossings(b.order()[0], PortSide::EAST);
    // Taken by value, because a reference into the live array would compare equal to itself even
    // if positions were left changed.
    const std::vector<std::int64_t> before = counter.portPositions()->values;
    // The first number is for the order as it stands, the second for the swapped one. Now the arc
    // covers 0 to 2 and v at 1 is inside it, giving 1. After the swap v is at 0 and the arc runs
    // from 1 to 2, giving 0.
    auto both = counter.countInLayerCrossingsBetweenNodesInBothOrders(u, v, PortSide::EAST);
    EXPECT_EQ(*both.first, 1);
    EXPECT_EQ(*both.second, 0);
    EXPECT_EQ(counter.portPositions()->values, before);
    (void)pu;
    (void)pw;
}

TEST(CrossingsCounter, PortsInBothOrdersAnswersForTheSwapAndRestoresPositions) {
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LPort& top = LayeredBuilder::port(a, PortSide::EAST);
    LPort& bottom = LayeredBuilder::port(a, PortSide::EAST);
    LNode& c = b.node(1);
    LNode& d = b.node(1);
    // The upper port leads to the lower node d and the lower port to the upper node c, so the
    // edges cross once now and not at all after a swap. Creating d's port first has no influence,
    // since c stands above d in the layer.
    LayeredBuilder::edge(top, LayeredBuilder::port(d, PortSide::WEST));
    LayeredBuilder::edge(bottom, LayeredBuilder::port(c, PortSide::WEST));
    CrossingsCounter counter(zeros(b.number()));
    auto order = b.order();
    // Numbers the ports of both layers. The swap question depends on it and has to put the values
    // back afterwards.
    counter.initForCountingBetween(order[0], order[1]);
    const std::vector<std::int64_t> before = counter.portPositions()->values;
    auto both = counter.countCrossingsBetweenPortsInBothOrders(top, bottom);
    EXPECT_EQ(*both.first, 1);
    EXPECT_EQ(*both.second, 0);
    EXPECT_EQ(counter.portPositions()->values, before);
}

TEST(CrossingsCounter, SwitchNodesMovesPortBlocksByTheOtherNodesCardinality) {
    LayeredBuilder b(1);
    LNode& upper = b.node(0);
    LNode& lower = b.node(0);
    for (int i = 0; i < 2; ++i)
        LayeredBuilder::port(upper, PortSide::EAST);
    for (int i = 0; i < 3; ++i)
        LayeredBuilder::port(lower, PortSide::EAST);
    CrossingsCounter counter(zeros(b.number()));
    counter.initPortPositionsForInLayerCrossings(b.order()[0], PortSide::EAST);
    // Before the switch upper holds positions 0 and 1 and lower holds 2, 3 and 4. Upper's ports
    // move down by lower's three ports to 3 and 4, and lower's move up by upper's two to 0, 1 and
    // 2. The order inside each block is kept.
    counter.switchNodes(upper, lower, PortSide::EAST);
    EXPECT_EQ(counter.portPositions()->values, (std::vector<std::int64_t>{3, 4, 0, 1, 2}));
}

TEST(CrossingsCounter, NorthSouthDummiesCrossWhenOutOfOrder) {
    // D1 and D2 stand for the north ports a and b of N; each dummy's west port carries the edges.
    for (int weight : {1, 3}) {
        LayeredBuilder b(2);
        LNode& d1 = b.node(1, NodeType::northSouthPort);
        LNode& d2 = b.node(1, NodeType::northSouthPort);
        LNode& n = b.node(1);
        LPort& a = LayeredBuilder::port(n, PortSide::NORTH);
        LPort& bp = LayeredBuilder::port(n, PortSide::NORTH);
        LPort& w1 = LayeredBuilder::port(d1, PortSide::WEST);
        LPort& w2 = LayeredBuilder::port(d2, PortSide::WEST);
        // The links run both ways: the real port points to its dummy node, and the dummy's own
        // port points back to the real port. Both have to agree for each pair, or the counter
        // would match a dummy to the wrong port.
        a.setProperty(InternalProperties::PORT_DUMMY, weakValue(d1.shared()));
        bp.setProperty(InternalProperties::PORT_DUMMY, weakValue(d2.shared()));
        w1.setProperty(InternalProperties::ORIGIN, weakValue(a.shared()));
        w2.setProperty(InternalProperties::ORIGIN, weakValue(bp.shared()));
        LNode& source = b.node(0);
        LayeredBuilder::edge(LayeredBuilder::port(source, PortSide::EAST), w1);
        for (int k = 0; k < weight; ++k)
            LayeredBuilder::edge(LayeredBuilder::port(source, PortSide::EAST), w2);
        CrossingsCounter counter(zeros(b.number()));
        // The result follows the number of edges at w2, so it is 1 in the first round and 3 in the
        // second, while w1 keeps a single edge throughout.
        EXPECT_EQ(counter.countNorthSouthPortCrossingsInLayer(b.order()[1]), weight);
        // Only this list is reordered and the graph's layer stays as built. The count therefore
        // has to follow the order it is given, not the one stored in the layer.
        std::vector<LNodeRef> swapped{d2.shared(), d1.shared(), n.shared()};
        EXPECT_EQ(counter.countNorthSouthPortCrossingsInLayer(swapped), 0);
    }
}

TEST(CrossMinUtil, ListsSidesInClockwiseOrder) {
    LayeredBuilder b(1);
    LNode& n = b.node(0);
    LPort& e1 = LayeredBuilder::port(n, PortSide::EAST);
    LPort& e2 = LayeredBuilder::port(n, PortSide::EAST);
    LPort& w1 = LayeredBuilder::port(n, PortSide::WEST);
    LPort& w2 = LayeredBuilder::port(n, PortSide::WEST);
    // East ports come back in stored order. West ports are stored bottom to top and come back
    // reversed, so both lists run from top to bottom.
    auto east = CrossMinUtil::inNorthSouthEastWestOrder(n, PortSide::EAST);
    auto west = CrossMinUtil::inNorthSouthEastWestOrder(n, PortSide::WEST);
    ASSERT_EQ(east.size(), 2u);
    ASSERT_EQ(west.size(), 2u);
    EXPECT_EQ(east[0].get(), &e1);
    EXPECT_EQ(east[1].get(), &e2);
    EXPECT_EQ(west[0].get(), &w2);
    EXPECT_EQ(west[1].get(), &w1);
    EXPECT_TRUE(CrossMinUtil::inNorthSouthEastWestOrder(n, PortSide::UNDEFINED).empty());
}

TEST(NoCrossingMinimizer, KeepsOrdersAndAsksForTheSharedProcessors) {
    auto phase = create(CrossingMinimizationStrategy::NONE);
    ASSERT_TRUE(phase);
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LNode& c = b.node(0);
    LayeredBuilder::edge(LayeredBuilder::port(a, PortSide::EAST),
                         LayeredBuilder::port(b.node(1), PortSide::WEST));
    const auto before = b.order();
    BasicProgressMonitor monitor;
    phase->process(*b.graph, monitor);
    // A second run on the same graph has to leave the order alone too.
    phase->process(*b.graph, monitor);
    EXPECT_EQ(b.order(), before);
    (void)c;

    auto config = phase->getLayoutProcessorConfiguration(*b.graph);
    ASSERT_TRUE(config);
    // Reduces the factories to their strategies in list order, so the comparisons below check the
    // sequence as well as the content. A factory of another type is left out of the result.
    auto names = [](const std::vector<ProcessorFactoryRef>& factories) {
        std::vector<IntermediateProcessorStrategy> result;
        for (const auto& f : factories)
            if (auto* typed = dynamic_cast<IntermediateProcessorFactory*>(f.get()))
                result.push_back(typed->strategy);
        return result;
    };
    using S = IntermediateProcessorStrategy;
    EXPECT_EQ(names(config->processorsBefore(LayeredPhases::p3NodeOrdering)),
              (std::vector<S>{S::LONG_EDGE_SPLITTER, S::PORT_LIST_SORTER}));
    EXPECT_EQ(names(config->processorsBefore(LayeredPhases::p4NodePlacement)),
              (std::vector<S>{S::IN_LAYER_CONSTRAINT_PROCESSOR}));
    EXPECT_EQ(names(config->processorsAfter(LayeredPhases::p5EdgeRouting)),
              (std::vector<S>{S::LONG_EDGE_JOINER}));
    // Each call hands out its own copy; the shared one keeps no sorter.
    EXPECT_NE(config, phase->getLayoutProcessorConfiguration(*b.graph));
    EXPECT_EQ(names(crossingMinimizerBaseConfiguration()->processorsBefore(
                  LayeredPhases::p3NodeOrdering)),
              (std::vector<S>{S::LONG_EDGE_SPLITTER}));
}

// One log for all instantiations of the template below. It lives as long as the process, so a test
// has to clear it before reading it.
std::vector<std::string>& processorsRun() {
    static std::vector<std::string> log;
    return log;
}
// Writes its strategy's name to the log and does not touch the graph. The order of the log is thus
// the order in which the pipeline ran the processors.
template <IntermediateProcessorStrategy S> class Noting : public ILayoutProcessor<LGraph> {
public:
    void process(LGraph&, IDavProgressMonitor&) override {
        processorsRun().emplace_back(enumName(S));
    }
};
// The strategy is a template argument because a creator is registered as a plain function pointer
// and cannot capture it.
template <IntermediateProcessorStrategy S> std::shared_ptr<Object> makeNoting() {
    return std::make_shared<Noting<S>>();
}

TEST(NoCrossingMinimizer, RunsInTheLayeredPipelineWithItsProcessors) {
    using S = IntermediateProcessorStrategy;
    const std::vector<std::pair<S, ProcessorCreator>> noted = {
        {S::LONG_EDGE_SPLITTER, &makeNoting<S::LONG_EDGE_SPLITTER>},
        {S::PORT_LIST_SORTER, &makeNoting<S::PORT_LIST_SORTER>},
        {S::IN_LAYER_CONSTRAINT_PROCESSOR, &makeNoting<S::IN_LAYER_CONSTRAINT_PROCESSOR>},
        {S::LONG_EDGE_JOINER, &makeNoting<S::LONG_EDGE_JOINER>},
    };
    processorsRun().clear();
    // The registry is reached through a free function and outlives this test, which is why the
    // loop after the run sets these four entries back to null.
    for (auto [strategy, creator] : noted)
        registerIntermediateProcessor(strategy, creator);
    layout::testing::TestGraph g;
    g.edge("a", "b");
    // Set as text, so the run also depends on the option being read from its name.
    g.graph->setProperty(LayeredOptions::CROSSING_MINIMIZATION_STRATEGY, "NONE");
    DavLayered driver;
    BasicProgressMonitor monitor;
    driver.doLayout(*g.graph, &monitor);
    for (auto [strategy, creator] : noted)
        registerIntermediateProcessor(strategy, nullptr);
    // The whole log is compared, so a missing, repeated or misplaced processor fails the test.
    EXPECT_EQ(processorsRun(),
              (std::vector<std::string>{"LONG_EDGE_SPLITTER", "PORT_LIST_SORTER",
                                        "IN_LAYER_CONSTRAINT_PROCESSOR", "LONG_EDGE_JOINER"}));
    EXPECT_FALSE(monitor.isRunning());
}

TEST(CrossMinType, TextFormsAndSweepVariants) {
    struct Case {
        CrossMinType type;
        const char* text;
        SweepCrossMinType variant;
    };
    // Both greedy switch types share one sweep variant, so the mapping cannot be turned round. The
    // other two keep their own name.
    for (auto c : {Case{CrossMinType::BARYCENTER, "BARYCENTER", SweepCrossMinType::BARYCENTER},
                   Case{CrossMinType::ONE_SIDED_GREEDY_SWITCH, "ONE_SIDED_GREEDY_SWITCH",
                        SweepCrossMinType::GREEDY_SWITCH},
                   Case{CrossMinType::TWO_SIDED_GREEDY_SWITCH, "TWO_SIDED_GREEDY_SWITCH",
                        SweepCrossMinType::GREEDY_SWITCH},
                   Case{CrossMinType::MEDIAN, "MEDIAN", SweepCrossMinType::MEDIAN}}) {
        EXPECT_EQ(toString(c.type), c.text);
        EXPECT_EQ(mapCrossMinType(c.type), c.variant);
    }
}

} // namespace

} // namespace crossingcountertests
