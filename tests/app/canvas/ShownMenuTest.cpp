// An object menu as its views get it: the lines between groups, a submenu's rows and which row
// runs which item, in a pop-out window's menus too; and the keys and clicks that open an
// object's menu.

#ifdef TOLVAN_WITH_APP

#include "app/canvas/ui/ShownMenu.hpp"

#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariantMap>

#include <string>
#include <vector>

using namespace tolvan;

namespace shownmenu {

/// Each row as "kind:title", a submenu's rows in brackets after it.
std::string outline(const QVariantList& rows) {
    std::string out;
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        if (!out.empty())
            out += " ";
        out += row.value("kind").toString().toStdString() + ":" +
               row.value("title").toString().toStdString();
        const QVariantList items = row.value("items").toList();
        if (!items.isEmpty())
            out += "[" + outline(items) + "]";
    }
    return out;
}

QVariantMap rowTitled(const QVariantList& rows, const std::string& title) {
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        if (row.value("title").toString().toStdString() == title)
            return row;
        const QVariantMap inner = rowTitled(row.value("items").toList(), title);
        if (!inner.isEmpty())
            return inner;
    }
    return {};
}

TEST(ShownMenu, GroupsGetALineBetweenThemAndASubmenuItsOwnRowsThatRunTheirItems) {
    std::vector<std::string> ran;
    auto item = [&](const std::string& title, bool separated, bool enabled = true) {
        return MenuAction{title,     "",      false,
                          separated, enabled, [&ran, title] { ran.push_back(title); }};
    };
    MenuAction swap{"Swap", "", false, false, true, nullptr};
    swap.submenu = {item("Claude Code", false, false), item("Codex", false)};
    MenuAction closedSwap{"Swap Later", "", false, false, false, nullptr};
    closedSwap.submenu = {item("Later", false)};
    // The first item is marked as a group's first too: no line leads the menu.
    ShownMenu menu;
    const QVariantList rows =
        menu.show({item("Open", true), swap, item("Split", true), closedSwap, item("Close", true)});
    EXPECT_EQ(outline(rows), "item:Open submenu:Swap[item:Claude Code item:Codex] separator: "
                             "item:Split submenu:Swap Later[item:Later] separator: item:Close");

    // Each row runs its own item; a submenu's title, a line, a disabled item and one inside a
    // disabled submenu run nothing.
    struct Case {
        std::string title;
        bool runs;
    };
    for (const Case& c : std::vector<Case>{{"Open", true},
                                           {"Codex", true},
                                           {"Close", true},
                                           {"Claude Code", false},
                                           {"Later", false},
                                           {"Swap", false}}) {
        SCOPED_TRACE(c.title);
        ran.clear();
        EXPECT_EQ(menu.run(rowTitled(rows, c.title).value("run").toInt()), c.runs);
        EXPECT_EQ(ran, c.runs ? std::vector<std::string>{c.title} : std::vector<std::string>{});
    }
    for (int index : {-1, 99}) {
        ran.clear();
        EXPECT_FALSE(menu.run(index)) << index;
        EXPECT_TRUE(ran.empty());
    }

    // A menu shown later replaces it: the old rows' indices no longer reach its items.
    ran.clear();
    menu.show({item("Show", false)});
    EXPECT_TRUE(menu.run(0));
    EXPECT_FALSE(menu.run(rowTitled(rows, "Close").value("run").toInt()));
    EXPECT_EQ(ran, std::vector<std::string>{"Show"});
}

