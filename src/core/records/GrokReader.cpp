/*
 * Turns the records of a chat history into a transcript. Records pass through feed one by one,
 * which sorts them by type: prompts go to addUser, which hands the reminder blocks inside them to
 * addReminder, while tool calls add an entry and, when they carry an id, an open call that a later
 * tool_result closes. Entries gather in held, and transcript() works on a copy of it, reading the
 * pending state from the calls still open. Records must be fed in file order, since closing a
 * call, starting a turn and skipping a repeated goal all depend on what came before.
 */
#include "core/records/GrokReader.hpp"

#include "agentkit/RecordEvent.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/Strings.hpp"
#include "agentkit/TaskNotice.hpp"
#include "agentkit/tools/FileDiff.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "core/records/RecordFiles.hpp"
#include "platform/Text.hpp"

#include <charconv>

namespace tolvan {

namespace {

using strings::trimSpacesAndTabs;
using strings::trimWhitespace;

// A summary is a few hundred bytes; anything far larger is not one.
constexpr std::size_t summaryLimit = 1 << 20;

// A text shorter than the prefix is simply unequal, because substr stops at the end of the text.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Pieces of `text` between every occurrence of `separator`, empty pieces kept.
std::vector<std::string_view> splitOn(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            pieces.push_back(text);
            return pieces;
        }
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

// Drops only lines of length zero; a line of spaces stays. The results are views into `text`, so
// the caller keeps that text alive.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::string_view line : strings::split(text, '\n'))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The value of the first line that starts with "<name>:", trimmed of spaces and tabs.
std::optional<std::string> field(std::string_view name, std::string_view text) {
    for (std::string_view line : nonEmptyLines(text))
        if (line.size() > name.size() && startsWith(line, name) && line[name.size()] == ':')
            return std::string(trimSpacesAndTabs(line.substr(name.size() + 1)));
    return std::nullopt;
}

// A decimal integer, optionally signed, and nothing else.
std::optional<std::int64_t> decimal(std::string_view text) {
    // from_chars accepts a minus sign but no plus sign, so a leading plus is removed first: "+7"
    // gives 7.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must use up the whole text, so "12a" gives nothing rather than 12. A number too
    // large for 64 bits reports an error and gives nothing too.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// True when every character is a number in some script.
bool allNumeric(std::string_view text) {
    // Without this check an empty text would pass, and an image line such as ".png" would count as
    // numbered.
    if (text.empty())
        return false;
    while (!text.empty()) {
        // A sequence cut off at the end of the text claims more bytes than remain; the minimum
        // keeps remove_prefix within bounds.
        std::size_t length = std::min(sequenceLength(text.front()), text.size());
        if (!text::isNumeric(text.substr(0, length)))
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// Arguments and inputs may come as JSON text inside a string.
JSON decodedArguments(const JSON* value) {
    if (!value)
        return JSON();
    if (const auto* text = value->asString())
        if (std::optional<JSON> decoded = JSON::parse(*text, std::nothrow))
            return std::move(*decoded);
    return *value;
}

} // namespace

// Each element of the array gives one question and each option one choice, even when their fields
// are missing, so positions in the result match positions in the input.
std::vector<Question> questionsOfToolInput(const JSON& input) {
    std::vector<Question> out;
    const JSON::Array* items = input.arrayMember("questions");
    if (!items)
        return out;
    for (const JSON& item : *items) {
        Question question;
        if (const auto* id = item.stringMember("id"))
            question.id = *id;
        if (const auto* header = item.stringMember("header"))
            question.header = *header;
        if (const auto* text = item.stringMember("question"))
            question.text = *text;
        if (const JSON::Array* options = item.arrayMember("options"))
            for (const JSON& option : *options) {
                QuestionOption choice;
                if (const auto* label = option.stringMember("label"))
                    choice.label = *label;
                if (const auto* detail = option.stringMember("description"))
                    choice.detail = *detail;
                question.options.push_back(std::move(choice));
            }
        question.multiSelect = item.boolMember("multiSelect").value_or(false);
        out.push_back(std::move(question));
    }
    return out;
}

GrokParse GrokParse::fresh(std::span<const JSON>) {
    return GrokParse();
}

void GrokParse::clearOpenCallsAtSeam() {
    openCalls.removeAll();
}

// Only the entries are handed over for trimming; the first and last prompt and the last assistant
// message in held are kept even when their entries go.
TrimResult GrokParse::trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
    return trimEntries(held.entries, maxEntries, maxBytes);
}

// Records without a string "type", and those of a type not named here, change nothing.
void GrokParse::feed(const JSON& record) {
    const auto* typeText = record.stringMember("type");
    if (!typeText)
        return;
    const std::string_view type = *typeText;
    if (type == "user") {
        if (const auto* text = record.stringMember("content")) {
            addUser(*text);
            return;
        }
        // Content may also be a list of parts. Their texts are joined by line breaks, so "a" and
        // "b" give "a\nb", and parts without text are passed over. The flag, rather than a test
        // for an empty string, decides on the break, so an empty first part still counts as a
        // line.
        std::string joined;
        bool first = true;
        if (const JSON::Array* parts = record.arrayMember("content"))
            for (const JSON& part : *parts)
                if (const auto* text = part.stringMember("text")) {
                    if (!first)
                        joined += '\n';
                    joined += *text;
                    first = false;
                }
        addUser(joined);
    } else if (type == "assistant") {
        const auto* content = record.stringMember("content");
        // One text for the entry and the last message: a long reply is not held twice.
        SharedString text(
            trimWhitespace(content ? std::string_view(*content) : std::string_view()));
        if (!text.empty()) {
            // The copy for the last message has to be taken before the entry moves the text away.
            // A reply without text adds no entry, yet its tool calls are still read below.
            held.lastAssistantMessage = text;
            held.entries.push_back(TranscriptEntry(EntryRole::assistant, std::move(text)));
        }
        if (const JSON::Array* calls = record.arrayMember("tool_calls"))
            for (const JSON& call : *calls)
                addToolCall(call);
    } else if (type == "backend_tool_call") {
        addBackendCall(record);
    } else if (type == "tool_result") {
        // Only the id matters here: the result's content is not kept, and the entry made for the
        // call stays as it was.
        if (const auto* id = record.stringMember("tool_call_id"))
            openCalls.close(*id);
    }
}

// Accepts two shapes: name and arguments nested under "function", or placed directly on the call.
// The nested value wins, and each of the two falls back on its own, so a nested name can go with
// outer arguments.
void GrokParse::addToolCall(const JSON& call) {
    const JSON* function = call.member("function");
    const auto* functionName = function ? function->stringMember("name") : nullptr;
    const auto* ownName = call.stringMember("name");
    std::string name = functionName ? std::string(*functionName)
                       : ownName    ? std::string(*ownName)
                                    : std::string("tool");
    const JSON* raw = function ? function->member("arguments") : nullptr;
    if (!raw)
        raw = call.member("arguments");
    JSON arguments = decodedArguments(raw);
    std::vector<FileDiff> diffs =
        FileDiff::changes(name, arguments).value_or(std::vector<FileDiff>());
    held.entries.push_back(TranscriptEntry(EntryRole::tool, ToolSummary::describe(name, arguments),
                                           name, std::nullopt, false,
                                           ToolSummary::fullDetail(arguments), std::nullopt,
                                           std::nullopt, std::nullopt, {}, std::move(diffs)));
    // This comes last because the name and arguments are moved into the open call after the entry
    // has used them. A call without an id still shows in the transcript but is not opened, as no
    // result could be matched to it.
    if (const auto* id = call.stringMember("id"))
        openCalls.open(*id, OpenCall{std::move(name), std::move(arguments)});
}

// Adds an entry only. No call is opened, so a backend call does not show up as pending or as the
// running step. The name is taken from "name", then "tool_type", then the fixed word "search".
void GrokParse::addBackendCall(const JSON& record) {
    const JSON* kind = record.member("kind");
    const auto* ownName = kind ? kind->stringMember("name") : nullptr;
    const auto* toolType = kind ? kind->stringMember("tool_type") : nullptr;
    std::string name = ownName    ? std::string(*ownName)
                       : toolType ? std::string(*toolType)
                                  : std::string("search");
    JSON input = decodedArguments(kind ? kind->member("input") : nullptr);
    held.entries.push_back(TranscriptEntry(EntryRole::tool, ToolSummary::describe(name, input),
                                           name, std::nullopt, false,
                                           ToolSummary::fullDetail(input)));
}

// One user record can carry reminders, a compaction note, an interruption, an image list and a
// prompt. They are handled in that order, and only a real prompt reaches the end, where the turn
// changes.
void GrokParse::addUser(std::string_view text) {
    std::string_view trimmed = trimWhitespace(text);
    // The whole text must equal this placeholder; a prompt that merely contains it goes on.
    // Returning here leaves open calls and the last prompt alone.
    if (trimmed == "[Image extracted from tool result above]")
        return;

    static constexpr std::string_view open = "<system-reminder>";
    static constexpr std::string_view close = "</system-reminder>";
    // Reminders are taken in the order they appear, each search starting after the previous
    // closing tag. An opening tag without a closing one ends the scan and adds nothing.
    for (std::size_t from = 0;;) {
        std::size_t start = text.find(open, from);
        if (start == std::string_view::npos)
            break;
        std::size_t end = text.find(close, start + open.size());
        if (end == std::string_view::npos)
            break;
        addReminder(text.substr(start + open.size(), end - start - open.size()));
        from = end + close.size();
    }

    if (startsWith(trimmed, "This session is being continued from a previous conversation")) {
        std::optional<std::string> summary;
        // The 8 is the length of "Summary:", so the summary is all that follows its first
        // occurrence. Without that word the entry is still added, with no summary.
        if (std::size_t at = trimmed.find("Summary:"); at != std::string_view::npos)
            summary = std::string(trimWhitespace(trimmed.substr(at + 8)));
        held.entries.push_back(TranscriptEntry::fromEvent(
            RecordEvent(RecordEvent::Kind::compacted, "Conversation compacted", summary),
            std::nullopt));
        // The continuation text is not a prompt: it leaves the first and last prompt and the open
        // calls untouched.
        return;
    }
    // There is no return here, so whatever remains of this text after cleaning still becomes a
    // user entry below the "Interrupted" one.
    if (startsWith(trimmed, "The user interrupted the previous turn"))
        held.entries.push_back(TranscriptEntry(EntryRole::system, "Interrupted"));

    std::vector<MessageAttachment> images;
    if (std::optional<std::string> list = tagged("image_files", text)) {
        for (std::string_view line : nonEmptyLines(*list)) {
            // A listed line looks like "1. /tmp/a.png": the text before the first dot is "1" and
            // the path is the trimmed rest. In "/tmp/a.png" the part before the dot is not
            // numeric, so the line is skipped.
            std::size_t dot = line.find('.');
            if (dot == std::string_view::npos || !allNumeric(line.substr(0, dot)))
                continue;
            MessageAttachment image;
            image.kind = MessageAttachment::Kind::image;
            // Labels count the accepted images and ignore the numbers in the list, so lines
            // numbered 3 and 7 become "Image 1" and "Image 2".
            image.label = "Image " + std::to_string(images.size() + 1);
            image.path = std::string(trimSpacesAndTabs(line.substr(dot + 1)));
            images.push_back(std::move(image));
        }
    }
    // The image tags are renamed to reminder tags so that cleanUserText meets the list as one more
    // reminder block. The images were already read from the original text above.
    std::string unlisted =
        strings::replaceAll(strings::replaceAll(text, "<image_files>", "<system-reminder>"),
                            "</image_files>", "</system-reminder>");
    std::string cleaned = cleanUserText(unlisted);
    // A prompt made only of images is shown under the label of the first one, for example "Image
    // 1", so it still counts as a prompt.
    if (cleaned.empty() && !images.empty())
        cleaned = images.front().label;
    // Text with nothing left after cleaning is no prompt, so the calls of the running turn stay
    // open.
    if (cleaned.empty())
        return;
    held.entries.push_back(TranscriptEntry(EntryRole::user, cleaned, std::nullopt, std::nullopt,
                                           false, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::move(images)));
    // The user's prompt starts a new turn: calls the turn before left open run no more.
    openCalls.removeAll();
    if (!held.firstUserPrompt)
        held.firstUserPrompt = cleaned;
    held.lastUserPrompt = cleaned;
}

// Tries the known forms in turn, and the first that matches decides. A reminder of another form
// adds no entry.
void GrokParse::addReminder(std::string_view raw) {
    std::string_view text = trimWhitespace(raw);

    if (startsWith(text, "While you were idle,")) {
        std::vector<std::string_view> tasks = splitOn(text, "=== Task ");
        // Piece 0 is the introduction before the first task marker, so tasks start at 1. One
        // reminder can report several tasks, each with its own entry.
        for (std::size_t i = 1; i < tasks.size(); ++i) {
            std::vector<std::string_view> parts = splitOn(tasks[i], "=== Output ===");
            std::string_view header = parts[0];
            std::optional<std::string> output;
            if (parts.size() > 1)
                output = std::string(trimWhitespace(parts[1]));
            std::string command = field("Command", header).value_or("Subagent");
            // A leading tag in brackets is dropped: "[explore] Find callers" becomes "Find
            // callers".
            if (startsWith(command, "[") && command.find(']') != std::string::npos)
                command = std::string(
                    trimSpacesAndTabs(std::string_view(command).substr(command.find(']') + 1)));
            std::optional<std::string> status;
            if (std::optional<std::string> value = field("Status", header))
                status = text::lowercased(*value);
            std::optional<std::int64_t> exitCode;
            if (std::optional<std::string> value = field("Exit Code", header))
                exitCode = decimal(*value);
            TaskNotice notice;
            notice.kind = TaskNotice::Kind::agent;
            notice.title = command;
            // A missing status reads as "finished" in the summary only; notice.status stays empty,
            // so the two can be told apart.
            notice.summary = "Agent \"" + command + "\" " + status.value_or("finished");
            notice.status = status;
            notice.exitCode = exitCode;
            notice.result = std::move(output);
            held.entries.push_back(TranscriptEntry::fromTask(std::move(notice), std::nullopt));
        }
        return;
    }

    if (startsWith(text, "Background task \"")) {
        std::vector<std::string_view> lines = nonEmptyLines(text);
        std::string_view first = lines.empty() ? std::string_view() : lines.front();
        std::optional<std::string> description;
        for (std::string_view line : lines)
            if (startsWith(line, "Description:")) {
                // The description is set to an empty string first and then to the first piece
                // between bars that is not blank: "Description: | run tests | x" gives "run
                // tests". If every piece is blank it stays empty, and the title below falls back
                // to the first line.
                description.emplace();
                for (std::string_view piece : strings::split(line.substr(12), '|'))
                    if (std::string_view t = trimSpacesAndTabs(piece); !t.empty()) {
                        description = std::string(t);
                        break;
                    }
                break;
            }
        std::optional<std::int64_t> exitCode;
        if (std::size_t at = first.find("exit code: "); at != std::string_view::npos) {
            std::string_view rest = first.substr(at + 11);
            std::size_t length = 0;
            // Collects minus signs and numeric characters up to the first other character, so
            // "exit code: 137)" gives "137". Whole UTF-8 characters are stepped over, and decimal
            // then turns down anything that is not a plain number, such as "1-2" or digits of
            // another script.
            while (length < rest.size()) {
                std::size_t size = std::min(sequenceLength(rest[length]), rest.size() - length);
                std::string_view c = rest.substr(length, size);
                if (c != "-" && !text::isNumeric(c))
                    break;
                length += size;
            }
            exitCode = decimal(rest.substr(0, length));
        }
        std::optional<std::string> status;
        // The order of this list decides, not the order in the line, when more than one of the
        // words occurs. The space in front keeps a word from matching inside a longer one, as in
        // "uncompleted".
        for (std::string_view word : {"completed", "failed", "killed", "stopped"})
            if (first.find(" " + std::string(word)) != std::string_view::npos) {
                status = std::string(word);
                break;
            }
        TaskNotice notice;
        notice.kind = TaskNotice::Kind::command;
        notice.title = description && !description->empty() ? *description : std::string(first);
        notice.summary = std::string(first);
        notice.status = std::move(status);
        notice.exitCode = exitCode;
        held.entries.push_back(TranscriptEntry::fromTask(std::move(notice), std::nullopt));
        return;
    }

    if (std::optional<std::string> monitor = tagged("monitor-event", text)) {
        std::string_view body = trimWhitespace(*monitor);
        std::string name = "Monitor";
        std::string event(body);
        // "[CI] build passed" gives the name "CI" and the event "build passed". Without a
        // bracketed start the name stays "Monitor" and the whole body is the event.
        std::size_t close = body.find(']');
        if (startsWith(body, "[") && close != std::string_view::npos) {
            name = std::string(body.substr(1, close - 1));
            event = std::string(trimSpacesAndTabs(body.substr(close + 1)));
        }
        TaskNotice notice;
        notice.kind = TaskNotice::Kind::monitor;
        notice.title = name;
        notice.summary = "Monitor event: \"" + name + "\"";
        notice.event = std::move(event);
        held.entries.push_back(TranscriptEntry::fromTask(std::move(notice), std::nullopt));
        return;
    }

    if (std::optional<std::string> goal = tagged("goal-state", text)) {
        std::optional<std::string> objective = field("Objective", *goal);
        // A goal without an objective is ignored and leaves shownGoal as it was.
        if (!objective || objective->empty())
            return;
        std::string status = "active";
        if (std::optional<std::string> value = field("Status", *goal))
            status = text::lowercased(*value);
        // A reminder that repeats the goal just shown adds nothing; a new status or objective
        // does. Tokens are not part of the key, so a changed count alone gives no new entry. Only
        // the latest key is kept, so going back to an earlier goal shows it again.
        std::string key = status + *objective;
        if (shownGoal == key)
            return;
        shownGoal = std::move(key);
        std::optional<std::string> tokens = field("Tokens", *goal);
        if (tokens) {
            if (tokens->find("| Elapsed:") != std::string::npos)
                tokens = strings::replaceAll(*tokens, " | Elapsed: ", " tokens \u00B7 ");
            else
                *tokens += " tokens";
        }
        held.entries.push_back(TranscriptEntry::fromEvent(
            RecordEvent(RecordEvent::Kind::goal, *objective, tokens, std::nullopt, status),
            std::nullopt));
    }
}

Transcript GrokParse::transcript() const {
    // Working on a copy keeps the derived fields out of held, so more records can be fed
    // afterwards and this can be called again.
    Transcript out = held;
    // A call still open means the turn is not over, whatever the last entry is. Only the one given
    // by last() is shown, even if several are open.
    if (std::optional<std::pair<std::string, OpenCall>> last = openCalls.last()) {
        const OpenCall& call = last->second;
        out.runningStep = ToolSummary::describe(call.name, call.arguments);
        out.turnFinished = false;
        // The tool's name alone tells a question from a permission request, by a case-sensitive
        // search for these words.
        if (call.name.find("ask") != std::string::npos ||
            call.name.find("question") != std::string::npos)
            out.pending = Pending{PendingQuestion{questionsOfToolInput(call.arguments)}};
        else
            out.pending = Pending{
                PendingPermission{call.name, ToolSummary::detail(call.name, call.arguments)}};
        return out;
    }
    const TranscriptEntry* lastTurn = out.lastTurnEntry();
    // With no call open, the turn is finished when its last entry is the assistant's. An empty
    // history therefore counts as unfinished.
    out.turnFinished = lastTurn && lastTurn->role == EntryRole::assistant;
    return out;
}

namespace GrokReader {

Transcript read(const std::string& directory) {
    std::vector<JSON> records = readJSONLines(directory + "/chat_history.jsonl");
    // The overlay has to follow parse, which builds a new transcript without looking at the
    // summary.
    Transcript transcript = parse(records);
    overlaySummary(transcript, directory);
    return transcript;
}

Transcript parse(std::span<const JSON> records) {
    GrokParse parser;
    for (const JSON& record : records)
        parser.feed(record);
    return parser.transcript();
}

void overlaySummary(Transcript& transcript, const std::string& directory) {
    std::optional<std::string> bytes =
        records::readSmallFile(directory + "/summary.json", summaryLimit);
    if (!bytes)
        return;
    std::optional<JSON> summary = JSON::parse(*bytes, std::nothrow);
    if (!summary)
        return;
    // generated_title is used only when session_summary is missing or not a string. An empty
    // session_summary does not fall back to it and leaves the title as it was.
    const auto* title = summary->stringMember("session_summary");
    if (!title)
        title = summary->stringMember("generated_title");
    if (title && !title->empty())
        transcript.title = *title;
    if (const auto* branch = summary->stringMember("head_branch"))
        transcript.branch = *branch;
    // A time that cannot be parsed leaves lastActivity unchanged.
    if (const auto* active = summary->stringMember("last_active_at"))
        if (std::optional<Date> time = parseDate(std::string_view(*active)))
            transcript.lastActivity = time;
}

} // namespace GrokReader

} // namespace tolvan
