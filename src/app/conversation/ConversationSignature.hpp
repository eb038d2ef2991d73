#pragma once
// A short text that changes whenever the tail of a pane's conversation changes: a new epoch, a
// new or grown last entry, a grown live reply, another draft text or another number of queued
// messages. The view compares it between refreshes to keep a following reader at the bottom.
//
// Pure function.

#include "app/fleet/conversations/ConversationLog.hpp"
#include "app/fleet/conversations/FleetMessages.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan::ConversationSignature {

/// Seven parts joined by "|": the epoch (-1 without a log), base plus entries, the characters of
/// the last entry's text, the characters of the live reply, the text, the number of pending
/// messages, and "true" without a log ("false" with one).
std::string of(const ConversationLog* log, const std::optional<std::string>& text,
               const std::vector<PendingMessage>& pending);

} // namespace tolvan::ConversationSignature
