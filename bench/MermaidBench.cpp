// Parse and lay out a Mermaid flowchart of 10, 100 and 500 nodes (a random tree with a third as
// many extra forward edges, one edge in five labelled, rectangles and a few diamonds), next to
// Graphviz's `dot -Tjson` laying out the same graph (its whole process run, timed from outside;
// skipped when `dot` is not installed). The target: faster than dot at every size.
//
// The same graphs go from source to SVG text (parse, layout and the SVG writer) next to
// `dot -Tsvg`; the target there too is faster at every size.
//
// Class diagrams of 20 and 80 classes drawn as text: the floor is the time of the drawing before
// its lines found their own ways (see BM_ClassText).
//
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=5.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/text/TextOutput.hpp"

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

/// A class diagram of `classes` classes (two members each) and twice as many relations of
/// every kind between random pairs, half of them labelled: what the text drawing routes line by
/// line across the whole picture.
const std::string& classDiagram(int classes) {
    static std::map<int, std::string> cache;
    if (auto found = cache.find(classes); found != cache.end())
        return found->second;
    Lcg random{static_cast<std::uint64_t>(classes) * 104729};
    static constexpr const char* kinds[] = {"<|--", "*--", "o--", "-->", "..>", "..|>", "--"};
    std::string source = "classDiagram\n";
    for (int i = 0; i < classes; ++i)
        source += "  class C" + std::to_string(i) + " {\n    +int id\n    +name() string\n  }\n";
    const auto n = static_cast<std::uint32_t>(classes);
    for (int k = 0; k < 2 * classes; ++k) {
        source += "  C" + std::to_string(random.next(n)) + " " + kinds[random.next(7)] + " C" +
                  std::to_string(random.next(n));
        source += random.next(2) == 0 ? " : rel" + std::to_string(k) + "\n" : "\n";
    }
    return cache.emplace(classes, std::move(source)).first->second;
}

// The class diagram drawn as text. Floor: the drawing before it drew again for labels with no
// place beside their lines (f8dd0f26^, built and run beside it, interleaved, on a loaded
// 15-CPU machine): 20 classes 33-35 ms, 80 classes 0.76-1.1 s (2.1-2.5 s the first time in a
// process; tolvan-diagram --text 2.3-2.7 s). Measured beside it: 20 classes 6.5-6.8 ms, 80
// classes 0.89-1.04 s, the first time too (tolvan-diagram --text 1.05-1.09 s). The two labels
// of the 80 with no place beside their lines among the others now stand in their lines, so the
// drawing is no longer drawn a further time for them (1.6-2.0 s, and 1.7-2.0 s in
// tolvan-diagram, while it was), and the searches keep their tables from one pass to the next.
void BM_ClassText(benchmark::State& state) {
    const std::string& source = classDiagram(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string text = mermaid::text::renderMermaidASCII(source);
        benchmark::DoNotOptimize(text.size());
    }
}

} // namespace

BENCHMARK(BM_ClassText)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();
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
