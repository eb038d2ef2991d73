// Small graphs on which the whole layered layout once failed when its phases and processors ran
// together: each must be laid out without an error, with finite numbers only, and give the same
// bytes when laid out again.

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/JsonText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace layout;

namespace {

// Walks the value tree with its own stack of pointers into output, so output must stay unchanged
// during the call. Strings and empty containers add nothing to the stack, and the first infinity
// or NaN ends the walk.
bool allFinite(const Value& output) {
    std::vector<const Value*> pending{&output};
    while (!pending.empty()) {
        const Value* v = pending.back();
        pending.pop_back();
        if (const double* d = v->doubleValue(); d && !std::isfinite(*d))
            return false;
        if (const Array* array = v->arrayValue())
            for (const Value& element : *array)
                pending.push_back(&element);
        if (const Dictionary* dict = v->dictionaryValue())
            for (const auto& [key, element] : *dict)
                pending.push_back(&element);
    }
    return true;
}

struct Hostile {
    const char* fault; // what went wrong before
    const char* graph;
};

// 1e308 is still a finite double, but two such widths add up to 2e308, past the largest double of
// about 1.8e308. The distance from 1e308 to -1e308 overflows in the same way, so a plain sum or
// difference of these inputs is infinite.
const std::vector<Hostile> kHostileGraphs = {
    {"an unconnected graph port scaled by the graph's zero width",
     R"({"ports":[{"id":"p"}],"children":[{"id":"a"}]})"},
    {"two nodes of the largest width side by side overflow the graph's width",
     R"({"children":[{"id":"a","width":1e308,"height":1},{"id":"b","width":1e308,"height":1}],
         "edges":[{"id":"e","sources":["a"],"targets":["b"]}]})"},
    {"interactive coordinates at both ends of the number line overflow their distance",
     R"({"layoutOptions":{"dav.layered.nodePlacement.strategy":"INTERACTIVE",
                          "dav.layered.crossingMinimization.strategy":"INTERACTIVE"},
         "children":[{"id":"a","x":1e308,"y":-1e308},{"id":"b","x":-1e308,"y":1e308}],
         "edges":[{"id":"e","sources":["a"],"targets":["b"]}]})"},
};

// Both layouts run on the same DAV, so state left behind by the first run can show up as different
// bytes in the second. Each graph text must hold a JSON object, since dictionaryValue() is
// dereferenced without a check.
TEST(LayeredRobustness, HostileGraphsAreLaidOutSoundlyAndAlike) {
    DAV dav;
    for (const Hostile& h : kHostileGraphs) {
        SCOPED_TRACE(h.fault);
        Value input = parseJson(h.graph);
        std::string first, second;
        ASSERT_NO_THROW({
            Value output(dav.layout(*input.dictionaryValue(), std::nullopt, 60));
            EXPECT_TRUE(allFinite(output));
            first = writeJson(output);
            second = writeJson(Value(dav.layout(*input.dictionaryValue(), std::nullopt, 60)));
        });
        EXPECT_EQ(first, second);
    }
}

} // namespace
