/*
 * Follows a growing JSON-lines session record and keeps one status line current. A read takes the
 * lock and compares the file's stat with the last one: an unchanged file answers from held_, a
 * grown one goes through append, and a first, rewritten or shrunken one goes through fullOpen.
 * Both of those paths turn records into fields through CodexStatusReading, then leave offset_ just
 * past the consumed lines and window_ holding the bytes before it. The next append depends on
 * these two matching, so they must change together.
 */
#include "core/plugins/codex/CodexStatusTail.hpp"

#include "agentkit/PerfCounters.hpp"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace tolvan {

namespace {

constexpr std::uint64_t tailBytes = 524288;
constexpr std::uint64_t windowBytes = 4096;

bool isTurnContextWithModel(const JSON& record) {
    const auto* type = record.stringMember("type");
    const JSON* payload = record.member("payload");
    return type && *type == "turn_context" && payload && payload->stringMember("model");
}

bool isTokenCount(const JSON& record) {
    const auto* type = record.stringMember("type");
    const JSON* payload = record.member("payload");
    const auto* event = payload ? payload->stringMember("type") : nullptr;
    return type && *type == "event_msg" && event && *event == "token_count";
}

// Overwrites the context and limit fields as a group, so a count that lacks a value clears the
// older one. Of the two limit windows the fuller is reported: with primary at 40 and secondary at
// 75, the result is 75 together with the minutes and reset time of the secondary window.
void applyTokenCount(StatusLine& status, const JSON& payload) {
    const JSON* info = payload.member("info");
    const JSON* last = info ? info->member("last_token_usage") : nullptr;
    status.contextUsed = last ? last->intMember("total_tokens") : std::nullopt;
    status.contextWindow = info ? info->intMember("model_context_window") : std::nullopt;
    const JSON* chosen = nullptr;
    double highest = 0;
    if (const JSON* limits = payload.member("rate_limits")) {
        for (const char* name : {"primary", "secondary"}) {
            const JSON* window = limits->member(name);
            std::optional<double> used =
                window ? window->doubleMember("used_percent") : std::nullopt;
            // The `!chosen` test lets a window at 0 percent be picked, and the strict comparison
            // keeps "primary" on a tie.
            if (used && (!chosen || *used > highest)) {
                chosen = window;
                highest = *used;
            }
        }
    }
    if (!chosen) {
        status.limitUsedPercent.reset();
        status.limitWindowMinutes.reset();
        status.limitResetsAt.reset();
        return;
    }
    status.limitUsedPercent = highest;
    status.limitWindowMinutes = chosen->intMember("window_minutes");
    status.limitResetsAt.reset();
    if (std::optional<std::int64_t> seconds = chosen->intMember("resets_at"))
        status.limitResetsAt = Date(std::chrono::seconds(*seconds));
}

// Bytes of the file with the file offset of their first byte, so `base` plus an index into `data`
// is a position in the file.
struct Window {
    std::string data;
    std::uint64_t base = 0;
};

// Reads to the end of the file instead of to a given size, so the result may hold bytes written
// after the caller took its stat. O_NONBLOCK keeps the open from waiting for a writer if the path
// is a FIFO.
std::optional<std::string> readFrom(const std::string& path, std::uint64_t start) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    ::lseek(fd, static_cast<off_t>(start), SEEK_SET);
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return data;
}

std::optional<Window> tailWindow(const std::string& path, std::uint64_t size) {
    // A 600000-byte file is read from offset 75712; a file of at most tailBytes is read from 0 and
    // keeps its first line.
    std::uint64_t start = size > tailBytes ? size - tailBytes : 0;
    std::optional<std::string> data = readFrom(path, start);
    if (!data)
        return std::nullopt;
    Window window{std::move(*data), start};
    if (size > tailBytes) {
        // The window begins mid-line; that partial line is not a record.
        if (std::size_t newline = window.data.find('\n'); newline != std::string::npos) {
            // The erased count is added to `base` as well, or every offset computed from this
            // window would be too low.
            window.data.erase(0, newline + 1);
            window.base += newline + 1;
        }
    }
    return window;
}

} // namespace

