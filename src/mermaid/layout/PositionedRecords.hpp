#pragma once
// The laid-out records of a flowchart or state diagram as the renderers read them: shapes and
// line styles as text, coordinates absolute with y growing downward.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mermaid {

struct PositionedPointPayload {
    double x = 0;
    double y = 0;
};

/// One laid-out node: top-left corner, size, and the node's shape as its raw text.
struct PositionedNodePayload {
    std::string id;
    std::string label;
    std::string shape;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::map<std::string, std::string> inlineStyle;
};

/// One edge: its route from source to target (empty when the layout gave none) and label centre.
struct PositionedEdgePayload {
    std::string source;
    std::string target;
    std::optional<std::string> label;
    std::string style; ///< "solid", "dotted" or "thick"
    bool hasArrowStart = false;
    bool hasArrowEnd = false;
    std::vector<PositionedPointPayload> points;
    std::optional<PositionedPointPayload> labelPosition;
    std::optional<std::map<std::string, std::string>> inlineStyle;
};

/// One subgraph box, absolute at every depth, with the boxes of its nested subgraphs.
struct PositionedGroupPayload {
    std::string id;
    std::string label;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double headerHeight = 28;
    std::vector<PositionedGroupPayload> children;
};

} // namespace mermaid
