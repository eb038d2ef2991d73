#pragma once
// The file side of RecordTail, kept out of the template: deciding what a read must do, reading
// the whole file or its head and tail, reading an append behind its check window, and the
// generation bookkeeping. Not thread-safe on its own; RecordTail holds its lock around it.

#include "agentkit/JSON.hpp"
#include "agentkit/RecordAccumulator.hpp"
#include "agentkit/RecordFile.hpp"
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
        std::uint64_t size = 0; // the file size the lines were read up to
        bool readable = false;  // the lines came from the file (not a small unreadable one)
        std::int64_t startNanos = 0;
    };
    /// Reads the file whole, or as head and tail when larger than headBytes + tailBytes.
    /// Nothing when the path does not name a regular file or a large file cannot be opened.
    std::optional<FullLoad> loadFull(const std::string& path) const;

    /// Whether the full read that began this generation can be made again (see loadStart).
    bool replayable() const;

    class AppendStream;
    /// The lines of the full read that began this generation, read again from the same file
    /// as it was then, and in `rest` a stream of the lines appended since up to what the tail
    /// has consumed; nothing when the file is no longer the one read (another file, shorter).
    std::optional<FullLoad> loadStart(const std::string& path, AppendStream& rest) const;
    /// In `rest`, a stream of the lines from `from` (a place this tail consumed to) up to what it
    /// has consumed now; false when the file is no longer the one read.
    bool replayFrom(const std::string& path, std::uint64_t from, AppendStream& rest) const;

    /// An append read under way: the check window before the consumed offset was found
    /// unchanged, and the appended bytes are read in pieces of at most tailBytes, so an append of
    /// any size is read as an append in bounded memory. A line longer than lineLimit() is skipped
    /// as a line; an unfinished last line is left for the next read.
    class AppendStream {
    public:
        AppendStream() = default;
        AppendStream(const AppendStream&) = delete;
        AppendStream& operator=(const AppendStream&) = delete;

        /// Replaces `lines` by the complete lines of the next piece (possibly none); false once
        /// every appended byte has been read, or when reading failed (see failed()).
        bool next(std::vector<JSON>& lines);
        /// Reading the file failed part-way; the caller falls back to a full read.
        bool failed() const { return failed_; }
        /// The file position just after the last line taken (or skipped).
        std::uint64_t consumed() const { return consumed_; }

    private:
        friend class RecordTailCore;
        /// Moves the first `count` bytes of the buffer behind it, keeping the last windowBytes
        /// of what was passed.
        void pass(std::size_t count);
        /// The file position of the first line feed in [from, to), `to` when there is none;
        /// nothing when reading fails. Read beside the buffer, a small piece at a time.
        std::optional<std::uint64_t> newlineAhead(std::uint64_t from, std::uint64_t to) const;

        FileHandle handle_;
        FileStat stat_;
        ReadBuffer buffer_; // the file's bytes from bufferStart_ on
        std::uint64_t bufferStart_ = 0;
        std::uint64_t readTo_ = 0;   // next file position to read
        std::uint64_t end_ = 0;      // the size seen when the file was opened
        std::uint64_t consumed_ = 0; // just past the last newline taken
        std::string passed_;         // the at most windowBytes ending at bufferStart_
        std::string window_;         // the at most windowBytes ending at consumed_
        std::size_t pieceBytes_ = 1;
        std::size_t lineLimit_ = 0;
        bool skipping_ = false; // inside a line longer than the limit
        bool failed_ = false;
    };

    /// Starts an append read: false (the caller falls back to a full read) when the file cannot
    /// be opened, is another file, is shorter than the offset, or changed before the offset.
    bool beginAppend(const std::string& path, AppendStream& stream) const;

    /// The longest line an append read takes; longer ones are skipped.
    std::size_t lineLimit() const;

    /// Stores a full read: offset, window and status, a new generation, bases back to 0.
    void commitFull(FullLoad& load);
    /// Adds a full read and the microseconds since `startNanos` to the "record.parse" counters.
    static void countFullRead(std::int64_t startNanos);
    /// Counts entries trimmed off the front of the held window.
    void addTrim(const TrimResult& trim);
    /// The entries trimmed since the generation's full read are these (a replay's count).
    void setTrimmed(const TrimResult& trim) {
        entryBase_ = trim.dropped;
        usersBeforeBase_ = trim.droppedUsers;
    }
    /// Stores an append read and what its trims dropped, and the "record.append" counters.
    void commitAppend(const AppendStream& stream, const TrimResult& trim);

    const std::string& generation() const { return generation_; }
    std::int64_t entryBase() const { return entryBase_; }
    std::int64_t usersBeforeBase() const { return usersBeforeBase_; }
    std::int64_t maxEntries() const { return maxEntries_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    Date lastUsed() const { return lastUsed_; }
    void touch(Date now) { lastUsed_ = now; }

private:
    void loadLines(const FileHandle& handle, std::uint64_t size, FullLoad& load) const;
    void streamFrom(std::uint64_t from, AppendStream& rest) const;

    std::int64_t headBytes_;
    std::int64_t tailBytes_;
    std::int64_t maxEntries_;
    std::int64_t maxBytes_;
    std::string generationPrefix_;
    std::optional<FileStat> stat_;
    std::uint64_t offset_ = 0;
    std::string window_;
    // The full read that began the generation: the size read and the offset it consumed to.
    std::uint64_t startSize_ = 0;
    std::uint64_t startOffset_ = 0;
    bool startReadable_ = false;
    std::int64_t generationCounter_ = 0;
    std::string generation_;
    std::int64_t entryBase_ = 0;
    std::int64_t usersBeforeBase_ = 0;
    Date lastUsed_;
};

} // namespace tolvan::detail
