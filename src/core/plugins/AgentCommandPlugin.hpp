#pragma once
// The slash commands an agent kind offers in a working directory: built-in ones and those kept
// as Markdown files and skill folders.

#include "agentkit/JSON.hpp"

#include <string>
#include <vector>

namespace tolvan {

/// One slash command: what the user types (with the leading "/"), one line for the menu, and
/// where it comes from (a label of the plugin's choice). Identified by its name.
struct AgentCommand {
    std::string name;
    std::string description;
    std::string source;

    bool operator==(const AgentCommand&) const = default;
    const std::string& id() const { return name; }

    /// {"description":..,"name":..,"source":..}
    JSON encode() const;
    /// Throws JSONError unless all three members are strings.
    static AgentCommand decode(const JSON& json);
};

/// Where commands are sought: the pane's working directory and the user's home.
struct AgentCommandContext {
    std::string cwd;
    std::string home;
    bool operator==(const AgentCommandContext&) const = default;
};

/// Lists an agent kind's commands. Called concurrently from several threads.
class AgentCommandPlugin {
public:
    virtual ~AgentCommandPlugin() = default;
    virtual std::string agentName() const = 0;
    /// The commands the agent has without any files; none by default.
    virtual std::vector<AgentCommand> builtInCommands() const;
    /// Every command available in the context, built-ins included, in the plugin's order.
    virtual std::vector<AgentCommand> commands(const AgentCommandContext& context) const = 0;
};

} // namespace tolvan
