#pragma once
// The drawing steps every diagram kind shares: edges with their arrow heads, labels measured with
// the fonts they are drawn in, and node shapes. Each brackets its work in a save and restore of
// the painter, so nothing it sets outlives the call.

#include "mermaid/native/DiagramStyle.hpp"
#include "mermaid/native/DiagramTheme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace mermaid::native {

enum class TextAlignment { left, center, right };
enum class VerticalAlignment { top, center, bottom };

QString toQString(std::string_view text);

class EdgeRenderer {
public:
    explicit EdgeRenderer(RenderConfig config) : config_(std::move(config)) {}
    /// Draws the polyline; fewer than two points draw nothing.
    void drawEdgePath(const std::vector<QPointF>& points, const EdgeStyle& style, QPainter& painter,
                      const DiagramTheme& theme) const;
    /// Draws the target head, then the source head, each turned along its end segment.
    void drawArrowHeads(const std::vector<QPointF>& points, const EdgeStyle& style,
                        QPainter& painter, const DiagramTheme& theme) const;
    /// The style's width, else the connector width times the line style's multiplier.
    double edgeWidth(const EdgeStyle& style) const;
    /// One head at `tip`, its local x axis turned by `angle` (radians) out of the edge.
    void drawHead(ArrowHead head, QPointF tip, double angle, const QColor& colour, double width,
                  QPainter& painter) const;

private:
    RenderConfig config_;
};

/// Arrow-head outlines of a given size, placed at a tip and turned by an angle.
QPainterPath createArrowPath(ArrowHead head, QPointF tip, double angle, double size);

class LabelRenderer {
public:
    /// Width is the text's advance, height the font's line height.
    static QSizeF measureText(const QString& text, const QFont& font);
    /// The anchor is the vertical centre; alignment decides where x stands on the text.
    void drawText(const QString& text, QPointF anchor, QPainter& painter, const QColor& colour,
                  const QFont& font, TextAlignment alignment) const;
    /// The text's own size placed within the rectangle; it may overflow, it is never clipped.
    void drawText(const QString& text, const QRectF& rect, QPainter& painter, const QColor& colour,
                  const QFont& font, TextAlignment alignment, VerticalAlignment vertical) const;
    /// Lines split at every line feed, the block centred vertically on the rectangle with a pitch
    /// of 1.3 times the font size; an empty line keeps its place.
    void drawMultilineText(const QString& text, const QRectF& rect, QPainter& painter,
                           const QColor& colour, const QFont& font, TextAlignment alignment) const;
};

/// Draws text with its top-left at the rectangle's origin: the step every label ends in.
void drawTextUpright(const QString& text, const QRectF& rect, QPainter& painter,
                     const QColor& colour, const QFont& font);
/// A text at an anchor (its vertical centre) with an alignment; a text with a line feed is a
/// block of lines centred on the anchor whatever the alignment.
void drawAnchoredText(const QString& text, QPointF anchor, QPainter& painter, const QColor& colour,
                      const QFont& font, TextAlignment alignment);
/// The system's monospaced font at a size, italic when asked.
QFont monospaceFont(double size, bool italic = false);
/// User-perceived characters (grapheme clusters) of a text.
int characterCount(const QString& text);
/// A label centred on a point, as a block of lines when it holds a line feed.
void drawCentredLabel(const QString& text, QPointF centre, QPainter& painter, const QColor& colour,
                      const QFont& font);

class NodeShapeRenderer {
public:
    explicit NodeShapeRenderer(RenderConfig config) : config_(std::move(config)) {}
    void drawShape(std::string_view shape, const QRectF& bounds, const InlineStyles& styles,
                   QPainter& painter, const DiagramTheme& theme) const;
    QPainterPath shapePath(std::string_view shape, const QRectF& bounds) const;

private:
    RenderConfig config_;
};

/// The pen of a stroke: round caps and joins unless asked otherwise.
QPen strokePen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::FlatCap,
               Qt::PenJoinStyle join = Qt::MiterJoin);

} // namespace mermaid::native
