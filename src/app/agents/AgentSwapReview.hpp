#pragma once
// One prepared agent swap awaiting or following the user's decision: the daemon has saved the
// conversation record and a handoff context while the current agent keeps running, and only a
// confirmation stops it. One review at a time is remembered, so that a swap whose confirmation
// was sent is shown again after the app restarts.

#include "app/fleet/FleetTypes.hpp"

#include <optional>
#include <string>

namespace tolvan {

class FleetDefaults;

/// What a status reply of the daemon says about a preparation.
struct AgentSwapStatusUpdate {
    /// The notice and the last three evidence lines, separated by a blank line.
    std::string status;
    std::optional<std::string> recoveryAction;
    /// Whether the swap is past its prepared phase (a confirmation must not be offered again).
    bool confirmed = false;
    /// The one-line notice for the phase.
    std::string notice;
    bool operator==(const AgentSwapStatusUpdate&) const = default;
};

struct AgentSwapReview {
    /// The key under which the visible review is remembered.
    static constexpr std::string_view defaultsKey = "tolvan.agent-swap-review";

    std::string id;
    std::string machine;
    std::string pane;
    /// Display names of the kind that ran when the swap was prepared and of the kind swapped in.
    std::string source;
    std::string target;
    /// The daemon's preparation identifier, sent back with every later step.
    std::string preparation;
    std::optional<std::string> record;
    std::optional<std::string> context;
    std::string message;
    std::optional<std::string> status;
    std::optional<std::string> recoveryAction;
    /// True once a confirmation was sent or the daemon reported the swap past its prepared
    /// phase; never goes back.
    bool confirmationSent = false;

    AgentRef ref() const { return {machine, pane}; }

    /// The keys are the field names; the four optional ones are left out when empty.
    JSON encode() const;
    /// Throws JSONError for a missing or mistyped required key.
    static AgentSwapReview decode(const JSON& json);
    /// The remembered review; nothing when there is none or it does not read (it stays stored).
    static std::optional<AgentSwapReview> load(const FleetDefaults& defaults);
    /// Remembers the review, replacing any other; nothing forgets it.
    static void save(FleetDefaults& defaults, const std::optional<AgentSwapReview>& review);
    /// Reads a status result (nothing reads as the phase "unknown").
    static AgentSwapStatusUpdate statusUpdate(const std::optional<JSON>& result);

    bool operator==(const AgentSwapReview&) const = default;
};

} // namespace tolvan
