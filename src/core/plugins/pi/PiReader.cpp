/*
 * Turns the records of one pi session into a transcript and a status line. PiParse::fresh goes
 * over the records once to find those off the active branch; feed then takes them one at a time,
 * updating status_, held_ and openCalls_, and passes conversation messages on by role. feed
 * compares each parent with leaf_ to notice a change of branch, so records must arrive in file
 * order. transcript() copies the result out and adds the running step. PiReader runs the whole
 * sequence for a file or a list of records.
 */
#include "core/plugins/pi/PiReader.hpp"

#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/TaskNotice.hpp"
#include "agentkit/tools/FileDiff.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "core/plugins/JSONMembers.hpp"
#include "platform/Base64.hpp"
#include "platform/Numbers.hpp"

#include <cctype>
#include <chrono>
#include <cmath>
#include <map>

namespace tolvan {

// Stops the build here when a change to PiParse drops something the shared accumulator code
// requires.
static_assert(RecordAccumulator<PiParse>);

namespace {

using JSONMembers::stringOf;

bool isType(const JSON& record, std::string_view type) {
    const auto* value = record.stringMember("type");
    return value && *value == type;
}

/// A whole number held exactly in 64 bits, or nothing (fractions and huge values included).
std::optional<std::int64_t> wholeNumber(const JSON* value) {
    if (!value)
        return std::nullopt;
    // JSON numbers are read through a double, so 3.0 gives 3 and 1.5 gives nothing.
    std::optional<double> number = value->asDouble();
    return number ? exactInteger<std::int64_t>(*number) : std::nullopt;
}

// Adds without signed overflow, which would be undefined behaviour. A sum can overflow only when
// both numbers have the same sign, so the sign of b tells which end to return: INT64_MAX + 1 gives
// INT64_MAX.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

/// Milliseconds since 1970 as a time; nothing beyond what the clock can hold.
std::optional<Date> fromMilliseconds(double milliseconds) {
    // The system clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
    constexpr double limit = 9.0e12;
    // The limit is 9.0e9 seconds, about 285 years, which stays inside the clock's range. NaN needs
    // the isfinite test, because comparing it with the limit is false and would let it through.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > limit)
        return std::nullopt;
    // At the limit this is 9.0e15 microseconds, which fits in 64 bits. Going through microseconds
    // keeps fractions of a millisecond: 1.5 becomes 1500.
    auto micros = clampToInteger<std::int64_t>(milliseconds * 1000.0);
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(micros)));
}

// The record's own timestamp text comes first. When it is missing or doesn't parse, the message's
// number is taken as milliseconds.
std::optional<Date> recordTime(const JSON& record) {
    if (const auto* stamp = record.stringMember("timestamp")) {
        if (std::optional<Date> date = parseDate(std::string_view(*stamp)))
            return date;
    }
    if (const JSON* message = record.member("message")) {
        if (std::optional<double> ms = message->doubleMember("timestamp"))
            return fromMilliseconds(*ms);
    }
    return std::nullopt;
}

/// The text of a content value: a string, or the string "text" members of its parts joined
/// with line feeds.
std::string contentText(const JSON* content) {
    if (!content)
        return "";
    if (const auto* text = content->asString())
        return *text;
    std::string out;
    if (const JSON::Array* parts = content->asArray()) {
        bool first = true;
        for (const JSON& part : *parts) {
            if (const auto* text = part.stringMember("text")) {
                // A flag is used, not a test for empty output, so an empty first part still gets
                // its separator: "" and "a" give a line feed and then "a".
                if (!first)
                    out += '\n';
                out += *text;
                first = false;
            }
        }
    }
    return out;
}

std::vector<MessageAttachment> images(const JSON* content) {
    std::vector<MessageAttachment> out;
    const JSON::Array* parts = content ? content->asArray() : nullptr;
    if (!parts)
        return out;
    int number = 0;
    for (const JSON& part : *parts) {
        if (!isType(part, "image"))
            continue;
        // Counted before the data check, so labels follow the position among the images: if the
        // first of two has no data, the second is still "Image 2".
        ++number;
        if (!part.stringMember("data"))
            continue;
        // The attachment carries a label and a type only; the picture data is not copied into it.
        MessageAttachment attachment;
        attachment.kind = MessageAttachment::Kind::image;
        attachment.label = "Image " + std::to_string(number);
        attachment.type = stringOf(part, "mimeType").value_or("image/png");
        out.push_back(std::move(attachment));
    }
    return out;
}

