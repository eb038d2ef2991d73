/*
 * Keeps a run of transcript entries and the display rows derived from them, so that a growing
 * conversation rebuilds only its unsettled tail. Transcripts enter through merge, which aligns
 * them by entry number, appends what is new, and starts over when the generation differs or the
 * entries do not fit. Entry numbers are absolute: base is the number of the first held entry, and
 * rowStarts gives each row the number of its entry. Rows, starts, weights, fingerprints and
 * prepared highlights are parallel lists and must be changed together.
 */
#include "app/fleet/conversations/ConversationLog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>
#include <utility>

namespace tolvan {

namespace {

constexpr std::uint64_t fnvOffset = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

/// FNV-1a over the fields of a row, each followed by the separator byte 0xFF.
struct RowHash {
    std::uint64_t h = fnvOffset;

    void bytes(std::string_view text) {
        // Read as unsigned, since a negative char would be sign-extended and disturb the upper
        // bits of the hash.
        for (unsigned char b : text)
            h = (h ^ b) * fnvPrime;
    }
    void text(std::string_view field) {
        bytes(field);
        // 0xFF does not occur in valid UTF-8, so the fields "ab", "c" and "a", "bc" feed different
        // bytes.
        bytes("\xff");
    }
    void optionalText(const std::optional<std::string>& field) {
        // An absent field and an empty one hash alike.
        text(field ? std::string_view(*field) : std::string_view());
    }
    /// A field in its sorted JSON form; a value that cannot be written gives only the separator.
    void json(const JSON& value) {
        if (value.writable())
            bytes(value.serialized());
        bytes("\xff");
    }
    /// Seconds since 2001-01-01 UTC as the shortest text that reads back as the same double,
    /// a whole number with ".0"; an absent date is an empty text.
    void date(const std::optional<Date>& date) {
        if (!date) {
            text(std::string_view());
            return;
        }
        using namespace std::chrono;
        constexpr std::int64_t referenceSeconds = 978'307'200; // 2001-01-01 after 1970-01-01
        // Whole seconds and the rest apart: dates centuries apart do not fit one count of
        // nanoseconds.
        auto whole = floor<seconds>(*date);
        // floor rounds down for dates before 1970 too, so the rest lies between 0 and 1: half a
        // second before 1970 is -1 whole second and 0.5.
        double rest = duration<double>(*date - whole).count();
        double shownSeconds =
            static_cast<double>(whole.time_since_epoch().count() - referenceSeconds) + rest;
        std::string shown = fmt::format("{}", shownSeconds);
        // A point, an exponent, or the letters of "inf" and "nan" mean the text stays as it is; a
        // bare "5" becomes "5.0".
        if (shown.find_first_of(".eEni") == std::string::npos)
            shown += ".0";
        text(shown);
    }
};

std::int64_t size(const std::string& text) {
    return static_cast<std::int64_t>(text.size());
}
std::int64_t size(const std::optional<std::string>& text) {
    return text ? static_cast<std::int64_t>(text->size()) : 0;
}

/// The day of the user's calendar a date falls on.
std::tuple<int, int, int> localDay(Date date) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    localtime_r(&t, &parts);
    return {parts.tm_year, parts.tm_mon, parts.tm_mday};
}

} // namespace

// Time rows hold a date as well but give nothing here, like tool, system and attachment rows.
std::optional<Date> rowDate(const ConversationRow& row) {
    return std::visit(
        [](const auto& r) -> std::optional<Date> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ConversationRows::User> ||
                          std::is_same_v<R, ConversationRows::Assistant> ||
                          std::is_same_v<R, ConversationRows::Task> ||
                          std::is_same_v<R, ConversationRows::Peer> ||
                          std::is_same_v<R, ConversationRows::Event>)
                return r.date;
            else
                return std::nullopt;
        },
        row);
}

std::string_view ConversationLog::toolModeText(ToolMode mode) {
    switch (mode) {
    case ToolMode::oneLine:
        return "one-line";
    case ToolMode::hidden:
        return "hidden";
    case ToolMode::grouped:
        // Leaves the switch for the final return, so every path gives a text.
        break;
    }
    return "grouped";
}

