/*
 * Builds Grok session records as JSON lines, feeds them in order to a GrokParse and checks the
 * Transcript that comes out. Most tests go through parseLines and see only the finished
 * transcript; the goal test keeps the parser to look at its state as well. The last test writes a
 * session folder to disk and has GrokReader read it, with and without a summary beside the
 * history. Size assertions come before indexing in most places, because a failed ASSERT ends the
 * test before an entry that isn't there is touched.
 */
#include "core/records/GrokReader.hpp"

#include "TempFolder.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/tools/ToolSummary.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace tolvan;

namespace {

// Returns the parser, not its transcript, so that a test can also check what it remembers between
// lines, such as shownGoal.
GrokParse feedAll(const std::vector<std::string>& lines) {
    GrokParse parser;
    for (const std::string& line : lines)
        parser.feed(JSON::parse(line));
    return parser;
}

Transcript parseLines(const std::vector<std::string>& lines) {
    return feedAll(lines).transcript();
}

// Going through JSON escapes the line breaks and quotes in the text, so a test can write them
// plainly and still get a valid record.
std::string userText(const std::string& text) {
    return JSON::object({{"type", "user"}, {"content", text}}).serialized();
}

// A reminder arrives as an ordinary user line; only the tags around its body set it apart from a
// prompt.
std::string reminder(const std::string& body) {
    return userText("<system-reminder>\n" + body + "\n</system-reminder>");
}

} // namespace

TEST(GrokParse, PromptsRepliesAndImages) {
    Transcript t = parseLines({
        R"({"type":"user","content":[{"text":"one"},{"x":1,"text":"two"},{"type":"text"}]})",
        R"({"type":"assistant","content":"  reply  "})",
        userText("The user interrupted the previous turn.\nNow do this instead"),
        userText("<image_files>\n1. /tmp/a.png\n\n2.  /tmp/b.png \nx. no\n</image_files>"),
        userText("[Image extracted from tool result above]"),
    });
    // Five lines give five entries, but not one each: the interruption line gives two (the notice,
    // then the whole text) and the extracted image line gives none.
    ASSERT_EQ(t.entries.size(), 5u);
    // The block without text adds nothing to the join, not even a trailing line break.
    EXPECT_EQ(t.entries[0].text, "one\ntwo");
    EXPECT_EQ(t.entries[1].text, "reply");
    EXPECT_EQ(t.entries[2].text, "Interrupted");
    EXPECT_EQ(t.entries[3].text, "The user interrupted the previous turn.\nNow do this instead");
    EXPECT_EQ(t.entries[4].text, "Image 1");
    ASSERT_TRUE(t.entries[4].attachments);
    // Only the two numbered lines count: the blank one and "x. no" are passed over, and the spaces
    // around the second path are trimmed.
    ASSERT_EQ(t.entries[4].attachments->size(), 2u);
    EXPECT_EQ((*t.entries[4].attachments)[1].path, "/tmp/b.png");
    EXPECT_EQ((*t.entries[4].attachments)[1].label, "Image 2");
    EXPECT_EQ(t.firstUserPrompt, "one\ntwo");
    EXPECT_EQ(t.lastUserPrompt, "Image 1");
    EXPECT_EQ(t.lastAssistantMessage, "reply");
    EXPECT_FALSE(t.entries[0].timestamp);
}

