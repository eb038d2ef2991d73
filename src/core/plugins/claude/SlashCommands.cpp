/*
 * Serves slash commands to clients: lists come from the agent's command plugin, while recognizing,
 * matching and classifying typed text work on strings alone. The overloads taking an AgentKind
 * build the built-in table on each call.
 */
#include "core/plugins/claude/SlashCommands.hpp"

#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/records/Characters.hpp"
#include "platform/Text.hpp"

namespace tolvan::SlashCommands {

std::vector<AgentCommand> list(const std::string& agentName, const std::string& cwd,
                               const std::string& home, const AgentCommandPlugins& table) {
    std::shared_ptr<AgentCommandPlugin> plugin = table.plugin(agentName);
    if (!plugin)
        return {};
    return plugin->commands(AgentCommandContext{cwd, home});
}

// The home reaches the plugin through the command context, so it is passed on even though the
// table is built for the default home.
std::vector<AgentCommand> list(AgentKind kind, const std::string& cwd, const std::string& home) {
    return list(std::string(rawValue(kind)), cwd, home, builtInCommandPlugins());
}

std::vector<AgentCommand> builtIns(const std::string& agentName, const AgentCommandPlugins& table) {
    std::shared_ptr<AgentCommandPlugin> plugin = table.plugin(agentName);
    if (!plugin)
        return {};
    return plugin->builtInCommands();
}

std::vector<AgentCommand> builtIns(AgentKind kind) {
    return builtIns(std::string(rawValue(kind)), builtInCommandPlugins());
}

// "/model" and a lone "/" are returned; "/model x" is not, because of its space.
std::optional<std::string> typed(const std::string& text) {
    if (!text.starts_with("/"))
        return std::nullopt;
    for (std::string_view c : characters::split(text))
        if (characters::isWhitespace(c))
            return std::nullopt;
    return text;
}

std::vector<AgentCommand> matching(const std::vector<AgentCommand>& commands,
                                   const std::string& word) {
    // For "/mo", "/model" goes into the first list and "/memory", which contains "mo", into the
    // second. Typed without the slash, "mo" puts both into the second, as their names start with
    // "/". An empty word matches every command.
    const std::string lowered = text::lowercased(word);
    const std::string inner = lowered.starts_with("/") ? lowered.substr(1) : lowered;
    std::vector<AgentCommand> first, second;
    for (const AgentCommand& command : commands) {
        std::string name = text::lowercased(command.name);
        if (name.starts_with(lowered))
            first.push_back(command);
        else if (name.find(inner) != std::string::npos)
            second.push_back(command);
    }
    // Both lists keep the order of the input, and no command enters both.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool startsOver(const std::string& text) {
    return text == "/new" || text == "/clear";
}

} // namespace tolvan::SlashCommands
