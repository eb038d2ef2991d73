#pragma once
// The bounded, incremental reader of one agent's JSON-lines record file. The daemon re-reads
// every agent's record on each refresh, several times a second, so a read costs one status query
// when nothing changed, a read of the appended bytes (behind a 4096-byte check window) when the
// agent appended, and a full read (whole, or a bounded head and tail) only when the file is new,
// replaced, truncated or rewritten.

#include "agentkit/RecordAccumulator.hpp"
#include "agentkit/RecordTailCore.hpp"
#include "agentkit/Transcript.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvan {

/// The random text every tail in the system starts its generation names with.
std::string newGenerationPrefix();

template <RecordAccumulator Accumulator> class RecordTail {
public:
    static constexpr std::int64_t defaultHeadBytes = RecordRetention::headBytes;
    static constexpr std::int64_t defaultTailBytes = RecordRetention::tailBytes;
    static constexpr std::int64_t defaultMaxEntries = RecordRetention::maxEntries;
    static constexpr std::int64_t defaultMaxBytes = RecordRetention::maxBytes;

    /// The result of a read.
    struct Reading {
        Transcript transcript;
        /// Empty before the first full read, then the prefix, "#" and the full read's number
        /// counted from 0: entries of different generations do not continue each other.
        std::string generation;
        /// Entries trimmed off the front since the full read that began this generation.
        std::int64_t entryBase = 0;
        /// How many of them had the user role.
        std::int64_t usersBeforeBase = 0;
        bool operator==(const Reading&) const = default;
    };

    explicit RecordTail(std::string generationPrefix = newGenerationPrefix(),
                        std::int64_t headBytes = defaultHeadBytes,
                        std::int64_t tailBytes = defaultTailBytes,
                        std::int64_t maxEntries = defaultMaxEntries,
                        std::int64_t maxBytes = defaultMaxBytes)
        : core_(std::move(generationPrefix), headBytes, tailBytes, maxEntries, maxBytes) {}

    RecordTail(const RecordTail&) = delete;
    RecordTail& operator=(const RecordTail&) = delete;

    /// Brings the tail up to date with the file at `path` and returns the current reading.
    /// Never fails: a missing file, or one that is not a regular file, leaves the previous state.
    Reading read(const std::string& path) {
        std::lock_guard<std::mutex> guard(lock_);
        core_.touch(std::chrono::system_clock::now());
        if (std::optional<FileStat> now = core_.statRecord(path)) {
            switch (core_.plan(*now)) {
            case detail::RecordTailCore::Plan::nothing:
                break;
            case detail::RecordTailCore::Plan::full:
                fullRead(path);
                break;
            case detail::RecordTailCore::Plan::append:
                if (!appendRead(path))
                    fullRead(path);
                break;
            }
        }
        return Reading{cached_, core_.generation(), core_.entryBase(), core_.usersBeforeBase()};
    }

    /// Runs `f` on the current accumulator under the lock; nothing before the first full read.
    template <typename F>
    auto accumulatedValue(F&& f) -> std::optional<std::invoke_result_t<F, const Accumulator&>> {
        std::lock_guard<std::mutex> guard(lock_);
        if (!accumulator_)
            return std::nullopt;
        return std::forward<F>(f)(*accumulator_);
    }

    /// When read() was last called (the creation time before the first call).
    Date lastUsed() const {
        std::lock_guard<std::mutex> guard(lock_);
        return core_.lastUsed();
    }

private:
    void fullRead(const std::string& path) {
        std::optional<detail::RecordTailCore::FullLoad> load = core_.loadFull(path);
        if (!load)
            return;
        std::span<const JSON> lines(load->lines);
        Accumulator accumulator = Accumulator::fresh(lines);
        for (std::size_t i = 0; i < load->headLines; ++i)
            accumulator.feed(lines[i]);
        if (load->split)
            accumulator.clearOpenCallsAtSeam();
        for (std::size_t i = load->headLines; i < lines.size(); ++i)
            accumulator.feed(lines[i]);
        accumulator.trimFront(core_.maxEntries(), core_.maxBytes());
        core_.commitFull(*load);
        accumulator_ = std::move(accumulator);
        cached_ = accumulator_->transcript();
        detail::RecordTailCore::countFullRead(load->startNanos);
    }

    bool appendRead(const std::string& path) {
        if (!accumulator_)
            return false;
        detail::RecordTailCore::AppendStream stream;
        if (!core_.beginAppend(path, stream))
            return false;
        // Work on a copy: an accumulator that asks for a reset mid-way leaves the stored state
        // untouched. Copies share the transcript's entries, so this costs little.
        Accumulator working = *accumulator_;
        TrimResult trimmed;
        std::vector<JSON> lines;
        while (stream.next(lines)) {
            for (const JSON& line : lines) {
                working.feed(line);
                if (working.needsFullReset())
                    return false;
            }
            lines.clear();
            // Trimmed piece by piece, so a long append never holds more than a reading keeps.
            TrimResult trim = working.trimFront(core_.maxEntries(), core_.maxBytes());
            trimmed.dropped += trim.dropped;
            trimmed.droppedUsers += trim.droppedUsers;
        }
        if (stream.failed())
            return false;
        core_.commitAppend(stream, trimmed);
        accumulator_ = std::move(working);
        cached_ = accumulator_->transcript();
        return true;
    }

    mutable std::mutex lock_;
    detail::RecordTailCore core_;            // guarded by lock_
    std::optional<Accumulator> accumulator_; // guarded by lock_
    Transcript cached_;                      // guarded by lock_
};

} // namespace tolvan