std::optional<ConversationLog::ToolMode> ConversationLog::toolMode(std::string_view text) {
    // Searches through toolModeText, so the two directions cannot disagree; a new mode must be
    // added to this list to be readable.
    for (ToolMode mode : {ToolMode::grouped, ToolMode::oneLine, ToolMode::hidden})
        if (toolModeText(mode) == text)
            return mode;
    return std::nullopt;
}

// Falls back to grouped for a value that is not a string and for an unknown text.
ConversationLog::ToolMode ConversationLog::toolModeSetting(const JSON& value) {
    const SharedString* text = value.asString();
    if (text == nullptr)
        return ToolMode::grouped;
    std::optional<ToolMode> mode = toolMode(std::string_view(*text));
    return mode.value_or(ToolMode::grouped);
}

std::int64_t ConversationLog::capacityFor(std::int64_t maxEntries) {
    // Doubling a larger number would overflow, so the capacity stops at the type's maximum.
    if (maxEntries > std::numeric_limits<std::int64_t>::max() / 2)
        return std::numeric_limits<std::int64_t>::max();
    // 100 entries give the floor of 400, 300 give 600.
    return std::max<std::int64_t>(400, 2 * maxEntries);
}

// Clears the entries and the fields that place them, which the log tracks itself. What is left can
// be compared to see whether anything besides the entries changed.
Transcript ConversationLog::stripped(const Transcript& transcript) {
    Transcript out = transcript;
    out.entries.clear();
    out.generation.reset();
    out.entryStart.reset();
    out.userEntriesBefore.reset();
    return out;
}

ConversationLog::ConversationLog(const Transcript& transcript, std::int64_t epoch, ToolMode mode,
                                 std::int64_t capacity)
    : epoch(epoch), generation(transcript.generation), base(transcript.entryStart.value_or(0)),
      entries(transcript.entries), summary(stripped(transcript)),
      usersBefore(transcript.userEntriesBefore.value_or(0)), windowStart(base), mode(mode),
      capacity(std::max<std::int64_t>(capacity, 1)) {
    // Rows come first because trimming cuts only where a row starts.
    rebuildRows(0);
    trimToCapacity();
}

// Keeps the mode and capacity and raises the epoch by one; the rest is built anew from the
// transcript.
void ConversationLog::reset(const Transcript& transcript) {
    *this = ConversationLog(transcript, epoch + 1, mode, capacity);
}

void ConversationLog::configure(ToolMode newMode, std::int64_t newCapacity) {
    capacity = std::max<std::int64_t>(newCapacity, 1);
    if (newMode != mode) {
        mode = newMode;
        ++epoch;
        eraseRowsFrom(0);
        // Otherwise the first message would be measured against the last date of the previous
        // build and could lose its time row.
        lastSent.reset();
        rebuildRows(0);
    }
    // Runs even when the mode stays, as the capacity may have shrunk.
    trimToCapacity();
}

// Index just past the last entry that is not a tool step. A trailing run of tool steps may still
// grow, so its rows are not final: for user, tool, assistant, tool, tool the result is 3, and for
// tool steps alone it is 0.
std::size_t ConversationLog::settledEnd() const {
    for (std::size_t i = entries.size(); i > 0; --i)
        if (entries[i - 1].role != EntryRole::tool)
            return i;
    return 0;
}

// Trimming adds the users it drops to usersBefore, so the count does not fall when old entries go.
std::int64_t ConversationLog::userCount() const {
    return usersBefore + std::count_if(entries.begin(), entries.end(),
                                       [](const auto& e) { return e.role == EntryRole::user; });
}

// Puts back what stripped removed, with the held entries and their present position, so entryStart
// is set even if the source had none.
Transcript ConversationLog::transcript() const {
    Transcript out = summary;
    out.entries = entries;
    out.generation = generation;
    out.entryStart = base;
    out.userEntriesBefore = usersBefore;
    return out;
}

