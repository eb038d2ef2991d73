// Pop-out windows in this process under the offscreen platform: a pane's menu in the main window
// pops the pane out into a window of its own, placed near the point asked for; the window reads
// its panes' screens from the machine, follows clicks on its cells and tabs, closes with Ctrl+W
// and closes itself when its space leaves the machine. Writes window-popout-space.png and
// window-popout-tabs.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/canvas/PopOutWindowHelpers.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <mutex>

using namespace tolvan;
using windowtest::findItem;
using windowtest::visibleItemIn;
using windowtest::WindowRig;

namespace popoutwindow {

using popoutwindowhelpers::centreOf;
using popoutwindowhelpers::picture;
using popoutwindowhelpers::showsText;

MachineSnapshot studio() {
    return popoutfixture::studio("studio");
}

/// What each pane's screen shows.
std::string screenOf(const std::string& pane) {
    if (pane == "p4")
        return "$ mdbook build\n[INFO] Book building has started\n[INFO] Running the html "
               "backend\n> writing chapter 3: Pop-out windows\n";
    if (pane == "p1")
        return "$ ninja -C build\n[212/480] Compiling src/app/shell/PopOutWindows.cpp\n";
    if (pane == "p2")
        return "ld: undefined reference to `tolvan::Fleet::popOut'\nAllow the fix? [y/n]\n";
    return "$ ctest --output-on-failure\n100% tests passed, 0 tests failed out of 57\n";
}

struct PopOutRig {
    WindowRig rig;
    apptest::ScriptedDaemon daemon{rig.dir() + "/studio.sock"};

    PopOutRig() {
        daemon.grant = JSON::Object{{"commands", true}};
        const JSON pushed = studio().encode();
        daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        daemon.onCall = [](const JSON& request) -> JSON {
            const auto* method = request.stringMember("method");
            const JSON* params = request.member("params");
            const auto* pane = params ? params->stringMember("pane") : nullptr;
            return method && *method == "screen" && pane ? JSON(screenOf(std::string(*pane)))
                                                         : JSON();
        };
        daemon.start();
        rig.fleet().holdLaunchJump();
        rig.fleet().add("studio", Endpoint::local(daemon.socket()));
    }
    bool open() {
        return rig.open() && rig.settleUntil(
                                 [&] {
                                     MachineState* state = rig.fleet().machine("studio");
                                     return state->link && state->snapshot();
                                 },
                                 30);
    }
    std::vector<QQuickWindow*> windows() { return rig.popOuts().windows(); }
};

TEST(PopOutWindow, APaneMenuPopsThePaneOutIntoAWindowThatReadsItsScreenAndClosesWithCtrlW) {
    PopOutRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;
    // The pane's menu: a right click on its row in the agents list.
    QQuickItem* row = rig.item("agent-p4");
    ASSERT_TRUE(row && row->isVisible());
    QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier, centreOf(row));
    rig.settle();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Open in New Window"); }, 30));
    // Opened where a pop-out point asks for it: p4 is alone in its space, so that space opens.
    PaneDragState::popOutPoint = ScreenPoint{400, 1300};
    rig.click(rig.item("menu-Open in New Window"));
    ASSERT_TRUE(f.rig.settleUntil([&] { return f.windows().size() == 1; }, 30));
    QQuickWindow* window = f.windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->title(), "Docs");
    EXPECT_FALSE(PaneDragState::popOutPoint);
    // The rig's screen is 2560 x 1440: the window keeps inside it sideways and, this near its
    // bottom, takes the least height from 12 above the point.
    EXPECT_EQ(window->geometry(), QRect(20, 1288, 760, 360));
    window->resize(760, 520);

    // The pane's cell, focused (the window took the keyboard for the space), with its screen.
    ASSERT_TRUE(rig.settleUntil([&] { return showsText(window, "writing chapter 3"); }, 30));
    QQuickItem* cell = visibleItemIn(window, "pane-cell-p4");
    ASSERT_TRUE(cell);
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p4"}));
    EXPECT_TRUE(showsText(window, "writer"));
    EXPECT_TRUE(showsText(window, "Claude Code · studio · Docs"));
    // No conversation rows yet: the screen's text ends above the cell's reply area, which
    // stands at the bottom of the cell.
    ASSERT_TRUE(
        rig.settleUntil([&] { return visibleItemIn(window, "reply-area") != nullptr; }, 30));
    QQuickItem* screen = visibleItemIn(window, "pane-screen-p4");
    QQuickItem* reply = visibleItemIn(window, "reply-area");
    ASSERT_TRUE(screen && reply);
    EXPECT_LE(screen->mapRectToItem(cell, screen->boundingRect()).bottom(),
              reply->mapRectToItem(cell, reply->boundingRect()).top() + 0.5);
    picture(rig, window, "window-popout-space.png");

    // Ctrl+W closes it; a space that was not moved stays where it is.
    const std::size_t commands = rig.fleet().outbox().entries.size();
    window->requestActivate();
    QTest::keyClick(static_cast<QWindow*>(window), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return f.windows().empty(); }, 30));
    EXPECT_EQ(rig.fleet().outbox().entries.size(), commands);
}

