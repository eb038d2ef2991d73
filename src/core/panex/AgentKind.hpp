#pragma once
// The agent programs the system knows by name.

#include "agentkit/JSON.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

enum class AgentKind { claude, codex, grok, agy, gemini, opencode, pi, other };

/// Every kind in declaration order.
const std::array<AgentKind, 8>& allAgentKinds();

/// "claude", "codex", "grok", "agy", "gemini", "opencode", "pi", "other".
std::string_view rawValue(AgentKind kind);

/// "Claude Code", "Codex", "Grok", "agy", "Gemini", "OpenCode", "pi", "Agent".
std::string_view displayName(AgentKind kind);

/// The kind whose raw value is exactly `text` (case-sensitive); nothing for any other text.
std::optional<AgentKind> agentKindFromRawValue(std::string_view text);

/// The kind of an agent name the multiplexer reports: its raw value, else `other`.
AgentKind agentKindFromPanexName(std::string_view name);

/// The kind as its raw value text.
JSON encodeAgentKind(AgentKind kind);
/// Reads a raw value text; throws JSONError for any other text or value.
AgentKind decodeAgentKind(const JSON& json);

} // namespace tolvan