// The absolute number of the transcript's first entry, or nothing when it cannot be joined to the
// held ones. A stated start is taken as it is and may lie before base; without one the position is
// found by comparing entries.
std::optional<std::int64_t> ConversationLog::startOf(const Transcript& transcript) const {
    auto held = static_cast<std::int64_t>(entries.size());
    if (transcript.entryStart) {
        // A start right after the last held entry still joins; one further on would leave a gap.
        if (*transcript.entryStart > base + held)
            return std::nullopt;
        return *transcript.entryStart;
    }
    const EntryList& incoming = transcript.entries;
    // With nothing to compare, the transcript is placed at the end, where it adds no entries.
    if (incoming.empty())
        return base + held;
    // Tries positions from the last window's start, or from the first held entry if trimming has
    // passed it. Only the overlap must match: with A B C D E held from number 10, the incoming C D
    // E F fits at offset 2 on three entries and starts at 12. At least one entry must overlap.
    for (std::int64_t i = std::max<std::int64_t>(windowStart - base, 0); i < held; ++i) {
        auto overlap = std::min<std::int64_t>(held - i, static_cast<std::int64_t>(incoming.size()));
        bool fits = true;
        for (std::int64_t j = 0; j < overlap && fits; ++j)
            fits =
                entries[static_cast<std::size_t>(i + j)] == incoming[static_cast<std::size_t>(j)];
        if (fits)
            return base + i;
    }
    return std::nullopt;
}

// Compares the held entries from start on with the incoming ones, skipping numbers already
// trimmed: with start 8 and base 10, the first held entry meets incoming index 2. The transcript
// must reach the end of the held entries, or the index runs past it; callers check its length
// first.
bool ConversationLog::matchesFrom(std::int64_t start, const Transcript& transcript) const {
    auto end = base + static_cast<std::int64_t>(entries.size());
    for (std::int64_t n = std::max(start, base); n < end; ++n)
        if (!(entries[static_cast<std::size_t>(n - base)] ==
              transcript.entries[static_cast<std::size_t>(n - start)]))
            return false;
    return true;
}

bool ConversationLog::continues(const Transcript& transcript) const {
    // Two absent generations are equal but do not count as continuing. With base 10 and five
    // entries held, the transcript must start at 15; the entries themselves are not compared.
    return generation && transcript.generation == generation && transcript.entryStart &&
           *transcript.entryStart == base + static_cast<std::int64_t>(entries.size());
}

bool ConversationLog::alreadyHolds(const Transcript& transcript) const {
    if (transcript.generation != generation)
        return false;
    std::optional<std::int64_t> start = startOf(transcript);
    if (!start)
        return false;
    // How many incoming entries it takes to reach the held end: base 10 with five entries and a
    // start of 12 gives 3. Equal length is tested before matchesFrom, which relies on it.
    std::int64_t held = base + static_cast<std::int64_t>(entries.size()) - *start;
    return static_cast<std::int64_t>(transcript.entries.size()) == held &&
           matchesFrom(*start, transcript) && stripped(transcript) == summary;
}

// Returns whether anything changed; a reset counts as a change.
bool ConversationLog::merge(const Transcript& transcript) {
    if (transcript.generation != generation) {
        reset(transcript);
        return true;
    }
    std::optional<std::int64_t> start = startOf(transcript);
    if (!start) {
        reset(transcript);
        return true;
    }
    std::int64_t held = base + static_cast<std::int64_t>(entries.size()) - *start;
    auto incoming = static_cast<std::int64_t>(transcript.entries.size());
    // A transcript that ends before the held entries do, or differs in one of them, is no growth
    // of this log. The length test must stand first, as matchesFrom indexes up to the held end.
    if (incoming < held || !matchesFrom(*start, transcript)) {
        reset(transcript);
        return true;
    }
    // Remembered so that a later transcript without a start is searched for from here.
    windowStart = *start;
    bool changed = false;
    if (incoming > held) {
        // Taken before the new entries arrive. Afterwards an appended message would settle the
        // open tool run, and its old rows would stay although new steps may have joined it.
        std::size_t settled = settledEnd();
        auto firstOpen = base + static_cast<std::int64_t>(settled);
        auto open = std::find_if(rowStarts.begin(), rowStarts.end(),
                                 [&](std::int64_t s) { return s >= firstOpen; });
        // Drops the rows of the open run. With user 10, assistant 11 and tools 12 and 13, settled
        // is 2 and rows starting at 12 or later go; if there are none, nothing is erased.
        eraseRowsFrom(static_cast<std::size_t>(open - rowStarts.begin()));
        for (std::int64_t i = held; i < incoming; ++i)
            entries.push_back(transcript.entries[static_cast<std::size_t>(i)]);
        // Starts at the open run, so old and new steps are grouped together. lastSent needs no
        // rewinding, because the entries read a second time are tool steps, which never touch it.
        rebuildRows(settled);
        trimToCapacity();
        changed = true;
    }
    Transcript newSummary = stripped(transcript);
    if (!(newSummary == summary)) {
        summary = std::move(newSummary);
        changed = true;
    }
    return changed;
}

