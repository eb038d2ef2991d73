#pragma once
// Messages one agent sends another (a teammate to its lead, a sub-agent's report, one session to
// another), as they reach a record: tagged user text, or a Codex inter-agent payload.

#include "agentkit/JSON.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct PeerMessage {
    enum class Kind { teammate, agent, session };
    enum class Signal {
        idle,
        shutdownRequest,
        shutdownApproved,
        shutdownRejected,
        terminated,
        other
    };

    Kind kind = Kind::session;
    std::optional<std::string> from;
    std::optional<std::string> color;
    std::optional<std::string> summary;
    std::string body;
    std::optional<Signal> signal;
    bool isReport = false;

    bool operator==(const PeerMessage&) const = default;

    /// The messages of a tagged user text, in order; nothing when the text is not one.
    static std::optional<std::vector<PeerMessage>> parse(std::string_view text);
    /// One `agent` message from a Codex inter-agent text and its author path.
    static PeerMessage codex(const std::optional<std::string>& author, std::string_view text);

    /// "TEAMMATE", "AGENT", "SUBAGENT" or "SESSION".
    std::string_view tag() const;
    /// `from`, else the kind's default ("Teammate", "Subagent", "Report", "Another session").
    std::string sender() const;
    /// The signal in words ("is idle", ...), or nothing without a signal.
    std::optional<std::string_view> signalWords() const;
    /// The one-line text: sender name and summary (or the body's first non-empty line).
    std::string line() const;
    /// The sentence read aloud for the message.
    std::string spoken() const;

    JSON encode() const;
    /// Throws JSONError when "kind", "body" or "isReport" is missing or a member is ill-typed;
    /// an unknown kind reads as `session`, an unknown signal as `other`.
    static PeerMessage decode(const JSON& json);
};

} // namespace tolvan
