#pragma once
// The Codex extension: its plugins under the agent name "codex".

#include "core/plugins/AgentExtension.hpp"

#include <string>

namespace tolvan::CodexAgentExtension {

/// The Codex extension whose record plugin looks for sessions under `home`.
AgentExtension make(const std::string& home);

} // namespace tolvan::CodexAgentExtension
