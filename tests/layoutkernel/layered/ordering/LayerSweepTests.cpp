/*
 * Builds small layered graphs in memory, runs the layer sweep crossing minimizer and the helpers
 * it works with on them, and checks the node and port orders that come out. Shapes are random or
 * drawn by hand through LayeredBuilder, and where an order's quality matters the crossings are
 * mostly recounted by brute force, independently of the minimizer's own counters. Compound
 * supplies a parent node with a nested graph for the cases that cross hierarchy levels. Two cases
 * plug recording fakes into registration hooks; they share file-level counters with those fakes,
 * reset them before use and register nullptr again so that later cases run without the fakes.
 */
#include "../../LayeredCrossingTestGraphs.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/ordering/GraphInfoHolder.hpp"
#include "layoutkernel/layered/ordering/GreedyPortDistributor.hpp"
#include "layoutkernel/layered/ordering/InteractiveCrossingMinimizer.hpp"
#include "layoutkernel/layered/ordering/LayerSweepCrossingMinimizer.hpp"
#include "layoutkernel/layered/ordering/LayerSweepTypeDecider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace layersweeptests {

using namespace layout;
using layout::testing::LayeredBuilder;

namespace {

// Key under which the Compound cases store, replace and clear an external port dummy's origin,
// that is, the parent port the dummy stands for.
constexpr const char* kOriginKey = "org.zeroduz.dav.layered.origin";

/// A random layered graph: 2 to 5 layers of 1 to 5 nodes, edges only between neighbouring
/// layers, one port per edge end (east ports before west ports on every node), so every counter
/// counts exactly and the brute-force count applies.
struct RandomLayered {
    // Its graph's layers hold the nodes, so the raw pointers in `created` stay usable as long as
    // this builder does.
    LayeredBuilder b;
    // Nodes in the order they were made. The index here names a node for good, whereas its id is
    // rewritten to its position by a sweep.
    std::vector<LNode*> created;

    // Everything is drawn from the caller's generator: first the node counts, then the edges of
    // each gap between layers. Two generators with the same seed therefore give the same graph,
    // while one generator used repeatedly gives a new graph each time.
    RandomLayered(Random& random, int layers) : b(layers) {
        std::vector<std::vector<LNode*>> nodes(static_cast<std::size_t>(layers));
        for (int l = 0; l < layers; ++l)
            for (int i = 0, count = 1 + static_cast<int>(random.nextInt(6)); i < count; ++i) {
                LNode& n = b.node(l);
                nodes[static_cast<std::size_t>(l)].push_back(&n);
                created.push_back(&n);
            }
        std::vector<std::pair<LNode*, LNode*>> edges;
        for (int l = 0; l + 1 < layers; ++l) {
            const auto& left = nodes[static_cast<std::size_t>(l)];
            const auto& right = nodes[static_cast<std::size_t>(l + 1)];
            // nextInt excludes its bound, which the indexing below relies on as well. With 4 nodes
            // on the left, count runs from 1 to 12. Ends are drawn independently, so a pair may
            // repeat and become parallel edges, and a node may stay without an edge.
            const auto count = 1 + random.nextInt(static_cast<std::int64_t>(left.size() * 3));
            for (std::int64_t e = 0; e < count; ++e)
                edges.emplace_back(left[static_cast<std::size_t>(
                                       random.nextInt(static_cast<std::int64_t>(left.size())))],
                                   right[static_cast<std::size_t>(
                                       random.nextInt(static_cast<std::int64_t>(right.size())))]);
        }
        // These maps are looked up by node but not iterated, so the address order of their keys
        // has no influence on the graph.
        std::map<LNode*, std::vector<LPort*>> east, west;
        for (auto [from, to] : edges)
            east[from].push_back(&LayeredBuilder::port(*from, PortSide::EAST));
        // This has to be a second pass. Edges are listed gap by gap from the left, so a single
        // loop would meet a middle node's incoming edges first and list its west ports ahead of
        // its east ports.
        for (auto [from, to] : edges)
            west[to].push_back(&LayeredBuilder::port(*to, PortSide::WEST));
        // Each edge takes the next unused port of its two nodes. The ports were made in the same
        // edge order, so a node's k-th edge gets its k-th port, the counters cannot run past the
        // lists, and no port carries two edges.
        std::map<LNode*, std::size_t> usedEast, usedWest;
        for (auto [from, to] : edges)
            LayeredBuilder::edge(*east[from][usedEast[from]++], *west[to][usedWest[to]++]);
    }

