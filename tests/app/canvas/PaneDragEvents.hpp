#pragma once
// A pane's system drag as the window tests make it on the offscreen platform, which cannot run
// one (it ends each at once, unaccepted): the source's drag runs inside its own window, and the
// window it is carried to gets the platform's drag events with the payload the drag carries.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/PaneDrag.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace canvastest {

/// The platform's drag events over `window` at `point`, carrying `data`: what a system drag
/// from another window delivers.
inline void dragOver(QQuickWindow* window, QMimeData& data, QPointF point, bool enter) {
    if (enter) {
        QDragEnterEvent event(point.toPoint(), Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    QDragMoveEvent event(point.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

/// Drops `data` at `point`; whether the window took it as a move.
inline bool dropOn(QQuickWindow* window, QMimeData& data, QPointF point) {
    QDropEvent event(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted() && event.dropAction() == Qt::MoveAction;
}

/// Presses on `handle` (a pane's system-drag source, set to run its drag inside its window) and
/// moves the pointer a few points: the pane is lifted. Where the press was.
inline QPointF lift(windowtest::WindowRig& rig, QQuickWindow* window, QQuickItem* handle) {
    QQmlProperty::write(handle, "dragType", 2); // Drag.Internal
    const QPointF from = handle->mapToScene(QPointF(handle->width() * 0.3, handle->height() * 0.5));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(window, (from + QPointF(4 * i, 3 * i)).toPoint());
        rig.settle(0.01);
    }
    return from;
}

/// The payload the lifted handle's label carries, as the platform's drag hands it on.
inline void payloadOf(QQuickItem* handle, QMimeData& data) {
    auto* label = handle->property("carrier").value<QQuickItem*>();
    ASSERT_TRUE(label);
    data.setData(QString::fromUtf8(tolvan::PaneDrag::contentType.data(),
                                   tolvan::PaneDrag::contentType.size()),
                 label->property("payload").toString().toUtf8());
}

} // namespace canvastest

#endif
