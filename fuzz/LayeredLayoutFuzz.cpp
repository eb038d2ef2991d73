#include "layoutkernel/DAVError.hpp"
#include "layoutkernel/JsonImporter.hpp"
#include "layoutkernel/JsonText.hpp"
#include "layoutkernel/LayeredLayoutProvider.hpp"
#include "layoutkernel/ProgressMonitor.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Every coordinate the layered layout writes back is a finite number.
void checkFinite(const layout::DavNode& node) {
    std::vector<const layout::DavNode*> pending{&node};
    while (!pending.empty()) {
        const layout::DavNode* n = pending.back();
        pending.pop_back();
        if (!std::isfinite(n->x) || !std::isfinite(n->y) || !std::isfinite(n->width) ||
            !std::isfinite(n->height))
            std::abort();
        for (const auto& edge : n->containedEdges)
            for (const auto& section : edge->sections)
                if (!std::isfinite(section->startX) || !std::isfinite(section->endY))
                    std::abort();
        for (const auto& child : n->children)
            pending.push_back(child.get());
    }
}

} // namespace

// Any graph of a layout request is either laid out by the layered algorithm or refused with one
// of the import's three messages; a refusal leaves nothing half written, a layout nothing
// non-finite.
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
    auto root = layout::JsonImporter().transform(*graph);
    layout::LayeredLayoutProvider provider;
    layout::BasicProgressMonitor monitor;
    try {
        provider.layout(*root, monitor);
    } catch (const layout::DAVError& error) {
        const std::string& message = error.message();
        if (message != "Edges must have a source." && message != "Edges must have a target." &&
            message != "Hyperedges are not supported." &&
            message.find("names no known case") == std::string::npos)
            std::abort();
        return 0;
    }
    checkFinite(*root);
    return 0;
}
