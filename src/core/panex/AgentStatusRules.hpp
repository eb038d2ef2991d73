#pragma once
// The system's vocabulary around the multiplexer's agent status: its raw texts, the priority
// order in which statuses are shown, and the reconciliation of a reported status with the pane's
// terminal title (agents draw a spinner or an asterisk there before the multiplexer notices).

#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// The status's text: "blocked", "done", "idle", "unknown", "working", or the held text.
std::string rawValue(const panex::AgentStatus& status);

/// One of the five known statuses for exactly its text; nothing for every other text (never the
/// catch-all).
std::optional<panex::AgentStatus> agentStatusFromRawValue(std::string_view text);

/// The five known statuses by priority: blocked, working, done, idle, unknown. Attention labels
/// walk this order; it is also the list of all known statuses.
const std::array<panex::AgentStatus, 5>& agentStatusPriorityOrder();

/// A known status for its text, `unknown` for any other text (tabs and workspaces take the
/// multiplexer's status by name this way).
panex::AgentStatus knownAgentStatus(std::string_view text);

/// The status from an optional reported text and an optional terminal title. Always one of the
/// five known statuses: blocked and working stand; otherwise a title starting with a spinner
/// glyph (U+25D0 to U+25D3, braille U+2801 to U+28FF) means working, and one starting with
/// U+2733 turns unknown into idle.
panex::AgentStatus reconciledAgentStatus(const std::optional<std::string>& raw,
                                         const std::optional<std::string>& title);

/// A terminal title without the status glyphs agents draw before (or after) it: spinners,
/// asterisks, hands, dots, check marks, emoji and the spaces around them ("✋ Set up the
/// release" and "⠐ Set up the release" are both "Set up the release"). Empty when the title is
/// nothing but glyphs; glyphs inside the title stay.
std::string titleWithoutStatusGlyph(std::string_view title);

} // namespace tolvan
