// The reply bubble drawn offscreen as the reply strip uses it: a reply the app suggested carries
// a violet sparkle before its title and is announced as "Suggested by Tolvan"; one the agent
// offered carries no mark. No rule yet makes a suggested reply, so the bubble is drawn on its own
// rather than reached through the main window. The picture goes under build/.

#include "app/UserRoad.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace windowtest::window_rig {
void ensureApplication();
}

namespace reply_bubble_view_test {

const char* scene = R"(
import QtQuick
import QtQuick.Window
import Tolvan.Common
Window {
    id: root
    width: 420; height: 120
    color: "#0b0d10"
    property var theme: ({ text: "#e6e6e6", secondary: "#9aa0a6", faint: "#6b7078",
        accent: "#4c8bf5", textSize: 13, matrix: false, controls: { highlight: "#4c8bf5" } })
    Row {
        x: 20; y: 20
        spacing: 12
        BubbleButton { objectName: "suggested"; theme: root.theme; source: "inferred"; title: "Run the tests" }
        BubbleButton { objectName: "offered"; theme: root.theme; title: "Run the tests" }
    }
}
)";

/// How many pixels of `image` inside `rect` are the sparkle's violet.
int violet(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 120 && c.blue() > 180 && c.green() < c.blue() - 40)
                ++count;
        }
    return count;
}

} // namespace reply_bubble_view_test

using namespace reply_bubble_view_test;

TEST(ReplyBubbleView, ASuggestedReplyShowsTheVioletSparkleAndSaysSo) {
    windowtest::window_rig::ensureApplication();
    QQmlEngine engine;
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine);
    component.setData(scene, QUrl("qrc:/ReplyBubbleScene.qml"));
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(100);
    const QImage picture = window->grabWindow();
    QDir().mkpath(QString(TOLVAN_BINARY_DIR) + "/screenshots");
    EXPECT_TRUE(
        picture.save(QString(TOLVAN_BINARY_DIR) + "/screenshots/reply-bubble-suggested.png"));

    struct Case {
        const char* bubble;
        bool sparkle;
    };
    for (const Case& c : {Case{"suggested", true}, Case{"offered", false}}) {
        SCOPED_TRACE(c.bubble);
        auto* bubble = window->findChild<QQuickItem*>(c.bubble);
        ASSERT_TRUE(bubble);
        QQuickItem* sparkle = bubble->findChild<QQuickItem*>("bubble-sparkle");
        QQuickItem* title = bubble->findChild<QQuickItem*>("bubble-title");
        ASSERT_TRUE(sparkle && title);
        EXPECT_EQ(sparkle->isVisible(), c.sparkle);
        const QRectF face = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
        const qreal ratio = window->effectiveDevicePixelRatio();
        const QRect drawn(static_cast<int>(face.x() * ratio), static_cast<int>(face.y() * ratio),
                          static_cast<int>(face.width() * ratio),
                          static_cast<int>(face.height() * ratio));
        EXPECT_EQ(violet(picture, drawn) > 10, c.sparkle);
        if (!c.sparkle)
            continue;
        EXPECT_EQ(windowtest::UserRoad::accessibleName(sparkle), "Suggested by Tolvan");
        EXPECT_EQ(sparkle->width(), 10);
        // The mark stands before the title.
        EXPECT_LT(sparkle->mapToScene(QPointF(sparkle->width(), 0)).x(),
                  title->mapToScene(QPointF(0, 0)).x() + 0.5);
    }
    // The mark widens the bubble by itself and its gap, no more.
    auto* suggested = window->findChild<QQuickItem*>("suggested");
    auto* offered = window->findChild<QQuickItem*>("offered");
    EXPECT_NEAR(suggested->implicitWidth() - offered->implicitWidth(), 16, 0.5);
}
