#pragma once
// An object menu as its view draws it: the rows of the items built when it opens, and the items
// themselves, which a chosen row runs. Also the keys and clicks that open an object's menu,
// the same for every object that has one.

#include "app/fleet/commands/PanexObject.hpp"

#include <QVariantList>
#include <Qt>

#include <vector>

namespace tolvan {

/// Main thread only, as the views that show it.
class ShownMenu {
public:
    /// Keeps `items` and returns their rows, each with `kind` ("item", "submenu", or
    /// "separator": a line that an item marked `separated` gets before it, except at the top),
    /// `title`, `enabled`, `destructive`, `run` (the index `run` takes; -1 for a row that runs
    /// nothing), `items` (a submenu's rows) and `identifier` (the item's own name, or empty).
    /// Replaces the menu shown before.
    QVariantList show(std::vector<MenuAction> items);
    /// Runs row `index` of the menu shown last; false (and nothing run) when there is no such
    /// row, it is disabled, or it stands in a disabled submenu.
    bool run(int index) const;

private:
    struct Runnable {
        bool enabled = false;
        std::function<void()> run;
    };
    void add(const std::vector<MenuAction>& items, bool enabled, QVariantList& rows);
    std::vector<Runnable> runnable_;
};

/// Whether a key or a click asks for the menu of the object it reaches.
struct MenuGestures {
    /// The keyboard's menu key, or Shift+F10 for keyboards that have none.
    static bool opensByKey(int key, Qt::KeyboardModifiers modifiers);
    /// The right button, or the left one while Control is held (the one-button mouse's right
    /// click).
    static bool opensByClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
};

} // namespace tolvan
