/*
 * Gives timeline events their display words, turns events and message attachments into JSON and
 * back, and cleans or cuts text taken from records. One table holds the fixed words of each event
 * kind: encoding, tag and symbol index it by the enum value, while decoding searches it by text.
 * Decoding insists on the required members but lets an unknown kind text fall back to a general
 * kind. The two text helpers at the end keep no state and work on plain strings alone.
 */
#include "agentkit/RecordEvent.hpp"

#include "agentkit/JSONCoding.hpp"
#include "agentkit/Strings.hpp"

#include <array>

namespace tolvan {
namespace {

// `text` is the form written to JSON, so changing it makes events encoded before the change read
// back as `other`.
struct KindRow {
    RecordEvent::Kind kind;
    std::string_view text;
    std::string_view tag;
    std::string_view symbol;
};

// The rows must stand in the order of the enumerators, because row() uses the enum value as the
// index; a kind inserted in the enum alone would shift the lookups after it. The size is fixed as
// well: a missing row would still compile and leave an empty one at the end.
constexpr std::array<KindRow, 16> kindRows{{
    {RecordEvent::Kind::scheduledRun, "scheduledRun", "SCHEDULED", "clock.arrow.circlepath"},
    {RecordEvent::Kind::goal, "goal", "GOAL", "flag"},
    {RecordEvent::Kind::pullRequest, "pullRequest", "PULL REQUEST", "arrow.triangle.pull"},
    {RecordEvent::Kind::artifact, "artifact", "ARTIFACT", "doc.richtext"},
    {RecordEvent::Kind::compacted, "compacted", "COMPACTED", "rectangle.compress.vertical"},
    {RecordEvent::Kind::warning, "warning", "WARNING", "exclamationmark.triangle"},
    {RecordEvent::Kind::subagentStarted, "subagentStarted", "SUB-AGENT",
     "person.crop.circle.badge.plus"},
    {RecordEvent::Kind::command, "command", "COMMAND", "slash.circle"},
    {RecordEvent::Kind::commandOutput, "commandOutput", "COMMAND", "slash.circle"},
    {RecordEvent::Kind::shell, "shell", "SHELL", "terminal"},
    {RecordEvent::Kind::shellOutput, "shellOutput", "SHELL", "terminal"},
    {RecordEvent::Kind::answer, "answer", "ANSWER", "text.bubble"},
    {RecordEvent::Kind::questionAsked, "questionAsked", "QUESTION", "questionmark.bubble"},
    {RecordEvent::Kind::proposedPlan, "proposedPlan", "PLAN", "list.bullet.clipboard"},
    {RecordEvent::Kind::memory, "memory", "MEMORY", "brain"},
    {RecordEvent::Kind::other, "other", "EVENT", "info.circle"},
}};

const KindRow& row(RecordEvent::Kind kind) {
    return kindRows[static_cast<std::size_t>(kind)];
}

// An absent string counts 0 bytes, the same as an empty one.
std::size_t bytesOf(const std::optional<std::string>& s) {
    return s ? s->size() : 0;
}

// These texts are the ones MessageAttachment::decode compares with, so both have to change
// together.
std::string_view attachmentKindText(MessageAttachment::Kind kind) {
    switch (kind) {
    case MessageAttachment::Kind::image:
        return "image";
    case MessageAttachment::Kind::text:
        return "text";
    default:
        return "file";
    }
}

} // namespace

// The parameters hide the members of the same name, so each initializer reads the argument.
// `detail` is tested for emptiness before it is moved from.
RecordEvent::RecordEvent(Kind kind, std::string title, std::optional<std::string> detail,
                         std::optional<std::string> url, std::optional<std::string> status,
                         std::optional<std::vector<Question>> questions,
                         std::optional<std::string> questionInstanceID)
    : kind(kind), title(std::move(title)),
      detail(detail && detail->empty() ? std::nullopt : std::move(detail)), url(std::move(url)),
      status(std::move(status)), questions(std::move(questions)),
      questionInstanceID(std::move(questionInstanceID)) {}

std::string_view RecordEvent::kindText(Kind kind) {
    return row(kind).text;
}

// A linear search that inverts kindText, which works because the texts are distinct. The tags
// could not serve as keys: "COMMAND" and "SHELL" each stand for two kinds.
RecordEvent::Kind RecordEvent::kindFromText(std::string_view text) {
    for (const KindRow& r : kindRows)
        if (r.text == text)
            return r.kind;
    return Kind::other;
}

std::string_view RecordEvent::tag() const {
    return row(kind).tag;
}

// A goal is the one kind whose symbol depends on the status; the others take theirs from the
// table.
std::string_view RecordEvent::symbol() const {
    if (kind == Kind::goal && status && (*status == "met" || *status == "complete"))
        return "flag.checkered";
    return row(kind).symbol;
}

bool RecordEvent::isYours() const {
    return kind == Kind::command || kind == Kind::shell || kind == Kind::answer;
}

// A goal titled "Ship it" with status "met" reads "Goal met: Ship it", and without a status "Goal:
// Ship it".
std::string RecordEvent::line() const {
    switch (kind) {
    case Kind::scheduledRun:
        return "Scheduled run: " + title;
    case Kind::subagentStarted:
        return "Started " + title;
    case Kind::goal:
        return "Goal" + (status ? " " + *status : std::string()) + ": " + title;
    default:
        return title;
    }
}

std::optional<std::string> RecordEvent::statusWords() const {
    if (status && (*status == "met" || *status == "complete" || *status == "completed"))
        return std::string("met");
    return status;
}

// Title, detail, url and status are not part of the sum. One question with the text "Go?", the
// header "Plan" and an option "Yes" without detail counts 3 + 4 + 3 = 10 bytes.
std::size_t RecordEvent::questionBytes() const {
    std::size_t total = 0;
    if (questions)
        for (const Question& q : *questions) {
            total += q.text.size() + bytesOf(q.id) + bytesOf(q.instanceID) + bytesOf(q.header);
            for (const QuestionOption& option : q.options)
                total += option.label.size() + bytesOf(option.detail);
        }
    return total + bytesOf(questionInstanceID);
}

JSON RecordEvent::encode() const {
    JSON::Object o;
    o.insert_or_assign("kind", kindText(kind));
    o.insert_or_assign("title", title);
    coding::put(o, "detail", detail);
    coding::put(o, "url", url);
    coding::put(o, "status", status);
    // An absent list writes no key while a present but empty one does, so the two remain distinct
    // in the JSON.
    if (questions)
        o.insert_or_assign("questions", coding::encodeList(*questions));
    coding::put(o, "questionInstanceID", questionInstanceID);
    return o;
}

RecordEvent RecordEvent::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a record event");
    // The members are filled one by one on a default event, since the memberwise constructor would
    // turn an empty detail into an absent one.
    RecordEvent event;
    // A text that names no kind is not kept: the event becomes `other` and is written as "other"
    // when encoded again.
    event.kind = kindFromText(coding::requiredString(o, "kind"));
    event.title = coding::requiredString(o, "title");
    event.detail = coding::optionalString(o, "detail"); // an empty detail stays as read
    event.url = coding::optionalString(o, "url");
    event.status = coding::optionalString(o, "status");
    if (const JSON::Array* questions = coding::optionalArray(o, "questions"))
        event.questions = coding::list<Question>(*questions, Question::decode);
    event.questionInstanceID = coding::optionalString(o, "questionInstanceID");
    return event;
}

