// Class diagrams: relationship lines with their end markers, then the class boxes (header band,
// annotation, name, attribute and method rows), then relationship labels and cardinalities.

#include "mermaid/native/DiagramRenderer.hpp"

#include <cmath>

namespace mermaid::native {

namespace {

QFont boldFont(double size) {
    return systemFont(size, 700);
}

} // namespace

// Draws nothing unless the graph holds class content with at least one class; relationships alone
// are not enough. The save and restore around the body keep the fitting transform and the render
// hint from reaching the caller's painter.
void DiagramRenderer::drawClassDiagram(const PositionedGraph& graph, QPainter& painter,
                                       const QRectF& bounds) const {
    const auto* content = std::get_if<ClassDiagramContent>(&graph.content);
    if (!content || content->classes.empty())
        return;
    painter.save();
    fitDiagram(painter, graph.width, graph.height, bounds);
    painter.setRenderHint(QPainter::Antialiasing);

    for (const auto& relation : content->relationships) {
        // A marker needs a neighbouring point to take its direction from, and the indexing below
        // relies on at least two points.
        if (relation.points.size() < 2)
            continue;
        std::vector<QPointF> points;
        for (const auto& point : relation.points)
            points.emplace_back(point.x, point.y);
        painter.save();
        QPen pen = strokePen(theme_.effectiveLine(), config_.strokeWidthConnector);
        if (relation.type == "dependency" || relation.type == "realization") {
            // Qt counts dash lengths in pen widths, so dividing by the width gives dashes of 6 and
            // gaps of 4 at any thickness: a width of 2 yields the pattern 3, 2. A width of zero or
            // less falls back to 1 to avoid dividing by it.
            const double unit = config_.strokeWidthConnector > 0 ? config_.strokeWidthConnector : 1;
            pen.setDashPattern({6 / unit, 4 / unit});
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        painter.restore();

        // Any other value of markerAt puts the marker at the last point.
        const bool atFrom = relation.markerAt == "from";
        const QPointF tip = atFrom ? points[0] : points.back();
        const QPointF neighbour = atFrom ? points[1] : points[points.size() - 2];
        painter.save();
        painter.translate(tip);
        // Moves the origin to the tip and turns the x axis along the line's last stretch, so the
        // shapes below point at (0, 0) and extend backwards through negative x. A line from (0, 0)
        // down to (0, 50) turns by 90 degrees, which puts (-12, 0) at (0, 38).
        painter.rotate(std::atan2(tip.y() - neighbour.y(), tip.x() - neighbour.x()) * 180 / M_PI);
        const QColor arrow = theme_.effectiveArrow();
        const QPointF triangle[] = {{0, 0}, {-12, -5}, {-12, 5}};
        const QPointF diamond[] = {{0, 0}, {-6, -5}, {-12, 0}, {-6, 5}};
        if (relation.type == "inheritance" || relation.type == "realization") {
            painter.setPen(strokePen(arrow, 1.5));
            // The line was drawn right up to the tip, so filling with the background colour is
            // what hides it inside a hollow marker.
            painter.setBrush(theme_.background);
            painter.drawPolygon(triangle, 3);
        } else if (relation.type == "composition") {
            painter.setPen(strokePen(arrow, 1));
            painter.setBrush(arrow);
            painter.drawPolygon(diamond, 4);
        } else if (relation.type == "aggregation") {
            painter.setPen(strokePen(arrow, 1.5));
            painter.setBrush(theme_.background);
            painter.drawPolygon(diamond, 4);
        } else {
            // Takes each remaining type, dependency included: an open arrowhead of two strokes.
            painter.setPen(strokePen(arrow, 1.5));
            painter.setBrush(Qt::NoBrush);
            const QPointF open[] = {{-8, -3}, {0, 0}, {-8, 3}};
            painter.drawPolyline(open, 3);
        }
        painter.restore();
    }

    const QFont annotationFont = [] {
        QFont font = systemFont(10, 500);
        font.setItalic(true);
        return font;
    }();
    const QFont nameFont = boldFont(config_.fontSizeNodeLabel);
    const double rowHeight = config_.classMemberRowHeight;
    const double s = config_.classMemberFontSize;
    // Draws one member row around the vertical middle c, as visibility, name and type in separate
    // colours. The cursor advances by an assumed 0.6 em per character instead of a measured width,
    // which relies on the monospace font: at size 10, "+ " moves it by 12.
    const auto drawMember = [&](const ClassMember& member, double left, double c) {
        const QFont font = monospaceFont(s, member.isAbstract);
        double cursor = left;
        if (!member.visibility.empty()) {
            const QString visibility = toQString(member.visibility + " ");
            labelRenderer_.drawText(visibility, QPointF(cursor, c), painter,
                                    theme_.effectiveTextFaint(), font, TextAlignment::left);
            cursor += s * characterCount(visibility) * 0.6;
        }
        const QString main = toQString(
            member.isMethod ? member.name + "(" + member.params.value_or("") + ")" : member.name);
        labelRenderer_.drawText(main, QPointF(cursor, c), painter, theme_.effectiveTextSecondary(),
                                font, TextAlignment::left);
        const double mainWidth = s * characterCount(main) * 0.6;
        // The static underline is a separate line beneath the name and parameters only. Its pen is
        // undone afterwards.
        if (member.isStatic) {
            painter.save();
            painter.setPen(strokePen(theme_.effectiveTextSecondary(), 1));
            painter.drawLine(QPointF(cursor, c + 6), QPointF(cursor + mainWidth, c + 6));
            painter.restore();
        }
        if (member.type && !member.type->empty()) {
            cursor += mainWidth;
            labelRenderer_.drawText(QStringLiteral(": "), QPointF(cursor, c), painter,
                                    theme_.effectiveTextFaint(), font, TextAlignment::left);
            cursor += s * 2 * 0.6;
            labelRenderer_.drawText(toQString(*member.type), QPointF(cursor, c), painter,
                                    theme_.effectiveMuted(), font, TextAlignment::left);
        }
    };
    // Boxes come after the lines, so their fill covers any part of a line that runs inside them.
    for (const auto& box : content->classes) {
        const QRectF frame(box.x, box.y, box.width, box.height);
        const QPen outer = strokePen(theme_.effectiveBorder(), config_.strokeWidthOuterBox);
        painter.setPen(outer);
        painter.setBrush(theme_.effectiveSurface());
        painter.drawRect(frame);
        painter.setBrush(theme_.subgraphHeaderColor());
        // The band is painted over the full frame, so it has to follow it; the outer pen is still
        // set and outlines it too.
        painter.drawRect(QRectF(box.x, box.y, box.width, box.headerHeight));
        QPointF nameAnchor(box.x + box.width / 2, box.y + box.headerHeight / 2);
        if (box.annotation && !box.annotation->empty()) {
            drawAnchoredText(toQString("<<" + *box.annotation + ">>"),
                             QPointF(box.x + box.width / 2, box.y + 12), painter,
                             theme_.effectiveMuted(), annotationFont, TextAlignment::center);
            // Makes room for the annotation above the name. In a header 40 high at y 100, the
            // annotation sits at 112 and the name moves from 120 to 126.
            nameAnchor.ry() += 6;
        }
        drawAnchoredText(toQString(box.label), nameAnchor, painter, theme_.foreground, nameFont,
                         TextAlignment::center);
        painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthInnerBox));
        const double firstDivider = box.y + box.headerHeight;
        const double secondDivider = firstDivider + box.attrHeight;
        painter.drawLine(QPointF(box.x, firstDivider), QPointF(box.x + box.width, firstDivider));
        // Rows begin 4 below the divider and are centred in their height: with rows of 20 the
        // centres lie 14, 34 and 54 below it. The second divider comes from attrHeight instead, so
        // the layout must have sized that for the same rows.
        for (std::size_t k = 0; k < box.attributes.size(); ++k)
            drawMember(box.attributes[k], box.x + config_.classBoxPadX,
                       firstDivider + 4 + double(k) * rowHeight + rowHeight / 2);
        // Sets the divider pen again, because the member rows have used the painter in between.
        painter.setPen(strokePen(theme_.effectiveBorder(), config_.strokeWidthInnerBox));
        painter.drawLine(QPointF(box.x, secondDivider), QPointF(box.x + box.width, secondDivider));
        for (std::size_t k = 0; k < box.methods.size(); ++k)
            drawMember(box.methods[k], box.x + config_.classBoxPadX,
                       secondDivider + 4 + double(k) * rowHeight + rowHeight / 2);
    }

