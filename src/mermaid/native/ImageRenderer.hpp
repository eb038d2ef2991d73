#pragma once
// Diagram text to the products that leave the native renderer: a prepared diagram (its bounds
// and a drawing that fits any painter and rectangle), images at a scale or fitted to a size, PNG
// and JPEG data, and SVG whose colours are literal (as text, or loaded as an image by Qt SVG).

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/native/DiagramTheme.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mermaid::native {

class DiagramRenderer;

/// A laid-out diagram ready to draw: copies share its renderer and positioned graph, which live
/// as long as the last copy. Drawing does not change it, so any thread may draw it.
class PreparedDiagram {
public:
    PreparedDiagram(PositionedGraph graph, const DiagramTheme& theme);
    /// Origin (0, 0); the positioned width and height, each at least 1.
    const QRectF& bounds() const { return bounds_; }
    /// Draws the diagram fitted into `rect` with the painter's current transform.
    void render(QPainter& painter, const QRectF& rect) const;
    const PositionedGraph& graph() const;

private:
    struct Shared;
    std::shared_ptr<const Shared> shared_;
    QRectF bounds_;
};

/// The largest image side and area the renderer makes; past them there is no image.
inline constexpr int maxImageSide = 32767;
inline constexpr long long maxImagePixels = 1LL << 27;

/// The prepared diagram drawn at `scale` pixels per unit (the image's device pixel ratio), the
/// background filled unless the theme is transparent. None for an empty or oversized image.
std::optional<QImage> renderPrepared(const PreparedDiagram& diagram, const DiagramTheme& theme,
                                     double scale);
/// The prepared diagram fitted and centred into `size` pixels.
std::optional<QImage> renderPreparedFitted(const PreparedDiagram& diagram,
                                           const DiagramTheme& theme, QSizeF size);

class MermaidImageRenderer {
public:
    MermaidImageRenderer(DiagramTheme theme, LayoutConfig config);

    DiagramTheme theme;
    LayoutConfig layoutConfig;
    double scale = 2;
    ParseLimits limits;
    LayoutControl control;

    /// Parses and lays out; throws the parse and layout errors.
    PreparedDiagram prepare(std::string_view source) const;
    PreparedDiagram prepare(const PositionedGraph& graph) const;
    std::optional<QImage> renderImage(std::string_view source,
                                      std::optional<double> scale = {}) const;
    std::optional<QImage> renderImage(const PositionedGraph& graph,
                                      std::optional<double> scale = {}) const;
    std::optional<QImage> renderImage(std::string_view source, QSizeF size) const;
    std::optional<QByteArray> renderPNG(std::string_view source) const;
    std::optional<QByteArray> renderJPEG(std::string_view source, double quality) const;
    /// The SVG output with every colour literal (no custom properties, no color-mix), in this
    /// theme's colours; the background is always painted.
    std::string renderSVG(std::string_view source) const;
    /// renderSVG's text loaded as an image by Qt SVG at `scale` pixels per unit (the image's
    /// device pixel ratio). Throws what renderSVG throws; none when Qt SVG refuses the document.
    std::optional<QImage> renderSVGImage(std::string_view source) const;

    static std::optional<QImage> render(std::string_view source, const DiagramTheme& theme,
                                        double scale);
    static std::optional<QImage> render(std::string_view source, QSizeF size,
                                        const DiagramTheme& theme);
};

/// An SVG document's UTF-8 bytes as Qt SVG draws them, `scale` pixels per unit of the document's
/// view box (its width and height when it has none), on a transparent image. None for no bytes,
/// a document Qt SVG does not read, an empty or oversized image.
std::optional<QImage> imageFromSVGData(const QByteArray& data, double scale);

/// The SVG entry's colours for a theme: every derived colour the theme does not set is its mix.
DiagramColors svgColorsOf(const DiagramTheme& theme);

} // namespace mermaid::native
