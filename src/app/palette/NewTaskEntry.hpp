#pragma once
// Starting a new task from outside the palette: a space's menu opens the palette's new-task form
// for that space, as the palette's own "New Task…" entry does.

#include "app/fleet/Fleet.hpp"

#include <string>

namespace tolvan {

/// Opens the new-task form for the machine's space in the palette and loads the kinds the machine
/// can start; a space that is not in a git repository (or not in a snapshot) is only flashed.
/// Main thread.
void openNewTask(Fleet& fleet, const std::string& machine, const std::string& space);

} // namespace tolvan