TEST(GrokParse, ToolCallsAndWhatIsPending) {
    // Three shapes of call: name and arguments nested under "function" with the arguments as JSON
    // text, a flat one whose arguments don't parse, and one with neither id nor name.
    std::string calls =
        R"({"type":"assistant","content":"","tool_calls":[)"
        R"({"id":"a","function":{"name":"read_file","arguments":"{\"path\":\"/x.txt\"}"}},)"
        R"({"id":"b","name":"run","arguments":"not json"},{"arguments":{}}]})";
    Transcript t = parseLines({calls});
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.entries[0].text,
              ToolSummary::describe("read_file", JSON::object({{"path", "/x.txt"}})));
    // Arguments that aren't valid JSON are kept as a plain string value, so the call still gets
    // its description.
    EXPECT_EQ(t.entries[1].text, ToolSummary::describe("run", JSON("not json")));
    EXPECT_EQ(t.entries[2].toolName, "tool");
    // Of three unanswered calls the pending one is "run", neither the first nor the last of the
    // line.
    EXPECT_EQ(t.pending,
              (Pending{PendingPermission{"run", ToolSummary::detail("run", JSON("not json"))}}));
    EXPECT_FALSE(t.turnFinished);
    EXPECT_FALSE(t.pendingSince);

    // The results come in the opposite order to the calls, and the third call has no id for a
    // result to name; after the closing reply nothing is left pending or running even so.
    Transcript done = parseLines({calls, R"({"type":"tool_result","tool_call_id":"b"})",
                                  R"({"type":"tool_result","tool_call_id":"a"})",
                                  R"({"type":"assistant","content":"finished"})"});
    EXPECT_FALSE(done.pending);
    EXPECT_FALSE(done.runningStep);
    EXPECT_TRUE(done.turnFinished);

    // A session that died mid-call and was prompted again runs the dead call no more.
    Transcript resumed = parseLines({calls, userText("go on")});
    EXPECT_FALSE(resumed.pending);
    EXPECT_FALSE(resumed.runningStep);

    Transcript ask = parseLines(
        {R"({"type":"assistant","tool_calls":[{"id":"q","name":"ask_user","arguments":)"
         R"({"questions":[{"id":"i","question":"Pick","options":[{"label":"A"},3]}]}}]})"});
    ASSERT_TRUE(ask.pending);
    const auto& questions = std::get<PendingQuestion>(ask.pending->value).questions;
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].id, "i");
    // The bare 3 still counts as an option, with an empty label, so the list keeps its length.
    EXPECT_EQ(questions[0].options.size(), 2u);
    EXPECT_EQ(questions[0].options[1].label, "");

    Transcript backend = parseLines({R"({"type":"backend_tool_call","kind":{"tool_type":"web"}})",
                                     R"({"type":"backend_tool_call"})"});
    EXPECT_EQ(backend.entries[0].toolName, "web");
    // Without a "kind" to name the tool, the entry falls back to "search".
    EXPECT_EQ(backend.entries[1].toolName, "search");
    EXPECT_FALSE(backend.pending);
}

TEST(GrokParse, CompactionNotice) {
    Transcript t = parseLines(
        {userText("This session is being continued from a previous conversation.\nSummary:\n "
                  "did things"),
         userText("This session is being continued from a previous conversation.")});
    ASSERT_EQ(t.entries.size(), 2u);
    // The detail is what follows "Summary:", trimmed; with no such heading it stays unset, not
    // empty.
    EXPECT_EQ(t.entries[0].event->detail, "did things");
    EXPECT_FALSE(t.entries[1].event->detail);
    EXPECT_FALSE(t.firstUserPrompt);
}

TEST(GrokParse, IdleDigestReminders) {
    Transcript t = parseLines({reminder("While you were idle, 2 tasks finished.\n"
                                        "=== Task 1\nCommand: [explore] Look around\n"
                                        "Status: Completed\nExit Code: 1\n"
                                        "=== Output ===\n found it \n"
                                        "=== Task 2\nExit Code: x\n")});
    ASSERT_EQ(t.entries.size(), 2u);
    // A reference into t, so t has to outlive it.
    const TaskNotice& first = *t.entries[0].task;
    EXPECT_EQ(first.kind, TaskNotice::Kind::agent);
    // The bracketed "[explore]" is cut from the command before it becomes the title.
    EXPECT_EQ(first.title, "Look around");
    EXPECT_EQ(first.summary, "Agent \"Look around\" completed");
    EXPECT_EQ(first.status, "completed");
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.result, "found it");
    const TaskNotice& second = *t.entries[1].task;
    // The second task has no command and no status, so the summary uses "Subagent" and "finished";
    // its exit code "x" is no number and is left unset.
    EXPECT_EQ(second.summary, "Agent \"Subagent\" finished");
    EXPECT_FALSE(second.exitCode);
    EXPECT_FALSE(second.result);
    EXPECT_FALSE(t.firstUserPrompt);
}

