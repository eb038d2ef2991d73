// Every object menu of the main window reached without the mouse: a machine's heading, the
// selected space, a pinned agent, an agent of the agents panel, a tab button, a pane's cell and
// an overview card each open their menu on the menu key and on Shift+F10; the arrows walk to an
// item and Return runs it. Control and the left button open a menu as the right button does,
// and a pane's title strip has its actions button, which opens the pane's menu.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/canvas/PopOutWindowHelpers.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/overview/OverviewModel.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <optional>
#include <string>

using namespace tolvan;
using windowtest::WindowRig;

namespace menukeys {

QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

/// The studio machine (spaces Build and Docs, Build with two tabs) with builder pinned, its
/// window open on builder's pane.
struct MenuRig {
    MenuRig() {
        rig.fleet().holdLaunchJump();
        rig.addMachine(popoutfixture::studio("A"));
        CanvasController(rig.fleet()).setPinned("builder", true);
    }
    bool open() {
        if (!rig.open())
            return false;
        rig.fleet().show({"A", "p1"});
        return rig.settleUntil(
            [&] { return rig.visible("canvas-cell-p2") && rig.visible("pinned-p1"); }, 30);
    }
    /// The open menu's item `title`, once it is on screen.
    QQuickItem* shownItem(const std::string& title) {
        const std::string name = "menu-" + title;
        return rig.settleUntil([&] { return rig.visible(name); }, 10) ? rig.item(name) : nullptr;
    }
    /// Presses Down until the open menu's item `title` is the keys' one; whether it became so.
    bool walkTo(const std::string& title) {
        QQuickItem* item = shownItem(title);
        for (int i = 0; item && i < 24; ++i) {
            if (item->property("highlighted").toBool())
                return true;
            rig.key(Qt::Key_Down);
        }
        return item && item->property("highlighted").toBool();
    }
    void closeMenu() {
        rig.key(Qt::Key_Escape);
        rig.settleUntil(
            [&] {
                return !rig.visible("menu-Rename Pane…") && !rig.visible("menu-Copy Name") &&
                       !rig.visible("menu-Rename Tab…") && !rig.visible("menu-Rename Space…");
            },
            10);
    }
    WindowRig rig;
};

TEST(MenuKeysWindow,
     EveryObjectsMenuOpensByTheMenuKeyAndShiftF10AndRunsAnItemByTheArrowsAndReturn) {
    MenuRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;
    // The agents panel's current row, whichever agent its order puts first.
    auto currentAgent = [&] {
        auto* row = rig.item("agents-list")->property("currentItem").value<QQuickItem*>();
        return PanexObject::pane({"A", row ? row->property("pane").toString().toStdString() : ""});
    };
    struct Case {
        const char* what;
        std::function<QQuickItem*()> focus;
        // An item the menu shows, the item the arrows walk to, and what running it asks for
        // (nothing: it copies the machine's name).
        const char* shows;
        const char* runs;
        std::function<std::optional<PanexObject>()> asks;
    };
    auto object = [](PanexObject o) { return [o] { return std::optional<PanexObject>(o); }; };
    const Case cases[] = {
        {"selected space", [&] { return rig.item("sidebar-list"); }, "New Task…", "Rename Space…",
         object(PanexObject::space("A", "w1"))},
        {"machine heading", [&] { return rig.item("machine-row-A"); }, "Mute Notifications",
         "Copy Name", [] { return std::optional<PanexObject>(); }},
        {"pinned agent", [&] { return rig.item("pinned-p1"); }, "Open", "Rename Pane…",
         object(PanexObject::pane({"A", "p1"}))},
        {"agents panel row", [&] { return rig.item("agents-list"); }, "Open", "Rename Pane…",
         currentAgent},
        {"tab button", [&] { return rig.item("canvas-tab-t1"); }, "Move Right", "Rename Tab…",
         object(PanexObject::tab("A", "t1"))},
        {"pane cell", [&] { return rig.item("canvas-cell-p2"); }, "Split Down", "Rename Pane…",
         object(PanexObject::pane({"A", "p2"}))},
    };
    for (const Case& c : cases) {
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
              std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            SCOPED_TRACE(std::string(c.what) +
                         (key == Qt::Key_Menu ? " by the menu key" : " by Shift+F10"));
            QQuickItem* target = c.focus();
            ASSERT_TRUE(target && target->isVisible());
            target->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(rig.settleUntil([&] { return target->hasActiveFocus(); }, 5));
            rig.key(key, modifiers);
            ASSERT_TRUE(f.shownItem(c.shows));
            ASSERT_TRUE(f.walkTo(c.runs));
            const std::optional<PanexObject> asks = c.asks();
            QGuiApplication::clipboard()->clear();
            rig.key(Qt::Key_Return);
            if (asks) {
                ASSERT_TRUE(rig.settleUntil(
                    [&] { return CanvasController::objectRequest(rig.fleet()).has_value(); }, 10));
                EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->object, *asks);
                EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->kind,
                          ObjectRequest::Kind::rename);
                ASSERT_TRUE(
                    rig.settleUntil([&] { return rig.visible("object-dialog-confirm"); }, 10));
                rig.key(Qt::Key_Escape);
                EXPECT_TRUE(rig.settleUntil(
                    [&] { return !CanvasController::objectRequest(rig.fleet()).has_value(); }, 10));
            } else {
                EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("menu-Copy Name"); }, 10))
                    << "the menu closes once its item runs";
                EXPECT_EQ(QGuiApplication::clipboard()->text(), "A");
            }
        }
    }

    // The menu's line stands between the groups; the swap of the agent is a submenu the right
    // arrow opens.
    rig.item("canvas-cell-p2")->forceActiveFocus(Qt::TabFocusReason);
    rig.key(Qt::Key_Menu);
    ASSERT_TRUE(f.walkTo("Swap to Agent"));
    rig.key(Qt::Key_Right);
    EXPECT_TRUE(rig.window()->findChild<QObject*>("swap-agent-menu"))
        << "assistive tools know the submenu by its own name";
    QQuickItem* codex = f.shownItem("Codex");
    ASSERT_TRUE(codex);
    EXPECT_TRUE(codex->isEnabled());
    ASSERT_TRUE(f.shownItem("Claude Code"));
    EXPECT_FALSE(rig.item("menu-Claude Code")->isEnabled()) << "the pane runs Claude Code already";
    rig.picture("menu-keys-swap-submenu.png");
    rig.key(Qt::Key_Escape);
    f.closeMenu();
    rig.settle(0.2);

    // An overview card: Tab reaches its actions, whose menu the same keys open.
    rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("overview"); }, 10));
    OverviewModel& overview = rig.fleet().overview();
    ASSERT_TRUE(rig.settleUntil([&] { return overview.built().count("A|p3") == 1; }, 30));
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        SCOPED_TRACE(key == Qt::Key_Menu ? "overview card by the menu key"
                                         : "overview card by Shift+F10");
        QQuickItem* actions = rig.item("overview-card-actions-A|p3");
        ASSERT_TRUE(rig.settleUntil([&] { return actions && actions->isVisible(); }, 30));
        actions->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(rig.settleUntil([&] { return actions->hasActiveFocus(); }, 5));
        rig.key(key, modifiers);
        ASSERT_TRUE(f.shownItem("Open"));
        ASSERT_TRUE(f.walkTo("Rename Pane…"));
        rig.key(Qt::Key_Return);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return CanvasController::objectRequest(rig.fleet()).has_value(); }, 10));
        EXPECT_EQ(CanvasController::objectRequest(rig.fleet())->object,
                  PanexObject::pane({"A", "p3"}));
        rig.key(Qt::Key_Escape);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return !CanvasController::objectRequest(rig.fleet()).has_value(); }, 10));
    }
}

