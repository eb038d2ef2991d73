#include "layoutkernel/common/NetworkSimplex.hpp"
#include "layoutkernel/core/DAVError.hpp"

#include <gtest/gtest.h>

#include <any>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace networksimplextests {

using namespace layout;

namespace {

struct EdgeSpec {
    int source;
    int target;
    double weight = 1.0;
    std::int64_t delta = 1;
};

std::vector<NNode*> build(NGraph& graph, int nodeCount, const std::vector<EdgeSpec>& edges) {
    std::vector<NNode*> nodes;
    for (int i = 0; i < nodeCount; ++i)
        nodes.push_back(NNode::of().id(i).create(graph));
    for (const auto& e : edges)
        NEdge::of(graph)
            .source(nodes[static_cast<std::size_t>(e.source)])
            .target(nodes[static_cast<std::size_t>(e.target)])
            .weight(e.weight)
            .delta(e.delta)
            .create();
    return nodes;
}

std::vector<std::int64_t> layersOf(const std::vector<NNode*>& nodes) {
    std::vector<std::int64_t> result;
    for (NNode* node : nodes)
        result.push_back(node->layer);
    return result;
}

// The independent checker: feasibility of a layering and its weighted length.
bool feasible(const std::vector<EdgeSpec>& edges, const std::vector<std::int64_t>& layers) {
    for (const auto& e : edges)
        if (layers[static_cast<std::size_t>(e.target)] -
                layers[static_cast<std::size_t>(e.source)] <
            e.delta)
            return false;
    return true;
}

double cost(const std::vector<EdgeSpec>& edges, const std::vector<std::int64_t>& layers) {
    double total = 0;
    for (const auto& e : edges)
        total += e.weight * static_cast<double>(layers[static_cast<std::size_t>(e.target)] -
                                                layers[static_cast<std::size_t>(e.source)]);
    return total;
}

// Tries every layering with values in [0, range]; an optimal layering of a connected graph has a
// tight spanning tree, so it fits in the sum of the deltas.
double bruteForceOptimum(int nodeCount, const std::vector<EdgeSpec>& edges, std::int64_t range) {
    std::vector<std::int64_t> layers(static_cast<std::size_t>(nodeCount), 0);
    double best = std::numeric_limits<double>::infinity();
    while (true) {
        if (feasible(edges, layers))
            best = std::min(best, cost(edges, layers));
        std::size_t i = 0;
        while (i < layers.size() && layers[i] == range)
            layers[i++] = 0;
        if (i == layers.size())
            return best;
        ++layers[i];
    }
}

// A feasible layering is optimal exactly when no set of nodes can move one layer up or down
// together and shorten the weighted length: the directions that keep every tight edge feasible
// are spanned by such sets (closed under tight edges), and a single layer step keeps every slack
// edge feasible. Checking every subset makes this a complete certificate for small graphs.
bool noSubsetShiftImproves(const std::vector<EdgeSpec>& edges, std::vector<std::int64_t> layers) {
    const double base = cost(edges, layers);
    const std::size_t n = layers.size();
    for (std::uint32_t set = 1; set + 1 < (1u << n); ++set)
        for (int step : {-1, 1}) {
            for (std::size_t i = 0; i < n; ++i)
                if (set >> i & 1u)
                    layers[i] += step;
            bool better = feasible(edges, layers) && cost(edges, layers) < base - 1e-9;
            for (std::size_t i = 0; i < n; ++i)
                if (set >> i & 1u)
                    layers[i] -= step;
            if (better)
                return false;
        }
    return true;
}

// A random connected DAG: a random spanning tree oriented by node index, plus extra forward edges.
std::vector<EdgeSpec> randomDag(std::mt19937& rng, int nodeCount, int extraEdges) {
    std::vector<EdgeSpec> edges;
    std::uniform_int_distribution<int> weight(0, 5);
    std::uniform_int_distribution<int> delta(0, 2);
    for (int i = 1; i < nodeCount; ++i) {
        int other = std::uniform_int_distribution<int>(0, i - 1)(rng);
        edges.push_back({other, i, static_cast<double>(weight(rng)), delta(rng)});
    }
    for (int k = 0; k < extraEdges; ++k) {
        int a = std::uniform_int_distribution<int>(0, nodeCount - 1)(rng);
        int b = std::uniform_int_distribution<int>(0, nodeCount - 1)(rng);
        if (a == b)
            continue;
        edges.push_back(
            {std::min(a, b), std::max(a, b), static_cast<double>(weight(rng)), delta(rng)});
    }
    // Shuffle node roles so the first node is not always the source.
    std::vector<int> perm(static_cast<std::size_t>(nodeCount));
    for (int i = 0; i < nodeCount; ++i)
        perm[static_cast<std::size_t>(i)] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    for (auto& e : edges) {
        e.source = perm[static_cast<std::size_t>(e.source)];
        e.target = perm[static_cast<std::size_t>(e.target)];
    }
    return edges;
}

} // namespace

