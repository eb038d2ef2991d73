/*
 * Defines the class, ER, sequence and XY chart drawing methods with empty bodies, so calling one
 * leaves its painter unchanged.
 */
#include "mermaid/native/DiagramRenderer.hpp"
namespace mermaid::native {
void DiagramRenderer::drawClassDiagram(const PositionedGraph&, QPainter&, const QRectF&) const {}
void DiagramRenderer::drawErDiagram(const PositionedGraph&, QPainter&, const QRectF&) const {}
void DiagramRenderer::drawSequenceDiagram(const PositionedGraph&, QPainter&, const QRectF&) const {}
void DiagramRenderer::drawXYChart(const PositionedGraph&, QPainter&, const QRectF&) const {}
}
