#include "mermaid/svg/SvgEntry.hpp"

#include "mermaid/layout/ClassLayout.hpp"
#include "mermaid/layout/ErLayout.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/layout/XYChartLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/ClassSvg.hpp"
#include "mermaid/svg/ErSvg.hpp"
#include "mermaid/svg/FlowchartSvg.hpp"
#include "mermaid/svg/SequenceSvg.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/svg/XYChartSvg.hpp"
#include "mermaid/theme/Theme.hpp"

#include <any>

namespace mermaid {

SVGDiagramKind detectSVGDiagramKind(std::string_view decodedText) {
    switch (detectDiagramType(decodedText)) {
    case DiagramType::sequenceDiagram:
        return SVGDiagramKind::sequence;
    case DiagramType::classDiagram:
        return SVGDiagramKind::classDiagram;
    case DiagramType::erDiagram:
        return SVGDiagramKind::er;
    case DiagramType::xyChart:
        return SVGDiagramKind::xyChart;
    case DiagramType::flowchart:
    case DiagramType::stateDiagram:
        break;
    }
    return SVGDiagramKind::flowchart;
}

DiagramColors diagramColors(const RenderOptions& options) {
    return DiagramColors{options.bg.value_or(DEFAULTS.bg),
                         options.fg.value_or(DEFAULTS.fg),
                         options.line,
                         options.accent,
                         options.muted,
                         options.surface,
                         options.border};
}

std::string renderMermaidSVG(std::string_view text, const RenderOptions& options,
                             const ParseLimits& limits, const LayoutControl& control) {
    // One road from text to kind: the parse entry decodes, detects and parses, so the writer
    // chosen here is always the one for the model it hands back.
    // Labels carry the source's characters into markup; characters XML refuses are replaced
    // first. A source past the size bound goes to the parser as it is, which refuses it.
    const MermaidGraph diagram = text.size() > limits.maxSourceBytes
                                     ? parseDiagram(text, limits)
                                     : parseDiagram(svg::xmlCharacters(text), limits);
    const DiagramColors colors = diagramColors(options);
    const std::string font = options.font.value_or(std::string(DEFAULT_FONT_FAMILY));
    const bool transparent = options.transparent.value_or(false);
    switch (diagram.type) {
    case DiagramType::sequenceDiagram:
        return renderSequenceSvg(
            layoutSequenceDiagram(std::any_cast<const SequenceDiagram&>(diagram.payload), options),
            colors, font, transparent);
    case DiagramType::classDiagram:
        return renderClassSvg(
            layoutClassDiagramSync(std::any_cast<const ClassDiagram&>(diagram.payload), options,
                                   control),
            colors, font, transparent);
    case DiagramType::erDiagram:
        return renderErSvg(
            layoutErDiagramSync(std::any_cast<const ErDiagram&>(diagram.payload), options, control),
            colors, font, transparent);
    case DiagramType::xyChart:
        return renderXYChartSvg(
            layoutXYChart(std::any_cast<const XYChart&>(diagram.payload), options), colors, font,
            transparent, options.interactive.value_or(false));
    case DiagramType::flowchart:
    case DiagramType::stateDiagram:
        break;
    }
    return renderSvg(layoutGraphSync(diagram, options, control), colors, font, transparent);
}

std::string renderMermaidSVG(std::string_view text, const RenderOptions& options) {
    return renderMermaidSVG(text, options, ParseLimits{}, LayoutControl{});
}

std::string renderMermaidSync(std::string_view text, const RenderOptions& options) {
    return renderMermaidSVG(text, options);
}

std::future<std::string> renderMermaidSVGAsync(std::string text, RenderOptions options) {
    return std::async(std::launch::async, [text = std::move(text), options = std::move(options)] {
        return renderMermaidSVG(text, options);
    });
}

std::future<std::string> renderMermaid(std::string text, RenderOptions options) {
    return renderMermaidSVGAsync(std::move(text), std::move(options));
}

} // namespace mermaid