TEST(PopOutWindow, ASpaceWindowFollowsTabAndCellClicksAndClosesWhenItsSpaceGoes) {
    PopOutRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;
    rig.fleet().setScreen(Screen::overview);
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{"studio", "w1"});
    ASSERT_TRUE(rig.settleUntil([&] { return f.windows().size() == 1; }, 30));
    QQuickWindow* window = f.windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(900, 560);
    EXPECT_EQ(window->title(), "Build");

    // Both tabs in the strip, the first tab's two panes side by side.
    ASSERT_TRUE(
        rig.settleUntil([&] { return visibleItemIn(window, "pane-cell-p2") != nullptr; }, 30));
    ASSERT_TRUE(visibleItemIn(window, "tab-t1") && visibleItemIn(window, "tab-t2"));
    QQuickItem* left = visibleItemIn(window, "pane-cell-p1");
    QQuickItem* right = visibleItemIn(window, "pane-cell-p2");
    ASSERT_TRUE(left && right);
    EXPECT_LT(left->x() + left->width(), right->x());
    ASSERT_TRUE(rig.settleUntil([&] { return showsText(window, "undefined reference"); }, 30));

    // A click on p2 focuses it in place: the main window stays on the overview.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(right));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedAgent() == AgentRef{"studio", "p2"};
        },
        30));
    EXPECT_EQ(rig.fleet().screen(), Screen::overview);
    // The clicked cell carries the focus border, its neighbour the quiet one.
    rig.settle();
    EXPECT_EQ(QQmlProperty::read(right, "border.width").toDouble(), 1.5);
    EXPECT_EQ(QQmlProperty::read(left, "border.width").toDouble(), 1.0);
    picture(rig, window, "window-popout-tabs.png");

    // The other tab: its one pane.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      centreOf(visibleItemIn(window, "tab-t2")));
    ASSERT_TRUE(
        rig.settleUntil([&] { return visibleItemIn(window, "pane-cell-p3") != nullptr; }, 30));
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p3"}));
    EXPECT_FALSE(visibleItemIn(window, "pane-cell-p1"));

    // The space leaves the machine: the window closes itself.
    MachineSnapshot without = studio();
    without.workspaces.erase(without.workspaces.begin());
    rig.fleet().applySnapshot(without, "studio");
    ASSERT_TRUE(rig.settleUntil([&] { return f.windows().empty(); }, 30));
}

