#include "agentkit/RecordTailCore.hpp"

#include "agentkit/PerfCounters.hpp"
#include "agentkit/RecordFile.hpp"
#include "agentkit/RecordTail.hpp"
#include "platform/Random.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tolvan::detail {
namespace {

std::size_t nonNegative(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::size_t>(value);
}

} // namespace

RecordTailCore::RecordTailCore(std::string generationPrefix, std::int64_t headBytes,
                               std::int64_t tailBytes, std::int64_t maxEntries,
                               std::int64_t maxBytes)
    : headBytes_(headBytes), tailBytes_(tailBytes), maxEntries_(maxEntries), maxBytes_(maxBytes),
      generationPrefix_(std::move(generationPrefix)), lastUsed_(std::chrono::system_clock::now()) {}

std::optional<FileStat> RecordTailCore::statRecord(const std::string& path) const {
    return statRegularFile(path);
}

RecordTailCore::Plan RecordTailCore::plan(const FileStat& now) const {
    if (!stat_)
        return Plan::full;
    if (now.identity != stat_->identity)
        return Plan::full;
    if (now.size == stat_->size && now.modifiedNanoseconds == stat_->modifiedNanoseconds)
        return Plan::nothing;
    if (now.size <= stat_->size)
        return Plan::full; // truncated, or rewritten in place
    return Plan::append;
}

std::optional<RecordTailCore::FullLoad> RecordTailCore::loadFull(const std::string& path) const {
    FullLoad load;
    load.startNanos = monotonicNanoseconds();
    FileHandle handle;
    const OpenResult opened = openRegularFile(path, handle, load.stat);
    if (opened == OpenResult::notRegular)
        return std::nullopt;
    const std::size_t head = nonNegative(headBytes_), tail = nonNegative(tailBytes_);
    if (opened != OpenResult::opened) {
        // A small file that cannot be read counts as empty: its status is kept so it is tried
        // again only when it changes. A large one that cannot be opened changes nothing.
        std::optional<FileStat> now = FileStat::read(path);
        if (!now || now->size > head + tail)
            return std::nullopt;
        load.stat = *now;
        return load;
    }
    // Reads stop at the size seen when the file was opened, so memory stays bounded even while
    // the agent keeps writing; later bytes arrive with the next append read.
    loadLines(handle, load.stat.size, load);
    return load;
}

void RecordTailCore::loadLines(const FileHandle& handle, std::uint64_t size, FullLoad& load) const {
    const std::size_t head = nonNegative(headBytes_), tail = nonNegative(tailBytes_);
    load.size = size;
    load.readable = true;
    ReadBuffer buffer;
    if (size > head + tail) {
        if (!buffer.readFrom(handle.get(), 0, head))
            buffer.clear();
        CompleteLines headLines = completeLinesInPlace(buffer, 0, true);
        // A window that begins inside a line reads back to the line's start: the line cut there
        // may be the user's last prompt, long for a pasted image.
        const std::uint64_t tailStart =
            lineStartBefore(handle.get(), size - tail, lineLimit()).value_or(size - tail);
        if (!buffer.readFrom(handle.get(), tailStart, static_cast<std::size_t>(size - tailStart)))
            buffer.clear();
        CompleteLines tailLines = completeLinesInPlace(buffer, 0, true);
        load.headLines = headLines.lines.size();
        load.split = true;
        load.lines = std::move(headLines.lines);
        load.lines.insert(load.lines.end(), std::make_move_iterator(tailLines.lines.begin()),
                          std::make_move_iterator(tailLines.lines.end()));
        load.offset = tailStart + tailLines.consumed;
        load.window = prefixWindow(load.offset, buffer.view(), tailStart);
        return;
    }
    if (!buffer.readFrom(handle.get(), 0, static_cast<std::size_t>(size)))
        buffer.clear();
    CompleteLines lines = completeLinesInPlace(buffer, 0, true);
    load.lines = std::move(lines.lines);
    load.headLines = load.lines.size();
    load.offset = lines.consumed;
    load.window = prefixWindow(load.offset, buffer.view(), 0);
}

bool RecordTailCore::replayable() const {
    return stat_ && startReadable_;
}