TEST(NGraph, EdgeRegistrationAndConnectedEdgeCache) {
    NGraph graph;
    auto nodes = build(graph, 3, {{0, 1}, {2, 1}});
    NEdge* loop = NEdge::of(graph).source(nodes[0]).target(nodes[0]).create();
    EXPECT_FALSE(nodes[0]->outgoingEdges.contains(loop));
    EXPECT_FALSE(nodes[0]->incomingEdges.contains(loop));
    EXPECT_EQ(loop->getOther(nodes[0]), nodes[0]);
    NEdge* dangling = NEdge::of(graph).source(nodes[0]).create();
    EXPECT_EQ(dangling->getOther(nodes[0]), nodes[0]);

    NEdge* a = nodes[0]->outgoingEdges[0];
    EXPECT_EQ(a->getOther(nodes[0]), nodes[1]);
    EXPECT_EQ(a->getOther(nodes[1]), nodes[0]);
    EXPECT_EQ(a->getOther(nodes[2]), nodes[2]);

    // Incoming edges come first, and the cache is reused until a list changes.
    NEdge* out = NEdge::of(graph).source(nodes[1]).target(nodes[2]).create();
    const auto* first = &nodes[1]->connectedEdges();
    EXPECT_EQ(nodes[1]->connectedEdges(),
              (std::vector<NEdge*>{a, nodes[2]->outgoingEdges[0], out}));
    auto cached = nodes[1]->connectedEdges();
    EXPECT_EQ(first, &nodes[1]->connectedEdges());
    NEdge* extra = NEdge::of(graph).source(nodes[0]).target(nodes[2]).create();
    nodes[1]->incomingEdges.add(extra);
    EXPECT_EQ(nodes[1]->connectedEdges().size(), cached.size() + 1);

    out->reverse();
    EXPECT_EQ(out->source, nodes[2]);
    EXPECT_TRUE(nodes[1]->incomingEdges.contains(out));
    EXPECT_FALSE(nodes[1]->outgoingEdges.contains(out));
    EXPECT_TRUE(nodes[2]->outgoingEdges.contains(out));
}

TEST(NGraph, ChangeAwareListCountsOnlyRealChanges) {
    NGraph graph;
    auto nodes = build(graph, 2, {{0, 1}});
    ChangeAwareArrayList<NEdge> list;
    NEdge* e = nodes[0]->outgoingEdges[0];
    EXPECT_FALSE(list.remove(e));
    EXPECT_EQ(list.getModCnt(), 0);
    list.appendAll(std::vector<NEdge*>(10, e));
    EXPECT_EQ(list.getModCnt(), 1);
    EXPECT_TRUE(list.remove(e));
    EXPECT_EQ(list.getModCnt(), 2);
    EXPECT_EQ(list.size(), 9u);
    EXPECT_THROW(list.get(9), std::out_of_range);
}

