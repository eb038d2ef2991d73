#pragma once

// Running graphviz's `dot`, the timing peer of the layout benchmarks.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace bench {

/// The standard output of a shell command; empty when it cannot be started.
inline std::string runCommand(const std::string& command) {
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

/// Whether `dot` can be run; when it cannot, the benchmark is marked skipped with the reason.
inline bool dotAvailable(benchmark::State& state) {
    if (!runCommand("command -v dot").empty())
        return true;
    state.SkipWithError("graphviz `dot` is not installed (scripts/setup installs it)");
    return false;
}

} // namespace bench
