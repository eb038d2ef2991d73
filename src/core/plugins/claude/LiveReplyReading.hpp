#pragma once
// Live reply and live status of any agent, through its screen plugin.

#include "agentkit/Transcript.hpp"
#include "core/panex/AgentKind.hpp"
#include "core/plugins/AgentExtension.hpp"

#include <optional>
#include <string>

namespace tolvan {

namespace LiveReply {
/// The plugin's live reply, trimmed; nothing when there is no plugin or reply, it is empty, or
/// the transcript already holds it.
std::optional<std::string> read(const std::string& screen, const std::string& agentName,
                                const std::optional<Transcript>& transcript,
                                const AgentScreenPlugins& plugins);
/// The same with the built-in screen plugins for the default home.
std::optional<std::string> read(const std::string& screen, AgentKind kind,
                                const std::optional<Transcript>& transcript);
} // namespace LiveReply

namespace LiveStatus {
/// The plugin's live status as it gives it; nothing without a plugin.
std::optional<std::string> read(const std::string& screen, const std::string& agentName,
                                const AgentScreenPlugins& plugins);
/// The same with the built-in screen plugins for the default home.
std::optional<std::string> read(const std::string& screen, AgentKind kind);
} // namespace LiveStatus

} // namespace tolvan
