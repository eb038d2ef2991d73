/*
 * Paints a laid-out diagram by filling the background and handing over to the routine for its
 * kind, with the painter's state saved around both. The theme and configuration are fixed at
 * construction, and the shape and edge renderers are built from that same configuration.
 * fitDiagram supplies the transform that places a diagram inside a rectangle.
 */
#include "mermaid/native/DiagramRenderer.hpp"

namespace mermaid::native {

DiagramRenderer::DiagramRenderer(DiagramTheme theme, RenderConfig config)
    : theme_(std::move(theme)), config_(config), shapeRenderer_(config), edgeRenderer_(config) {}

void DiagramRenderer::render(const PositionedGraph& graph, QPainter& painter,
                             const QRectF& bounds) const {
    painter.save();
    // A transparent theme leaves whatever the painter's device already holds visible behind the
    // diagram.
    if (!theme_.transparent)
        painter.fillRect(bounds, theme_.background);
    switch (graph.diagram.type) {
    case DiagramType::flowchart:
    case DiagramType::stateDiagram:
        drawFlowchart(graph, painter, bounds);
        break;
    case DiagramType::sequenceDiagram:
        drawSequenceDiagram(graph, painter, bounds);
        break;
    case DiagramType::classDiagram:
        drawClassDiagram(graph, painter, bounds);
        break;
    case DiagramType::erDiagram:
        drawErDiagram(graph, painter, bounds);
        break;
    case DiagramType::xyChart:
        drawXYChart(graph, painter, bounds);
        break;
    }
    painter.restore();
}

void fitDiagram(QPainter& painter, double width, double height, const QRectF& bounds) {
    const double w = width < 1 ? 1 : width;
    const double h = height < 1 ? 1 : height;
    const double s = std::min(bounds.width() / w, bounds.height() / h);
    // The shift must come before the scale, because it is measured in units of bounds. A 200 by
    // 100 diagram in a 400 by 400 rectangle at the origin gets s = min(2, 4) = 2 and moves down by
    // (400 - 200) / 2 = 100.
    painter.translate(bounds.left() + (bounds.width() - w * s) / 2,
                      bounds.top() + (bounds.height() - h * s) / 2);
    painter.scale(s, s);
}

} // namespace mermaid::native
