#pragma once
// The diagram-level types every Mermaid stage shares: the kind of a diagram, a parsed diagram of
// any kind, and a laid-out diagram with its positioned content.

#include "mermaid/DiagramContents.hpp"
#include "mermaid/layout/PositionedRecords.hpp"

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mermaid {

enum class DiagramType {
    flowchart,
    stateDiagram,
    sequenceDiagram,
    classDiagram,
    erDiagram,
    xyChart
};

/// "flowchart", "stateDiagram", "sequenceDiagram", "classDiagram", "erDiagram", "xyChart".
std::string_view rawValue(DiagramType type);

/// A parsed diagram of any kind. The payload holds the kind's own model: a graph::MermaidGraph
/// for flowcharts and state diagrams, the other kinds' records for theirs.
struct MermaidGraph {
    DiagramType type = DiagramType::flowchart;
    std::any payload;
};

/// The positioned content of a flowchart.
struct FlowchartContent {
    std::vector<PositionedNodePayload> nodes;
    std::vector<PositionedEdgePayload> edges;
    std::vector<PositionedGroupPayload> groups;
};

/// The positioned content of a state diagram (the same records as a flowchart).
struct StateDiagramContent {
    std::vector<PositionedNodePayload> nodes;
    std::vector<PositionedEdgePayload> edges;
    std::vector<PositionedGroupPayload> groups;
};

/// One case per diagram kind (std::monostate: no content).
using PositionedContent =
    std::variant<std::monostate, FlowchartContent, StateDiagramContent, SequenceDiagramContent,
                 ClassDiagramContent, ErDiagramContent, XYChartContent>;

/// The empty content of a diagram kind.
PositionedContent emptyContent(DiagramType type);

/// A laid-out diagram.
struct PositionedGraph {
    MermaidGraph diagram;
    double width = 0;
    double height = 0;
    PositionedContent content;

    PositionedGraph() = default;
    /// Fills content with the empty content of the diagram's kind.
    PositionedGraph(MermaidGraph diagram, double width, double height);
};

/// The native renderer's spacings for the flowchart layout.
struct LayoutConfig {
    double padding = 40;
    double nodeSpacing = 28;
    double layerSpacing = 48;
    double componentSpacing = 20;
};

/// The SVG entry's options. The layouts accept them and read none of their fields.
struct RenderOptions {
    std::optional<std::string> bg, fg, line, accent, muted, surface, border, font;
    std::optional<bool> transparent, interactive;
};

} // namespace mermaid
