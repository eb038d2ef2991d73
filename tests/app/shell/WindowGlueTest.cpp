// The window watcher on a real window under the offscreen platform: the full-screen state once
// at first sight and then on each change, the window becoming active, and its closing.

#ifdef TOLVAN_WITH_APP

#include "app/fleet/ui/WindowGlue.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWindow>

namespace windowtest::window_rig {
void ensureApplication();
}

using namespace tolvan;

TEST(WindowGlue, ReportsFullScreenKeyAndClose) {
    windowtest::window_rig::ensureApplication();
    QWindow window;
    window.resize(400, 300);
    configureWindow(window, true);
    EXPECT_EQ(window.objectName(), "main");
    window.showFullScreen();
    std::vector<bool> fullScreen;
    int keys = 0, closes = 0;
    auto* watcher = new WindowWatcher(
        &window, {[&] { ++keys; }, [&] { ++closes; }, [&](bool on) { fullScreen.push_back(on); }});
    (void)watcher;
    QTRY_COMPARE(fullScreen.size(), std::size_t(1));
    EXPECT_TRUE(fullScreen[0]) << "already full screen when first seen";
    window.showNormal();
    QTRY_COMPARE(fullScreen.size(), std::size_t(2));
    EXPECT_FALSE(fullScreen[1]);
    window.requestActivate();
    QTRY_VERIFY(keys >= 1);
    window.close();
    EXPECT_EQ(closes, 1);
}

#endif
