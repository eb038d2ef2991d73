#pragma once
// One agent conversation as the system understands it: its entries, what the agent waits for and
// since when, prompts, title, live reply and status, and where the held entries sit in the
// record. Its JSON form is a wire and storage format (conversation pushes, the app's archive).

#include "agentkit/EntryList.hpp"
#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "agentkit/TranscriptEntry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class JSONWriter;

struct Transcript {
    EntryList entries; // oldest first
    std::optional<Pending> pending;
    std::optional<Date> pendingSince;
    std::optional<std::string> firstUserPrompt;
    std::optional<std::string> lastUserPrompt;
    /// Shared by the copies of a transcript (a reader's state, its readings, their windows): a
    /// reply of tens of megabytes is held once beside its entry, not once per copy.
    std::optional<SharedString> lastAssistantMessage;
    std::optional<std::string> title;
    bool turnFinished = false;
    std::optional<std::string> errorMessage;
    std::optional<Date> lastActivity;
    std::optional<std::string> branch;
    std::optional<std::string> liveReply;
    std::optional<std::string> liveStatus;
    std::optional<std::string> runningStep;
    std::optional<std::string> planFile;
    /// The reading the held entries belong to; entries of different generations do not continue
    /// each other. Set by whoever hands a window of the transcript to a client.
    std::optional<std::string> generation;
    /// Position of the first held entry from the start of its generation.
    std::optional<std::int64_t> entryStart;
    /// User entries before the first held entry in its generation.
    std::optional<std::int64_t> userEntriesBefore;

    bool operator==(const Transcript&) const = default;

    /// The last entry that speaks for the current turn: timeline events are passed over, except
    /// a scheduled run. Nothing when there is none.
    const TranscriptEntry* lastTurnEntry() const;
    /// The tool entries after the latest user entry (all tool entries when there is none).
    std::vector<TranscriptEntry> stepsSinceLastPrompt() const;

    JSON encode() const;
    /// Writes encode()'s text without making it: the entries one by one, their texts from where
    /// they are kept, so a reply carrying a long message holds no copy of it.
    void write(JSONWriter& out) const;
    /// Throws JSONError when "entries" or "turnFinished" is missing, or any member or entry is
    /// ill-formed; nothing is repaired and there is no partial result.
    static Transcript decode(const JSON& json);

    /// encode()'s members but the entries (a writer that writes the entries its own way).
    JSON::Object encodeBesideEntries() const;
};

} // namespace tolvan