// The bulk operations compare by identity and count one modification each, and only when the
// list changed; reading copies leave the count alone.
TEST(NGraph, ChangeAwareListBulkOperationsByIdentity) {
    NGraph graph;
    auto nodes = build(graph, 2, {{0, 1}, {0, 1}, {0, 1}, {0, 1}});
    auto& out = nodes[0]->outgoingEdges;
    NEdge* a = out[0];
    NEdge* b = out[1];
    NEdge* c = out[2];
    NEdge* d = out[3];
    ChangeAwareArrayList<NEdge> list;
    EXPECT_TRUE(list.addAll({a, b}));
    EXPECT_TRUE(list.addAll(1, {c, d}));
    EXPECT_EQ(list.elements(), (std::vector<NEdge*>{a, c, d, b}));
    EXPECT_EQ(list.getModCnt(), 2);
    EXPECT_THROW(list.addAll(5, {a}), std::out_of_range);
    EXPECT_TRUE(list.containsAll({b, a}));
    EXPECT_TRUE(list.containsAll({}));
    EXPECT_EQ(list.firstIndex(d), 2u);

    EXPECT_EQ(list.subList(1, 3), (std::vector<NEdge*>{c, d}));
    EXPECT_TRUE(list.subList(2, 2).empty());
    EXPECT_THROW(list.subList(3, 1), std::out_of_range);
    EXPECT_THROW(list.subList(0, 5), std::out_of_range);
    const auto untyped = list.toArray();
    ASSERT_EQ(untyped.size(), 4u);
    EXPECT_EQ(std::any_cast<NEdge*>(untyped[1]), c);
    EXPECT_EQ(list.toArray<NEdge>(), list.elements());
    EXPECT_EQ(list.getModCnt(), 2);

    EXPECT_FALSE(list.removeAll({}));
    EXPECT_FALSE(list.retainAll({a, b, c, d}));
    EXPECT_EQ(list.getModCnt(), 2);
    EXPECT_TRUE(list.removeAll({c}));
    EXPECT_EQ(list.elements(), (std::vector<NEdge*>{a, d, b}));
    EXPECT_EQ(list.getModCnt(), 3);
    EXPECT_TRUE(list.retainAll({b, a}));
    EXPECT_EQ(list.elements(), (std::vector<NEdge*>{a, b}));
    EXPECT_EQ(list.getModCnt(), 4);
    EXPECT_FALSE(list.containsAll({a, c}));
}

TEST(NGraph, DescriptionConnectivityAndAcyclicity) {
    NGraph g;
    auto n = build(g, 2, {});
    NEdge* e = NEdge::of(g).id(3).weight(1).delta(1).source(n[0]).target(n[1]).create();
    EXPECT_EQ(e->description(), "NEdge[id=3 w=1.0 d=1]");
    e->weight = 0.25;
    EXPECT_EQ(e->description(), "NEdge[id=3 w=0.25 d=1]");

    NGraph two;
    auto t = build(two, 4, {{0, 1}, {2, 3}});
    NNode* root = two.makeConnected();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(two.nodes.back(), root);
    ASSERT_EQ(root->outgoingEdges.size(), 2u);
    EXPECT_EQ(root->outgoingEdges[0]->target, t[0]);
    EXPECT_EQ(root->outgoingEdges[1]->target, t[2]);
    EXPECT_EQ(root->outgoingEdges[1]->weight, 0.0);
    EXPECT_EQ(root->outgoingEdges[1]->delta, 0);
    EXPECT_EQ(two.makeConnected(), nullptr);

    struct Case {
        int nodes;
        std::vector<EdgeSpec> edges;
        bool acyclic;
    };
    std::vector<Case> cases = {
        {0, {}, true},
        {2, {{0, 1}, {1, 0}}, false},
        {3, {{0, 1}, {0, 2}, {1, 2}}, true},
        {4, {{0, 1}, {1, 2}, {2, 3}, {3, 1}}, false},
    };
    for (const auto& c : cases) {
        NGraph graph;
        build(graph, c.nodes, c.edges);
        EXPECT_EQ(graph.isAcyclic(), c.acyclic) << c.nodes << " nodes";
    }
}

