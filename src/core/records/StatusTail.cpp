#include "core/records/StatusTail.hpp"

#include "agentkit/JSONParsing.hpp"
#include "agentkit/PerfCounters.hpp"
#include "agentkit/RecordFile.hpp"
#include "core/records/StatusLineReader.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

namespace tolvan {

namespace {

constexpr std::uint64_t tailBytes = 524288;
constexpr std::uint64_t windowBytes = 4096;
/// The status line reads a record's model and usage, never its long texts (a reply, a tool's
/// output, a pasted image): those are left out as the lines are decoded, so a line of tens of
/// megabytes costs its bytes read, not their decoded copy and the parser's one beside them.
constexpr std::size_t longestText = 64 * 1024;
/// Appended bytes are read in pieces of this size (a longer line whole).
constexpr std::size_t pieceBytes = 1u << 20;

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

/// Copies a record line's bytes with every text longer than `longest` bytes as written (quotes
/// and escapes counted) written as "", as the decoder leaves such a text out (see longestText):
/// a line of tens of megabytes is read a piece at a time and held as its short texts only.
class LongTextsDropped {
public:
    explicit LongTextsDropped(std::size_t longest) : longest_(longest) {}

    void copy(std::string_view bytes, std::string& out) {
        for (const char c : bytes) {
            if (!inText_) {
                out.push_back(c);
                if (c == '"') {
                    inText_ = true;
                    escaped_ = false;
                    dropping_ = false;
                    start_ = out.size() - 1;
                    length_ = 1;
                }
                continue;
            }
            ++length_;
            bool closes = false;
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                closes = true;
            if (!dropping_) {
                out.push_back(c);
                if (!closes && length_ > longest_) {
                    out.resize(start_ + 1);
                    dropping_ = true;
                }
            } else if (closes) {
                out.push_back('"');
            }
            inText_ = !closes;
        }
    }

private:
    std::size_t longest_;
    bool inText_ = false;
    bool escaped_ = false;
    bool dropping_ = false;
    std::size_t start_ = 0;  // where the text being copied opens in the output
    std::size_t length_ = 0; // its bytes so far, its opening quote among them
};

/// One line longer than a piece as the status line reads it: its long texts left out, the
/// position just past its line feed and the bytes before that position that a later read
/// checks (the line is longer than that window).
struct LongLine {
    std::string kept;
    std::uint64_t end = 0;
    std::string window;
};

/// Reads on from `from` the line whose first bytes are `begun` (`before` them: the bytes read
/// before it), a piece at a time; nothing when
/// the file ends before the line does (it is still being written) or reading fails.
std::optional<LongLine> readLongLine(int fd, std::string_view before, std::string_view begun,
                                     std::uint64_t from, std::uint64_t to) {
    LongLine line;
    LongTextsDropped dropped(longestText);
    dropped.copy(begun, line.kept);
    auto keepWindow = [&](std::string_view raw) {
        if (raw.size() >= windowBytes) {
            line.window.assign(raw.substr(raw.size() - windowBytes));
            return;
        }
        line.window.append(raw);
        if (line.window.size() > windowBytes)
            line.window.erase(0, line.window.size() - windowBytes);
    };
    keepWindow(before);
    keepWindow(begun);
    detail::ReadBuffer piece;
    for (std::uint64_t at = from; at < to;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, to - at));
        if (!piece.readFrom(fd, at, count))
            return std::nullopt;
        std::string_view raw = piece.view();
        if (raw.empty())
            return std::nullopt; // the file shrank while it was read
        const std::size_t newline = raw.find('\n');
        if (newline != std::string_view::npos)
            raw = raw.substr(0, newline + 1);
        dropped.copy(raw, line.kept);
        keepWindow(raw);
        at += raw.size();
        if (newline != std::string_view::npos) {
            line.end = at;
            return line;
        }
    }
    return std::nullopt;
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
    detail::FileHandle handle;
    FileStat opened;
    if (detail::openRegularFile(path, handle, opened) != detail::OpenResult::opened ||
        opened.size < offset_)
        return false;
    const std::uint64_t end = opened.size;
    std::uint64_t base = offset_ > windowBytes ? offset_ - windowBytes : 0; // data's first byte
    detail::ReadBuffer data;
    const std::uint64_t kept = offset_ - base;
    // The bytes before the offset must be the ones read last time, or the file was rewritten.
    if (!data.readFrom(handle.get(), base, static_cast<std::size_t>(kept)) || data.size() < kept ||
        data.view() != window_)
        return false;
    // The appended bytes are read a piece at a time, a line longer than a piece whole into room
    // made for it once: appends that came together (a message written again many times) cost
    // their longest line, not all of them at once.
    const detail::LongTextsLeftOut leftOut(longestText);
    std::uint64_t readTo = offset_;
    std::uint64_t offset = offset_;
    std::string window = window_;
    while (readTo < end) {
        const std::size_t held = data.size();
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, end - readTo));
        if (!data.appendFrom(handle.get(), readTo, count))
            return false;
        const std::size_t got = data.size() - held;
        if (got == 0)
            break; // the file shrank while it was read; the next read sees it
        readTo += got;
        if (!std::memchr(data.data() + held, '\n', got) && readTo < end) {
            // A line longer than a piece is read on a piece at a time with its long texts left
            // out: read whole it was held beside the transcript's reading of the same line (a
            // message written again is read by both at once), a second copy of the longest line.
            const auto lineStart = static_cast<std::size_t>(offset - base);
            std::optional<LongLine> line =
                readLongLine(handle.get(), data.view().substr(0, lineStart),
                             data.view().substr(lineStart), readTo, end);
            if (!line)
                break; // still being written: read again once it ends
            for (const JSON& record : completeLines(line->kept).lines)
                StatusLineReader::applyClaude(held_, record);
            offset = line->end;
            window = std::move(line->window);
            data.clear();
            base = offset;
            readTo = offset;
            continue;
        }
        const auto from = static_cast<std::size_t>(offset - base);
        CompleteLines lines = detail::completeLinesInPlace(data, from);
        for (const JSON& record : lines.lines)
            StatusLineReader::applyClaude(held_, record);
        lines.lines.clear();
        if (lines.consumed == 0)
            continue;
        offset += lines.consumed;
        window = prefixWindow(offset, data.view(), base);
        const auto past = static_cast<std::size_t>(offset - base);
        data.dropFront(past);
        base = offset;
    }
    offset_ = offset;
    window_ = std::move(window);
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
