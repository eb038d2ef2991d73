// The rig's road for the user on the real main window: a press refuses what the user could not
// press (and says why), the keyboard walks to a named control, the accessible name is what a
// screen reader says, and the system seam records what would leave the app instead of opening it.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QQuickItem>
#include <QUrl>

namespace userroadtest {

using windowtest::UserRoad;
using windowtest::WindowRig;

struct Window {
    Window() {
        rig.fleet().holdLaunchJump();
        rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "database"));
        EXPECT_TRUE(rig.open());
        rig.click(rig.item("agent-p1"));
    }
    WindowRig rig;
    UserRoad road{rig};
};

TEST(UserRoad, APressRefusesWhatTheUserCouldNotPressAndSaysWhy) {
    Window w;
    // An empty draft: the composer's Send is there but disabled.
    QQuickItem* send = w.rig.item("send");
    ASSERT_TRUE(send);
    EXPECT_NE(w.road.whyNotPressable(send).find("disabled"), std::string::npos)
        << w.road.whyNotPressable(send);
    EXPECT_NONFATAL_FAILURE(w.road.press(send), "is disabled");
    EXPECT_NE(w.road.whyNotPressable(nullptr).find("no such item"), std::string::npos);
    // The terminal toggle is on screen and takes the press.
    QQuickItem* toggle = w.rig.item("terminal-toggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(w.road.whyNotPressable(toggle), "");
    ASSERT_TRUE(w.road.press(toggle));
    // Showing the terminal hides the composer: its editor can no longer be pressed.
    QQuickItem* editor = w.rig.item("composer-editor");
    ASSERT_TRUE(editor);
    EXPECT_NE(w.road.whyNotPressable(editor).find("hidden"), std::string::npos)
        << w.road.whyNotPressable(editor);
    ASSERT_TRUE(w.road.press(toggle));
}

TEST(UserRoad, TabAndTheAccessibleNameFollowWhatTheUserMeets) {
    Window w;
    ASSERT_TRUE(w.road.tabTo("composer-editor", 120)) << w.road.focusedName();
    EXPECT_EQ(w.road.focusedName(), "composer-editor");
    EXPECT_EQ(UserRoad::accessibleName(w.rig.item("terminal-toggle")), "Show the terminal");
}

TEST(UserRoad, TheSystemSeamRecordsWhatWouldLeaveTheAppInsteadOfOpeningIt) {
    windowtest::window_rig::ensureApplication();
    {
        windowtest::SystemOpens opens;
        EXPECT_TRUE(QDesktopServices::openUrl(QUrl("https://example.com/a")));
        EXPECT_TRUE(QDesktopServices::openUrl(QUrl("mailto:ada@example.com")));
        EXPECT_EQ(opens.urls(),
                  (std::vector<std::string>{"https://example.com/a", "mailto:ada@example.com"}));
    }
}

} // namespace userroadtest

#endif
