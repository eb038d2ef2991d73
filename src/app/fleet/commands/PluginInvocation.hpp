#pragma once
// What a multiplexer plugin's action is told of where the user stands when the app runs it on one
// machine: the focused pane with its agent, status and folder, the pane's tab and space, and what
// started the action. Built from the fleet's selection and that machine's newest snapshot.
//
// Threads: the main thread only, as the fleet it reads.

#include "panexkit/generated/PanexTypesPlugin.hpp"

#include <string>

namespace tolvan {

class Fleet;

/// The context of an action on `machine` started from `source` ("command_palette", "settings",
/// "tolvan"). The focused pane is the selected agent when it is on `machine` and its snapshot
/// lists it; a shell reports no agent and no status. Without one, the space is the selected space
/// when the selection (the selected agent's machine, else the selected machine) is on `machine`.
/// Facts the fleet does not have stay absent; an unknown machine gives the source alone.
panex::PluginInvocationContext
pluginInvocationContext(const Fleet& fleet, const std::string& machine, std::string source);

} // namespace tolvan
