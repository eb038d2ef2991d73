// The text output against graph-easy (`graph-easy --as=boxart`) on the same flowcharts: generated
// left-to-right graphs of the given sizes (a spanning tree with cross edges, every fifth edge
// labelled), written once as Mermaid and once in graph-easy's own syntax. Each repetition runs
// `tolvan-diagram render --text` and graph-easy as processes, in alternating order, and the text
// output once more in this process; the report gives median wall times and the peak resident
// memory of each process, side by side.
//
//   mermaid_text_vs_graph_easy_bench [--reps=N] [--sizes=10,50,200] [--timeout=SECONDS]
//                                    [--tool=PATH] [--out=DIR]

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

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
    bool timedOut = false;
};

// Runs a program with its output to a file, and measures its wall time and peak resident memory.
Run runProcess(const std::vector<std::string>& argv, const fs::path& output, double timeout) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (out < 0 || null < 0)
            _exit(127);
        dup2(null, 0);
        dup2(out, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done < 0 || elapsed > timeout) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            run.timedOut = done >= 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.ok = !run.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Options {
    int reps = 3;
    std::vector<int> sizes = {10, 20, 50, 100, 200, 300};
    double timeout = 300;
    std::string tool;
    std::string out;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
#ifdef TOLVAN_DIAGRAM_BIN
    options.tool = TOLVAN_DIAGRAM_BIN;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&arg](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) != 0)
                return std::nullopt;
            return arg.substr(prefix.size());
        };
        if (auto v = value("--reps")) {
            options.reps = std::max(1, std::atoi(v->c_str()));
        } else if (auto v = value("--sizes")) {
            options.sizes.clear();
            std::stringstream list(*v);
            for (std::string piece; std::getline(list, piece, ',');)
                if (const int n = std::atoi(piece.c_str()); n > 0)
                    options.sizes.push_back(n);
        } else if (auto v = value("--timeout")) {
            options.timeout = std::max(1.0, std::atof(v->c_str()));
        } else if (auto v = value("--tool")) {
            options.tool = *v;
        } else if (auto v = value("--out")) {
            options.out = *v;
        } else {
            return std::nullopt;
        }
    }
    if (options.sizes.empty() || options.tool.empty())
        return std::nullopt;
    return options;
}

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse(argc, argv);
    if (!parsed) {
        fmt::print(stderr, "usage: mermaid_text_vs_graph_easy_bench [--reps=N] [--sizes=10,50,200] "
                           "[--timeout=SECONDS] [--tool=PATH] [--out=DIR]\n");
        return 2;
    }
    const Options& options = *parsed;
    if (std::system("command -v graph-easy >/dev/null 2>&1") != 0) {
        fmt::print(stderr,
                   "graph-easy is not installed (scripts/setup installs libgraph-easy-perl)\n");
        return 1;
    }
    fs::path dir = options.out;
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "text-vs-graph-easy-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return 1;
        dir = pattern;
    }
    fs::create_directories(dir);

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
        fmt::print("{:>6} {:>6} | {:>12} {:>10.1f} {:>10.2f} | {:>12} {:>10.1f} | {:>7.1f}x\n",
                   size.nodes, size.chart.edges,
                   size.oursFailed ? std::string("failed") : fmt::format("{:.1f}", ours),
                   static_cast<double>(size.oursPeak) / 1024, median(size.inProcess) * 1000,
                   theirsText, static_cast<double>(size.theirsPeak) / 1024,
                   ours > 0 && !size.theirsFailed ? theirs / ours : 0.0);
    }
    fmt::print("sources and drawings in {}\n", dir.string());
    return 0;
}

} // namespace textvsgrapheasy

int main(int argc, char** argv) {
    return textvsgrapheasy::main(argc, argv);
}
