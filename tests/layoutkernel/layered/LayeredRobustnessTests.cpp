// Small graphs on which the whole layered layout once failed when its phases and processors ran
// together: each must be laid out without an error, with finite numbers only, and give the same
// bytes when laid out again.

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace layeredrobustnesstests {

using namespace layout;

namespace {

// Walks the value tree with an explicit stack of pointers, so nesting depth costs heap memory and
// not call stack. The pointers lead into output, which must stay alive and unchanged during the
// walk. The first NaN or infinity ends it with false; a tree without any number gives true.
bool allFinite(const Value& output) {
    std::vector<const Value*> pending{&output};
    while (!pending.empty()) {
        const Value* v = pending.back();
        pending.pop_back();
        // The pointer test comes before the dereference, so a value that holds no double skips the
        // finiteness check. It then falls through to the container tests below, where a plain text
        // or boolean pushes nothing.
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

// 1e308 is still a finite double, since the largest is about 1.8e308, but two of them added give
// infinity. That is how two such widths in a row, or the distance from -1e308 to 1e308, leave the
// finite range although the input itself is valid.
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
    {"network-simplex placement counted nodes per coordinate, allocating one entry per unit",
     R"({"layoutOptions":{"dav.layered.nodePlacement.strategy":"NETWORK_SIMPLEX",
                          "dav.spacing.edgeNode":1e15},
         "children":[{"id":"a","width":10,"height":10,"ports":[{"id":"p"}]},{"id":"b"}],
         "edges":[{"id":"e","sources":["p"],"targets":["b"],"labels":[{"text":"l","width":5,"height":5}]},
                  {"id":"f","sources":["a"],"targets":["b"]}]})"},
    {"a graph padding of the largest size written as text overflowed the graph's size",
     R"({"layoutOptions":{"dav.padding":"[top=1e308,left=1e308,bottom=1e308,right=1e308]"},
         "children":[{"id":"a"},{"id":"b"}],"edges":[{"id":"e","sources":["a"],"targets":["b"]}]})"},
    {"a thoroughness near the integer limit overflows the layering's iteration limit",
     R"({"layoutOptions":{"dav.layered.thoroughness":1e308},"children":[{"id":"a"},{"id":"b"}],
         "edges":[{"id":"e","sources":["a"],"targets":["b"]}]})"},
};

// Spacings of the largest finite sizes, each on a graph with node and edge labels, a self loop
// and a node with two successors, overflowed the sums over a layer or between layers.
const char* const kSpacedGraph =
    R"("children":[{"id":"a","width":10,"height":10,"labels":[{"text":"n","width":4,"height":4}]},
                   {"id":"b","width":10,"height":10},{"id":"c","width":10,"height":10}],
       "edges":[{"id":"e","sources":["a"],"targets":["b"],"labels":[{"text":"l","width":5,"height":5}]},
                {"id":"f","sources":["a"],"targets":["c"]},{"id":"g","sources":["a"],"targets":["a"]}])";
// Each entry is a bare JSON member without braces, because the test pastes it between the braces
// of layoutOptions. The negative values push the same sums towards minus infinity.
const char* const kHugeSpacings[] = {
    R"("dav.layered.spacing.nodeNodeBetweenLayers":1e308)",
    R"("dav.layered.spacing.edgeNodeBetweenLayers":1e308)",
    R"("dav.spacing.portPort":1e308)",
    R"("dav.spacing.portPort":-1e308)",
    R"("dav.spacing.labelLabel":-1e308)",
};

TEST(LayeredRobustness, HostileGraphsAreLaidOutSoundlyAndAlike) {
    // One instance lays out every graph twice, so state left behind by a first run would show up
    // as a difference in the second.
    DAV dav;
    for (const Hostile& h : kHostileGraphs) {
        SCOPED_TRACE(h.fault);
        Value input = parseJson(h.graph);
        // Declared outside the macro's block so that both texts are still in scope for the
        // comparison after it.
        std::string first, second;
        // An exception ends the whole test here, so the graphs after the failing one are not tried
        // in that run; the trace names the one that threw.
        ASSERT_NO_THROW({
            Value output(dav.layout(*input.dictionaryValue(), std::nullopt, 60));
            EXPECT_TRUE(allFinite(output));
            first = writeJson(output);
            second = writeJson(Value(dav.layout(*input.dictionaryValue(), std::nullopt, 60)));
        });
        EXPECT_EQ(first, second);
    }
}

TEST(LayeredRobustness, HugeSpacingsKeepTheLayoutFinite) {
    DAV dav;
    for (const char* spacing : kHugeSpacings) {
        SCOPED_TRACE(spacing);
        // The graph text starts at its "children" member, so the opening brace, the options and
        // the closing brace are added here. The result reads
        // {"layoutOptions":{"dav.spacing.portPort":1e308},"children":[...],"edges":[...]}.
        Value input =
            parseJson(std::string(R"({"layoutOptions":{)") + spacing + "}," + kSpacedGraph + "}");
        ASSERT_NO_THROW({
            Value output(dav.layout(*input.dictionaryValue(), std::nullopt, 60));
            EXPECT_TRUE(allFinite(output)) << writeJson(output);
        });
    }
}

} // namespace

} // namespace layeredrobustnesstests