std::optional<RecordTailCore::FullLoad> RecordTailCore::loadStart(const std::string& path,
                                                                  AppendStream& rest) const {
    if (!replayable())
        return std::nullopt;
    FullLoad load;
    load.startNanos = monotonicNanoseconds();
    if (openRegularFile(path, rest.handle_, load.stat) != OpenResult::opened ||
        load.stat.identity != stat_->identity || load.stat.size < offset_)
        return std::nullopt;
    loadLines(rest.handle_, startSize_, load);
    if (load.offset != startOffset_)
        return std::nullopt;
    // What was appended after that read up to what this tail has consumed: the same lines the
    // append reads took, read in one stream.
    rest.stat_ = load.stat;
    streamFrom(startOffset_, rest);
    return load;
}

bool RecordTailCore::replayFrom(const std::string& path, std::uint64_t from,
                                AppendStream& rest) const {
    if (!replayable() || openRegularFile(path, rest.handle_, rest.stat_) != OpenResult::opened ||
        rest.stat_.identity != stat_->identity || rest.stat_.size < offset_ || from > offset_)
        return false;
    streamFrom(from, rest);
    return true;
}

void RecordTailCore::streamFrom(std::uint64_t from, AppendStream& rest) const {
    rest.bufferStart_ = from;
    rest.readTo_ = from;
    rest.end_ = offset_;
    rest.consumed_ = from;
    rest.pieceBytes_ = std::max<std::size_t>(nonNegative(tailBytes_), 1);
    rest.lineLimit_ = lineLimit();
}

std::size_t RecordTailCore::lineLimit() const {
    // Agents write pasted images into their records as data URLs, one line of several MiB each;
    // 16 times the tail budget (64 MiB with the defaults) keeps such lines and still bounds what
    // one line may cost.
    return std::max<std::size_t>(nonNegative(tailBytes_), windowBytes) * 16;
}

bool RecordTailCore::beginAppend(const std::string& path, AppendStream& stream) const {
    if (!stat_)
        return false;
    if (openRegularFile(path, stream.handle_, stream.stat_) != OpenResult::opened)
        return false;
    if (stream.stat_.identity != stat_->identity || stream.stat_.size < offset_)
        return false;
    const std::uint64_t windowStart = offset_ < windowBytes ? 0 : offset_ - windowBytes;
    const std::size_t prefixLength = static_cast<std::size_t>(offset_ - windowStart);
    // The bytes before the offset must be the ones already consumed; otherwise the file was
    // rewritten and only a full read can tell what it now holds.
    ReadBuffer& buffer = stream.buffer_;
    if (!buffer.readFrom(stream.handle_.get(), windowStart, prefixLength))
        return false;
    if (buffer.size() != prefixLength || window_.size() != prefixLength ||
        std::memcmp(buffer.data(), window_.data(), prefixLength) != 0)
        return false;
    buffer.clear();
    stream.bufferStart_ = offset_;
    stream.readTo_ = offset_;
    stream.end_ = stream.stat_.size;
    stream.consumed_ = offset_;
    stream.passed_ = window_;
    stream.window_ = window_;
    stream.pieceBytes_ = std::max<std::size_t>(nonNegative(tailBytes_), 1);
    stream.lineLimit_ = lineLimit();
    return true;
}

void RecordTailCore::AppendStream::pass(std::size_t count) {
    count = std::min(count, buffer_.size());
    if (count >= windowBytes) {
        passed_.assign(buffer_.data() + count - windowBytes, windowBytes);
    } else {
        passed_.append(buffer_.data(), count);
        if (passed_.size() > windowBytes)
            passed_.erase(0, passed_.size() - windowBytes);
    }
    buffer_.dropFront(count);
    bufferStart_ += count;
}

std::optional<std::uint64_t> RecordTailCore::AppendStream::newlineAhead(std::uint64_t from,
                                                                        std::uint64_t to) const {
    return lineFeedAhead(handle_.get(), from, to);
}

