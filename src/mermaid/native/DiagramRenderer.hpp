#pragma once
// Draws one laid-out diagram with a painter: the background (unless the theme is transparent),
// then the routine of the diagram's kind, which fits the diagram into the rectangle it is given.
// The same code draws into an image and onto a view.

#include "mermaid/Diagram.hpp"
#include "mermaid/native/DiagramStyle.hpp"
#include "mermaid/native/DiagramTheme.hpp"
#include "mermaid/native/Primitives.hpp"

#include <QPainter>
#include <QRectF>

namespace mermaid::native {

class DiagramRenderer {
public:
    DiagramRenderer(DiagramTheme theme, RenderConfig config);

    /// Nothing the routine sets (pen, brush, transform, clip) outlives the call. The routine is
    /// chosen by the diagram's kind; content of another kind draws as background only.
    void render(const PositionedGraph& graph, QPainter& painter, const QRectF& bounds) const;

    const DiagramTheme& theme() const { return theme_; }
    const RenderConfig& config() const { return config_; }

    void drawFlowchart(const PositionedGraph& graph, QPainter& painter, const QRectF& bounds) const;
    void drawClassDiagram(const PositionedGraph& graph, QPainter& painter,
                          const QRectF& bounds) const;
    void drawErDiagram(const PositionedGraph& graph, QPainter& painter, const QRectF& bounds) const;
    void drawSequenceDiagram(const PositionedGraph& graph, QPainter& painter,
                             const QRectF& bounds) const;
    void drawXYChart(const PositionedGraph& graph, QPainter& painter, const QRectF& bounds) const;

private:
    void drawGroups(const std::vector<PositionedGroupPayload>& groups, QPainter& painter) const;
    void drawGroupLabels(const std::vector<PositionedGroupPayload>& groups,
                         QPainter& painter) const;
    void drawEdgeLabel(const QString& label, QPointF at, QPainter& painter) const;
    void drawSequenceArrowHead(std::string_view head, QPointF tip, QPointF from,
                               QPainter& painter) const;
    void drawActorFigure(const PositionedSequenceActor& actor, QPainter& painter) const;
    /// The accent for series 0, then the SVG output's shades of it for the background.
    QColor xySeriesColor(long long colorIndex) const;
    void drawErCardinality(std::string_view kind, QPointF end, QPointF neighbour,
                           QPainter& painter) const;

    DiagramTheme theme_;
    RenderConfig config_;
    NodeShapeRenderer shapeRenderer_;
    EdgeRenderer edgeRenderer_;
    LabelRenderer labelRenderer_;
};

/// Scales the painter so that a diagram of `width` by `height` (each at least 1) fills `bounds`
/// as far as its aspect allows, centred; enlarges as well as shrinks.
void fitDiagram(QPainter& painter, double width, double height, const QRectF& bounds);

/// An edge's style from its payload: line style by the lower-cased style text, arrows by its
/// flags, colour and width from its inline "stroke" and "stroke-width".
EdgeStyle edgeStyleOf(const PositionedEdgePayload& edge);
/// (1 − fraction) of the first and fraction of the second, opaque.
QColor blendColors(const QColor& first, const QColor& second, double fraction);
/// A natural cubic spline through the points over x (a line for two points), moved down by
/// yOffset.
QPainterPath smoothLinePath(const std::vector<QPointF>& points, double yOffset);
/// The point halfway along a polyline by length: (0, 0) without points, the first point when
/// the line has no length.
QPointF polylineMidpoint(const std::vector<QPointF>& points);
/// "3px", " 2.5pt": the number left once "px" and "pt" are removed; none when it is no number.
std::optional<double> readStrokeWidth(std::string_view text);

} // namespace mermaid::native
