// Cycle breaking plus layering (greedy cycle breaker, network-simplex layerer) of random graphs of
// 1,000 and 10,000 nodes with 1.5 edges per node, one edge in ten pointing back against a hidden
// order, next to Graphviz's `dot` ranking of the same graphs (the time `dot -v` reports for its
// own network simplex ranking of every component, which follows its own cycle breaking; skipped
// when `dot` is not installed). Each reports `edge_length`, the total edge length in layers it
// reaches.
//
// Phases 3 to 5 (crossing minimisation, node placement, orthogonal edge routing) of generated
// layered graphs of 100, 1,000 and 5,000 nodes (1.5 edges per node, edges spanning one to three
// layers, long edges split by dummy nodes), once per node placer (Brandes-Koepf, linear
// segments, network simplex), next to `dot` laying out the same graph, dummies included, whose
// own crossing minimisation, positioning and spline routing times (`dot -v`) are summed
// (`whole_run_ms` is the wall time of the whole dot process). Each
// placer reports `placement_ms` (phase 4 alone), `offset_per_edge` (mean vertical distance
// between an edge's two ends) and `straight_share` (the share of edges with no offset).
//
// Placement width: generated DAGs of 200, 500, 1,000 and 2,000 uniform 100x40 nodes whose edges
// all join neighbouring layers, ordered by the layer sweep, then placed by Brandes-Koepf (the
// balanced default and each of its four single candidates) and by the network-simplex placer.
// Each reports the extent along the layer axis of every placement (`*_width`), Brandes-Koepf's
// as a ratio of the network-simplex placer's (`*_ratio`), and the node count of the fullest layer.
//
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=5.

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/math/Random.hpp"
#include "layoutkernel/layered/cycles/CycleBreakers.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/graph/LayeredPhases.hpp"
#include "layoutkernel/layered/graph/LayeredSpacings.hpp"
#include "layoutkernel/layered/layering/Layerers.hpp"
#include "layoutkernel/layered/ordering/NoCrossingMinimizer.hpp"
#include "layoutkernel/layered/routing/OrthogonalEdgeRouter.hpp"

#include "GraphvizRun.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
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