TEST(MenuKeysWindow, ControlClickIsARightClickAndTheTitleStripsActionsOpenThePanesMenu) {
    MenuRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;

    // Control and the left button on the other tab's button: its menu, and the tab stays where
    // it is (the click is the menu's, not the button's).
    QQuickItem* second = rig.item("canvas-tab-t2");
    ASSERT_TRUE(second && second->isVisible());
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::ControlModifier, centreOf(second));
    ASSERT_TRUE(f.shownItem("Rename Tab…"));
    EXPECT_TRUE(rig.item("menu-Move Left")->isEnabled()) << "the second tab's menu";
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"A", "p1"}));
    f.closeMenu();
    // The same on a pane's title strip and on a pinned agent.
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::ControlModifier,
                      rig.item("canvas-title-p2")->mapToScene(QPointF(40, 9)).toPoint());
    ASSERT_TRUE(f.shownItem("Split Right"));
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"A", "p1"})) << "the click selects nothing";
    f.closeMenu();
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::ControlModifier,
                      centreOf(rig.item("pinned-p1")));
    ASSERT_TRUE(f.shownItem("Unpin")) << "builder is pinned";
    rig.picture("menu-keys-agent-row-menu.png");
    for (const auto& size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.2);
        rig.picture("menu-keys-agent-row-menu-" + std::to_string(size.width()) + ".png");
    }
    f.closeMenu();
    rig.window()->resize(1320, 840);
    rig.settle(0.2);

    // The actions button of the other pane's title strip: the pane's menu, "Open" first, which
    // shows that pane.
    QQuickItem* actions = rig.item("canvas-title-actions-p2");
    ASSERT_TRUE(actions && actions->isVisible());
    EXPECT_EQ(rig.item("canvas-title-p2")->height(), 18);
    rig.click(actions);
    QQuickItem* open = f.shownItem("Open");
    ASSERT_TRUE(open);
    EXPECT_TRUE(f.shownItem("Close Pane…"));
    EXPECT_LT(open->mapToScene({0, 0}).y(), rig.item("menu-Split Right")->mapToScene({0, 0}).y())
        << "Open leads the menu";
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"A", "p1"}))
        << "the button's click is the menu's";
    for (const auto& size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.2);
        rig.picture("menu-keys-actions-menu-" + std::to_string(size.width()) + ".png");
    }
    rig.click(rig.item("menu-Open"));
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().selectedAgent() == AgentRef{"A", "p2"};
        },
        10));
}

