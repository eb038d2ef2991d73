// Sequence diagrams: fragment frames with title tabs and dashed dividers, lifelines, activation
// bars, messages with heads and labels, notes with a folded corner, and the participants last.

#include "mermaid/native/DiagramRenderer.hpp"

#include <cmath>

namespace mermaid::native {

namespace {

// Qt counts dash lengths in pen widths, so both are divided by the width to come out as 6 on and 4
// off in diagram units: at 0.75 the pattern is 8 and 5.33, and 8 times 0.75 is 6 again. The width
// must not be zero; both callers pass 0.75.
QPen dashedPen(const QColor& colour, double width) {
    QPen pen = strokePen(colour, width);
    pen.setDashPattern({6 / width, 4 / width});
    return pen;
}

} // namespace

// Moves the origin to the tip and turns the x axis along the line from `from` to `tip`, so each
// head is laid out once, pointing right, with its body at negative x. `from` gives a direction
// only; when it equals the tip, atan2(0, 0) is 0 and the head points right.
void DiagramRenderer::drawSequenceArrowHead(std::string_view head, QPointF tip, QPointF from,
                                            QPainter& painter) const {
    const double c = config_.strokeWidthConnector;
    // Both sizes are multiples of the connector width, so heads grow with the line they end.
    const double l = c * config_.arrowHeadWidth;
    const double h = c * config_.arrowHeadHeight;
    painter.save();
    painter.translate(tip);
    // atan2 gives radians, the painter turns in degrees. With tip (10, 50) and from (90, 50) the
    // angle is atan2(0, -80), 180 degrees, and the head points left.
    painter.rotate(std::atan2(tip.y() - from.y(), tip.x() - from.x()) * 180 / M_PI);
    const QColor colour = theme_.effectiveArrow();
    if (head == "open") {
        painter.setPen(strokePen(colour, c));
        const QPointF open[] = {{-l, -h / 2}, {0, 0}, {-l, h / 2}};
        painter.drawPolyline(open, 3);
    } else if (head == "cross") {
        // The cross fills a square of side h that ends at the tip instead of being centred on it;
        // l plays no part.
        painter.setPen(strokePen(colour, c));
        painter.drawLine(QPointF(-h, -h / 2), QPointF(0, h / 2));
        painter.drawLine(QPointF(-h, h / 2), QPointF(0, -h / 2));
    } else {
        // Every name other than "open" and "cross" ends here, an empty one included. Without a pen
        // the triangle keeps its exact size and its point stays on the tip.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const QPointF triangle[] = {{0, 0}, {-l, -h / 2}, {-l, h / 2}};
        painter.drawPolygon(triangle, 3);
    }
    painter.restore();
}

void DiagramRenderer::drawActorFigure(const PositionedSequenceActor& actor,
                                      QPainter& painter) const {
    // The figure of the SVG output: a 24-unit person icon scaled to nine tenths of the box
    // height and centred in it, the name below the box.
    const double s = actor.height / 24 * 0.9;
    painter.save();
    // actor.x is the middle of the box, actor.y its top. The shift comes before the scale so that
    // it stays in diagram units: for a height of 40, s is 1.5, the icon is 36 units high and
    // starts 18 left of actor.x and 2 below the top.
    painter.translate(actor.x - 12 * s, actor.y + (actor.height - 24 * s) / 2);
    painter.scale(s, s);
    // The scale applies to the pen as well, so a width of 1 / s comes out as one diagram unit
    // whatever the box height.
    painter.setPen(strokePen(theme_.effectiveLine(), 1 / s, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(12, 12), 9, 9);
    painter.drawEllipse(QPointF(12, 10), 3, 3);
    QPainterPath shoulders;
    // The curve is symmetric about x = 12, and both its ends lie on the ring of radius 9 drawn
    // above, so the shoulders close against it.
    shoulders.moveTo(5.62842, 18.3563);
    shoulders.cubicTo(7.08963, 17.0398, 9.39997, 16, 12, 16);
    shoulders.cubicTo(14.6, 16, 16.9104, 17.0398, 18.3716, 18.3563);
    painter.drawPath(shoulders);
    painter.restore();
    // Needs the restore before it: under the icon's scale the position and the font would be
    // enlarged by s.
    drawAnchoredText(toQString(actor.label), QPointF(actor.x, actor.y + actor.height + 14), painter,
                     theme_.foreground, config_.nodeLabelFont(), TextAlignment::center);
}

// Later steps paint over earlier ones, so the order of the blocks below is the stacking order:
// frames, lifelines, activation bars, fragment titles, messages, notes, participants. Moving a
// block changes what hides what.
void DiagramRenderer::drawSequenceDiagram(const PositionedGraph& graph, QPainter& painter,
                                          const QRectF& bounds) const {
    const auto* content = std::get_if<SequenceDiagramContent>(&graph.content);
    // Leaves before the first save, so saves and restores stay paired.
    if (!content || content->actors.empty())
        return;
    painter.save();
    fitDiagram(painter, graph.width, graph.height, bounds);
    painter.setRenderHint(QPainter::Antialiasing);

    // Fragment titles are set as the SVG output sets them, 11 units semi-bold.
    const QFont tabFont = systemFont(11, 600);
    const QFont edgeFont = config_.edgeLabelFont();
    const double tabHeight = config_.sequenceTabHeight;
    // Frames and dividers go first; their tabs and labels are drawn once the activation bars
    // stand, so that a bar crossing a fragment's title does not hide it.
    for (const auto& block : content->blocks) {
        if (block.type == "rect") {
            // "rect rgb(...)" highlights a stretch of the diagram: a background in its colour,
            // no frame and no title; a label that is no colour gets the group fill.
            painter.setPen(Qt::NoPen);
            painter.setBrush(cssColour(block.label).value_or(theme_.effectiveSurface()));
            // Blocks are painted in list order, so this fill falls over any frame listed earlier
            // that it overlaps.
            painter.drawRect(QRectF(block.x, block.y, block.width, block.height));
            continue;
        }
        painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthOuterBox));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(block.x, block.y, block.width, block.height));
        for (const auto& divider : block.dividers) {
            painter.save();
            painter.setPen(dashedPen(theme_.effectiveLine(), 0.75));
            painter.drawLine(QPointF(block.x, divider.y),
                             QPointF(block.x + block.width, divider.y));
            painter.restore();
        }
    }
    const auto drawBlockTitles = [&] {
        for (const auto& block : content->blocks) {
            if (block.type == "rect")
                continue;
            // A block of type "alt" labelled "ready" is titled "alt [ready]"; without a label the
            // type stands alone.
            std::string title = block.type;
            if (!block.label.empty())
                title += " [" + block.label + "]";
            const QString titleText = toQString(title);
            // The tab is measured in the font its title is drawn in, so the title always fits.
            const double tabWidth = LabelRenderer::measureText(titleText, tabFont).width() + 16;
            painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthOuterBox));
            painter.setBrush(theme_.subgraphHeaderColor());
            painter.drawRect(QRectF(block.x, block.y, tabWidth, tabHeight));
            // The text starts 6 units in, which leaves 10 of the 16 units added to the tab's width
            // on its right.
            drawAnchoredText(titleText, QPointF(block.x + 6, block.y + tabHeight / 2), painter,
                             theme_.effectiveTextSecondary(), tabFont, TextAlignment::left);
            for (const auto& divider : block.dividers)
                if (!divider.label.empty())
                    drawAnchoredText(toQString("[" + divider.label + "]"),
                                     QPointF(block.x + 8, divider.y + 14), painter,
                                     theme_.effectiveMuted(), edgeFont, TextAlignment::left);
        }
    };

    painter.save();
    painter.setPen(dashedPen(theme_.effectiveLine(), 0.75));
    // Lifelines from the layout are used as given. Without them, one is made for each actor from
    // the bottom of its box to a common y coordinate: 60 below the lowest message, or 360 when
    // there are no messages. Messages at 100 and 180 give 240.
    if (!content->lifelines.empty()) {
        for (const auto& lifeline : content->lifelines)
            painter.drawLine(QPointF(lifeline.x, lifeline.topY),
                             QPointF(lifeline.x, lifeline.bottomY));
    } else {
        double bottom = 360;
        if (!content->messages.empty()) {
            double lowest = content->messages[0].y;
            for (const auto& message : content->messages)
                lowest = std::max(lowest, message.y);
            bottom = lowest + 60;
        }
        for (const auto& actor : content->actors)
            painter.drawLine(QPointF(actor.x, actor.y + actor.height), QPointF(actor.x, bottom));
    }
    painter.restore();

    for (const auto& bar : content->activations) {
        painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthInnerBox));
        painter.setBrush(theme_.effectiveSurface());
        painter.drawRect(QRectF(bar.x, bar.topY, bar.width, bar.bottomY - bar.topY));
    }
    drawBlockTitles();

    for (const auto& message : content->messages) {
        painter.save();
        QPen pen = strokePen(theme_.effectiveLine(), config_.strokeWidthConnector, Qt::RoundCap,
                             Qt::RoundJoin);
        if (message.lineStyle == "dashed") {
            // Stands in for a connector width of zero or less, which would make the dash lengths
            // infinite or negative.
            const double unit = config_.strokeWidthConnector > 0 ? config_.strokeWidthConnector : 1;
            pen.setDashPattern({6 / unit, 4 / unit});
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double x1 = message.x1, x2 = message.x2, y = message.y;
        if (message.isSelf) {
            // A message to oneself goes 28 right, 20 down and back to x2.
            const QPointF loop[] = {{x1, y}, {x1 + 28, y}, {x1 + 28, y + 20}, {x2, y + 20}};
            painter.drawPolyline(loop, 4);
            painter.restore();
            // The direction is taken from the loop's last segment, not from the message's start,
            // so the head points back towards the lifeline.
            drawSequenceArrowHead(message.arrowHead, QPointF(x2, y + 20), QPointF(x1 + 28, y + 20),
                                  painter);
        } else {
            painter.drawLine(QPointF(x1, y), QPointF(x2, y));
            painter.restore();
            drawSequenceArrowHead(message.arrowHead, QPointF(x2, y), QPointF(x1, y), painter);
        }
        if (!message.label.empty()) {
            // The rectangle has no size and serves as an anchor: the lines are centred on y + 10,
            // the middle of the loop's height, and start 10 units right of its outer edge at x1 +
            // 28.
            if (message.isSelf)
                labelRenderer_.drawMultilineText(
                    toQString(message.label), QRectF(x1 + 38, y + 10, 0, 0), painter,
                    theme_.effectiveMuted(), edgeFont, TextAlignment::left);
            else
                drawAnchoredText(toQString(message.label),
                                 QPointF((x1 + x2) / 2, messageLabelCentre(message)), painter,
                                 theme_.effectiveMuted(), edgeFont, TextAlignment::center);
        }
    }

    for (const auto& note : content->notes) {
        const double x = note.x, y = note.y, w = note.width, h = note.height;
        // The outline leaves out a 6-unit triangle at the top right corner.
        QPainterPath shape;
        shape.moveTo(x, y);
        shape.lineTo(x + w - 6, y);
        shape.lineTo(x + w, y + 6);
        shape.lineTo(x + w, y + h);
        shape.lineTo(x, y + h);
        shape.closeSubpath();
        painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthInnerBox));
        painter.setBrush(theme_.subgraphHeaderColor());
        painter.drawPath(shape);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme_.effectiveBorder());
        // The fold shares the slanted edge of the cut corner and lies inside the note. For a note
        // at (0, 0) of width 100 its corners are (94, 0), (94, 6) and (100, 6).
        const QPointF fold[] = {{x + w - 6, y}, {x + w - 6, y + 6}, {x + w, y + 6}};
        painter.drawPolygon(fold, 3);
        // The inset only moves the area the text is centred in; long text is neither wrapped nor
        // clipped to it.
        if (!note.text.empty())
            labelRenderer_.drawMultilineText(
                toQString(note.text), QRectF(x, y, w, h).adjusted(6, 4, -6, -4), painter,
                theme_.effectiveMuted(), edgeFont, TextAlignment::center);
    }

    const QFont nameFont = config_.nodeLabelFont();
    for (const auto& actor : content->actors) {
        if (actor.type == "actor") {
            drawActorFigure(actor, painter);
            continue;
        }
        painter.setPen(strokePen(theme_.effectiveBorder(), 1));
        painter.setBrush(theme_.effectiveSurface());
        // actor.x is the centre of the box, so half the width is taken off, while actor.y is
        // already its top.
        painter.drawPath(roundedRectPath(
            QRectF(actor.x - actor.width / 2, actor.y, actor.width, actor.height), 4));
        drawAnchoredText(toQString(actor.label), QPointF(actor.x, actor.y + actor.height / 2),
                         painter, theme_.foreground, nameFont, TextAlignment::center);
    }
    painter.restore();
}

} // namespace mermaid::native
