// The SVG output against Graphviz's `dot -Tsvg` on the same flowcharts, both as processes:
// generated architecture graphs of the given sizes (services in subgraphs of about a dozen nodes,
// edges inside a group and between groups, every sixth edge labelled), written once as Mermaid
// and once in dot's own syntax with clusters. Each repetition runs `tolvan-diagram render --svg`
// and `dot -Tsvg` in alternating order, so that a machine's changing load falls on both alike;
// the report gives median wall times and their ratio. The target: the ratio at or below 1 at every
// size.
//
//   mermaid_svg_vs_dot_bench [--reps=N] [--sizes=200,1000] [--timeout=SECONDS] [--tool=PATH]
//                            [--out=DIR]

#include "ProcessRun.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace svgvsdot {

namespace fs = std::filesystem;

struct Flowchart {
    std::string mermaid;
    std::string dot;
};

// Nodes come in groups of twelve; each node hangs under one of the few nodes before it (mostly
// in its own group), and every fourth node gets one more edge from an earlier group.
Flowchart makeFlowchart(int nodes, unsigned seed) {
    std::mt19937 random(seed);
    constexpr int groupSize = 12;
    Flowchart chart;
    chart.mermaid = "flowchart LR\n";
    chart.dot = "digraph G {\n  rankdir=LR;\n  node [shape=box, fontsize=13];\n";
    for (int g = 0; g * groupSize < nodes; ++g) {
        chart.mermaid += fmt::format("  subgraph g{0} [Group {0}]\n", g);
        chart.dot += fmt::format("  subgraph cluster_g{0} {{\n    label=\"Group {0}\";\n", g);
        for (int i = g * groupSize; i < std::min(nodes, (g + 1) * groupSize); ++i) {
            chart.mermaid += fmt::format("    n{0}[Service {0}]\n", i);
            chart.dot += fmt::format("    n{0} [label=\"Service {0}\"];\n", i);
        }
        chart.mermaid += "  end\n";
        chart.dot += "  }\n";
    }
    int edges = 0;
    auto edge = [&](int from, int to) {
        const bool labelled = edges++ % 6 == 5;
        chart.mermaid += labelled ? fmt::format("  n{} -->|calls| n{}\n", from, to)
                                  : fmt::format("  n{} --> n{}\n", from, to);
        chart.dot += labelled ? fmt::format("  n{} -> n{} [label=\"calls\"];\n", from, to)
                              : fmt::format("  n{} -> n{};\n", from, to);
    };
    for (int i = 1; i < nodes; ++i) {
        const int window = std::min(i, 3);
        edge(i - 1 - static_cast<int>(random() % static_cast<unsigned>(window)), i);
        if (i % 4 == 0 && i >= groupSize)
            edge(static_cast<int>(random() % static_cast<unsigned>(i - groupSize + 1)), i);
    }
    chart.dot += "}\n";
    return chart;
}

} // namespace svgvsdot

int main(int argc, char** argv) {
    using namespace svgvsdot;
    bench::PeerOptions defaults;
    defaults.reps = 5;
    defaults.sizes = {200, 1000};
    defaults.timeout = 600;
#ifdef TOLVAN_DIAGRAM_BIN
    defaults.tool = TOLVAN_DIAGRAM_BIN;
#endif
    const std::optional<bench::PeerOptions> parsed = bench::parsePeerOptions(argc, argv, defaults);
    if (!parsed) {
        fmt::print(stderr, "usage: mermaid_svg_vs_dot_bench [--reps=N] [--sizes=200,1000] "
                           "[--timeout=SECONDS] [--tool=PATH] [--out=DIR]\n");
        return 2;
    }
    const bench::PeerOptions& options = *parsed;
    if (std::system("command -v dot >/dev/null 2>&1") != 0) {
        fmt::print(stderr, "graphviz `dot` is not installed (scripts/setup installs it)\n");
        return 1;
    }
    const std::optional<fs::path> out = bench::outputFolder(options, "svg-vs-dot");
    if (!out)
        return 1;
    const fs::path dir = *out;

    fmt::print("{:>6}  {:>12}  {:>12}  {:>7}  (median of {} interleaved runs each)\n", "nodes",
               "render ms", "dot ms", "ratio", options.reps);
    bool allOk = true;
    for (const int nodes : options.sizes) {
        const Flowchart chart = makeFlowchart(nodes, static_cast<unsigned>(nodes));
        const fs::path mermaidFile = dir / fmt::format("graph-{}.mmd", nodes);
        const fs::path dotFile = dir / fmt::format("graph-{}.dot", nodes);
        std::ofstream(mermaidFile) << chart.mermaid;
        std::ofstream(dotFile) << chart.dot;
        std::vector<double> ours, theirs;
        int oursFailed = 0, theirsFailed = 0;
        for (int rep = 0; rep < options.reps; ++rep) {
            // Alternate which runs first, so neither always meets a warm or a cold cache.
            for (int k = 0; k < 2; ++k) {
                if ((rep + k) % 2 == 0) {
                    const bench::Run run =
                        bench::runProcess({options.tool, "render", "--svg", mermaidFile.string()},
                                          dir / fmt::format("ours-{}.svg", nodes), options.timeout);
                    oursFailed += run.ok ? 0 : 1;
                    ours.push_back(run.seconds);
                } else {
                    const bench::Run run =
                        bench::runProcess({"dot", "-Tsvg", dotFile.string()},
                                          dir / fmt::format("dot-{}.svg", nodes), options.timeout);
                    theirsFailed += run.ok ? 0 : 1;
                    theirs.push_back(run.seconds);
                }
            }
        }
        const double a = bench::median(ours) * 1000, b = bench::median(theirs) * 1000;
        allOk = allOk && oursFailed == 0 && theirsFailed == 0;
        fmt::print(
            "{:>6}  {:>12.1f}  {:>12.1f}  {:>7}{}\n", nodes, a, b,
            bench::ratioText(b > 0 ? a / b : 0, oursFailed > 0, theirsFailed > 0),
            oursFailed + theirsFailed == 0
                ? ""
                : fmt::format("  (failed runs: render {}, dot {})", oursFailed, theirsFailed));
    }
    if (!options.out.empty())
        fmt::print("drawings and sources in {}\n", dir.string());
    return allOk ? 0 : 1;
}
