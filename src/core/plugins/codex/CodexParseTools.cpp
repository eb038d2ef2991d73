// The tool side of the Codex record parser: calls paired with their outputs, and the completed
// tool items of the item format, each shown once however many records carry it.

#include "core/plugins/codex/CodexReader.hpp"

#include "agentkit/tools/FileDiff.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "core/plugins/JSONMembers.hpp"
#include "core/plugins/codex/CodexToolResult.hpp"

#include <fmt/format.h>

namespace tolvan {

namespace {

// A named object, so that a missing value can be passed on by reference without building a
// temporary.
const JSON nullJSON;
using JSONMembers::memberOrNull;
using JSONMembers::stringOf;

/// A value given either as JSON or as a string holding JSON text.
JSON decodedIfText(const JSON& value) {
    // Text that does not parse is kept as the string it was, so plain output such as "done"
    // survives. Only one level is decoded.
    if (const auto* text = value.asString())
        if (std::optional<JSON> decoded = JSON::parse(*text, std::nothrow))
            return std::move(*decoded);
    return value;
}

} // namespace

// Adds the entry for a call alone; its result comes later as a separate entry with the same
// toolID. When no file changes can be read from the input, the diff list is empty.
void CodexParse::addCallEntry(const std::string& name, const JSON& input,
                              const std::optional<std::string>& id, std::optional<Date> time) {
    std::optional<std::vector<FileDiff>> diffs = FileDiff::changes(name, input);
    TranscriptEntry entry(EntryRole::tool, ToolSummary::describe(name, input), name, time, false,
                          ToolSummary::fullDetail(input), std::nullopt, std::nullopt, std::nullopt,
                          {}, diffs ? std::move(*diffs) : std::vector<FileDiff>());
    entry.toolID = id;
    held_.entries.push_back(std::move(entry));
}

// The counterpart of addCallEntry(): the shared toolID is what ties the result to its call, so
// both must be given the same id.
void CodexParse::addToolResult(ToolResult result, const std::string& name,
                               const std::optional<std::string>& id, std::optional<Date> time) {
    TranscriptEntry entry(EntryRole::tool, ToolSummary::displayName(name) + " result", name, time,
                          result.isError);
    entry.toolID = id;
    entry.toolResult = std::move(result);
    held_.entries.push_back(std::move(entry));
}

// Lists a call and leaves it open under its id until toolOutput() or a completed item closes it.
// An id that is already listed is skipped whole.
void CodexParse::toolCall(const JSON& payload, std::optional<Date> time) {
    std::string name = stringOf(payload, "name").value_or("tool");
    // From here on the name includes its namespace: "search" in "docs" becomes "docs__search", and
    // the name checks below see that form.
    if (const auto* space = payload.stringMember("namespace"))
        name = *space + "__" + name;
    std::optional<std::string> callID = stringOf(payload, "call_id");
    if (callID && listedCalls_.contains(*callID))
        return;
    JSON input;
    // "arguments" wins over "input" and is decoded when it is text; "input" is kept exactly as
    // given.
    if (const JSON* arguments = payload.member("arguments"))
        input = decodedIfText(*arguments);
    else if (const JSON* given = payload.member("input"))
        input = *given;

    bool exec = isExecName(name);
    if (exec && !itemFormat_)
        sawLegacyHandledLine_ = true;
    // Exec calls in the item format get their entry from commandItem(), and listing them here too
    // would show them twice. The two question calls are not shown as plain tool calls either.
    if (!(exec && itemFormat_) && name != "request_user_input" &&
        name != "request_user_input_async")
        addCallEntry(name, input, callID, time);
    // A call without an id has been listed above, but no output could ever be matched to it.
    if (!callID)
        return;

    std::optional<std::vector<Question>> questions;
    if (name == "request_user_input") {
        questions = CodexReader::questions(input, callID);
        // The event is titled with the first question, so an empty list adds none; front() would
        // be undefined on it. The call is still opened below.
        if (!questions->empty()) {
            std::string title = questions->front().text;
            RecordEvent event(RecordEvent::Kind::questionAsked, std::move(title), std::nullopt,
                              std::nullopt, std::nullopt, *questions);
            held_.entries.push_back(TranscriptEntry(EntryRole::event, "", std::nullopt, time, false,
                                                    std::nullopt, std::nullopt, std::nullopt,
                                                    std::move(event)));
        }
    }
    // Opened even for calls that got no entry, because toolOutput() needs the name to decide how
    // to treat the output. The moves come last, once input and questions have been used.
    openCalls_.open(*callID, OpenCall{name, std::move(input), time, std::move(questions)});
    listedCalls_.insert(*callID);
}

void CodexParse::toolOutput(const JSON& payload, std::optional<Date> time) {
    const auto* callID = payload.stringMember("call_id");
    if (!callID)
        return;
    // Closed before the duplicate check, so that a repeated output does not leave its call open.
    std::optional<OpenCall> call = openCalls_.close(*callID);
    if (listedResults_.contains(*callID))
        return;
    if (call && call->name == "request_user_input") {
        listedResults_.insert(*callID);
        // The answers are read against the arguments kept from the call, since the output alone
        // does not carry the questions' wording here.
        addQuestionAnswers(call->arguments, decodedIfText(memberOrNull(payload, "output")), time);
        return;
    }
    if ((call && call->name == "request_user_input_async") ||
        seenAsyncMessages_.contains(*callID)) {
        // Marked as listed without an entry, so later outputs with this id are dropped as well.
        listedResults_.insert(*callID);
        return;
    }
    // Returns without marking the result as listed; commandItem() does that when it adds the
    // command together with its output.
    if (itemFormat_ && call && isExecName(call->name))
        return;
    listedResults_.insert(*callID);
    // An output whose call was never seen is still shown, under the plain name "tool".
    addToolResult(CodexToolResult::output(memberOrNull(payload, "output"), std::nullopt),
                  call ? call->name : std::string("tool"), *callID, time);
}

// Puts a finished command and its output into one entry, unlike toolCall() and toolOutput(), which
// add one each.
void CodexParse::commandItem(const JSON& item, std::optional<Date> time) {
    std::vector<std::string> parts;
    if (const JSON::Array* command = item.arrayMember("command"))
        for (const JSON& part : *command)
            if (const auto* text = part.asString())
                parts.push_back(*text);
    // Unwraps a shell call: ["bash", "-lc", "ls -la"] shows as "ls -la", while ["git", "status"]
    // is joined to "git status". The size test must come first, as it guards the two indexes.
    std::string text = parts.size() >= 3 && parts[1] == "-lc"
                           ? parts[2]
                           : fmt::format("{}", fmt::join(parts, " "));
    std::optional<std::string> id = stringOf(item, "id");
    // Marking the result as listed makes toolOutput() ignore a later output with this id. Without
    // an id, repeats cannot be recognised.
    if (id) {
        openCalls_.close(*id);
        if (completedItems_.contains(*id))
            return;
        completedItems_.insert(*id);
        listedResults_.insert(*id);
    }
    ToolResult result = CodexToolResult::command(item);
    JSON input = JSON::object({{"command", text}});
    std::optional<std::vector<FileDiff>> diffs = FileDiff::changes("exec_command", input);
    TranscriptEntry entry(EntryRole::tool, ToolSummary::describe("exec_command", input),
                          "exec_command", time, result.isError, ToolSummary::fullDetail(input),
                          std::nullopt, std::nullopt, std::nullopt, {},
                          diffs ? std::move(*diffs) : std::vector<FileDiff>());
    entry.toolID = id;
    entry.toolResult = std::move(result);
    held_.entries.push_back(std::move(entry));
}

void CodexParse::fileChangeItem(const JSON& item, std::optional<Date> time) {
    std::vector<std::string> paths;
    if (const JSON::Object* changes = item.objectMember("changes"))
        for (const auto& [path, change] : *changes)
            paths.push_back(path); // members are kept in ascending byte order
    // The paths are joined for display: "a.cpp" and "b.cpp" give "a.cpp b.cpp". The diffs come
    // from the item's own changes, and this input is only the fallback when those cannot be read.
    JSON input = JSON::object({{"path", fmt::format("{}", fmt::join(paths, " "))}});
    std::optional<std::vector<FileDiff>> diffs = FileDiff::codex(memberOrNull(item, "changes"));
    if (!diffs)
        diffs = FileDiff::changes("apply_patch", input);
    held_.entries.push_back(
        TranscriptEntry(EntryRole::tool, ToolSummary::describe("apply_patch", input), "apply_patch",
                        time, false, ToolSummary::fullDetail(input), std::nullopt, std::nullopt,
                        std::nullopt, {}, diffs ? std::move(*diffs) : std::vector<FileDiff>()));
}

void CodexParse::extensionItem(const JSON& item, std::optional<Date> time) {
    std::string name = stringOf(item, "kind").value_or("extension");
    if (name == "web.search")
        name = "websearch";
    // A missing query is passed on as null, and no id is given, so the entry has no toolID.
    addCallEntry(name, JSON::object({{"query", memberOrNull(item, "query")}}), std::nullopt, time);
}

void CodexParse::mcpItem(const JSON& item, std::optional<Date> time) {
    std::optional<std::string> id = stringOf(item, "id");
    std::string key = id.value_or("");
    std::string name = "mcp__" + stringOf(item, "server").value_or("tool") + "__" +
                       stringOf(item, "tool").value_or("call");
    // The call may already be listed by toolCall(), in which case only its result is added. The
    // call entry has to come before the result entry.
    if (!listedCalls_.contains(key)) {
        addCallEntry(name, memberOrNull(item, "arguments"), id, time);
        if (id)
            listedCalls_.insert(*id);
    }
    if (id) {
        openCalls_.close(*id);
        if (completedItems_.contains(*id))
            return;
        completedItems_.insert(*id);
        listedResults_.insert(*id);
    }
    const JSON* outcome = item.member("result");
    // The error is looked at only when there is no "result" member; with neither, the output is
    // built from null and the status.
    if (!outcome)
        outcome = item.member("error");
    addToolResult(CodexToolResult::output(outcome ? *outcome : nullJSON, stringOf(item, "status")),
                  name, id, time);
}

void CodexParse::imageViewItem(const JSON& item, std::optional<Date> time) {
    // A view already listed by toolCall() under this id is not shown again.
    if (listedCalls_.contains(stringOf(item, "id").value_or("")))
        return;
    std::string path = stringOf(item, "path").value_or("");
    if (path.starts_with("file://"))
        path.erase(0, 7);
    addCallEntry("view_image", JSON::object({{"path", path}}), std::nullopt, time);
}

} // namespace tolvan
