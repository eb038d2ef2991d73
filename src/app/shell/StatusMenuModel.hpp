#pragma once
// What the tray item shows, decided without the toolkit: its label for a count of agents that
// need the user, and the menu's items in order ("-" for a separator).

#include "app/fleet/Fleet.hpp"

#include <string>
#include <vector>

namespace tolvan {

namespace StatusMenuModel {
/// "Tolvan" below 1, else "Tolvan, <count> need you".
std::string label(int count);
/// One item per needs-you line (or the disabled "Nothing needs you"), then the fixed commands.
std::vector<std::string> titles(const Fleet& fleet);
} // namespace StatusMenuModel

} // namespace tolvan
