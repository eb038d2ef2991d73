#pragma once

// What the benchmark programs share: their sizes from the environment, and a start that
// interleaves repetitions.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

/// The positive whole number in the environment variable `name`, or `fallback` when it is
/// unset or not such a number.
inline int countFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

/// Google Benchmark's start with the command line, repetitions interleaved so that every case
/// sees the same machine weather; their number stays the command line's
/// (--benchmark_repetitions).
inline void initializeInterleaved(int argc, char** argv) {
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

} // namespace bench
