#pragma once
// What the pop-out windows' tests look at in a window other than the rig's: a visible text, an
// item's centre, and a picture of the window written under the build folder.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <string>

namespace popoutwindowhelpers {

/// Whether a visible item's text in the window contains `text`.
inline bool showsText(QQuickWindow* window, const std::string& text) {
    return windowtest::findItem(window->contentItem(), [&](QQuickItem* item) {
               QVariant value = item->property("text");
               return item->isVisible() && value.isValid() &&
                      value.toString().contains(QString::fromStdString(text));
           }) != nullptr;
}

inline QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline void picture(windowtest::WindowRig& rig, QQuickWindow* window, const std::string& name) {
    rig.settle(0.1);
    QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/" + QString::fromStdString(name)));
}

} // namespace popoutwindowhelpers

#endif
