// Menus shown by the canvas's, the overview's and the sidebar's views.

#include "app/canvas/ui/ShownMenu.hpp"

#include <QString>
#include <QVariantMap>

namespace tolvan {

QVariantList ShownMenu::show(std::vector<MenuAction> items) {
    runnable_.clear();
    QVariantList rows;
    add(items, true, rows);
    return rows;
}

void ShownMenu::add(const std::vector<MenuAction>& items, bool enabled, QVariantList& rows) {
    for (const MenuAction& item : items) {
        // A group's line stands as a row of its own, so the keys step over it as over any
        // row that runs nothing; none leads the menu.
        if (item.separated && !rows.isEmpty())
            rows.push_back(QVariantMap{{"kind", QStringLiteral("separator")},
                                       {"title", QString()},
                                       {"enabled", false},
                                       {"destructive", false},
                                       {"run", -1},
                                       {"items", QVariantList()},
                                       {"symbol", QString()}});
        QVariantList children;
        int index = -1;
        // A disabled submenu's items stay disabled whatever they say: the submenu is closed to
        // the pointer, and no key may run them either.
        if (!item.submenu.empty()) {
            add(item.submenu, enabled && item.enabled, children);
        } else {
            index = static_cast<int>(runnable_.size());
            runnable_.push_back({enabled && item.enabled, item.run});
        }
        rows.push_back(QVariantMap{
            {"kind", item.submenu.empty() ? QStringLiteral("item") : QStringLiteral("submenu")},
            {"title", QString::fromStdString(item.title)},
            {"enabled", item.enabled},
            {"destructive", item.destructive},
            {"run", index},
            {"items", children},
            {"identifier", QString::fromStdString(item.identifier)},
            {"shortcut", QString::fromStdString(item.shortcut)},
            {"symbol", QString::fromStdString(item.symbol)}});
    }
}

bool ShownMenu::run(int index) const {
    if (index < 0 || index >= static_cast<int>(runnable_.size()) || !runnable_[index].enabled)
        return false;
    // The item may rebuild the menus (and so this one); it runs from a copy.
    std::function<void()> run = runnable_[index].run;
    if (run)
        run();
    return true;
}

bool MenuGestures::opensByKey(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_Menu)
        return held == Qt::NoModifier;
    return key == Qt::Key_F10 && held == Qt::ShiftModifier;
}

bool MenuGestures::opensByClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    return button == Qt::RightButton ||
           (button == Qt::LeftButton && modifiers.testFlag(Qt::ControlModifier));
}

} // namespace tolvan
