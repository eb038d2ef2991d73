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

/// What a card says of a conversation, which depends on its transcript alone: the summary of
/// what the user asked, the steps since, the last message and the links. Made once per reading
/// of a record, since walking a long conversation costs far more than the rest of a card.
struct Summary {
    std::optional<std::string> asked;
    std::vector<std::string> did;
    std::optional<std::string> lastMessage;
    std::vector<Evidence> evidence;
    bool operator==(const Summary&) const = default;
};

/// The summary of a transcript.
Summary summarize(const Transcript& transcript);

/// The card of one agent pane.
Card build(const std::string& machine, const PanexAgent& agent, const std::string& space,
           const Transcript* transcript, std::optional<std::string> screenTail,
           std::optional<Pending> pending);

/// The same card from a transcript's summary made before (`summary` is read only with a
/// transcript), with the pending state as item detection settled it: exactly `pending`, which
/// may differ from the transcript's own.
Card build(const std::string& machine, const PanexAgent& agent, const std::string& space,
           const Transcript* transcript, const Summary* summary,
           std::optional<std::string> screenTail, std::optional<Pending> pending);

/// A one-line summary of a user prompt (slash commands: their first line, 160 characters).
std::string asked(std::string_view prompt);

/// The links in the last 80 assistant entries, each once, at most the last 8 found.
std::vector<Evidence> evidence(const Transcript& transcript);

/// A link classified as pull request, CI run, ticket, screenshot or plain link.
Evidence classify(const std::string& link);

} // namespace tolvan::CardBuilder