bool RecordTailCore::AppendStream::next(std::vector<JSON>& lines) {
    lines.clear();
    if (failed_ || readTo_ >= end_)
        return false;
    const std::size_t held = buffer_.size();
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes_, end_ - readTo_));
    if (!buffer_.appendFrom(handle_.get(), readTo_, count)) {
        failed_ = true;
        return false;
    }
    const std::size_t got = buffer_.size() - held;
    if (got == 0) {
        end_ = readTo_; // the file shrank while it was read; the next read sees it
        return false;
    }
    readTo_ += got;
    if (skipping_) {
        // Still inside an overlong line: it ends at the first newline of what was read.
        const void* newline = std::memchr(buffer_.data(), '\n', buffer_.size());
        if (!newline) {
            pass(buffer_.size());
            return true;
        }
        pass(static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data()) + 1);
        skipping_ = false;
        consumed_ = bufferStart_;
        window_ = passed_;
    }
    // The bytes held from earlier pieces are an unfinished line, so only the new ones can end it.
    const std::size_t fresh = std::min(got, buffer_.size());
    if (!std::memchr(buffer_.data() + buffer_.size() - fresh, '\n', fresh)) {
        if (buffer_.size() > lineLimit_) {
            skipping_ = true;
            pass(buffer_.size());
            return true;
        }
        // A line longer than a piece is read whole into room made for it once: grown piece by
        // piece, the buffer would hold its old bytes beside the new ones at every step (a line
        // of 48 MiB then cost five times its size). Its end is found ahead first.
        const std::uint64_t limit = std::min<std::uint64_t>(end_, bufferStart_ + lineLimit_ + 1);
        const std::optional<std::uint64_t> lineEnd = newlineAhead(readTo_, limit);
        if (!lineEnd) {
            failed_ = true;
            return false;
        }
        if (*lineEnd == limit && limit < end_) {
            // Longer than any line taken: skipped to its newline.
            skipping_ = true;
            pass(buffer_.size());
            return true;
        }
        // The line with its line feed, or the unfinished line the file ends in (kept for the
        // next read, which starts at it).
        const std::uint64_t upTo = *lineEnd < limit ? *lineEnd + 1 : limit;
        const std::size_t before = buffer_.size();
        if (!buffer_.appendFrom(handle_.get(), readTo_, static_cast<std::size_t>(upTo - readTo_))) {
            failed_ = true;
            return false;
        }
        readTo_ += buffer_.size() - before;
        if (*lineEnd == limit)
            return true;
    }
    CompleteLines complete = completeLinesInPlace(buffer_, 0, true);
    if (complete.consumed > 0) {
        lines = std::move(complete.lines);
        pass(static_cast<std::size_t>(complete.consumed));
        consumed_ = bufferStart_;
        window_ = passed_;
    }
    if (buffer_.size() > lineLimit_) {
        // An unfinished line already longer than any line taken: skip it to its newline.
        skipping_ = true;
        pass(buffer_.size());
    }
    return true;
}

void RecordTailCore::commitFull(FullLoad& load) {
    startSize_ = load.size;
    startOffset_ = load.offset;
    startReadable_ = load.readable;
    offset_ = load.offset;
    window_ = std::move(load.window);
    stat_ = load.stat;
    entryBase_ = 0;
    usersBeforeBase_ = 0;
    generation_ = generationPrefix_ + "#" + std::to_string(generationCounter_);
    ++generationCounter_;
}

void RecordTailCore::countFullRead(std::int64_t startNanos) {
    PerfCounters& counters = PerfCounters::shared();
    counters.add("record.parse", 1);
    counters.add("record.parse_us", (monotonicNanoseconds() - startNanos) / 1000);
}

void RecordTailCore::addTrim(const TrimResult& trim) {
    entryBase_ += trim.dropped;
    usersBeforeBase_ += trim.droppedUsers;
}

void RecordTailCore::commitAppend(const AppendStream& stream, const TrimResult& trim) {
    addTrim(trim);
    const std::uint64_t newBytes = stream.readTo_ - offset_;
    offset_ = stream.consumed_;
    window_ = stream.window_;
    stat_ = stream.stat_;
    PerfCounters& counters = PerfCounters::shared();
    counters.add("record.append", 1);
    counters.add("record.append_bytes", static_cast<std::int64_t>(newBytes));
}

} // namespace tolvan::detail

namespace tolvan {

std::string newGenerationPrefix() {
    return randomUUID();
}

} // namespace tolvan
