// Record events, task notices, messages between agents and status lines: the texts every client
// shows for them, and their JSON forms.

#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordEvent.hpp"
#include "agentkit/StatusLine.hpp"
#include "agentkit/TaskNotice.hpp"

#include <gtest/gtest.h>

// Status lines in the tables below name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace tolvan;

namespace {

// Each test feeds short literal texts or JSON to a parser, decoder or label function and compares
// the result with exact strings, so a change of wording or fallback shows up here. Events,
// attachments, notices, peer messages and status lines each have their own group, and no state
// passes between tests. Most groups also pin down which input is refused, by an empty optional
// from the text parsers and by JSONError from the decoders. Where encode() and decode() are
// paired, the value has to come back equal. The larger tables carry a name per case, which is
// printed when a check fails.
TEST(RecordEvent, TagsSymbolsAndLines) {
    RecordEvent unknown = RecordEvent::decode(JSON::parse("{\"kind\":\"deploy\",\"title\":\"T\"}"));
    EXPECT_EQ(unknown.kind, RecordEvent::Kind::other);
    EXPECT_EQ(unknown.tag(), "EVENT");
    EXPECT_EQ(unknown.line(), "T");

    RecordEvent goal(RecordEvent::Kind::goal, "ship", std::nullopt, std::nullopt, "completed");
    EXPECT_EQ(goal.statusWords(), "met");
    EXPECT_EQ(goal.symbol(), "flag");
    EXPECT_EQ(goal.line(), "Goal completed: ship");
    // Status texts are matched exactly: "completed" gives the plain flag above, "complete" the
    // checkered one. A change that treats the two spellings as one breaks one of these checks.
    goal.status = "complete";
    EXPECT_EQ(goal.symbol(), "flag.checkered");
    goal.status.reset();
    EXPECT_EQ(goal.line(), "Goal: ship");
    EXPECT_EQ(RecordEvent(RecordEvent::Kind::scheduledRun, "nightly").line(),
              "Scheduled run: nightly");
    EXPECT_EQ(RecordEvent(RecordEvent::Kind::subagentStarted, "x").line(), "Started x");
    EXPECT_TRUE(RecordEvent(RecordEvent::Kind::shell, "ls").isYours());
    EXPECT_FALSE(RecordEvent(RecordEvent::Kind::shellOutput, "ls").isYours());
}

TEST(RecordEvent, EmptyDetailDiffersBetweenConstructorAndDecoder) {
    RecordEvent made(RecordEvent::Kind::warning, "w", "");
    EXPECT_FALSE(made.detail);
    RecordEvent read =
        RecordEvent::decode(JSON::parse("{\"kind\":\"warning\",\"title\":\"w\",\"detail\":\"\"}"));
    // An absent optional does not equal "", so this also proves that the decoder kept the empty
    // text as a present value. That is why the two events, alike in kind and title, compare
    // unequal below.
    EXPECT_EQ(read.detail, "");
    EXPECT_NE(made, read);
    // A missing title and a kind that is not a string are both errors. Only a kind that is a
    // string but unknown falls back to other, as "deploy" does in the first test.
    EXPECT_THROW(RecordEvent::decode(JSON::parse("{\"kind\":\"warning\"}")), JSONError);
    EXPECT_THROW(RecordEvent::decode(JSON::parse("{\"kind\":3,\"title\":\"t\"}")), JSONError);
}

TEST(RecordEvent, QuestionBytesCountUTF8) {
    EXPECT_EQ(RecordEvent(RecordEvent::Kind::questionAsked, "t").questionBytes(), 0u);
    Question q;
    q.text = "\xC3\xA9"; // two bytes
    q.id = "id";
    q.options = {{"a", "bc"}};
    RecordEvent e(RecordEvent::Kind::questionAsked, "title", "detail", std::nullopt, std::nullopt,
                  std::vector<Question>{q}, "xyz");
    // The sum is the question's text (2), its id (2), the option's label (1) and detail (2), and
    // the event's last argument "xyz" (3), 10 in all. The event's own title and detail are not
    // counted, and an event without questions gives 0.
    EXPECT_EQ(e.questionBytes(), 2u + 2u + 1u + 2u + 3u);
}

TEST(RecordEvent, AttachmentKindsAndRoundTrip) {
    MessageAttachment a = MessageAttachment::decode(
        JSON::parse("{\"kind\":\"video\",\"label\":\"clip\",\"path\":\"/tmp/x\",\"type\":null}"));
    EXPECT_EQ(a.kind, MessageAttachment::Kind::file);
    EXPECT_FALSE(a.type);
    // The unknown kind "video" was already replaced by file on reading, so encoding writes "file"
    // and the first word is lost. The null type was read as absent and gets no key at all.
    EXPECT_EQ(a.encode().serialized(),
              "{\"kind\":\"file\",\"label\":\"clip\",\"path\":\"/tmp/x\"}");
    EXPECT_THROW(MessageAttachment::decode(JSON::parse("{\"kind\":\"image\"}")), JSONError);
}

TEST(TextFunctions, StripTerminalCodesAndTagged) {
    EXPECT_EQ(stripTerminalCodes("\x1b[1;31mred\x1b[0m \x1b[?25l!"), "red !");
    // Only complete bracket sequences such as those in the line above are removed. An escape
    // character with no sequence after it, or one that opens with "]", leaves the text exactly as
    // it was.
    EXPECT_EQ(stripTerminalCodes("lone \x1b and \x1b]0;title"), "lone \x1b and \x1b]0;title");
    // The opening tag may carry attributes, and the space before "body" survives, so callers that
    // want trimmed text have to trim it themselves.
    EXPECT_EQ(tagged("x", "a <x id=\"1\"> body</x> b"), " body");
    EXPECT_EQ(tagged("x", "<x>one</x><x>two</x>"), "one");
    // Without a closing tag, or without the ">" that ends the opening one, there is no value at
    // all rather than the rest of the text.
    EXPECT_FALSE(tagged("x", "<x>open"));
    EXPECT_FALSE(tagged("x", "<x no end"));
}

// For a case with parses set to false the fields after it are placeholders: the loop moves on
// before it compares them.
struct NoticeCase {
    const char* name;
    std::string text;
    bool parses;
    TaskNotice::Kind kind;
    std::string title;
    std::optional<std::int64_t> exitCode;
    bool failure;
};

// An empty status leaves the whole status element out, so a case can test a missing status and not
// merely a blank one. The task id is fixed at t1, which the loop checks for every notice that
// parses.
std::string notice(const std::string& summary, const std::string& status = "") {
    std::string text =
        "<task-notification>\n<task-id>t1</task-id>\n<summary>" + summary + "</summary>";
    if (!status.empty())
        text += "<status>" + status + "</status>";
    return text + "</task-notification>";
}

TEST(TaskNotice, ParsesSummariesKindsTitlesAndExitCodes) {
    // A title is the text between two quotes in the summary, or the whole summary when there is no
    // such pair or it is empty. An exit code is ASCII digits with an optional leading minus; "1-2"
    // or a digit of another script gives no code, not a partial one. 9007199254740993 is 2^53 + 1,
    // which a double would round to 9007199254740992, so the value has to stay an integer all the
    // way. A nonzero code fails even beside the status "completed", and a notice with neither code
    // nor status is no failure.
    const NoticeCase cases[] = {
        {"completed command",
         notice("Background command \"npm test\" completed (exit code 0)", "completed"), true,
         TaskNotice::Kind::command, "npm test", 0, false},
        {"exit 1 fails whatever the status",
         notice("Background shell \"x\" (exit code 1)", "completed"), true,
         TaskNotice::Kind::command, "x", 1, true},
        {"status other than completed fails", notice("Agent \"explore\" stopped", "failed"), true,
         TaskNotice::Kind::agent, "explore", std::nullopt, true},
        {"neither status nor exit code", notice("Monitor watch ended"), true,
         TaskNotice::Kind::monitor, "Monitor watch ended", std::nullopt, false},
        {"one quote keeps the summary", notice("Other \"half"), true, TaskNotice::Kind::other,
         "Other \"half", std::nullopt, false},
        {"empty quotes keep the summary", notice("Other \"\" x"), true, TaskNotice::Kind::other,
         "Other \"\" x", std::nullopt, false},
        {"negative exit code", notice("Background command \"k\" (exit code -15)"), true,
         TaskNotice::Kind::command, "k", -15, true},
        {"exit code past a double's integers",
         notice("Background command \"k\" (exit code 9007199254740993)"), true,
         TaskNotice::Kind::command, "k", 9007199254740993, true},
        {"empty exit code", notice("Background command \"k\" (exit code )"), true,
         TaskNotice::Kind::command, "k", std::nullopt, false},
        {"minus between digits", notice("Background command \"k\" (exit code 1-2)"), true,
         TaskNotice::Kind::command, "k", std::nullopt, false},
        {"digit of another script", notice("Background command \"k\" (exit code 1\xD9\xA1)"), true,
         TaskNotice::Kind::command, "k", std::nullopt, false},
        {"leading blank lines", "\n\n  " + notice("Agent a done"), true, TaskNotice::Kind::agent,
         "Agent a done", std::nullopt, false},
        {"text before the block", "note " + notice("Agent a done"), false, TaskNotice::Kind::other,
         "", std::nullopt, false},
        {"blank summary", notice("   "), false, TaskNotice::Kind::other, "", std::nullopt, false},
    };
    for (const NoticeCase& c : cases) {
        auto parsed = TaskNotice::parse(c.text);
        // A mismatch has to stop the test here, because the lines below dereference the optional.
        ASSERT_EQ(parsed.has_value(), c.parses) << c.name;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->kind, c.kind) << c.name;
        EXPECT_EQ(parsed->title, c.title) << c.name;
        EXPECT_EQ(parsed->exitCode, c.exitCode) << c.name;
        EXPECT_EQ(parsed->isFailure(), c.failure) << c.name;
        EXPECT_EQ(parsed->taskID, "t1") << c.name;
        // The round trip runs for every parsed case, so the large exit code has to survive the
        // JSON form too, and absent codes and statuses have to stay absent.
        EXPECT_EQ(TaskNotice::decode(parsed->encode()), *parsed) << c.name;
    }
}

