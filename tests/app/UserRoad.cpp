/*
 * Drives the app's window as a user would and reports what such a user could see: menus, tooltips,
 * accessible names, focus and drops. The helpers in user_road read the live QML objects, and
 * UserRoad's methods send mouse and key events through them. A press first passes
 * whyNotPressable(), which looks for anything hiding, disabling or covering the item, so a test
 * fails where a user would be stuck. openMenu() and choose() build on press() and then wait until
 * the menu on top has changed. SystemOpens separately records addresses the app hands to the
 * desktop.
 */
#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"

#include "app/WindowRig.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDesktopServices>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QJSValue>
#include <QKeySequence>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace windowtest {

namespace user_road {

/// The names of the system's schemes the app could hand an address of.
const char* const openedSchemes[] = {"http", "https", "file", "mailto", "about", "ftp", "ssh"};

/// The item the window draws everything in, the popups' layer included.
QQuickItem* rootOf(QQuickWindow* window) {
    QQuickItem* content = window->contentItem();
    return content->parentItem() ? content->parentItem() : content;
}

/// Every object of the window's QML, popups and menus included (they are objects, not items).
std::vector<QObject*> objectsOf(QQuickWindow* window) {
    std::vector<QObject*> out;
    // findChildren searches recursively through QObject ownership, not through the visual tree, so
    // an object owned elsewhere does not appear here.
    const QList<QObject*> children = window->findChildren<QObject*>();
    out.assign(children.begin(), children.end());
    return out;
}

// A popup's "opened" stays false while its enter or exit transition runs, so a menu still
// animating does not count yet and callers have to wait for it. An object without these properties
// reads as false.
bool opened(QObject* popup) {
    return popup->property("opened").toBool() && popup->property("visible").toBool();
}

/// The open menus, each a menu none of whose own submenus is open last.
std::vector<QObject*> openMenus(QQuickWindow* window) {
    std::vector<QObject*> menus;
    // Both searches below can find the same menu, so it is added once; a menu item without a menu
    // gives null and is skipped.
    auto add = [&](QObject* menu) {
        if (menu && opened(menu) && std::find(menus.begin(), menus.end(), menu) == menus.end())
            menus.push_back(menu);
    };
    // Qt's control classes are private, so they are recognised by class name instead of by a cast.
    for (QObject* object : objectsOf(window))
        if (object->inherits("QQuickMenu"))
            add(object);
    // A menu a loader made is no child of the window's objects: its items on screen name it.
    window_rig::collect(rootOf(window), [&](QQuickItem* item) {
        if (!item->isVisible())
            return true;
        if (item->inherits("QQuickMenuItem"))
            add(item->property("menu").value<QObject*>());
        return false;
    });
    return menus;
}

/// The open menu on top: the one with no open menu below it (a submenu is its menu's child).
QObject* topMenu(QQuickWindow* window) {
    std::vector<QObject*> menus = openMenus(window);
    for (QObject* menu : menus) {
        // Walks up the owners of each other open menu. With a menu and its submenu open, the
        // submenu's chain reaches the menu, so the menu is passed over and the submenu is
        // returned.
        bool parentOfAnother = false;
        for (QObject* other : menus)
            for (QObject* up = other->parent(); up && !parentOfAnother; up = up->parent())
                parentOfAnother = other != menu && up == menu;
        if (!parentOfAnother)
            return menu;
    }
    return nullptr;
}

// Hidden items are left out, so a position in the result need not be the item's index in the menu.
std::vector<QQuickItem*> itemsOf(QObject* menu) {
    std::vector<QQuickItem*> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        // The menu's class is private, so itemAt is called by name; `item` stays null if the call
        // fails.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        // A hidden item is not one the user reads.
        if (item && item->isVisible())
            items.push_back(item);
    }
    return items;
}

// Gives an empty string when the item has no action or the action has no shortcut.
std::string shortcutOf(QQuickItem* item) {
    QObject* action = item->property("action").value<QObject*>();
    if (!action)
        return {};
    const QVariant key = action->property("shortcut");
    if (!key.isValid() || key.isNull())
        return {};
    QKeySequence sequence;
    // QML hands over a standard key such as StandardKey.Copy as a plain integer, which must be
    // read as that enum and not as a key code.
    if (key.typeId() == QMetaType::Int)
        sequence = QKeySequence(static_cast<QKeySequence::StandardKey>(key.toInt()));
    else if (key.canConvert<QKeySequence>())
        sequence = key.value<QKeySequence>();
    else
        sequence = QKeySequence(key.toString());
    return sequence.toString(QKeySequence::PortableText).toStdString();
}