std::vector<ToolResultPart> resultParts(const JSON* content) {
    std::vector<ToolResultPart> out;
    const JSON::Array* parts = content ? content->asArray() : nullptr;
    if (!parts)
        return out;
    for (const JSON& part : *parts) {
        if (isType(part, "text")) {
            ToolResultPart text;
            text.kind = ToolResultPart::Kind::text;
            text.text = stringOf(part, "text");
            out.push_back(std::move(text));
        } else if (isType(part, "image")) {
            // The part is added even when its data is missing or is not Base64. Its data is then
            // left empty, and the result still shows that there was an image.
            ToolResultPart image;
            image.kind = ToolResultPart::Kind::image;
            image.label = "Image";
            image.mimeType = stringOf(part, "mimeType");
            if (const auto* data = part.stringMember("data"))
                image.data = piBase64Decode(*data);
            out.push_back(std::move(image));
        }
    }
    return out;
}

// The file changes made by a tool call. The input of pi's edit tool is copied with oldText and
// newText also stored as old_string and new_string before FileDiff::changes reads it; other tools,
// and input that is not an object, are passed on as they are.
std::optional<std::vector<FileDiff>> callDiffs(const std::string& name, const JSON& input) {
    if (name == "edit" && input.asObject()) {
        JSON::Object rewritten = *input.asObject();
        for (auto [from, to] : {std::pair{"oldText", "old_string"}, {"newText", "new_string"}}) {
            // When the source key is missing the target is erased, so an old_string that came with
            // the input can't stand in for a missing oldText.
            if (const JSON* value = input.member(from))
                rewritten.insert_or_assign(to, *value);
            else
                rewritten.erase(to);
        }
        return FileDiff::changes(name, JSON(std::move(rewritten)));
    }
    return FileDiff::changes(name, input);
}

/// A slash command as typed ("/mode", "/model opus"): a slash, a name that starts with a letter
/// and holds no further slash (so a path is not one), then its arguments.
bool isSlashCommand(std::string_view text) {
    if (text.size() < 2 || text[0] != '/' || !std::isalpha(static_cast<unsigned char>(text[1])))
        return false;
    // For "/model opus" the first blank is at 6, so the name is the 5 characters "model". Without
    // a blank the length is huge and substr cuts it at the end of the text. "/usr/bin" gives
    // "usr/bin" and is refused.
    std::string_view name = text.substr(1, text.find_first_of(" \t\n") - 1);
    return name.find('/') == std::string_view::npos;
}

std::string errorText(const JSON& message, const std::string& stopReason) {
    if (const auto* text = message.stringMember("errorMessage"))
        return *text;
    return stopReason == "aborted" ? "Interrupted" : "Pi request failed";
}

} // namespace

std::optional<std::string> piBase64Decode(std::string_view text) {
    return base64Decode(text);
}

// Starts at the last record that has an id, follows the parentId links upwards, and excludes the
// ids not met on the way. With A, then B and C both under A, the walk meets C and A, so B is
// excluded. Without any ids nothing is excluded.
PiParse PiParse::fresh(std::span<const JSON> records) {
    // The map points into the caller's records and is used only within this call. When an id
    // occurs twice, the later record's parent is followed.
    std::map<std::string, const JSON*, std::less<>> byID;
    const SharedString* last = nullptr;
    for (const JSON& record : records) {
        if (isType(record, "session"))
            continue;
        const auto* id = record.stringMember("id");
        if (!id)
            continue;
        byID[*id] = &record;
        last = id;
    }
    PiParse parse;
    if (!last)
        return parse;
    std::set<std::string, std::less<>> visited;
    std::string current = *last;
    // insert reports false for an id already met, which ends the walk if the parent links form a
    // loop. A parent that is not among the records ends it too.
    while (visited.insert(current).second) {
        auto found = byID.find(current);
        if (found == byID.end())
            break;
        const auto* parent = found->second->stringMember("parentId");
        if (!parent)
            break;
        current = *parent;
    }
    for (const auto& [id, record] : byID) {
        if (!visited.contains(id))
            parse.excluded_.insert(id);
    }
    return parse;
}