TEST(PopOutWindow, TheMainWindowTakesTheKeyboardBackWhenItBecomesKeyAgain) {
    PopOutRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;
    rig.fleet().show({"studio", "p1"});
    rig.settle();
    ASSERT_EQ(rig.fleet().selectedSpace(), std::optional<std::string>("w1"));
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{"studio", "w2"});
    ASSERT_TRUE(rig.settleUntil([&] { return f.windows().size() == 1; }, 30));
    QQuickWindow* window = f.windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    // The pop-out has the keyboard: its space's pane is the selected agent, the main window's
    // space stays selected.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedAgent() == AgentRef{"studio", "p4"};
        },
        30));
    EXPECT_EQ(rig.fleet().selectedSpace(), std::optional<std::string>("w1"));
    // Back in the main window, keys go to the pane it shows again, not to the pop-out's.
    rig.window()->requestActivate();
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            const std::optional<AgentRef>& selected = rig.fleet().selectedAgent();
            std::optional<PanexAgent> agent =
                selected ? rig.fleet().agent(*selected) : std::nullopt;
            return agent && agent->workspaceID == "w1";
        },
        30))
        << (rig.fleet().selectedAgent() ? rig.fleet().selectedAgent()->pane : "none");
}

TEST(PopOutWindow, APanePopOutShowsTheClosedViewOnceItsPaneIsGone) {
    PopOutRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;
    CanvasController::openPopOut(rig.fleet())(PopOuts::Pane{"studio", "p3"});
    ASSERT_TRUE(rig.settleUntil([&] { return f.windows().size() == 1; }, 30));
    QQuickWindow* window = f.windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->title(), "tester");
    ASSERT_TRUE(rig.settleUntil([&] { return showsText(window, "100% tests passed"); }, 30));

    MachineSnapshot without = studio();
    without.agents.erase(without.agents.begin() + 2);
    rig.fleet().applySnapshot(without, "studio");
    ASSERT_TRUE(rig.settleUntil([&] { return showsText(window, "This pane is closed"); }, 30));
    EXPECT_EQ(f.windows().size(), 1u);
    EXPECT_EQ(window->title(), "Tolvan");
}

TEST(PopOutWindow, APanePopOutShowsThePanesLiveConversation) {
    PopOutRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Run the parser tests", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant,
                                        "All **57** parser tests pass.\n\n- blank lines skipped",
                                        std::nullopt, at + std::chrono::seconds(4)));
    t.turnFinished = true;
    const AgentRef ref{"studio", "p3"};
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    CanvasController::openPopOut(rig.fleet())(PopOuts::Pane{"studio", "p3"});
    ASSERT_TRUE(rig.settleUntil([&] { return f.windows().size() == 1; }, 30));
    QQuickWindow* window = f.windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(760, 520);

    // The cell shows the conversation's rows below its title strip, in place of the screen.
    ASSERT_TRUE(rig.settleUntil([&] { return showsText(window, "parser tests pass"); }, 30));
    EXPECT_TRUE(showsText(window, "Run the parser tests"));
    QQuickItem* rows = visibleItemIn(window, "pane-conversation-p3");
    ASSERT_TRUE(rows);
    EXPECT_FALSE(visibleItemIn(window, "pane-screen-p3"))
        << "the screen gives way to the conversation";
    picture(rig, window, "window-popout-pane-conversation.png");

    // In a cell as narrow as a column of a full tab, the user's message still wraps between its
    // words, not a letter a line: the free space kept before its bubble shrinks with the row.
    window->resize(150, 520);
    QQuickItem* prompt = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            prompt = findItem(window->contentItem(), [](QQuickItem* item) {
                const QVariant text = item->property("text");
                return item->isVisible() && item->property("lineCount").isValid() &&
                       text.toString().contains("Run the parser tests");
            });
            return prompt && prompt->width() < 140;
        },
        30));
    EXPECT_LE(prompt->property("lineCount").toInt(), 4) << "width " << prompt->width();
    window->resize(760, 520);

    // A press on the conversation picks the pane in place.
    rig.fleet().show({"studio", "p1"});
    rig.settle();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(rows));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.fleet().selectedAgent() == ref; }, 10));
}

} // namespace popoutwindow

#endif