    // Sums the gaps between neighbouring layers; each gap is counted from its left layer, so the
    // last layer is left out. The count reads the order in the graph, not one that a holder keeps.
    std::int64_t crossings() const {
        std::int64_t total = 0;
        for (std::size_t l = 0; l + 1 < b.graph->layers.size(); ++l)
            total += layout::testing::bruteForceCrossings(*b.graph->layers[l]);
        return total;
    }
    /// Each layer as the creation indices of its nodes.
    std::vector<std::vector<int>> order() const {
        // Creation indices make orders comparable between two separately built graphs, where node
        // pointers would differ. A node that is not in `created` would show up as created.size().
        std::vector<std::vector<int>> result;
        for (const auto& layer : b.graph->layers) {
            auto& row = result.emplace_back();
            for (const auto& n : layer->nodes)
                row.push_back(static_cast<int>(std::find(created.begin(), created.end(), n.get()) -
                                               created.begin()));
        }
        return result;
    }
};

// Runs a phase with a fresh monitor and checks that the phase closed the task it began. The check
// is an EXPECT, so the caller goes on to its own checks even if it fails.
void run(ILayoutPhase& phase, LGraph& graph) {
    BasicProgressMonitor monitor;
    phase.process(graph, monitor);
    EXPECT_FALSE(monitor.isRunning());
}

// Each round works on one graph twice: first a single counted run is driven by hand to compare its
// reported count with a brute-force one, then the whole phase runs and its effect on layers and
// ids is checked.
TEST(LayerSweepCrossingMinimizer, KeepsTheBestOrderItsSweepsReachedAndEveryNodeInItsLayer) {
    for (CrossMinType type :
         {CrossMinType::BARYCENTER, CrossMinType::MEDIAN, CrossMinType::ONE_SIDED_GREEDY_SWITCH,
          CrossMinType::TWO_SIDED_GREEDY_SWITCH}) {
        // Restarted for every type, and the minimizers draw from the graph's own generator
        // instead, so all four types see the same 80 graphs.
        Random shapes(17);
        int improvedGraphs = 0;
        for (int round = 0; round < 80; ++round) {
            // 2 + nextInt(4) gives 2 to 5 layers.
            RandomLayered g(shapes, 2 + static_cast<int>(shapes.nextInt(4)));
            // Seeding with the round makes a failure repeatable from the round number in the
            // message.
            g.b.graph->setProperty(InternalProperties::RANDOM,
                                   Value(std::make_shared<Random>(round)));
            g.b.graph->setProperty(LayeredOptions::THOROUGHNESS, Value(std::int64_t{1}));
            // Both snapshots must be taken before the counted run below, because that run already
            // reorders the graph.
            const auto before = g.crossings();
            const auto nodesBefore = g.order();

            // A counted run answers the crossings of the order it keeps: the best its sweeps
            // reached, not the order its last sweep left.
            {
                LayerSweepCrossingMinimizer counted(type);
                auto holders = counted.initialize(*g.b.graph);
                // An ASSERT, since front() on an empty container is undefined and the rest of the
                // round could not go on.
                ASSERT_FALSE(counted.getGraphData().empty());
                GraphInfoHolder& holder = *counted.getGraphData().front();
                const std::int64_t kept = counted.minimizeCrossingsWithCounter(holder);
                ASSERT_TRUE(holder.currentlyBestNodeAndPortOrder());
                // The kept order lives in the holder. It must be written back to the graph first,
                // because the brute-force count reads the graph's layers.
                holder.currentlyBestNodeAndPortOrder()->transferNodeAndPortOrdersToGraph(*g.b.graph,
                                                                                         false);
                EXPECT_EQ(g.crossings(), kept) << toString(type) << " round " << round;
            }

            // This run starts from the order the counted run left and goes on drawing from the
            // same generator object, so it is not a repetition of the counted run.
            LayerSweepCrossingMinimizer minimizer(type);
            run(minimizer, *g.b.graph);
            // Adds 1 for a strict improvement over the original order and 0 otherwise; an equal
            // count does not qualify.
            improvedGraphs += g.crossings() < before;
            // Every layer still holds exactly its nodes, and ids are the new positions.
            auto nodesAfter = g.order();
            // Sorting both rows removes the order and leaves the membership: rows 2, 0, 1 and 0,
            // 1, 2 agree, but a node that was lost, doubled or moved to another layer makes them
            // differ.
            for (std::size_t l = 0; l < nodesAfter.size(); ++l) {
                auto sortedBefore = nodesBefore[l], sortedAfter = nodesAfter[l];
                std::sort(sortedBefore.begin(), sortedBefore.end());
                std::sort(sortedAfter.begin(), sortedAfter.end());
                EXPECT_EQ(sortedAfter, sortedBefore);
                const auto& layer = g.b.graph->layers[l]->nodes;
                for (std::size_t i = 0; i < layer.size(); ++i)
                    EXPECT_EQ(layer[i]->id, static_cast<std::int64_t>(i));
            }
        }
        // The heuristics that reorder nodes do find better orders on such graphs.
        if (type == CrossMinType::BARYCENTER || type == CrossMinType::MEDIAN) {
            // All seeds are fixed, so the count out of 80 is the same on every run; the bar of 10
            // leaves room for graphs that have nothing to improve.
            EXPECT_GT(improvedGraphs, 10) << toString(type);
        }
    }
}

TEST(LayerSweepCrossingMinimizer, ARunSweepsOnUntilItConvergesFromAWorseFirstSweep) {
    // A ladder of 8 layers: node i feeds nodes i and i + 1 of the next layer, so keeping every
    // layer in index order crosses nothing. The given order swaps two nodes of a middle layer.
    // A run starts from a shuffled first layer, so its first sweep is far worse than the given
    // order; it must sweep on while the count falls, which from many shuffles ends with no
    // crossing at all. A run that stopped when its first sweep did not beat the given order would
    // keep the swap for every seed.
    constexpr int kLayers = 8, kWidth = 6, kSeeds = 8;
    // Both are counted over the seeds: runs that ended without a crossing, and runs that ended
    // worse than the order they were given.
    int untangled = 0, keptTheirOwn = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
        LayeredBuilder b(kLayers);
        // Indexed by layer and by a node's logical index, not by the place it has in its layer;
        // the two differ only for the swapped pair.
        std::vector<std::vector<LNode*>> nodes(kLayers, std::vector<LNode*>(kWidth));
        for (int l = 0; l < kLayers; ++l)
            for (int slot = 0; slot < kWidth; ++slot) {
                // In layer 4, slot 2 gets logical node 3 and slot 3 gets node 2, since 5 - 2 = 3
                // and 5 - 3 = 2. Everywhere else slot and index agree.
                const int i = l == kLayers / 2 && (slot == 2 || slot == 3) ? 5 - slot : slot;
                nodes[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)] = &b.node(l);
            }
        // Keyed by the source's running number and the target's index in the next layer. Node 2 of
        // layer 1 feeding node 3 has the key {1 * 6 + 2, 3} = {8, 3}. The last node of a layer has
        // a single edge because j stops at kWidth - 1.
        std::map<std::pair<int, int>, LPort*> east;
        for (int l = 0; l + 1 < kLayers; ++l)
            for (int i = 0; i < kWidth; ++i)
                for (int j = i; j <= std::min(i + 1, kWidth - 1); ++j)
                    east[{l * kWidth + i, j}] = &LayeredBuilder::port(
                        *nodes[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)],
                        PortSide::EAST);
        // West ports run bottom to top, so the lower source's port comes first.
        for (auto it = east.rbegin(); it != east.rend(); ++it) {
            // Undoes the key: {8, 3} gives 8 / 6 + 1 = 2 as the target layer and 3 as the target
            // index. The map is walked backwards, so target 3 gets its west port for source 3
            // before the one for source 2.
            const int l = it->first.first / kWidth + 1, j = it->first.second;
            LNode& to = *nodes[static_cast<std::size_t>(l)][static_cast<std::size_t>(j)];
            LayeredBuilder::edge(*it->second, LayeredBuilder::port(to, PortSide::WEST));
        }
        auto crossings = [&b] {
            std::int64_t total = 0;
            for (std::size_t l = 0; l + 1 < b.graph->layers.size(); ++l)
                total += layout::testing::bruteForceCrossings(*b.graph->layers[l]);
            return total;
        };
        // The seed decides the shuffled first layer and is the only thing that differs between the
        // eight graphs.
        b.graph->setProperty(InternalProperties::RANDOM, Value(std::make_shared<Random>(seed)));
        b.graph->setProperty(LayeredOptions::THOROUGHNESS, Value(std::int64_t{1}));
        LayerSweepCrossingMinimizer minimizer;
        // Has to be counted before the run, which overwrites the given order.
        const auto given = crossings();
        run(minimizer, *b.graph);
        untangled += crossings() == 0;
        keptTheirOwn += crossings() > given;
    }
    // With 8 seeds this asks for at least 2 runs that end without crossings, not for success from
    // every shuffle.
    EXPECT_GE(untangled, kSeeds / 4);
    // The order a run was given is not a candidate of its own: a run keeps the best its sweeps
    // reached, even where that is worse than what it was given (further runs find better).
    EXPECT_GT(keptTheirOwn, 0);
}

