#include "layoutkernel/DAV.hpp"
#include "layoutkernel/JsonText.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every number the layout writes back (positions, sizes, bend points, label and port places) is
// finite.
bool allFinite(const layout::Value& output) {
    std::vector<const layout::Value*> pending{&output};
    while (!pending.empty()) {
        const layout::Value* v = pending.back();
        pending.pop_back();
        if (const double* d = v->doubleValue(); d && !std::isfinite(*d))
            return false;
        if (const layout::Array* array = v->arrayValue())
            for (const layout::Value& element : *array)
                pending.push_back(&element);
        if (const layout::Dictionary* dict = v->dictionaryValue())
            for (const auto& [key, element] : *dict)
                pending.push_back(&element);
    }
    return true;
}

// The refusals a user can cause with a malformed graph or option; any other error is a fault of
// the layout itself (an exception from deep inside a phase surfaces as a runtime error too).
bool isInputRefusal(const std::string& message) {
    for (std::string_view known :
         {"Edges must have a source.", "Edges must have a target.", "Hyperedges are not supported.",
          "names no known case", "Invalid option", "Layout algorithm '", "Topdown",
          "top-down node type", "The size defined by the parent", "size categories",
          "Size category", "cannot be parsed as numbers", "does not contain any numbers",
          "Exactly two numbers are expected"})
        if (message.find(known) != std::string::npos)
            return true;
    return false;
}

// Lays text out; the output's JSON text, or nothing when the input is refused.
std::optional<std::string> layoutOnce(layout::DAV& dav, const layout::Dictionary& graph) {
    try {
        // No deadline of its own: a layout that runs away must show as the fuzzer's time-out.
        layout::Dictionary output = dav.layout(graph, std::nullopt, 1e6);
        layout::Value value(output);
        if (!allFinite(value)) {
            std::fprintf(stderr, "non-finite number in the layout:\n%s\n",
                         layout::writeJson(value).c_str());
            std::abort();
        }
        return layout::writeJson(value);
    } catch (const layout::DAVError& error) {
        if (error.kind() == layout::DAVError::Kind::runtimeError && isInputRefusal(error.message()))
            return std::nullopt;
        std::fprintf(stderr, "layout failed: %s\n", error.what());
        std::abort();
    }
}

} // namespace

// Any graph of a layout request is either laid out by the layered algorithm or refused with one
// of the input errors; a layout has only finite numbers, and laying the same graph out again
// gives the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    layout::Value value;
    try {
        value = layout::parseJson(text);
    } catch (const layout::JsonTextError&) {
        return 0;
    }
    const layout::Dictionary* graph = value.dictionaryValue();
    if (!graph)
        return 0;
    static layout::DAV dav;
    std::optional<std::string> first = layoutOnce(dav, *graph);
    std::optional<std::string> second = layoutOnce(dav, *graph);
    if (first != second) {
        std::fprintf(stderr, "the same graph laid out twice differs\n");
        std::abort();
    }
    return 0;
}
