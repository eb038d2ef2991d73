#include "core/records/StatusTail.hpp"

#include "agentkit/JSONParsing.hpp"
#include "agentkit/PerfCounters.hpp"
#include "agentkit/RecordFile.hpp"
#include "core/records/StatusLineReader.hpp"

#include <unistd.h>

#include <chrono>

namespace tolvan {

namespace {

constexpr std::uint64_t tailBytes = 524288;
constexpr std::uint64_t windowBytes = 4096;
/// The status line reads a record's model and usage, never its long texts (a reply, a tool's
/// output, a pasted image): those are left out as the lines are decoded, so a line of tens of
/// megabytes costs its bytes read, not their decoded copy and the parser's one beside them.
constexpr std::size_t longestText = 64 * 1024;

// Everything from `start` to the end of the file, which may have grown since it was examined,
// read at its size in one buffer with room behind it: lines are decoded where they lie. A line of
// tens of megabytes so costs its bytes once while it is decoded, not a buffer grown piece by piece
// and a copy of each line beside it.
bool readFrom(const std::string& path, std::uint64_t start, detail::ReadBuffer& data) {
    detail::FileHandle handle;
    FileStat stat;
    if (detail::openRegularFile(path, handle, stat) != detail::OpenResult::opened)
        return false;
    const std::uint64_t count = stat.size > start ? stat.size - start : 0;
    return data.readFrom(handle.get(), start, static_cast<std::size_t>(count));
}

} // namespace

StatusTail::StatusTail(ForeignReader foreign)
    : foreign_(std::move(foreign)), lastUsed_(std::chrono::system_clock::now()) {}

Date StatusTail::lastUsed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastUsed_;
}

std::optional<StatusLine> StatusTail::heldIfAny() const {
    if (held_.isEmpty())
        return std::nullopt;
    return held_;
}

std::optional<StatusLine> StatusTail::read(const RecordLocator::Record& record) {
    std::lock_guard<std::mutex> guard(lock_);
    lastUsed_ = std::chrono::system_clock::now();
    switch (record.kind) {
    case RecordLocator::Record::Kind::claude:
        return readClaude(record.path);
    case RecordLocator::Record::Kind::grok:
        return readGrok(record.path);
    case RecordLocator::Record::Kind::codex:
    case RecordLocator::Record::Kind::pi:
        return foreign_ ? foreign_(record) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<StatusLine> StatusTail::readClaude(const std::string& path) {
    std::optional<FileStat> now = FileStat::read(path);
    if (now) {
        if (!stat_) {
            fullOpenClaude(path, *now);
        } else if (*now == *stat_) {
            // unchanged: nothing to read
        } else if (now->identity != stat_->identity || stat_->size >= now->size) {
            fullOpenClaude(path, *now);
        } else if (!appendClaude(path, *now)) {
            fullOpenClaude(path, *now);
        }
    }
    return heldIfAny();
}

void StatusTail::fullOpenClaude(const std::string& path, const FileStat& stat) {
    const std::uint64_t start = stat.size > tailBytes ? stat.size - tailBytes : 0;
    detail::ReadBuffer data;
    if (!readFrom(path, start, data))
        return;
    std::string_view view = data.view();
    std::uint64_t base = 0;
    if (stat.size > tailBytes) {
        base = start;
        // The read began inside a line; that partial line is not a record.
        if (std::size_t newline = view.find('\n'); newline != std::string_view::npos) {
            view.remove_prefix(newline + 1);
            base += newline + 1;
        }
    }
    const detail::LongTextsLeftOut leftOut(longestText);
    CompleteLines lines = detail::completeLinesInPlace(data, base - start);
    held_ = StatusLineReader::claude(lines.lines);
    stat_ = stat;
    offset_ = base + lines.consumed;
    window_ = prefixWindow(offset_, view, base);
    PerfCounters::shared().add("status.read", 1);
}

bool StatusTail::appendClaude(const std::string& path, const FileStat& stat) {
    const std::uint64_t start = offset_ > windowBytes ? offset_ - windowBytes : 0;
    detail::ReadBuffer data;
    const std::uint64_t kept = offset_ - start;
    // The bytes before the offset must be the ones read last time, or the file was rewritten.
    if (!readFrom(path, start, data) || data.size() < kept ||
        data.view().substr(0, kept) != window_)
        return false;
    const detail::LongTextsLeftOut leftOut(longestText);
    CompleteLines lines = detail::completeLinesInPlace(data, static_cast<std::size_t>(kept));
    for (const JSON& record : lines.lines)
        StatusLineReader::applyClaude(held_, record);
    offset_ += lines.consumed;
    window_ = prefixWindow(offset_, data.view(), start);
    stat_ = stat;
    PerfCounters::shared().add("status.append", 1);
    return true;
}

std::optional<StatusLine> StatusTail::readGrok(const std::string& directory) {
    if (std::optional<FileStat> now = FileStat::read(directory + "/summary.json")) {
        if (!stat_ || *stat_ != *now) {
            held_ = StatusLineReader::grok(directory);
            stat_ = now;
            PerfCounters::shared().add("status.read", 1);
        }
    }
    return heldIfAny();
}

} // namespace tolvan