void ConversationLog::trimToCapacity() {
    auto held = static_cast<std::int64_t>(entries.size());
    if (held <= capacity)
        return;
    // The lowest number that may become the first entry: base 0 with 1000 held and a capacity of
    // 400 gives 600.
    std::int64_t target = base + held - capacity;
    // Cuts at a row's start, so a grouped tool run reaching across the target goes as a whole and
    // fewer entries than the capacity may stay. A message and its time row share a number, and the
    // first of them is found, so they stay together.
    auto found = std::find_if(rowStarts.begin(), rowStarts.end(),
                              [&](std::int64_t s) { return s >= target; });
    // Nothing is cut when no row starts late enough, when no row would go, or when the cut would
    // fall inside the open tool run. The log then stays above its capacity for now.
    if (found == rowStarts.end() || found == rowStarts.begin() ||
        *found > base + static_cast<std::int64_t>(settledEnd()))
        return;
    auto rowsGone = static_cast<std::size_t>(found - rowStarts.begin());
    std::int64_t start = *found;
    auto k = static_cast<std::size_t>(start - base);
    // Counted before the entries are erased, which keeps userCount unchanged.
    for (std::size_t i = 0; i < k; ++i)
        if (entries[i].role == EntryRole::user)
            ++usersBefore;
    entries.eraseFront(k);
    base = start;
    eraseFrontRows(rowsGone);
    // A row's index plus rowBase stays the same across the cut: after 20 rows go, the row at index
    // 25 is at 5 and rowBase is 20 higher.
    rowBase += static_cast<std::int64_t>(rowsGone);
}

// Appends rows for the entries from index to the end. The caller must have erased the rows of
// those entries, and index must not lie inside a tool run, or the run would be split.
void ConversationLog::rebuildRows(std::size_t index) {
    std::vector<TranscriptEntry> run;
    std::int64_t runFirst = 0;
    auto flush = [&] {
        if (!run.empty())
            emitRun(run, runFirst);
        run.clear();
    };
    for (std::size_t i = index; i < entries.size(); ++i) {
        const TranscriptEntry& entry = entries[i];
        std::int64_t number = base + static_cast<std::int64_t>(i);
        if (entry.role == EntryRole::tool) {
            if (run.empty())
                runFirst = number;
            run.push_back(entry);
            continue;
        }
        // The collected steps precede this entry, so their rows must be added first.
        flush();
        switch (entry.role) {
        case EntryRole::user:
            // A message with an event becomes an event row that carries its text. One without text
            // gets no row of its own, but its date is still noted so that a time row can stand
            // before its attachments.
            if (entry.event)
                addDated(ConversationRows::Event{*entry.event, entry.timestamp, entry.isError,
                                                 entry.text},
                         number);
            else if (!entry.text.empty())
                addDated(ConversationRows::User{entry.text, entry.timestamp}, number);
            else
                noteDate(entry.timestamp, number);
            if (entry.attachments)
                addRow(ConversationRows::Attachments{*entry.attachments}, number);
            break;
        case EntryRole::assistant:
            addDated(ConversationRows::Assistant{entry.text, entry.timestamp}, number);
            break;
        case EntryRole::task:
            // Without its payload the entry falls back to a system row of its text, with no date
            // noted; peers and events do the same.
            if (entry.task)
                addDated(ConversationRows::Task{*entry.task, entry.timestamp}, number);
            else
                addRow(ConversationRows::System{entry.text}, number);
            break;
        case EntryRole::peer:
            if (entry.peer)
                addDated(ConversationRows::Peer{*entry.peer, entry.timestamp}, number);
            else
                addRow(ConversationRows::System{entry.text}, number);
            break;
        case EntryRole::event:
            if (entry.event)
                addDated(ConversationRows::Event{*entry.event, entry.timestamp, entry.isError,
                                                 std::nullopt},
                         number);
            else
                addRow(ConversationRows::System{entry.text}, number);
            break;
        case EntryRole::system:
        // Tool entries were collected above and do not get here; the label completes the switch.
        case EntryRole::tool:
            addRow(ConversationRows::System{entry.text}, number);
            break;
        }
    }
    // A run at the very end has no following entry to flush it.
    flush();
}

