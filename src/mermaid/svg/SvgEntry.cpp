#include "mermaid/svg/SvgEntry.hpp"

#include "mermaid/layout/ClassLayout.hpp"
#include "mermaid/layout/ErLayout.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/layout/XYChartLayout.hpp"
#include "mermaid/parse/FrontMatter.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/ClassSvg.hpp"
#include "mermaid/svg/ErSvg.hpp"
#include "mermaid/svg/FlowchartSvg.hpp"
#include "mermaid/svg/SequenceSvg.hpp"
#include "mermaid/svg/SvgMarkup.hpp"
#include "mermaid/svg/XYChartSvg.hpp"
#include "mermaid/theme/Theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <any>

namespace mermaid {

namespace {

/// The document with the front matter's title in a band above the diagram.
std::string withTitle(std::string document, const std::string& title, double width, double height,
                      const DiagramColors& colors, bool transparent) {
    using svg::number;
    // The diagram keeps its own document (its style block and markers), nested below a band
    // that holds the title; a title wider than the diagram widens the picture.
    constexpr double band = 36;
    const double titleWidth = measureTextWidth(title, 16, 600) + 32;
    const double outerWidth = std::max(width, titleWidth);
    const std::size_t open = document.find("<svg ");
    if (open == std::string::npos)
        return document;
    document.insert(open + 5, fmt::format(R"~(x="{}" y="{}" )~", number((outerWidth - width) / 2),
                                          number(band)));
    std::string out = svgOpenTag(outerWidth, height + band, colors, transparent);
    out += "\n";
    out += svg::labelText(title, outerWidth / 2, band / 2 + 4, 16,
                          R"~(class="diagram-title" text-anchor="middle" font-size="16.0" )~"
                          R"~(font-weight="600" fill="var(--fg)")~");
    out += "\n";
    out += document.substr(open);
    out += "\n</svg>";
    return out;
}

} // namespace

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
    // first, after every line end has become a line feed (vertical tab and form feed end lines,
    // they are no characters to replace). A source past the size bound goes to the parser as it is,
    // which refuses it.
    const MermaidGraph diagram =
        text.size() > limits.maxSourceBytes
            ? parseDiagram(text, limits, SourceReading::svg)
            : parseDiagram(svg::xmlCharacters(linetext::normalizeLineEnds(text)), limits,
                           SourceReading::svg);
    const DiagramColors colors = diagramColors(options);
    const std::string font = options.font.value_or(std::string(DEFAULT_FONT_FAMILY));
    const bool transparent = options.transparent.value_or(false);
    const std::optional<std::string> title =
        text.size() > limits.maxSourceBytes ? std::nullopt : readFrontMatter(text).title;
    const auto drawn = [&](const auto& laid, std::string document) {
        return title && !title->empty() ? withTitle(std::move(document), svg::xmlCharacters(*title),
                                                    laid.width, laid.height, colors, transparent)
                                        : document;
    };
    switch (diagram.type) {
    case DiagramType::sequenceDiagram: {
        const auto laid =
            layoutSequenceDiagram(std::any_cast<const SequenceDiagram&>(diagram.payload), options);
        return drawn(laid, renderSequenceSvg(laid, colors, font, transparent));
    }
    case DiagramType::classDiagram: {
        const auto laid = layoutClassDiagramSync(
            std::any_cast<const ClassDiagram&>(diagram.payload), options, control);
        return drawn(laid, renderClassSvg(laid, colors, font, transparent));
    }
    case DiagramType::erDiagram: {
        const auto laid =
            layoutErDiagramSync(std::any_cast<const ErDiagram&>(diagram.payload), options, control);
        return drawn(laid, renderErSvg(laid, colors, font, transparent));
    }
    case DiagramType::xyChart: {
        const auto laid = layoutXYChart(std::any_cast<const XYChart&>(diagram.payload), options);
        return drawn(laid, renderXYChartSvg(laid, colors, font, transparent,
                                            options.interactive.value_or(false)));
    }
    case DiagramType::flowchart:
    case DiagramType::stateDiagram:
        break;
    }
    const PositionedGraph laid = layoutGraphSync(diagram, options, control);
    return drawn(laid, renderSvg(laid, colors, font, transparent));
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