// dot reports its ranking as "network simplex: N nodes M edges K iter S sec" (to 10 ms).
void BM_GraphvizDotRanking(benchmark::State& state) {
    if (!bench::dotAvailable(state))
        return;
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
        std::string verbose = bench::runCommand(fmt::format(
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

// ---------------------------------------------------------------------------------------------
// Phases 3 to 5

// A layered graph as layers of node heights (0 for a long-edge dummy) and edges between
// neighbouring layers, by (layer, index) of their ends.
struct LayeredList {
    std::vector<std::vector<double>> heights;
    double nodeWidth = 40; // along the layering axis, for every node but the dummies
    std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> edges;
    std::size_t nodeCount() const {
        std::size_t n = 0;
        for (const auto& layer : heights)
            n += layer.size();
        return n;
    }
};

const LayeredList& layeredGraph(int n) {
    static std::map<int, LayeredList> cache;
    auto& graph = cache[n];
    if (!graph.heights.empty())
        return graph;
    std::mt19937 rng(4242u + static_cast<unsigned>(n));
    const int layers = std::max(3, static_cast<int>(std::lround(std::sqrt(n) * 1.5)));
    graph.heights.resize(static_cast<std::size_t>(layers));
    std::vector<int> layerOf;
    std::uniform_int_distribution<int> pickLayer(0, layers - 1);
    std::uniform_int_distribution<int> pickHeight(20, 60);
    for (int i = 0; i < n; ++i) {
        // Every layer gets a node first, so no layer is empty.
        int l = i < layers ? i : pickLayer(rng);
        layerOf.push_back(l);
        graph.heights[static_cast<std::size_t>(l)].push_back(pickHeight(rng));
    }
    std::vector<std::vector<int>> members(static_cast<std::size_t>(layers));
    for (int i = 0; i < n; ++i)
        members[static_cast<std::size_t>(layerOf[static_cast<std::size_t>(i)])].push_back(i);
    std::vector<int> indexInLayer(static_cast<std::size_t>(n));
    for (const auto& list : members)
        for (std::size_t k = 0; k < list.size(); ++k)
            indexInLayer[static_cast<std::size_t>(list[k])] = static_cast<int>(k);
    std::uniform_int_distribution<int> pickNode(0, n - 1);
    std::uniform_int_distribution<int> pickSpan(0, 9);
    const int m = n * 3 / 2;
    for (int k = 0; k < m; ++k) {
        int a = pickNode(rng);
        int roll = pickSpan(rng);
        int span = roll < 7 ? 1 : roll < 9 ? 2 : 3;
        int la = layerOf[static_cast<std::size_t>(a)];
        int lb = std::min(layers - 1, la + span);
        if (lb == la)
            continue;
        const auto& targets = members[static_cast<std::size_t>(lb)];
        int b = targets[std::uniform_int_distribution<std::size_t>(0, targets.size() - 1)(rng)];
        // A long edge runs through one dummy per layer it crosses.
        std::pair<int, int> from{la, indexInLayer[static_cast<std::size_t>(a)]};
        for (int l = la + 1; l < lb; ++l) {
            auto& layer = graph.heights[static_cast<std::size_t>(l)];
            layer.push_back(0);
            std::pair<int, int> dummy{l, static_cast<int>(layer.size()) - 1};
            graph.edges.emplace_back(from, dummy);
            from = dummy;
        }
        graph.edges.emplace_back(
            from, std::pair<int, int>{lb, indexInLayer[static_cast<std::size_t>(b)]});
    }
    return graph;
}

struct BuiltLayers {
    LGraphRef graph;
    std::vector<LEdge*> edges;
};

BuiltLayers buildLayered(const LayeredList& list) {
    BuiltLayers built{LGraph::create(), {}};
    LGraph& graph = *built.graph;
    std::vector<std::vector<LNodeRef>> nodes;
    for (const auto& heights : list.heights) {
        Layer& layer = graph.addLayer();
        nodes.emplace_back();
        for (double h : heights) {
            auto node = LNode::create(graph);
            node->setType(h > 0 ? NodeType::normal : NodeType::longEdge);
            node->getSize() = KVector(h > 0 ? list.nodeWidth : 0, h);
            node->setLayer(&layer);
            nodes.back().push_back(node);
        }
    }
    // Ports run clockwise: a node's east ports (outgoing) before its west ports (incoming).
    std::map<const LNode*, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> ends;
    for (std::size_t k = 0; k < list.edges.size(); ++k) {
        auto [from, to] = list.edges[k];
        ends[nodes[static_cast<std::size_t>(from.first)][static_cast<std::size_t>(from.second)]
                 .get()]
            .first.push_back(k);
        ends[nodes[static_cast<std::size_t>(to.first)][static_cast<std::size_t>(to.second)].get()]
            .second.push_back(k);
    }
    std::vector<LEdgeRef> edges(list.edges.size());
    for (auto& e : edges)
        e = LEdge::create();
    for (const auto& layer : nodes)
        for (const auto& node : layer) {
            auto it = ends.find(node.get());
            if (it == ends.end())
                continue;
            auto addPorts = [&](const std::vector<std::size_t>& which, PortSide side) {
                for (std::size_t i = 0; i < which.size(); ++i) {
                    auto port = LPort::create();
                    port->setNode(node.get());
                    port->side = side;
                    double h = node->getSize().y;
                    port->getPosition() = KVector(side == PortSide::EAST ? node->getSize().x : 0,
                                                  h * static_cast<double>(i + 1) /
                                                      static_cast<double>(which.size() + 1));
                    LEdge& e = *edges[which[i]];
                    if (side == PortSide::EAST)
                        e.setSource(port.get());
                    else
                        e.setTarget(port.get());
                }
            };
            addPorts(it->second.first, PortSide::EAST);
            addPorts(it->second.second, PortSide::WEST);
        }
    for (const auto& e : edges)
        built.edges.push_back(e.get());
    graph.setProperty(InternalProperties::RANDOM, std::make_shared<Random>(1));
    graph.setProperty(InternalProperties::SPACINGS, std::make_shared<Spacings>(graph));
    return built;
}

// What the layer-size processor leaves before routing: each layer as wide as its widest node.
void sizeLayers(LGraph& graph) {
    for (const auto& layer : graph.layers) {
        double width = 0;
        for (const auto& node : layer->nodes)
            width = std::max(width, node->getSize().x);
        layer->getSize().x = width;
    }
}

void BM_LayeredPhases3To5(benchmark::State& state, NodePlacementStrategy placement) {
    const LayeredList& list = layeredGraph(static_cast<int>(state.range(0)));
    double offset = 0, straight = 0, placementMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BuiltLayers built = buildLayered(list);
        // The layer sweep, as the layered algorithm's default; without one registered phase 3
        // keeps the generated order.
        std::shared_ptr<ILayoutPhase> order = create(CrossingMinimizationStrategy::LAYER_SWEEP);
        if (!order)
            order = std::make_shared<NoCrossingMinimizer>();
        std::shared_ptr<ILayoutPhase> place = create(placement);
        OrthogonalEdgeRouter route;
        NullDavProgressMonitor monitor;
        state.ResumeTiming();
        order->process(*built.graph, monitor);
        auto placing = std::chrono::steady_clock::now();
        place->process(*built.graph, monitor);
        placementMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - placing)
                .count();
        state.PauseTiming();
        sizeLayers(*built.graph);
        state.ResumeTiming();
        route.process(*built.graph, monitor);
        state.PauseTiming();
        double total = 0;
        int flat = 0;
        for (LEdge* e : built.edges) {
            double dy = std::abs(e->getSource()->getAbsoluteAnchor().y -
                                 e->getTarget()->getAbsoluteAnchor().y);
            total += dy;
            flat += dy < 1e-9;
        }
        offset = built.edges.empty() ? 0 : total / static_cast<double>(built.edges.size());
        straight = built.edges.empty() ? 0 : flat / static_cast<double>(built.edges.size());
        built = {};
        state.ResumeTiming();
    }
    state.counters["nodes_with_dummies"] = static_cast<double>(list.nodeCount());
    state.counters["offset_per_edge"] = offset;
    state.counters["straight_share"] = straight;
    // Phase 4 alone, per iteration.
    state.counters["placement_ms"] =
        benchmark::Counter(placementMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_LayeredPhases3To5, BrandesKoepf, NodePlacementStrategy::BRANDES_KOEPF)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayeredPhases3To5, LinearSegments, NodePlacementStrategy::LINEAR_SEGMENTS)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayeredPhases3To5, NetworkSimplex, NodePlacementStrategy::NETWORK_SIMPLEX)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

