/*
 * Holds the fallback behaviour of a screen plugin: the readers of screen text report nothing,
 * while a pending form is narrowed by AgentMenuReading.
 */
#include "core/plugins/AgentScreenPlugin.hpp"

#include "core/plugins/AgentMenuReading.hpp"

namespace tolvan {

std::optional<AgentScreenStatus> AgentScreenPlugin::status(const std::string&) const {
    return std::nullopt;
}

std::optional<std::string> AgentScreenPlugin::liveReply(const std::string&) const {
    return std::nullopt;
}

std::optional<std::string> AgentScreenPlugin::liveStatus(const std::string&) const {
    return std::nullopt;
}

std::optional<Question> AgentScreenPlugin::operationMenu(const std::string&) const {
    return std::nullopt;
}

// The virtual method only forwards to the static one, so an override can still call the shared
// default for the cases it does not treat itself.
std::optional<Pending>
AgentScreenPlugin::questionOnScreen(const std::optional<Pending>& pending,
                                    const std::optional<std::string>& screen) const {
    return defaultQuestionOnScreen(pending, screen);
}

std::optional<Pending>
AgentScreenPlugin::defaultQuestionOnScreen(const std::optional<Pending>& pending,
                                           const std::optional<std::string>& screen) {
    return AgentMenuReading::unanswered(pending, screen);
}

} // namespace tolvan
