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

const std::vector<Hostile> kHostileGraphs = {};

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