TEST(GrokParse, BackgroundTaskAndMonitorReminders) {
    Transcript t = parseLines({
        reminder("Background task \"build\" failed with exit code: 2 after 3s\n"
                 "Description:  | Build it | rest"),
        reminder("Background task \"x\" is still running"),
        reminder("<monitor-event>[logs] disk full</monitor-event>"),
        reminder("<monitor-event>plain</monitor-event>"),
    });
    ASSERT_EQ(t.entries.size(), 4u);
    // The title is the text between the description's first two bars, preferred to the quoted name
    // "build".
    EXPECT_EQ(t.entries[0].task->title, "Build it");
    EXPECT_EQ(t.entries[0].task->status, "failed");
    EXPECT_EQ(t.entries[0].task->exitCode, 2);
    EXPECT_TRUE(t.entries[0].isError);
    // With no outcome to read, the whole sentence becomes the title.
    EXPECT_EQ(t.entries[1].task->title, "Background task \"x\" is still running");
    EXPECT_FALSE(t.entries[1].task->status);
    EXPECT_EQ(t.entries[2].task->title, "logs");
    EXPECT_EQ(t.entries[2].task->event, "disk full");
    EXPECT_EQ(t.entries[2].task->summary, "Monitor event: \"logs\"");
    EXPECT_EQ(t.entries[3].task->title, "Monitor");
    EXPECT_EQ(t.entries[3].task->event, "plain");
}

TEST(GrokParse, GoalReminders) {
    std::string active =
        reminder("<goal-state>\nObjective: ship\nTokens: 10 | Elapsed: 3m\n</goal-state>");
    GrokParse parser = feedAll({
        active,
        active,
        reminder("<goal-state>\nObjective: ship\nStatus: Met\nTokens: 12\n</goal-state>"),
        reminder("<goal-state>\nStatus: met\n</goal-state>"),
    });
    Transcript t = parser.transcript();
    // Four reminders leave two entries: the repeated active goal and the final "met" without an
    // objective add none.
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].event->status, "active");
    // A goal without a status line counts as active. When the elapsed time is missing, as in the
    // next entry, the separator goes too.
    EXPECT_EQ(t.entries[0].event->detail, "10 tokens \u00B7 3m");
    EXPECT_EQ(t.entries[1].event->status, "met");
    EXPECT_EQ(t.entries[1].event->detail, "12 tokens");
    // The status in lower case followed directly by the objective: "met" + "ship".
    EXPECT_EQ(parser.shownGoal, "metship");
}

TEST(GrokReader, ReadsTheDirectoryWithItsSummary) {
    test::TempFolder folder;
    std::string dir = folder.path() + "/session";
    folder.write("session/chat_history.jsonl", userText("hi") + "\nnot json\n");
    Transcript plain = GrokReader::read(dir);
    // The line that isn't JSON is skipped and doesn't stop the read.
    ASSERT_EQ(plain.entries.size(), 1u);
    EXPECT_FALSE(plain.title);

    folder.write("session/summary.json",
                 R"({"session_summary":"","generated_title":"T","head_branch":"",)"
                 R"("last_active_at":"2025-03-04T05:06:07.5Z"})");
    Transcript t = GrokReader::read(dir);
    // A session_summary that is present but empty still hides the generated title; once the key is
    // absent, below, "T" is used.
    EXPECT_FALSE(t.title);
    EXPECT_EQ(t.branch, "");
    EXPECT_EQ(t.lastActivity, parseDate(std::string_view("2025-03-04T05:06:07.5Z")));

    folder.write("session/summary.json", R"({"generated_title":"T"})");
    EXPECT_EQ(GrokReader::read(dir).title, "T");
    folder.write("session/summary.json", "{broken");
    // A summary that can't be parsed costs the title only: the read still returns instead of
    // throwing.
    EXPECT_FALSE(GrokReader::read(dir).title);
}