TEST(PopOutMenus, APopOutsPaneMenuHasTheMainWindowsRowsOpenFirstNoNewWindowAndItsOwnPutBack) {
    apptest::TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet =
        apptest::offlineFleet(dir.path(), main, popoutfixture::studio("A"));
    // The app opens pop-out windows: outside one, a pane's menu would offer a new window.
    CanvasController::openPopOut(*fleet) = [](const PopOut&) {};
    PopOutOrigin origin;
    origin.workspace = "w1";
    origin.tab = "t1";
    origin.neighbor = "p1";
    origin.direction = "right";
    origin.ratio = 0.5;
    const std::string groups =
        "submenu:Swap to Agent[item:Claude Code item:Codex] item:Show Terminal "
        "item:Review Changes… separator: item:Split Right item:Split Down item:Zoom item:Tell Me "
        "When It Prints… "
        "item:Mute Notifications separator: item:Rename Pane… item:Pin to Sidebar "
        "item:Copy Folder Path separator: item:Close Pane…";
    struct Case {
        const char* what;
        PopOut popOut;
        std::string pane;
        std::string outline;
    };
    const Case cases[] = {
        {"a space's window", PopOuts::Space{"A", "w1"}, "p1", "item:Open " + groups},
        {"a moved space's window", PopOuts::Moved{"A", "w2", origin}, "p4",
         "item:Open item:Put Back " + groups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PopOutViewModel model(*fleet, c.popOut);
        QSignalSpy dismissed(&model, &PopOutViewModel::dismissRequested);
        const QVariantList rows = model.paneMenu(QString::fromStdString(c.pane));
        EXPECT_EQ(outline(rows), c.outline);
        // A row runs its own item, past the lines and the submenu before it.
        model.runMenu(rowTitled(rows, "Rename Pane…").value("run").toInt());
        ASSERT_TRUE(CanvasController::objectRequest(*fleet).has_value());
        EXPECT_EQ(CanvasController::objectRequest(*fleet)->kind, ObjectRequest::Kind::rename);
        EXPECT_EQ(CanvasController::objectRequest(*fleet)->object,
                  PanexObject::pane(AgentRef{"A", c.pane}));
        CanvasController(*fleet).setObjectRequest(std::nullopt);
        EXPECT_EQ(dismissed.count(), 0);
        // "Put Back" in a moved space's window closes the window, whose closing puts it back.
        const QVariantMap putBack = rowTitled(rows, "Put Back");
        if (!putBack.isEmpty()) {
            model.runMenu(putBack.value("run").toInt());
            EXPECT_EQ(dismissed.count(), 1);
        }
    }

    // The pinned space's tab menu: a line before the moves and before the closing item.
    PopOutViewModel space(*fleet, PopOuts::Space{"A", "w1"});
    const std::string tab = outline(space.tabMenu("t1"));
    EXPECT_NE(tab.find("separator: item:Move Left item:Move Right separator: item:Close Tab…"),
              std::string::npos)
        << tab;
    EXPECT_EQ(tab.rfind("item:Show item:New Tab item:Rename Tab…", 0), 0u) << tab;
}

TEST(MenuGestures, TheMenuKeyShiftF10TheRightButtonAndControlClickOpenMenusNothingElseDoes) {
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    const Key keys[] = {
        {Qt::Key_Menu, Qt::NoModifier, true},
        {Qt::Key_F10, Qt::ShiftModifier, true},
        // The keypad bit is where the key sits, not a modifier the user holds.
        {Qt::Key_F10, Qt::ShiftModifier | Qt::KeypadModifier, true},
        {Qt::Key_F10, Qt::NoModifier, false},
        {Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false},
        {Qt::Key_Menu, Qt::ControlModifier, false},
        {Qt::Key_Return, Qt::NoModifier, false},
        {Qt::Key_F9, Qt::ShiftModifier, false},
    };
    for (const Key& k : keys)
        EXPECT_EQ(MenuGestures::opensByKey(k.key, k.modifiers), k.opens)
            << std::hex << k.key << " with " << k.modifiers.toInt();

    struct Click {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    const Click clicks[] = {
        {Qt::RightButton, Qt::NoModifier, true},
        {Qt::RightButton, Qt::ShiftModifier, true},
        {Qt::LeftButton, Qt::ControlModifier, true},
        {Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::LeftButton, Qt::NoModifier, false},
        {Qt::LeftButton, Qt::ShiftModifier, false},
        {Qt::MiddleButton, Qt::ControlModifier, false},
    };
    for (const Click& c : clicks)
        EXPECT_EQ(MenuGestures::opensByClick(c.button, c.modifiers), c.opens)
            << c.button << " with " << c.modifiers.toInt();
}

} // namespace shownmenu

#endif
