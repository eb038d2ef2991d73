#include "core/records/ClaudeReader.hpp"

#include "agentkit/RecordLines.hpp"
#include "agentkit/ToolSummary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

namespace {

ClaudeParse feedAll(const std::vector<std::string>& lines) {
    ClaudeParse parser;
    for (const std::string& line : lines)
        parser.feed(JSON::parse(line));
    return parser;
}

Transcript parseLines(const std::vector<std::string>& lines) {
    return feedAll(lines).transcript();
}

std::string user(const std::string& contentJSON, const std::string& extra = "") {
    return R"({"type":"user","timestamp":"2025-01-02T03:04:05.123Z","message":{"content":)" +
           contentJSON + "}" + extra + "}";
}

std::string assistant(const std::string& blocksJSON, const std::string& extra = "") {
    return R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","message":{"content":)" +
           blocksJSON + "}" + extra + "}";
}

const RecordEvent& eventOf(const TranscriptEntry& entry) {
    EXPECT_TRUE(entry.event.has_value());
    return *entry.event;
}

} // namespace

TEST(ClaudeParse, IgnoresRecordsWithoutTypeOrOnSidechains) {
    Transcript t = parseLines({
        R"({"message":{"content":"hi"}})",
        R"({"type":7,"message":{"content":"hi"}})",
        user(R"("side")", R"(,"isSidechain":true,"gitBranch":"x")"),
        assistant(R"([{"type":"text","text":"side"}])", R"(,"isSidechain":true)"),
    });
    EXPECT_EQ(t, Transcript());
}

TEST(ClaudeParse, MessagesTitlesBranchAndActivity) {
    Transcript t = parseLines({
        R"({"type":"summary","summary":"First"})",
        user(R"("hello there")", R"(,"gitBranch":"main")"),
        assistant(R"([{"type":"text","text":" one "},{"type":"thinking","thinking":"x"},)"
                  R"({"type":"text","text":"  "},{"type":"text","text":"two"}])"),
        R"({"type":"summary","summary":"Second"})",
    });
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.entries[0].role, EntryRole::user);
    EXPECT_EQ(t.entries[0].text, "hello there");
    EXPECT_EQ(t.entries[1].text, "one");
    EXPECT_EQ(t.entries[2].text, "two");
    EXPECT_EQ(t.lastAssistantMessage, "two");
    EXPECT_EQ(t.title, "Second");
    EXPECT_EQ(t.branch, "main");
    EXPECT_EQ(t.lastActivity, parseDate(std::string_view("2025-01-02T03:04:06Z")));
    EXPECT_EQ(t.firstUserPrompt, "hello there");
    EXPECT_TRUE(t.turnFinished);
    EXPECT_FALSE(t.pending);
}

TEST(ClaudeParse, PendingFollowsTheLastOpenCall) {
    std::string ask = assistant(
        R"([{"type":"tool_use","id":"q1","name":"AskUserQuestion","input":{"questions":[)"
        R"({"header":"Pick","question":"Which?","options":[{"label":"A","description":"first"},)"
        R"({"label":"B"}],"multiSelect":true},{"question":5}]}}])");
    Transcript asking = parseLines({user(R"("go")"), ask});
    ASSERT_TRUE(asking.pending);
    const auto& questions = std::get<PendingQuestion>(asking.pending->value).questions;
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].header, "Pick");
    EXPECT_EQ(questions[0].text, "Which?");
    EXPECT_TRUE(questions[0].multiSelect);
    EXPECT_EQ(questions[0].options,
              (std::vector<QuestionOption>{{"A", "first"}, {"B", std::nullopt}}));
    EXPECT_EQ(questions[1].text, "");
    EXPECT_FALSE(questions[1].header);
    EXPECT_FALSE(asking.turnFinished);
    EXPECT_EQ(asking.pendingSince, parseDate(std::string_view("2025-01-02T03:04:06Z")));

    Transcript answered =
        parseLines({user(R"("go")"), ask,
                    user(R"([{"type":"tool_result","tool_use_id":"q1","content":"A"}])")});
    EXPECT_FALSE(answered.pending);
    EXPECT_FALSE(answered.runningStep);

    Transcript plan = parseLines(
        {assistant(R"([{"type":"tool_use","id":"p","name":"ExitPlanMode","input":{}}])")});
    EXPECT_EQ(plan.pending, (Pending{PendingPlan{""}}));

    // Two calls open: the later one decides.
    Transcript two = parseLines({assistant(
        R"([{"type":"tool_use","id":"a","name":"Read","input":{"file_path":"/x/a.txt"}},)"
        R"({"type":"tool_use","id":"b","name":"Bash","input":{"command":"make test"}}])")});
    JSON bash = JSON::object({{"command", "make test"}});
    EXPECT_EQ(two.pending, (Pending{PendingPermission{"Bash", ToolSummary::detail("Bash", bash)}}));
    EXPECT_EQ(two.runningStep, ToolSummary::describe("Bash", bash));
}