/// A label as the menu draws it: a lone ampersand marks the mnemonic and is not shown, a double
/// one shows one.
std::string shown(const QString& text) {
    // "&File" gives "File" and "Save && Quit" gives "Save & Quit". An ampersand at the very end
    // has nothing to mark and is kept.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out.toStdString();
}

MenuEntry entryOf(QQuickItem* item) {
    // A separator has no text, so it is listed as "-" to let a test check where the groups are
    // divided.
    if (item->inherits("QQuickMenuSeparator"))
        return {"-", item->isEnabled(), "", false};
    return {shown(item->property("text").toString()), item->isEnabled(), shortcutOf(item),
            item->property("subMenu").value<QObject*>() != nullptr};
}

/// The item's name for a failure: its objectName, else its class.
std::string nameOf(QQuickItem* item) {
    // Accepts null so that failure messages can name a missing focus or item without a check of
    // their own.
    if (!item)
        return "nothing";
    if (!item->objectName().isEmpty())
        return "\"" + item->objectName().toStdString() + "\"";
    std::string name = item->metaObject()->className();
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        name += " \"" + text.toString().toStdString() + "\"";
    return name;
}

// An item counts as within itself. A null item or a null ancestor gives false.
bool within(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (up == ancestor)
            return true;
    return false;
}

/// Whether a press over the item reaches it: a mouse area, a control, or a pointer handler that
/// takes presses (a hover handler only watches).
bool takesPresses(QQuickItem* item) {
    if (item->acceptedMouseButtons() != Qt::NoButton)
        return true;
    // Pointer handlers are QObjects and not items, so they are found among children() and not
    // childItems().
    for (QObject* child : item->children())
        if (child->inherits("QQuickPointerHandler") && !child->inherits("QQuickHoverHandler") &&
            child->property("enabled").toBool())
            return true;
    return false;
}

/// The children in the order they are drawn: by z, and in their order where z is equal.
QList<QQuickItem*> paintOrder(QQuickItem* item) {
    const auto byZ = [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); };
    const QList<QQuickItem*> children = item->childItems();
    // Most items' children are drawn in their own order: the item's list is shared, not copied.
    if (std::is_sorted(children.cbegin(), children.cend(), byZ))
        return children;
    QList<QQuickItem*> sorted = children;
    // The sort must be stable: siblings of equal z keep their order, which decides which of them
    // is on top.
    std::stable_sort(sorted.begin(), sorted.end(), byZ);
    return sorted;
}

/// The item drawn on top at `at` (scene coordinates) that takes presses; nullptr when none does.
QQuickItem* topTaker(QQuickItem* item, QPointF at) {
    // A hidden or fully transparent item rules out its whole subtree.
    if (!item->isVisible() || item->opacity() <= 0)
        return nullptr;
    const QPointF local = item->mapFromScene(at);
    // Without clipping, children may be drawn outside their parent's bounds, so the point lying
    // outside an item does not end the search below it.
    if (item->clip() && !item->contains(local))
        return nullptr;
    const QList<QQuickItem*> children = paintOrder(item);
    // Goes from the last drawn child to the first and asks children before the item itself, so the
    // first hit is the topmost one.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (QQuickItem* found = topTaker(*it, at))
            return found;
    if (item->isEnabled() && takesPresses(item) && item->contains(local))
        return item;
    return nullptr;
}

/// The item an open popup draws in: its content's parent, in the window's overlay.
QQuickItem* popupItemOf(QObject* popup) {
    // Null when the popup has no content item or that item has no parent yet.
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    return content ? content->parentItem() : nullptr;
}

/// Whether a popup that blocks the rest of the window (a modal one) is open outside `item`. A
/// popup opened over the modal one (a picker's list opened from inside it) is drawn above it in
/// the overlay and takes presses: its items are not covered.
QObject* modalOver(QQuickWindow* window, QQuickItem* item) {
    for (QObject* object : objectsOf(window)) {
        if (!object->inherits("QQuickPopup") || !opened(object) ||
            !object->property("modal").toBool())
            continue;
        QQuickItem* popupItem = popupItemOf(object);
        // The popup's place in the overlay cannot be told, so it counts as covering the item.
        if (!popupItem)
            return object;
        // The item belongs to this modal popup, so the popup does not block it.
        if (within(item, popupItem))
            continue;
        QQuickItem* overlay = popupItem->parentItem();
        // Climbs to the item's ancestor directly in the overlay. For a list opened over a dialog,
        // with overlay order dialog, list, the holder has index 1 against the dialog's 0, so the
        // list is not blocked. An item of the page never meets the overlay, ends with a null
        // holder and is blocked.
        QQuickItem* holder = item;
        while (holder && holder->parentItem() != overlay)
            holder = holder->parentItem();
        if (overlay && holder) {
            const QList<QQuickItem*> order = paintOrder(overlay);
            if (order.indexOf(holder) > order.indexOf(popupItem))
                continue;
        }
        return object;
    }
    return nullptr;
}

