#pragma once
// Slash commands as clients use them: an agent's list, the word being typed, the commands that
// match it, and the commands that start a conversation over.

#include "core/panex/AgentKind.hpp"
#include "core/plugins/AgentExtension.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan::SlashCommands {

/// The commands of the agent's plugin in the table for the two folders; none without a plugin.
std::vector<AgentCommand> list(const std::string& agentName, const std::string& cwd,
                               const std::string& home, const AgentCommandPlugins& table);
/// The same with the built-in command table for the default home.
std::vector<AgentCommand> list(AgentKind kind, const std::string& cwd, const std::string& home);
/// The plugin's built-in commands; none without a plugin.
std::vector<AgentCommand> builtIns(const std::string& agentName, const AgentCommandPlugins& table);
std::vector<AgentCommand> builtIns(AgentKind kind);
/// The whole message when it starts with "/" and holds no white space; nothing otherwise.
std::optional<std::string> typed(const std::string& text);
/// Commands whose name starts with the word (any case), then those whose name contains it
/// without its "/".
std::vector<AgentCommand> matching(const std::vector<AgentCommand>& commands,
                                   const std::string& word);
/// True for exactly "/new" and "/clear".
bool startsOver(const std::string& text);

} // namespace tolvan::SlashCommands
