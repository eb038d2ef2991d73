// Crossing minimisation of random layered graphs of 100, 1,000 and 10,000 nodes (1.5 edges per
// node, every edge between neighbouring layers, one port per edge end) by the layer sweep with
// the barycenter heuristic at the default thoroughness, next to Graphviz's `dot` ordering the
// same graphs with the same layers (the time `dot -v` reports for its crossing minimisation;
// skipped when `dot` is not installed). Both report `crossings`: the edge pairs between
// neighbouring layers whose ends lie in opposite orders, counted the same way on the node order
// each one leaves. Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=3.

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/ordering/LayerSweepCrossingMinimizer.hpp"

#include "GraphvizRun.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace layout;

namespace {

struct LayeredGraph {
    std::vector<int> layerOf;
    std::vector<std::vector<int>> layers;
    std::vector<std::pair<int, int>> edges;
};

const LayeredGraph& randomLayered(int nodes) {
    static std::map<int, LayeredGraph> cache;
    auto [it, fresh] = cache.try_emplace(nodes);
    LayeredGraph& g = it->second;
    if (!fresh)
        return g;
    const int layerCount = std::max(4, static_cast<int>(std::lround(std::sqrt(nodes) / 2)));
    g.layers.resize(static_cast<std::size_t>(layerCount));
    for (int i = 0; i < nodes; ++i) {
        g.layerOf.push_back(i * layerCount / nodes);
        g.layers[static_cast<std::size_t>(g.layerOf.back())].push_back(i);
    }
    Random random(nodes);
    std::set<std::pair<int, int>> chosen;
    while (static_cast<int>(chosen.size()) < nodes * 3 / 2) {
        const auto l = static_cast<std::size_t>(random.nextInt(layerCount - 1));
        const auto& left = g.layers[l];
        const auto& right = g.layers[l + 1];
        chosen.insert(
            {left[static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(left.size())))],
             right[static_cast<std::size_t>(
                 random.nextInt(static_cast<std::int64_t>(right.size())))]});
    }
    g.edges.assign(chosen.begin(), chosen.end());
    return g;
}

/// Edge pairs between neighbouring layers whose ends lie in opposite orders; position[v] is the
/// node's place in its layer. Edges sharing an end node never cross.
std::int64_t crossings(const LayeredGraph& g, const std::vector<double>& position) {
    std::vector<std::vector<std::pair<double, double>>> byLayer(g.layers.size());
    for (auto [s, t] : g.edges)
        byLayer[static_cast<std::size_t>(g.layerOf[static_cast<std::size_t>(s)])].push_back(
            {position[static_cast<std::size_t>(s)], position[static_cast<std::size_t>(t)]});
    std::int64_t total = 0;
    for (const auto& ends : byLayer)
        for (std::size_t i = 0; i < ends.size(); ++i)
            for (std::size_t j = i + 1; j < ends.size(); ++j)
                if ((ends[i].first < ends[j].first && ends[i].second > ends[j].second) ||
                    (ends[i].first > ends[j].first && ends[i].second < ends[j].second))
                    ++total;
    return total;
}

struct Built {
    LGraphRef graph;
    std::vector<LNode*> nodes;
};

Built build(const LayeredGraph& g) {
    Built b{LGraph::create(), {}};
    for (std::size_t l = 0; l < g.layers.size(); ++l)
        b.graph->addLayer();
    for (std::size_t v = 0; v < g.layerOf.size(); ++v) {
        auto node = LNode::create(*b.graph);
        node->setLayer(b.graph->layers[static_cast<std::size_t>(g.layerOf[v])].get());
        b.nodes.push_back(node.get());
    }
    auto port = [](LNode& node, PortSide side) {
        auto p = LPort::create();
        p->setNode(&node);
        p->setSide(side);
        return p;
    };
    // East ports first, then west ones, so each node's ports are grouped by side.
    std::vector<LPortRef> sources, targets;
    for (auto [s, t] : g.edges)
        sources.push_back(port(*b.nodes[static_cast<std::size_t>(s)], PortSide::EAST));
    for (auto [s, t] : g.edges)
        targets.push_back(port(*b.nodes[static_cast<std::size_t>(t)], PortSide::WEST));
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        auto edge = LEdge::create();
        edge->setSource(sources[e].get());
        edge->setTarget(targets[e].get());
    }
    b.graph->setProperty(InternalProperties::RANDOM, Value(std::make_shared<Random>(1)));
    return b;
}

