/*
 * Cuts a pane down to a byte budget and converts panes to and from JSON. Fitting works on a copy:
 * it clips the long texts and diffs of each entry once, shortens an oversized screen, then encodes
 * the whole pane again and again to measure it, dropping the oldest entries while it is too big.
 * Size is measured on what encode produces, so a member added there counts against the budget too.
 */
#include "core/relay/WatchPane.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/relay/RelayJSON.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <limits>

namespace tolvan {

namespace watch_pane {

/// The last `count` characters of a text.
std::string lastCharacters(const std::string& text, std::size_t count) {
    std::size_t total = text::graphemeCount(text);
    if (total <= count)
        return text;
    // Works in graphemes, so a character of several bytes is kept whole. With 10 characters and a
    // count of 4, the byte length of the first 6 becomes the offset; a count of 0 gives an empty
    // text.
    return text.substr(text::graphemePrefix(text, total - count).size());
}

std::optional<std::string> clip(const std::optional<std::string>& text, std::size_t limit) {
    if (!text)
        return std::nullopt;
    return WatchPane::clipped(*text, limit);
}

ToolResult clippedResult(const ToolResult& result, std::size_t limit) {
    std::string output = result.outputText();
    // Judged on the full output before clipping, and a result already marked as truncated keeps
    // the mark even when its output is short.
    bool truncated = text::graphemeCount(output) > limit || result.truncated.value_or(false);
    std::optional<std::vector<ToolResultPart>> parts;
    if (result.parts) {
        parts.emplace();
        for (const auto& part : *result.parts) {
            ToolResultPart out = part;
            out.text = clip(part.text, limit);
            out.label = clip(part.label, limit);
            out.uri = clip(part.uri, limit);
            out.data.reset();
            parts->push_back(std::move(out));
        }
    }
    return ToolResult(result.status, result.exitCode, std::nullopt, std::nullopt, std::nullopt,
                      JSON(WatchPane::clipped(output, limit)), result.isError, truncated,
                      std::move(parts));
}

// Builds a new entry from clipped pieces, so a field added to TranscriptEntry is lost here unless
// it is passed on too. The tool name and the event's title, url, status and questions go through
// unclipped, so the limit does not bound them.
TranscriptEntry clippedEntry(const TranscriptEntry& entry, std::size_t limit, std::size_t lines) {
    std::optional<TaskNotice> task;
    if (entry.task) {
        task = *entry.task;
        task->event = clip(task->event, limit);
        task->result = clip(task->result, limit);
        task->taskID.reset();
        task->outputFile.reset();
    }
    std::optional<PeerMessage> peer;
    if (entry.peer) {
        peer = *entry.peer;
        peer->body = WatchPane::clipped(peer->body, limit);
    }
    std::optional<RecordEvent> event;
    if (entry.event)
        event = RecordEvent(entry.event->kind, entry.event->title, clip(entry.event->detail, limit),
                            entry.event->url, entry.event->status, entry.event->questions);
    std::vector<MessageAttachment> attachments;
    if (entry.attachments)
        for (auto attachment : *entry.attachments) {
            attachment.text = clip(attachment.text, limit);
            attachments.push_back(std::move(attachment));
        }
    std::vector<FileDiff> diffs;
    if (entry.diffs)
        for (const auto& diff : *entry.diffs)
            diffs.push_back(diff.clipped(lines));
    TranscriptEntry out(entry.role, WatchPane::clipped(entry.text, limit), entry.toolName,
                        entry.timestamp, entry.isError, std::nullopt, std::move(task),
                        std::move(peer), std::move(event), std::move(attachments),
                        std::move(diffs));
    out.toolID = entry.toolID;
    if (entry.toolResult)
        out.toolResult = clippedResult(*entry.toolResult, limit);
    return out;
}

std::size_t measure(const WatchPane& pane) {
    try {
        return relay::encodedSize(pane.encode());
    } catch (const std::exception&) {
        // A pane that cannot be encoded counts as too large, so fitting goes on dropping entries,
        // perhaps the one at fault, instead of throwing to its caller.
        return std::numeric_limits<std::size_t>::max();
    }
}

} // namespace watch_pane

// The mark comes on top of the limit: with a limit of 3, "abcdef" becomes "…def", four characters.
// With a limit of 0, a non-empty text becomes the mark alone.
std::string WatchPane::clipped(const std::string& text, std::size_t limit) {
    if (text::graphemeCount(text) <= limit)
        return text;
    return "\u2026" + watch_pane::lastCharacters(text, limit);
}

WatchPane WatchPane::fitting(std::int64_t bytes, std::int64_t entryLimit, std::int64_t diffLimit,
                             bool* fits) const {
    // Clamped before the cast, since a negative value turned into size_t would become a huge
    // limit.
    const auto budget = static_cast<std::size_t>(std::max<std::int64_t>(0, bytes));
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, entryLimit));
    const auto lines = static_cast<std::size_t>(std::max<std::int64_t>(0, diffLimit));
    WatchPane copy = *this;
    for (auto& entry : copy.entries)
        entry = watch_pane::clippedEntry(entry, limit, lines);
    // The test is in bytes and the cut in characters: with a budget of 4000, a screen of more than
    // 2000 bytes keeps its last 1000 characters, with no mark in front.
    if (copy.screen && copy.screen->size() > budget / 2)
        copy.screen = watch_pane::lastCharacters(*copy.screen, budget / 4);
    // Records a fit found inside the loop, so the final check need not encode the pane again; if
    // the entries run out, that check measures what is left.
    bool fitted = false;
    while (!copy.entries.empty()) {
        if (watch_pane::measure(copy) <= budget) {
            fitted = true;
            break;
        }
        // Dropping an eighth at a time saves encodings of a long pane: 80 entries lose 10, the
        // remaining 70 lose 8. Below 16 they go one by one, and the minimum of 1 keeps the loop
        // moving when the division gives 0.
        std::size_t drop = std::max<std::size_t>(1, copy.entries.size() / 8);
        copy.entries.erase(copy.entries.begin(),
                           copy.entries.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    // A pane whose fixed parts alone exceed the budget is still returned; the caller is told.
    if (fits)
        *fits = fitted || watch_pane::measure(copy) <= budget;
    return copy;
}

// Entries, outgoing and working are written even when empty or false, because decode requires
// them.
JSON WatchPane::encode() const {
    JSON::Object object;
    if (agent)
        object.insert_or_assign("agent", agent->encode());
    if (questions)
        object.insert_or_assign("questions", coding::encodeList(*questions));
    object.insert_or_assign("entries", coding::encodeList(entries));
    JSON::Array texts;
    for (const auto& text : outgoing)
        texts.push_back(text);
    object.insert_or_assign("outgoing", JSON(std::move(texts)));
    coding::put(object, "error", error);
    coding::put(object, "screen", screen);
    object.insert_or_assign("working", working);
    if (statusLine)
        object.insert_or_assign("statusLine", statusLine->encode());
    coding::put(object, "activity", activity);
    coding::put(object, "turnStarted", turnStarted);
    if (pending)
        object.insert_or_assign("pending", coding::encodeList(*pending));
    coding::put(object, "zoomed", zoomed);
    coding::put(object, "branch", branch);
    if (outputWatches)
        object.insert_or_assign("outputWatches", coding::encodeList(*outputWatches));
    return object;
}

WatchPane WatchPane::decode(const JSON& json) {
    const auto& object = coding::object(json, "pane");
    WatchPane out;
    if (const JSON* agent = coding::optional(object, "agent"))
        out.agent = WatchAgent::decode(*agent);
    if (const auto* questions = coding::optionalArray(object, "questions"))
        out.questions =
            coding::list<WatchPendingQuestion>(*questions, WatchPendingQuestion::decode);
    out.entries = coding::list<TranscriptEntry>(coding::requiredArray(object, "entries"),
                                                TranscriptEntry::decode);
    for (const JSON& text : coding::requiredArray(object, "outgoing"))
        out.outgoing.push_back(coding::string(text, "outgoing"));
    out.error = coding::optionalString(object, "error");
    out.screen = coding::optionalString(object, "screen");
    out.working = coding::requiredBool(object, "working");
    if (const JSON* statusLine = coding::optional(object, "statusLine"))
        out.statusLine = StatusLine::decode(*statusLine);
    out.activity = coding::optionalString(object, "activity");
    out.turnStarted = coding::optionalDate(object, "turnStarted");
    if (const auto* pending = coding::optionalArray(object, "pending"))
        out.pending = coding::list<WatchOutgoing>(*pending, WatchOutgoing::decode);
    out.zoomed = coding::optionalBool(object, "zoomed");
    out.branch = coding::optionalString(object, "branch");
    if (const auto* watches = coding::optionalArray(object, "outputWatches"))
        out.outputWatches = coding::list<OutputWatch>(*watches, OutputWatch::decode);
    return out;
}

} // namespace tolvan
