// Commands through the journal (start, then record of the final reply: the two durable commits
// every command costs the daemon), next to two floors in the same folder on the same disk: one
// 4 KiB write followed by fsync per command, and two of them (one per commit). Target: the
// journal within 1.2x the two-commit floor. Repetitions are interleaved so every case sees the
// same disk weather, and their number is the command line's (--benchmark_repetitions); the
// folder is TOLVAN_BENCH_DIR when set, else the current folder (not /tmp, which may be memory).

#include "core/commands/CommandJournal.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvan;

namespace {

constexpr int commandsPerRun = 400;

std::string benchFolder() {
    const char* base = std::getenv("TOLVAN_BENCH_DIR");
    std::string pattern = std::string(base && *base ? base : ".") + "/command-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

Command sampleCommand(const std::string& id) {
    return Command{id,
                   CommandActions::Prompt{"w1:p3",
                                          "Please run the tests again and fix what fails.",
                                          std::nullopt,
                                          SendMode::afterTurn,
                                          {},
                                          std::nullopt},
                   std::nullopt};
}

void BM_JournalStartAndRecord(benchmark::State& state) {
    std::string folder = benchFolder();
    {
        CommandJournal journal(folder + "/command-receipts.sqlite");
        journal.receipt(sampleCommand("warm-up")); // opens and creates the file
        long next = 0;
        for (auto _ : state) {
            Command command = sampleCommand("cmd-" + std::to_string(next++));
            if (journal.start(command, false))
                state.SkipWithError("start answered with an earlier reply");
            journal.record(CommandReply{command.id, CommandReply::Status::done,
                                        JSON::object({{"agent", "claude"}}), std::nullopt});
        }
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
}

// `commits` 4 KiB writes, each followed by fsync, per iteration.
void floorWrites(benchmark::State& state, int commits) {
    std::string folder = benchFolder();
    int fd = ::open((folder + "/floor").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string block(4096, 'x');
    off_t offset = 0;
    for (auto _ : state) {
        for (int i = 0; i < commits; ++i) {
            if (::pwrite(fd, block.data(), block.size(), offset) != ssize_t(block.size()) ||
                ::fsync(fd) != 0)
                state.SkipWithError("write or fsync failed");
            offset += off_t(block.size());
        }
    }
    ::close(fd);
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
}

void BM_FloorWriteAndFsync4KiB(benchmark::State& state) {
    floorWrites(state, 1);
}

void BM_FloorTwoCommits4KiB(benchmark::State& state) {
    floorWrites(state, 2);
}

BENCHMARK(BM_JournalStartAndRecord)
    ->Iterations(commandsPerRun)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorWriteAndFsync4KiB)
    ->Iterations(commandsPerRun)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorTwoCommits4KiB)
    ->Iterations(commandsPerRun)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Interleave the repetitions of the two unless the caller chose otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
