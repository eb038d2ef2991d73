/*
 * Merges screen events into a record's conversation by absolute position. Both observe and read
 * take the lock, fetch a reading from the source and pass it to prepare, which must come first
 * because it drops state that no longer fits the record. observe then stores new events with an
 * anchor, and read weaves them between the entries, trims the result and caches it. A change to
 * the kept events raises revision_, which makes the cached merge invalid.
 */
#include "core/plugins/AgentTranscriptTimeline.hpp"

#include "agentkit/RecordAccumulator.hpp"
#include "platform/Random.hpp"

#include <algorithm>

namespace tolvan {

namespace {

std::string eventText(const RecordEvent& event) {
    switch (event.kind) {
    case RecordEvent::Kind::scheduledRun:
        return "Scheduled run: " + event.title;
    case RecordEvent::Kind::subagentStarted:
        return "Started " + event.title;
    case RecordEvent::Kind::goal:
        // With status "active" and title "Ship it" this gives "Goal active: Ship it", without a
        // status "Goal: Ship it".
        return "Goal" + (event.status ? " " + *event.status : std::string()) + ": " + event.title;
    default:
        return event.title;
    }
}

} // namespace

AgentTranscriptTimeline::AgentTranscriptTimeline(std::int64_t maxEntries, std::int64_t maxBytes,
                                                 std::optional<std::int64_t> maxScreenEvents)
    : maxEntries_(std::max<std::int64_t>(maxEntries, 0)),
      maxBytes_(std::max<std::int64_t>(maxBytes, 0)),
      maxScreenEvents_(std::max<std::int64_t>(maxScreenEvents.value_or(maxEntries), 0)),
      generationPrefix_(randomUUID()) {}

void AgentTranscriptTimeline::prepare(const AgentRecordReading& reading) {
    // The first reading has nothing to be compared with, so it does not count as a change of
    // generation.
    if (initialized_ && reading.generation != sourceGeneration_) {
        events_.clear();
        lastWindow_.clear();
        discardedEvents_ = 0;
        epoch_ = 0;
        ++revision_;
        cachedSource_.reset();
        cachedProjection_.reset();
    }
    sourceGeneration_ = reading.generation;
    initialized_ = true;
    std::size_t stale = 0;
    // Events anchored before the first entry of the window have left it with their neighbours.
    // They are still counted, because read adds them to the entry base.
    while (stale < events_.size() && events_[stale].anchor < reading.entryBase)
        ++stale;
    if (stale > 0) {
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(stale));
        discardedEvents_ += static_cast<std::int64_t>(stale);
        ++revision_;
    }
}

bool AgentTranscriptTimeline::observe(const std::vector<RecordEvent>& window,
                                      const Source& source) {
    // Leaves lastWindow_ as it was, so events that reappear after an empty screen are not taken
    // twice.
    if (window.empty())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    AgentRecordReading reading = source();
    prepare(reading);

    // Finds the longest start of the new window that equals the end of the previous one. After [A,
    // B, C], the window [B, C, D] gives k = 2 and only D is fresh.
    std::size_t k = std::min(window.size(), lastWindow_.size());
    while (k > 0 && !std::equal(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(k),
                                lastWindow_.end() - static_cast<std::ptrdiff_t>(k)))
        --k;
    std::vector<RecordEvent> fresh(window.begin() + static_cast<std::ptrdiff_t>(k), window.end());
    lastWindow_ = window;
    if (fresh.empty())
        return false;

    // The position the next record entry will get: with base 100 and 5 entries it is 105, so the
    // event stays after entry 104 and before whatever is appended later.
    std::int64_t anchor =
        reading.entryBase + static_cast<std::int64_t>(reading.transcript.entries.size());
    for (auto& event : fresh) {
        TranscriptEntry entry(EntryRole::event, eventText(event));
        entry.event = std::move(event);
        events_.push_back(Event{anchor, std::move(entry)});
    }
    auto limit = static_cast<std::size_t>(maxScreenEvents_);
    if (events_.size() > limit) {
        std::size_t dropped = events_.size() - limit;
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(dropped));
        discardedEvents_ += static_cast<std::int64_t>(dropped);
        // Dropping an event between entries shifts the ones before it. With a, b, event, c at 0 to
        // 3, the base becomes 1 and a moves from 0 to 1, so positions already handed out need a
        // new generation.
        ++epoch_;
    }
    ++revision_;
    return true;
}

AgentRecordReading AgentTranscriptTimeline::read(const Source& source) {
    std::lock_guard<std::mutex> guard(lock_);
    AgentRecordReading reading = source();
    prepare(reading);
    // The source is called even on a hit; the cache saves the merge and the trimming.
    if (revision_ == cachedRevision_ && cachedSource_ && *cachedSource_ == reading &&
        cachedProjection_)
        return *cachedProjection_;

    std::vector<TranscriptEntry> merged;
    merged.reserve(reading.transcript.entries.size() + events_.size());
    std::size_t next = 0;
    std::int64_t position = reading.entryBase;
    for (const TranscriptEntry& entry : reading.transcript.entries) {
        while (next < events_.size() && events_[next].anchor <= position)
            merged.push_back(events_[next++].entry);
        merged.push_back(entry);
        ++position;
    }
    while (next < events_.size())
        merged.push_back(events_[next++].entry);
    TrimResult trim = trimEntries(merged, maxEntries_, maxBytes_);

    AgentRecordReading result;
    result.transcript = reading.transcript;
    result.transcript.entries = EntryList(merged);
    if (epoch_ != 0)
        result.generation =
            reading.generation.value_or(generationPrefix_) + "#screen:" + std::to_string(epoch_);
    else
        result.generation = reading.generation;
    // Discarded events held positions too, so they count here: 2 discarded, base 100 and 5 trimmed
    // give 107. They are not user entries and so do not enter the user count.
    result.entryBase = discardedEvents_ + reading.entryBase + trim.dropped;
    result.usersBeforeBase = reading.usersBeforeBase + trim.droppedUsers;

    // Moved only now, since the result above is still built from the reading.
    cachedSource_ = std::move(reading);
    cachedRevision_ = revision_;
    cachedProjection_ = result;
    ++projections_;
    return result;
}

std::int64_t AgentTranscriptTimeline::projectionCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return projections_;
}

} // namespace tolvan
