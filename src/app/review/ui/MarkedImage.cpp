/*
 * Draws review marks over a captured picture, by one route for both the live view and the final
 * PNG. drawAll paints the picture and hands each mark in vector order to drawMark, so later marks
 * lie over earlier ones. A blur mark does not filter what is beneath it: it shows its part of a
 * pixelated copy that the caller makes beforehand. rendered runs drawAll at scale 1 without
 * selection or crop shading and then cuts to the crop; png encodes the result, and renderPNG does
 * this work on the global thread pool and queues the bytes back to the context's thread.
 */
#include "app/review/ui/MarkedImage.hpp"

#include <QBuffer>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace tolvan::MarkedImage {

namespace {

// A colour text that Qt cannot parse gives black, so the mark still shows.
QColor colorOf(const Mark& mark) {
    QColor color(QString::fromStdString(mark.color));
    return color.isValid() ? color : QColor(Qt::black);
}

QRectF scaled(const MarkRect& r, double s) {
    return QRectF(r.x * s, r.y * s, r.width * s, r.height * s);
}

// A dashed pen whose dashes and gaps are `on` and `off` long in the painter's units: Qt measures a
// dash pattern in pen widths.
QPen dashedPen(double width, double on, double off) {
    // Flat caps keep each dash at its stated length; round or square caps would add half a pen
    // width at both ends and eat into the gaps.
    QPen pen(Qt::white, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Width 2 with 10 on and 6 off gives the pattern 5, 3. The width is a divisor here, so it must
    // be above zero.
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
    return pen;
}

// The mark's first or last point in painter units. A mark without points yields the origin, which
// spares the callers a test before front() and back().
QPointF point(const Mark& mark, bool last, double s) {
    if (mark.points.empty())
        return {};
    const MarkPoint& p = last ? mark.points.back() : mark.points.front();
    return {p.x * s, p.y * s};
}

void drawMark(QPainter& painter, const Mark& mark, const QImage* pixelated, const QRectF& canvas,
              double s, bool showsCrop) {
    const QColor color = colorOf(mark);
    // The width is in image points like the coordinates: a stroke of 4 is 2 units wide at scale
    // 0.5 and keeps its proportion to the picture.
    QPen pen(color, mark.width * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    const QPointF p = point(mark, false, s);
    const QPointF q = point(mark, true, s);
    const QRectF r = scaled(mark.rect(), s);
    // Keeps a mark's pen, brush, font and above all the blur's clip from carrying over to the next
    // mark. Each case has to leave by break, not return, so that the restore at the end is
    // reached.
    painter.save();
    switch (mark.tool) {
    case MarkTool::select:
    case MarkTool::pan:
        break;
    case MarkTool::line:
    case MarkTool::arrow: {
        QPainterPath path(p);
        path.lineTo(q);
        // With both ends in one place there is no direction for the barbs, so the head is left
        // out.
        if (mark.tool == MarkTool::arrow && p != q) {
            const double theta = std::atan2(q.y() - p.y(), q.x() - p.x());
            // Each barb runs back from the tip at 30 degrees to the shaft. Width 4 at scale 1
            // gives max(16, 12) = 16; width 2 gives the floor of 12.
            const double length = s * std::max(mark.width * 4, 12.0);
            for (double barb : {M_PI / 6, -M_PI / 6}) {
                path.moveTo(q);
                path.lineTo(q + QPointF(length * std::cos(theta + M_PI + barb),
                                        length * std::sin(theta + M_PI + barb)));
            }
        }
        painter.strokePath(path, pen);
        break;
    }
    case MarkTool::rectangle:
        painter.setPen(pen);
        painter.drawRect(r);
        break;
    case MarkTool::ellipse:
        painter.setPen(pen);
        painter.drawEllipse(r);
        break;
    case MarkTool::highlight: {
        QColor fill = color;
        fill.setAlphaF(0.28);
        QColor edge = color;
        edge.setAlphaF(0.6);
        painter.setBrush(fill);
        // The edge is one image point wide but at least one painter unit, so it does not fade away
        // when the picture is shown reduced.
        painter.setPen(QPen(edge, std::max(s, 1.0)));
        painter.drawRoundedRect(r, 6 * s, 6 * s);
        break;
    }
    case MarkTool::blur:
        // Without a pixelated copy the area is filled with solid grey, so the picture is covered
        // there in either case.
        if (pixelated && !pixelated->isNull()) {
            // The whole copy is drawn at canvas size and clipped to the mark, which keeps its
            // cells in line with the picture wherever the mark lies.
            painter.setClipRect(r);
            painter.drawImage(canvas, *pixelated);
        } else {
            painter.fillRect(r, Qt::gray);
        }
        break;
    case MarkTool::text: {
        QFont font;
        // Qt takes only pixel sizes above zero, so a small font at a small scale is raised to 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(mark.fontSize * s))));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(color);
        // The first point is the text's top-left corner. The huge box merely anchors the alignment
        // there; it is not a limit on the text.
        painter.drawText(QRectF(p, QSizeF(1e6, 1e6)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(mark.text));
        break;
    }
    case MarkTool::number: {
        // The font size sets the disc and the disc sets the digits: 20 at scale 1 gives radius
        // max(14, 12) = 14 and digits of 15 pixels (15.4 rounded).
        const double radius = s * std::max(mark.fontSize * 0.7, 12.0);
        painter.setBrush(color);
        painter.setPen(QPen(Qt::white, 2 * s));
        painter.drawEllipse(p, radius, radius);
        QFont font;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(1.1 * radius))));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(p.x() - radius, p.y() - radius, 2 * radius, 2 * radius),
                         Qt::AlignCenter, QString::number(mark.number));
        break;
    }
    case MarkTool::crop:
        if (showsCrop) {
            // Everything outside the kept part is shaded; the kept part is framed.
            QPainterPath outside;
            outside.addRect(canvas);
            QPainterPath kept;
            kept.addRect(r);
            painter.fillPath(outside.subtracted(kept), QColor(0, 0, 0, 115));
            painter.setPen(dashedPen(2 * s, 10 * s, 6 * s));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
        break;
    case MarkTool::freehand: {
        if (mark.points.empty())
            break;
        QPainterPath path(QPointF(mark.points[0].x * s, mark.points[0].y * s));
        for (std::size_t i = 1; i < mark.points.size(); ++i)
            path.lineTo(mark.points[i].x * s, mark.points[i].y * s);
        painter.strokePath(path, pen);
        break;
    }
    }
    painter.restore();
}

} // namespace