// Looks at "visible" alone, so a tooltip counts while it is still fading in.
std::vector<QObject*> shownToolTips(QQuickWindow* window) {
    std::vector<QObject*> tips;
    for (QObject* object : objectsOf(window))
        if (object->inherits("QQuickToolTip") && object->property("visible").toBool())
            tips.push_back(object);
    return tips;
}

QPointF centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

// The parameter is typed as a url because QDesktopServices calls its handler with a single QUrl.
// Each address is kept as text, in the order of the calls.
const char* const recorderQml = R"(
import QtQml
QtObject {
    property var urls: []
    function open(link: url) { urls = urls.concat([link.toString()]) }
}
)";

} // namespace user_road

using namespace user_road;

// googletest prints entries through this in failures, for example {"Copy" Ctrl+C} or {"Move"
// disabled >}, where > marks a submenu.
std::ostream& operator<<(std::ostream& out, const MenuEntry& entry) {
    out << "{\"" << entry.label << "\"";
    if (!entry.enabled)
        out << " disabled";
    if (!entry.shortcut.empty())
        out << " " << entry.shortcut;
    if (entry.submenu)
        out << " >";
    return out << "}";
}

std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const MenuEntry& entry : entries)
        out.push_back(entry.label);
    return out;
}

// URL handlers are global to the process, so while this object lives the listed schemes go to the
// recorder and not to the desktop. If the recorder could not be created, the test fails and no
// handler is set.
SystemOpens::SystemOpens() : engine_(std::make_unique<QQmlEngine>()) {
    QQmlComponent component(engine_.get());
    component.setData(recorderQml, QUrl("qrc:/tests/SystemOpens.qml"));
    recorder_.reset(component.create());
    EXPECT_TRUE(recorder_) << component.errorString().toStdString();
    if (recorder_)
        for (const char* scheme : openedSchemes)
            QDesktopServices::setUrlHandler(scheme, recorder_.get(), "open");
}

