// Network-simplex layering of a random 2,000-node, 3,000-edge acyclic graph next to longest-path
// layering of the same graph (the linear-time floor) and next to Graphviz's `dot` ranking of it
// (the time `dot -v` reports for its own network simplex ranking; skipped when `dot` is not
// installed). Each reports `edge_length`, the total edge length in layers it reaches.
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=5.

#include "layoutkernel/common/NetworkSimplex.hpp"

#include "GraphvizRun.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace layout;

namespace {

// Both sizes are shared by all three benchmarks, which also index their vectors by node id, so ids
// must stay within 0 to kNodes - 1.
constexpr int kNodes = 2000;
constexpr int kEdges = 3000;

struct Dag {
    std::vector<std::pair<int, int>> edges;
};

// Connected: a random spanning tree oriented along a hidden order, then extra forward edges.
const Dag& randomDag() {
    // Built on the first call and then reused, so every benchmark layers the same edges. The seed
    // is fixed, but the shuffle and the distributions may give other numbers under another
    // standard library.
    static const Dag dag = [] {
        std::mt19937 rng(20261217);
        std::vector<int> order(kNodes);
        for (int i = 0; i < kNodes; ++i)
            order[static_cast<std::size_t>(i)] = i;
        // After the shuffle, order maps a position in the hidden order to a node id, so the ids
        // themselves give no hint of the topological order.
        std::shuffle(order.begin(), order.end(), rng);
        std::set<std::pair<int, int>> seen;
        Dag result;
        // Takes positions, not node ids. Both callers pass a below b or equal, and the equal case
        // is dropped here, so every stored edge runs forward and no cycle can form. Since order is
        // a permutation, a repeated position pair is also a repeated id pair.
        auto add = [&](int a, int b) {
            if (a == b || !seen.insert({a, b}).second)
                return;
            result.edges.emplace_back(order[static_cast<std::size_t>(a)],
                                      order[static_cast<std::size_t>(b)]);
        };
        // Each position after the first gets one edge from an earlier one: 1,999 edges that link
        // all nodes.
        for (int i = 1; i < kNodes; ++i)
            add(std::uniform_int_distribution<int>(0, i - 1)(rng), i);
        // Tests the size instead of counting draws, because add may reject a draw. 1,001 edges are
        // still needed here, out of nearly two million possible pairs, so rejections are rare.
        while (result.edges.size() < static_cast<std::size_t>(kEdges)) {
            int a = std::uniform_int_distribution<int>(0, kNodes - 1)(rng);
            int b = std::uniform_int_distribution<int>(0, kNodes - 1)(rng);
            add(std::min(a, b), std::max(a, b));
        }
        return result;
    }();
    return dag;
}

// Expects one layer per node id. Only differences count, so a layering that does not start at 0
// gives the same total: an edge from layer 2 to layer 5 adds 3.
double totalLength(const std::vector<std::int64_t>& layers) {
    double total = 0;
    for (auto [s, t] : randomDag().edges)
        total += static_cast<double>(layers[static_cast<std::size_t>(t)] -
                                     layers[static_cast<std::size_t>(s)]);
    return total;
}

void BM_NetworkSimplexLayering(benchmark::State& state) {
    const Dag& dag = randomDag();
    std::vector<std::int64_t> layers(kNodes);
    std::int64_t iterations = 0;
    for (auto _ : state) {
        // Every iteration solves a newly built graph, since the layers are written into its nodes.
        // Building it stays out of the measured time.
        state.PauseTiming();
        auto graph = std::make_unique<NGraph>();
        std::vector<NNode*> nodes;
        for (int i = 0; i < kNodes; ++i)
            nodes.push_back(NNode::of().id(i).create(*graph));
        // With weight 1 on every edge, none counts more than another, which matches the unweighted
        // sum in totalLength.
        for (auto [s, t] : dag.edges)
            NEdge::of(*graph)
                .source(nodes[static_cast<std::size_t>(s)])
                .target(nodes[static_cast<std::size_t>(t)])
                .weight(1.0)
                .create();
        state.ResumeTiming();
        // Creating the solver is timed together with running it, and so is the short copy of the
        // layers below.
        auto solver = NetworkSimplex::forGraph(*graph);
        solver.execute();
        iterations = solver.iterations();
        // The layers have to be copied out before the graph is reset, as they are read through its
        // nodes.
        for (int i = 0; i < kNodes; ++i)
            layers[static_cast<std::size_t>(i)] = nodes[static_cast<std::size_t>(i)]->layer;
        state.PauseTiming();
        graph.reset();
        // The timer must be running again before the next pass reaches PauseTiming.
        state.ResumeTiming();
    }
    state.counters["edge_length"] = totalLength(layers);
    state.counters["exchanges"] = static_cast<double>(iterations);
}
BENCHMARK(BM_NetworkSimplexLayering)->Unit(benchmark::kMillisecond);

void BM_LongestPathLayering(benchmark::State& state) {
    const Dag& dag = randomDag();
    // Adjacency and indegrees are prepared once outside the loop, so only the sweep itself is
    // timed.
    std::vector<std::vector<int>> out(kNodes);
    std::vector<int> indegree(kNodes, 0);
    for (auto [s, t] : dag.edges) {
        out[static_cast<std::size_t>(s)].push_back(t);
        ++indegree[static_cast<std::size_t>(t)];
    }
    std::vector<std::int64_t> layers(kNodes);
    for (auto _ : state) {
        // The sweep counts indegrees down to zero, so it works on a copy and leaves the original
        // for the next iteration.
        std::vector<int> remaining = indegree;
        std::fill(layers.begin(), layers.end(), 0);
        std::vector<int> queue;
        for (int i = 0; i < kNodes; ++i)
            if (remaining[static_cast<std::size_t>(i)] == 0)
                queue.push_back(i);
        // Visits nodes in topological order. The queue grows while it is read, so it is walked by
        // index; an iterator could be invalidated by push_back.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            int n = queue[head];
            for (int t : out[static_cast<std::size_t>(n)]) {
                auto& layer = layers[static_cast<std::size_t>(t)];
                // A node ends one layer below its deepest predecessor: with predecessors on layers
                // 0 and 3 it gets max(1, 4) = 4.
                layer = std::max(layer, layers[static_cast<std::size_t>(n)] + 1);
                // A node is queued only after its last incoming edge, so its layer is final before
                // it is passed on to successors.
                if (--remaining[static_cast<std::size_t>(t)] == 0)
                    queue.push_back(t);
            }
        }
        benchmark::DoNotOptimize(layers.data());
    }
    state.counters["edge_length"] = totalLength(layers);
}
BENCHMARK(BM_LongestPathLayering)->Unit(benchmark::kMillisecond);

