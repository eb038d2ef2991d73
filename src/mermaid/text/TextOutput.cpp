#include "mermaid/text/TextOutput.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/parse/FrontMatter.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/LineText.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/ColorOutput.hpp"
#include "mermaid/text/DiagramText.hpp"
#include "mermaid/text/GraphConversion.hpp"
#include "mermaid/text/GraphDrawing.hpp"
#include "mermaid/text/GridPlacement.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <any>

namespace mermaid::text {

namespace text_output_cpp {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string headerDirection(std::string_view source) {
    std::string header;
    std::size_t start = 0;
    while (start <= source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        std::string piece = tolvan::text::trimmed(source.substr(start, end - start));
        if (!piece.empty() && piece.rfind("%%", 0) != 0) {
            header = std::move(piece);
            break;
        }
        start = end + 1;
    }
    std::transform(header.begin(), header.end(), header.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const char* dir : {"LR", "RL", "BT", "TB"})
        if (header.find(std::string(" ") + dir) != std::string::npos || endsWith(header, dir))
            return dir;
    return "TD";
}

AsciiTheme buildTheme(const std::map<std::string, std::string>& values, bool xyChart) {
    auto get = [&values](const char* key) -> std::optional<std::string> {
        const auto found = values.find(key);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
    AsciiTheme theme;
    theme.fg = get("fg").value_or("#27272a");
    theme.border = get("border").value_or("#a1a1aa");
    theme.line = get("line").value_or("#71717a");
    theme.arrow = get("arrow").value_or("#52525b");
    theme.corner = get("corner");
    theme.junction = get("junction");
    if (xyChart) {
        theme.accent = get("accent");
        theme.bg = get("bg");
    }
    return theme;
}

ColorMode resolveMode(const std::optional<AsciiColorModeOption>& option) {
    if (!option || !option->explicitMode)
        return ColorMode::none;
    switch (*option->explicitMode) {
    case AsciiThemeColorMode::none:
        return ColorMode::none;
    case AsciiThemeColorMode::ansi16:
        return ColorMode::ansi16;
    case AsciiThemeColorMode::ansi256:
        return ColorMode::ansi256;
    case AsciiThemeColorMode::truecolor:
        return ColorMode::truecolor;
    case AsciiThemeColorMode::html:
        return ColorMode::html;
    }
    return ColorMode::none;
}

} // namespace text_output_cpp

std::string detectDiagramType(std::string_view source) {
    // The parse entry's rule, so that the text, the SVG and the layout agree on every source. The
    // entities it decodes first cannot form a header word, so the raw source reads the same.
    switch (mermaid::detectDiagramType(source)) {
    case DiagramType::sequenceDiagram:
        return "sequence";
    case DiagramType::classDiagram:
        return "class";
    case DiagramType::erDiagram:
        return "er";
    case DiagramType::xyChart:
        return "xychart";
    case DiagramType::flowchart:
    case DiagramType::stateDiagram:
        break;
    }
    return "flowchart";
}

namespace {

/// The drawing of a diagram without front matter.
std::string renderBody(const std::string& source, const AsciiRenderOptions& options) {
    using namespace text_output_cpp;
    AsciiConfig config;
    config.useAscii = options.useAscii.value_or(false);
    config.paddingX = options.paddingX.value_or(5);
    config.paddingY = options.paddingY.value_or(5);
    config.boxBorderPadding = options.boxBorderPadding.value_or(1);
    const LayoutDeadline deadline(options.control);
    config.deadline = &deadline;
    const ColorMode mode = resolveMode(options.colorMode);
    const std::map<std::string, std::string> values =
        options.theme.value_or(std::map<std::string, std::string>{});
    const std::string kind = detectDiagramType(source);
    // The renderers of the other kinds read the source themselves; the parse entry holds it to
    // the bounds first, as the SVG entry does.
    if (kind != "flowchart") {
        (void)parseDiagram(source, options.limits);
        deadline.check();
    }
    if (kind == "sequence")
        return renderSequenceAscii(source, config, mode, buildTheme(values, false));
    if (kind == "class")
        return renderClassAscii(source, config, mode, buildTheme(values, false));
    if (kind == "er")
        return renderErAscii(source, config, mode, buildTheme(values, false));
    if (kind == "xychart")
        return renderXYChartAscii(source, config, mode, buildTheme(values, true));

    const MermaidGraph parsed = parseMermaid(source, options.limits);
    const std::string direction = headerDirection(source);
    config.graphDirection = direction == "LR" || direction == "RL" ? "LR" : "TD";
    config.flipped = direction == "BT";
    const auto* flow = std::any_cast<graph::MermaidGraph>(&parsed.payload);
    AsciiGraph graph = convertToAsciiGraph(flow ? *flow : graph::MermaidGraph{}, config);
    createMapping(graph);
    // Bottom-to-top is laid out top-down and flipped, right-to-left laid out left-to-right and
    // mirrored; labels read as written either way.
    drawGraph(graph, {direction == "BT", direction == "RL"});
    CanvasToStringOptions out;
    out.roleCanvas = &graph.roleCanvas;
    out.colorMode = mode;
    out.theme = buildTheme(values, false);
    return canvasToString(graph.canvas, out);
}

/// The title centred over the drawing's widest line, a blank line between them. The title is
/// outside input: control characters are replaced as in labels, and escaped for HTML output.
std::string withTitle(const std::string& title, const std::string& drawing, ColorMode mode) {
    std::string clean;
    for (const std::string& ch : characters(title))
        clean += ch == "\n" ? " " : ch;
    const long long pad = std::max(0LL, (maxLineWidth(drawing) - charCount(clean)) / 2);
    return std::string(static_cast<std::size_t>(pad), ' ') +
           (mode == ColorMode::html ? escapeHtml(clean) : clean) + "\n\n" + drawing;
}

} // namespace

std::string renderMermaidASCII(std::string_view rawSource, const AsciiRenderOptions& options) {
    const std::string source = linetext::normalizeLineEnds(rawSource);
    const FrontMatter front = readFrontMatter(source);
    // Entities are read as the parse entry reads them for the SVG and native drawings: a label
    // written with &quot; shows its quotes. An xy chart's reader decodes each text once it is
    // out of its quotes.
    const std::string body = withoutDirectives(front.body);
    std::string drawing = renderBody(mermaid::detectDiagramType(body) == DiagramType::xyChart
                                         ? body
                                         : mermaid_parser::decodeEntities(body),
                                     options);
    return front.title && !front.title->empty()
               ? withTitle(*front.title, drawing, text_output_cpp::resolveMode(options.colorMode))
               : drawing;
}

std::string renderMermaidAscii(std::string_view source, const AsciiRenderOptions& options) {
    return renderMermaidASCII(source, options);
}

} // namespace mermaid::text