SystemOpens::~SystemOpens() {
    // The handlers point at the recorder, so they are removed here, before the members are
    // destroyed.
    for (const char* scheme : openedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

std::vector<std::string> SystemOpens::urls() const {
    std::vector<std::string> out;
    if (!recorder_)
        return out;
    QVariant value = recorder_->property("urls");
    // A QML var holding an array can arrive wrapped as a QJSValue, which toList() would not
    // unpack; toVariant() turns it into a list first.
    if (value.canConvert<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    for (const QVariant& url : value.toList())
        out.push_back(url.toString().toStdString());
    return out;
}

std::vector<MenuEntry> UserRoad::openMenu(QQuickItem* item, MenuBy by) {
    QQuickWindow* window = item ? item->window() : rig_.window();
    // Remembers the menu already on top, if there is one, so that it is not taken for the one this
    // call opens.
    const QObject* before = topMenu(window);
    if (by == MenuBy::rightClick) {
        if (!press(item, Qt::RightButton))
            return {};
    } else {
        if (!item)
            return ADD_FAILURE() << "no item to open a menu on", std::vector<MenuEntry>{};
        // The menu key goes to whatever has focus, not to `item`. Without this check the menu of
        // another item could open and be read as this one's.
        QQuickItem* focus = window->activeFocusItem();
        if (!focus || !within(focus, item)) {
            ADD_FAILURE() << "the menu key goes to " << nameOf(focus) << ", not to "
                          << nameOf(item);
            return {};
        }
        QTest::keyClick(static_cast<QWindow*>(window), Qt::Key_Menu);
    }
    // Opening may take several turns of the event loop, so this waits for a top menu other than
    // the earlier one.
    if (!rig_.settleUntil(
            [&] {
                QObject* top = topMenu(window);
                return top && top != before;
            },
            10)) {
        ADD_FAILURE() << "no menu opened on " << nameOf(item);
        return {};
    }
    return menu();
}

// Reads the top menu alone, separators included. An empty result can also mean that no menu is
// open.
std::vector<MenuEntry> UserRoad::menu() const {
    std::vector<MenuEntry> entries;
    QObject* top = rig_.window() ? topMenu(rig_.window()) : nullptr;
    if (!top)
        return entries;
    for (QQuickItem* item : itemsOf(top))
        entries.push_back(entryOf(item));
    return entries;
}

bool UserRoad::menuOpen() const {
    return rig_.window() && topMenu(rig_.window());
}

bool UserRoad::choose(const std::string& path) {
    QQuickWindow* window = rig_.window();
    std::string rest = path;
    while (true) {
        // For "Move to > New tab" the separator is found at 7, so "Move to" is pressed first and
        // substr(10) leaves "New tab". For the last label find() gives npos and substr() takes all
        // that is left.
        const std::size_t slash = rest.find(" > ");
        const std::string label = rest.substr(0, slash);
        QObject* top = topMenu(window);
        if (!top) {
            ADD_FAILURE() << "no menu is open to choose \"" << label << "\" from";
            return false;
        }
        QQuickItem* chosen = nullptr;
        std::vector<MenuEntry> seen;
        for (QQuickItem* item : itemsOf(top)) {
            seen.push_back(entryOf(item));
            // The first of several equal labels wins. The entries are gathered as well so that a
            // failure can show what the menu did offer.
            if (!chosen && seen.back().label == label)
                chosen = item;
        }
        if (!chosen) {
            ADD_FAILURE() << "the menu has no \"" << label
                          << "\": " << testing::PrintToString(seen);
            return false;
        }
        if (!chosen->isEnabled()) {
            ADD_FAILURE() << "\"" << label << "\" is disabled";
            return false;
        }
        if (!press(chosen))
            return false;
        if (slash == std::string::npos)
            return true;
        rest = rest.substr(slash + 3);
        // Waits until the submenu is on top; otherwise the next label would be looked up in the
        // parent menu.
        if (!rig_.settleUntil([&] { return topMenu(window) && topMenu(window) != top; }, 10)) {
            ADD_FAILURE() << "\"" << label << "\" opened no submenu";
            return false;
        }
    }
}

void UserRoad::closeMenus() {
    // An Escape may close just one level of nested menus, so it is repeated, but at most four
    // times so that a menu which stays open cannot loop forever.
    for (int i = 0; i < 4 && menuOpen(); ++i)
        rig_.key(Qt::Key_Escape);
}

std::string UserRoad::tooltip(QQuickItem* item) {
    if (!item)
        return ADD_FAILURE() << "no item to hover", std::string();
    QQuickWindow* window = item->window();
    // Away first, so the hover begins anew over the item.
    QTest::mouseMove(window, QPoint(1, 1));
    rig_.settle();
    // Hovering does not go through whyNotPressable(), so the tooltip of a disabled item can be
    // asked for too.
    QTest::mouseMove(window, centreOf(item).toPoint());
    std::string text;
    rig_.settleUntil(
        [&] {
            // Tooltip objects owned by the window are tried first; the overlay's first non-empty
            // text is the fallback.
            for (QObject* tip : shownToolTips(window))
                text = tip->property("text").toString().toStdString();
            // The attached tooltips share one popup, which is no child of the window's
            // objects: its text shows in the popups' layer.
            if (text.empty())
                for (QQuickItem* layer : rootOf(window)->childItems())
                    if (layer->inherits("QQuickOverlay"))
                        window_rig::collect(layer, [&](QQuickItem* shown) {
                            if (!shown->isVisible())
                                return true;
                            if (text.empty() && shown->inherits("QQuickText"))
                                text = shown->property("text").toString().toStdString();
                            return false;
                        });
            return !text.empty();
        },
        5);
    if (text.empty())
        ADD_FAILURE() << "no tooltip showed over " << nameOf(item);
    return text;
}

std::string UserRoad::accessibleName(QQuickItem* item) {
    if (!item)
        return {};
    // The item's QML context is passed because the attached name "Accessible" is resolved through
    // the imports of the item's own file.
    const QVariant name = QQmlProperty::read(item, "Accessible.name", qmlContext(item));
    if (name.isValid() && !name.toString().isEmpty())
        return name.toString().toStdString();
    // Without an explicit name, the accessibility interface is asked, and last the item's plain
    // text property.
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item))
        if (!face->text(QAccessible::Name).isEmpty())
            return face->text(QAccessible::Name).toStdString();
    return item->property("text").toString().toStdString();
}

std::string UserRoad::accessibleValue(QQuickItem* item) {
    if (!item)
        return {};
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item)) {
        // Controls with a numeric value, such as sliders, expose it through the value interface;
        // others may give a value as text.
        if (QAccessibleValueInterface* value = face->valueInterface())
            return value->currentValue().toString().toStdString();
        return face->text(QAccessible::Value).toStdString();
    }
    return {};
}