    const QFont labelFont = config_.edgeLabelFont();
    // A second pass over the relationships puts their texts on top of all boxes and lines.
    for (const auto& relation : content->relationships) {
        const std::size_t n = relation.points.size();
        if (n < 2)
            continue;
        if (relation.label && !relation.label->empty()) {
            // Without a given position the label takes the point at index n / 2, which is the
            // middle one of three but the end point of two. It is raised by 8 to clear the line.
            const ClassPoint p = relation.labelPosition.value_or(relation.points[n / 2]);
            drawAnchoredText(toQString(*relation.label), QPointF(p.x, p.y - 8), painter,
                             theme_.effectiveMuted(), labelFont, TextAlignment::center);
        }
        // Shifts the text from the end e along the line towards its neighbour q, and to one side
        // of it. For a mostly horizontal stretch that is 14 along and 10 up; otherwise, equal
        // distances included, it is 14 along and 14 to the left. With e at (100, 50) and q at
        // (100, 120) the text is centred on (86, 64).
        const auto cardinality = [&](const std::optional<std::string>& text, const ClassPoint& e,
                                     const ClassPoint& q) {
            if (!text || text->empty())
                return;
            const double dx = q.x - e.x, dy = q.y - e.y;
            const bool horizontal = std::abs(dy) < std::abs(dx);
            const double ox = horizontal && dx > 0 ? 14 : -14;
            const double oy = horizontal ? -10 : (dy > 0 ? 14 : -14);
            drawAnchoredText(toQString(*text), QPointF(e.x + ox, e.y + oy), painter,
                             theme_.effectiveMuted(), labelFont, TextAlignment::center);
        };
        cardinality(relation.fromCardinality, relation.points[0], relation.points[1]);
        // The far end passes the point before it as neighbour, so its text also shifts back along
        // the line. With two points that neighbour is the first one.
        cardinality(relation.toCardinality, relation.points[n - 1], relation.points[n - 2]);
    }
    painter.restore();
}

} // namespace mermaid::native