JSON MessageAttachment::encode() const {
    JSON::Object o;
    o.insert_or_assign("kind", attachmentKindText(kind));
    o.insert_or_assign("label", label);
    coding::put(o, "text", text);
    coding::put(o, "path", path);
    coding::put(o, "artifactID", artifactID);
    coding::put(o, "machine", machine);
    coding::put(o, "type", type);
    return o;
}

MessageAttachment MessageAttachment::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a message attachment");
    MessageAttachment a;
    std::string kind = coding::requiredString(o, "kind");
    a.kind = kind == "image" ? Kind::image : kind == "text" ? Kind::text : Kind::file;
    a.label = coding::requiredString(o, "label");
    a.text = coding::optionalString(o, "text");
    a.path = coding::optionalString(o, "path");
    a.artifactID = coding::optionalString(o, "artifactID");
    a.machine = coding::optionalString(o, "machine");
    a.type = coding::optionalString(o, "type");
    return a;
}

// Copies byte by byte and jumps over each complete sequence in a single pass: ESC[31m, then ok,
// then ESC[0m gives "ok".
std::string stripTerminalCodes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // The three character classes are disjoint, so a greedy scan matches as the
            // regular expression would.
            std::size_t j = i + 2;
            while (j < text.size() &&
                   ((text[j] >= '0' && text[j] <= '9') || text[j] == ';' || text[j] == '?'))
                ++j;
            while (j < text.size() && text[j] >= ' ' && text[j] <= '/')
                ++j;
            // The position jumps only when a final byte closes the sequence. An unfinished or
            // malformed one falls through: its ESC is copied like any other byte, and the bytes
            // behind it follow on the next turns.
            if (j < text.size() && text[j] >= '@' && text[j] <= '~') {
                i = j + 1;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// The opening tag is searched without its closing bracket, so attributes may follow the name.
std::optional<std::string> tagged(std::string_view name, std::string_view text) {
    std::string open = strings::concat({"<", name});
    std::size_t start = text.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t close = text.find('>', start + open.size());
    if (close == std::string_view::npos)
        return std::nullopt;
    // The search starts behind the opening tag, so a closing tag earlier in the text is ignored.
    // When the closing tag follows at once, `end` equals close + 1 and the result is an empty
    // string, not nothing.
    std::size_t end = text.find(strings::concat({"</", name}), close + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(close + 1, end - close - 1));
}

} // namespace tolvan
