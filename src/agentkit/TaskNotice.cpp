/*
 * Reads the notice of a background task out of a text and converts it to and from JSON. Both parse
 * functions trim the text and pass it to fromFields, which needs a summary field and builds on
 * fromSummary; parseMarked can also fall back to the first line as the summary. Kind, title and
 * exit code are derived from the summary's wording, while the other values come from fields of
 * their own. The notice owns copies of its strings, so the parsed text may go away afterwards.
 */
#include "agentkit/TaskNotice.hpp"

#include "agentkit/JSONCoding.hpp"
#include "agentkit/Strings.hpp"
#include "platform/Text.hpp"

#include <charconv>

namespace tolvan {
namespace {

// These words are the JSON spelling of the kind; decode compares against the same four, so both
// must change together.
std::string_view kindText(TaskNotice::Kind kind) {
    switch (kind) {
    case TaskNotice::Kind::command:
        return "command";
    case TaskNotice::Kind::agent:
        return "agent";
    case TaskNotice::Kind::monitor:
        return "monitor";
    default:
        return "other";
    }
}

// The trimmed text between <name> and the first </name> after it; nothing when missing or empty.
std::optional<std::string> field(std::string_view text, std::string_view name) {
    // The tag must match to the letter, so one written with attributes or in capitals is not
    // found.
    std::string open = strings::concat({"<", name, ">"});
    std::string close = strings::concat({"</", name, ">"});
    strings::Between b = strings::between(text, open, close);
    if (!b.found)
        return std::nullopt;
    std::string_view value = strings::trimWhitespace(b.inner);
    // A blank value counts as missing. For the summary this makes fromFields give nothing at all.
    if (value.empty())
        return std::nullopt;
    return std::string(value);
}

// Reads the number behind the first marker: `(exit code 137)` gives 137 and `(exit code -1)` gives
// -1. The closing bracket is not required; the number ends at the first character that cannot
// belong to it.
std::optional<std::int64_t> exitCodeOf(std::string_view summary) {
    constexpr std::string_view marker = "(exit code ";
    std::size_t at = summary.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t start = at + marker.size();
    std::size_t end = start;
    bool otherNumber = false;
    while (end < summary.size()) {
        const auto c = static_cast<unsigned char>(summary[end]);
        if ((c >= '0' && c <= '9') || c == '-') {
            ++end;
            continue;
        }
        if (c >= 0x80) {
            // A digit of another script belongs to the run but can never read as an integer.
            std::size_t length = 1;
            while (end + length < summary.size() &&
                   (static_cast<unsigned char>(summary[end + length]) & 0xC0) == 0x80)
                ++length;
            // Taking such a digit into the run makes the whole number unreadable. If the run
            // stopped before it, an ASCII 1 followed by a digit of another script would wrongly
            // read as 1.
            if (text::isNumeric(summary.substr(end, length))) {
                otherNumber = true;
                end += length;
                continue;
            }
        }
        break;
    }
    std::string_view run = summary.substr(start, end - start);
    if (run.empty() || otherNumber)
        return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
    // The whole run must be used up: `1-2` stops after the 1 and gives nothing, as does a number
    // too large for 64 bits.
    if (ec != std::errc() || ptr != run.data() + run.size())
        return std::nullopt;
    return value;
}

} // namespace

// Either sign is enough: a non-zero exit code fails a notice even with status `completed`, and
// another status fails it even with exit code 0. With neither value present it is no failure.
bool TaskNotice::isFailure() const {
    if (exitCode && *exitCode != 0)
        return true;
    return status && *status != "completed";
}

namespace tasknotice {

// A notice of the summary alone: its kind, title and exit code all come from the summary.
TaskNotice fromSummary(std::string summary) {
    TaskNotice notice;
    std::string_view s = summary;
    // `s` views `summary`, so whatever reads it must run before the move at the end. `Background
    // command "make test" failed (exit code 2)` gives kind command, title `make test` and exit
    // code 2.
    if (s.starts_with("Background command") || s.starts_with("Background shell"))
        notice.kind = TaskNotice::Kind::command;
    else if (s.starts_with("Agent "))
        notice.kind = TaskNotice::Kind::agent;
    else if (s.starts_with("Monitor "))
        notice.kind = TaskNotice::Kind::monitor;
    else
        notice.kind = TaskNotice::Kind::other;
    strings::Between quoted = strings::between(s, "\"", "\"");
    // Without quotes, or with nothing between the first two, the whole summary is the title.
    notice.title = quoted.found && !quoted.inner.empty() ? std::string(quoted.inner) : summary;
    notice.exitCode = exitCodeOf(s);
    notice.summary = std::move(summary);
    return notice;
}

// The notice of a text holding the fields; nothing without a summary field.
std::optional<TaskNotice> fromFields(std::string_view trimmed) {
    std::optional<std::string> summary = field(trimmed, "summary");
    if (!summary)
        return std::nullopt;
    // Comes first because it makes the notice the remaining fields are added to. The exit code is
    // taken from the summary's wording, not from a field.
    TaskNotice notice = fromSummary(std::move(*summary));
    notice.status = field(trimmed, "status");
    notice.event = field(trimmed, "event");
    notice.result = field(trimmed, "result");
    notice.taskID = field(trimmed, "task-id");
    notice.outputFile = field(trimmed, "output-file");
    return notice;
}

} // namespace tasknotice

// Strict form: text that does not open with the tag is refused, and so is tagged text without a
// usable summary. The closing tag is not looked for.
std::optional<TaskNotice> TaskNotice::parse(std::string_view text) {
    std::string_view trimmed = strings::trimWhitespace(text);
    if (!trimmed.starts_with("<task-notification>"))
        return std::nullopt;
    return tasknotice::fromFields(trimmed);
}

// Lenient form: the opening tag is not needed, and text that is not blank always gives a notice.
std::optional<TaskNotice> TaskNotice::parseMarked(std::string_view text) {
    std::string_view trimmed = strings::trimWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    if (std::optional<TaskNotice> notice = tasknotice::fromFields(trimmed))
        return notice;
    // Without a line feed, find gives npos and the whole text is taken. The text is already
    // trimmed and not empty, so the first line cannot be blank.
    std::string_view first = trimmed.substr(0, trimmed.find('\n'));
    return tasknotice::fromSummary(std::string(strings::trimWhitespace(first)));
}

JSON TaskNotice::encode() const {
    JSON::Object o;
    // Kind, title and summary are written unconditionally, since decode requires them.
    o.insert_or_assign("kind", kindText(kind));
    o.insert_or_assign("title", title);
    o.insert_or_assign("summary", summary);
    coding::put(o, "status", status);
    coding::put(o, "exitCode", exitCode);
    coding::put(o, "event", event);
    coding::put(o, "result", result);
    // The JSON keys `taskID` and `outputFile` differ from the tags `task-id` and `output-file`
    // that fromFields reads.
    coding::put(o, "taskID", taskID);
    coding::put(o, "outputFile", outputFile);
    return o;
}

TaskNotice TaskNotice::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a task notice");
    TaskNotice n;
    std::string kind = coding::requiredString(o, "kind");
    if (kind == "command")
        n.kind = Kind::command;
    else if (kind == "agent")
        n.kind = Kind::agent;
    else if (kind == "monitor")
        n.kind = Kind::monitor;
    else if (kind == "other")
        n.kind = Kind::other;
    else
        throw JSONError("unknown task notice kind \"" + kind + "\"");
    // Title and exit code are taken as stored and not derived from the summary again, so a decoded
    // notice keeps the values it was encoded with.
    n.title = coding::requiredString(o, "title");
    n.summary = coding::requiredString(o, "summary");
    n.status = coding::optionalString(o, "status");
    n.exitCode = coding::optionalInt(o, "exitCode");
    n.event = coding::optionalString(o, "event");
    n.result = coding::optionalString(o, "result");
    n.taskID = coding::optionalString(o, "taskID");
    n.outputFile = coding::optionalString(o, "outputFile");
    return n;
}

} // namespace tolvan