void PiParse::feed(const JSON& record) {
    if (isType(record, "session"))
        return;
    // Handled before the branch check, so a session name counts whichever branch its record hangs
    // on. An empty or missing name takes the title away again.
    if (isType(record, "session_info")) {
        const auto* name = record.stringMember("name");
        if (name && !name->empty())
            held_.title = *name;
        else
            held_.title.reset();
    }
    // A record without an id can't be placed on a branch: it is taken in and leaves leaf_ as it
    // was.
    if (const auto* id = record.stringMember("id")) {
        // Leaving before leaf_ moves matters: the next record of the active branch is compared
        // with its real parent, not with a skipped one.
        if (excluded_.contains(*id))
            return;
        // With leaf_ at B, a record whose parent is A means the session went back to A. Entries
        // made from B are already in held_ and are not taken out here, so the flag asks for a
        // re-read and then stays set. The first record, and the first after a seam, have no leaf
        // to compare with.
        if (leaf_) {
            const auto* parent = record.stringMember("parentId");
            if (!parent || *parent != *leaf_)
                needsFullReset_ = true;
        }
        leaf_ = *id;
    }
    std::optional<Date> time = recordTime(record);
    const auto* type = record.stringMember("type");
    if (!type)
        return;
    if (*type == "model_change") {
        // A record without a modelId clears the model, and the next assistant message that names
        // one then fills it in.
        status_.model = stringOf(record, "modelId");
    } else if (*type == "thinking_level_change") {
        status_.effort = stringOf(record, "thinkingLevel");
    } else if (*type == "compaction") {
        addEvent(RecordEvent(RecordEvent::Kind::compacted, "Conversation compacted",
                             stringOf(record, "summary")),
                 time);
    } else if (*type == "branch_summary") {
        addEvent(
            RecordEvent(RecordEvent::Kind::other, "Branch summary", stringOf(record, "summary")),
            time);
    } else if (*type == "custom_message") {
        addCustom(record, time);
    } else if (*type == "message") {
        if (const JSON* message = record.member("message")) {
            addMessage(*message, time);
            // Only conversation messages count as activity, and one without a usable time keeps
            // the earlier value.
            if (time)
                held_.lastActivity = time;
        }
    }
}

Transcript PiParse::transcript() const {
    // The running step is set on the copy, from the calls open at this moment, so held_ carries no
    // step that goes stale when a call closes.
    Transcript out = held_;
    if (auto last = openCalls_.last())
        out.runningStep = last->second;
    else
        out.runningStep.reset();
    return out;
}

// The skipped records may hold the results of open calls, which would otherwise seem to run on.
// They may also hold the next record's parent, and without the reset of leaf_ feed would take the
// gap for a change of branch.
void PiParse::clearOpenCallsAtSeam() {
    openCalls_.removeAll();
    leaf_.reset();
}

TrimResult PiParse::trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
    // From here on, a record with a formerly excluded id is no longer skipped; feed checks it
    // against leaf_ like any other.
    excluded_.clear();
    return trimEntries(held_.entries, maxEntries, maxBytes);
}

void PiParse::addEvent(RecordEvent event, std::optional<Date> time, bool isError) {
    held_.entries.push_back(TranscriptEntry::fromEvent(std::move(event), time, isError));
}

void PiParse::addMessage(const JSON& message, std::optional<Date> time) {
    const auto* role = message.stringMember("role");
    if (!role)
        return;
    if (*role == "user") {
        addUser(message, time);
    } else if (*role == "assistant") {
        addAssistant(message, time);
    } else if (*role == "toolResult") {
        addToolResult(message, time);
    } else if (*role == "bashExecution") {
        addShell(message, time);
    } else if (*role == "custom") {
        addCustom(message, time);
    } else if (*role == "compactionSummary" || *role == "branchSummary") {
        addEvent(RecordEvent(RecordEvent::Kind::compacted, "Conversation summary",
                             stringOf(message, "summary")),
                 time);
    }
}

