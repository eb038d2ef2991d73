/*
 * Picks the layout for a parsed diagram's type and wraps the outcome as a PositionedGraph holding
 * that kind's content. Flowcharts and state diagrams are laid out straight from the graph. The
 * other kinds take their model out of the graph's payload, run their own layout with default
 * options or none, and copy the size and parts into the result. The font measure is in force for
 * the whole call, so every branch sizes text alike.
 */
#include "mermaid/native/GraphLayout.hpp"

#include "mermaid/native/FontMeasure.hpp"

#include "mermaid/layout/ClassLayout.hpp"
#include "mermaid/layout/ErLayout.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/layout/XYChartLayout.hpp"
#include "mermaid/parse/XYChart.hpp"

namespace mermaid::native {

PositionedGraph GraphLayout::layout(const MermaidGraph& graph, const LayoutControl& control) const {
    // Boxes are sized from the text as the drawing will set it, so every label fits its shape.
    const ScopedLineWidthMeasure fonts = measureWithDrawingFonts();
    const RenderOptions defaults;
    // Fallback for a payload that does not match the type: the graph itself at size 0 by 0.
    PositionedGraph empty(graph, 0, 0);
    switch (graph.type) {
    case DiagramType::flowchart:
    case DiagramType::stateDiagram:
        return layoutGraphSync(graph, config, control);
    case DiagramType::sequenceDiagram: {
        // The pointer form of any_cast gives null on a wrong type instead of throwing, which lets
        // the mismatch return the empty result.
        const auto* model = std::any_cast<SequenceDiagram>(&graph.payload);
        if (!model)
            return empty;
        const PositionedSequenceDiagram laid = layoutSequenceDiagram(*model, defaults);
        PositionedGraph result(graph, laid.width, laid.height);
        result.content = SequenceDiagramContent{laid.actors,    laid.messages,    laid.blocks,
                                                laid.lifelines, laid.activations, laid.notes};
        return result;
    }
    case DiagramType::classDiagram: {
        const auto* model = std::any_cast<ClassDiagram>(&graph.payload);
        if (!model)
            return empty;
        const PositionedClassDiagram laid = layoutClassDiagramSync(*model, defaults, control);
        PositionedGraph result(graph, laid.width, laid.height);
        result.content = ClassDiagramContent{laid.classes, laid.relationships};
        return result;
    }
    case DiagramType::erDiagram: {
        const auto* model = std::any_cast<ErDiagram>(&graph.payload);
        // A model without entities is treated like a missing one and never reaches the layout.
        if (!model || model->entities.empty())
            return empty;
        const PositionedErDiagram laid = layoutErDiagramSync(*model, defaults, control);
        PositionedGraph result(graph, laid.width, laid.height);
        result.content = ErDiagramContent{laid.entities, laid.relationships};
        return result;
    }
    case DiagramType::xyChart: {
        const auto* model = std::any_cast<XYChart>(&graph.payload);
        if (!model)
            return empty;
        const PositionedXYChart chart =
            model->horizontal ? layoutHorizontalXYChart(*model) : layoutVerticalXYChart(*model);
        PositionedGraph result(graph, chart.width, chart.height);
        result.content = XYChartContent{chart};
        return result;
    }
    }
    // Every case returns, so this is reached only by a type value that none of them names.
    return empty;
}

} // namespace mermaid::native
