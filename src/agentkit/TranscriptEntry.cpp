/*
 * Builds the entries of a conversation, answers what part an entry plays in a turn, and converts
 * it to and from JSON. The from... functions derive the entry's text from a payload and then move
 * that payload in, so readers of the text need not know the payload. encode() and write() share
 * encodeBesideText() and differ in how they add the text. decode() fills the members directly
 * instead of going through the full constructor, so the constructor's clean-up of empty lists does
 * not apply to it.
 */
#include "agentkit/TranscriptEntry.hpp"

#include "agentkit/JSONWriter.hpp"

#include "agentkit/JSONCoding.hpp"

#include <array>

namespace tolvan {
namespace {

// Indexed by the value of EntryRole, so the order must match the enum: "task" sits at 4 because
// EntryRole::task is 4. A new role needs its text at the same position and the array size raised.
constexpr std::array<std::string_view, 7> roleTexts{"user", "assistant", "tool", "system",
                                                    "task", "peer",      "event"};

} // namespace

std::string_view entryRoleText(EntryRole role) {
    return roleTexts[static_cast<std::size_t>(role)];
}

// The position of the matching text is the role's value, so "peer", found at 5, gives
// EntryRole::peer. Because an unknown text falls back instead of failing, decode() accepts an
// entry whose role it does not know.
EntryRole entryRoleFromText(std::string_view text) {
    for (std::size_t i = 0; i < roleTexts.size(); ++i)
        if (roleTexts[i] == text)
            return static_cast<EntryRole>(i);
    return EntryRole::system;
}

TranscriptEntry::TranscriptEntry(EntryRole role, SharedString text,
                                 std::optional<std::string> toolName, std::optional<Date> timestamp,
                                 bool isError, std::optional<std::string> detail,
                                 std::optional<TaskNotice> task, std::optional<PeerMessage> peer,
                                 std::optional<RecordEvent> event,
                                 std::vector<MessageAttachment> attachments,
                                 std::vector<FileDiff> diffs)
    // Never a decode's chunk: an entry made from a record's text must not keep the record's
    // other texts alive for as long as it is held.
    : role(role), text(text.kept()), toolName(std::move(toolName)), timestamp(timestamp),
      isError(isError), detail(std::move(detail)), task(std::move(task)), peer(std::move(peer)),
      event(std::move(event)) {
    // The parameter hides the member, hence this->. Leaving an empty list absent matters to the
    // defaulted comparison, which holds an absent list and an empty one to be different.
    if (!attachments.empty())
        this->attachments = std::move(attachments);
    if (!diffs.empty())
        this->diffs = std::move(diffs);
}

TranscriptEntry TranscriptEntry::fromEvent(RecordEvent event, std::optional<Date> timestamp,
                                           bool isError) {
    // The line has to be taken before the event is moved into the entry.
    std::string line = event.line();
    TranscriptEntry entry(EntryRole::event, std::move(line), std::nullopt, timestamp, isError);
    entry.event = std::move(event);
    return entry;
}

TranscriptEntry TranscriptEntry::fromTask(TaskNotice task, std::optional<Date> timestamp) {
    // Both the failure flag and the summary are read while the notice is still whole; the move
    // comes last.
    bool failed = task.isFailure();
    TranscriptEntry entry(EntryRole::task, task.summary, std::nullopt, timestamp, failed);
    entry.task = std::move(task);
    return entry;
}

TranscriptEntry TranscriptEntry::fromPeer(PeerMessage peer, std::optional<Date> timestamp) {
    TranscriptEntry entry(EntryRole::peer, peer.line(), std::nullopt, timestamp, false);
    entry.peer = std::move(peer);
    return entry;
}

bool TranscriptEntry::isSubagentTool(std::string_view name) {
    return name == "Agent" || name == "Task";
}

TranscriptEntry
TranscriptEntry::withAdditionalAttachments(const std::vector<MessageAttachment>& more) const {
    if (more.empty())
        return *this;
    TranscriptEntry copy = *this;
    if (!copy.attachments)
        copy.attachments.emplace();
    copy.attachments->insert(copy.attachments->end(), more.begin(), more.end());
    // Brings a diffs list that is present but empty to the absent form the full constructor would
    // give it.
    if (copy.diffs && copy.diffs->empty())
        copy.diffs.reset();
    return copy;
}

bool TranscriptEntry::isSubagent() const {
    return role == EntryRole::tool && toolName && isSubagentTool(*toolName);
}

bool TranscriptEntry::isSubagentReport() const {
    return isSubagent() && report.has_value() && !detail.has_value();
}

bool TranscriptEntry::opensTurn() const {
    if (role == EntryRole::user || role == EntryRole::task || role == EntryRole::peer)
        return true;
    // Tests the event held, not the role; an entry without an event opens no turn here.
    return event && event->kind == RecordEvent::Kind::scheduledRun;
}

// Tool name, report, task, peer and attachments are not counted. With a text of 10 bytes, a detail
// of 5 and one diff of 11 the total is 26.
std::int64_t TranscriptEntry::retainedBytes() const {
    std::int64_t total = static_cast<std::int64_t>(text.size());
    if (detail)
        total += static_cast<std::int64_t>(detail->size());
    if (event)
        total += static_cast<std::int64_t>(event->questionBytes());
    if (toolResult)
        total += toolResult->bytes();
    if (diffs)
        for (const FileDiff& diff : *diffs)
            total += diff.bytes();
    return total;
}

JSON TranscriptEntry::encode() const {
    JSON::Object o = encodeBesideText();
    o.insert_or_assign("text", text);
    return o;
}

void TranscriptEntry::write(JSONWriter& out) const {
    out.objectWith(encodeBesideText(), "text", [&](JSONWriter& w) { w.string(text); });
}

// Members without a value are left out, while role and isError are written for every entry, as
// decode() requires them. A member added here must be read in decode() too, or it is lost on the
// way back.
JSON::Object TranscriptEntry::encodeBesideText() const {
    JSON::Object o;
    // Stored by name, so the enum's numbering is not part of the format.
    o.insert_or_assign("role", entryRoleText(role));
    coding::put(o, "toolName", toolName);
    coding::put(o, "timestamp", timestamp);
    o.insert_or_assign("isError", isError);
    coding::put(o, "detail", detail);
    if (task)
        o.insert_or_assign("task", task->encode());
    if (peer)
        o.insert_or_assign("peer", peer->encode());
    if (event)
        o.insert_or_assign("event", event->encode());
    if (attachments)
        o.insert_or_assign("attachments", coding::encodeList(*attachments));
    coding::put(o, "toolID", toolID);
    coding::put(o, "report", report);
    if (toolResult)
        o.insert_or_assign("toolResult", toolResult->encode());
    if (diffs)
        o.insert_or_assign("diffs", coding::encodeList(*diffs));
    return o;
}

TranscriptEntry TranscriptEntry::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a transcript entry");
    TranscriptEntry e;
    e.role = entryRoleFromText(coding::requiredString(o, "role"));
    // A long text keeps the decoded block it came in (the push's line is gone by then), so the
    // entry and the rows made of it hold it once; a short one is copied out of the decode's chunk.
    const JSON& text = coding::required(o, "text");
    // A value that is not a string goes to the helper in the other branch, which reports it under
    // the name "text".
    if (const SharedString* shared = text.asString())
        e.text = shared->kept();
    else
        e.text = coding::string(text, "text");
    e.toolName = coding::optionalString(o, "toolName");
    e.timestamp = coding::optionalDate(o, "timestamp");
    e.isError = coding::requiredBool(o, "isError");
    e.detail = coding::optionalString(o, "detail");
    if (const JSON* v = coding::optional(o, "task"))
        e.task = TaskNotice::decode(*v);
    if (const JSON* v = coding::optional(o, "peer"))
        e.peer = PeerMessage::decode(*v);
    if (const JSON* v = coding::optional(o, "event"))
        e.event = RecordEvent::decode(*v);
    if (const JSON::Array* a = coding::optionalArray(o, "attachments"))
        e.attachments = coding::list<MessageAttachment>(*a, MessageAttachment::decode);
    e.toolID = coding::optionalString(o, "toolID");
    e.report = coding::optionalString(o, "report");
    if (const JSON* v = coding::optional(o, "toolResult"))
        e.toolResult = ToolResult::decode(*v);
    if (const JSON::Array* a = coding::optionalArray(o, "diffs"))
        e.diffs = coding::list<FileDiff>(*a, FileDiff::decode);
    return e;
}

} // namespace tolvan