// dot reports its ranking as "network simplex: N nodes M edges K iter S sec" (to 10 ms).
void BM_GraphvizDotRanking(benchmark::State& state) {
    if (!bench::dotAvailable(state))
        return;
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps the files of benchmark processes running at the same time apart.
    const auto input = dir / fmt::format("layout-algos-bench-{}.dot", getpid());
    const auto log = dir / fmt::format("layout-algos-bench-{}.log", getpid());
    {
        // The enclosing block closes the stream, so the whole graph is on disk before dot opens
        // it.
        std::ofstream file(input);
        file << "digraph g {\n";
        for (int i = 0; i < kNodes; ++i)
            file << "n" << i << ";\n";
        for (auto [s, t] : randomDag().edges)
            file << "n" << s << " -> n" << t << ";\n";
        file << "}\n";
    }
    std::vector<std::int64_t> layers(kNodes, 0);
    double iterations = 0;
    for (auto _ : state) {
        // mclimit only shortens crossing minimisation, which comes after ranking.
        std::string plain = bench::runCommand(fmt::format(
            "dot -v -Gmclimit=0.001 -Tplain '{}' 2>'{}'", input.string(), log.string()));
        std::ifstream logFile(log);
        std::string line;
        // Stays negative when no line matches; 0 is a valid reading for a ranking quicker than the
        // printed resolution.
        double seconds = -1;
        while (std::getline(logFile, line)) {
            int nodes = 0, edges = 0, iter = 0;
            double sec = 0;
            // All four numbers must parse and the node count must equal kNodes, which passes over
            // solver lines for graphs of another size. The first match wins.
            if (std::sscanf(line.c_str(), "network simplex: %d nodes %d edges %d iter %lf sec",
                            &nodes, &edges, &iter, &sec) == 4 &&
                nodes == kNodes) {
                seconds = sec;
                iterations = iter;
                break;
            }
        }
        if (seconds < 0) {
            state.SkipWithError("no ranking time in dot's -v output");
            break;
        }
        // Reports dot's own figure, so process start, parsing and drawing do not count.
        state.SetIterationTime(seconds);
        // Ranks from the plain output: every rank is one row of equal y, rank 0 at the top.
        std::istringstream rows(plain);
        // Sorted by descending y because y grows upwards in plain output: rows at 3.5, 2.5 and 1.5
        // become ranks 0, 1 and 2.
        std::map<double, std::vector<int>, std::greater<>> byY;
        std::string kind, name;
        // Reads the first word of each line; the getline at the end drops whatever is left of it,
        // whether or not it was a node line.
        while (rows >> kind) {
            if (kind == "node") {
                double x, y;
                rows >> name >> x >> y;
                byY[y].push_back(std::stoi(name.substr(1)));
            }
            std::getline(rows, line);
        }
        std::int64_t rank = 0;
        for (const auto& [y, ids] : byY) {
            for (int id : ids)
                layers[static_cast<std::size_t>(id)] = rank;
            ++rank;
        }
    }
    std::filesystem::remove(input);
    std::filesystem::remove(log);
    state.counters["edge_length"] = totalLength(layers);
    state.counters["exchanges"] = iterations;
}
// The iteration count is fixed because calibration would go by the reported seconds, which can
// round to 0, and would launch dot many times.
BENCHMARK(BM_GraphvizDotRanking)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
