// Parse plus serialise of a 1 MB multiplexer-style document through PanexJSON, next to simdjson
// parsing the same bytes, and simdjson parsing and writing them.

#include "panexkit/PanexJSON.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

namespace {

/// About 1 MB of what the multiplexer sends: a session snapshot with panes, tabs and agents,
/// with nested objects, arrays, strings with escapes and non-ASCII text, and numbers.
const std::string& document() {
    static const std::string text = [] {
        using panex::PanexJSON;
        PanexJSON::Array panes;
        // The size the array of panes serialises to, kept as panes are added: serialising the
        // whole array after each one made building the document take seconds.
        std::size_t arraySize = 1; // "["
        for (int i = 0; panes.size() < 100000; ++i) {
            PanexJSON pane = PanexJSON::object({
                {"pane_id", "p" + std::to_string(i)},
                {"tab_id", "t" + std::to_string(i / 4)},
                {"workspace_id", "w" + std::to_string(i / 16)},
                {"title", "build \"release\" \xE2\x80\x94 caf\xC3\xA9 #" + std::to_string(i)},
                {"cwd", "/home/user/src/project-" + std::to_string(i % 37)},
                {"cols", 80 + i % 120},
                {"rows", 24 + i % 50},
                {"focused", i % 7 == 0},
                {"ratio", 0.5 + (i % 10) / 17.0},
                {"agent", i % 3
                              ? PanexJSON::object({{"kind", "claude"},
                                                   {"status", "working"},
                                                   {"session_id", "s-" + std::to_string(i * 7919)},
                                                   {"updated_unix", 1765900000 + i}})
                              : PanexJSON()},
                {"tags", PanexJSON::array({"a", "b", i})},
            });
            arraySize += pane.serialized().size() + 1; // the pane and "," or "]"
            panes.push_back(std::move(pane));
            if (arraySize >= 1'000'000)
                break;
        }
        return PanexJSON::object({{"snapshot", PanexJSON::object({{"panes", panes}})}})
            .serialized();
    }();
    return text;
}

void PanexJSONParseAndSerialise(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        panex::PanexJSON value = panex::PanexJSON::parse(text);
        std::string written = value.serialized();
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(PanexJSONParseAndSerialise)->Unit(benchmark::kMicrosecond);

void PanexJSONParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        panex::PanexJSON value = panex::PanexJSON::parse(text);
        benchmark::DoNotOptimize(&value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(PanexJSONParse)->Unit(benchmark::kMicrosecond);

void PanexJSONSerialise(benchmark::State& state) {
    const panex::PanexJSON value = panex::PanexJSON::parse(document());
    for (auto _ : state) {
        std::string written = value.serialized();
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(PanexJSONSerialise)->Unit(benchmark::kMicrosecond);

void SimdjsonParse(benchmark::State& state) {
    const std::string& text = document();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        // The same input as PanexJSON gets: a string that still needs padding.
        simdjson::padded_string padded(text);
        simdjson::dom::element root;
        if (parser.parse(padded).get(root))
            state.SkipWithError("simdjson refused the document");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SimdjsonParse)->Unit(benchmark::kMicrosecond);

// The peer of the round trip: simdjson's own parse, then its own writer of the parsed document.
void SimdjsonParseAndToString(benchmark::State& state) {
    const std::string& text = document();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::padded_string padded(text);
        simdjson::dom::element root;
        if (parser.parse(padded).get(root))
            state.SkipWithError("simdjson refused the document");
        std::string written = simdjson::to_string(root);
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SimdjsonParseAndToString)->Unit(benchmark::kMicrosecond);

} // namespace