TEST(TaskNotice, FieldsNeedOrderedNonBlankTags) {
    // The status holds only spaces and the result's closing tag comes before its opening one; both
    // read as absent without spoiling the notice. There is no task id either, so a notice can do
    // without one.
    auto n = TaskNotice::parse("<task-notification><summary>S</summary><status>  </status>"
                               "</result>r<result></task-notification>");
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->status);
    EXPECT_FALSE(n->result);
    // The kind "job" is refused here, whereas RecordEvent turns an unknown kind into other.
    EXPECT_THROW(
        TaskNotice::decode(JSON::parse("{\"kind\":\"job\",\"title\":\"t\",\"summary\":\"s\"}")),
        JSONError);
}

TEST(PeerMessage, TeammateWithAttributesAndPlainBody) {
    auto messages = PeerMessage::parse(
        "<teammate-message teammate_id=\"researcher\" color=\"blue\" summary=\"found it\">\n"
        "The answer is 42.\n</teammate-message>");
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 1u);
    const PeerMessage& m = messages->front();
    EXPECT_EQ(m.kind, PeerMessage::Kind::teammate);
    EXPECT_EQ(m.from, "researcher");
    EXPECT_EQ(m.color, "blue");
    EXPECT_EQ(m.summary, "found it");
    // The line breaks just inside the tags are not part of the body.
    EXPECT_EQ(m.body, "The answer is 42.");
    EXPECT_FALSE(m.signal);
    EXPECT_FALSE(m.isReport);
    // The short line prefers the summary to the body when the message has one.
    EXPECT_EQ(m.line(), "researcher: found it");
    EXPECT_EQ(m.spoken(), "Teammate, researcher, found it");
    EXPECT_EQ(PeerMessage::decode(m.encode()), m);
}

