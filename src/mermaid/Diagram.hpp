#pragma once
// The diagram-level types every Mermaid stage shares: the kind of a diagram, a parsed diagram of
// any kind, and a laid-out diagram with its positioned content.

#include "mermaid/DiagramContents.hpp"
#include "mermaid/layout/PositionedRecords.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/SequenceDiagram.hpp"
#include "mermaid/parse/XYChart.hpp"

#include <any>
#include <array>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
/// The kind whose raw value is exactly `raw` (letter case counts, nothing trimmed); none for any
/// other text.
std::optional<DiagramType> diagramTypeFromRaw(std::string_view raw);
/// Every kind in declaration order.
inline constexpr std::array<DiagramType, 6> allDiagramTypes{
    DiagramType::flowchart,    DiagramType::stateDiagram, DiagramType::sequenceDiagram,
    DiagramType::classDiagram, DiagramType::erDiagram,    DiagramType::xyChart};

/// The parsed model of each kind, one case per kind. Flowcharts and state diagrams share the
/// graph model; their cases tell them apart.
struct FlowchartPayload {
    graph::MermaidGraph model;
};
struct StateDiagramPayload {
    graph::MermaidGraph model;
};
struct SequenceDiagramPayload {
    SequenceDiagram model;
};
struct ClassDiagramPayload {
    ClassDiagram model;
};
struct ErDiagramPayload {
    ErDiagram model;
};
struct XYChartPayload {
    XYChart model;
};
using DiagramPayload = std::variant<FlowchartPayload, StateDiagramPayload, SequenceDiagramPayload,
                                    ClassDiagramPayload, ErDiagramPayload, XYChartPayload>;

/// A parsed diagram of any kind. The payload holds the kind's own model: a graph::MermaidGraph
/// for flowcharts and state diagrams, the other kinds' records for theirs.
struct MermaidGraph {
    DiagramType type = DiagramType::flowchart;
    std::any payload;

    /// The payload as the model of the kind `type` names, in that kind's case; none when the
    /// payload is empty or holds another type. Made anew (a copy) on every call.
    std::optional<DiagramPayload> typedPayload() const;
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
    PositionedGraph(MermaidGraph diagram, double width, double height, PositionedContent content);

    // Copies of one list of the content: present only for the case that holds it (flowchart
    // lists also for a state diagram). The sequence lifelines, activations and notes are empty
    // for every other case instead.
    std::optional<std::vector<PositionedNodePayload>> flowchartNodes() const;
    std::optional<std::vector<PositionedEdgePayload>> flowchartEdges() const;
    std::optional<std::vector<PositionedGroupPayload>> flowchartGroups() const;
    std::optional<std::vector<PositionedClassNode>> classNodes() const;
    std::optional<std::vector<PositionedClassRelationship>> classRelationships() const;
    std::optional<std::vector<PositionedErEntity>> erEntities() const;
    std::optional<std::vector<PositionedErRelationship>> erRelationships() const;
    std::optional<std::vector<PositionedSequenceActor>> sequenceActors() const;
    std::optional<std::vector<PositionedSequenceMessage>> sequenceMessages() const;
    std::optional<std::vector<PositionedSequenceBlock>> sequenceBlocks() const;
    std::vector<SequenceLifeline> seqLifelines() const;
    std::vector<SequenceActivation> seqActivations() const;
    std::vector<PositionedSequenceNote> seqNotes() const;
    std::optional<PositionedXYChart> xyChartData() const;
};

/// A node's id and its inline styles ("fill", "stroke", "color", ...), as the theme's node
/// colour lookups read them.
struct MermaidNode {
    std::string id;
    std::map<std::string, std::string> inlineStyles;
};

/// The module's own error. Nothing raises it: the stages throw their own errors.
struct CorvaneError : std::exception {
    enum class Kind { notYetImplemented };
    Kind kind = Kind::notYetImplemented;
    std::string text;

    explicit CorvaneError(std::string text_, Kind kind_ = Kind::notYetImplemented)
        : kind(kind_), text(std::move(text_)) {}
    const char* what() const noexcept override { return text.c_str(); }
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