// dot -v reports "mincross G: N crossings, S secs." for its ordering, then one network simplex
// run ("network simplex: N nodes M edges K iter S sec") for its x coordinates, then
// "routesplines: E edges, B boxes S sec" (each to 10 ms).
void BM_GraphvizDotPhases3To5(benchmark::State& state) {
    if (!bench::dotAvailable(state))
        return;
    const LayeredList& list = layeredGraph(static_cast<int>(state.range(0)));
    const auto dir = std::filesystem::temp_directory_path();
    const auto input = dir / fmt::format("layered-phases-{}-{}.dot", getpid(), state.range(0));
    {
        // Same nodes (dummies as points), same edges; rankdir LR puts layers along x as here.
        std::ofstream file(input);
        file << "digraph g {\nrankdir=LR;\nnode [shape=box, fixedsize=true, label=\"\"];\n";
        for (std::size_t l = 0; l < list.heights.size(); ++l)
            for (std::size_t k = 0; k < list.heights[l].size(); ++k) {
                double h = list.heights[l][k];
                file << "n" << l << "_" << k << " [width=" << (h > 0 ? 40.0 / 72 : 0.01)
                     << ", height=" << (h > 0 ? h / 72 : 0.01) << "];\n";
            }
        for (auto [from, to] : list.edges)
            file << "n" << from.first << "_" << from.second << " -> n" << to.first << "_"
                 << to.second << ";\n";
        file << "}\n";
    }
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        std::string verbose =
            bench::runCommand(fmt::format("dot -v -Tplain '{}' 2>&1 >/dev/null", input.string()));
        double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        std::istringstream lines(verbose);
        std::string line;
        double ordering = 0, positioning = 0, routing = 0;
        bool ordered = false, routed = false;
        long crossings = 0;
        while (std::getline(lines, line)) {
            char name[256];
            long count = 0;
            int nodes = 0, edges = 0, iter = 0, boxes = 0;
            double sec = 0;
            if (std::sscanf(line.c_str(), "mincross %255s %ld crossings, %lf secs.", name, &count,
                            &sec) == 3) {
                ordering += sec;
                crossings += count;
                ordered = true;
            } else if (ordered && std::sscanf(line.c_str(),
                                              "network simplex: %d nodes %d edges %d iter %lf sec",
                                              &nodes, &edges, &iter, &sec) == 4) {
                positioning += sec;
            } else if (std::sscanf(line.c_str(), "routesplines: %d edges, %d boxes %lf sec", &edges,
                                   &boxes, &sec) == 3) {
                routing += sec;
                routed = true;
            }
        }
        if (!ordered || !routed) {
            state.SkipWithError("no phase times in dot's -v output");
            break;
        }
        state.SetIterationTime(ordering + positioning + routing);
        state.counters["ordering_ms"] = ordering * 1000;
        state.counters["positioning_ms"] = positioning * 1000;
        state.counters["routing_ms"] = routing * 1000;
        state.counters["crossings"] = static_cast<double>(crossings);
        // The whole run (reading, ranking, all phases, writing), for sizes below the phase
        // times' 10 ms resolution.
        state.counters["whole_run_ms"] = wall;
    }
    std::filesystem::remove(input);
}
BENCHMARK(BM_GraphvizDotPhases3To5)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Placement width

