#pragma once
// Turns what is known about one agent pane (the multiplexer's row, the agent's transcript when
// there is one, the tail of its screen) into the card shown with its attention item, with short
// summaries of what the user asked and the links found in the conversation.
//
// Threads: every member may run on several threads at once; the only shared state is the link
// pattern, compiled once on first use.

#include "agentkit/Pending.hpp"
#include "agentkit/Transcript.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/panex/PanexAgent.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::CardBuilder {

/// The host name of the outside ticket service whose links are classified as tickets.
inline constexpr std::string_view ticketHost = "linear.app";

/// The card of one agent pane.
Card build(const std::string& machine, const PanexAgent& agent, const std::string& space,
           const Transcript* transcript, std::optional<std::string> screenTail,
           std::optional<Pending> pending);

/// A one-line summary of a user prompt (slash commands: their first line, 160 characters).
std::string asked(std::string_view prompt);

/// The links in the last 80 assistant entries, each once, at most the last 8 found.
std::vector<Evidence> evidence(const Transcript& transcript);

/// A link classified as pull request, CI run, ticket, screenshot or plain link.
Evidence classify(const std::string& link);

} // namespace tolvan::CardBuilder
