#pragma once
// The pi extension: its five plugins under the agent name "pi".

#include "core/plugins/AgentExtension.hpp"

#include <string>

namespace tolvan::PiAgentExtension {

/// The pi extension whose record plugin looks for sessions under `home`.
AgentExtension make(const std::string& home);

} // namespace tolvan::PiAgentExtension
