/*
 * Turns diagram text and a theme into a graph, a painted drawing, an image, SVG or plain text.
 * Drawing on a painter runs parse, then layout, then DiagramRenderer; images and SVG hand the text
 * to MermaidImageRenderer, and plain text goes to the text renderer. The asynchronous forms wrap
 * the same work in a task that owns its inputs. The closing functions forward to the namespace
 * above them.
 */
#include "mermaid/native/MermaidRenderer.hpp"

#include "mermaid/native/DiagramRenderer.hpp"
#include "mermaid/native/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/text/TextOutput.hpp"

namespace mermaid::native::MermaidRenderer {

const std::vector<DiagramType>& supportedDiagramTypes() {
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // between calls. C++ makes this first initialisation thread-safe.
    static const std::vector<DiagramType> types = {
        DiagramType::flowchart,    DiagramType::stateDiagram, DiagramType::sequenceDiagram,
        DiagramType::classDiagram, DiagramType::erDiagram,    DiagramType::xyChart};
    return types;
}

LayoutConfig standardLayout() {
    return LayoutConfig{40, 28, 48, 20};
}

MermaidGraph parse(std::string_view source) {
    return parseDiagram(source);
}

PositionedGraph layout(std::string_view source, const LayoutConfig& config) {
    return GraphLayout{config}.layout(parse(source));
}

void render(std::string_view source, QPainter& painter, const QRectF& bounds,
            const DiagramTheme& theme) {
    const PositionedGraph graph = layout(source, standardLayout());
    DiagramRenderer(theme, RenderConfig::shared()).render(graph, painter, bounds);
}

std::optional<QImage> renderImage(std::string_view source, const DiagramTheme& theme,
                                  double scale) {
    return MermaidImageRenderer::render(source, theme, scale);
}

std::optional<QImage> renderImage(std::string_view source, QSizeF size, const DiagramTheme& theme) {
    return MermaidImageRenderer::render(source, size, theme);
}

std::string renderSVG(std::string_view source, const DiagramTheme& theme) {
    return MermaidImageRenderer(theme, standardLayout()).renderSVG(source);
}

std::string renderASCII(std::string_view source, const DiagramTheme& theme) {
    // The foreground stands in for a border or line colour that the theme leaves unset. Arrows
    // follow the line colour: with only line set, line and arrow use it while fg and border use
    // the foreground.
    const std::string fg = hexString(theme.foreground);
    text::AsciiRenderOptions options;
    options.theme = std::map<std::string, std::string>{
        {"fg", fg},
        {"border", theme.border ? hexString(*theme.border) : fg},
        {"line", theme.line ? hexString(*theme.line) : fg},
        {"arrow", theme.line ? hexString(*theme.line) : fg},
    };
    return text::renderMermaidASCII(source, options);
}

std::future<std::optional<QImage>> renderImageAsync(std::string source, DiagramTheme theme,
                                                    double scale) {
    // The closure owns the text and theme, so the string_view made from source inside the task
    // stays valid after the caller's own strings are gone. With std::launch::async, destroying the
    // last future before the work ends blocks until it does, so a dropped result still costs the
    // full wait.
    return std::async(std::launch::async, [source = std::move(source), theme = std::move(theme),
                                           scale] { return renderImage(source, theme, scale); });
}

std::future<std::string> renderSVGAsync(std::string source, DiagramTheme theme) {
    return std::async(std::launch::async, [source = std::move(source), theme = std::move(theme)] {
        return renderSVG(source, theme);
    });
}

std::future<std::string> renderASCIIAsync(std::string source, DiagramTheme theme) {
    return std::async(std::launch::async, [source = std::move(source), theme = std::move(theme)] {
        return renderASCII(source, theme);
    });
}

std::future<PreparedDiagram> prepareAsync(std::string source, DiagramTheme theme) {
    // The result shares ownership of its renderer and graph, so it outlives the temporary
    // MermaidImageRenderer built inside the task.
    return std::async(std::launch::async, [source = std::move(source), theme = std::move(theme)] {
        return MermaidImageRenderer(theme, standardLayout()).prepare(source);
    });
}

} // namespace mermaid::native::MermaidRenderer

namespace mermaid::native {

MermaidGraph parseMermaid(std::string_view source) {
    return MermaidRenderer::parse(source);
}

std::optional<QImage> renderMermaidImage(std::string_view source, const DiagramTheme& theme,
                                         double scale) {
    return MermaidRenderer::renderImage(source, theme, scale);
}

std::string renderMermaidSVG(std::string_view source, const DiagramTheme& theme) {
    return MermaidRenderer::renderSVG(source, theme);
}

std::string renderMermaidASCII(std::string_view source, const DiagramTheme& theme) {
    return MermaidRenderer::renderASCII(source, theme);
}

} // namespace mermaid::native