// A pane's menu writes beside an item the window's key that does the same for the selected pane,
// clear of the item's title and inside the menu, as the menu bar's menus do.
TEST(MenuKeysWindow, ThePanesMenuShowsTheWindowsKeysBesideItsItems) {
    MenuRig f;
    ASSERT_TRUE(f.open());
    WindowRig& rig = f.rig;
    for (const auto& size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE(size.width());
        rig.window()->resize(size);
        rig.settle(0.2);
        rig.click(rig.item("canvas-title-actions-p2"));
        ASSERT_TRUE(f.shownItem("Split Right"));
        for (const auto& [name, keys] :
             {std::pair<std::string, std::string>{"Show Terminal", "Ctrl+T"},
              {"Review Changes…", "Ctrl+Shift+R"}}) {
            const std::string title = name;
            SCOPED_TRACE(title);
            QQuickItem* item = f.shownItem(title);
            ASSERT_TRUE(item);
            QQuickItem* key = rig.item("menu-key-" + title);
            ASSERT_TRUE(key && key->isVisible());
            EXPECT_EQ(key->property("text").toString().toStdString(), keys);
            QQuickItem* label = windowtest::findItem(item, [&](QQuickItem* shown) {
                return shown != key && shown->inherits("QQuickText") &&
                       shown->property("text").toString().toStdString() == title;
            });
            ASSERT_TRUE(label);
            EXPECT_LE(label->implicitWidth(), label->width() + 0.5) << "the title is cut";
            const QRectF at = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
            const QRectF written = key->mapRectToScene(QRectF(0, 0, key->width(), key->height()));
            const QRectF row = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            EXPECT_LE(at.right() + 8, written.left()) << "the key runs over the title";
            EXPECT_LE(written.right(), row.right());
            EXPECT_LE(written.right(), size.width());
        }
        // Items the window has no key for write none.
        EXPECT_FALSE(rig.visible("menu-key-Split Right"));
        rig.picture("menu-keys-pane-menu-keys-" + std::to_string(size.width()) + ".png");
        f.closeMenu();
    }
}

