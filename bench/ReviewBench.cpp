// A review snapshot of a repository with 2,000 changed files (REVIEW_BENCH_FILES), next to its
// floor: `git diff --stat` plus `git status --porcelain` on the same repository, the least any
// reader of those changes must run. The changes are spread over the layers a snapshot lists:
// 40% staged edits, 40% unstaged edits, 20% untracked files, each of 40 lines with two changed.
// Cases: a new snapshot (a fresh store: the root query, a stamp of the state, the fingerprint's
// reads, the capture and a second stamp) and a repeated request answered from the store's cache
// (the root query and one stamp, which keys the cache). Targets: the new snapshot within 2x the
// floor, the cached one within 1.1x. Repetitions are interleaved so every case sees the same
// machine weather; their number is the command line's (--benchmark_repetitions). Besides wall time
// each case reports the CPU time of this process and of every git it ran (`cpu_ms`), which other
// load on the machine does not inflate the way it does wall time.

#include "BenchSupport.hpp"

#include "core/review/RepositoryReviewStore.hpp"
#include "platform/Process.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvan;

const int fileCount = bench::countFromEnvironment("REVIEW_BENCH_FILES", 2000);

/// Runs git in `root`; its output. Throws when git fails.
std::string git(const std::string& root, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"git", "-C", root};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process process("/usr/bin/env", argv);
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::null);
    process.start();
    std::string out = process.readAllOutput();
    if (process.wait() != 0)
        throw std::runtime_error("git " + arguments.front() + " failed");
    return out;
}

std::string content(int file, int changed) {
    std::string out;
    for (int line = 0; line < 40; ++line) {
        out += "file " + std::to_string(file) + " line " + std::to_string(line);
        if (changed && (line == 10 || line == 30))
            out += " changed";
        out += "\n";
    }
    return out;
}

/// The repository, made once for the whole run and removed at exit.
struct Repository {
    std::string root;

    Repository() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvan-review-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
        git(root, {"init", "-q", "-b", "main"});
        git(root, {"config", "user.email", "bench@example.com"});
        git(root, {"config", "user.name", "Bench"});
        const int tracked = fileCount * 4 / 5;
        auto path = [&](int i) {
            return root + "/src/dir" + std::to_string(i % 50) + "/file" + std::to_string(i) +
                   ".txt";
        };
        for (int i = 0; i < fileCount; ++i)
            std::filesystem::create_directories(std::filesystem::path(path(i)).parent_path());
        for (int i = 0; i < tracked; ++i)
            std::ofstream(path(i)) << content(i, 0);
        git(root, {"add", "-A"});
        git(root, {"commit", "-q", "-m", "base"});
        for (int i = 0; i < tracked; ++i)
            std::ofstream(path(i)) << content(i, 1);
        std::vector<std::string> staged{"add", "--"};
        for (int i = 0; i < tracked / 2; ++i)
            staged.push_back(path(i).substr(root.size() + 1));
        git(root, staged);
        for (int i = tracked; i < fileCount; ++i)
            std::ofstream(path(i)) << content(i, 1);
    }
    ~Repository() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Repository& repository() {
    static Repository made;
    return made;
}

/// CPU seconds of this process and of its children that ended.
double usedCPU() {
    double seconds = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

/// Sets the case's `cpu_ms` counter, per iteration, when it ends.
struct CPUCount {
    benchmark::State& state;
    double start = usedCPU();
    ~CPUCount() {
        state.counters["cpu_ms"] =
            (usedCPU() - start) * 1e3 /
            static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    }
};

void BM_FloorDiffStatAndStatus(benchmark::State& state) {
    const std::string& root = repository().root;
    CPUCount count{state};
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = git(root, {"diff", "--stat"}).size();
        bytes += git(root, {"status", "--porcelain"}).size();
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_ReviewSnapshotNew(benchmark::State& state) {
    const std::string& root = repository().root;
    CPUCount count{state};
    std::size_t files = 0;
    for (auto _ : state) {
        RepositoryReviewStore store(900, 20);
        files = store
                    .snapshot("bench", "w1:p1", "s", root, RepositoryReviewScope::uncommitted,
                              std::nullopt)
                    .files.size();
    }
    state.counters["files"] = static_cast<double>(files);
}

void BM_ReviewSnapshotCached(benchmark::State& state) {
    const std::string& root = repository().root;
    RepositoryReviewStore store(900, 20);
    std::string id =
        store
            .snapshot("bench", "w1:p1", "s", root, RepositoryReviewScope::uncommitted, std::nullopt)
            .id;
    CPUCount count{state};
    for (auto _ : state) {
        if (store
                .snapshot("bench", "w1:p1", "s", root, RepositoryReviewScope::uncommitted,
                          std::nullopt)
                .id != id)
            state.SkipWithError("the cached snapshot was not reused");
    }
}

BENCHMARK(BM_FloorDiffStatAndStatus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReviewSnapshotNew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReviewSnapshotCached)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::initializeInterleaved(argc, argv);
    std::cerr << "review bench: " << fileCount << " changed files in " << repository().root
              << std::endl;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
