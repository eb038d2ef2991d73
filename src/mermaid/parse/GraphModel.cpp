/*
 * Converts the graph enums to their raw texts and back through one table per enum, and builds an
 * id lookup over a graph's nodes. The rawValue overloads index a table with the enumerator's value
 * and the FromRaw functions search the same table, so both directions agree as long as the tables
 * keep the order of the enums.
 */
#include "mermaid/parse/GraphModel.hpp"

#include <array>

namespace mermaid::graph {

namespace graph_model {

// Entry i is the text of enumerator i, so a new enumerator needs its text at the same position and
// a larger count. A count above the number of texts leaves empty entries, which an empty raw text
// would match.
constexpr std::array<std::string_view, 5> directionTexts{"TD", "TB", "LR", "BT", "RL"};
constexpr std::array<std::string_view, 16> shapeTexts{
    "rectangle",    "rounded",   "diamond",    "stadium",    "circle",    "subroutine",
    "doublecircle", "hexagon",   "cylinder",   "asymmetric", "trapezoid", "trapezoid-alt",
    "state-start",  "state-end", "lean-right", "lean-left"};
constexpr std::array<std::string_view, 3> styleTexts{"solid", "dotted", "thick"};

template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::string_view, N>& texts, std::string_view raw) {
    // "LR" is found at index 2, which casts to Direction::LR.
    for (std::size_t i = 0; i < N; ++i)
        if (texts[i] == raw)
            return static_cast<E>(i);
    return std::nullopt;
}

} // namespace graph_model

std::string_view rawValue(Direction value) {
    return graph_model::directionTexts[static_cast<std::size_t>(value)];
}
std::string_view rawValue(NodeShape value) {
    return graph_model::shapeTexts[static_cast<std::size_t>(value)];
}
std::string_view rawValue(EdgeStyle value) {
    return graph_model::styleTexts[static_cast<std::size_t>(value)];
}

std::optional<Direction> directionFromRaw(std::string_view raw) {
    return graph_model::fromRaw<Direction>(graph_model::directionTexts, raw);
}
std::optional<NodeShape> nodeShapeFromRaw(std::string_view raw) {
    return graph_model::fromRaw<NodeShape>(graph_model::shapeTexts, raw);
}
std::optional<EdgeStyle> edgeStyleFromRaw(std::string_view raw) {
    return graph_model::fromRaw<EdgeStyle>(graph_model::styleTexts, raw);
}

std::unordered_map<std::string, MermaidNode> MermaidGraph::nodesById() const {
    std::unordered_map<std::string, MermaidNode> byId;
    byId.reserve(nodesInOrder.size());
    // A plain insert would keep the first node of a repeated id instead of the last.
    for (const auto& entry : nodesInOrder)
        byId.insert_or_assign(entry.id, entry.node);
    return byId;
}

} // namespace mermaid::graph