TEST(PeerMessage, SignalsReportsAndSenders) {
    auto idle = PeerMessage::parse(
        "<teammate-message "
        "teammate_id=\"bob\">{\"type\":\"idle_notification\"}</teammate-message>");
    ASSERT_TRUE(idle);
    // A body that is a JSON object of this type becomes a signal: the raw JSON is dropped from the
    // body, and the spoken text is worded from the signal instead.
    EXPECT_EQ(idle->front().signal, PeerMessage::Signal::idle);
    EXPECT_EQ(idle->front().body, "");
    EXPECT_EQ(idle->front().spoken(), "Teammate, bob, is idle");

    // Three blocks are opened but two messages result. The introductory line and the word between
    // blocks are skipped, and the last block is dropped because it is never closed.
    auto two = PeerMessage::parse("Another Claude session sent a message:\n"
                                  "<cross-session-message from=\"a/b\">one</cross-session-message>"
                                  " between <agent-message>two</agent-message>"
                                  "<agent-message>three");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].kind, PeerMessage::Kind::session);
    EXPECT_FALSE((*two)[0].from); // a path is not a name
    EXPECT_EQ((*two)[0].sender(), "Another session");
    EXPECT_EQ((*two)[1].body, "two");
    EXPECT_EQ((*two)[1].tag(), "AGENT");

    auto generated = PeerMessage::parse(
        "<agent-message from=\"a0123456789abcdef\">[Subagent hand-back] x\nThe report follows:\n"
        "  line one\n    indented\n</agent-message>");
    ASSERT_TRUE(generated);
    const PeerMessage& report = generated->front();
    // A sender that looks like a generated id is not shown as a name, so sender() falls back to
    // "Report" below.
    EXPECT_FALSE(report.from);
    EXPECT_TRUE(report.isReport);
    // The body starts after the line "The report follows:". Both lines lose two spaces, so
    // "indented" stays two deeper than "line one"; trimming only the ends of the text would leave
    // it four deep.
    EXPECT_EQ(report.body, "line one\n  indented");
    EXPECT_EQ(report.tag(), "SUBAGENT");
    EXPECT_EQ(report.sender(), "Report");
    EXPECT_EQ(report.spoken(), "Subagent, Report, report");

    auto noMarker =
        PeerMessage::parse("<agent-message>[Subagent hand-back] all of it</agent-message>");
    // Without the line that introduces the report, the bracketed opening alone does not make one,
    // and the body keeps it.
    EXPECT_FALSE(noMarker->front().isReport);
    EXPECT_EQ(noMarker->front().body, "[Subagent hand-back] all of it");

    auto escaped = PeerMessage::parse(
        "<teammate-message from=\"A &amp;lt; &quot;B&quot; &#39;C&apos;\">x</teammate-message>");
    // Entities are decoded once. "&amp;lt;" becomes "&lt;" and stays so; replacing "&amp;" before
    // "&lt;" would wrongly turn it into "<".
    EXPECT_EQ(escaped->front().from, "A &lt; \"B\" 'C'");

    // Ordinary text before the first block means the whole text is no peer message, unlike the
    // introductory line accepted above. The next case shows that a tag name has to match in full,
    // not just as a prefix.
    EXPECT_FALSE(PeerMessage::parse("hello <teammate-message>x</teammate-message>"));
    EXPECT_FALSE(PeerMessage::parse("<teammate-messages>x</teammate-messages>"));
}