void BM_LayerSweepBarycenter(benchmark::State& state) {
    const LayeredGraph& g = randomLayered(static_cast<int>(state.range(0)));
    std::int64_t result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Built b = build(g);
        LayerSweepCrossingMinimizer minimizer(CrossMinType::BARYCENTER);
        BasicProgressMonitor monitor;
        state.ResumeTiming();
        minimizer.process(*b.graph, monitor);
        state.PauseTiming();
        std::vector<double> position(g.layerOf.size());
        for (std::size_t v = 0; v < b.nodes.size(); ++v)
            position[v] = b.nodes[v]->getIndex();
        result = crossings(g, position);
        state.ResumeTiming();
    }
    state.counters["crossings"] = static_cast<double>(result);
    std::vector<double> input(g.layerOf.size());
    for (const auto& layer : g.layers)
        for (std::size_t i = 0; i < layer.size(); ++i)
            input[static_cast<std::size_t>(layer[i])] = static_cast<double>(i);
    state.counters["input_crossings"] = static_cast<double>(crossings(g, input));
}
BENCHMARK(BM_LayerSweepBarycenter)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// dot reports its ordering as "mincross <graph>: N crossings, S secs."; its layers are pinned with
// one rank=same group per layer. Its order is read back from the node coordinates of -Tplain.
void BM_GraphvizDotOrdering(benchmark::State& state) {
    if (!bench::dotAvailable(state))
        return;
    const LayeredGraph& g = randomLayered(static_cast<int>(state.range(0)));
    const auto dir = std::filesystem::temp_directory_path();
    const auto input = dir / fmt::format("crossmin-bench-{}-{}.dot", getpid(), g.layerOf.size());
    const auto log = dir / fmt::format("crossmin-bench-{}-{}.log", getpid(), g.layerOf.size());
    {
        std::ofstream file(input);
        file << "digraph g {\nsplines=false;\n";
        for (const auto& layer : g.layers) {
            file << "{rank=same;";
            for (int v : layer)
                file << " n" << v << ";";
            file << "}\n";
        }
        for (auto [s, t] : g.edges)
            file << "n" << s << " -> n" << t << ";\n";
        file << "}\n";
    }
    std::int64_t result = -1;
    for (auto _ : state) {
        const std::string plain = bench::runCommand(
            fmt::format("dot -v -Tplain '{}' 2>'{}'", input.string(), log.string()));
        std::ifstream verbose(log);
        std::string line;
        double seconds = -1;
        while (std::getline(verbose, line)) {
            long long reported = 0;
            double sec = 0;
            if (std::sscanf(line.c_str(), "mincross %*[^:]: %lld crossings, %lf secs.", &reported,
                            &sec) == 2)
                seconds = sec;
        }
        if (seconds < 0) {
            state.SkipWithError("no crossing minimisation time in dot's -v output");
            break;
        }
        state.SetIterationTime(seconds);
        // "node name x y width height ...": within a rank (one y) the order is by x.
        std::vector<double> position(g.layerOf.size());
        std::istringstream lines(plain);
        while (std::getline(lines, line)) {
            char name[64];
            double x = 0, y = 0;
            if (std::sscanf(line.c_str(), "node n%63s %lf %lf", name, &x, &y) == 3)
                position[static_cast<std::size_t>(std::atoi(name))] = x;
        }
        result = crossings(g, position);
    }
    state.counters["crossings"] = static_cast<double>(result);
    std::filesystem::remove(input);
    std::filesystem::remove(log);
}
BENCHMARK(BM_GraphvizDotOrdering)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
