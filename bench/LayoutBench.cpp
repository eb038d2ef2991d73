// Typed property reads through the kernel's holders next to a plain struct field read, and the
// JSON graph import plus export of a 5,000-node, 8,000-edge graph next to simdjson parsing the
// same text. Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=5.

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/graph/JsonExporter.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>
#include <vector>

using namespace layout;

namespace {

// Shared by both read benchmarks, so their items per second compare directly.
constexpr int kElements = 1024;

// Only spacingNodeNode is read. The other fields space the values out in memory, so the loop
// strides over whole nodes instead of a dense array of doubles.
struct PlainNode {
    double x, y, width, height;
    double spacingNodeNode;
    int direction;
};

void BM_PlainFieldRead(benchmark::State& state) {
    std::vector<PlainNode> nodes(kElements);
    // Spacings run from 20 to 1043, the same values the holder benchmark stores.
    for (int i = 0; i < kElements; ++i)
        nodes[i] = {1, 2, 3, 4, 20.0 + i, 1};
    for (auto _ : state) {
        double sum = 0;
        for (const PlainNode& node : nodes)
            sum += node.spacingNodeNode;
        // Without this the compiler could drop the summing loop, as nothing else uses the result.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_PlainFieldRead);

void BM_HolderTypedRead(benchmark::State& state) {
    // A node as imported graphs carry it: a handful of options, the one read stored last.
    std::vector<MapPropertyHolder> nodes(kElements);
    for (int i = 0; i < kElements; ++i) {
        nodes[i]
            .setProperty(CoreOptions::DIRECTION, Direction::DOWN)
            .setProperty(CoreOptions::ALGORITHM, std::string("layered"))
            .setProperty(CoreOptions::HIERARCHY_HANDLING, HierarchyHandling::includeChildren)
            .setProperty(CoreOptions::PADDING, std::make_shared<DavPadding>(5.0))
            .setProperty(CoreOptions::SPACING_NODE_NODE, 20.0 + i);
    }
    // Only the lookups are timed. Each result is dereferenced, which relies on the setup above
    // having set the spacing on every holder.
    for (auto _ : state) {
        double sum = 0;
        for (const MapPropertyHolder& node : nodes)
            sum += *node.getProperty(CoreOptions::SPACING_NODE_NODE);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_HolderTypedRead);

/// A graph of 5,000 nodes in 50 compound nodes of 100 and 8,000 edges, as JSON text.
const std::string& graphText() {
    // Built once on first use, so all JSON benchmarks work on identical text.
    static const std::string text = [] {
        std::string out = R"({"id":"root","layoutOptions":{"dav.direction":"DOWN"},"children":[)";
        // Runs on across the groups, which keeps the leaf ids unique. It ends at 50 * 99 = 4,950;
        // the 50 groups themselves bring the total to 5,000 nodes.
        int node = 0;
        for (int group = 0; group < 50; ++group) {
            if (group > 0)
                out += ",";
            out += R"({"id":"g)" + std::to_string(group) + R"(","children":[)";
            for (int k = 0; k < 99; ++k, ++node) {
                if (k > 0)
                    out += ",";
                out += R"({"id":"n)" + std::to_string(node) +
                       R"(","width":80,"height":40,"labels":[{"text":"node )" +
                       std::to_string(node) + R"(","width":50,"height":12}]})";
            }
            out += "]}";
        }
        out += R"(],"edges":[)";
        // Edges sit at the root although their ends lie inside groups, so many of them cross group
        // borders.
        for (int e = 0; e < 8000; ++e) {
            if (e > 0)
                out += ",";
            // Spreads the ends over all leaves without randomness: edge 1 joins n7 to n14. No edge
            // is a self-loop, since 6e + 1 is never a multiple of 4,950. From e = 4,950 on the
            // pairs repeat, so 3,050 edges run parallel to an earlier one.
            int s = (e * 7) % node, t = (e * 13 + 1) % node;
            out += R"({"id":"e)" + std::to_string(e) + R"(","sources":["n)" + std::to_string(s) +
                   R"("],"targets":["n)" + std::to_string(t) + R"("]})";
        }
        out += "]}";
        return out;
    }();
    return text;
}

// Times the full round trip from text to graph and back to text. Throughput counts the input bytes
// only.
void BM_JsonImportExport(benchmark::State& state) {
    const std::string& text = graphText();
    for (auto _ : state) {
        Value value = parseJson(text);
        auto root = JsonImporter().transform(*value.dictionaryValue());
        std::string out = writeJson(JsonExporter().exportGraph(*root));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonImportExport)->Unit(benchmark::kMillisecond);

// The same import and export without reading or writing text, so the gap to BM_JsonImportExport is
// the cost of text handling. One parsed value serves all iterations.
void BM_ImportExportOfDictionary(benchmark::State& state) {
    Value value = parseJson(graphText());
    for (auto _ : state) {
        auto root = JsonImporter().transform(*value.dictionaryValue());
        Dictionary out = JsonExporter().exportGraph(*root);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_ImportExportOfDictionary)->Unit(benchmark::kMillisecond);

void BM_SimdjsonParse(benchmark::State& state) {
    const std::string& text = graphText();
    // Kept across iterations so that its buffers are reused instead of allocated for each parse.
    simdjson::dom::parser parser;
    // simdjson may read a little past the end of its input, so the text is copied once, untimed,
    // into a padded buffer.
    simdjson::padded_string padded(text);
    for (auto _ : state) {
        simdjson::dom::element root;
        auto error = parser.parse(padded).get(root);
        benchmark::DoNotOptimize(error);
    }
    // Same byte count as in BM_JsonImportExport, which makes the two throughputs comparable.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);

} // namespace
