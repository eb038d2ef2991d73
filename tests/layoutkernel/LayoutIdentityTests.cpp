// The layout of a fixed corpus of graphs (the graphs the tests use, the fuzz seeds, and generated
// graphs under each placer, router, direction, cycle breaker and layerer) must stay byte-identical
// to the recorded output. Moving or reorganising code must never change a drawing; a deliberate
// change of behaviour re-records the outputs: run this test with
// TOLVAN_LAYOUT_IDENTITY_RECORD=<folder> and copy the files written there into identity/expected.

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace layoutidentitytests {

namespace {

namespace fs = std::filesystem;

const fs::path kIdentityDir = fs::path(TOLVAN_SOURCE_DIR) / "tests/layoutkernel/identity";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The JSON text of the layout, or the refusal the kernel gave, as one comparable text.
std::string layoutText(layout::DAV& dav, const std::string& input) {
    layout::Value value;
    try {
        value = layout::parseJson(input);
    } catch (const layout::JsonTextError& error) {
        return std::string("unreadable: ") + error.what() + "\n";
    }
    const layout::Dictionary* graph = value.dictionaryValue();
    if (!graph)
        return "not a graph\n";
    try {
        return layout::writeJson(layout::Value(dav.layout(*graph, std::nullopt, 600))) + "\n";
    } catch (const layout::DAVError& error) {
        return std::string("refused: ") + error.what() + "\n";
    }
}

TEST(LayoutIdentity, EveryCorpusGraphLaysOutToTheRecordedBytes) {
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(kIdentityDir / "graphs"))
        inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());

    const char* record = std::getenv("TOLVAN_LAYOUT_IDENTITY_RECORD");
    layout::DAV dav;
    for (const fs::path& input : inputs) {
        std::string actual = layoutText(dav, readFile(input));
        if (record) {
            std::ofstream(fs::path(record) / input.filename(), std::ios::binary) << actual;
            continue;
        }
        fs::path expected = kIdentityDir / "expected" / input.filename();
        ASSERT_TRUE(fs::exists(expected)) << "no recorded output for " << input.filename();
        // Compared as whole texts, so a failure names the graph without dumping both drawings.
        EXPECT_TRUE(actual == readFile(expected))
            << input.filename() << " lays out differently from its recorded output";
    }
}

} // namespace

} // namespace layoutidentitytests
