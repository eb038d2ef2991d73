#pragma once
// ER diagrams laid out left to right by the layout kernel with orthogonal edges, in three steps
// that the native and SVG entries also call one by one.

#include "mermaid/parse/ErDiagram.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace layout {
class Dictionary;
class Value;
} // namespace layout

namespace mermaid {

struct RenderOptions;
struct LayoutControl;

struct ErDavPoint {
    double x = 0, y = 0;
    bool operator==(const ErDavPoint&) const = default;
    static std::optional<ErDavPoint> fromDavJson(const layout::Value* value);
};

struct ErDavSection {
    ErDavPoint startPoint;
    ErDavPoint endPoint;
    std::optional<std::vector<ErDavPoint>> bendPoints;
    bool operator==(const ErDavSection&) const = default;
    layout::Dictionary toDavJson() const;
    static std::optional<ErDavSection> fromDavJson(const layout::Value* value);
};

struct ErDavLabel {
    std::string text;
    double width = 0, height = 0;
    std::optional<double> x, y;
    bool operator==(const ErDavLabel&) const = default;
    layout::Dictionary toDavJson() const;
    static std::optional<ErDavLabel> fromDavJson(const layout::Value* value);
};

struct ErDavEdge {
    std::string id;
    std::vector<std::string> sources;
    std::vector<std::string> targets;
    std::optional<std::vector<ErDavLabel>> labels;
    std::optional<std::vector<ErDavSection>> sections;
    bool operator==(const ErDavEdge&) const = default;
    layout::Dictionary toDavJson() const;
    static std::optional<ErDavEdge> fromDavJson(const layout::Value* value);
};

/// A node of the kernel graph in the ER layout's own records; the root holds the entities.
struct ErDavNode {
    std::string id;
    std::optional<double> width, height, x, y;
    std::optional<std::map<std::string, std::string>> layoutOptions;
    std::optional<std::vector<ErDavNode>> children;
    std::optional<std::vector<ErDavEdge>> edges;
    bool operator==(const ErDavNode&) const = default;
    layout::Dictionary toDavJson() const;
    static std::optional<ErDavNode> fromDavJson(const layout::Value* value);
};

/// Entity sizes by id (width, height).
using ErSizeMap = std::map<std::string, std::pair<double, double>>;

/// The kernel graph of the diagram (root "root", one node per entity, edges "e0", "e1", ...)
/// and the measured entity sizes.
std::pair<ErDavNode, ErSizeMap> buildErDavGraph(const ErDiagram& diagram);

/// Lays the graph out on the shared kernel instance within the control's limit (30 s unless
/// given). Throws the kernel's errors (a time-out naming the limit), LayoutCancelledError, and
/// DAVError::invalidResult when the returned graph cannot be read.
ErDavNode runErDavLayout(const ErDavNode& root, const LayoutControl& control);

/// The positioned diagram from the laid-out graph. Throws DAVError::invalidResult when the
/// graph lacks its size or an entity's position.
PositionedErDiagram decodeErDavResult(const ErDavNode& root, const ErDiagram& diagram,
                                      const ErSizeMap& sizes);

/// The three steps; an empty diagram is 0 × 0 without a kernel run. Options are not read.
PositionedErDiagram layoutErDiagramSync(const ErDiagram& diagram, const RenderOptions& options,
                                        const LayoutControl& control);
PositionedErDiagram layoutErDiagramSync(const ErDiagram& diagram, const RenderOptions& options);

} // namespace mermaid