// Builds the same graph twice from scratch and compares creation indices, so a result that hung on
// addresses or on state left by the first run would show as a difference.
TEST(LayerSweepCrossingMinimizer, SameGraphAndSeedGiveTheSameOrder) {
    for (CrossMinType type : {CrossMinType::BARYCENTER, CrossMinType::MEDIAN}) {
        for (int seed = 0; seed < 10; ++seed) {
            std::vector<std::vector<int>> orders[2];
            // Each pass creates its own shape generator, graph, graph generator and minimizer;
            // nothing is carried over from the first pass to the second.
            for (auto& result : orders) {
                Random shapes(100 + seed);
                RandomLayered g(shapes, 4);
                g.b.graph->setProperty(InternalProperties::RANDOM,
                                       Value(std::make_shared<Random>(seed)));
                LayerSweepCrossingMinimizer minimizer(type);
                run(minimizer, *g.b.graph);
                result = g.order();
            }
            EXPECT_EQ(orders[0], orders[1]) << toString(type) << " seed " << seed;
        }
    }
}

// The same minimizer object is used for a real graph and then for one without nodes, which also
// covers what remains in it from the earlier call.
TEST(LayerSweepCrossingMinimizer, ReachesZeroOnACrossedPairAndLeavesTrivialGraphsAlone) {
    // a0 -> b1, a1 -> b0: one crossing that any sweep removes.
    LayeredBuilder b(2);
    LNode& a0 = b.node(0);
    LNode& a1 = b.node(0);
    LNode& b0 = b.node(1);
    LNode& b1 = b.node(1);
    LayeredBuilder::edge(LayeredBuilder::port(a0, PortSide::EAST),
                         LayeredBuilder::port(b1, PortSide::WEST));
    LayeredBuilder::edge(LayeredBuilder::port(a1, PortSide::EAST),
                         LayeredBuilder::port(b0, PortSide::WEST));
    b.graph->setProperty(InternalProperties::RANDOM, Value(std::make_shared<Random>(3)));
    LayerSweepCrossingMinimizer minimizer;
    run(minimizer, *b.graph);
    EXPECT_EQ(layout::testing::bruteForceCrossings(*b.graph->layers[0]), 0);

    // Layers without nodes, and a lone node outside a hierarchy, are left as they are.
    LayeredBuilder empty(2);
    // The monitor is created here and not through run(), because its task name is read after the
    // call.
    BasicProgressMonitor monitor;
    minimizer.process(*empty.graph, monitor);
    EXPECT_EQ(monitor.taskName(), "Minimize Crossings BARYCENTER");
    EXPECT_FALSE(monitor.isRunning());
    // The minimizer still may hold the data of the first graph, so both an empty list and a list
    // about another graph are accepted; what must not be there is an entry for the graph without
    // nodes.
    EXPECT_TRUE(minimizer.getGraphData().empty() ||
                &minimizer.getGraphData().front()->lGraph() != empty.graph.get());
}

// With a run count this large the phase cannot finish by itself, so the fact that it returns
// already shows that the deadline was obeyed.
TEST(LayerSweepCrossingMinimizer, StopsAtTheDeadlineWithASoundOrder) {
    // A run count no layout could finish; the deadline passes after a few dozen checks.
    Random shapes(23);
    RandomLayered g(shapes, 5);
    g.b.graph->setProperty(InternalProperties::RANDOM, Value(std::make_shared<Random>(1)));
    g.b.graph->setProperty(LayeredOptions::THOROUGHNESS, Value(1e18));
    const auto before = g.crossings();
    double now = 0;
    // The clock is a counter that moves on by 1 with every reading, so the limit of 40 is reached
    // after a fixed number of readings and the case does not depend on the speed of the machine.
    TimeoutProgressMonitor monitor(40, [&now] { return now += 1; });
    LayerSweepCrossingMinimizer minimizer;
    minimizer.process(*g.b.graph, monitor);
    EXPECT_FALSE(monitor.isRunning());
    // This rests on the fixed seeds 23 and 1. The ladder case above shows that a single run may
    // keep an order worse than the given one, so the bound need not hold for other seeds.
    EXPECT_LE(g.crossings(), before);
    // Being stopped early must not leave half-updated indices: every node has to know its actual
    // position in its layer.
    for (const auto& layer : g.b.graph->layers)
        for (std::size_t i = 0; i < layer->nodes.size(); ++i)
            EXPECT_EQ(layer->nodes[i]->getIndex(), static_cast<int>(i));
}

TEST(LayeredPhases, CrossingMinimisationStrategiesMakeTheirPhases) {
    // The factory returns a general phase pointer; the cast gives null if the strategy made
    // another type, which the ASSERT catches before the pointer is used.
    auto sweep = std::dynamic_pointer_cast<LayerSweepCrossingMinimizer>(
        create(CrossingMinimizationStrategy::LAYER_SWEEP));
    ASSERT_TRUE(sweep);
    EXPECT_EQ(sweep->getCrossMinType(), CrossMinType::BARYCENTER);
    auto median = std::dynamic_pointer_cast<LayerSweepCrossingMinimizer>(
        create(CrossingMinimizationStrategy::MEDIAN_LAYER_SWEEP));
    ASSERT_TRUE(median);
    EXPECT_EQ(median->getCrossMinType(), CrossMinType::MEDIAN);
    EXPECT_TRUE(std::dynamic_pointer_cast<InteractiveCrossingMinimizer>(
        create(CrossingMinimizationStrategy::INTERACTIVE)));
    // The sweep must see the whole hierarchy at once.
    EXPECT_TRUE(AnyGraphProcessor::wrapping(sweep).isHierarchyAware);
    // Long edges are split and ports sorted before it.
    LayeredBuilder b(1);
    // No graph properties are set here, so the port list sorter is expected even for a graph that
    // does not announce non-free ports.
    auto config = sweep->getLayoutProcessorConfiguration(*b.graph);
    std::vector<IntermediateProcessorStrategy> before;
    // Entries of other factory types are skipped. The remaining ones are compared as a vector, so
    // their order counts too: edges are split before ports are sorted.
    for (const auto& f : config->processorsBefore(LayeredPhases::p3NodeOrdering))
        if (auto* typed = dynamic_cast<IntermediateProcessorFactory*>(f.get()))
            before.push_back(typed->strategy);
    EXPECT_EQ(before, (std::vector<IntermediateProcessorStrategy>{
                          IntermediateProcessorStrategy::LONG_EDGE_SPLITTER,
                          IntermediateProcessorStrategy::PORT_LIST_SORTER}));
}

