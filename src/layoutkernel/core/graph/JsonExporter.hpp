#pragma once
// Writes a laid-out kernel graph back as a JSON-style dictionary.

#include "layoutkernel/core/Value.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"

namespace layout {

/// Writes geometry, structure, edge sections and the plain-typed options (texts, numbers,
/// booleans) of a graph, in the order of the model's lists. Cannot fail.
class JsonExporter {
public:
    Dictionary exportGraph(const DavNode& root) const;
};

} // namespace layout