// Turns consecutive tool steps into rows as the mode asks. Hidden steps give no rows but stay
// among the entries, so a later change of mode can show them.
void ConversationLog::emitRun(const std::vector<TranscriptEntry>& run, std::int64_t first) {
    switch (mode) {
    case ToolMode::grouped:
        if (std::optional<ToolGroup> group = ToolSummary::chunk(run))
            addRow(ConversationRows::Tool{std::move(*group)}, first);
        break;
    case ToolMode::oneLine:
        // Each step keeps its own entry number: in a run starting at 12, the third step's row
        // starts at 14.
        for (std::size_t i = 0; i < run.size(); ++i)
            addRow(ConversationRows::Tool{ToolGroup{run[i].text, {run[i]}}},
                   first + static_cast<std::int64_t>(i));
        break;
    case ToolMode::hidden:
        break;
    }
}

void ConversationLog::addDated(ConversationRow row, std::int64_t start) {
    // Must precede addRow, both to put the time row above the message and because the row is moved
    // away afterwards.
    noteDate(rowDate(row), start);
    addRow(std::move(row), start);
}

void ConversationLog::noteDate(const std::optional<Date>& date, std::int64_t start) {
    if (!date)
        return;
    auto secondsOf = [](Date d) {
        return std::chrono::floor<std::chrono::seconds>(d).time_since_epoch().count();
    };
    // A time row appears before the first dated entry, after 30 minutes, or on a new local day.
    // From 10:00:00, 10:29:59 is 1799 seconds and adds none while 10:30:00 does; 23:55 to 00:05
    // adds one for the day.
    if (!lastSent || secondsOf(*date) - secondsOf(*lastSent) >= 1800 ||
        localDay(*date) != localDay(*lastSent))
        addRow(ConversationRows::Time{*date}, start);
    // Updated even when no time row was added, so the gap is measured between neighbours: messages
    // at 12:00, 12:20 and 12:40 get only the first time row.
    lastSent = date;
}

void ConversationLog::addRow(ConversationRow row, std::int64_t start) {
    rowStarts.push_back(start);
    // The weight and fingerprint are read before the row is moved into its list.
    weights.push_back(weight(row));
    fingerprints.push_back(fingerprint(row));
    // An empty place that keeps the highlights aligned with the rows until one is prepared or
    // carried over.
    preparedCodeHighlights.push_back(nullptr);
    rows.push_back(std::move(row));
}

void ConversationLog::eraseFrontRows(std::size_t count) {
    auto cut = [count](auto& list) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
    };
    rows.eraseFront(count);
    cut(rowStarts);
    cut(weights);
    cut(fingerprints);
    preparedCodeHighlights.eraseFront(count);
}

// The index must not exceed the row count, since resize would then add zeroed entries instead of
// removing any.
void ConversationLog::eraseRowsFrom(std::size_t index) {
    rows.truncate(index);
    rowStarts.resize(index);
    weights.resize(index);
    fingerprints.resize(index);
    preparedCodeHighlights.truncate(index);
}

// A rough size in bytes plus a fixed share per row: a message of 250 bytes weighs 350, and a tool
// row with diffs of 1000 and 500 bytes weighs 1800. The texts of tool steps are not counted.
std::int64_t ConversationLog::weight(const ConversationRow& row) {
    using namespace ConversationRows;
    return std::visit(
        [](const auto& r) -> std::int64_t {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, User> || std::is_same_v<R, Assistant> ||
                          std::is_same_v<R, System>) {
                return static_cast<std::int64_t>(r.text.size()) + 100;
            } else if constexpr (std::is_same_v<R, Tool>) {
                std::int64_t total = 300;
                for (const TranscriptEntry& step : r.group.steps)
                    if (step.diffs)
                        for (const FileDiff& diff : *step.diffs)
                            total += diff.bytes();
                return total;
            } else if constexpr (std::is_same_v<R, Peer>) {
                return size(r.message.body) + 100;
            } else if constexpr (std::is_same_v<R, Event>) {
                return 300 + static_cast<std::int64_t>(r.event.questionBytes()) +
                       size(r.event.detail) + size(r.text);
            } else if constexpr (std::is_same_v<R, Attachments>) {
                std::int64_t total = 300;
                for (const MessageAttachment& attachment : r.attachments)
                    total += size(attachment.text);
                return total;
            } else {
                return 300; // task, time
            }
        },
        row);
}