// ---- Graph information holder

TEST(GraphInfoHolder, WalkNumbersPortsCollectsChildrenAndDrawsOnce) {
    // Three ports are spread over two nodes of the first layer and one of the second. Numbering
    // runs on across nodes and layers, so the ids are 0, 1 and 2 rather than starting again at
    // each node.
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LNode& c = b.node(0);
    LNode& d = b.node(1);
    LayeredBuilder::edge(LayeredBuilder::port(a, PortSide::EAST),
                         LayeredBuilder::port(d, PortSide::WEST));
    LayeredBuilder::port(c, PortSide::EAST);
    // The nested graphs can stay empty, since the case looks only at which ones are collected and
    // in which order: the one of layer 0 before the one of layer 1.
    auto nestedA = LGraph::create();
    auto nestedD = LGraph::create();
    a.setNestedGraph(nestedA);
    d.setNestedGraph(nestedD);
    auto random = std::make_shared<Random>(9);
    // The generator is kept in a local as well, so that its state can be read after the holder has
    // drawn from it.
    b.graph->setProperty(InternalProperties::RANDOM, Value(random));

    GraphInfoHolder holder(*b.graph, SweepCrossMinType::BARYCENTER, {}, CrossMinType::BARYCENTER);
    EXPECT_EQ(holder.childGraphs(), (std::vector<LGraph*>{nestedA.get(), nestedD.get()}));
    EXPECT_EQ(holder.portCount(), 3);
    EXPECT_EQ(holder.portPositions()->count(), 3u);
    EXPECT_EQ(a.ports[0]->id, 0);
    EXPECT_EQ(c.ports[0]->id, 1);
    EXPECT_EQ(d.ports[0]->id, 2);
    EXPECT_EQ(c.id, 1);
    EXPECT_FALSE(holder.getBestSweep());
    EXPECT_TRUE(holder.dontSweepInto()); // the top level is always ordered on its own
    // A twin with the same seed is moved on by one nextBoolean. Equal states afterwards mean that
    // building the holder used up exactly that much of the sequence; a further draw would change
    // the orders of all seeded runs.
    Random twin(9);
    twin.nextBoolean();
    EXPECT_EQ(random->seed, twin.seed);

    // Greedy-switch holders draw nothing.
    GraphInfoHolder greedy(*b.graph, SweepCrossMinType::GREEDY_SWITCH, {},
                           CrossMinType::ONE_SIDED_GREEDY_SWITCH);
    // The twin was not moved on again, so equality here shows that the second holder left the
    // generator untouched.
    EXPECT_EQ(random->seed, twin.seed);
    EXPECT_TRUE(greedy.crossMinDeterministic());
    EXPECT_FALSE(greedy.crossMinAlwaysImproves());

    LayeredBuilder small(1);
    small.node(0);
    GraphInfoHolder plain(*small.graph, SweepCrossMinType::MEDIAN, {}, CrossMinType::MEDIAN);
    // The outer brackets stand for the list of layers and the inner ones for the nodes of a layer,
    // here one of each.
    EXPECT_EQ(plain.description(), "[[" + small.graph->layers[0]->nodes[0]->toString() + "]]");
}

// How often each preparation hook was called. The heuristic is made by a callback during the
// holder's construction, so the counts are kept outside the object.
struct HookCounts {
    int layers = 0, ports = 0, after = 0;
};
HookCounts hookCounts;

// Stands in for a greedy switch heuristic. Its ordering methods report that nothing changed; only
// the three initialisation hooks leave a trace, in hookCounts.
class RecordingGreedySwitch : public GreedySwitchSweepHeuristic {
public:
    bool alwaysImproves() const override { return true; }
    bool setFirstLayerOrder(NodeOrder&, bool) override { return false; }
    bool minimizeCrossings(NodeOrder&, int, bool, bool) override { return false; }
    bool isDeterministic() const override { return true; }
    void initAtLayerLevel(int, const NodeOrder&) override { ++hookCounts.layers; }
    void initAtPortLevel(int, int, int, const NodeOrder&) override { ++hookCounts.ports; }
    void initAfterTraversal() override { ++hookCounts.after; }
};

TEST(GraphInfoHolder, GreedySwitchHeuristicPlugsInAndIsPrepared) {
    // Must be registered before the holder is built, since the holder gets its heuristic and walks
    // the graph with it during construction.
    registerGreedySwitchHeuristic(
        [](CrossMinType, GraphInfoHolder&) -> std::shared_ptr<GreedySwitchSweepHeuristic> {
            return std::make_shared<RecordingGreedySwitch>();
        });
    hookCounts = {};
    LayeredBuilder b(3);
    LNode& a = b.node(0);
    LNode& c = b.node(2);
    LayeredBuilder::port(a, PortSide::EAST);
    LayeredBuilder::port(a, PortSide::EAST);
    LayeredBuilder::port(c, PortSide::WEST);
    GraphInfoHolder holder(*b.graph, SweepCrossMinType::GREEDY_SWITCH, {},
                           CrossMinType::TWO_SIDED_GREEDY_SWITCH);
    // The holder already has its heuristic, so the hook can be cleared at once. Left in place, it
    // would hand the recorder to greedy switch holders built by later cases.
    registerGreedySwitchHeuristic(nullptr);
    EXPECT_TRUE(dynamic_cast<RecordingGreedySwitch*>(&holder.crossMinimizer()));
    // All three layers are announced, including the middle one, which has no nodes. The ports are
    // the two of the first layer and the one of the last, and the closing hook comes once for the
    // whole walk.
    EXPECT_EQ(hookCounts.layers, 3);
    EXPECT_EQ(hookCounts.ports, 3);
    EXPECT_EQ(hookCounts.after, 1);
    EXPECT_EQ(b.graph->layers[2]->id, 2);
}

// ---- Sweep type decision

/// A root graph with one compound node whose nested graph the cases fill.
struct Compound {
    // Must be declared before `parent`, because members are initialised in declaration order and
    // the reference is bound to a node made by this builder.
    LayeredBuilder root{1};
    LNode& parent = root.node(0);
    LayeredBuilder inner;

