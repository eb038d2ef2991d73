/*
 * Turns diagram source or a laid-out graph into images, encoded bytes or SVG text. The bitmap path
 * parses, lays out, wraps the result with its renderer in a PreparedDiagram and paints that onto a
 * blank image, either at a scale or fitted to a size. The SVG path goes from the source to the SVG
 * writer with the theme's colours and can be rasterised through Qt's SVG renderer. Both paths
 * create images through blankImage, which holds the size limits, and an image that cannot be made
 * comes back as an empty optional.
 */
#include "mermaid/native/ImageRenderer.hpp"

#include "mermaid/native/DiagramRenderer.hpp"
#include "mermaid/native/GraphLayout.hpp"
#include "mermaid/svg/LiteralColours.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/theme/Theme.hpp"

#include <QBuffer>
#include <QSvgRenderer>

#include <cmath>

namespace mermaid::native {

// The graph and its renderer are kept together behind a shared pointer to const, so holders of the
// pointer share one unchanging copy.
struct PreparedDiagram::Shared {
    PositionedGraph graph;
    DiagramRenderer renderer;
};

PreparedDiagram::PreparedDiagram(PositionedGraph graph, const DiagramTheme& theme) {
    // Read before the graph is moved away below. The floor of 1 gives an empty 0 by 0 diagram a
    // drawable area, which the renderers' checks for positive bounds require.
    bounds_ = QRectF(0, 0, std::max(graph.width, 1.0), std::max(graph.height, 1.0));
    shared_ = std::make_shared<const Shared>(
        Shared{std::move(graph), DiagramRenderer(theme, RenderConfig::shared())});
}

void PreparedDiagram::render(QPainter& painter, const QRectF& rect) const {
    shared_->renderer.render(shared_->graph, painter, rect);
}

const PositionedGraph& PreparedDiagram::graph() const {
    return shared_->graph;
}

namespace {

std::optional<QImage> blankImage(double width, double height, const QColor& fill) {
    // Written as negated comparisons so that NaN is refused too. The side limits must be checked
    // before the casts, since converting a double outside int's range is undefined.
    if (!(width >= 1) || !(height >= 1) || width > maxImageSide || height > maxImageSide)
        return std::nullopt;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // Widened before multiplying, because the product of two permitted sides might not fit an int.
    if (static_cast<long long>(w) * h > maxImagePixels)
        return std::nullopt;
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(fill);
    return image;
}

std::optional<QImage> blankImage(double width, double height, const DiagramTheme& theme) {
    return blankImage(width, height,
                      theme.transparent ? QColor(Qt::transparent) : theme.background);
}

} // namespace

// The image measures the bounds times the scale, cut to whole pixels: 100.5 by 50 at scale 2 gives
// 201 by 100. Bounds or a scale that are not positive, or a scale that is not finite, give
// nothing.
std::optional<QImage> renderPrepared(const PreparedDiagram& diagram, const DiagramTheme& theme,
                                     double scale) {
    const QRectF& b = diagram.bounds();
    if (!(b.width() > 0) || !(b.height() > 0) || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    auto image = blankImage(std::trunc(b.width() * scale), std::trunc(b.height() * scale), theme);
    if (!image)
        return std::nullopt;
    {
        QPainter painter(&*image);
        // Painter transforms apply to points in reverse order of the calls, so the bounds' corner
        // is moved to the origin first and the result is then scaled.
        painter.scale(scale, scale);
        painter.translate(-b.topLeft());
        diagram.render(painter, b);
    }
    // Set only after painting: a painter opened on an image with a pixel ratio applies that ratio
    // itself, and the drawing would be scaled twice.
    image->setDevicePixelRatio(scale);
    return image;
}

// Keeps the proportions by using the smaller of the two ratios, and centres the drawing in what is
// left. A 200 by 100 diagram in a 300 by 300 image gets k 1.5, covers 300 by 150 and starts 75
// down; the bands above and below keep the theme's fill.
std::optional<QImage> renderPreparedFitted(const PreparedDiagram& diagram,
                                           const DiagramTheme& theme, QSizeF size) {
    const QRectF& b = diagram.bounds();
    if (!(b.width() > 0) || !(b.height() > 0))
        return std::nullopt;
    auto image = blankImage(std::trunc(size.width()), std::trunc(size.height()), theme);
    if (!image)
        return std::nullopt;
    const double W = image->width(), H = image->height();
    const double k = std::min(W / b.width(), H / b.height());
    QPainter painter(&*image);
    painter.translate((W - k * b.width()) / 2, (H - k * b.height()) / 2);
    painter.scale(k, k);
    painter.translate(-b.topLeft());
    diagram.render(painter, b);
    return image;
}

MermaidImageRenderer::MermaidImageRenderer(DiagramTheme t, LayoutConfig config)
    : theme(std::move(t)), layoutConfig(config) {}

PreparedDiagram MermaidImageRenderer::prepare(std::string_view source) const {
    const MermaidGraph graph = parseDiagram(source, limits);
    return prepare(GraphLayout{layoutConfig}.layout(graph, control));
}

// Takes a finished layout as it is, so layoutConfig, limits and control have no effect on this
// path.
PreparedDiagram MermaidImageRenderer::prepare(const PositionedGraph& graph) const {
    return PreparedDiagram(graph, theme);
}

std::optional<QImage> MermaidImageRenderer::renderImage(std::string_view source,
                                                        std::optional<double> s) const {
    return renderPrepared(prepare(source), theme, s.value_or(scale));
}

std::optional<QImage> MermaidImageRenderer::renderImage(const PositionedGraph& graph,
                                                        std::optional<double> s) const {
    return renderPrepared(prepare(graph), theme, s.value_or(scale));
}

std::optional<QImage> MermaidImageRenderer::renderImage(std::string_view source,
                                                        QSizeF size) const {
    return renderPreparedFitted(prepare(source), theme, size);
}

namespace {

// Passes a missing image through as a missing result, and treats a failed save or empty output the
// same way, so callers need only one check.
std::optional<QByteArray> encode(const std::optional<QImage>& image, const char* format,
                                 int quality) {
    if (!image)
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, format, quality) || data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace

std::optional<QByteArray> MermaidImageRenderer::renderPNG(std::string_view source) const {
    // A quality of -1 asks Qt for the format's default.
    return encode(renderImage(source), "PNG", -1);
}

std::optional<QByteArray> MermaidImageRenderer::renderJPEG(std::string_view source,
                                                           double quality) const {
    auto image = renderImage(source);
    if (image)
        // JPEG has no alpha: a transparent theme's pixels show as black otherwise.
        image = image->convertToFormat(QImage::Format_RGB32);
    // A quality that is not finite counts as full quality, and others are held to 0 to 1 before
    // scaling to Qt's 0 to 100. Rounding matters: 0.29 * 100 falls just under 29 in floating point
    // and truncation would give 28.
    const double q01 = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
    const int q = static_cast<int>(std::lround(q01 * 100));
    return encode(image, "JPEG", q);
}

// Converts the theme to hex strings for the SVG writer. The order of the assignments matters,
// since later colours fall back on earlier ones: line on the foreground, surface on the
// background, border on the line.
DiagramColors svgColorsOf(const DiagramTheme& theme) {
    const auto hex = [](const QColor& colour, const char* fallback) {
        return cssHexColor(colour).value_or(fallback);
    };
    DiagramColors colors;
    colors.bg = hex(theme.background, "#FFFFFF");
    colors.fg = hex(theme.foreground, "#27272A");
    colors.line = hex(theme.effectiveLine(), colors.fg.c_str());
    // Only a theme's own accent is passed: without one the document keeps its own defaults, the
    // line mix for arrow heads and the chart accent for the first series, which are the colours
    // the native drawing uses for them. The foreground in its place would draw heads and bars in
    // the text colour, unlike the picture beside it.
    if (theme.accent)
        colors.accent = cssHexColor(*theme.accent);
    // Like the accent, muted is passed only when the theme sets it, while line, surface and border
    // are sent with their derived values.
    colors.muted = theme.muted ? cssHexColor(*theme.muted) : std::nullopt;
    colors.surface = hex(theme.effectiveSurface(), colors.bg.c_str());
    colors.border = hex(theme.effectiveBorder(), colors.line->c_str());
    return colors;
}

// Starts from the source and does not go through prepare, so layoutConfig plays no part in the
// SVG.
std::string MermaidImageRenderer::renderSVG(std::string_view source) const {
    return renderLiteralColourSVG(source, svgColorsOf(theme), limits, control);
}

std::optional<QImage> imageFromSVGData(const QByteArray& data, double scale) {
    if (data.isEmpty() || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    QSvgRenderer svg;
    if (!svg.load(data) || !svg.isValid())
        return std::nullopt;
    QSizeF size = svg.viewBoxF().size();
    // An SVG whose view box has no usable size is measured by the renderer's default size instead.
    if (!(size.width() > 0) || !(size.height() > 0))
        size = svg.defaultSize();
    auto image = blankImage(std::trunc(size.width() * scale), std::trunc(size.height() * scale),
                            QColor(Qt::transparent));
    if (!image)
        return std::nullopt;
    {
        QPainter painter(&*image);
        // The target is the whole pixel size after truncation, so the picture fills the image to
        // its edges.
        svg.render(&painter, QRectF(0, 0, image->width(), image->height()));
    }
    image->setDevicePixelRatio(scale);
    return image;
}

std::optional<QImage> MermaidImageRenderer::renderSVGImage(std::string_view source) const {
    const std::string svg = renderSVG(source);
    return imageFromSVGData(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())), scale);
}

std::optional<QImage> MermaidImageRenderer::render(std::string_view source,
                                                   const DiagramTheme& theme, double scale) {
    // Both static forms pass the same spacing, so a source is laid out alike whether it is scaled
    // or fitted.
    MermaidImageRenderer renderer(theme, LayoutConfig{40, 28, 48, 20});
    renderer.scale = scale;
    return renderer.renderImage(source);
}

std::optional<QImage> MermaidImageRenderer::render(std::string_view source, QSizeF size,
                                                   const DiagramTheme& theme) {
    return MermaidImageRenderer(theme, LayoutConfig{40, 28, 48, 20}).renderImage(source, size);
}

} // namespace mermaid::native