QImage pixelatedCopy(const QImage& image) {
    if (image.isNull())
        return {};
    // Square cells from the top-left corner, 1/40 of the width but at least 12 pixels, each the
    // average of the pixels it covers (cells at the right and bottom edges may be cut short): text
    // under a blur is unreadable.
    const int cell = std::max(12, static_cast<int>(static_cast<float>(image.width()) / 40.0f));
    // Premultiplied pixels carry their colour weighted by alpha, so transparent ones add no colour
    // to an average. The format also lets rows be read and written as QRgb.
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage copy(source.size(), QImage::Format_ARGB32_Premultiplied);
    // A picture 400 wide would get cells of 10, raised to 12; its last column then starts at 396
    // and is 4 wide.
    for (int top = 0; top < source.height(); top += cell) {
        const int bottom = std::min(source.height(), top + cell);
        for (int left = 0; left < source.width(); left += cell) {
            const int right = std::min(source.width(), left + cell);
            quint64 sum[4] = {0, 0, 0, 0};
            for (int y = top; y < bottom; ++y) {
                const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
                for (int x = left; x < right; ++x) {
                    sum[0] += qRed(row[x]);
                    sum[1] += qGreen(row[x]);
                    sum[2] += qBlue(row[x]);
                    sum[3] += qAlpha(row[x]);
                }
            }
            // Counts the pixels really covered, so a cell cut short at an edge is not darkened.
            // Both loops start inside the picture, so n is at least 1.
            const quint64 n = quint64(bottom - top) * quint64(right - left);
            const QRgb average =
                qRgba(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n));
            for (int y = top; y < bottom; ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
                std::fill(row + left, row + right, average);
            }
        }
    }
    return copy;
}