    // The link is set in both directions: the parent names its nested graph, and the nested graph
    // names the parent whose ports and constraints bear on the sweep decision.
    explicit Compound(int innerLayers) : inner(innerLayers) {
        parent.setNestedGraph(inner.graph);
        inner.graph->setParentNode(&parent);
    }
    // Ports are appended in call order, and several cases depend on that order. The property marks
    // the port as connected to the inside of the node.
    LPort& parentPort(PortSide side) {
        LPort& p = LayeredBuilder::port(parent, side);
        p.setProperty(InternalProperties::INSIDE_CONNECTIONS, true);
        return p;
    }
    /// An external port dummy of the inner graph standing for the parent's port.
    LNode& dummyFor(LPort& port, int layer) {
        LNode& d = inner.node(layer, NodeType::externalPort);
        // The dummy refers to its port through weakValue while the port holds the dummy by a
        // shared reference, so the pair does not keep itself alive in a circle.
        d.setProperty(kOriginKey, weakValue(port.shared()));
        port.setProperty(InternalProperties::PORT_DUMMY, Value(d.shared()));
        return d;
    }
    // The decision falls while the holder is built, so ports, dummies and options must be in place
    // before this is called. True means that the nested level is ordered on its own, not together
    // with its parent.
    bool bottomUp(SweepCrossMinType variant = SweepCrossMinType::BARYCENTER) {
        GraphInfoHolder holder(*inner.graph, variant, {}, CrossMinType::BARYCENTER);
        return holder.dontSweepInto();
    }
};

TEST(LayerSweepTypeDecider, DecidesBetweenBottomUpAndHierarchicalSweeps) {
    enum Shape { hierarchicalPaths, randomPaths, noEdges };
    // One row of the table. An empty optional means that the option is not set at all, so the
    // default applies; that differs from setting some neutral value.
    struct Case {
        const char* name;
        Shape shape;
        int westPorts, eastPorts;
        std::optional<double> sweepiness;
        std::optional<PortConstraints> constraints;
        SweepCrossMinType variant;
        bool bottomUp;
    };
    const auto B = SweepCrossMinType::BARYCENTER;
    const auto M = SweepCrossMinType::MEDIAN;
    // Neighbouring rows differ in one point to isolate a rule. Sweepiness -1.5 ends in bottom-up
    // but -1.0 does not, so the shortcut needs a value strictly below -1. The same random paths
    // give bottom-up with barycenter and a hierarchical sweep with median, so there the variant
    // alone decides.
    for (const auto& c : {
             Case{"hierarchical paths win", hierarchicalPaths, 2, 2, {}, {}, B, false},
             // A deterministic heuristic sweeps hierarchically once the shortcuts pass.
             Case{"sweepiness below -1", randomPaths, 2, 2, -1.5, {}, M, true},
             Case{"sweepiness -1 goes on", randomPaths, 2, 2, -1.0, {}, M, false},
             Case{"one port per side", hierarchicalPaths, 1, 1, {}, {}, B, true},
             Case{"fixed order", hierarchicalPaths, 2, 2, {}, PortConstraints::fixedOrder, B, true},
             Case{"fixed pos", hierarchicalPaths, 2, 2, {}, PortConstraints::fixedPos, B, true},
             Case{"fixed side counts paths",
                  hierarchicalPaths,
                  2,
                  2,
                  {},
                  PortConstraints::fixedSide,
                  B,
                  false},
             Case{"random paths win", randomPaths, 2, 2, {}, {}, B, true},
             Case{"deterministic heuristic", randomPaths, 2, 2, {}, {}, M, false},
             Case{"no paths at all", noEdges, 2, 2, {}, {}, B, true},
         }) {
        // A new graph for each row, because options and ports set for one row would otherwise
        // carry over into the next.
        Compound g(3);
        std::vector<LPort*> west, east;
        for (int i = 0; i < c.eastPorts; ++i)
            east.push_back(&g.parentPort(PortSide::EAST));
        for (int i = 0; i < c.westPorts; ++i)
            west.push_back(&g.parentPort(PortSide::WEST));
        // Without a value the property stays unset on the parent.
        if (c.constraints)
            g.parent.setProperty(LayeredOptions::PORT_CONSTRAINTS, *c.constraints);
        if (c.sweepiness)
            g.inner.graph->setProperty(
                LayeredOptions::CROSSING_MINIMIZATION_HIERARCHICAL_SWEEPINESS, *c.sweepiness);
        if (c.shape == hierarchicalPaths) {
            // West dummies feed one node that feeds an east dummy: every path is hierarchical.
            LNode& middle = g.inner.node(1);
            // All west dummies enter through this one port, so with two west ports two paths come
            // together in the middle node.
            LPort& in = LayeredBuilder::port(middle, PortSide::WEST);
            for (LPort* p : west)
                LayeredBuilder::edge(LayeredBuilder::port(g.dummyFor(*p, 0), PortSide::EAST), in);
            // Only the first east port gets a dummy. One is enough, since both paths leave through
            // the same middle node.
            LayeredBuilder::edge(LayeredBuilder::port(middle, PortSide::EAST),
                                 LayeredBuilder::port(g.dummyFor(*east[0], 2), PortSide::WEST));
        } else if (c.shape == randomPaths) {
            // Neither node is an external port dummy, so the one path starts and ends inside the
            // nested graph and counts against a hierarchical sweep.
            LNode& source = g.inner.node(0);
            LNode& sink = g.inner.node(1);
            LayeredBuilder::edge(LayeredBuilder::port(source, PortSide::EAST),
                                 LayeredBuilder::port(sink, PortSide::WEST));
        } else {
            g.inner.node(0);
            g.inner.node(1);
        }
        EXPECT_EQ(g.bottomUp(c.variant), c.bottomUp) << c.name;
    }
}

// ---- Sweeping through hierarchical nodes

TEST(LayerSweepCrossingMinimizer, ParentPortsFollowDummiesLinkedAsTheImportLinksThem) {
    // The hierarchical import links an external port dummy to the enclosing node's port through
    // its origin only.
    Compound g(1);
    LPort& e1 = g.parentPort(PortSide::EAST);
    LPort& e2 = g.parentPort(PortSide::EAST);
    // The dummies are made for e2 first, so they lie from top to bottom as e2, e1 while the parent
    // lists e1, e2. Only a real reordering can give the expected result.
    for (LPort* port : {&e2, &e1}) {
        LNode& d = g.inner.node(0, NodeType::externalPort);
        d.setProperty(InternalProperties::ORIGIN, weakValue(port->shared()));
        port->setProperty(InternalProperties::PORT_DUMMY, Value(d.shared()));
    }
    LayerSweepCrossingMinimizer().sortPortsByDummyPositionsInLastLayer(g.inner.order(), g.parent,
                                                                       true);
    EXPECT_EQ(g.parent.ports, (std::vector<LPortRef>{e2.shared(), e1.shared()}));
}

