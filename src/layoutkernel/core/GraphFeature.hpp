#pragma once
// The kinds of graph structure a layout algorithm declares it can handle.

#include "layoutkernel/core/Value.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace layout {

enum class GraphFeature {
    selfLoops,
    insideSelfLoops,
    multiEdges,
    edgeLabels,
    ports,
    compound,
    clusters,
    disconnected
};

/// The case for text, matched case-insensitively, also in its underscore form ("self_loops").
std::optional<GraphFeature> graphFeatureFromRawValue(std::string_view text);
/// "selfLoops", "insideSelfLoops", ...
std::string_view rawValue(GraphFeature feature);
/// The English description ("Edges connecting a node with itself.").
std::string_view getDescription(GraphFeature feature);

/// A set of graph features.
struct GraphFeatureSet {
    unsigned bits = 0;
    GraphFeatureSet() = default;
    GraphFeatureSet(std::initializer_list<GraphFeature> features) {
        for (GraphFeature f : features)
            insert(f);
    }
    void insert(GraphFeature f) { bits |= 1u << static_cast<unsigned>(f); }
    bool contains(GraphFeature f) const { return (bits >> static_cast<unsigned>(f)) & 1u; }
    bool operator==(const GraphFeatureSet&) const = default;
};

} // namespace layout