TEST(ClaudeParse, ToolCallsWithoutNameOrInputAndEditDiffs) {
    Transcript t = parseLines({assistant(
        R"([{"type":"tool_use"},{"type":"tool_use","name":"Edit","input":{"file_path":"/a.txt",)"
        R"("old_string":"x","new_string":"y"}}])")});
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].toolName, "tool");
    EXPECT_EQ(t.entries[0].text, ToolSummary::describe("tool", JSON()));
    EXPECT_FALSE(t.entries[0].toolID);
    EXPECT_TRUE(t.entries[1].diffs.has_value());
    // Calls without an id never read as pending.
    EXPECT_FALSE(t.pending);
}

TEST(ClaudeParse, SubagentCallAndReport) {
    std::string call = assistant(
        R"([{"type":"tool_use","id":"t1","name":"Task","input":{"prompt":"Look around"}}])");
    std::string result = user(R"([{"type":"tool_result","tool_use_id":"t1","content":[)"
                              R"({"type":"text","text":"first"},{"type":"image"},)"
                              R"({"type":"text","text":"second "}]}])");
    Transcript t = parseLines({call, result, result});
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].detail, "Look around");
    EXPECT_EQ(t.entries[0].toolID, "t1");
    EXPECT_EQ(t.entries[1].toolID, "t1");
    EXPECT_EQ(t.entries[1].toolName, "Task");
    EXPECT_EQ(t.entries[1].text, t.entries[0].text);
    EXPECT_EQ(t.entries[1].report, "first\n\nsecond");

    Transcript empty = parseLines(
        {call, user(R"([{"type":"tool_result","tool_use_id":"t1","content":"  "}])"), result});
    EXPECT_EQ(empty.entries.size(), 1u);
}

TEST(ClaudeParse, ImagesAttachToTheFirstText) {
    Transcript images = parseLines({user(R"([{"type":"image"},{"type":"image"}])")});
    ASSERT_EQ(images.entries.size(), 1u);
    EXPECT_EQ(images.entries[0].text, "Image 1");
    ASSERT_TRUE(images.entries[0].attachments);
    EXPECT_EQ(images.entries[0].attachments->size(), 2u);
    EXPECT_EQ((*images.entries[0].attachments)[1].label, "Image 2");

    Transcript mixed = parseLines({user(R"([{"type":"image"},{"type":"text","text":"one"},)"
                                        R"({"type":"image"},{"type":"text","text":"two"}])")});
    ASSERT_EQ(mixed.entries.size(), 2u);
    EXPECT_EQ(mixed.entries[0].attachments->size(), 2u);
    EXPECT_FALSE(mixed.entries[1].attachments);
    EXPECT_EQ(mixed.firstUserPrompt, "one");
    EXPECT_EQ(mixed.lastUserPrompt, "two");
}