TEST(LayerSweepCrossingMinimizer, ParentPortsFollowTheDummyOrderOnlyWhenItIsSound) {
    Compound g(1);
    LPort& e1 = g.parentPort(PortSide::EAST);
    LPort& e2 = g.parentPort(PortSide::EAST);
    // Made before d1, so that the dummy order is the reverse of the parent's port order.
    LNode& d2 = g.dummyFor(e2, 0);
    LNode& d1 = g.dummyFor(e1, 0);
    LayerSweepCrossingMinimizer minimizer;

    // The dummies lie top to bottom as e2, e1: the east ports follow.
    minimizer.sortPortsByDummyPositionsInLastLayer(g.inner.order(), g.parent, true);
    EXPECT_EQ(g.parent.ports, (std::vector<LPortRef>{e2.shared(), e1.shared()}));

    // A dummy naming a port of another node would lose one of the parent's ports: no change.
    auto stranger = LNode::create(*g.root.graph);
    // The stranger is a node of the root graph that is placed in no layer; what matters is that
    // its port does not belong to the parent.
    LPort& foreign = LayeredBuilder::port(*stranger, PortSide::EAST);
    d2.setProperty(kOriginKey, weakValue(foreign.shared()));
    minimizer.sortPortsByDummyPositionsInLastLayer(g.inner.order(), g.parent, true);
    EXPECT_EQ(g.parent.ports, (std::vector<LPortRef>{e2.shared(), e1.shared()}));

    // A dummy without an origin leaves its position and does not advance.
    d2.setProperty(kOriginKey, Value());
    minimizer.sortPortsByDummyPositionsInLastLayer(g.inner.order(), g.parent, true);
    EXPECT_EQ(g.parent.ports, (std::vector<LPortRef>{e2.shared(), e1.shared()}));

    // Ordering the dummies by the parent's ports keeps every node of the layer exactly once,
    // also nodes no port names.
    LNode& plain = g.inner.node(0);
    // A copy of the layer from top to bottom: d2, d1 and the plain node.
    auto layer = g.inner.order()[0];
    // The parent's ports now stand as e2, e1, and their dummies follow in that order. d2 is still
    // found although its origin was cleared, because this direction goes from the port to its
    // dummy. The plain node comes last.
    auto sorted = minimizer.sortPortDummiesByPortPositions(g.parent, layer, PortSide::EAST);
    EXPECT_EQ(sorted, (std::vector<LNodeRef>{d2.shared(), d1.shared(), plain.shared()}));
}

TEST(LayerSweepCrossingMinimizer, FixesTheParentPortOrderOnlyWithExternalPorts) {
    for (bool external : {false, true}) {
        Compound g(1);
        LPort& e1 = g.parentPort(PortSide::EAST);
        g.dummyFor(e1, 0);
        if (external) {
            GraphPropertiesSet props;
            props.add(GraphProperties::EXTERNAL_PORTS);
            g.inner.graph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
        }
        GraphInfoHolder holder(*g.inner.graph, SweepCrossMinType::MEDIAN, {}, CrossMinType::MEDIAN);
        // No sweep has run here, so the best order is filled in by hand from the current one
        // before the port order is fixed.
        holder.setCurrentlyBestNodeAndPortOrder(SweepCopy(holder.currentNodeOrder()));
        LayerSweepCrossingMinimizer minimizer;
        minimizer.setPortOrderOnParentGraph(holder);
        // The parent starts without port constraints, so their mere presence shows whether the
        // order was fixed.
        EXPECT_EQ(g.parent.hasProperty(LayeredOptions::PORT_CONSTRAINTS), external);
    }
}

TEST(LayerSweepCrossingMinimizer, SweepsNestedLevelsAndKeepsEveryNodeOnce) {
    // A root with a compound node between two plain nodes; the nested level has two west and
    // two east hierarchical ports with crossed paths inside, so it is swept with the root.
    Random random(4);
    for (CrossMinType type : {CrossMinType::BARYCENTER, CrossMinType::MEDIAN}) {
        Compound g(3);
        LayeredBuilder& root = g.root;
        // The root builder starts with one layer; two more make room for a plain node on each side
        // of the compound node.
        root.graph->addLayer();
        root.graph->addLayer();
        // Move the compound node to the middle layer.
        g.parent.setLayer(&root.layer(1));
        LNode& left = root.node(0);
        LNode& right = root.node(2);
        LPort& e1 = g.parentPort(PortSide::EAST);
        LPort& e2 = g.parentPort(PortSide::EAST);
        LPort& w1 = g.parentPort(PortSide::WEST);
        LPort& w2 = g.parentPort(PortSide::WEST);
        LayeredBuilder::edge(LayeredBuilder::port(left, PortSide::EAST), w1);
        LayeredBuilder::edge(LayeredBuilder::port(left, PortSide::EAST), w2);
        LayeredBuilder::edge(e1, LayeredBuilder::port(right, PortSide::WEST));
        LayeredBuilder::edge(e2, LayeredBuilder::port(right, PortSide::WEST));
        LNode& m1 = g.inner.node(1);
        LNode& m2 = g.inner.node(1);
        // The dummies of w1 and w2 lie in that order, but w1 leads to the lower node m2 and w2 to
        // the upper node m1, which gives one crossing. The second gap, m1 to e1 and m2 to e2, has
        // none.
        LayeredBuilder::edge(LayeredBuilder::port(g.dummyFor(w1, 0), PortSide::EAST),
                             LayeredBuilder::port(m2, PortSide::WEST));
        LayeredBuilder::edge(LayeredBuilder::port(g.dummyFor(w2, 0), PortSide::EAST),
                             LayeredBuilder::port(m1, PortSide::WEST));
        LayeredBuilder::edge(LayeredBuilder::port(m1, PortSide::EAST),
                             LayeredBuilder::port(g.dummyFor(e1, 2), PortSide::WEST));
        LayeredBuilder::edge(LayeredBuilder::port(m2, PortSide::EAST),
                             LayeredBuilder::port(g.dummyFor(e2, 2), PortSide::WEST));
        // Each level gets its own generator and its own external ports flag, since both are
        // properties of a single graph.
        for (auto* graph : {root.graph.get(), g.inner.graph.get()}) {
            graph->setProperty(InternalProperties::RANDOM, Value(std::make_shared<Random>(7)));
            GraphPropertiesSet props;
            props.add(GraphProperties::EXTERNAL_PORTS);
            graph->setProperty(InternalProperties::GRAPH_PROPERTIES, props);
        }
        root.graph->setProperty(LayeredOptions::HIERARCHY_HANDLING,
                                Value(HierarchyHandling::includeChildren));
        // Order and port list are copied now, as the run changes both in place.
        auto innerBefore = g.inner.order();
        auto portsBefore = g.parent.ports;

        LayerSweepCrossingMinimizer minimizer(type);
        run(minimizer, *root.graph);
        // An ASSERT, because entry 1 is read next. Entry 0 is the root and entry 1 the nested
        // graph.
        ASSERT_EQ(minimizer.getGraphData().size(), 2u);
        EXPECT_EQ(minimizer.getGraphData()[1]->dontSweepInto(), false) << toString(type);
        auto innerAfter = g.inner.order();
        for (std::size_t l = 0; l < innerAfter.size(); ++l) {
            // A set hides duplicates, so the sizes are compared as well: equal sets and equal
            // sizes together mean that each node is there exactly once.
            std::set<LNode*> before, after;
            for (const auto& n : innerBefore[l])
                before.insert(n.get());
            for (const auto& n : innerAfter[l])
                after.insert(n.get());
            EXPECT_EQ(after, before);
            EXPECT_EQ(innerAfter[l].size(), innerBefore[l].size());
        }
        // Takes its argument by value and sorts the copy, so the parent's port list is not
        // disturbed. The ports may be reordered by the run but must remain the same ones.
        auto sortedPorts = [](std::vector<LPortRef> ports) {
            std::sort(ports.begin(), ports.end());
            return ports;
        };
        EXPECT_EQ(sortedPorts(g.parent.ports), sortedPorts(portsBefore));
        (void)random;
    }
}

