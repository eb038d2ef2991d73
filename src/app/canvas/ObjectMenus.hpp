#pragma once
// The right-click menus of the multiplexer's objects: a pane's, a tab's, a space's and a
// machine's, each a fresh list of items built from the fleet as it stands when the menu opens.
// Items that copy text hand it to `copy`, the views' clipboard.

#include "app/fleet/commands/PanexObject.hpp"
#include "core/panex/PanexTab.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;

struct ObjectMenus {
    using Copy = std::function<void(const std::string&)>;

    /// A pane's menu: open (with `showsOpen`), its window, putting it back (through `putBack`,
    /// a pop-out window's own, else a recorded origin), moving it into a space of its own, the
    /// agent swap (a submenu of `swapChoices`), its terminal, splits, zoom, the output watch, its
    /// notifications' mute, renaming, pinning, its folder and closing.
    static std::vector<MenuAction> pane(Fleet& fleet, const AgentRef& ref, bool showsOpen,
                                        bool inPopOut, const Copy& copy,
                                        const std::function<void()>& putBack = nullptr);
    /// What the pane shows waiting for its machine, taken back: one "Withdraw" for one thing, a
    /// "Withdraw" submenu of each thing's text for several; none while nothing can be.
    static std::vector<MenuAction> withdrawals(Fleet& fleet, const AgentRef& ref);
    /// The agent swap's two choices for the pane, Claude Code then Codex: the kind the pane runs
    /// already, and both while a swap of the pane runs, are disabled.
    static std::vector<MenuAction> swapChoices(Fleet& fleet, const AgentRef& ref);
    /// A tab's menu: show, a new tab, renaming, its window, the layout items, moving it along
    /// its space's tabs and closing it.
    static std::vector<MenuAction> tab(Fleet& fleet, const std::string& machine,
                                       const PanexTab& tab);
    /// A space's menu: open, its window, a new tab, a new task, renaming and closing it.
    static std::vector<MenuAction> space(Fleet& fleet, const std::string& machine,
                                         const std::string& space);
    /// A machine's menu: a new space (only while connected), its notifications' mute and
    /// copying its name.
    static std::vector<MenuAction> machine(Fleet& fleet, const std::string& machine,
                                           const Copy& copy);
};

} // namespace tolvan