TEST(ClaudeParse, UserTextForms) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<EntryRole> role; // nothing: no entry
        std::string entryText;
        std::optional<RecordEvent::Kind> kind;
        std::optional<std::string> detail;
        bool isError;
    };
    const std::vector<Case> cases = {
        {"interrupted", "[Request interrupted by user]", EntryRole::system, "Interrupted",
         std::nullopt, std::nullopt, false},
        {"shell", "<bash-input>  ls -la  </bash-input>", EntryRole::user, "!ls -la",
         RecordEvent::Kind::shell, std::nullopt, false},
        {"stdout", "<bash-stdout>out\n</bash-stdout><bash-stderr></bash-stderr>", EntryRole::event,
         "", RecordEvent::Kind::shellOutput, "out", false},
        {"stderr", "<bash-stdout>out</bash-stdout><bash-stderr>bad</bash-stderr>", EntryRole::event,
         "", RecordEvent::Kind::shellOutput, "out\nbad", true},
        {"empty shell output", "<bash-stdout> </bash-stdout><bash-stderr></bash-stderr>",
         std::nullopt, "", std::nullopt, std::nullopt, false},
        {"compacted", "<local-command-stdout>Compacted</local-command-stdout>", std::nullopt, "",
         std::nullopt, std::nullopt, false},
        {"command output",
         "<local-command-stdout>Done  (ctrl+o to expand)\nmore</local-command-stdout>",
         EntryRole::event, "", RecordEvent::Kind::commandOutput, "Done\nmore", false},
        {"caveat", "<local-command-caveat>Caveat: ...</local-command-caveat>", std::nullopt, "",
         std::nullopt, std::nullopt, false},
        {"slash command", "<command-name>review</command-name>", EntryRole::user, "review",
         RecordEvent::Kind::command, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSON content = c.text;
        Transcript t = parseLines({user(content.serialized())});
        if (!c.role) {
            EXPECT_TRUE(t.entries.empty());
            continue;
        }
        ASSERT_EQ(t.entries.size(), 1u);
        EXPECT_EQ(t.entries[0].role, *c.role);
        if (!c.entryText.empty()) {
            EXPECT_EQ(t.entries[0].text, c.entryText);
        }
        EXPECT_EQ(t.entries[0].isError, c.isError);
        if (c.kind) {
            EXPECT_EQ(eventOf(t.entries[0]).kind, *c.kind);
            EXPECT_EQ(eventOf(t.entries[0]).detail, c.detail);
        }
    }
    Transcript shell = parseLines({user(R"("<bash-input> ls </bash-input>")")});
    EXPECT_EQ(eventOf(shell.entries[0]).title, "ls");
    EXPECT_EQ(shell.lastUserPrompt, "!ls");
    Transcript interrupted = parseLines({user(R"("[Request interrupted by user]")")});
    EXPECT_FALSE(interrupted.lastUserPrompt);
    Transcript command = parseLines({user(R"("<command-name>/model</command-name>)"
                                          R"(<command-args> opus </command-args>")")});
    EXPECT_EQ(eventOf(command.entries[0]).title, "/model");
    EXPECT_EQ(eventOf(command.entries[0]).detail, "opus");
    Transcript bare = parseLines({user(R"("<command-name>review</command-name>")")});
    EXPECT_EQ(eventOf(bare.entries[0]).title, "/review");
}

TEST(ClaudeParse, PastedBlocksBecomeAttachments) {
    auto [rest, blocks] =
        ClaudeParse::pastedText("a<pasted_content id=1>\nx\ny\r\nz\n</pasted_content>b"
                                "<pasted_content>open");
    EXPECT_EQ(rest, "ab<pasted_content>open");
    EXPECT_EQ(blocks, std::vector<std::string>{"x\ny\r\nz"});

    JSON three = "see <pasted_content>1\n2\n3</pasted_content>";
    Transcript t = parseLines({user(three.serialized())});
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].text, "see");
    EXPECT_EQ((*t.entries[0].attachments)[0].label, "Pasted text \u00B7 3 lines");
    EXPECT_EQ((*t.entries[0].attachments)[0].text, "1\n2\n3");

    JSON only = "<pasted_content>one line</pasted_content>";
    Transcript o = parseLines({user(only.serialized())});
    EXPECT_EQ(o.entries[0].text, "Pasted text");
    EXPECT_EQ((*o.entries[0].attachments)[0].kind, MessageAttachment::Kind::text);

    JSON crlf = "x<pasted_content>a\r\nb</pasted_content>";
    EXPECT_EQ((*parseLines({user(crlf.serialized())}).entries[0].attachments)[0].label,
              "Pasted text");
}