// The nested graph contains the same crossing in both rounds, and only the number of parent ports
// changes. A level that is ordered on its own must not add to the count its parent is judged by.
TEST(LayerSweepCrossingMinimizer, CountsNestedCrossingsOnlyOfLevelsSweptWithTheParent) {
    for (bool sweptWithParent : {false, true}) {
        Compound g(3);
        // Two west ports feed crossed paths inside; with one port a side the level is ordered
        // on its own.
        LPort& w1 = g.parentPort(PortSide::WEST);
        // Null in the round with one port a side; the dummy and edge for it are then left out too.
        LPort* w2 = sweptWithParent ? &g.parentPort(PortSide::WEST) : nullptr;
        LPort& e1 = g.parentPort(PortSide::EAST);
        if (sweptWithParent)
            g.parentPort(PortSide::EAST);
        LNode& top = g.inner.node(1);
        LNode& bottom = g.inner.node(1);
        LNode& a = g.inner.node(2);
        LNode& b = g.inner.node(2);
        LayeredBuilder::edge(LayeredBuilder::port(g.dummyFor(w1, 0), PortSide::EAST),
                             LayeredBuilder::port(top, PortSide::WEST));
        if (w2)
            LayeredBuilder::edge(LayeredBuilder::port(g.dummyFor(*w2, 0), PortSide::EAST),
                                 LayeredBuilder::port(bottom, PortSide::WEST));
        // `a` lies above `b`, but the upper node leads to `b` and the lower one to `a`: this is
        // the single crossing. The gap before it, from the dummies to top and bottom, has none.
        LayeredBuilder::edge(LayeredBuilder::port(top, PortSide::EAST),
                             LayeredBuilder::port(b, PortSide::WEST));
        LayeredBuilder::edge(LayeredBuilder::port(bottom, PortSide::EAST),
                             LayeredBuilder::port(a, PortSide::WEST));
        (void)e1;
        LayerSweepCrossingMinimizer minimizer;
        // Only prepares the holders. No sweep follows, so the count below is that of the order as
        // built.
        minimizer.initialize(*g.root.graph);
        ASSERT_EQ(minimizer.getGraphData().size(), 2u);
        EXPECT_EQ(minimizer.getGraphData()[1]->dontSweepInto(), !sweptWithParent);
        // The root has one layer and no edges, so whatever is counted for it comes from the nested
        // level.
        EXPECT_EQ(minimizer.countCurrentNumberOfCrossings(*minimizer.getGraphData()[0]),
                  sweptWithParent ? 1 : 0);
    }
}

// ---- Model-order score

TEST(LayerSweepCrossingMinimizer, ModelOrderScoreAddsWeightedPortChanges) {
    LayeredBuilder b(2);
    LNode& a = b.node(0);
    LNode& c = b.node(1);
    LPort& p0 = LayeredBuilder::port(a, PortSide::EAST);
    LPort& p1 = LayeredBuilder::port(a, PortSide::EAST);
    LayeredBuilder::edge(p0, LayeredBuilder::port(c, PortSide::WEST));
    LayeredBuilder::edge(p1, LayeredBuilder::port(c, PortSide::WEST));
    GraphInfoHolder holder(*b.graph, SweepCrossMinType::MEDIAN, {}, CrossMinType::MEDIAN);
    LayerSweepCrossingMinimizer minimizer;
    // No model-order option is set yet, so the score has to equal the bare crossing count.
    const double plain = minimizer.countCurrentNumberOfCrossingsNodePortOrder(holder);
    EXPECT_EQ(plain, static_cast<double>(
                         holder.crossCounter().countAllCrossings(holder.currentNodeOrder())));
    // Ports are judged by the model-order port comparator, by side and then by when they were
    // made, whatever numbers a walk gave them; counting also tells the node where its long edges
    // lead, as the comparator's makers do.
    p0.id = 9;
    // The numbers 9 and 2 contradict the order the ports were made in; a comparison by id would
    // report a change here.
    p1.id = 2;
    EXPECT_EQ(minimizer.countModelOrderPortChanges(*b.graph, holder.currentNodeOrder()), 0);
    EXPECT_TRUE(a.hasProperty(InternalProperties::TARGET_NODE_MODEL_ORDER));
    EXPECT_TRUE(p0.hasProperty(InternalProperties::LONG_EDGE_TARGET_NODE));
    // Swap the two east ports against the order they were made in: one port change.
    std::swap(a.ports[0], a.ports[1]);
    // The swap went directly to the port vector, past the node, so what the node has cached about
    // its port sides is dropped by hand.
    a.portSidesCached = false;
    EXPECT_EQ(minimizer.countModelOrderPortChanges(*b.graph, holder.currentNodeOrder()), 1);
    b.graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_PORT_INFLUENCE,
                         Value(0.5));
    // Counted after the swap, because the new port order can change the crossings too and only the
    // added weight is to be tested.
    const double crossed =
        static_cast<double>(holder.crossCounter().countAllCrossings(holder.currentNodeOrder()));
    // Without a model-order strategy the influences do not count.
    EXPECT_EQ(minimizer.countCurrentNumberOfCrossingsNodePortOrder(holder), crossed);
    b.graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY,
                         Value(OrderingStrategy::NODES_AND_EDGES));
    // One port change times 0.5 on top of the crossings. The weight has an exact binary form, so
    // comparing for equality is sound.
    EXPECT_EQ(minimizer.countCurrentNumberOfCrossingsNodePortOrder(holder), crossed + 0.5);
}

