#pragma once
// pi's slash commands: its built-in commands and the prompt templates kept as Markdown files in
// the project (.pi/prompts) and for the user (~/.pi/agent/prompts).

#include "core/plugins/AgentCommandPlugin.hpp"

namespace tolvan {

class PiCommandPlugin : public AgentCommandPlugin {
public:
    std::string agentName() const override { return "pi"; }
    /// pi's 24 built-in commands, source "built-in".
    std::vector<AgentCommand> builtInCommands() const override;
    /// Built-ins, then project templates, then user templates; the first of each name wins.
    std::vector<AgentCommand> commands(const AgentCommandContext& context) const override;

private:
    static std::vector<AgentCommand> templates(const std::string& folder,
                                               const std::string& source);
};

} // namespace tolvan
