#pragma once
// Small helpers the parser and layout tests share.

#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <any>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid_test {

/// A file's whole text (empty when it cannot be read).
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The parsed flowchart or state-diagram model of a text.
inline mermaid::graph::MermaidGraph parseGraph(std::string_view text) {
    mermaid::MermaidGraph parsed = mermaid::parseMermaid(text);
    return std::any_cast<mermaid::graph::MermaidGraph>(parsed.payload);
}

/// Node ids in order.
inline std::vector<std::string> nodeIds(const mermaid::graph::MermaidGraph& g) {
    std::vector<std::string> ids;
    for (const auto& entry : g.nodesInOrder)
        ids.push_back(entry.id);
    return ids;
}

/// Edges as "source->target" texts, in order.
inline std::vector<std::string> edgePairs(const mermaid::graph::MermaidGraph& g) {
    std::vector<std::string> pairs;
    for (const auto& edge : g.edges)
        pairs.push_back(edge.source + "->" + edge.target);
    return pairs;
}

} // namespace mermaid_test
