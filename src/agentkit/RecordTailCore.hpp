#pragma once
// The file side of RecordTail, kept out of the template: deciding what a read must do, reading
// the whole file or its head and tail, reading an append behind its check window, and the
// generation bookkeeping. Not thread-safe on its own; RecordTail holds its lock around it.

#include "agentkit/JSON.hpp"
#include "agentkit/RecordAccumulator.hpp"
#include "agentkit/RecordLines.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::detail {

class RecordTailCore {
public:
    /// Bytes kept before the consumed offset and compared on every append.
    static constexpr std::size_t windowBytes = 4096;

    RecordTailCore(std::string generationPrefix, std::int64_t headBytes, std::int64_t tailBytes,
                   std::int64_t maxEntries, std::int64_t maxBytes);

    enum class Plan { nothing, full, append };

    /// The path's status when it names a regular file; nothing otherwise (missing, no
    /// permission, a FIFO or a device), in which case the read changes nothing.
    std::optional<FileStat> statRecord(const std::string& path) const;
    /// What a read must do for the file's new status.
    Plan plan(const FileStat& now) const;

    /// The lines of a full read.
    struct FullLoad {
        std::vector<JSON> lines;
        std::size_t headLines = 0; // lines from the head; the rest come from the tail
        bool split = false;        // read as head and tail, with a seam between them
        std::uint64_t offset = 0;
        std::string window;
        FileStat stat;
        std::int64_t startNanos = 0;
    };
    /// Reads the file whole, or as head and tail when larger than headBytes + tailBytes.
    /// Nothing when the path does not name a regular file or a large file cannot be opened.
    std::optional<FullLoad> loadFull(const std::string& path) const;

    /// The lines of an append read.
    struct AppendLoad {
        std::vector<JSON> lines;
        std::uint64_t offset = 0;
        std::string window;
        FileStat stat;
        std::uint64_t newBytes = 0;
    };
    /// Reads the bytes appended since the consumed offset, after checking that the window
    /// before it is unchanged. Nothing (the caller falls back to a full read) when the file
    /// cannot be opened, is another file, is shorter than the offset, changed before the offset,
    /// or grew by more than tailBytes (so a huge append is read bounded, as head and tail).
    std::optional<AppendLoad> loadAppend(const std::string& path) const;

    /// Stores a full read: offset, window and status, a new generation, bases back to 0.
    void commitFull(FullLoad& load);
    /// Adds a full read and the microseconds since `startNanos` to the "record.parse" counters.
    static void countFullRead(std::int64_t startNanos);
    /// Stores an append read and what its trim dropped, and the "record.append" counters.
    void commitAppend(AppendLoad& load, const TrimResult& trim);

    const std::string& generation() const { return generation_; }
    std::int64_t entryBase() const { return entryBase_; }
    std::int64_t usersBeforeBase() const { return usersBeforeBase_; }
    std::int64_t maxEntries() const { return maxEntries_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    Date lastUsed() const { return lastUsed_; }
    void touch(Date now) { lastUsed_ = now; }

private:
    std::int64_t headBytes_;
    std::int64_t tailBytes_;
    std::int64_t maxEntries_;
    std::int64_t maxBytes_;
    std::string generationPrefix_;
    std::optional<FileStat> stat_;
    std::uint64_t offset_ = 0;
    std::string window_;
    std::int64_t generationCounter_ = 0;
    std::string generation_;
    std::int64_t entryBase_ = 0;
    std::int64_t usersBeforeBase_ = 0;
    Date lastUsed_;
};

} // namespace tolvan::detail
