#include "layoutkernel/DAV.hpp"
#include "layoutkernel/JsonText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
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

std::optional<double> number(const layout::Value* value) {
    if (value == nullptr)
        return std::nullopt;
    if (const double* d = value->doubleValue())
        return *d;
    if (const std::int64_t* i = value->intValue())
        return static_cast<double>(*i);
    return std::nullopt;
}

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

// True when the input asks for nothing that may legitimately bend the geometry rules below: no
// option anywhere, no ports, no nesting, and plain non-negative node sizes.
bool plainGraph(const layout::Dictionary& graph) {
    for (const char* key : {"layoutOptions", "properties", "ports", "labels"})
        if (graph.find(key))
            return false;
    const layout::Value* children = graph.find("children");
    if (children && children->arrayValue())
        for (const layout::Value& child : *children->arrayValue()) {
            const layout::Dictionary* node = child.dictionaryValue();
            if (!node || node->find("children") || node->find("edges") || node->find("ports") ||
                node->find("layoutOptions") || node->find("properties") || node->find("labels"))
                return false;
            for (const char* key : {"width", "height"})
                if (const layout::Value* size = node->find(key);
                    size && !(number(size) && *number(size) >= 0 && *number(size) < 1e6))
                    return false;
        }
    const layout::Value* edges = graph.find("edges");
    if (edges && edges->arrayValue())
        for (const layout::Value& edge : *edges->arrayValue()) {
            const layout::Dictionary* e = edge.dictionaryValue();
            if (!e || e->find("layoutOptions") || e->find("properties") || e->find("labels"))
                return false;
        }
    return true;
}

// The geometry of a laid-out plain graph: no two nodes overlap (nodes of one layer least of
// all), and every edge starts on its source node and ends on its target node.
void checkGeometry(const layout::Dictionary& output) {
    // Every node for the overlaps; an edge's end by id, which names the last node of that id as
    // the kernel's import reads the edges (an id may repeat).
    std::vector<std::pair<std::string, Box>> boxes;
    std::map<std::string, Box> byId;
    const layout::Value* children = output.find("children");
    if (children && children->arrayValue())
        for (const layout::Value& child : *children->arrayValue()) {
            const layout::Dictionary* node = child.dictionaryValue();
            const layout::Value* id = node ? node->find("id") : nullptr;
            if (!id || !id->stringValue())
                continue;
            Box box{number(node->find("x")).value_or(0), number(node->find("y")).value_or(0),
                    number(node->find("width")).value_or(0),
                    number(node->find("height")).value_or(0)};
            boxes.emplace_back(*id->stringValue(), box);
            byId.insert_or_assign(*id->stringValue(), box);
        }
    const double slack = 1e-6;
    for (auto a = boxes.begin(); a != boxes.end(); ++a)
        for (auto b = std::next(a); b != boxes.end(); ++b) {
            const Box& p = a->second;
            const Box& q = b->second;
            double across = std::min(p.x + p.width, q.x + q.width) - std::max(p.x, q.x);
            double down = std::min(p.y + p.height, q.y + q.height) - std::max(p.y, q.y);
            if (across > slack && down > slack) {
                std::fprintf(stderr, "nodes %s and %s overlap\n", a->first.c_str(),
                             b->first.c_str());
                std::abort();
            }
        }
    auto onBox = [&](const layout::Value* point, const Box& box) {
        const layout::Dictionary* p = point ? point->dictionaryValue() : nullptr;
        auto x = p ? number(p->find("x")) : std::nullopt;
        auto y = p ? number(p->find("y")) : std::nullopt;
        const double near = 1e-3 * (1 + box.width + box.height);
        return x && y && *x >= box.x - near && *x <= box.x + box.width + near &&
               *y >= box.y - near && *y <= box.y + box.height + near;
    };
    const layout::Value* edges = output.find("edges");
    if (!edges || !edges->arrayValue())
        return;
    for (const layout::Value& edge : *edges->arrayValue()) {
        const layout::Dictionary* e = edge.dictionaryValue();
        const layout::Value* sections = e ? e->find("sections") : nullptr;
        auto end = [&](const char* key) -> const Box* {
            const layout::Value* list = e ? e->find(key) : nullptr;
            if (!list || !list->arrayValue() || list->arrayValue()->size() != 1)
                return nullptr;
            const std::string* id = list->arrayValue()->front().stringValue();
            auto found = id ? byId.find(*id) : byId.end();
            return found == byId.end() ? nullptr : &found->second;
        };
        const Box* source = end("sources");
        const Box* target = end("targets");
        if (!sections || !sections->arrayValue() || sections->arrayValue()->size() != 1 ||
            !source || !target)
            continue;
        const layout::Dictionary* section = sections->arrayValue()->front().dictionaryValue();
        if (!section)
            continue;
        if (!onBox(section->find("startPoint"), *source) ||
            !onBox(section->find("endPoint"), *target)) {
            std::fprintf(stderr, "an edge does not end on its nodes:\n%s\n",
                         layout::writeJson(layout::Value(output)).c_str());
            std::abort();
        }
    }
}

// Lays text out; the output's JSON text, or nothing when the input is refused.
std::optional<std::string> layoutOnce(layout::DAV& dav, const layout::Dictionary& graph) {
    try {
        // No deadline of its own: a layout that runs away must show as the fuzzer's time-out.
        layout::Dictionary output = dav.layout(graph, std::nullopt, 1e6);
        if (plainGraph(graph))
            checkGeometry(output);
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

layout::DAV& kernel() {
    static layout::DAV dav;
    return dav;
}

} // namespace

// One small layout before the first input, so what the kernel makes on first use exists already:
// the fuzzer neither counts it against the seeds nor takes it for a leak and runs the input again.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    layoutOnce(kernel(),
               *layout::parseJson(R"({"id":"root","children":[{"id":"a","width":10,)"
                                  R"("height":10},{"id":"b","width":10,"height":10}],)"
                                  R"("edges":[{"id":"e","sources":["a"],"targets":["b"]}]})")
                    .dictionaryValue());
    return 0;
}

// Any graph of a layout request is either laid out by the layered algorithm or refused with one
// of the input errors; a layout has only finite numbers, and laying the same graph out again
// gives the same bytes. A plain graph (no options, ports, labels or nesting) is also checked
// for its geometry: no overlapping nodes, edges that start and end on their nodes.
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
    std::optional<std::string> first = layoutOnce(kernel(), *graph);
    std::optional<std::string> second = layoutOnce(kernel(), *graph);
    if (first != second) {
        std::fprintf(stderr, "the same graph laid out twice differs\n");
        std::abort();
    }
    return 0;
}