TEST(PeerMessage, CodexMessages) {
    PeerMessage task = PeerMessage::codex("/root", "Message Type: NEW_TASK\nPayload:\n  do it  ");
    // The sender is the last part of the path: "/root" reads as "lead", and "/root/worker/" gives
    // "worker" despite its trailing slash.
    EXPECT_EQ(task.from, "lead");
    EXPECT_EQ(task.summary, "new task");
    EXPECT_EQ(task.body, "do it");
    EXPECT_FALSE(task.isReport);
    PeerMessage done =
        PeerMessage::codex("/root/worker/", "Message Type: FINAL_ANSWER\nPayload:\nok");
    EXPECT_EQ(done.from, "worker");
    EXPECT_TRUE(done.isReport);
    // A final answer is marked by isReport and gets no summary, while other types have theirs
    // spelled in lower case with spaces, as "STATUS_UPDATE" becomes "status update".
    EXPECT_FALSE(done.summary);
    PeerMessage other =
        PeerMessage::codex(std::nullopt, "Message Type: STATUS_UPDATE\nPayload: hi");
    EXPECT_FALSE(other.from);
    EXPECT_EQ(other.summary, "status update");
    EXPECT_EQ(other.line(), "status update");
    // Text without the header lines is kept whole as the body.
    EXPECT_EQ(PeerMessage::codex(std::nullopt, "plain").body, "plain");
}

TEST(PeerMessage, DecodeFallsBackForUnknownTexts) {
    PeerMessage m = PeerMessage::decode(
        JSON::parse("{\"kind\":\"robot\",\"body\":\"b\",\"signal\":\"wave\",\"isReport\":false}"));
    EXPECT_EQ(m.kind, PeerMessage::Kind::session);
    EXPECT_EQ(m.signal, PeerMessage::Signal::other);
    // Unknown words for kind and signal are let through above, but an object with neither signal
    // nor isReport is refused.
    EXPECT_THROW(PeerMessage::decode(JSON::parse("{\"kind\":\"agent\",\"body\":\"b\"}")),
                 JSONError);
}

// The status is filled by position: model, effort, context used, context window, limit percent,
// limit minutes, a date, mode. An empty optional among the expected labels means that no label may
// appear.
struct LabelCase {
    const char* name;
    StatusLine status;
    std::optional<std::string> model, context, limit, mode;
};

