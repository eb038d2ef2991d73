// The live terminal's find over 10 MiB of recent output next to the floor it is judged against:
// a plain memmem scan of the same bytes for the same query (case kept, no offsets). The output is
// shaped like an agent's terminal: build and test lines with a few box-drawing and symbol
// characters, and an error every few hundred lines. Target: the find within 3x of the scan.
// The general matcher (Unicode character rules over the whole text) is shown beside them.
//
// Run: terminal_find_bench --benchmark_repetitions=5 (repetitions interleaved); the size in MiB
// from TERMINAL_FIND_MIB (default 10).

#include "BenchSupport.hpp"

#include "app/terminal/TerminalFindMatcher.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

using namespace tolvan;

namespace {

const std::string& output() {
    static const std::string text = [] {
        const std::size_t size =
            static_cast<std::size_t>(bench::countFromEnvironment("TERMINAL_FIND_MIB", 10)) << 20;
        std::mt19937 random(7);
        std::string out;
        out.reserve(size + 256);
        std::size_t line = 0;
        while (out.size() < size) {
            ++line;
            const unsigned n = random() % 1000;
            if (line % 400 == 0)
                out += "src/notes/Storage.cpp:" + std::to_string(n) +
                       ": Error: use of undeclared identifier 'store'\n";
            else if (line % 50 == 0)
                out += "\xe2\x8f\xba Ran " + std::to_string(n) +
                       " tests \xe2\x94\x80\xe2\x94\x80 all passed\n";
            else if (line % 7 == 0)
                out += "  \xe2\x8e\xbf  Wrote " + std::to_string(n) +
                       " lines to notes/Storage.cpp\r\n";
            else
                out += "[" + std::to_string(10 + n % 50) + "/" + std::to_string(200 + n) +
                       "] Building CXX object src/notes/CMakeFiles/notes.dir/Part" +
                       std::to_string(n) + ".cpp.o\n";
        }
        return out;
    }();
    return text;
}

const std::string query = "error";

void Find(benchmark::State& state) {
    const std::string& text = output();
    std::size_t found = 0;
    for (auto _ : state) {
        auto matches = TerminalFindMatcher::matches(text, query);
        found = matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Memmem(benchmark::State& state) {
    const std::string& text = output();
    const std::string same = "Error"; // the case the text holds, so both count the same hits
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        const char* at = text.data();
        const char* end = text.data() + text.size();
        while (const void* hit =
                   memmem(at, static_cast<std::size_t>(end - at), same.data(), same.size())) {
            ++found;
            at = static_cast<const char*>(hit) + same.size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void GeneralMatcher(benchmark::State& state) {
    const std::string& text = output();
    std::size_t found = 0;
    for (auto _ : state) {
        auto matches = TerminalRecentOutputMatcher::matches(text, query);
        found = matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(Find)->Unit(benchmark::kMillisecond);
BENCHMARK(Memmem)->Unit(benchmark::kMillisecond);
BENCHMARK(GeneralMatcher)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    bench::initializeInterleaved(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