TEST(LayerSweepCrossingMinimizer, ModelOrderScoreCountsNodesAgainstTheirModelOrder) {
    // Node pairs count when both have a model order and stand against it; others never do.
    LayeredBuilder b(1);
    LNode& late = b.node(0);
    LNode& early = b.node(0);
    LNode& unordered = b.node(0);
    // The node with model order 2 lies above the one with 1. Of the three node pairs in the layer
    // this is the only one in which both have a model order, so the count is 1.
    late.setProperty(InternalProperties::MODEL_ORDER, Value(std::int64_t{2}));
    early.setProperty(InternalProperties::MODEL_ORDER, Value(std::int64_t{1}));
    (void)unordered;
    b.graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_STRATEGY,
                         Value(OrderingStrategy::NODES_AND_EDGES));
    b.graph->setProperty(LayeredOptions::CONSIDER_MODEL_ORDER_CROSSING_COUNTER_NODE_INFLUENCE,
                         Value(2.0));
    GraphInfoHolder holder(*b.graph, SweepCrossMinType::MEDIAN, {}, CrossMinType::MEDIAN);
    LayerSweepCrossingMinimizer minimizer;
    EXPECT_EQ(minimizer.countModelOrderNodeChanges(*b.graph, holder.currentNodeOrder(),
                                                   OrderingStrategy::NODES_AND_EDGES,
                                                   GroupOrderStrategy::ONLY_WITHIN_GROUP),
              1);
    // A single layer without edges has no crossings, so the score is the one node change times the
    // influence of 2.0.
    EXPECT_EQ(minimizer.countCurrentNumberOfCrossingsNodePortOrder(holder), 2.0);
}

// ---- Greedy port distribution at hierarchical nodes

struct NestedCounts {
    // What the fake counter answers: the crossings inside for the present port order first, then
    // those for the swapped order.
    std::pair<std::int64_t, std::int64_t> answer;
    // Stays at -1 until a counter is created, so it also tells whether the creator ran at all.
    int freeLayer = -1;
    int calls = 0;
} nestedCounts;

// Gives the same prepared answer for any two nodes and counts the calls, so a case can set the
// inside crossings without building them.
class FakeNestedCounter : public NestedTwoNodeCrossingsCounter {
public:
    std::pair<std::int64_t, std::int64_t> countBothSideCrossings(LNode&, LNode&) override {
        ++nestedCounts.calls;
        return nestedCounts.answer;
    }
};

TEST(GreedyPortDistributor, WeighsCrossingsInsideNestedGraphs) {
    struct Case {
        const char* name;
        bool crossedOutside;
        bool counterRegistered;
        std::pair<std::int64_t, std::int64_t> inside;
        bool swapped;
    };
    // The outcomes agree with adding inside and outside counts. "inside forbids" compares 1 + 0 as
    // it stands with 0 + 5 swapped and keeps the order; "inside asks" compares 0 + 3 with 1 + 0
    // and swaps; "inside equal" leaves the decision to the outside crossing. In the first row the
    // pair 0, 5 goes unused because no counter is registered.
    for (const auto& c : {
             Case{"outside alone", true, false, {0, 5}, true},
             Case{"inside forbids", true, true, {0, 5}, false},
             Case{"inside asks", false, true, {3, 0}, true},
             Case{"inside equal", true, true, {2, 2}, true},
         }) {
        NestedTwoNodeCrossingsCounterCreator fake =
            [](const NodeOrder&, int free) -> std::unique_ptr<NestedTwoNodeCrossingsCounter> {
            nestedCounts.freeLayer = free;
            return std::make_unique<FakeNestedCounter>();
        };
        // Set anew for every row, so the first one really runs without a counter.
        registerNestedTwoNodeCrossingsCounter(c.counterRegistered ? fake : nullptr);
        // Resets the layer and the call count together with the answer; otherwise the checks at
        // the end could pass on values from the row before.
        nestedCounts = {c.inside, -1, 0};
        LayeredBuilder b(2);
        LNode& left = b.node(0);
        LPort& top = LayeredBuilder::port(left, PortSide::EAST);
        LPort& bottom = LayeredBuilder::port(left, PortSide::EAST);
        LNode& right = b.node(1);
        // West ports are listed bottom to top.
        LPort& first = LayeredBuilder::port(right, PortSide::WEST);
        LPort& second = LayeredBuilder::port(right, PortSide::WEST);
        // `first` is the lower west port, so joining it to the upper east port crosses the two
        // edges, and joining it to the lower one keeps them apart.
        LayeredBuilder::edge(c.crossedOutside ? top : bottom, first);
        LayeredBuilder::edge(c.crossedOutside ? bottom : top, second);
        LayeredBuilder inner(2);
        right.setNestedGraph(inner.graph);
        // Each west port gets a dummy in the nested graph's layer 0, which ties the ports' order
        // to crossings inside.
        for (LPort* p : {&first, &second})
            p->setProperty(InternalProperties::PORT_DUMMY,
                           Value(inner.node(0, NodeType::externalPort).shared()));
        auto order = b.order();
        GreedyPortDistributor d;
        // Every node of both layers is announced before the traversal is closed, and only then are
        // ports distributed.
        for (int l = 0; l < 2; ++l)
            for (int n = 0; n < static_cast<int>(order[static_cast<std::size_t>(l)].size()); ++n)
                d.initAtNodeLevel(l, n, order);
        d.initAfterTraversal();
        b.number();
        // Layer 1 holds the node with the nested graph, so its west ports are the ones that may be
        // swapped. The return value tells whether a swap took place, and the next check confirms
        // it on the port list itself.
        EXPECT_EQ(d.distributePortsWhileSweeping(order, 1, true), c.swapped) << c.name;
        EXPECT_EQ(right.ports[0].get(), c.swapped ? &second : &first) << c.name;
        if (c.counterRegistered) {
            // The nested layer taken as free is the first one, where the dummies of the west ports
            // lie.
            EXPECT_EQ(nestedCounts.freeLayer, 0) << c.name;
            EXPECT_GT(nestedCounts.calls, 0) << c.name;
        }
    }
    // Clears the hook after the last row, so that later users of the distributor do not meet the
    // fake.
    registerNestedTwoNodeCrossingsCounter(nullptr);
}

} // namespace

} // namespace layersweeptests
