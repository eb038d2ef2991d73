#pragma once
// The front door for a caller that holds only diagram text and a theme: parse, lay out, then draw
// onto a painter, make an image or a prepared diagram, write literal-colour SVG or text. The
// asynchronous forms run the same work on another thread; errors reach the future.

#include "mermaid/Diagram.hpp"
#include "mermaid/native/DiagramTheme.hpp"
#include "mermaid/native/ImageRenderer.hpp"

#include <QImage>
#include <QPainter>

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid::native::MermaidRenderer {

inline constexpr std::string_view version = "0.1.1";
/// The six kinds in declaration order.
const std::vector<DiagramType>& supportedDiagramTypes();

/// The standard spacing: padding 40, node spacing 28, layer spacing 48, component spacing 20.
LayoutConfig standardLayout();

MermaidGraph parse(std::string_view source);
PositionedGraph layout(std::string_view source, const LayoutConfig& config);
/// Parses and lays out first, so a failure leaves the painter untouched.
void render(std::string_view source, QPainter& painter, const QRectF& bounds,
            const DiagramTheme& theme);
std::optional<QImage> renderImage(std::string_view source, const DiagramTheme& theme,
                                  double scale = 2);
std::optional<QImage> renderImage(std::string_view source, QSizeF size, const DiagramTheme& theme);
std::string renderSVG(std::string_view source, const DiagramTheme& theme);
/// Box-drawing text without colour codes; the theme gives the text output's four colours.
std::string renderASCII(std::string_view source, const DiagramTheme& theme);

std::future<std::optional<QImage>> renderImageAsync(std::string source, DiagramTheme theme,
                                                    double scale = 2);
std::future<std::string> renderSVGAsync(std::string source, DiagramTheme theme);
std::future<std::string> renderASCIIAsync(std::string source, DiagramTheme theme);
std::future<PreparedDiagram> prepareAsync(std::string source, DiagramTheme theme);

} // namespace mermaid::native::MermaidRenderer

namespace mermaid::native {

// The same entry with the diagram text first, for callers that hold the text: each forwards to
// the MermaidRenderer operation of its name and throws what that throws.

/// MermaidRenderer::parse.
MermaidGraph parseMermaid(std::string_view source);
/// MermaidRenderer::renderImage at a scale.
std::optional<QImage> renderMermaidImage(std::string_view source, const DiagramTheme& theme,
                                         double scale = 2);
/// MermaidRenderer::renderSVG: the literal-colour SVG.
std::string renderMermaidSVG(std::string_view source, const DiagramTheme& theme);
/// MermaidRenderer::renderASCII.
std::string renderMermaidASCII(std::string_view source, const DiagramTheme& theme);

} // namespace mermaid::native