// A pane's "Show Terminal" switches that pane and nothing else, wherever its menu opens: the
// main window stays on the overview it was opened from, the selection stays, no sound plays and
// nothing asks for the keyboard; "Show Conversation" from a pop-out window's cell switches it back.
TEST(MenuKeysWindow, ThePanesShowTerminalSwitchesOnlyThatPaneFromAnOverviewCardOrAPopOutCell) {
    MenuRig f;
    WindowRig& rig = f.rig;
    // Sounds on, so a cue the item played would be heard (the player itself kept silent).
    TolvanConfig config = rig.fleet().config();
    config.set("sounds.enabled", JSON(true));
    config.set("sounds.volume", JSON(0.0001));
    rig.fleet().setConfig(config);
    std::vector<std::string> heard;
    rig.fleet().cues.output = [&](std::string_view cue) { heard.emplace_back(cue); };
    ASSERT_TRUE(f.open());
    const AgentRef selected{"A", "p1"}, card{"A", "p3"};
    rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("overview"); }, 10));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.fleet().overview().built().count("A|p3") == 1; }, 30));
    QQuickItem* actions = rig.item("overview-card-actions-A|p3");
    ASSERT_TRUE(rig.settleUntil([&] { return actions && actions->isVisible(); }, 30));
    rig.settle(0.5);
    std::vector<FleetProperty> changes;
    rig.fleet().addObserver([&](FleetProperty property) { changes.push_back(property); });
    const long focusBefore = rig.fleet().focusRequest();
    auto count = [&](FleetProperty property) { return std::ranges::count(changes, property); };

    windowtest::UserRoad road(rig);
    // The card's actions button; its click reaches the overview's plane, which opens the menu.
    auto openCardMenu = [&] {
        QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, centreOf(actions));
        // Until its rows stand in place: the menu lays its rows out while it opens.
        rig.settleUntil(
            [&] {
                for (const char* row : {"menu-Open", "menu-Show Terminal", "menu-Show Conversation",
                                        "menu-Close Pane…"}) {
                    QQuickItem* item = rig.item(row);
                    if (item && item->isVisible() && !road.whyNotPressable(item).empty())
                        return false;
                }
                return road.menuOpen() && rig.visible("menu-Close Pane…");
            },
            10);
        return windowtest::labels(road.menu());
    };
    const std::vector<std::string> items = openCardMenu();
    rig.picture("menu-keys-overview-card-menu.png");
    ASSERT_NE(std::ranges::find(items, "Show Terminal"), items.end());
    // Each row shows its symbol before its title, the submenu's row too; the titles stand in
    // one column.
    for (const auto& [rowTitle, rowSymbol] :
         {std::pair{"Open", "arrow.up.right.square"},
          std::pair{"Swap to Agent", "arrow.triangle.2.circlepath"},
          std::pair{"Show Terminal", "terminal"},
          std::pair{"Zoom", "arrow.up.left.and.arrow.down.right"},
          std::pair{"Mute Notifications", "bell.slash"}, std::pair{"Pin to Sidebar", "pin"},
          std::pair{"Close Pane…", "xmark.square"}}) {
        // Copies: a lambda may not capture a structured binding under every compiler.
        const std::string title = rowTitle;
        const std::string symbol = rowSymbol;
        SCOPED_TRACE(title);
        QQuickItem* mark = rig.item(std::string("menu-symbol-") + title);
        ASSERT_TRUE(mark && mark->isVisible());
        EXPECT_EQ(mark->property("name").toString().toStdString(), symbol);
        EXPECT_TRUE(!mark->property("text").toString().isEmpty() ||
                    mark->property("drawn").toBool())
            << "the symbol shows";
        QQuickItem* row = rig.item(std::string("menu-") + title);
        QQuickItem* label = windowtest::findItem(row, [&](QQuickItem* shown) {
            return shown->inherits("QQuickText") && shown != mark &&
                   shown->property("text").toString().toStdString() == title;
        });
        ASSERT_TRUE(label);
        EXPECT_LE(mark->mapToScene({mark->width(), 0}).x(), label->mapToScene({0, 0}).x());
        EXPECT_NEAR(label->mapToScene({0, 0}).x(),
                    windowtest::findItem(rig.item("menu-Open"),
                                         [](QQuickItem* shown) {
                                             return shown->inherits("QQuickText") &&
                                                    shown->property("text").toString() == "Open";
                                         })
                        ->mapToScene({0, 0})
                        .x(),
                    0.5);
    }
    ASSERT_TRUE(road.choose("Show Terminal"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().terminalPanes().contains(card); }, 10));
    rig.settle(0.2);
    EXPECT_EQ(count(FleetProperty::terminalPanes), 1);
    EXPECT_EQ(rig.fleet().terminalPanes().size(), 1u);
    EXPECT_TRUE(rig.visible("overview")) << "the window stays on the overview";
    EXPECT_EQ(rig.fleet().screen(), Screen::overview);
    EXPECT_EQ(rig.fleet().selectedAgent(), selected) << "the selection stays";
    EXPECT_EQ(count(FleetProperty::selectedAgent), 0);
    EXPECT_EQ(count(FleetProperty::screen), 0);
    EXPECT_EQ(count(FleetProperty::paneRequest), 0);
    EXPECT_EQ(rig.fleet().focusRequest(), focusBefore) << "nothing asks for the keyboard";
    EXPECT_TRUE(heard.empty()) << heard.front();
    // The card's menu now offers the way back.
    const std::vector<std::string> again = openCardMenu();
    EXPECT_NE(std::ranges::find(again, "Show Conversation"), again.end());
    road.closeMenus();

    // A cell of a pop-out window of the space: its menu's "Show Terminal" switches that pane,
    // and the main window stays where it is; the title strip's "Show Conversation" (the terminal
    // takes the cell's own clicks) switches it back.
    CanvasController::openPopOut(rig.fleet())(PopOuts::Space{"A", "w1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    QQuickWindow* popped = rig.popOuts().windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popped));
    const AgentRef cellPane{"A", "p2"};
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (cell = windowtest::visibleItemIn(popped, "pane-cell-p2")) != nullptr; }, 30));
    rig.settle(0.2);
    for (const auto& [rowTitle, rowShows] :
         {std::pair{"Show Terminal", true}, std::pair{"Show Conversation", false}}) {
        const std::string title = rowTitle;
        const bool shows = rowShows;
        SCOPED_TRACE(title);
        changes.clear();
        const long focusThen = rig.fleet().focusRequest();
        QQuickItem* at = shows ? windowtest::visibleItemIn(popped, "pane-cell-p2")
                               : windowtest::visibleItemIn(popped, "pane-cell-title-p2");
        ASSERT_TRUE(at);
        QTest::mouseClick(popped, Qt::RightButton, Qt::NoModifier,
                          popoutwindowhelpers::centreOf(at));
        QQuickItem* item = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return (item = windowtest::visibleItemIn(popped, std::string("menu-") + title)) !=
                       nullptr;
            },
            10));
        popoutwindowhelpers::picture(rig, popped,
                                     shows ? "menu-keys-popout-show-terminal.png"
                                           : "menu-keys-popout-show-conversation.png");
        QTest::mouseClick(popped, Qt::LeftButton, Qt::NoModifier,
                          popoutwindowhelpers::centreOf(item));
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().terminalPanes().contains(cellPane) == shows; }, 10))
            << count(FleetProperty::terminalPanes) << " changes";
        rig.settle(0.2);
        EXPECT_EQ(count(FleetProperty::terminalPanes), 1);
        EXPECT_EQ(rig.fleet().screen(), Screen::overview);
        EXPECT_EQ(rig.fleet().selectedAgent(), selected);
        EXPECT_EQ(count(FleetProperty::selectedAgent), 0);
        EXPECT_EQ(count(FleetProperty::screen), 0);
        EXPECT_EQ(rig.fleet().focusRequest(), focusThen);
        EXPECT_TRUE(heard.empty());
    }
    EXPECT_TRUE(rig.fleet().terminalPanes().contains(card)) << "the card's pane keeps its terminal";
}

} // namespace menukeys

#endif
