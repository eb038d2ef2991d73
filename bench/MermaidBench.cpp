// Parse and lay out a Mermaid flowchart of 10, 100 and 500 nodes (a random tree with a third as
// many extra forward edges, one edge in five labelled, rectangles and a few diamonds), next to
// Graphviz's `dot -Tjson` laying out the same graph (its whole process run, timed from outside;
// skipped when `dot` is not installed). The target: faster than dot at every size.
//
// The same graphs go from source to SVG text (parse, layout and the SVG writer) next to
// `dot -Tsvg`; the target there too is faster at every size.
//
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=5.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/SvgEntry.hpp"

#include "GraphvizRun.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

struct Diagram {
    std::string mermaid;
    std::string dotFile;
};

/// A small deterministic generator, the same on every machine.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next(std::uint32_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33) % bound;
    }
};

/// A private folder for the dot files the peer reads, removed with everything in it when the
/// program ends.
const std::filesystem::path& scratchFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "mermaid-bench-XXXXXX").string();
            if (!::mkdtemp(pattern.data()))
                throw std::runtime_error("mermaid bench: cannot make a temporary folder");
            path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

const Diagram& diagram(int nodes) {
    static std::map<int, Diagram> cache;
    auto found = cache.find(nodes);
    if (found != cache.end())
        return found->second;
    Lcg random{static_cast<std::uint64_t>(nodes) * 7919};
    std::vector<std::pair<int, int>> edges;
    for (int i = 1; i < nodes; ++i)
        edges.emplace_back(static_cast<int>(random.next(static_cast<std::uint32_t>(i))), i);
    for (int k = 0; k < nodes / 3; ++k) {
        int a = static_cast<int>(random.next(static_cast<std::uint32_t>(nodes - 1)));
        int b = a + 1 + static_cast<int>(random.next(static_cast<std::uint32_t>(nodes - a - 1)));
        edges.emplace_back(a, b);
    }
    std::string mermaid = "flowchart TD\n";
    std::string dot = "digraph G {\n  rankdir=TB;\n  node [fontsize=13];\n";
    for (int i = 0; i < nodes; ++i) {
        bool decision = i % 7 == 3;
        std::string label = (decision ? "Check " : "Step ") + std::to_string(i);
        mermaid += "  n" + std::to_string(i) + (decision ? "{" : "[") + label +
                   (decision ? "}" : "]") + "\n";
        dot += "  n" + std::to_string(i) + " [label=\"" + label +
               "\" shape=" + (decision ? "diamond" : "box") + "];\n";
    }
    for (std::size_t k = 0; k < edges.size(); ++k) {
        auto [a, b] = edges[k];
        std::string from = "n" + std::to_string(a), to = "n" + std::to_string(b);
        if (k % 5 == 0) {
            mermaid += "  " + from + " -->|yes| " + to + "\n";
            dot += "  " + from + " -> " + to + " [label=\"yes\"];\n";
        } else {
            mermaid += "  " + from + " --> " + to + "\n";
            dot += "  " + from + " -> " + to + ";\n";
        }
    }
    dot += "}\n";
    Diagram result;
    result.mermaid = std::move(mermaid);
    result.dotFile = (scratchFolder() / (std::to_string(nodes) + ".dot")).string();
    std::ofstream(result.dotFile) << dot;
    return cache.emplace(nodes, std::move(result)).first->second;
}

void BM_MermaidParseAndLayout(benchmark::State& state) {
    const Diagram& d = diagram(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        mermaid::MermaidGraph parsed = mermaid::parseMermaid(d.mermaid);
        mermaid::PositionedGraph laid = mermaid::layoutGraphSync(parsed, mermaid::LayoutConfig{});
        benchmark::DoNotOptimize(laid.width);
    }
}

void BM_DotJson(benchmark::State& state) {
    if (!bench::dotAvailable(state))
        return;
    const Diagram& d = diagram(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string out = bench::runCommand("dot -Tjson " + d.dotFile);
        if (out.empty()) {
            state.SkipWithError("dot gave no output");
            return;
        }
        benchmark::DoNotOptimize(out.size());
    }
}

void BM_MermaidSourceToSvg(benchmark::State& state) {
    const Diagram& d = diagram(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string svg = mermaid::renderMermaidSVG(d.mermaid, mermaid::RenderOptions{});
        benchmark::DoNotOptimize(svg.size());
    }
}

void BM_DotSvg(benchmark::State& state) {
    if (!bench::dotAvailable(state))
        return;
    const Diagram& d = diagram(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string out = bench::runCommand("dot -Tsvg " + d.dotFile);
        if (out.empty()) {
            state.SkipWithError("dot gave no output");
            return;
        }
        benchmark::DoNotOptimize(out.size());
    }
}

} // namespace

BENCHMARK(BM_MermaidSourceToSvg)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DotSvg)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MermaidParseAndLayout)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DotJson)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
