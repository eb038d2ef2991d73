#pragma once

// Running a program as a process for the benchmarks that time a peer tool from outside: its wall
// time and peak resident memory, with a time limit.

#include "LeaveNothing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
    bool timedOut = false;
};

// Runs a program with its output to a file, and measures its wall time and peak resident memory.
inline Run runProcess(const std::vector<std::string>& argv, const fs::path& output,
                      double timeout) {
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

/// A ratio as "0.42x", or why there is none: a figure is never set against a peer whose runs
/// failed (a time out or an error exit gives a time that measures nothing).
inline std::string ratioText(double ratio, bool oursFailed, bool peerFailed) {
    if (peerFailed)
        return "peer failed";
    if (oursFailed || !(ratio > 0))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The options of a benchmark against a peer tool: repetitions, graph sizes, a time limit per
/// run, our tool's path and the folder for the drawings.
struct PeerOptions {
    int reps = 3;
    std::vector<int> sizes;
    double timeout = 300;
    std::string tool;
    std::string out;
};

/// --reps=N --sizes=A,B,... --timeout=SECONDS --tool=PATH --out=DIR over the defaults; nothing
/// for an unknown argument, no sizes or no tool.
inline std::optional<PeerOptions> parsePeerOptions(int argc, char** argv, PeerOptions options) {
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

/// The folder for the drawings: --out, else a new temporary one, removed when the bench ends or
/// is stopped; nothing when none can be made.
inline std::optional<fs::path> outputFolder(const PeerOptions& options, const std::string& name) {
    fs::path dir = options.out;
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            return std::nullopt;
        dir = pattern;
        LeaveNothing::instance().folder(dir);
    }
    fs::create_directories(dir);
    return dir;
}

} // namespace bench