void PiParse::addUser(const JSON& message, std::optional<Date> time) {
    const JSON* content = message.member("content");
    std::string text = contentText(content);
    // A message with the user role may carry a task notice or messages from peers instead of typed
    // text, so these are tried first. They get rows of their own and leave the first and last user
    // prompt alone.
    if (std::optional<TaskNotice> notice = TaskNotice::parse(text)) {
        held_.entries.push_back(TranscriptEntry::fromTask(std::move(*notice), time));
    } else if (auto peers = PeerMessage::parse(text); peers && !peers->empty()) {
        for (auto& peer : *peers)
            held_.entries.push_back(TranscriptEntry::fromPeer(std::move(peer), time));
    } else {
        std::string cleaned = cleanUserText(text);
        std::vector<MessageAttachment> attached = images(content);
        // A message of images alone still needs a row with text: two images give "Image 1, Image
        // 2".
        if (cleaned.empty() && !attached.empty()) {
            for (const auto& image : attached) {
                if (!cleaned.empty())
                    cleaned += ", ";
                cleaned += image.label;
            }
        }
        if (!cleaned.empty()) {
            held_.entries.push_back(TranscriptEntry(EntryRole::user, cleaned, std::nullopt, time,
                                                    false, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, attached));
            // A slash command is not what the user asked the agent: titles and "asked" texts
            // come from real prompts.
            if (!isSlashCommand(cleaned)) {
                if (!held_.firstUserPrompt)
                    held_.firstUserPrompt = cleaned;
                held_.lastUserPrompt = cleaned;
            }
        }
    }
    // Reached for notices and peer messages too. Each user message starts a new turn, so the last
    // error and any calls still open belong to the turn before.
    held_.turnFinished = false;
    held_.errorMessage.reset();
    openCalls_.removeAll();
}

void PiParse::addAssistant(const JSON& message, std::optional<Date> time) {
    // Both values are taken before the parts are added, for the error handling below: the size
    // tells whether this message added a row, and lastSaid allows the earlier reply to be put
    // back.
    const std::size_t before = held_.entries.size();
    const std::optional<std::string> lastSaid = held_.lastAssistantMessage;
    // Only fills a gap; a model already set by a model_change record stays.
    if (!status_.model)
        status_.model = stringOf(message, "model");
    if (const auto* level = message.stringMember("thinkingLevel"))
        status_.effort = *level;
    // The newest message's counts replace the old figure and are not added to it. Input 1200,
    // output 300, cacheRead 5000 and no cacheWrite give 6500. A count that is missing or not whole
    // adds 0, and usage without "input" leaves the figure alone.
    if (const JSON* usage = message.member("usage"); usage && usage->member("input")) {
        std::int64_t used = 0;
        for (const char* key : {"input", "output", "cacheRead", "cacheWrite"})
            used = saturatingAdd(used, wholeNumber(usage->member(key)).value_or(0));
        status_.contextUsed = used;
    }
    if (const JSON::Array* parts = message.arrayMember("content")) {
        for (const JSON& part : *parts) {
            if (isType(part, "text")) {
                const auto* text = part.stringMember("text");
                if (text && !text->empty()) {
                    held_.entries.push_back(
                        TranscriptEntry(EntryRole::assistant, *text, std::nullopt, time));
                    held_.lastAssistantMessage = *text;
                }
            } else if (isType(part, "thinking")) {
                const auto* thinking = part.stringMember("thinking");
                if (thinking && !thinking->empty())
                    addEvent(RecordEvent(RecordEvent::Kind::other, "Thinking", *thinking), time);
            } else if (isType(part, "toolCall")) {
                std::string name = stringOf(part, "name").value_or("tool");
                const JSON* arguments = part.member("arguments");
                JSON input = arguments ? *arguments : JSON();
                std::string summary = ToolSummary::describe(name, input);
                std::optional<std::vector<FileDiff>> diffs = callDiffs(name, input);
                TranscriptEntry entry(EntryRole::tool, summary, name, time, false,
                                      ToolSummary::fullDetail(input), std::nullopt, std::nullopt,
                                      std::nullopt, {}, diffs.value_or(std::vector<FileDiff>{}));
                // The id ties this row to the separate row that addToolResult adds for the same
                // call.
                entry.toolID = stringOf(part, "id");
                held_.entries.push_back(std::move(entry));
                // A call without an id gets its row but is not opened, since no result could close
                // it.
                if (const auto* id = part.stringMember("id"))
                    openCalls_.open(*id, summary);
            }
        }
    }
    std::string stopReason = stringOf(message, "stopReason").value_or("");
    // Any other stop reason, or none, leaves the turn running, as when the agent waits for a
    // tool's result.
    held_.turnFinished = stopReason == "stop" || stopReason == "length" || stopReason == "error" ||
                         stopReason == "aborted";
    if (stopReason == "error" || stopReason == "aborted") {
        std::string error = errorText(message, stopReason);
        held_.errorMessage = error;
        // A failed request may carry its error as its text too: the error is then said once, as
        // the error row, and it is not the agent's last reply.
        TranscriptEntry row =
            TranscriptEntry::fromEvent(RecordEvent(RecordEvent::Kind::warning, error), time, true);
        // The size test proves that the last row came from this message. Without it an earlier
        // reply with the same words could be overwritten, or back() called on an empty list.
        if (held_.entries.size() > before && held_.entries.back().role == EntryRole::assistant &&
            held_.entries.back().text.str() == error) {
            held_.entries.mutableBack() = std::move(row);
            held_.lastAssistantMessage = lastSaid;
        } else {
            held_.entries.push_back(std::move(row));
        }
    }
    if (held_.turnFinished)
        openCalls_.removeAll(); // the turn is over: none of its calls runs any more
}

