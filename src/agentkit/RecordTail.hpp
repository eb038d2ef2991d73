#pragma once
// The bounded, incremental reader of one agent's JSON-lines record file. The daemon re-reads
// every agent's record on each refresh, several times a second, so a read costs one status query
// when nothing changed, a read of the appended bytes (behind a 4096-byte check window) when the
// agent appended, and a full read (whole, or a bounded head and tail) only when the file is new,
// replaced, truncated or rewritten.
//
// Of its window (up to maxEntries entries) a tail that nobody reads whole keeps in memory only
// the newest entries a reading's summary depends on (briefStart); a whole reading reads the
// rest again from the record (the same full read that began the generation, then the lines
// appended since) and then keeps the whole window for a while. So a fleet of long records costs
// its newest entries, not its windows, and every whole reading equals what a tail that kept
// everything would give: the parsers only ever append entries and look back at the last two.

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

    /// How much of the window a read must give.
    enum class Reach {
        /// The newest entries, at least those what is derived from them depends on.
        brief,
        /// The whole window, kept whole in memory for a while after.
        whole,
        /// The whole window for this reading only.
        wholeOnce,
    };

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
        /// False when older entries of the window were left out (a brief reading).
        bool whole = true;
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
    Reading read(const std::string& path, Reach reach = Reach::brief) {
        std::lock_guard<std::mutex> guard(lock_);
        const Date now = std::chrono::system_clock::now();
        core_.touch(now);
        if (reach == Reach::whole)
            wholeUntil_ = now + std::chrono::duration_cast<Date::duration>(
                                    std::chrono::duration<double>(wholeSeconds_));
        if (std::optional<FileStat> stat = core_.statRecord(path)) {
            switch (core_.plan(*stat)) {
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
        if (reach == Reach::brief) {
            if (now >= wholeUntil_)
                keepBrief();
        } else if (partial_) {
            std::optional<Replay> replay = replayed(path);
            if (!replay) {
                // The record changed under what was read of it: read it afresh, as the next
                // read would.
                fullRead(path);
            } else if (reach == Reach::wholeOnce) {
                return Reading{replay->accumulator.transcript(), core_.generation(),
                               replay->trimmed.dropped, replay->trimmed.droppedUsers, true};
            } else {
                accumulator_ = std::move(replay->accumulator);
                core_.setTrimmed(replay->trimmed);
                cached_ = accumulator_->transcript();
                partial_ = false;
            }
        }
        return Reading{cached_, core_.generation(), core_.entryBase(), core_.usersBeforeBase(),
                       !partial_};
    }

    /// Runs `f` on the current accumulator under the lock; nothing before the first full read.
    template <typename F>
    auto accumulatedValue(F&& f) -> std::optional<std::invoke_result_t<F, const Accumulator&>> {
        std::lock_guard<std::mutex> guard(lock_);
        if (!accumulator_)
            return std::nullopt;
        return std::forward<F>(f)(*accumulator_);
    }

    /// How long a whole reading keeps the whole window in memory (RecordRetention::wholeSeconds
    /// unless changed).
    void keepWholeFor(double seconds) {
        std::lock_guard<std::mutex> guard(lock_);
        wholeSeconds_ = seconds;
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
        partial_ = false;
        checkpoint_.reset();
        detail::RecordTailCore::countFullRead(load->startNanos);
    }

    struct Replay {
        Accumulator accumulator;
        TrimResult trimmed; // after the full read, as the generation's bases count
    };

    /// The accumulator as a tail that kept its whole window would hold it now: the
    /// generation's full read made again and the lines appended since fed as the appends fed
    /// them. Nothing when the record no longer gives what this tail read of it.
    std::optional<Replay> replayed(const std::string& path) {
        const EntryList& held = cached_.entries;
        const std::int64_t end = core_.entryBase() + static_cast<std::int64_t>(held.size());
        // Entries made up to here lie before any window the record will have from now on: the
        // parser's state there is where the next replay may start.
        const std::int64_t settled = end - core_.maxEntries();
        detail::RecordTailCore::AppendStream rest;
        std::optional<Replay> replay;
        std::optional<Checkpoint> next;
        const std::int64_t started = detail::monotonicNanoseconds();
        if (checkpoint_) {
            if (!core_.replayFrom(path, checkpoint_->offset, rest))
                return std::nullopt;
            replay.emplace(Replay{checkpoint_->accumulator, checkpoint_->trimmed});
        } else {
            std::optional<detail::RecordTailCore::FullLoad> load = core_.loadStart(path, rest);
            if (!load)
                return std::nullopt;
            std::span<const JSON> lines(load->lines);
            replay.emplace(Replay{Accumulator::fresh(lines), {}});
            for (std::size_t i = 0; i < load->headLines; ++i)
                replay->accumulator.feed(lines[i]);
            if (load->split)
                replay->accumulator.clearOpenCallsAtSeam();
            for (std::size_t i = load->headLines; i < lines.size(); ++i)
                replay->accumulator.feed(lines[i]);
            replay->accumulator.trimFront(core_.maxEntries(), core_.maxBytes());
            mark(*replay, load->offset, settled, next);
        }
        Accumulator& accumulator = replay->accumulator;
        std::vector<JSON> appended;
        while (rest.next(appended)) {
            for (const JSON& line : appended) {
                accumulator.feed(line);
                if (accumulator.needsFullReset())
                    return std::nullopt;
            }
            TrimResult trim = accumulator.trimFront(core_.maxEntries(), core_.maxBytes());
            replay->trimmed.dropped += trim.dropped;
            replay->trimmed.droppedUsers += trim.droppedUsers;
            mark(*replay, rest.consumed(), settled, next);
        }
        if (rest.failed())
            return std::nullopt;
        // The entries held must be the newest of the replayed ones, at the same positions.
        const Transcript whole = accumulator.transcript();
        if (replay->trimmed.dropped + static_cast<std::int64_t>(whole.entries.size()) != end ||
            whole.entries.size() < held.size())
            return std::nullopt;
        const std::size_t from = whole.entries.size() - held.size();
        for (std::size_t i = 0; i < held.size(); ++i)
            if (!(whole.entries[from + i] == held[i]))
                return std::nullopt;
        if (next)
            checkpoint_ = std::move(next);
        detail::RecordTailCore::countFullRead(started);
        return replay;
    }

    /// Where a replay may start again: the parser's state after the lines up to `offset`, its
    /// entries but the last two (all a parser looks back at) let go.
    struct Checkpoint {
        Accumulator accumulator;
        std::uint64_t offset = 0;
        TrimResult trimmed;
    };

    /// Keeps the replay's state at `offset` as the next checkpoint when every entry made so far
    /// lies before `settled`.
    void mark(const Replay& replay, std::uint64_t offset, std::int64_t settled,
              std::optional<Checkpoint>& next) const {
        const auto made = replay.trimmed.dropped +
                          static_cast<std::int64_t>(replay.accumulator.transcript().entries.size());
        if (made > settled)
            return;
        Checkpoint checkpoint{replay.accumulator, offset, replay.trimmed};
        TrimResult trim = checkpoint.accumulator.trimFront(2, core_.maxBytes());
        checkpoint.trimmed.dropped += trim.dropped;
        checkpoint.trimmed.droppedUsers += trim.droppedUsers;
        next = std::move(checkpoint);
    }

    /// Drops the entries older than a brief reading needs; they are read again when asked for.
    void keepBrief() {
        if (!accumulator_ || !core_.replayable())
            return;
        const std::size_t start = briefStart(cached_.entries);
        if (start == 0)
            return;
        const auto keep = static_cast<std::int64_t>(cached_.entries.size() - start);
        TrimResult trim =
            accumulator_->trimFront(std::min(keep, core_.maxEntries()), core_.maxBytes());
        if (trim.dropped == 0)
            return;
        core_.addTrim(trim);
        cached_ = accumulator_->transcript();
        partial_ = true;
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
    /// Entries of the window were dropped from memory (keepBrief); guarded by lock_.
    bool partial_ = false;
    /// Where the next replay starts, when an earlier one left it; guarded by lock_.
    std::optional<Checkpoint> checkpoint_;
    /// Until when the whole window stays in memory; guarded by lock_.
    Date wholeUntil_{};
    double wholeSeconds_ = RecordRetention::wholeSeconds; // guarded by lock_
};

} // namespace tolvan
