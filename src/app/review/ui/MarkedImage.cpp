#include "app/review/ui/MarkedImage.hpp"

#include <QBuffer>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace tolvan::MarkedImage {

namespace {

QColor colorOf(const Mark& mark) {
    QColor color(QString::fromStdString(mark.color));
    return color.isValid() ? color : QColor(Qt::black);
}

QRectF scaled(const MarkRect& r, double s) {
    return QRectF(r.x * s, r.y * s, r.width * s, r.height * s);
}

QPointF point(const Mark& mark, bool last, double s) {
    if (mark.points.empty())
        return {};
    const MarkPoint& p = last ? mark.points.back() : mark.points.front();
    return {p.x * s, p.y * s};
}

void drawMark(QPainter& painter, const Mark& mark, const QImage* pixelated, const QRectF& canvas,
              double s, bool showsCrop) {
    const QColor color = colorOf(mark);
    QPen pen(color, mark.width * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    const QPointF p = point(mark, false, s);
    const QPointF q = point(mark, true, s);
    const QRectF r = scaled(mark.rect(), s);
    painter.save();
    switch (mark.tool) {
    case MarkTool::select:
    case MarkTool::pan:
        break;
    case MarkTool::line:
    case MarkTool::arrow: {
        QPainterPath path(p);
        path.lineTo(q);
        if (mark.tool == MarkTool::arrow && p != q) {
            const double theta = std::atan2(q.y() - p.y(), q.x() - p.x());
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
        painter.setPen(QPen(edge, std::max(s, 1.0)));
        painter.drawRoundedRect(r, 6 * s, 6 * s);
        break;
    }
    case MarkTool::blur:
        if (pixelated && !pixelated->isNull()) {
            painter.setClipRect(r);
            painter.drawImage(canvas, *pixelated);
        } else {
            painter.fillRect(r, Qt::gray);
        }
        break;
    case MarkTool::text: {
        QFont font;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(mark.fontSize * s))));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(p, QSizeF(1e6, 1e6)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(mark.text));
        break;
    }
    case MarkTool::number: {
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
            painter.setPen(QPen(Qt::white, 2, Qt::DashLine));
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
    // Cells of about 1/40 of the longer side, at least 8 pixels: text under a blur is unreadable.
    const int cell = std::max(8, std::max(image.width(), image.height()) / 40);
    const QImage small =
        image.scaled(std::max(1, image.width() / cell), std::max(1, image.height() / cell),
                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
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
        if (selected && *selected == mark.id) {
            painter.save();
            painter.setPen(QPen(QColor("#0A84FF"), 1.5, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(scaled(mark.bounds(), scale).adjusted(-4, -4, 4, 4));
            painter.restore();
        }
    }
}

QImage rendered(const QImage& image, const std::vector<Mark>& marks) {
    if (image.isNull())
        return {};
    QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const bool blurs = std::any_of(marks.begin(), marks.end(),
                                   [](const Mark& m) { return m.tool == MarkTool::blur; });
    const QImage pixelated = blurs ? pixelatedCopy(image) : QImage();
    {
        QPainter painter(&canvas);
        drawAll(painter, image, blurs ? &pixelated : nullptr, marks, std::nullopt, 1, false);
    }
    const Mark* crop = nullptr;
    for (const Mark& mark : marks)
        if (mark.tool == MarkTool::crop)
            crop = &mark;
    if (!crop)
        return canvas;
    const QRect kept = scaled(crop->rect(), 1).toAlignedRect().intersected(canvas.rect());
    return kept.isEmpty() ? QImage() : canvas.copy(kept);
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
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start(
        [target, image = std::move(image), marks = std::move(marks), done = std::move(done)] {
            std::string bytes = png(image, marks);
            if (!target)
                return;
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
