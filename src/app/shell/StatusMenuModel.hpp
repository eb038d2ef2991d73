#pragma once
// What the tray item shows, decided without the toolkit: its label for a count of agents that
// need the user, and the menu's items in order ("-" for a separator).

#include "app/fleet/Fleet.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tolvan {

namespace StatusMenuModel {
/// "Tolvan" below 1, else "Tolvan, <count> need you".
std::string label(int count);
/// One item per needs-you line (or the disabled "Nothing needs you"), then the fixed commands.
std::vector<std::string> titles(const Fleet& fleet);

/// What the menu's fixed commands do, each on the main thread.
struct Commands {
    std::function<void(const AgentRef&)> open; // a needs-you line: show its agent
    std::function<void()> next;
    std::function<void()> openApp;
    std::function<void()> settings;
    std::function<void()> setUp;
    std::function<void()> connectPhone;
    std::function<void()> quit;
};
/// Calls `add` for each item of the menu as it opens now, in order: its title (`titles`), whether
/// it can be chosen, and what choosing it does; a separator comes as the title "-" with nothing
/// to do.
void build(const Fleet& fleet, const Commands& commands,
           const std::function<void(const std::string& title, bool enabled,
                                    std::function<void()> run)>& add);
} // namespace StatusMenuModel

} // namespace tolvan