namespace CodexStatusReading {

// A turn context without an effort clears the effort held from an earlier turn. Records of other
// kinds change nothing.
void apply(StatusLine& status, const JSON& record) {
    if (isTurnContextWithModel(record)) {
        const JSON& payload = *record.member("payload");
        status.model = *payload.stringMember("model");
        const auto* effort = payload.stringMember("effort");
        status.effort = effort ? std::optional<std::string>(*effort) : std::nullopt;
    } else if (isTokenCount(record)) {
        applyTokenCount(status, *record.member("payload"));
    }
}

// Walks from the newest record back and stops once both kinds are found. Older ones could add
// nothing, as a context always replaces model and effort and a count always replaces the other
// fields; the two sets do not overlap, so their relative order is irrelevant.
StatusLine parse(std::span<const JSON> records) {
    StatusLine status;
    bool sawContext = false;
    bool sawCount = false;
    for (auto it = records.rbegin(); it != records.rend() && !(sawContext && sawCount); ++it) {
        if (!sawContext && isTurnContextWithModel(*it)) {
            apply(status, *it);
            sawContext = true;
        } else if (!sawCount && isTokenCount(*it)) {
            apply(status, *it);
            sawCount = true;
        }
    }
    return status;
}

} // namespace CodexStatusReading

std::optional<StatusLine> CodexStatusTail::read(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    return readCurrent(path);
}

// Expects lock_ to be held, as do fullOpen and append. The mutex is not recursive, so none of them
// may call read.
std::optional<StatusLine> CodexStatusTail::readCurrent(const std::string& path) {
    if (std::optional<FileStat> now = FileStat::read(path)) {
        if (!stat_)
            fullOpen(path, *now);
        else if (*now != *stat_) {
            // The order matters: append runs only for the same file grown larger, and when it
            // returns false the full read takes over.
            if (now->identity != stat_->identity || stat_->size >= now->size || !append(path, *now))
                fullOpen(path, *now);
        }
    }
    if (held_.model || held_.contextUsed || held_.limitUsedPercent || held_.mode)
        return held_;
    return std::nullopt;
}

// When the file cannot be opened, nothing held changes, stat_ included, so the next read tries
// again.
void CodexStatusTail::fullOpen(const std::string& path, const FileStat& stat) {
    std::optional<Window> window = tailWindow(path, stat.size);
    if (!window)
        return;
    CompleteLines lines = completeLines(window->data);
    held_ = CodexStatusReading::parse(lines.lines);
    if (!held_.model) {
        PerfCounters::shared().add("status.codex_fallback", 1);
        std::vector<JSON> whole = readJSONLines(path);
        held_.merge(CodexStatusReading::parse(whole));
    }
    stat_ = stat;
    // The resume point comes from the tail window even when the whole file was parsed for its
    // model.
    offset_ = window->base + lines.consumed;
    window_ = prefixWindow(offset_, window->data, window->base);
    PerfCounters::shared().add("status.read", 1);
}

bool CodexStatusTail::append(const std::string& path, const FileStat& stat) {
    // With offset_ at 10000 the read starts at 5904, so the first 4096 bytes must equal window_
    // and parsing begins after them.
    std::uint64_t start = offset_ > windowBytes ? offset_ - windowBytes : 0;
    std::optional<std::string> data = readFrom(path, start);
    if (!data)
        return false;
    std::size_t known = static_cast<std::size_t>(offset_ - start);
    if (data->size() < known || std::string_view(*data).substr(0, known) != window_)
        return false;
    CompleteLines lines = completeLines(std::string_view(*data).substr(known));
    // Applied oldest first so that the newest record wins; fields no new record touches keep their
    // held values.
    for (const JSON& record : lines.lines)
        CodexStatusReading::apply(held_, record);
    // Moves by what was consumed, not by what was read, so bytes completeLines left over are read
    // again next time.
    offset_ += lines.consumed;
    window_ = prefixWindow(offset_, *data, start);
    stat_ = stat;
    PerfCounters::shared().add("status.append", 1);
    return true;
}

} // namespace tolvan
