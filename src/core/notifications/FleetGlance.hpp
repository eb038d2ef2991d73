#pragma once
// The fleet summary the phone, watch and Siri read without opening a pane: the activity state,
// the first six attention items, the machines' freshness and when it was made.

#include "core/notifications/FleetActivity.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct FleetGlance {
    static constexpr std::size_t maxQueue = 6;
    static constexpr double staleAfter = 900;

    /// Where the glance lives in the user's private cloud database.
    struct Cloud {
        static constexpr std::string_view container = "iCloud.com.ostrel.tolvan";
        static constexpr std::string_view zone = "Tolvan";
        static constexpr std::string_view recordType = "Fleet";
        static constexpr std::string_view recordName = "fleet";
        static constexpr std::string_view field = "glance";
    };

    FleetActivityState state;
    std::vector<FleetActivityState::Waiting> queue;
    std::vector<FleetSourceState> sources;
    Date at;

    bool operator==(const FleetGlance&) const = default;

    /// All counts 0, nothing queued, made at the distant past (1700-01-01T00:00:00Z, the clock
    /// holding nothing as early as year 1).
    static FleetGlance empty();

    /// The state as FleetActivityState::build makes it, and the open entries then the finished
    /// ones, in queue order, cut to six.
    static FleetGlance build(const std::vector<FleetAgentEntry>& agents,
                             const std::vector<FleetQueueEntry>& queue,
                             const std::function<std::string(const AttentionItem&)>& cardName,
                             const std::set<std::string>& guarded,
                             const std::vector<std::string>& quickReplies,
                             const std::vector<FleetSourceState>& sources,
                             const std::optional<WatchTheme>& theme, Date at);

    /// False without another glance or when the themes differ; else whether the counts agree
    /// and the queues agree item by item on card, kind, text, confirmed and choice labels.
    bool showsSame(const std::optional<FleetGlance>& other) const;
    /// The later of the two (the first on a tie); absent only when both are.
    static std::optional<FleetGlance> newest(const std::optional<FleetGlance>& first,
                                             const std::optional<FleetGlance>& second);
    bool isQuiet() const { return state.isQuiet(); }
    /// True when more than 900 seconds passed since `at`.
    bool isStale(Date now) const;

    JSON encode(FleetDateForm form) const;
    /// "sources" reads as empty when missing; throws JSONError.
    static FleetGlance decode(const JSON& json, FleetDateForm form);

    /// The stored record's text: dates as seconds since 2001, sorted compact JSON.
    std::string encoded() const;
    /// Nothing for bytes that are not a glance.
    static std::optional<FleetGlance> decode(std::string_view bytes);
};

} // namespace tolvan
