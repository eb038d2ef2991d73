/*
 * Converts between graph features and text through one table, where a row's index equals the
 * numeric value of its enumeration case. Parsing searches the table and casts the row index back
 * to a case, while the two lookups index it directly with the case. The rows must therefore stay
 * in the declaration order of GraphFeature.
 */
#include "layoutkernel/core/GraphFeature.hpp"

#include <array>
#include <cctype>

namespace layout {

namespace {
// The lower and underscore spellings must be all lowercase, because they are compared with text
// that has already been lowered.
struct FeatureInfo {
    const char* raw;
    const char* lower;
    const char* underscore;
    const char* description;
};
constexpr std::array<FeatureInfo, 8> kFeatures{{
    {"selfLoops", "selfloops", "self_loops", "Edges connecting a node with itself."},
    {"insideSelfLoops", "insideselfloops", "inside_self_loops",
     "Self-loops routed through a node instead of around it."},
    {"multiEdges", "multiedges", "multi_edges",
     "Multiple edges with the same source and target node."},
    {"edgeLabels", "edgelabels", "edge_labels", "Labels that are associated with edges."},
    {"ports", "ports", "ports", "Edges are connected to nodes over ports."},
    {"compound", "compound", "compound",
     "Edges that connect nodes from different hierarchy levels and are incident to compound "
     "nodes."},
    {"clusters", "clusters", "clusters",
     "Edges that connect nodes from different clusters, but not the cluster parent nodes."},
    {"disconnected", "disconnected", "disconnected", "Multiple connected components."},
}};
} // namespace

std::optional<GraphFeature> graphFeatureFromRawValue(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // For example, "Self_Loops" becomes "self_loops", equals the underscore form of row 0 and
    // yields selfLoops.
    for (std::size_t i = 0; i < kFeatures.size(); ++i)
        if (lower == kFeatures[i].lower || lower == kFeatures[i].underscore)
            return static_cast<GraphFeature>(i);
    return std::nullopt;
}

std::string_view rawValue(GraphFeature feature) {
    return kFeatures[static_cast<std::size_t>(feature)].raw;
}

std::string_view getDescription(GraphFeature feature) {
    return kFeatures[static_cast<std::size_t>(feature)].description;
}

} // namespace layout