// Hashes a row's content without its entry number, so equal rows at different places have equal
// fingerprints. A field added to a row must be fed here too, or a change in it goes unnoticed.
std::uint64_t ConversationLog::fingerprint(const ConversationRow& row) {
    using namespace ConversationRows;
    RowHash hash;
    std::visit(
        [&hash](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, User>) {
                // The kind goes first, so a user row and an assistant row with the same text and
                // date differ.
                hash.text("user");
                hash.text(r.text);
                hash.date(r.date);
            } else if constexpr (std::is_same_v<R, Assistant>) {
                hash.text("assistant");
                hash.text(r.text);
                hash.date(r.date);
            } else if constexpr (std::is_same_v<R, Tool>) {
                hash.text("tool");
                hash.text(r.group.title);
                for (const TranscriptEntry& step : r.group.steps) {
                    hash.text(step.text);
                    hash.optionalText(step.toolName);
                    hash.optionalText(step.detail);
                    if (step.toolResult)
                        hash.json(step.toolResult->encode());
                    if (step.diffs)
                        for (const FileDiff& diff : *step.diffs) {
                            hash.text(diff.path);
                            // Diffs count by path and totals, so the cost does not grow with the
                            // number of their lines.
                            hash.text(fmt::format("{} {} {}", diff.lines.size(), diff.added,
                                                  diff.removed));
                        }
                    hash.text(step.isError ? "error" : "");
                }
            } else if constexpr (std::is_same_v<R, System>) {
                hash.text("system");
                hash.text(r.text);
            } else if constexpr (std::is_same_v<R, Task>) {
                hash.text("task");
                hash.json(r.notice.encode());
                hash.date(r.date);
            } else if constexpr (std::is_same_v<R, Peer>) {
                hash.text("peer");
                hash.json(r.message.encode());
                hash.date(r.date);
            } else if constexpr (std::is_same_v<R, Event>) {
                hash.text("event");
                hash.json(r.event.encode());
                hash.date(r.date);
                hash.text(r.isError ? "error" : "");
                hash.optionalText(r.text);
            } else if constexpr (std::is_same_v<R, Attachments>) {
                hash.text("attachments");
                JSON::Array list;
                for (const MessageAttachment& attachment : r.attachments)
                    list.push_back(attachment.encode());
                hash.json(JSON(std::move(list)));
            } else {
                hash.text("time");
                hash.date(r.date);
            }
        },
        row);
    return hash.h;
}

namespace {

/// The text of a user or assistant row and which of the two it is; nothing for other rows.
std::optional<std::pair<bool, const SharedString*>> messageText(const ConversationRow& row) {
    // The pointer leads into the row, so it is valid only while that row stays in place.
    if (const auto* user = std::get_if<ConversationRows::User>(&row))
        return std::pair{true, &user->text};
    if (const auto* assistant = std::get_if<ConversationRows::Assistant>(&row))
        return std::pair{false, &assistant->text};
    return std::nullopt;
}

} // namespace

// Takes over highlights prepared for an older log where the same entry number still holds the same
// message, so they need not be prepared again.
void ConversationLog::carryHighlights(const ConversationLog& older) {
    std::map<std::int64_t, std::size_t> byStart;
    // Only rows with a highlight are listed; a time row sharing its message's number therefore
    // does not displace it unless it has one itself.
    for (std::size_t i = 0; i < older.rows.size(); ++i)
        if (older.preparedCodeHighlights[i])
            byStart.insert_or_assign(older.rowStarts[i], i);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (preparedCodeHighlights[i])
            continue;
        auto found = byStart.find(rowStarts[i]);
        if (found == byStart.end())
            continue;
        auto mine = messageText(rows[i]);
        auto theirs = messageText(older.rows[found->second]);
        // An equal number is not enough, as after a reset it may belong to another message; the
        // kind and the whole text must agree. Rows other than messages are skipped.
        if (mine && theirs && mine->first == theirs->first && *mine->second == *theirs->second)
            preparedCodeHighlights.mutableAt(i) = older.preparedCodeHighlights[found->second];
    }
}

} // namespace tolvan