QQuickItem* UserRoad::focused() const {
    return rig_.window() ? rig_.window()->activeFocusItem() : nullptr;
}

std::string UserRoad::focusedName() const {
    // Focus often sits on an unnamed inner item of a control, so the nearest named ancestor stands
    // for it.
    for (QQuickItem* up = focused(); up; up = up->parentItem())
        if (!up->objectName().isEmpty())
            return up->objectName().toStdString();
    return {};
}

bool UserRoad::tabTo(const std::string& name, int presses) {
    auto there = [&] {
        for (QQuickItem* up = focused(); up; up = up->parentItem())
            if (up->objectName().toStdString() == name && up->isVisible())
                return true;
        return false;
    };
    // Checks before each press, so no Tab is sent when the focus is already there. After the last
    // press there() decides, and no failure is recorded here: the caller has to check the result.
    for (int i = 0; i < presses && !there(); ++i)
        rig_.key(Qt::Key_Tab);
    return there();
}

// Gives the first reason a user could not press the item, or an empty string when there is none.
std::string UserRoad::whyNotPressable(QQuickItem* item) const {
    if (!item)
        return "there is no such item";
    QQuickWindow* window = item->window();
    if (!window || !item->isVisible())
        return nameOf(item) + " is hidden";
    // isVisible() and isEnabled() already take the ancestors into account, but opacity() is the
    // item's own value, so each ancestor has to be checked.
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (up->opacity() <= 0)
            return nameOf(item) + " is hidden: " + nameOf(up) + " is transparent";
    if (!item->isEnabled())
        return nameOf(item) + " is disabled";
    // The press lands on the centre, so that one point decides whether the item is in view and
    // uncovered.
    const QPointF at = centreOf(item);
    if (!QRectF(QPointF(0, 0), window->size()).contains(at))
        return nameOf(item) + " is outside the window";
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip() && !up->contains(up->mapFromScene(at)))
            return nameOf(item) + " is hidden: " + nameOf(up) + " clips it away";
    if (QObject* modal = modalOver(window, item))
        return nameOf(item) + " is covered by the open " + modal->metaObject()->className() +
               " \"" + modal->objectName().toStdString() + "\"";
    // What takes the press may be the item, something inside it or an ancestor acting for it. With
    // nothing taking it, top is null and the item does not count as covered.
    QQuickItem* top = topTaker(rootOf(window), at);
    // A label's press goes to the area of its row drawn over it: that is the label's own road.
    const bool rowsArea =
        !takesPresses(item) && item->parentItem() && within(top, item->parentItem());
    // The overlay itself is let through because modalOver() has already judged the open modal
    // popups.
    if (top && !within(top, item) && !within(item, top) && !rowsArea &&
        !top->inherits("QQuickOverlay"))
        return nameOf(item) + " is covered by " + nameOf(top);
    return {};
}

bool UserRoad::press(QQuickItem* item, Qt::MouseButton button) {
    const std::string why = whyNotPressable(item);
    if (!why.empty()) {
        ADD_FAILURE() << "cannot press: " << why;
        return false;
    }
    // Sends a real click to the window instead of calling the item's handler, so delivery goes
    // through Qt's own hit testing; settling afterwards lets the effects show before the test
    // reads them.
    QTest::mouseClick(item->window(), button, Qt::NoModifier, centreOf(item).toPoint());
    rig_.settle();
    return true;
}

long long UserRoad::drop(QQuickItem* item, QMimeData& mime) {
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // A drop follows an enter and a move, as in a real drag, so that the target under the point
    // can accept the drag first.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig_.window(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig_.window(), &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    // Times the drop event alone, in milliseconds. sendEvent returns once the handlers have run,
    // so the result shows how long the drop blocked the window's thread.
    QElapsedTimer took;
    took.start();
    QCoreApplication::sendEvent(rig_.window(), &drop);
    return took.elapsed();
}

} // namespace windowtest

#endif