void PiParse::addToolResult(const JSON& message, std::optional<Date> time) {
    std::optional<std::string> callID = stringOf(message, "toolCallId");
    // Closing the call lets transcript() fall back to the newest call that is still open, if there
    // is one.
    if (callID)
        openCalls_.close(*callID);
    bool isError = message.boolMember("isError").value_or(false);
    const JSON* content = message.member("content");
    TranscriptEntry entry(EntryRole::tool, "", stringOf(message, "toolName"), time, isError);
    entry.toolID = callID;
    entry.toolResult =
        ToolResult(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   content ? *content : JSON(), isError, std::nullopt, resultParts(content));
    held_.entries.push_back(std::move(entry));
    // The agent has yet to respond to the result, so the turn goes on.
    held_.turnFinished = false;
}

// One record gives two rows: for "ls", a user row "!ls" and a tool row "Ran ls" with the output
// and the exit code.
void PiParse::addShell(const JSON& message, std::optional<Date> time) {
    std::string command = stringOf(message, "command").value_or("Shell command");
    std::optional<std::int64_t> exitCode = wholeNumber(message.member("exitCode"));
    // A missing exit code alone is not a failure: it takes cancelled set to true or a code other
    // than 0.
    bool failed = message.boolMember("cancelled") == std::optional<bool>(true) ||
                  (exitCode && *exitCode != 0);
    std::string prompt = "!" + command;
    held_.entries.push_back(TranscriptEntry(EntryRole::user, prompt, std::nullopt, time, false,
                                            std::nullopt, std::nullopt, std::nullopt,
                                            RecordEvent(RecordEvent::Kind::shell, command)));
    TranscriptEntry ran(EntryRole::tool, "Ran " + command, "bash", time, failed);
    ran.toolResult = ToolResult(std::nullopt, exitCode, stringOf(message, "output"), std::nullopt,
                                std::nullopt, JSON(), failed, message.boolMember("truncated"));
    held_.entries.push_back(std::move(ran));
    // The user's own shell command, run without the agent: not a prompt.
    held_.turnFinished = true;
}

// Serves both custom_message records and messages with the custom role, reading the same members
// from whichever object it is given.
void PiParse::addCustom(const JSON& message, std::optional<Date> time) {
    // Only an explicit false hides the message; without the member it is shown.
    if (message.boolMember("display") == std::optional<bool>(false))
        return;
    addEvent(RecordEvent(RecordEvent::Kind::other,
                         stringOf(message, "customType").value_or("Extension"),
                         contentText(message.member("content"))),
             time);
}

namespace PiReader {

Transcript read(const std::string& path) {
    return parse(readJSONLines(path));
}

Transcript parse(const std::vector<JSON>& records) {
    // fresh needs the complete list before the first feed, because the last record decides which
    // branch is active.
    PiParse parse = PiParse::fresh(records);
    for (const JSON& record : records)
        parse.feed(record);
    return parse.transcript();
}

} // namespace PiReader

} // namespace tolvan
