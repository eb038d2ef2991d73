#pragma once
// The fleet-wide summary the phone shows as a live activity and the glance carries: how many
// agents work, wait or idle, the most urgent waiting item with up to three choices, the theme and
// one freshness record per machine. Also the live-activity push bodies made from it.

#include "agentkit/JSON.hpp"
#include "core/notifications/WatchTheme.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

struct AttentionItem;

/// How the fleet values write their dates: a coder at default settings writes floating-point
/// seconds since 2001-01-01 00:00:00 UTC (the live activity, the stored glance); the relay writes
/// ISO 8601 text in whole seconds.
enum class FleetDateForm { referenceSeconds, iso8601 };

/// later - earlier in seconds, computed without overflowing for dates far apart (a date in the
/// distant past minus the present does not fit the clock's nanoseconds).
double secondsBetween(Date earlier, Date later);

/// A date in the given form; reading throws JSONError naming `key`.
JSON encodeFleetDate(Date date, FleetDateForm form);
Date decodeFleetDate(const JSON& value, FleetDateForm form, std::string_view key);

/// How fresh one machine's contribution is.
struct FleetSourceState {
    std::string machine;
    Date observedAt;
    bool connected = false;
    std::int64_t confirmedWaiting = 0;

    bool operator==(const FleetSourceState&) const = default;

    /// True when more than `after` seconds passed since `observedAt`.
    bool isStale(Date now, double after) const;

    JSON encode(FleetDateForm form) const;
    static FleetSourceState decode(const JSON& json, FleetDateForm form);
};

/// One queue entry as the fleet summaries take it.
struct FleetQueueEntry {
    std::string machine;
    const AttentionItem* item = nullptr;
    bool confirmed = true;
};

/// One agent pane as the fleet summaries take it.
struct FleetAgentEntry {
    std::string machine;
    std::string pane;
    panex::AgentStatus status;
};

struct FleetActivityState {
    static constexpr std::size_t maxChoices = 3;
    static constexpr std::size_t maxText = 140;

    struct Choice {
        std::string label;
        bool guarded = false;

        bool operator==(const Choice&) const = default;
        JSON encode() const;
        static Choice decode(const JSON& json);
    };

    /// One waiting item as the phone shows it.
    struct Waiting {
        std::string card;
        std::string machine;
        std::string pane;
        std::string agent;
        std::string space;
        std::string kind;
        std::string text;
        std::vector<Choice> choices;
        Date since;
        bool confirmed = true;

        bool operator==(const Waiting&) const = default;

        /// Text from the question, last message or asked text, cut to 140 characters with "…";
        /// no choices when the text was cut; `since` is the waiting time or `now`.
        static Waiting make(const FleetQueueEntry& entry,
                            const std::function<std::string(const AttentionItem&)>& cardName,
                            const std::set<std::string>& guarded,
                            const std::vector<std::string>& quickReplies, Date now);

        JSON encode(FleetDateForm form) const;
        /// "confirmed" reads as true when missing.
        static Waiting decode(const JSON& json, FleetDateForm form);
    };

    std::int64_t working = 0;
    std::int64_t waiting = 0;
    std::int64_t unconfirmedWaiting = 0;
    std::int64_t idle = 0;
    std::optional<WatchTheme> theme;
    std::optional<Waiting> top;
    std::vector<FleetSourceState> sources;

    bool operator==(const FleetActivityState&) const = default;

    /// The counts and the most urgent entry (confirmed open first, then any open, then the
    /// first finished), in queue order.
    static FleetActivityState
    build(const std::vector<FleetAgentEntry>& agents, const std::vector<FleetQueueEntry>& queue,
          const std::function<std::string(const AttentionItem&)>& cardName,
          const std::set<std::string>& guarded, const std::vector<std::string>& quickReplies,
          const std::vector<FleetSourceState>& sources, const std::optional<WatchTheme>& theme,
          Date now = std::chrono::system_clock::now());

    /// True when all four counts are 0.
    bool isQuiet() const;

    JSON encode(FleetDateForm form) const;
    /// "working" and "waiting" required; the other counts read 0 and "sources" empty when
    /// missing.
    static FleetActivityState decode(const JSON& json, FleetDateForm form);
};

/// The live-activity push bodies and the one-line summary of a state.
struct FleetActivityPush {
    static constexpr std::string_view attributesType = "FleetActivityAttributes";
    enum class Event { start, update, end };
    struct Alert {
        std::string title;
        std::string body;
    };

    static std::string_view eventText(Event event);
    static std::optional<Event> event(std::string_view text);

    /// The payload bytes: {"aps": ...} with sorted members and no white space.
    static std::string body(const FleetActivityState& state, Event event, Date now,
                            double staleAfter, const std::optional<Alert>& alert);
    /// "All quiet", or the non-zero counts ("2 need you · 1 working").
    static std::string summary(const FleetActivityState& state);
};

} // namespace tolvan