TEST(ClaudeParse, SystemNoticesAndLinks) {
    Transcript t = parseLines({
        R"({"type":"system","subtype":"api_error"})",
        R"({"type":"system","subtype":"model_refusal_fallback","content":"## Switched\nbody"})",
        R"({"type":"system","subtype":"other","content":"x"})",
        R"({"type":"pr-link","prUrl":"https://h/pr/42","prRepository":"me/repo","prNumber":42.7})",
        R"({"type":"pr-link","prUrl":"https://h/pr/42","prRepository":"me/repo","prNumber":42})",
        R"({"type":"frame-link","frameUrl":"https://h/pr/42"})",
        R"({"type":"pr-link","prUrl":"https://h/pr/43"})",
        R"({"type":"frame-link","frameUrl":"https://f/1"})",
        R"({"type":"pr-link","prRepository":"me/repo"})",
    });
    ASSERT_EQ(t.entries.size(), 5u);
    EXPECT_EQ(eventOf(t.entries[0]).title, "The model's service returned an error");
    EXPECT_EQ(eventOf(t.entries[0]).detail, "");
    EXPECT_TRUE(t.entries[0].isError);
    EXPECT_EQ(eventOf(t.entries[1]).title, "Switched");
    EXPECT_EQ(eventOf(t.entries[2]).title, "me/repo#42");
    EXPECT_EQ(eventOf(t.entries[2]).url, "https://h/pr/42");
    EXPECT_EQ(eventOf(t.entries[3]).title, "https://h/pr/43");
    EXPECT_EQ(eventOf(t.entries[4]).kind, RecordEvent::Kind::artifact);
    EXPECT_EQ(eventOf(t.entries[4]).title, "https://f/1");
}

TEST(ClaudeParse, CompactionPlanModeAndGoals) {
    Transcript t = parseLines({
        R"({"type":"system","subtype":"compact_boundary","compactMetadata":{"trigger":"auto"}})",
        user(R"("Intro\nSummary:\n  The work so far.")", R"(,"isCompactSummary":true)"),
        user(R"([{"type":"text","text":"again"}])", R"(,"isCompactSummary":true)"),
        R"({"type":"attachment","attachment":{"type":"goal_status","condition":"tests pass"}})",
        R"({"type":"attachment","attachment":{"type":"goal_status","condition":"tests pass"}})",
        R"({"type":"attachment","attachment":{"type":"goal_status","condition":"tests pass","met":true}})",
        R"({"type":"attachment","attachment":{"type":"goal_status","condition":""}})",
    });
    ASSERT_EQ(t.entries.size(), 4u);
    EXPECT_EQ(eventOf(t.entries[0]).kind, RecordEvent::Kind::compacted);
    EXPECT_EQ(eventOf(t.entries[0]).status, "automatically");
    EXPECT_EQ(eventOf(t.entries[0]).detail, "The work so far.");
    EXPECT_FALSE(eventOf(t.entries[1]).status);
    EXPECT_EQ(eventOf(t.entries[2]).status, "active");
    EXPECT_EQ(eventOf(t.entries[3]).status, "met");
    EXPECT_FALSE(t.firstUserPrompt);

    ClaudeParse plan = feedAll({
        R"({"type":"attachment","attachment":{"type":"plan_mode","planFile":"/p.md"}})",
        R"({"type":"permission-mode","permissionMode":"plan"})",
    });
    EXPECT_EQ(plan.transcript().planFile, "/p.md");
    plan.feed(JSON::parse(R"({"type":"permission-mode","permissionMode":"default"})"));
    EXPECT_FALSE(plan.transcript().planFile);
    plan.feed(
        JSON::parse(R"({"type":"attachment","attachment":{"type":"plan_mode","planFile":"/q"}})"));
    plan.feed(JSON::parse(R"({"type":"attachment","attachment":{"type":"plan_mode_exit"}})"));
    EXPECT_FALSE(plan.transcript().planFile);
}