TEST(NetworkSimplex, KnownOptimalLayerings) {
    struct Case {
        const char* name;
        int nodes;
        std::vector<EdgeSpec> edges;
        std::vector<std::int64_t> layers;
    };
    std::vector<Case> cases = {
        {"single node", 1, {}, {0}},
        {"chain", 3, {{0, 1}, {1, 2}}, {0, 1, 2}},
        {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0, 1, 1, 2}},
        // The longest-path start puts B on 1; the heavy edge B->E pulls it to 2.
        {"heavy edge lifts a node",
         5,
         {{0, 1}, {0, 2}, {2, 3}, {3, 4}, {1, 4, 10.0}},
         {0, 2, 1, 2, 3}},
        // A tree with a transitive edge: the short branch hangs from the end, not the start.
        {"tree with a back edge",
         5,
         {{0, 1}, {1, 2}, {2, 3}, {4, 3, 2.0}, {0, 4}},
         {0, 1, 2, 3, 2}},
        {"delta zero", 2, {{0, 1, 1.0, 0}}, {0, 0}},
        {"longer delta", 3, {{0, 1, 1.0, 3}, {1, 2, 1.0, 2}, {0, 2, 5.0, 1}}, {0, 3, 5}},
    };
    for (const auto& c : cases) {
        NGraph graph;
        auto nodes = build(graph, c.nodes, c.edges);
        NetworkSimplex::forGraph(graph).execute();
        EXPECT_EQ(layersOf(nodes), c.layers) << c.name;
    }
}

TEST(NetworkSimplex, MatchesBruteForceOnTinyGraphs) {
    std::mt19937 rng(7);
    for (int round = 0; round < 120; ++round) {
        const int n = 3 + round % 3;
        auto edges = randomDag(rng, n, 1 + round % 4);
        NGraph graph;
        auto nodes = build(graph, n, edges);
        NetworkSimplex::forGraph(graph).execute();
        auto layers = layersOf(nodes);
        ASSERT_TRUE(feasible(edges, layers)) << "round " << round;
        EXPECT_EQ(*std::min_element(layers.begin(), layers.end()), 0);
        std::int64_t range = 0;
        for (const auto& e : edges)
            range += e.delta;
        EXPECT_DOUBLE_EQ(cost(edges, layers), bruteForceOptimum(n, edges, range))
            << "round " << round;
    }
}

TEST(NetworkSimplex, OptimalOnMediumGraphsWithManyExchanges) {
    // Large enough for long exchange sequences, each updating cut values and the tree numbering
    // along one cycle only; small enough for the subset certificate.
    std::mt19937 rng(23);
    std::int64_t exchanges = 0;
    for (int round = 0; round < 40; ++round) {
        const int n = 10 + round % 3;
        auto edges = randomDag(rng, n, 8 + round % 7);
        NGraph graph;
        auto nodes = build(graph, n, edges);
        auto solver = NetworkSimplex::forGraph(graph);
        solver.execute();
        exchanges += solver.iterations();
        auto layers = layersOf(nodes);
        ASSERT_TRUE(feasible(edges, layers)) << "round " << round;
        EXPECT_TRUE(noSubsetShiftImproves(edges, layers)) << "round " << round;
    }
    EXPECT_GT(exchanges, 40);
}

TEST(NetworkSimplex, DanglingTreesOnLargeGraphsStayOptimalAndTight) {
    // A small cyclic-free core plus enough hanging chains to pass the removal threshold: the
    // optimum is the core's optimum plus every hanging edge at its minimal length.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        const int core = 5;
        auto edges = randomDag(rng, core, 3);
        std::vector<EdgeSpec> coreEdges = edges;
        int next = core;
        double hanging = 0;
        while (next < 45) {
            int anchor = std::uniform_int_distribution<int>(0, next - 1)(rng);
            EdgeSpec e{anchor, next, 2.0, 1 + next % 2};
            if (next % 3 == 0)
                std::swap(e.source, e.target);
            edges.push_back(e);
            hanging += e.weight * static_cast<double>(e.delta);
            ++next;
        }
        NGraph graph;
        auto nodes = build(graph, next, edges);
        NetworkSimplex::forGraph(graph).execute();
        auto layers = layersOf(nodes);
        ASSERT_TRUE(feasible(edges, layers));
        std::int64_t range = 0;
        for (const auto& e : coreEdges)
            range += e.delta;
        EXPECT_DOUBLE_EQ(cost(edges, layers), bruteForceOptimum(core, coreEdges, range) + hanging);
        // Every node is back in the graph, and every edge is back in its ends' lists.
        EXPECT_EQ(graph.nodes.size(), static_cast<std::size_t>(next));
        for (NNode* node : nodes)
            EXPECT_EQ(node->connectedEdges().size(),
                      static_cast<std::size_t>(
                          std::count_if(edges.begin(), edges.end(), [&](const EdgeSpec& e) {
                              return nodes[static_cast<std::size_t>(e.source)] == node ||
                                     nodes[static_cast<std::size_t>(e.target)] == node;
                          })));
    }
}

