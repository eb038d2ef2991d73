// Cycle breaking plus layering (greedy cycle breaker, network-simplex layerer) of random graphs of
// 1,000 and 10,000 nodes with 1.5 edges per node, one edge in ten pointing back against a hidden
// order, next to Graphviz's `dot` ranking of the same graphs (the time `dot -v` reports for its
// own network simplex ranking of every component, which follows its own cycle breaking; skipped
// when `dot` is not installed). Each reports `edge_length`, the total edge length in layers it
// reaches. Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=5.

#include "layoutkernel/CycleBreakers.hpp"
#include "layoutkernel/InternalProperties.hpp"
#include "layoutkernel/Layerers.hpp"
#include "layoutkernel/ProgressMonitor.hpp"
#include "layoutkernel/Random.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace layout;

namespace {

struct EdgeList {
    int nodes = 0;
    std::vector<std::pair<int, int>> edges;
};

const EdgeList& randomGraph(int n) {
    static std::map<int, EdgeList> cache;
    auto& graph = cache[n];
    if (graph.nodes == n)
        return graph;
    graph.nodes = n;
    std::mt19937 rng(20261217u + static_cast<unsigned>(n));
    std::uniform_int_distribution<int> pick(0, n - 1);
    const int m = n * 3 / 2;
    while (static_cast<int>(graph.edges.size()) < m) {
        int a = pick(rng), b = pick(rng);
        if (a == b)
            continue;
        if (a > b)
            std::swap(a, b);
        if (graph.edges.size() % 10 == 9)
            std::swap(a, b); // one in ten points back
        graph.edges.emplace_back(a, b);
    }
    return graph;
}

struct Built {
    LGraphRef graph;
    std::vector<LNodeRef> nodes;
};

Built build(const EdgeList& list) {
    Built built{LGraph::create(), {}};
    for (int i = 0; i < list.nodes; ++i) {
        auto node = LNode::create(*built.graph);
        built.graph->layerlessNodes.push_back(node);
        built.nodes.push_back(node);
    }
    for (auto [a, b] : list.edges) {
        auto source = LPort::create();
        source->setNode(built.nodes[static_cast<std::size_t>(a)].get());
        auto target = LPort::create();
        target->setNode(built.nodes[static_cast<std::size_t>(b)].get());
        auto edge = LEdge::create();
        edge->setSource(source.get());
        edge->setTarget(target.get());
    }
    built.graph->setProperty(InternalProperties::RANDOM, std::make_shared<Random>(1));
    return built;
}

double edgeLength(const Built& built) {
    double total = 0;
    for (const auto& node : built.nodes)
        for (const auto& edge : node->getOutgoingEdges()) {
            Layer* s = edge->getSource()->getNode()->getLayer();
            Layer* t = edge->getTarget()->getNode()->getLayer();
            if (s && t)
                total += std::abs(t->getIndex() - s->getIndex());
        }
    return total;
}

void BM_CycleBreakingAndLayering(benchmark::State& state) {
    const EdgeList& list = randomGraph(static_cast<int>(state.range(0)));
    double length = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Built built = build(list);
        GreedyCycleBreaker breaker;
        NetworkSimplexLayerer layerer;
        NullDavProgressMonitor monitor;
        state.ResumeTiming();
        breaker.process(*built.graph, monitor);
        layerer.process(*built.graph, monitor);
        state.PauseTiming();
        length = edgeLength(built);
        built = {};
        state.ResumeTiming();
    }
    state.counters["edge_length"] = length;
}
BENCHMARK(BM_CycleBreakingAndLayering)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// dot reports its ranking as "network simplex: N nodes M edges K iter S sec" (to 10 ms).
void BM_GraphvizDotRanking(benchmark::State& state) {
    if (runCommand("command -v dot").empty()) {
        state.SkipWithError("graphviz `dot` is not installed (scripts/setup installs it)");
        return;
    }
    const EdgeList& list = randomGraph(static_cast<int>(state.range(0)));
    const auto dir = std::filesystem::temp_directory_path();
    const auto input = dir / fmt::format("layered-bench-{}-{}.dot", getpid(), list.nodes);
    {
        std::ofstream file(input);
        file << "digraph g {\n";
        for (int i = 0; i < list.nodes; ++i)
            file << "n" << i << ";\n";
        for (auto [s, t] : list.edges)
            file << "n" << s << " -> n" << t << ";\n";
        file << "}\n";
    }
    for (auto _ : state) {
        // dot ranks each connected component with its own network simplex run and logs one line
        // per run; ranking ends where crossing minimisation begins, and dot is stopped there.
        std::string verbose = runCommand(fmt::format(
            "dot -v -Tplain '{}' 2>&1 >/dev/null | sed '/^mincross/q'", input.string()));
        std::istringstream lines(verbose);
        std::string line;
        double seconds = 0;
        int runs = 0;
        while (std::getline(lines, line)) {
            int nodes = 0, edges = 0, iter = 0;
            double sec = 0;
            if (std::sscanf(line.c_str(), "network simplex: %d nodes %d edges %d iter %lf sec",
                            &nodes, &edges, &iter, &sec) == 4) {
                seconds += sec;
                ++runs;
            }
        }
        if (runs == 0) {
            state.SkipWithError("no ranking time in dot's -v output");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["ranking_runs"] = runs;
    }
    std::filesystem::remove(input);
}
BENCHMARK(BM_GraphvizDotRanking)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