TEST(ClaudeParse, ScheduledRunsAndMetaMessages) {
    std::string fire = R"({"type":"system","subtype":"scheduled_task_fire"})";
    std::string meta = user(
        R"([{"type":"text","text":"<system>x</system>"},{"type":"text","text":"Run the nightly job\nnow"}])",
        R"(,"isMeta":true)");
    Transcript t = parseLines({assistant(R"([{"type":"text","text":"done"}])"), fire, meta});
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(eventOf(t.entries[1]).kind, RecordEvent::Kind::scheduledRun);
    EXPECT_EQ(eventOf(t.entries[1]).title, "Run the nightly job");
    EXPECT_EQ(eventOf(t.entries[1]).detail, "Run the nightly job\nnow");
    // A scheduled run opens a new turn, so the earlier reply no longer finishes it.
    EXPECT_FALSE(t.turnFinished);

    // Without a fired task the meta record adds nothing (it holds no peer message).
    EXPECT_EQ(parseLines({meta}).entries.size(), 0u);
    // An ordinary prompt clears the awaited prompt.
    Transcript cleared = parseLines({fire, user(R"("hello")"), meta});
    EXPECT_EQ(cleared.entries.size(), 1u);
}

TEST(ClaudeParse, TimelineEventsDoNotEndATurn) {
    Transcript t = parseLines({
        assistant(R"([{"type":"text","text":"done"}])"),
        R"({"type":"pr-link","prUrl":"https://h/pr/1"})",
        R"({"type":"system","subtype":"api_error"})",
    });
    EXPECT_TRUE(t.turnFinished);
}

TEST(ClaudeParse, SeamForgetsOpenCallsButKeepsTheRest) {
    ClaudeParse parser = feedAll({
        R"({"type":"attachment","attachment":{"type":"plan_mode","planFile":"/p.md"}})",
        assistant(R"([{"type":"tool_use","id":"q","name":"AskUserQuestion","input":{}}])"),
    });
    ASSERT_TRUE(parser.transcript().pending);
    parser.clearOpenCallsAtSeam();
    EXPECT_FALSE(parser.transcript().pending);
    EXPECT_EQ(parser.transcript().planFile, "/p.md");
}

TEST(ClaudeParse, FeedingInPiecesEqualsFeedingAtOnce) {
    std::vector<std::string> lines = {
        user(R"("start")", R"(,"gitBranch":"b")"),
        assistant(R"([{"type":"tool_use","id":"t","name":"Task","input":{"prompt":"p"}}])"),
        R"({"type":"system","subtype":"compact_boundary","compactMetadata":{"trigger":"manual"}})",
        user(R"([{"type":"tool_result","tool_use_id":"t","content":"report"}])"),
        user(R"("Summary: s")", R"(,"isCompactSummary":true)"),
        assistant(R"([{"type":"text","text":"end"}])"),
    };
    ClaudeParse whole = feedAll(lines);
    ClaudeParse pieces;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        pieces.feed(JSON::parse(lines[i]));
        (void)pieces.transcript();
    }
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(whole.transcript(), pieces.transcript());
}