TEST(StatusLine, Labels) {
    const LabelCase cases[] = {
        {"claude with date and effort",
         {"claude-opus-4-1-20250805", "high"},
         "opus 4.1 high",
         {},
         {},
         {}},
        {"claude without date", {"claude-sonnet-4-5", "high"}, "sonnet 4.5 high", {}, {}, {}},
        {"claude date only", {"claude-20250805", "high"}, "20250805", {}, {}, {}},
        {"other model", {"gpt-5-codex"}, "gpt-5-codex", {}, {}, {}},
        {"context percent", {{}, {}, 150000, 200000}, {}, "ctx 75%", {}, {}},
        {"context capped", {{}, {}, 250000, 200000}, {}, "ctx 100%", {}, {}},
        {"context without window", {{}, {}, 250000, 0}, {}, "ctx 250k", {}, {}},
        {"context millions", {{}, {}, 1250000}, {}, "ctx 1.2M", {}, {}},
        {"context small", {{}, {}, 999}, {}, "ctx 999", {}, {}},
        {"week limit", {{}, {}, {}, {}, 10.4, 10080}, {}, {}, "wk 10%", {}},
        {"minute limit", {{}, {}, {}, {}, 3, 45}, {}, {}, "45m 3%", {}},
        {"hour limit", {{}, {}, {}, {}, 41.6, 300}, {}, {}, "5h 42%", {}},
        {"limit over 100", {{}, {}, {}, {}, 104.6, 90}, {}, {}, "1h 105%", {}},
        {"plain limit", {{}, {}, {}, {}, 7}, {}, {}, "limit 7%", {}},
        {"mode suffix", {{}, {}, {}, {}, {}, {}, {}, "plan mode"}, {}, {}, {}, "plan"},
        {"mode", {{}, {}, {}, {}, {}, {}, {}, "auto"}, {}, {}, {}, "auto"},
    };
    for (const LabelCase& c : cases) {
        // The "claude-" prefix and a trailing date go, and version digits are joined by a dot, so
        // "claude-opus-4-1-20250805" with effort "high" reads "opus 4.1 high". When only the date
        // is left, it is the label and the effort is not added.
        EXPECT_EQ(c.status.modelLabel(), c.model) << c.name;
        // 150000 of 200000 is 75%, and 250000 of 200000 would be 125% but is capped at 100%. With
        // a window of 0 or none the count itself is shown, which also avoids dividing by zero;
        // 1250000 reads 1.2M, not 1.3M.
        EXPECT_EQ(c.status.contextLabel(), c.context) << c.name;
        // The percentage is rounded and, unlike the context, not capped: 104.6 gives 105%. Whole
        // hours are cut, not rounded, so 90 minutes read 1h.
        EXPECT_EQ(c.status.limitLabel(), c.limit) << c.name;
        EXPECT_EQ(c.status.modeLabel(), c.mode) << c.name;
    }
}

TEST(StatusLine, EmptinessMergeAndJSON) {
    // An effort or a context window alone gives a client nothing to show, so neither counts as
    // content; a mode does.
    EXPECT_TRUE((StatusLine{{}, "high"}).isEmpty());
    EXPECT_TRUE((StatusLine{{}, {}, {}, 1000}).isEmpty());
    EXPECT_FALSE((StatusLine{{}, {}, {}, {}, {}, {}, {}, "plan"}).isEmpty());
    StatusLine newer{"m1"};
    // Merging fills only the fields the receiver lacks: "m1" stays, and both context numbers come
    // from the argument. Calling it the other way round would let old values win.
    newer.merge(StatusLine{"m2", {}, 10, 100});
    EXPECT_EQ(newer.model, "m1");
    EXPECT_EQ(newer.contextUsed, 10);
    EXPECT_EQ(newer.contextWindow, 100);
    EXPECT_EQ(StatusLine::decode(JSON::parse("{\"model\":null}")), StatusLine{});
    // All eight fields are set, so a field forgotten in encode() or decode() makes the comparison
    // fail.
    StatusLine full{"m", "e", 1, 2, 3.5, 4, parseISODate("2025-01-02T03:04:05Z"), "x"};
    EXPECT_EQ(StatusLine::decode(full.encode()), full);
    EXPECT_EQ(StatusLine{}.encode().serialized(), "{}");
}

} // namespace
