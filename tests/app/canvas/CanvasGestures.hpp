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

#include <functional>
#include <optional>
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

/// Polls `read` until it gives the same value over `polls` polls running (none counts as a
/// change) and `ready` holds, for at most `seconds`; whether it did.
template <typename T>
bool untilSteady(windowtest::WindowRig& rig, const std::function<std::optional<T>()>& read,
                 int polls, double seconds, const std::function<bool()>& ready = {}) {
    std::optional<T> last;
    int same = 0;
    return rig.settleUntil(
        [&] {
            std::optional<T> now = read();
            same = now && last && *now == *last ? same + 1 : 0;
            last = std::move(now);
            return same >= polls && (!ready || ready());
        },
        seconds);
}

/// The centre of the item named `name` once the cells have come to rest where a layout change
/// moves them (they glide there, as the user sees them), so a click lands where the user would
/// aim it; the centre as it stands when they do not rest within `seconds`.
inline QPointF restingCentre(windowtest::WindowRig& rig, const std::string& name,
                             double seconds = 10) {
    // A fifth of a second unmoved: longer than a frame of the glide, even on a loaded machine.
    untilSteady<QRectF>(
        rig,
        [&]() -> std::optional<QRectF> {
            QQuickItem* item = rig.item(name);
            const QRectF box =
                item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
            return box.isEmpty() ? std::nullopt : std::optional<QRectF>(box);
        },
        10, seconds);
    return centre(rig.item(name));
}

/// Waits until the canvas has come to rest after a resize or an edit: no cell glides and the
/// named items in sight (a conversation's box, not its rows) kept their places over three polls.
/// A reply area's fit can take several frames (its strips give way, then its composer takes the
/// compact form), and a loaded machine draws few frames in a fixed wait.
inline bool settleCells(windowtest::WindowRig& rig) {
    const auto shape = [&]() -> std::optional<QString> {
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
        return shape;
    };
    const auto resting = [&] {
        QQuickItem* canvas = rig.item("space-canvas");
        QObject* model = canvas ? canvas->property("model").value<QObject*>() : nullptr;
        return !model || !model->property("gliding").toBool();
    };
    return untilSteady<QString>(rig, shape, 3, 20, resting);
}

} // namespace canvastest

#endif
