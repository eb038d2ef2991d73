#pragma once
// Claude Code's slash commands: its built-in ones, then command files and skills of the project
// and of the user, each name offered once.

#include "core/plugins/AgentCommandPlugin.hpp"

namespace tolvan {

class ClaudeCommandPlugin final : public AgentCommandPlugin {
public:
    std::string agentName() const override { return "claude"; }
    /// The 31 built-in commands, source "built-in".
    std::vector<AgentCommand> builtInCommands() const override;
    /// Built-ins, project command files and skills, user command files and skills; of each
    /// name only the first.
    std::vector<AgentCommand> commands(const AgentCommandContext& context) const override;
};

} // namespace tolvan
