#pragma once
// Turns a graph given as a JSON-style dictionary into the kernel graph.

#include "layoutkernel/core/Value.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layout {

/// Reads the kernel's JSON graph format leniently: entries of the wrong type are ignored,
/// unparsable (and non-finite) numbers read as 0, unknown edge ends are skipped. Never fails.
class JsonImporter {
public:
    /// The root node of the graph the dictionary describes.
    std::shared_ptr<DavNode> transform(const Dictionary& root);

    /// The value an option given without metadata is stored as (booleans, numbers and the
    /// recognised enumeration names, content alignments and paddings; other texts unchanged).
    static Value guessValue(const Value& value);
    /// A coordinate or size: numbers, numeric texts and booleans; 0 for anything else and for
    /// values that are not finite.
    static double readNumber(const Value* value);

private:
    void readNodeTree(const Dictionary& dict, const std::shared_ptr<DavNode>& root);
    void readPort(const Dictionary& dict, const std::shared_ptr<DavNode>& node);
    std::shared_ptr<DavLabel> readLabel(const Dictionary& dict);
    void readLabels(const Dictionary& dict, DavGraphElement& owner);
    void readEdge(const Dictionary& dict, const std::shared_ptr<DavNode>& parent);
    void readShape(const Dictionary& dict, DavShape& shape);
    void applyOptions(const Value* options, DavGraphElement& element);

    std::unordered_map<std::string, DavConnectableShape*> shapeIndex_;
    std::vector<std::pair<const Dictionary*, std::shared_ptr<DavNode>>> deferredEdges_;
};

} // namespace layout
