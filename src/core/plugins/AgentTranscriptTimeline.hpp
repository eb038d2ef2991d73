#pragma once
// Events seen on an agent's screen but not in its record (a scheduled run, a goal, a sub-agent
// started) merged into the conversation read from the record, at the place where they were first
// seen. The timeline keeps a bounded list of such events, recognises a repeated screen that
// still shows events already taken, restarts when the record starts a new generation, and
// caches the merged reading so unchanged inputs cost no merge.

#include "agentkit/RecordEvent.hpp"
#include "core/plugins/AgentRecordPlugin.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class AgentTranscriptTimeline {
public:
    using Source = std::function<AgentRecordReading()>;

    /// Negative limits count as 0; `maxScreenEvents` defaults to `maxEntries`.
    AgentTranscriptTimeline(std::int64_t maxEntries, std::int64_t maxBytes,
                            std::optional<std::int64_t> maxScreenEvents = std::nullopt);
    AgentTranscriptTimeline(const AgentTranscriptTimeline&) = delete;
    AgentTranscriptTimeline& operator=(const AgentTranscriptTimeline&) = delete;

    /// Takes the events of the current screen window (oldest first) that follow those already
    /// seen; true when any was new. `source` is called under the timeline's lock and must not
    /// call back into the timeline.
    bool observe(const std::vector<RecordEvent>& window, const Source& source);
    /// The source reading with the kept events merged in, trimmed to the limits. Same rule for
    /// `source`.
    AgentRecordReading read(const Source& source);
    /// How many merged readings were computed (cache misses).
    std::int64_t projectionCount() const;

private:
    struct Event {
        std::int64_t anchor = 0;
        TranscriptEntry entry;
    };

    void prepare(const AgentRecordReading& reading); // lock_ held

    mutable std::mutex lock_;
    std::int64_t maxEntries_;
    std::int64_t maxBytes_;
    std::int64_t maxScreenEvents_;
    std::string generationPrefix_;
    bool initialized_ = false;                           // guarded by lock_
    std::optional<std::string> sourceGeneration_;        // guarded by lock_
    std::vector<Event> events_;                          // guarded by lock_
    std::vector<RecordEvent> lastWindow_;                // guarded by lock_
    std::int64_t discardedEvents_ = 0;                   // guarded by lock_
    std::int64_t epoch_ = 0;                             // guarded by lock_
    std::int64_t revision_ = 0;                          // guarded by lock_
    std::int64_t cachedRevision_ = -1;                   // guarded by lock_
    std::optional<AgentRecordReading> cachedSource_;     // guarded by lock_
    std::optional<AgentRecordReading> cachedProjection_; // guarded by lock_
    std::int64_t projections_ = 0;                       // guarded by lock_
};

} // namespace tolvan
