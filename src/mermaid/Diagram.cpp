/*
 * Converts between diagram kinds and their text, and gives typed access to the two type-erased
 * parts of a diagram: the parsed payload held in a std::any and the positioned content held in a
 * variant. The payload is interpreted through the diagram's kind, while the content accessors look
 * only at the case the variant holds. Both hand out copies, so changing a result does not change
 * the diagram.
 */
#include "mermaid/Diagram.hpp"

#include <utility>

namespace mermaid {

std::string_view rawValue(DiagramType type) {
    switch (type) {
    case DiagramType::flowchart:
        return "flowchart";
    case DiagramType::stateDiagram:
        return "stateDiagram";
    case DiagramType::sequenceDiagram:
        return "sequenceDiagram";
    case DiagramType::classDiagram:
        return "classDiagram";
    case DiagramType::erDiagram:
        return "erDiagram";
    case DiagramType::xyChart:
        return "xyChart";
    }
    // Reached only by a value outside the enumerators; each listed kind returns inside the switch.
    return "flowchart";
}

// Searches by way of rawValue, so the two directions cannot drift apart. A new kind has to be
// added to allDiagramTypes as well as to the switch to be found here.
std::optional<DiagramType> diagramTypeFromRaw(std::string_view raw) {
    for (const DiagramType type : allDiagramTypes)
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

namespace {

/// The payload's model of type `Model` in the case `Case`, when the payload holds one.
template <typename Case, typename Model>
std::optional<DiagramPayload> wrapped(const std::any& payload) {
    // The pointer form of any_cast yields null instead of throwing when the payload is empty or
    // holds another type. The match is on the exact type, with no conversion.
    if (const auto* model = std::any_cast<Model>(&payload))
        return DiagramPayload{Case{*model}};
    return std::nullopt;
}

/// The list `member` of the content when it is of case `Content`.
template <typename Content, typename List>
std::optional<List> listOf(const PositionedContent& content, List Content::*member) {
    // An empty list in a matching case is still returned as a present value; only a different case
    // gives none.
    if (const auto* found = std::get_if<Content>(&content))
        return (*found).*member;
    return std::nullopt;
}

/// A flowchart list, from a flowchart's or a state diagram's content.
template <typename List>
std::optional<List> graphList(const PositionedContent& content, List FlowchartContent::*flow,
                              List StateDiagramContent::*state) {
    // At most one of the two cases can be held, so the order of the lookups does not affect the
    // result.
    if (auto found = listOf(content, flow))
        return found;
    return listOf(content, state);
}

} // namespace

// Flowcharts and state diagrams both store a graph::MermaidGraph, so the payload's type alone
// cannot tell them apart and `type` has to choose the case. If `type` says sequenceDiagram while
// the payload is a graph, the result is none.
std::optional<DiagramPayload> MermaidGraph::typedPayload() const {
    switch (type) {
    case DiagramType::flowchart:
        return wrapped<FlowchartPayload, graph::MermaidGraph>(payload);
    case DiagramType::stateDiagram:
        return wrapped<StateDiagramPayload, graph::MermaidGraph>(payload);
    case DiagramType::sequenceDiagram:
        return wrapped<SequenceDiagramPayload, SequenceDiagram>(payload);
    case DiagramType::classDiagram:
        return wrapped<ClassDiagramPayload, ClassDiagram>(payload);
    case DiagramType::erDiagram:
        return wrapped<ErDiagramPayload, ErDiagram>(payload);
    case DiagramType::xyChart:
        return wrapped<XYChartPayload, XYChart>(payload);
    }
    return std::nullopt;
}

PositionedContent emptyContent(DiagramType type) {
    switch (type) {
    case DiagramType::flowchart:
        return FlowchartContent{};
    case DiagramType::stateDiagram:
        return StateDiagramContent{};
    case DiagramType::sequenceDiagram:
        return SequenceDiagramContent{};
    case DiagramType::classDiagram:
        return ClassDiagramContent{};
    case DiagramType::erDiagram:
        return ErDiagramContent{};
    case DiagramType::xyChart:
        // The chart is a single record rather than a set of lists, so its empty form comes from
        // its own factory.
        return XYChartContent{PositionedXYChart::empty()};
    }
    return std::monostate{};
}

// The kind is read from the member `diagram`, because the parameter has been moved from by then.
// This relies on `diagram` being declared before `content`, as members are initialised in
// declaration order.
PositionedGraph::PositionedGraph(MermaidGraph diagram_, double width_, double height_)
    : diagram(std::move(diagram_)), width(width_), height(height_),
      content(emptyContent(diagram.type)) {}

// Takes the content as given, without comparing its case with the diagram's kind; the accessors
// then follow the content.
PositionedGraph::PositionedGraph(MermaidGraph diagram_, double width_, double height_,
                                 PositionedContent content_)
    : diagram(std::move(diagram_)), width(width_), height(height_), content(std::move(content_)) {}

std::optional<std::vector<PositionedNodePayload>> PositionedGraph::flowchartNodes() const {
    return graphList(content, &FlowchartContent::nodes, &StateDiagramContent::nodes);
}
std::optional<std::vector<PositionedEdgePayload>> PositionedGraph::flowchartEdges() const {
    return graphList(content, &FlowchartContent::edges, &StateDiagramContent::edges);
}
std::optional<std::vector<PositionedGroupPayload>> PositionedGraph::flowchartGroups() const {
    return graphList(content, &FlowchartContent::groups, &StateDiagramContent::groups);
}
std::optional<std::vector<PositionedClassNode>> PositionedGraph::classNodes() const {
    return listOf(content, &ClassDiagramContent::classes);
}
std::optional<std::vector<PositionedClassRelationship>>
PositionedGraph::classRelationships() const {
    return listOf(content, &ClassDiagramContent::relationships);
}
std::optional<std::vector<PositionedErEntity>> PositionedGraph::erEntities() const {
    return listOf(content, &ErDiagramContent::entities);
}
std::optional<std::vector<PositionedErRelationship>> PositionedGraph::erRelationships() const {
    return listOf(content, &ErDiagramContent::relationships);
}
std::optional<std::vector<PositionedSequenceActor>> PositionedGraph::sequenceActors() const {
    return listOf(content, &SequenceDiagramContent::actors);
}
std::optional<std::vector<PositionedSequenceMessage>> PositionedGraph::sequenceMessages() const {
    return listOf(content, &SequenceDiagramContent::messages);
}
std::optional<std::vector<PositionedSequenceBlock>> PositionedGraph::sequenceBlocks() const {
    return listOf(content, &SequenceDiagramContent::blocks);
}
// Falls back to an empty list, so a caller cannot tell a sequence diagram without lifelines from a
// diagram of another kind.
std::vector<SequenceLifeline> PositionedGraph::seqLifelines() const {
    return listOf(content, &SequenceDiagramContent::lifelines)
        .value_or(std::vector<SequenceLifeline>{});
}
std::vector<SequenceActivation> PositionedGraph::seqActivations() const {
    return listOf(content, &SequenceDiagramContent::activations)
        .value_or(std::vector<SequenceActivation>{});
}
std::vector<PositionedSequenceNote> PositionedGraph::seqNotes() const {
    return listOf(content, &SequenceDiagramContent::notes)
        .value_or(std::vector<PositionedSequenceNote>{});
}
// Present for every XY chart content, including the empty one that the shorter constructor fills
// in.
std::optional<PositionedXYChart> PositionedGraph::xyChartData() const {
    return listOf(content, &XYChartContent::chart);
}

} // namespace mermaid
