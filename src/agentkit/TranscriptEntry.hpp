#pragma once
// One entry of an agent conversation: a prompt, a reply, a tool call, a system note, a task
// notice, a message from another agent or a timeline event, with what it carries.

#include "agentkit/Boxed.hpp"
#include "agentkit/JSON.hpp"
#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordEvent.hpp"
#include "agentkit/TaskNotice.hpp"
#include "agentkit/tools/FileDiff.hpp"
#include "agentkit/tools/ToolResult.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class JSONWriter;

/// What kind of entry it is; stored as its text.
enum class EntryRole { user, assistant, tool, system, task, peer, event };

/// "user", "assistant", ...
std::string_view entryRoleText(EntryRole role);
/// The role named by a text; `system` for a text that names none.
EntryRole entryRoleFromText(std::string_view text);

struct TranscriptEntry {
    EntryRole role = EntryRole::system;
    /// Shared: a reply of tens of megabytes is held once by its entry, the transcript's last
    /// message and the rows drawn from it.
    SharedString text;
    std::optional<std::string> toolName;
    std::optional<Date> timestamp;
    bool isError = false;
    std::optional<std::string> detail;
    // The large parts few entries carry are held apart (see Boxed): an entry without them
    // costs about a quarter of the room it took with all four in place.
    Boxed<TaskNotice> task;
    Boxed<PeerMessage> peer;
    Boxed<RecordEvent> event;
    std::optional<std::vector<MessageAttachment>> attachments; // never empty when constructed
    std::optional<std::string> toolID;
    std::optional<std::string> report;
    Boxed<ToolResult> toolResult;
    std::optional<std::vector<FileDiff>> diffs; // never empty when constructed

    TranscriptEntry() = default;
    /// The full constructor; an empty attachments or diffs list is stored as absent. toolID,
    /// report and toolResult start absent.
    TranscriptEntry(EntryRole role, SharedString text,
                    std::optional<std::string> toolName = std::nullopt,
                    std::optional<Date> timestamp = std::nullopt, bool isError = false,
                    std::optional<std::string> detail = std::nullopt,
                    std::optional<TaskNotice> task = std::nullopt,
                    std::optional<PeerMessage> peer = std::nullopt,
                    std::optional<RecordEvent> event = std::nullopt,
                    std::vector<MessageAttachment> attachments = {},
                    std::vector<FileDiff> diffs = {});

    /// An event entry whose text is the event's line.
    static TranscriptEntry fromEvent(RecordEvent event, std::optional<Date> timestamp,
                                     bool isError = false);
    /// A task entry whose text is the notice's summary; an error when the notice failed.
    static TranscriptEntry fromTask(TaskNotice task, std::optional<Date> timestamp);
    /// A peer entry whose text is the message's line.
    static TranscriptEntry fromPeer(PeerMessage peer, std::optional<Date> timestamp);

    bool operator==(const TranscriptEntry&) const = default;

    /// Tool names whose calls run a subagent: "Agent" and "Task", case-sensitive.
    static bool isSubagentTool(std::string_view name);

    /// A copy with `more` attachments after the entry's own; unchanged when `more` is empty.
    TranscriptEntry withAdditionalAttachments(const std::vector<MessageAttachment>& more) const;
    /// A tool entry of a subagent tool.
    bool isSubagent() const;
    /// A subagent call that holds its subagent's report and no detail.
    bool isSubagentReport() const;
    /// The entry starts a turn: user, task and peer entries, and scheduled-run events.
    bool opensTurn() const;

    /// The entry's size as the retention trimming counts it: text, detail, the event's question
    /// bytes, the tool result's bytes, and each diff's path and lines (length plus one).
    std::int64_t retainedBytes() const;

    JSON encode() const;
    /// Writes encode()'s text, the entry's own text escaped from where it is kept (a long reply
    /// is not copied into a value first).
    void write(JSONWriter& out) const;
    /// Throws JSONError when "role", "text" or "isError" is missing or any member is ill-typed.
    static TranscriptEntry decode(const JSON& json);

    /// encode()'s members but the text (a writer that writes the text its own way).
    JSON::Object encodeBesideText() const;
};

} // namespace tolvan
