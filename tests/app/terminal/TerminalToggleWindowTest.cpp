// The conversation's round terminal button on the real main window: a press swaps the selected
// pane between its conversation and its live terminal, and its face follows; the press is quiet
// and leaves the keyboard where it was, where Ctrl+T also plays the select cue and sends the
// keyboard to what it shows.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSize>

#include <string>
#include <vector>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace terminaltoggle {

struct Window {
    Window() {
        rig.fleet().holdLaunchJump();
        rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "database"));
        EXPECT_TRUE(rig.open());
        rig.models().settings().save("sounds.enabled", true);
        rig.models().settings().save("sounds.volume", 0.5);
        rig.fleet().cues.output = [this](std::string_view cue) { cues.emplace_back(cue); };
        rig.click(rig.item("agent-p1"));
        cues.clear();
    }
    bool showsTerminal() const {
        return const_cast<WindowRig&>(rig).fleet().terminalPanes().contains(
            AgentRef{"studio", "p1"});
    }
    std::string face() const { return UserRoad::accessibleName(rig.item("terminal-toggle")); }
    WindowRig rig;
    UserRoad road{rig};
    std::vector<std::string> cues;
};

TEST(TerminalToggle, TheRoundButtonSwapsThePaneQuietlyAndLeavesTheKeyboardWhereItWas) {
    Window w;
    ASSERT_TRUE(w.road.tabTo("composer-editor", 120)) << w.road.focusedName();
    QQuickItem* toggle = w.rig.item("terminal-toggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(w.face(), "Show the terminal");
    const long focusAsks = w.rig.fleet().focusRequest();

    ASSERT_TRUE(w.road.press(toggle));
    EXPECT_TRUE(w.showsTerminal());
    EXPECT_TRUE(w.rig.settleUntil([&] { return w.face() == "Show the conversation"; }, 5))
        << w.face();
    EXPECT_FALSE(w.rig.visible("composer-editor"));
    // The button keeps its corner at the smallest and the largest window.
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        w.rig.window()->resize(size);
        w.rig.settleUntil([&] { return w.rig.window()->width() == size.width(); }, 5);
        const std::string stem = "terminal-toggle-" + std::to_string(size.width());
        w.rig.pictures(stem);
        const QRectF button =
            toggle->mapRectToScene(QRectF(0, 0, toggle->width(), toggle->height()));
        EXPECT_GT(button.left(), 0) << stem;
        EXPECT_LE(button.right(), size.width()) << stem;
        EXPECT_TRUE(toggle->isVisible()) << stem;
    }
    // Pressing the button while the terminal shows brings the conversation back.
    ASSERT_TRUE(w.road.press(toggle));
    EXPECT_FALSE(w.showsTerminal());
    EXPECT_TRUE(w.rig.settleUntil([&] { return w.face() == "Show the terminal"; }, 5)) << w.face();
    EXPECT_TRUE(w.rig.settleUntil([&] { return w.rig.visible("composer-editor"); }, 5));
    w.rig.pictures("terminal-toggle-conversation");
    // Neither press played a cue nor asked anything to take the keyboard.
    EXPECT_TRUE(w.cues.empty()) << w.cues.size();
    EXPECT_EQ(w.rig.fleet().focusRequest(), focusAsks);

    // The window's key swaps the same set, with the select cue and the keyboard following.
    w.rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(w.showsTerminal());
    EXPECT_EQ(w.cues, (std::vector<std::string>{"select"}));
    EXPECT_EQ(w.rig.fleet().focusRequest(), focusAsks + 1);
    EXPECT_TRUE(w.rig.settleUntil([&] { return w.face() == "Show the conversation"; }, 5));
}

TEST(TerminalToggle, TheTerminalTakesThePanesWidthEightPointsInWhereTheConversationKeepsItsColumn) {
    Window w;
    QQuickItem* toggle = w.rig.item("terminal-toggle");
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(w.road.press(toggle));
    QQuickItem* terminal = w.rig.item("lone-terminal");
    QQuickItem* place = w.rig.item("lone-pane-p1");
    QQuickItem* detail = w.rig.item("pane-detail");
    ASSERT_TRUE(terminal && place && detail);
    const auto scene = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE(size.width());
        w.rig.window()->resize(size);
        ASSERT_TRUE(w.rig.settleUntil(
            [&] { return w.rig.window()->width() == size.width() && terminal->isVisible(); }, 5));
        w.rig.settle(0.2);
        const QRectF pane = scene(place);
        const QRectF shown = scene(terminal);
        EXPECT_DOUBLE_EQ(shown.left(), pane.left() + 8);
        EXPECT_DOUBLE_EQ(shown.right(), pane.right() - 8);
        EXPECT_DOUBLE_EQ(shown.bottom(), pane.bottom() - 8);
        // Under the pane's line, where its round buttons stand.
        EXPECT_GE(shown.top(), scene(detail).bottom());
        EXPECT_GE(shown.top(), scene(toggle).bottom() - 8);
        w.rig.pictures("terminal-inset-" + std::to_string(size.width()));
    }
    // The conversation keeps its centred reading column on the wide window.
    ASSERT_TRUE(w.road.press(toggle));
    ASSERT_TRUE(w.rig.settleUntil([&] { return !terminal->isVisible(); }, 5));
    QQuickItem* conversation = w.rig.item("lone-conversation");
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(w.rig.settleUntil([&] { return conversation->isVisible(); }, 5));
    const QRectF pane = scene(place);
    const QRectF column = scene(conversation);
    EXPECT_LT(column.width(), pane.width() - 100);
    EXPECT_NEAR(column.center().x(), pane.center().x(), 1);
}

} // namespace terminaltoggle

#endif
