#pragma once
// Whether the texts of a window read on what is drawn under them, judged from the window's
// picture: each visible text's own colour (at its opacity) against the ground it stands on,
// which is the colour most of the pixels of its painted extent have (the ink covers the fewer).
// A rule of any view: its texts need 4.5:1, large ones (18 px, or 14 px bold) and lone symbols
// 3:1.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace textcontrast {

/// The contrast ratio (1 to 21) of two opaque colours.
inline double ratio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

/// `top` at `alpha` over `under`.
inline QColor over(const QColor& top, double alpha, const QColor& under) {
    return QColor::fromRgbF(top.redF() * alpha + under.redF() * (1 - alpha),
                            top.greenF() * alpha + under.greenF() * (1 - alpha),
                            top.blueF() * alpha + under.blueF() * (1 - alpha));
}

/// The colour most pixels of the rectangle (in the picture's pixels) have, to 4 bits a channel.
inline std::optional<QColor> groundIn(const QImage& shot, QRect box) {
    box = box.intersected(shot.rect());
    if (box.width() < 2 || box.height() < 2)
        return std::nullopt;
    std::map<int, std::pair<int, QRgb>> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            const int key = (qRed(pixel) >> 4) << 8 | (qGreen(pixel) >> 4) << 4 | qBlue(pixel) >> 4;
            auto& [count, sample] = counts[key];
            if (count++ == 0)
                sample = pixel;
        }
    auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second.first < b.second.first;
    });
    return QColor(most->second.second);
}

struct Finding {
    std::string text;
    std::string ink;
    std::string ground;
    double ratio = 0;
    double needed = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << "\"" << f.text << "\" " << f.ink << " on " << f.ground << ": " << f.ratio
               << " of " << f.needed;
}

/// The visible texts under `root` that do not reach their contrast on the picture `shot` of
/// its window. Texts clipped away or outside the window are not looked at.
inline std::vector<Finding> unreadable(QQuickItem* root, const QImage& shot) {
    std::vector<Finding> found;
    if (!root)
        return found;
    const double scale = shot.width() / root->window()->width();
    windowtest::window_rig::collect(root, [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() < 0.01)
            return true;
        const bool text = item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
                          item->inherits("QQuickTextEdit");
        const QString words = item->property("text").toString();
        if (!text || words.trimmed().isEmpty() || item->property("textFormat").toInt() == 1)
            return false;
        // The painted extent: the text's content, placed by its alignment in the item.
        const double cw = std::min(item->property("contentWidth").toDouble(), item->width());
        const double ch = std::min(item->property("contentHeight").toDouble(), item->height());
        const int h = item->property("horizontalAlignment").toInt();
        const int v = item->property("verticalAlignment").toInt();
        const double x = (h & Qt::AlignHCenter) ? (item->width() - cw) / 2
                         : (h & Qt::AlignRight) ? item->width() - cw
                                                : 0;
        const double y = (v & Qt::AlignVCenter)  ? (item->height() - ch) / 2
                         : (v & Qt::AlignBottom) ? item->height() - ch
                                                 : 0;
        QRectF box = item->mapRectToScene(QRectF(x, y, cw, ch));
        double opacity = 1;
        for (QQuickItem* up = item; up; up = up->parentItem()) {
            opacity *= up->opacity();
            if (up != item && up->clip())
                box &= up->mapRectToScene(up->boundingRect());
        }
        box &= QRectF(0, 0, root->window()->width(), root->window()->height());
        if (box.width() < 4 || box.height() < 4 || opacity < 0.05)
            return false;
        const QRect pixels(
            static_cast<int>(box.left() * scale), static_cast<int>(box.top() * scale),
            static_cast<int>(box.width() * scale), static_cast<int>(box.height() * scale));
        const std::optional<QColor> ground = groundIn(shot, pixels);
        if (!ground)
            return false;
        const QColor declared = item->property("color").value<QColor>();
        const QColor ink = over(declared, declared.alphaF() * opacity, *ground);
        const QFont font = item->property("font").value<QFont>();
        const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
        const bool large = size >= 18 || (size >= 14 && font.weight() >= QFont::Bold);
        // A lone symbol (a check mark, a chevron) is a graphic, which needs 3:1.
        bool symbol = true;
        for (QChar c : words.trimmed())
            symbol = symbol && !c.isLetterOrNumber();
        symbol = symbol && words.trimmed().size() <= 2;
        const double needed = large || symbol ? 3.0 : 4.5;
        const double r = ratio(ink, *ground);
        if (r < needed)
            found.push_back({words.left(40).toStdString(), ink.name().toStdString(),
                             ground->name().toStdString(), std::round(r * 100) / 100, needed});
        return false;
    });
    return found;
}

} // namespace textcontrast

#endif
