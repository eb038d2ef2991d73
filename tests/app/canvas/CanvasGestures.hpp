#pragma once
// The pointer gestures the canvas's window tests make with QTest mouse events in the main
// window, and what they read of a layout afterwards.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "core/panex/TabLayout.hpp"

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include <string>

namespace canvastest {

/// The ratio of the layout's split `split`; -1 when it has none of that id.
inline double splitRatio(const tolvan::TabLayout& layout, const std::string& split) {
    if (layout.splits)
        for (const tolvan::LayoutSplit& candidate : *layout.splits)
            if (candidate.id == split)
                return candidate.ratio;
    return -1;
}

/// Presses at `from` and moves there in small steps to `to`, in window coordinates; the button
/// stays down (`release` lets go).
inline void drag(windowtest::WindowRig& rig, QPointF from, QPointF to) {
    QQuickWindow* window = rig.window();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(window, (from + (to - from) * (double(i) / steps)).toPoint());
        rig.settle(0.01);
    }
}

inline void release(windowtest::WindowRig& rig, QPointF at) {
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    rig.settle();
}

/// The point at fractions (`fx`, `fy`) of the item, in its window's coordinates.
inline QPointF centre(QQuickItem* item, double fx = 0.5, double fy = 0.5) {
    return item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
}

/// The centre of the item named `name` once the cells have come to rest where a layout change
/// moves them (they glide there, as the user sees them), so a click lands where the user would
/// aim it; the centre as it stands when they do not rest within `seconds`.
inline QPointF restingCentre(windowtest::WindowRig& rig, const std::string& name,
                             double seconds = 10) {
    QRectF last;
    int still = 0;
    rig.settleUntil(
        [&] {
            QQuickItem* item = rig.item(name);
            const QRectF now = item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
            still = now == last && !now.isEmpty() ? still + 1 : 0;
            last = now;
            // A fifth of a second unmoved: longer than a frame of the glide, even on a
            // loaded machine.
            return still >= 10;
        },
        seconds);
    return centre(rig.item(name));
}

/// Waits until the canvas has come to rest after a resize or an edit: no cell glides and the
/// named items in sight (a conversation's box, not its rows) kept their places over three polls. A reply area's fit can take several
/// frames (its strips give way, then its composer takes the compact form), and a loaded machine
/// draws few frames in a fixed wait.
inline bool settleCells(windowtest::WindowRig& rig) {
    QString last;
    int same = 0;
    return rig.settleUntil(
        [&] {
            QString shape;
            windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
                if (!item->isVisible())
                    return true;
                const QString name = item->objectName();
                if (!name.isEmpty()) {
                    const QRectF box = item->mapRectToScene(item->boundingRect());
                    shape += QStringLiteral("%1 %2 %3 %4 %5;")
                                 .arg(name)
                                 .arg(box.x())
                                 .arg(box.y())
                                 .arg(box.width())
                                 .arg(box.height());
                }
                // A conversation's rows move while its agent works: its box counts, not them.
                return name.startsWith(QStringLiteral("pane-conversation-")) ||
                       name == QStringLiteral("conversation-rows");
            });
            QQuickItem* canvas = rig.item("space-canvas");
            QObject* model = canvas ? canvas->property("model").value<QObject*>() : nullptr;
            same = shape == last ? same + 1 : 0;
            last = shape;
            return same >= 3 && (!model || !model->property("gliding").toBool());
        },
        20);
}

} // namespace canvastest

#endif
