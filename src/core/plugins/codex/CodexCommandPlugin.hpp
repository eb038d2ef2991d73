#pragma once
// The slash commands a user can type into Codex: its built-in commands and the user's prompt
// files in ~/.codex/prompts (offered as "/prompts:<name>").

#include "core/plugins/AgentCommandPlugin.hpp"

#include <string>
#include <vector>

namespace tolvan {

class CodexCommandPlugin : public AgentCommandPlugin {
public:
    std::string agentName() const override { return "codex"; }
    /// Codex's 52 built-in commands in their order, source "built-in".
    static const std::vector<AgentCommand>& stockBuiltIns();
    std::vector<AgentCommand> builtInCommands() const override;
    /// The built-ins, then the prompt files; a name already listed is not repeated.
    std::vector<AgentCommand> commands(const AgentCommandContext& context) const override;
};

} // namespace tolvan
