#include "agentkit/RecordTailCore.hpp"

#include "agentkit/PerfCounters.hpp"
#include "agentkit/RecordFile.hpp"
#include "agentkit/RecordTail.hpp"
#include "platform/Random.hpp"

#include <cstring>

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
    ReadBuffer buffer;
    if (opened == OpenResult::opened && load.stat.size > head + tail) {
        // Reads stop at the size seen when the file was opened, so memory stays bounded even
        // while the agent keeps writing; later bytes arrive with the next append read.
        if (!buffer.readFrom(handle.get(), 0, head))
            buffer.clear();
        CompleteLines headLines = completeLinesInPlace(buffer, 0);
        const std::uint64_t tailStart = load.stat.size - tail;
        if (!buffer.readFrom(handle.get(), tailStart, tail))
            buffer.clear();
        CompleteLines tailLines = completeLinesInPlace(buffer, 0);
        load.headLines = headLines.lines.size();
        load.split = true;
        load.lines = std::move(headLines.lines);
        load.lines.insert(load.lines.end(), std::make_move_iterator(tailLines.lines.begin()),
                          std::make_move_iterator(tailLines.lines.end()));
        load.offset = tailStart + tailLines.consumed;
        load.window = prefixWindow(load.offset, buffer.view(), tailStart);
        return load;
    }
    if (opened != OpenResult::opened) {
        // A small file that cannot be read counts as empty: its status is kept so it is tried
        // again only when it changes. A large one that cannot be opened changes nothing.
        std::optional<FileStat> now = FileStat::read(path);
        if (!now || now->size > head + tail)
            return std::nullopt;
        load.stat = *now;
        return load;
    }
    if (!buffer.readFrom(handle.get(), 0, load.stat.size))
        buffer.clear();
    CompleteLines lines = completeLinesInPlace(buffer, 0);
    load.lines = std::move(lines.lines);
    load.headLines = load.lines.size();
    load.offset = lines.consumed;
    load.window = prefixWindow(load.offset, buffer.view(), 0);
    return load;
}

std::optional<RecordTailCore::AppendLoad>
RecordTailCore::loadAppend(const std::string& path) const {
    if (!stat_)
        return std::nullopt;
    AppendLoad load;
    FileHandle handle;
    if (openRegularFile(path, handle, load.stat) != OpenResult::opened)
        return std::nullopt;
    if (load.stat.identity != stat_->identity || load.stat.size < offset_)
        return std::nullopt;
    if (load.stat.size - offset_ > nonNegative(tailBytes_))
        return std::nullopt;
    const std::uint64_t windowStart = offset_ < windowBytes ? 0 : offset_ - windowBytes;
    const std::size_t prefixLength = static_cast<std::size_t>(offset_ - windowStart);
    ReadBuffer buffer;
    if (!buffer.readFrom(handle.get(), windowStart, load.stat.size - windowStart))
        return std::nullopt;
    if (buffer.size() < prefixLength)
        return std::nullopt;
    // The bytes before the offset must be the ones already consumed; otherwise the file was
    // rewritten and only a full read can tell what it now holds.
    if (window_.size() != prefixLength ||
        std::memcmp(buffer.data(), window_.data(), prefixLength) != 0)
        return std::nullopt;
    CompleteLines lines = completeLinesInPlace(buffer, prefixLength);
    load.lines = std::move(lines.lines);
    load.newBytes = buffer.size() - prefixLength;
    load.offset = offset_ + lines.consumed;
    load.window = prefixWindow(load.offset, buffer.view(), windowStart);
    return load;
}

void RecordTailCore::commitFull(FullLoad& load) {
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

void RecordTailCore::commitAppend(AppendLoad& load, const TrimResult& trim) {
    entryBase_ += trim.dropped;
    usersBeforeBase_ += trim.droppedUsers;
    offset_ = load.offset;
    window_ = std::move(load.window);
    stat_ = load.stat;
    PerfCounters& counters = PerfCounters::shared();
    counters.add("record.append", 1);
    counters.add("record.append_bytes", static_cast<std::int64_t>(load.newBytes));
}

} // namespace tolvan::detail

namespace tolvan {

std::string newGenerationPrefix() {
    return randomUUID();
}

} // namespace tolvan
