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
    return "flowchart";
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
        return XYChartContent{PositionedXYChart::empty()};
    }
    return std::monostate{};
}

PositionedGraph::PositionedGraph(MermaidGraph diagram_, double width_, double height_)
    : diagram(std::move(diagram_)), width(width_), height(height_),
      content(emptyContent(diagram.type)) {}

} // namespace mermaid
