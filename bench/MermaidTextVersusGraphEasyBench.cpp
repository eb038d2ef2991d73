// The text output against graph-easy (`graph-easy --as=boxart`) on the same flowcharts: generated
// left-to-right graphs of the given sizes (a spanning tree with cross edges, every fifth edge
// labelled), written once as Mermaid and once in graph-easy's own syntax. Each repetition runs
// `tolvan-diagram render --text` and graph-easy as processes, in alternating order, and the text
// output once more in this process; the report gives median wall times and the peak resident
// memory of each process, side by side.
//
//   mermaid_text_vs_graph_easy_bench [--reps=N] [--sizes=10,50,200] [--timeout=SECONDS]
//                                    [--tool=PATH] [--out=DIR]

#include "ProcessRun.hpp"
#include "mermaid/text/TextOutput.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace textvsgrapheasy {

namespace fs = std::filesystem;
using bench::median;
using bench::Run;
using bench::runProcess;

struct Flowchart {
    std::string mermaid;
    std::string graphEasy;
    std::size_t edges = 0;
};

// Node i (i > 0) hangs under one of the few nodes before it; every third node also gets an edge
// from an earlier one, so that the drawing has crossings to route around.
Flowchart makeFlowchart(int nodes, unsigned seed) {
    std::mt19937 random(seed);
    Flowchart chart;
    chart.mermaid = "graph LR\n";
    auto edge = [&](int from, int to) {
        const bool labelled = chart.edges % 5 == 4;
        const std::string label = fmt::format("e{}", chart.edges);
        chart.mermaid += labelled ? fmt::format("  N{} -->|{}| N{}\n", from, label, to)
                                  : fmt::format("  N{} --> N{}\n", from, to);
        chart.graphEasy += labelled ? fmt::format("[ N{} ] -- {} --> [ N{} ]\n", from, label, to)
                                    : fmt::format("[ N{} ] --> [ N{} ]\n", from, to);
        ++chart.edges;
    };
    for (int i = 1; i < nodes; ++i) {
        const int window = std::min(i, 4);
        edge(i - 1 - static_cast<int>(random() % static_cast<unsigned>(window)), i);
        if (i % 3 == 0 && i > 4)
            edge(static_cast<int>(random() % static_cast<unsigned>(i - 1)), i);
    }
    if (nodes == 1) {
        chart.mermaid += "  N0\n";
        chart.graphEasy += "[ N0 ]\n";
    }
    return chart;
}

int main(int argc, char** argv) {
    bench::PeerOptions defaults;
    defaults.sizes = {10, 20, 50, 100, 200, 300};
#ifdef TOLVAN_DIAGRAM_BIN
    defaults.tool = TOLVAN_DIAGRAM_BIN;
#endif
    const std::optional<bench::PeerOptions> parsed = bench::parsePeerOptions(argc, argv, defaults);
    if (!parsed) {
        fmt::print(stderr, "usage: mermaid_text_vs_graph_easy_bench [--reps=N] [--sizes=10,50,200] "
                           "[--timeout=SECONDS] [--tool=PATH] [--out=DIR]\n");
        return 2;
    }
    const bench::PeerOptions& options = *parsed;
    if (std::system("command -v graph-easy >/dev/null 2>&1") != 0) {
        fmt::print(stderr,
                   "graph-easy is not installed (scripts/setup installs libgraph-easy-perl)\n");
        return 1;
    }
    const std::optional<fs::path> out = bench::outputFolder(options, "text-vs-graph-easy");
    if (!out)
        return 1;
    const fs::path dir = *out;

    struct Size {
        int nodes = 0;
        Flowchart chart;
        fs::path mermaidFile, graphEasyFile;
        std::vector<double> ours, theirs, inProcess;
        long oursPeak = 0, theirsPeak = 0;
        bool oursFailed = false, theirsFailed = false, theirsTimedOut = false;
    };
    std::vector<Size> sizes;
    for (const int n : options.sizes) {
        Size size;
        size.nodes = n;
        size.chart = makeFlowchart(n, 7919u * static_cast<unsigned>(n));
        size.mermaidFile = dir / fmt::format("flowchart-{}.mmd", n);
        size.graphEasyFile = dir / fmt::format("flowchart-{}.txt", n);
        std::ofstream(size.mermaidFile) << size.chart.mermaid;
        std::ofstream(size.graphEasyFile) << size.chart.graphEasy;
        sizes.push_back(std::move(size));
    }

    for (int rep = 0; rep < options.reps; ++rep) {
        for (Size& size : sizes) {
            const auto runOurs = [&] {
                const Run r =
                    runProcess({options.tool, "render", "--text", size.mermaidFile},
                               dir / fmt::format("tolvan-{}.txt", size.nodes), options.timeout);
                size.oursFailed = size.oursFailed || !r.ok;
                size.ours.push_back(r.seconds);
                size.oursPeak = std::max(size.oursPeak, r.peakKiB);
            };
            const auto runTheirs = [&] {
                if (size.theirsTimedOut)
                    return;
                const Run r =
                    runProcess({"graph-easy", "--as=boxart", size.graphEasyFile},
                               dir / fmt::format("graph-easy-{}.txt", size.nodes), options.timeout);
                size.theirsTimedOut = r.timedOut;
                size.theirsFailed = size.theirsFailed || !r.ok;
                size.theirs.push_back(r.seconds);
                size.theirsPeak = std::max(size.theirsPeak, r.peakKiB);
            };
            // Alternating order, so that neither tool always runs on a warmer machine.
            if (rep % 2 == 0) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            const auto start = std::chrono::steady_clock::now();
            const std::string text = mermaid::text::renderMermaidASCII(size.chart.mermaid);
            size.inProcess.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (text.empty())
                size.oursFailed = true;
        }
    }

    fmt::print(
        "flowcharts left to right, {} repetitions, medians; process times include start-up\n",
        options.reps);
    fmt::print("{:>6} {:>6} | {:>12} {:>10} {:>10} | {:>12} {:>10} | {:>8}\n", "nodes", "edges",
               "tolvan ms", "peak MB", "in-proc ms", "graph-easy ms", "peak MB", "ratio");
    for (const Size& size : sizes) {
        const double ours = median(size.ours) * 1000;
        const double theirs = median(size.theirs) * 1000;
        const std::string theirsText = size.theirsTimedOut
                                           ? fmt::format(">{:.0f} s", options.timeout)
                                       : size.theirsFailed ? std::string("failed")
                                                           : fmt::format("{:.1f}", theirs);
        fmt::print(
            "{:>6} {:>6} | {:>12} {:>10.1f} {:>10.2f} | {:>12} {:>10.1f} | {:>8}\n", size.nodes,
            size.chart.edges, size.oursFailed ? std::string("failed") : fmt::format("{:.1f}", ours),
            static_cast<double>(size.oursPeak) / 1024, median(size.inProcess) * 1000, theirsText,
            static_cast<double>(size.theirsPeak) / 1024,
            // Their time over ours: how many times faster ours is.
            bench::ratioText(ours > 0 ? theirs / ours : 0, size.oursFailed, size.theirsFailed));
    }
    if (!options.out.empty())
        fmt::print("sources and drawings in {}\n", dir.string());
    return 0;
}

} // namespace textvsgrapheasy

int main(int argc, char** argv) {
    return textvsgrapheasy::main(argc, argv);
}