void drawAll(QPainter& painter, const QImage& image, const QImage* pixelated,
             const std::vector<Mark>& marks, const std::optional<std::string>& selected,
             double scale, bool showsCrop) {
    const QRectF canvas(0, 0, image.width() * scale, image.height() * scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(canvas, image);
    for (const Mark& mark : marks) {
        drawMark(painter, mark, pixelated, canvas, scale, showsCrop);
        // The outline is drawn right after its own mark, so marks later in the vector can cover
        // it.
        if (selected && *selected == mark.id) {
            // Six image points around the mark, in a line that keeps its width and dashes
            // whatever the scale.
            MarkRect around = mark.bounds();
            around.x -= 6;
            around.y -= 6;
            around.width += 12;
            around.height += 12;
            painter.save();
            painter.setPen(dashedPen(1.5, 5, 4));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(scaled(around, scale));
            painter.restore();
        }
    }
}

QImage rendered(const QImage& image, const std::vector<Mark>& marks) {
    if (image.isNull())
        return {};
    QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // Pixelating reads every pixel of the picture, so it is done only when a blur mark needs it.
    const bool blurs = std::any_of(marks.begin(), marks.end(),
                                   [](const Mark& m) { return m.tool == MarkTool::blur; });
    const QImage pixelated = blurs ? pixelatedCopy(image) : QImage();
    {
        // The inner block destroys the painter, so drawing has ended before the canvas is copied
        // or returned.
        QPainter painter(&canvas);
        drawAll(painter, image, blurs ? &pixelated : nullptr, marks, std::nullopt, 1, false);
    }
    // Only the last crop mark counts. A crop that keeps 4 points or less either way (a slip of
    // the pointer, or a frame beside the picture) leaves the whole picture: a failed crop is not
    // a reason to send nothing.
    const Mark* crop = nullptr;
    for (const Mark& mark : marks)
        if (mark.tool == MarkTool::crop)
            crop = &mark;
    if (!crop)
        return canvas;
    // Cutting the frame to the picture first means the size test counts real pixels: a frame from
    // x = -20 with width 100 keeps 80.
    const QRectF kept = scaled(crop->rect(), 1).intersected(QRectF(canvas.rect()));
    if (!(kept.width() > 4 && kept.height() > 4))
        return canvas;
    // Grows to whole pixels: a frame from 10.4 to 20.6 keeps columns 10 to 20.
    const QImage cut = canvas.copy(kept.toAlignedRect());
    return cut.isNull() ? canvas : cut;
}

std::string png(const QImage& image, const std::vector<Mark>& marks) {
    const QImage picture = rendered(image, marks);
    if (picture.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    return bytes.toStdString();
}

void renderPNG(QObject* context, QImage image, std::vector<Mark> marks,
               std::function<void(std::string png)> done) {
    // The task owns its image and marks, so the caller may go on editing its own while the worker
    // draws.
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start(
        [target, image = std::move(image), marks = std::move(marks), done = std::move(done)] {
            std::string bytes = png(image, marks);
            if (!target)
                return;
            // done runs on the context's thread, not on the worker, so it may touch objects that
            // live there.
            QMetaObject::invokeMethod(
                target.data(),
                [target, bytes = std::move(bytes), done] {
                    if (target)
                        done(bytes);
                },
                Qt::QueuedConnection);
        });
}

} // namespace tolvan::MarkedImage