// n nodes of 100x40 in about sqrt(n) layers; every node past the first layer is fed from one node
// of the layer before, and half as many edges again join random nodes of neighbouring layers.
LayeredList uniformDag(int n) {
    LayeredList graph;
    std::mt19937 rng(777u + static_cast<unsigned>(n));
    const int layers = std::max(2, static_cast<int>(std::lround(std::sqrt(n))));
    graph.nodeWidth = 100;
    graph.heights.resize(static_cast<std::size_t>(layers));
    std::uniform_int_distribution<int> pickLayer(0, layers - 1);
    std::vector<int> layerOf;
    for (int i = 0; i < n; ++i) {
        int l = i < layers ? i : pickLayer(rng);
        layerOf.push_back(l);
        graph.heights[static_cast<std::size_t>(l)].push_back(40);
    }
    auto anyOf = [&](int l) {
        int size = static_cast<int>(graph.heights[static_cast<std::size_t>(l)].size());
        return std::uniform_int_distribution<int>(0, size - 1)(rng);
    };
    for (int l = 1; l < layers; ++l)
        for (int k = 0; k < static_cast<int>(graph.heights[static_cast<std::size_t>(l)].size());
             ++k)
            graph.edges.push_back({{l - 1, anyOf(l - 1)}, {l, k}});
    for (int k = 0; k < n / 2; ++k) {
        int l = std::uniform_int_distribution<int>(1, layers - 1)(rng);
        graph.edges.push_back({{l - 1, anyOf(l - 1)}, {l, anyOf(l)}});
    }
    return graph;
}

double layerAxisExtent(const LGraph& graph) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes) {
            low = std::min(low, node->getPosition().y - node->getMargin().top);
            high = std::max(high,
                            node->getPosition().y + node->getSize().y + node->getMargin().bottom);
        }
    return high - low;
}

void BM_PlacementWidth(benchmark::State& state) {
    const LayeredList list = uniformDag(static_cast<int>(state.range(0)));
    struct Candidate {
        const char* name;
        std::optional<FixedAlignment> align;
    };
    const Candidate candidates[] = {{"bk", std::nullopt},
                                    {"bk_leftup", FixedAlignment::LEFTUP},
                                    {"bk_rightup", FixedAlignment::RIGHTUP},
                                    {"bk_leftdown", FixedAlignment::LEFTDOWN},
                                    {"bk_rightdown", FixedAlignment::RIGHTDOWN}};
    std::map<std::string, double> widths;
    for (auto _ : state) {
        BuiltLayers built = buildLayered(list);
        NullDavProgressMonitor monitor;
        std::shared_ptr<ILayoutPhase> order = create(CrossingMinimizationStrategy::LAYER_SWEEP);
        if (order)
            order->process(*built.graph, monitor);
        // Brandes-Koepf first: the network-simplex placer may round port positions.
        for (const Candidate& c : candidates) {
            if (c.align)
                built.graph->setProperty(LayeredOptions::NODE_PLACEMENT_BK_FIXED_ALIGNMENT,
                                         Value(*c.align));
            create(NodePlacementStrategy::BRANDES_KOEPF)->process(*built.graph, monitor);
            widths[c.name] = layerAxisExtent(*built.graph);
        }
        create(NodePlacementStrategy::NETWORK_SIMPLEX)->process(*built.graph, monitor);
        widths["ns"] = layerAxisExtent(*built.graph);
    }
    // No placement can be narrower than the fullest layer stacked with the node spacing.
    std::size_t fullest = 0;
    for (const auto& layer : list.heights)
        fullest = std::max(fullest, layer.size());
    state.counters["fullest_layer_nodes"] = static_cast<double>(fullest);
    state.counters["ns_width"] = widths["ns"];
    for (const Candidate& c : candidates) {
        state.counters[std::string(c.name) + "_width"] = widths[c.name];
        state.counters[std::string(c.name) + "_ratio"] = widths[c.name] / widths["ns"];
    }
}
BENCHMARK(BM_PlacementWidth)
    ->Arg(200)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