TEST(NetworkSimplex, IterationLimitZeroKeepsTheFeasibleTree) {
    NGraph graph;
    auto nodes = build(graph, 5, {{0, 1}, {0, 2}, {2, 3}, {3, 4}, {1, 4, 10.0}});
    auto solver = NetworkSimplex::forGraph(graph);
    solver.withIterationLimit(0).execute();
    EXPECT_EQ(layersOf(nodes), (std::vector<std::int64_t>{0, 1, 1, 2, 3}));
    EXPECT_EQ(solver.iterations(), 0);
    // Running again without the limit recomputes from scratch.
    solver.iterationLimit.reset();
    solver.execute();
    EXPECT_EQ(layersOf(nodes), (std::vector<std::int64_t>{0, 2, 1, 2, 3}));
    EXPECT_GT(solver.iterations(), 0);
}

TEST(NetworkSimplex, RefusesNegativeOrUndefinedWeights) {
    for (double weight : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        NGraph graph;
        auto nodes = build(graph, 3, {{0, 1}, {1, 2, weight}});
        nodes[0]->layer = 7;
        try {
            NetworkSimplex::forGraph(graph).execute();
            FAIL() << "accepted weight " << weight;
        } catch (const DAVError& error) {
            EXPECT_NE(std::string(error.what()).find("negative weight"), std::string::npos);
        }
        EXPECT_EQ(nodes[0]->layer, 7); // refused before anything changed
    }
}

TEST(NetworkSimplex, BalancingMovesANodeToTheLeastCrowdedLayer) {
    // X (node 5) hangs between A and E; any layer from 1 to 3 costs the same. Other graphs
    // already crowd layers 1 and 3, so X belongs on layer 2.
    NGraph graph;
    auto nodes = build(graph, 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 5}, {5, 4}});
    NetworkSimplex::forGraph(graph)
        .withBalancing(true)
        .withPreviousLayering(std::vector<std::int64_t>{0, 5, 0, 5, 0, 9})
        .execute();
    EXPECT_EQ(layersOf(nodes), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 2}));
}

TEST(NetworkSimplex, LongChainsNeedNoDeepRecursion) {
    constexpr int n = 100000;
    std::vector<EdgeSpec> edges;
    for (int i = 0; i + 1 < n; ++i)
        edges.push_back({i, i + 1});
    {
        NGraph chain; // a pure chain is stripped as a dangling tree
        auto nodes = build(chain, n, edges);
        NetworkSimplex::forGraph(chain).execute();
        EXPECT_EQ(nodes.back()->layer - nodes.front()->layer, n - 1);
    }
    edges.push_back({0, n - 1}); // closing the cycle keeps every node in the tree searches
    NGraph closed;
    auto nodes = build(closed, n, edges);
    NetworkSimplex::forGraph(closed).execute();
    for (int i : {0, 1, n / 2, n - 1})
        EXPECT_EQ(nodes[static_cast<std::size_t>(i)]->layer, i);
}

TEST(NetworkSimplex, EmptyGraphAndSelfLoops) {
    NGraph empty;
    NetworkSimplex::forGraph(empty).execute();
    EXPECT_TRUE(empty.nodes.empty());
    NGraph graph;
    auto nodes = build(graph, 2, {{0, 1}});
    NEdge::of(graph).source(nodes[1]).target(nodes[1]).create();
    NetworkSimplex::forGraph(graph).execute();
    EXPECT_EQ(layersOf(nodes), (std::vector<std::int64_t>{0, 1}));
}

} // namespace networksimplextests
