/*
 * Looks up an agent's screen plugin and asks it for the live reply or status. The overloads taking
 * an AgentKind turn it into a name and build the built-in table on every call; a caller that holds
 * a table avoids this by using the overloads that take one.
 */
#include "core/plugins/claude/LiveReplyReading.hpp"

#include "agentkit/Strings.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/terminal/LiveReply.hpp"

namespace tolvan {

std::optional<std::string> LiveReply::read(const std::string& screen, const std::string& agentName,
                                           const std::optional<Transcript>& transcript,
                                           const AgentScreenPlugins& plugins) {
    std::shared_ptr<AgentScreenPlugin> plugin = plugins.plugin(agentName);
    if (!plugin)
        return std::nullopt;
    std::optional<std::string> reply = plugin->liveReply(screen);
    if (!reply)
        return std::nullopt;
    // Trimming comes first, so a reply of white space alone counts as empty and the comparison
    // with the transcript uses the same text that is returned.
    std::string trimmed(strings::trimWhitespace(*reply));
    if (trimmed.empty() || recorded(trimmed, transcript))
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> LiveReply::read(const std::string& screen, AgentKind kind,
                                           const std::optional<Transcript>& transcript) {
    return read(screen, std::string(rawValue(kind)), transcript, builtInScreenPlugins());
}

std::optional<std::string> LiveStatus::read(const std::string& screen, const std::string& agentName,
                                            const AgentScreenPlugins& plugins) {
    std::shared_ptr<AgentScreenPlugin> plugin = plugins.plugin(agentName);
    if (!plugin)
        return std::nullopt;
    // Unlike the reply, the status is neither trimmed nor checked for being empty.
    return plugin->liveStatus(screen);
}

std::optional<std::string> LiveStatus::read(const std::string& screen, AgentKind kind) {
    return read(screen, std::string(rawValue(kind)), builtInScreenPlugins());
}

} // namespace tolvan
