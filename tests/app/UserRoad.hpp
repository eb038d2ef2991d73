#pragma once
// The user's road through the real main window: what a person does (right-clicks an item or
// presses the menu key on it, reads the menu that opened and chooses from it, hovers for a
// tooltip, walks the focus with Tab, presses what is on screen) and what they see come of it
// (the menu's items, the tooltip's words, the accessible names a screen reader speaks, the links
// that leave the app for the system's browser). Window tests reach a step through these, not by
// calling a view-model or forcing the focus.

#ifdef TOLVAN_WITH_APP

#include <QString>
#include <Qt>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class QMimeData;
class QObject;
class QQmlEngine;
class QQuickItem;

namespace windowtest {

class WindowRig;

/// One item of an open menu as the user sees it.
struct MenuEntry {
    /// The item's text; "-" for a line between groups.
    std::string label;
    bool enabled = true;
    /// Its key, as the menu writes it ("Ctrl+K"); empty when it has none.
    std::string shortcut;
    /// Whether it opens a submenu.
    bool submenu = false;

    bool operator==(const MenuEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MenuEntry& entry);
/// The labels of `entries`, in order.
std::vector<std::string> labels(const std::vector<MenuEntry>& entries);

/// Every address the app hands to the system to open (QDesktopServices::openUrl and QML's
/// Qt.openUrlExternally both end there), recorded in place of opening it, while this lives: a
/// test can tell a link the app's own router showed from one that left for the system's browser.
class SystemOpens {
public:
    SystemOpens();
    ~SystemOpens();
    SystemOpens(const SystemOpens&) = delete;
    SystemOpens& operator=(const SystemOpens&) = delete;

    /// The addresses handed over so far, oldest first.
    std::vector<std::string> urls() const;

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> recorder_;
};

/// The user at the rig's window.
class UserRoad {
public:
    explicit UserRoad(WindowRig& rig) : rig_(rig) {}

    /// How a context menu is asked for.
    enum class MenuBy { rightClick, menuKey };
    /// Opens the context menu of `item` as the user does: a right click on its centre, or the
    /// menu key while the keyboard's focus is on it or inside it (bring it there first, with Tab
    /// or a click); the items of the menu that opened. Adds a failure and gives none when the
    /// item cannot be pressed, the focus is elsewhere, or no menu opens within seconds.
    std::vector<MenuEntry> openMenu(QQuickItem* item, MenuBy by = MenuBy::rightClick);
    /// The items of the open menu on top (a submenu over its menu); none while no menu is open.
    std::vector<MenuEntry> menu() const;
    /// Whether a menu is open.
    bool menuOpen() const;
    /// Chooses the item of the top menu labelled `label` with a click; a path "Open Link > site"
    /// opens each submenu on the way by hovering it. False, with a failure added, when the item
    /// is missing, disabled or cannot be pressed.
    bool choose(const std::string& label);
    /// Closes the open menus with Escape.
    void closeMenus();

    /// Rests the pointer over `item` until its tooltip shows; its text, or empty (with a
    /// failure added) when none shows within seconds.
    std::string tooltip(QQuickItem* item);
    /// What a screen reader says the item is (Accessible.name, else its text) and holds
    /// (Accessible.value, else nothing).
    static std::string accessibleName(QQuickItem* item);
    static std::string accessibleValue(QQuickItem* item);

    /// Presses Tab until the keyboard's focus is on the visible item named `name` (or inside
    /// it), at most `presses` times; whether it got there.
    bool tabTo(const std::string& name, int presses = 40);
    /// The item the keyboard's focus is on; nullptr when none.
    QQuickItem* focused() const;
    /// The objectName of the focused item or of its nearest named ancestor; empty when none.
    std::string focusedName() const;

    /// Clicks the centre of `item` as the user does; false, with a failure naming why, when the
    /// user could not: the item is missing, hidden (itself, an ancestor, a clip or the window's
    /// edge), disabled, or covered by another item that takes the pointer there.
    bool press(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);
    /// Why the user could not press `item`; empty when they could.
    std::string whyNotPressable(QQuickItem* item) const;

    /// Drags `mime` over the centre of `item` and lets go there, as the desktop hands a drag to
    /// the window; how long the window took to handle the drop itself, in milliseconds.
    long long drop(QQuickItem* item, QMimeData& mime);

private:
    WindowRig& rig_;
};

} // namespace windowtest

#endif
