#pragma once

#include "core/panex/PanexAgent.hpp"
#include "panexkit/generated/PanexTypesPlugin.hpp"

#include <string>

namespace tolvan {

/// What a plugin action is told when it is invoked: where it was chosen (`source`), and the pane
/// the user stands on when there is one on the action's machine.
panex::PluginInvocationContext pluginInvocationContext(std::string source,
                                                       const PanexAgent* focused);

} // namespace tolvan
