#pragma once
// One pane's conversation in the app: a bounded window of the agent's transcript entries, the
// display rows built from them, and per row the number of its first entry, a weight (the
// conversation window sizes itself by it), a content fingerprint (the key of its remembered
// height) and a slot for prepared code highlights.
//
// Entries and rows are numbered absolutely: entry i is `base + i`, row i is `rowBase + i`.
// Trimming drops from the front and advances both bases, so what stays keeps its numbers and the
// views' row keys stay attached to their rows. Transcripts arrive whole or as appended tails and
// are merged in, rebuilding only the rows from the trailing run of tool entries on (which can
// still grow); anything that does not fit what the log holds replaces it and raises `epoch`.
//
// A plain value: copies are independent (entries and rows share storage until changed). Main
// thread.

#include "agentkit/EntryList.hpp"
#include "agentkit/Transcript.hpp"
#include "app/fleet/conversations/ConversationRow.hpp"
#include "app/fleet/conversations/SharedChunks.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// The Markdown renderer's prepared highlight tokens of a row's code blocks; the log only keeps
/// them for the row they were prepared for.
struct PreparedCodeHighlights;

struct ConversationLog {
    /// How tool entries become rows.
    enum class ToolMode { grouped, oneLine, hidden };
    /// "grouped", "one-line", "hidden".
    static std::string_view toolModeText(ToolMode mode);
    /// The mode of exactly those texts; nothing for any other.
    static std::optional<ToolMode> toolMode(std::string_view text);
    /// The mode the setting "conversation.tool_calls" selects: "one-line" and "hidden" as named,
    /// every other text and every value that is not a text `grouped`.
    static ToolMode toolModeSetting(const JSON& value);
    /// The capacity of a log under "conversation.max_entries" (`maxEntries`): twice that, at
    /// least 400, and the largest count when twice would not fit.
    static std::int64_t capacityFor(std::int64_t maxEntries);

    std::int64_t epoch = 0;
    std::optional<std::string> generation;
    std::int64_t base = 0;
    EntryList entries;
    /// The newest transcript without its entries, generation, entryStart and userEntriesBefore.
    Transcript summary;
    std::int64_t usersBefore = 0;
    std::int64_t windowStart = 0;
    ToolMode mode = ToolMode::grouped;
    std::int64_t capacity = 400;
    ConversationRowList rows;
    std::int64_t rowBase = 0;
    std::vector<std::int64_t> rowStarts;
    std::vector<std::int64_t> weights;
    std::vector<std::uint64_t> fingerprints;
    /// Null while a row has none. Shared by copies as the rows are.
    SharedChunks<std::shared_ptr<const PreparedCodeHighlights>> preparedCodeHighlights;
    std::optional<Date> lastSent;

    ConversationLog() = default;
    ConversationLog(const Transcript& transcript, std::int64_t epoch, ToolMode mode,
                    std::int64_t capacity);
    bool operator==(const ConversationLog&) const = default;

    /// Folds a full or appended transcript in; whether anything visible changed (appended
    /// entries or another summary). Whatever cannot be merged resets the log.
    bool merge(const Transcript& transcript);
    /// Made anew from the transcript with the same mode and capacity and the next epoch.
    void reset(const Transcript& transcript);
    /// Sets the capacity (at least 1); another mode rebuilds every row under the next epoch.
    void configure(ToolMode mode, std::int64_t capacity);
    /// The transcript is a tail that starts exactly where the held entries end, in the same
    /// generation.
    bool continues(const Transcript& transcript) const;
    /// Merging the transcript would change nothing.
    bool alreadyHolds(const Transcript& transcript) const;
    void trimToCapacity();
    /// Takes the prepared highlights of the older log's rows for rows here that have none, when
    /// both start at the same entry, are both user or both assistant rows and hold the same text.
    void carryHighlights(const ConversationLog& older);
    /// Builds the rows of the entries from `index` (at most the number held) on.
    void rebuildRows(std::size_t index);

    /// User entries of the whole conversation up to the newest held one.
    std::int64_t userCount() const;
    /// The log as a transcript: the summary with the held entries, generation, base and
    /// usersBefore.
    Transcript transcript() const;
    /// The 64-bit FNV-1a hash of the row's kind and content.
    static std::uint64_t fingerprint(const ConversationRow& row);
    /// The row's weight: its size in bytes as the window counts it.
    static std::int64_t weight(const ConversationRow& row);
    /// The transcript without its entries and window fields.
    static Transcript stripped(const Transcript& transcript);

private:
    /// Index just past the last held entry that is not a tool entry; 0 when there is none.
    std::size_t settledEnd() const;
    /// The absolute number of the transcript's first entry, or nothing (a gap, or no place in
    /// the held entries where it fits).
    std::optional<std::int64_t> startOf(const Transcript& transcript) const;
    /// The held entries from `start` on equal the transcript's at the same numbers.
    bool matchesFrom(std::int64_t start, const Transcript& transcript) const;
    void emitRun(const std::vector<TranscriptEntry>& run, std::int64_t first);
    void addDated(ConversationRow row, std::int64_t start);
    void noteDate(const std::optional<Date>& date, std::int64_t start);
    void addRow(ConversationRow row, std::int64_t start);
    void eraseFrontRows(std::size_t count);
    void eraseRowsFrom(std::size_t index);
};

} // namespace tolvan
