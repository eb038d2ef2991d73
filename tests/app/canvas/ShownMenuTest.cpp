// An object menu as its views get it: the lines between groups, a submenu's rows and which row
// runs which item; and the keys and clicks that open an object's menu.

#ifdef TOLVAN_WITH_APP

#include "app/canvas/ui/ShownMenu.hpp"

#include <gtest/gtest.h>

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
        return MenuAction{title, "", false, separated, enabled, [&ran, title] { ran.push_back(title); }};
    };
    MenuAction swap{"Swap", "", false, false, true, nullptr};
    swap.submenu = {item("Claude Code", false, false), item("Codex", false)};
    MenuAction closedSwap{"Swap Later", "", false, false, false, nullptr};
    closedSwap.submenu = {item("Later", false)};
    // The first item is marked as a group's first too: no line leads the menu.
    ShownMenu menu;
    const QVariantList rows = menu.show({item("Open", true), swap, item("Split", true),
                                         closedSwap, item("Close", true)});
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
