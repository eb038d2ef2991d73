#include "core/records/ClaudeReader.hpp"

#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordEvent.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/Strings.hpp"
#include "agentkit/TaskNotice.hpp"
#include "agentkit/tools/FileDiff.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "core/records/GrokReader.hpp"
#include "core/records/TextPattern.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace tolvan {

namespace {

using strings::trimWhitespace;

/// A reply at least this long shares the record's text (see addAssistant): past the size of a
/// decode's shared chunks, it has a block of its own.
constexpr std::size_t sharedReply = 256 * 1024;

std::optional<Date> recordTime(const JSON& record) {
    if (const auto* stamp = record.stringMember("timestamp"))
        return parseDate(std::string_view(*stamp));
    return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string_view blockType(const JSON& block) {
    const auto* type = block.stringMember("type");
    return type ? std::string_view(*type) : std::string_view();
}

// Parenthesised key hints such as "(ctrl+o to expand)" in local command output.
const TextPattern& keyHintPattern() {
    static const TextPattern pattern(R"(\s*\((ctrl|shift|alt|option|cmd|esc)\+?[^)]*\))", true);
    return pattern;
}

// Lines as the user sees them: a CR LF pair is one character and does not end a line.
std::size_t pastedLineCount(std::string_view content) {
    std::size_t lines = 1;
    for (std::size_t i = 0; i < content.size(); ++i)
        if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r'))
            ++lines;
    return lines;
}

std::string_view trimNewlines(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

TranscriptEntry eventEntry(RecordEvent event, std::optional<Date> time, bool isError = false) {
    return TranscriptEntry::fromEvent(std::move(event), time, isError);
}

// A plan the user has answered stays in the conversation as its own row: while it waited it was
// read in the reply strip, and its call is no step of the turn's tools.
std::optional<TranscriptEntry> answeredPlan(const JSON& input, std::optional<Date> time) {
    const auto* plan = input.stringMember("plan");
    std::string text = plan ? std::string(trimWhitespace(*plan)) : std::string();
    if (text.empty())
        return std::nullopt;
    return eventEntry(
        RecordEvent(RecordEvent::Kind::proposedPlan, "Proposed plan", std::move(text)), time);
}

// A sub-agent's report ends with a footer for the agent that called it: a line "agentId: ...
// (use SendMessage ... to continue this agent)", then (newer versions, as a text block of its
// own) "worktreePath:" and "worktreeBranch:" lines and a <usage>...</usage> block of counts. The
// user is shown the report without it; a report whose last lines are anything else keeps them.
std::string_view withoutAgentFooter(std::string_view report) {
    bool inUsage = false;
    std::size_t end = report.size();
    for (;;) {
        std::size_t start = end == 0 ? std::string_view::npos : report.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = trimWhitespace(report.substr(start, end - start));
        if (inUsage) {
            inUsage = !startsWith(line, "<usage>");
        } else if (startsWith(line, "agentId: ")) {
            return report.substr(0, start);
        } else if (line.ends_with("</usage>")) {
            inUsage = !startsWith(line, "<usage>");
        } else if (!line.empty() && !startsWith(line, "worktreePath:") &&
                   !startsWith(line, "worktreeBranch:")) {
            return report;
        }
        if (start == 0)
            return report;
        end = start - 1;
    }
}

// A user record that the agent marks as a background task's notice.
bool isTaskOrigin(const JSON& record) {
    const JSON* message = record.member("message");
    for (const JSON* holder : {&record, message}) {
        const JSON* origin = holder ? holder->member("origin") : nullptr;
        const auto* kind = origin ? origin->stringMember("kind") : nullptr;
        if (kind && *kind == "task-notification")
            return true;
    }
    return false;
}

} // namespace

void RecordIDs::insert(std::string_view id) {
    open.push_back(std::hash<std::string_view>{}(id));
    if (open.size() == blockSize) {
        full.push_back(std::make_shared<const std::vector<std::uint64_t>>(std::move(open)));
        open.clear();
    }
}

bool RecordIDs::contains(std::string_view id) const {
    const std::uint64_t hash = std::hash<std::string_view>{}(id);
    auto in = [hash](const std::vector<std::uint64_t>& block) {
        return std::find(block.begin(), block.end(), hash) != block.end();
    };
    return in(open) ||
           std::any_of(full.begin(), full.end(), [&in](const auto& block) { return in(*block); });
}

bool RecordIDs::operator==(const RecordIDs& other) const {
    return open == other.open &&
           std::equal(full.begin(), full.end(), other.full.begin(), other.full.end(),
                      [](const auto& a, const auto& b) { return a == b || *a == *b; });
}

ClaudeParse ClaudeParse::fresh(std::span<const JSON>) {
    return ClaudeParse();
}

void ClaudeParse::clearOpenCallsAtSeam() {
    openCalls.removeAll();
    subagentCalls.clear();
}

TrimResult ClaudeParse::trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
    TrimResult trimmed = trimEntries(held.entries, maxEntries, maxBytes);
    droppedEntries += static_cast<std::size_t>(trimmed.dropped);
    if (textMessage && textMessageEntries >= static_cast<std::size_t>(trimmed.dropped))
        textMessageEntries -= static_cast<std::size_t>(trimmed.dropped);
    return trimmed;
}

void ClaudeParse::feed(const JSON& record) {
    const auto* typeText = record.stringMember("type");
    if (!typeText)
        return;
    const std::string_view type = *typeText;
    const bool sidechain = record.boolMember("isSidechain").value_or(false);
    if (const auto* id = record.stringMember("uuid"))
        noteRecordID(*id);

    if (type == "attachment") {
        if (!sidechain)
            addAttachment(record);
        return;
    }
    if (type == "system") {
        if (!sidechain)
            addSystem(record);
        return;
    }
    if (type == "pr-link" || type == "frame-link") {
        addLink(record, type);
        return;
    }
    if (type == "permission-mode") {
        const auto* mode = record.stringMember("permissionMode");
        if (!mode || *mode != "plan")
            planFile.reset();
        return;
    }
    if (type == "summary") {
        if (const auto* summary = record.stringMember("summary"))
            addSummary(*summary, record.stringMember("leafUuid"));
        return;
    }
    if ((type != "user" && type != "assistant") || sidechain)
        return;

    std::optional<Date> time = recordTime(record);
    if (const auto* branch = record.stringMember("gitBranch"); branch && !branch->empty())
        held.branch = *branch;
    if (time)
        held.lastActivity = time;
    const JSON* message = record.member("message");
    const JSON* content = message ? message->member("content") : nullptr;
    if (type == "assistant") {
        const std::size_t before = held.entries.size();
        addAssistant(content, message ? message->stringMember("id") : nullptr, time);
        if (record.boolMember("isApiErrorMessage").value_or(false)) {
            // Claude Code writes a failed request (overloaded, rate-limited, refused) as the
            // turn's last assistant message: its words are the error, not a reply.
            const bool said =
                held.entries.size() > before && held.entries.back().role == EntryRole::assistant;
            held.errorMessage = said ? held.entries.back().text.str()
                                     : std::string("The model's service returned an error");
            // The conversation shows it as an error, not as the agent's reply.
            TranscriptEntry row = TranscriptEntry::fromEvent(
                RecordEvent(RecordEvent::Kind::warning, *held.errorMessage), time, true);
            if (said)
                held.entries.mutableBack() = std::move(row);
            else
                held.entries.push_back(std::move(row));
        } else if (held.entries.size() > before) {
            held.errorMessage.reset(); // a retry that went through
        }
    } else
        addUserMessage(record, content, time);
}

// ---- titles ----

// Older versions write summaries of earlier sessions of the project at the top of a new session
// file; only one whose last record is in this file describes this session. Its record may come
// before the summary or after it (a resumed session copies the earlier records into its file).
void ClaudeParse::addSummary(std::string_view summary, const SharedString* leaf) {
    if (leaf == nullptr)
        return;
    std::size_t order = ++summaries;
    if (recordIDs.contains(*leaf)) {
        useSummary(order, std::string(summary));
    } else if (auto found = pendingSummaries.find(std::string_view(*leaf));
               found != pendingSummaries.end()) {
        found->second = {order, std::string(summary)};
    } else if (pendingSummaries.size() < maximumPendingSummaries) {
        pendingSummaries.emplace(std::string(*leaf), PendingSummary{order, std::string(summary)});
    }
}

void ClaudeParse::noteRecordID(std::string_view id) {
    recordIDs.insert(id);
    if (pendingSummaries.empty())
        return;
    if (auto found = pendingSummaries.find(id); found != pendingSummaries.end()) {
        useSummary(found->second.order, std::move(found->second.text));
        pendingSummaries.erase(found);
    }
}

void ClaudeParse::useSummary(std::size_t order, std::string text) {
    // The last summary in the file wins, whenever its record turns up.
    if (titleOrder && *titleOrder > order)
        return;
    titleOrder = order;
    held.title = std::move(text);
}

// ---- assistant messages and tool calls ----

void ClaudeParse::addAssistant(const JSON* content, const SharedString* messageID,
                               std::optional<Date> time) {
    const JSON::Array* blocks = content ? content->asArray() : nullptr;
    if (!blocks)
        return;
    auto trimmedText = [](const JSON& block) {
        const auto* raw = block.stringMember("text");
        return trimWhitespace(raw ? std::string_view(*raw) : std::string_view());
    };
    // The line's blocks in the kinds its shape is compared in; a call is held as an entry of its
    // own, so a line with one is never the earlier form of another.
    std::string shape;
    for (const JSON& block : *blocks) {
        std::string_view type = blockType(block);
        if (type == "text")
            shape += trimmedText(block).empty() ? "" : "t";
        else if (type == "tool_use")
            shape += 'c';
        else if (!type.empty())
            shape += 'x';
    }
    // Claude Code writes each of a message's blocks on a line of its own under the message's id,
    // and may write the message again as it goes on. A line is the previous line of that id
    // written again only when, with nothing held after that line, its blocks start as that
    // line's did and its first texts repeat that line's texts, each as it was or carried on:
    // they are then the newer forms of those texts. Any other text is a further block of the
    // message (the next text block on a line of its own, a text after a thinking block, a second
    // text of one line) and is added.
    std::size_t again = 0;
    if (messageID && textMessage && *textMessage == *messageID &&
        textMessageEntries == held.entries.size() &&
        textMessageShape.find('c') == std::string::npos && shape.starts_with(textMessageShape)) {
        again = static_cast<std::size_t>(std::ranges::count(textMessageShape, 't'));
        // Only texts are written again; anything else held since (an error's row) stays.
        if (again > held.entries.size())
            again = 0;
        std::size_t next = held.entries.size() - again;
        for (const JSON& block : *blocks) {
            if (again == 0 || next == held.entries.size())
                break;
            if (blockType(block) != "text" || trimmedText(block).empty())
                continue;
            const TranscriptEntry& earlier = held.entries[next++];
            if (earlier.role != EntryRole::assistant ||
                !trimmedText(block).starts_with(earlier.text.view()))
                again = 0;
        }
    }
    std::size_t replacing = held.entries.size() - again;
    for (const JSON& block : *blocks) {
        std::string_view type = blockType(block);
        if (type == "text") {
            const std::string_view trimmed = trimmedText(block);
            if (trimmed.empty())
                continue;
            const auto* raw = block.stringMember("text");
            // A long reply shares the record's own text (trimmed, as a slice of it), so its
            // entry and the last message hold it once between them and no copy is made; a short
            // one is copied, so that it keeps no block of the record's other texts alive.
            SharedString text =
                raw->size() >= sharedReply
                    ? raw->slice(static_cast<std::size_t>(trimmed.data() - raw->data()),
                                 trimmed.size())
                    : SharedString(trimmed);
            held.lastAssistantMessage = text;
            TranscriptEntry entry(EntryRole::assistant, std::move(text), std::nullopt, time);
            if (again > 0) {
                held.entries.replace(replacing++, std::move(entry));
                --again;
            } else {
                held.entries.push_back(std::move(entry));
            }
            turnEnded = false;
        } else if (type == "tool_use") {
            addToolUse(block, time);
            turnEnded = false;
        }
    }
    if (messageID) {
        textMessage = std::string(*messageID);
        textMessageEntries = held.entries.size();
        textMessageShape = std::move(shape);
    } else {
        textMessage.reset();
    }
}

void ClaudeParse::addToolUse(const JSON& block, std::optional<Date> time) {
    const auto* nameText = block.stringMember("name");
    std::string name = nameText ? std::string(*nameText) : std::string("tool");
    const JSON* inputMember = block.member("input");
    JSON input = inputMember ? *inputMember : JSON();
    std::string text = ToolSummary::describe(name, input);
    const auto* id = block.stringMember("id");

    const std::size_t step = droppedEntries + held.entries.size();
    std::vector<Question> asked;
    if (name == "AskUserQuestion")
        asked = ClaudeReader::questions(input);
    if (!asked.empty()) {
        // The questions are the conversation's own row, as the user saw them asked; their
        // answers follow when the result comes.
        std::string title = asked.front().text;
        held.entries.push_back(
            eventEntry(RecordEvent(RecordEvent::Kind::questionAsked, std::move(title), std::nullopt,
                                   std::nullopt, std::nullopt, std::move(asked)),
                       time));
    } else if (TranscriptEntry::isSubagentTool(name)) {
        const auto* prompt = input.stringMember("prompt");
        std::optional<std::string> detail =
            prompt ? std::optional<std::string>(*prompt) : ToolSummary::fullDetail(input);
        TranscriptEntry entry(EntryRole::tool, text, name, time, false, std::move(detail));
        if (id) {
            entry.toolID = *id;
            subagentCalls.insert_or_assign(*id, SubagentCall{name, text});
        }
        held.entries.push_back(std::move(entry));
    } else {
        std::vector<FileDiff> diffs =
            FileDiff::changes(name, input).value_or(std::vector<FileDiff>());
        held.entries.push_back(TranscriptEntry(EntryRole::tool, text, name, time, false,
                                               ToolSummary::fullDetail(input), std::nullopt,
                                               std::nullopt, std::nullopt, {}, std::move(diffs)));
    }
    if (id) {
        auto early = earlyResults.find(std::string_view(*id));
        if (early != earlyResults.end())
            earlyResults.erase(early);
        else
            openCalls.open(*id, OpenCall{std::move(name), std::move(input), time, step});
    }
}

void ClaudeParse::addReport(const JSON* content, const std::string& id, std::optional<Date> time) {
    auto found = subagentCalls.find(id);
    if (found == subagentCalls.end())
        return;
    SubagentCall call = std::move(found->second);
    subagentCalls.erase(found);

    std::string report;
    if (const auto* text = content ? content->asString() : nullptr) {
        report = *text;
    } else if (const JSON::Array* parts = content ? content->asArray() : nullptr) {
        bool first = true;
        for (const JSON& part : *parts) {
            const auto* text = part.stringMember("text");
            if (blockType(part) != "text" || !text)
                continue;
            if (!first)
                report += "\n\n";
            report += *text;
            first = false;
        }
    }
    std::string trimmed(trimWhitespace(withoutAgentFooter(trimWhitespace(report))));
    if (trimmed.empty())
        return;
    TranscriptEntry entry(EntryRole::tool, std::move(call.text), std::move(call.name), time);
    entry.toolID = id;
    entry.report = std::move(trimmed);
    held.entries.push_back(std::move(entry));
}

// ---- user messages ----

void ClaudeParse::addUserMessage(const JSON& record, const JSON* content,
                                 std::optional<Date> time) {
    if (record.boolMember("isCompactSummary").value_or(false)) {
        addCompactSummary(content, time);
        return;
    }
    if (record.boolMember("isMeta").value_or(false)) {
        addMeta(content, time);
        return;
    }
    if (!content)
        return;
    const bool taskOrigin = isTaskOrigin(record);
    if (const auto* text = content->asString()) {
        scheduledPrompt = false;
        addUser(*text, time, 0, taskOrigin);
        return;
    }
    const JSON::Array* blocks = content->asArray();
    if (!blocks)
        return;
    bool hasText = false, hasResult = false;
    std::size_t images = 0;
    for (const JSON& block : *blocks) {
        std::string_view type = blockType(block);
        hasText = hasText || type == "text";
        hasResult = hasResult || type == "tool_result";
        images += type == "image" ? 1 : 0;
    }
    if (hasText)
        scheduledPrompt = false;
    // A message that carries results belongs to the running turn; only the user's own message
    // starts a new one.
    const bool endsTurn = !hasResult;
    if (images > 0 && !hasText) {
        addUser("", time, images, false, endsTurn);
        images = 0;
    }
    for (const JSON& block : *blocks) {
        std::string_view type = blockType(block);
        if (type == "text") {
            const auto* text = block.stringMember("text");
            if (addUser(text ? std::string_view(*text) : std::string_view(), time, images,
                        taskOrigin, endsTurn))
                images = 0;
        } else if (type == "tool_result") {
            const auto* id = block.stringMember("tool_use_id");
            if (!id)
                continue;
            std::optional<OpenCall> call = openCalls.close(*id);
            if (!call) {
                if (earlyResults.size() >= maximumEarlyResults)
                    earlyResults.erase(earlyResults.begin());
                earlyResults.emplace(*id);
            } else if (call->name == "AskUserQuestion" &&
                       !block.boolMember("is_error").value_or(false)) {
                addQuestionAnswers(call->input, record.member("toolUseResult"),
                                   block.member("content"), time);
            } else if (block.boolMember("is_error").value_or(false)) {
                noteRefusal(*call, block.member("content"));
            }
            addReport(block.member("content"), *id, time);
            if (call && call->name == "ExitPlanMode")
                if (std::optional<TranscriptEntry> plan = answeredPlan(call->input, time))
                    held.entries.push_back(std::move(*plan));
        }
    }
    // Every text was injected context (an editor's selection, say): the images stand alone.
    if (images > 0)
        addUser("", time, images, false, endsTurn);
}

namespace {

/// A tool result's text: its content when that is a string, else its text parts joined.
std::string resultText(const JSON* content) {
    std::string text;
    if (const auto* whole = content ? content->asString() : nullptr) {
        text = *whole;
    } else if (const JSON::Array* parts = content ? content->asArray() : nullptr) {
        for (const JSON& part : *parts)
            if (const auto* piece = part.stringMember("text"); piece && blockType(part) == "text")
                text += *piece;
    }
    return text;
}

} // namespace

void ClaudeParse::noteRefusal(const OpenCall& call, const JSON* content) {
    const std::string text = resultText(content);
    // Claude Code's words for a call the user said No to: the step never ran, and without its
    // result the conversation read it as run ("Ran rm -rf build").
    if (!startsWith(text, "The user doesn't want to proceed with this tool use"))
        return;
    // The call's own step, by its id: one message may ask for several calls of one tool, and
    // the user may turn down any of them. A step trimmed away meanwhile is told nothing.
    if (!call.step || *call.step < droppedEntries)
        return;
    const std::size_t i = *call.step - droppedEntries;
    if (i >= held.entries.size())
        return;
    const TranscriptEntry& step = held.entries[i];
    if (step.role != EntryRole::tool || step.toolName != call.name || step.toolResult)
        return;
    held.entries.mutableAt(i).toolResult = ToolResult(std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, JSON(text), true);
}

void ClaudeParse::addQuestionAnswers(const JSON& input, const JSON* result, const JSON* content,
                                     std::optional<Date> time) {
    const JSON* answers = result ? result->member("answers") : nullptr;
    const std::string text = resultText(content);
    for (const Question& question : ClaudeReader::questions(input)) {
        std::optional<std::string> answer;
        if (const auto* given = answers ? answers->stringMember(question.text) : nullptr)
            answer = std::string(*given);
        else
            answer = ClaudeReader::answerInResult(text, question.text);
        if (!answer || trimWhitespace(*answer).empty())
            continue;
        held.entries.push_back(TranscriptEntry(
            EntryRole::user, *answer, std::nullopt, time, false, std::nullopt, std::nullopt,
            std::nullopt, RecordEvent(RecordEvent::Kind::answer, question.text)));
    }
}

void ClaudeParse::notePrompt(const std::string& text) {
    if (!held.firstUserPrompt)
        held.firstUserPrompt = text;
    held.lastUserPrompt = text;
}

bool ClaudeParse::addUser(std::string_view text, std::optional<Date> time, std::size_t images,
                          bool taskOrigin, bool endsTurn) {
    if (startsWith(text, "[Request interrupted")) {
        held.entries.push_back(
            TranscriptEntry(EntryRole::system, "Interrupted", std::nullopt, time));
        // The agent stopped and waits: nothing of the turn runs any more.
        openCalls.removeAll();
        turnEnded = true;
        return false;
    }
    std::optional<TaskNotice> notice =
        taskOrigin ? TaskNotice::parseMarked(text) : TaskNotice::parse(text);
    if (notice) {
        held.entries.push_back(TranscriptEntry::fromTask(std::move(*notice), time));
        return false;
    }
    if (std::optional<std::vector<PeerMessage>> peers = PeerMessage::parse(text)) {
        for (PeerMessage& peer : *peers)
            held.entries.push_back(TranscriptEntry::fromPeer(std::move(peer), time));
        return false;
    }
    if (std::optional<std::string> input = tagged("bash-input", text)) {
        std::string command(trimWhitespace(*input));
        std::string shown = "!" + command;
        held.entries.push_back(TranscriptEntry(EntryRole::user, shown, std::nullopt, time, false,
                                               std::nullopt, std::nullopt, std::nullopt,
                                               RecordEvent(RecordEvent::Kind::shell, command)));
        // The user's own shell command: it runs without the agent, which goes on waiting. It is
        // what the user last asked for all the same.
        notePrompt(shown);
        if (endsTurn)
            openCalls.removeAll();
        turnEnded = true;
        return false;
    }
    if (contains(text, "<bash-stdout>") || contains(text, "<bash-stderr>")) {
        std::string out(trimWhitespace(tagged("bash-stdout", text).value_or("")));
        std::string err(trimWhitespace(tagged("bash-stderr", text).value_or("")));
        std::string joined = out;
        if (!err.empty())
            joined += joined.empty() ? err : "\n" + err;
        if (joined.empty())
            return false;
        held.entries.push_back(
            eventEntry(RecordEvent(RecordEvent::Kind::shellOutput, firstLine(joined), joined), time,
                       !err.empty()));
        return false;
    }
    if (contains(text, "<local-command-stdout>")) {
        // A local slash command ran and printed this; the agent goes on waiting for input. The
        // output is as the terminal showed it, colours and screen modes included.
        turnEnded = true;
        std::string output = keyHintPattern().replaceAll(
            stripTerminalCodes(tagged("local-command-stdout", text).value_or("")), "");
        std::string trimmed(trimWhitespace(output));
        if (trimmed.empty() || trimmed == "Compacted" || trimmed == "(no content)")
            return false;
        held.entries.push_back(eventEntry(
            RecordEvent(RecordEvent::Kind::commandOutput, firstLine(trimmed), trimmed), time));
        return false;
    }
    if (contains(text, "<local-command-caveat>"))
        return false;
    return addPrompt(text, time, images, endsTurn);
}

bool ClaudeParse::addPrompt(std::string_view text, std::optional<Date> time, std::size_t images,
                            bool endsTurn) {
    auto [remaining, pasted] = pastedText(text);
    std::vector<MessageAttachment> attachments;
    for (std::size_t n = 1; n <= images; ++n) {
        MessageAttachment image;
        image.kind = MessageAttachment::Kind::image;
        image.label = fmt::format("Image {}", n);
        attachments.push_back(std::move(image));
    }
    for (std::string& content : pasted) {
        MessageAttachment block;
        block.kind = MessageAttachment::Kind::text;
        std::size_t lines = pastedLineCount(content);
        block.label = lines == 1 ? std::string("Pasted text")
                                 : fmt::format("Pasted text \u00B7 {} lines", lines);
        block.text = std::move(content);
        attachments.push_back(std::move(block));
    }
    std::string cleaned = cleanUserText(remaining);
    if (cleaned.empty() && pasted.empty() && images > 0 && !trimWhitespace(remaining).empty())
        return false; // only injected context: the images belong to the prompt beside it

    std::optional<RecordEvent> command;
    if (std::optional<std::string> nameTag = tagged("command-name", text)) {
        std::string name(strings::trimSpacesAndTabs(*nameTag));
        if (!name.empty()) {
            std::optional<std::string> args;
            if (std::optional<std::string> argsTag = tagged("command-args", text))
                args = std::string(trimWhitespace(*argsTag));
            std::string title = startsWith(name, "/") ? name : "/" + name;
            // Older versions write the name without its slash; it is shown as typed, with it.
            if (!startsWith(name, "/") && startsWith(cleaned, name))
                cleaned.insert(0, "/");
            command = RecordEvent(RecordEvent::Kind::command, std::move(title), std::move(args));
        }
    }
    if (cleaned.empty() && !attachments.empty())
        cleaned = attachments.front().label;
    if (cleaned.empty())
        return false;
    held.entries.push_back(TranscriptEntry(EntryRole::user, cleaned, std::nullopt, time, false,
                                           std::nullopt, std::nullopt, std::nullopt,
                                           std::move(command), std::move(attachments)));
    if (endsTurn)
        openCalls.removeAll(); // calls a dead turn left open run no more
    turnEnded = false;
    held.errorMessage.reset();
    notePrompt(cleaned);
    return true;
}

std::pair<std::string, std::vector<std::string>> ClaudeParse::pastedText(std::string_view text) {
    static constexpr std::string_view open = "<pasted_content";
    static constexpr std::string_view close = "</pasted_content";
    std::string working(text);
    std::vector<std::string> blocks;
    for (;;) {
        std::size_t start = working.find(open);
        if (start == std::string::npos)
            break;
        std::size_t openEnd = working.find('>', start + open.size());
        if (openEnd == std::string::npos)
            break;
        std::size_t closeStart = working.find(close, openEnd + 1);
        if (closeStart == std::string::npos)
            break;
        std::size_t closeEnd = working.find('>', closeStart + close.size());
        if (closeEnd == std::string::npos)
            break;
        std::string_view inner(working.data() + openEnd + 1, closeStart - openEnd - 1);
        blocks.emplace_back(trimNewlines(inner));
        working.erase(start, closeEnd + 1 - start);
    }
    return {std::move(working), std::move(blocks)};
}

// ---- timeline records ----

void ClaudeParse::addSystem(const JSON& record) {
    std::optional<Date> time = recordTime(record);
    std::string content;
    if (const auto* raw = record.stringMember("content"))
        content = std::string(trimWhitespace(stripTerminalCodes(*raw)));
    const auto* subtypeText = record.stringMember("subtype");
    if (!subtypeText)
        return;
    std::string_view subtype = *subtypeText;
    if (subtype == "scheduled_task_fire") {
        scheduledPrompt = true;
        return;
    }
    if (subtype == "compact_boundary") {
        const JSON* metadata = record.member("compactMetadata");
        const auto* trigger = metadata ? metadata->stringMember("trigger") : nullptr;
        if (trigger && *trigger == "manual")
            compaction = "by you";
        else if (trigger && *trigger == "auto")
            compaction = "automatically";
        else
            compaction.reset();
        return;
    }
    std::string_view fallback;
    if (subtype == "model_refusal_fallback")
        fallback = "Safeguards switched models";
    else if (subtype == "model_refusal_no_fallback")
        fallback = "The model declined this message";
    else if (subtype == "api_error")
        fallback = "The model's service returned an error";
    else
        return;
    std::string title = content.empty() ? std::string(fallback) : firstLine(content);
    RecordEvent warning(RecordEvent::Kind::warning, std::move(title));
    warning.detail = content; // kept even when empty: the notice had no text
    held.entries.push_back(eventEntry(std::move(warning), time, true));
}

void ClaudeParse::addLink(const JSON& record, std::string_view type) {
    std::optional<Date> time = recordTime(record);
    std::optional<RecordEvent> event;
    std::string url;
    if (type == "pr-link") {
        const auto* prUrl = record.stringMember("prUrl");
        if (!prUrl)
            return;
        url = *prUrl;
        const auto* repository = record.stringMember("prRepository");
        std::string number;
        // A number that is not finite or beyond 64 bits has no text; the title keeps the
        // repository alone then.
        if (std::optional<std::int64_t> n = record.intMember("prNumber"))
            number = fmt::format("#{}", *n);
        std::string title =
            repository && !repository->empty() ? *repository + number : std::string(url);
        event = RecordEvent(RecordEvent::Kind::pullRequest, std::move(title), std::nullopt, url);
    } else {
        const auto* frameUrl = record.stringMember("frameUrl");
        if (!frameUrl)
            return;
        url = *frameUrl;
        const auto* title = record.stringMember("title");
        event = RecordEvent(RecordEvent::Kind::artifact, title ? std::string(*title) : url,
                            std::nullopt, url);
    }
    if (!shownLinks.insert(url).second)
        return;
    held.entries.push_back(eventEntry(std::move(*event), time));
}

void ClaudeParse::addAttachment(const JSON& record) {
    const JSON* attachment = record.member("attachment");
    const auto* typeText = attachment ? attachment->stringMember("type") : nullptr;
    if (!typeText)
        return;
    std::string_view type = *typeText;
    if (type == "plan_mode") {
        if (const auto* file = attachment->stringMember("planFile"))
            planFile = *file;
    } else if (type == "plan_mode_exit") {
        planFile.reset();
    } else if (type == "goal_status") {
        const auto* conditionText = attachment->stringMember("condition");
        std::string condition = conditionText ? std::string(*conditionText) : std::string();
        std::string status = attachment->boolMember("met").value_or(false) ? "met" : "active";
        if (condition.empty())
            return;
        std::string key = status + condition;
        if (shownGoal == key)
            return;
        shownGoal = std::move(key);
        held.entries.push_back(eventEntry(
            RecordEvent(RecordEvent::Kind::goal, condition, std::nullopt, std::nullopt, status),
            recordTime(record)));
    }
}

void ClaudeParse::addCompactSummary(const JSON* content, std::optional<Date> time) {
    std::string joined;
    bool any = false;
    if (const auto* text = content ? content->asString() : nullptr) {
        joined = *text;
    } else if (const JSON::Array* blocks = content ? content->asArray() : nullptr) {
        for (const JSON& block : *blocks)
            if (const auto* text = block.stringMember("text")) {
                if (any)
                    joined += '\n';
                joined += *text;
                any = true;
            }
    }
    std::string summary(trimWhitespace(joined));
    if (std::size_t at = summary.find("Summary:"); at != std::string::npos)
        summary = std::string(trimWhitespace(std::string_view(summary).substr(at + 8)));
    held.entries.push_back(
        eventEntry(RecordEvent(RecordEvent::Kind::compacted, "Conversation compacted",
                               std::move(summary), std::nullopt, compaction),
                   time));
    compaction.reset();
}

void ClaudeParse::addMeta(const JSON* content, std::optional<Date> time) {
    std::vector<std::string_view> texts;
    if (const auto* text = content ? content->asString() : nullptr) {
        texts.push_back(*text);
    } else if (const JSON::Array* blocks = content ? content->asArray() : nullptr) {
        for (const JSON& block : *blocks)
            if (const auto* text = block.stringMember("text"); text && blockType(block) == "text")
                texts.push_back(*text);
    }
    if (scheduledPrompt) {
        for (std::string_view text : texts) {
            std::string_view trimmed = trimWhitespace(text);
            if (trimmed.empty() || startsWith(trimmed, "<") || startsWith(trimmed, "[Image"))
                continue;
            addScheduledRun(text, time);
            return;
        }
    }
    for (std::string_view text : texts)
        if (std::optional<std::vector<PeerMessage>> peers = PeerMessage::parse(text))
            for (PeerMessage& peer : *peers)
                held.entries.push_back(TranscriptEntry::fromPeer(std::move(peer), time));
}

void ClaudeParse::addScheduledRun(std::string_view prompt, std::optional<Date> time) {
    scheduledPrompt = false;
    turnEnded = false;
    held.errorMessage.reset();
    std::string trimmed(trimWhitespace(prompt));
    held.entries.push_back(eventEntry(
        RecordEvent(RecordEvent::Kind::scheduledRun, firstLine(trimmed), trimmed), time));
}

// ---- the derived transcript ----

Transcript ClaudeParse::transcript() const {
    Transcript out = held;
    out.planFile = planFile;
    if (std::optional<std::pair<std::string, OpenCall>> last = openCalls.last()) {
        const OpenCall& call = last->second;
        out.runningStep = ToolSummary::describe(call.name, call.input);
        out.pendingSince = call.at;
        if (call.name == "AskUserQuestion") {
            out.pending = Pending{PendingQuestion{ClaudeReader::questions(call.input)}};
        } else if (call.name == "ExitPlanMode") {
            const auto* plan = call.input.stringMember("plan");
            out.pending = Pending{PendingPlan{plan ? std::string(*plan) : std::string()}};
        } else {
            out.pending =
                Pending{PendingPermission{call.name, ToolSummary::detail(call.name, call.input)}};
        }
    }
    const TranscriptEntry* lastTurn = out.lastTurnEntry();
    out.turnFinished =
        !out.pending && (turnEnded || (lastTurn && lastTurn->role == EntryRole::assistant));
    return out;
}

namespace ClaudeReader {

Transcript read(const std::string& path) {
    std::vector<JSON> records = readJSONLines(path);
    return parse(records);
}

Transcript parse(std::span<const JSON> records) {
    ClaudeParse parser;
    for (const JSON& record : records)
        parser.feed(record);
    return parser.transcript();
}

std::optional<std::string> answerInResult(std::string_view result, std::string_view question) {
    const std::string opening = "\"" + std::string(question) + "\"=\"";
    const std::size_t at = result.find(opening);
    if (question.empty() || at == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = at + opening.size();
    // The answer runs to the quote that ends its pair: the one before the next pair or before
    // the sentence that closes the text, else the last quote.
    std::size_t end = result.find("\", \"", start);
    const std::size_t closing = result.find("\". ", start);
    if (closing != std::string_view::npos && (end == std::string_view::npos || closing < end))
        end = closing;
    if (end == std::string_view::npos)
        end = result.rfind('"');
    if (end == std::string_view::npos || end < start)
        return std::nullopt;
    return std::string(result.substr(start, end - start));
}

std::vector<Question> questions(const JSON& input) {
    // The same input shape as Grok's question tool, but Claude Code's questions have no ids, so
    // they keep none even where the input holds one.
    std::vector<Question> out = questionsOfToolInput(input);
    for (Question& question : out)
        question.id.reset();
    return out;
}

} // namespace ClaudeReader

} // namespace tolvan
