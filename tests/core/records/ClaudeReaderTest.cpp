/*
 * Feeds JSON record lines to ClaudeParse and checks the Transcript it builds: entries, title,
 * prompts, the open call and whether the turn has finished. Small builders wrap content into user
 * and assistant records, so a test spells out little beyond the part it is about. feedAll hands
 * back the parser for tests that feed more or look at its state, while parseLines gives just the
 * transcript. The order of the lines matters: later records close calls, end turns or replace
 * text. Several tests also take a transcript after each line, because reading one must leave the
 * parser's state as it was.
 */
#include "core/records/ClaudeReader.hpp"

#include "agentkit/RecordLines.hpp"
#include "agentkit/Strings.hpp"
#include "agentkit/tools/ToolSummary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tolvan;

namespace {

// Feeds the lines in the order given and returns the parser itself, so a test can carry on from
// that state or compare two parsers.
ClaudeParse feedAll(const std::vector<std::string>& lines) {
    ClaudeParse parser;
    for (const std::string& line : lines)
        parser.feed(JSON::parse(line));
    return parser;
}

Transcript parseLines(const std::vector<std::string>& lines) {
    return feedAll(lines).transcript();
}

// contentJSON is pasted in as raw JSON, so plain text needs its own quotes, as in R"("hi")". extra
// goes after the message object, at the record's top level, and must start with a comma, as in
// R"(,"isMeta":true)".
std::string user(const std::string& contentJSON, const std::string& extra = "") {
    return R"({"type":"user","timestamp":"2025-01-02T03:04:05.123Z","message":{"content":)" +
           contentJSON + "}" + extra + "}";
}

// Stamped 03:04:06, later than the 03:04:05.123 of user(), so lastActivity and pendingSince tell
// which of the two records set them.
std::string assistant(const std::string& blocksJSON, const std::string& extra = "") {
    return R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","message":{"content":)" +
           blocksJSON + "}" + extra + "}";
}

// For entries that must carry an event. The reference points into the entry, so the transcript has
// to outlive it.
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
    // Compared with a transcript that was never fed: besides adding no entries, the sidechain
    // records must not leave their branch "x" or their timestamps behind.
    EXPECT_EQ(t, Transcript());
}

// A record cut or written by another version may lack its message or hold it in another form:
// it adds nothing, and the records around it read as before.
TEST(ClaudeParse, AMessageMissingOrNotAnObjectAddsNothing) {
    for (const char* odd :
         {R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z"})",
          R"({"type":"assistant","message":7})", R"({"type":"assistant","message":"text"})",
          R"({"type":"user","timestamp":"2025-01-02T03:04:06Z"})",
          R"({"type":"user","message":[1,2]})"}) {
        SCOPED_TRACE(odd);
        // The same conversation without the odd record is the yardstick, so the check holds
        // whatever entries the two good records give.
        const Transcript plain =
            parseLines({user(R"("hi")"), assistant(R"([{"type":"text","text":"hello"}])")});
        const Transcript t =
            parseLines({user(R"("hi")"), odd, assistant(R"([{"type":"text","text":"hello"}])")});
        ASSERT_EQ(t.entries.size(), plain.entries.size());
        for (std::size_t i = 0; i < t.entries.size(); ++i)
            EXPECT_EQ(t.entries[i].text, plain.entries[i].text);
    }
}

TEST(ClaudeParse, MessagesTitlesBranchAndActivity) {
    // The first summary names u2, a record that comes after it, and the second names u1, which
    // came before. Both belong to this session, so the later line gives the title.
    Transcript t = parseLines({
        R"({"type":"summary","summary":"First","leafUuid":"u2"})",
        user(R"("hello there")", R"(,"gitBranch":"main","uuid":"u1")"),
        assistant(R"([{"type":"text","text":" one "},{"type":"thinking","thinking":"x"},)"
                  R"({"type":"text","text":"  "},{"type":"text","text":"two"}])",
                  R"(,"uuid":"u2")"),
        R"({"type":"summary","summary":"Second","leafUuid":"u1"})",
    });
    // One entry for the prompt and two for the reply: the thinking block and the blank text add
    // nothing, and " one " is trimmed.
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.entries[0].role, EntryRole::user);
    EXPECT_EQ(t.entries[0].text, "hello there");
    EXPECT_EQ(t.entries[1].text, "one");
    EXPECT_EQ(t.entries[2].text, "two");
    EXPECT_EQ(t.lastAssistantMessage, "two");
    EXPECT_EQ(t.title, "Second");
    EXPECT_EQ(t.branch, "main");
    // The summary that follows carries no timestamp, so the last activity stays that of the
    // assistant's record.
    EXPECT_EQ(t.lastActivity, parseDate(std::string_view("2025-01-02T03:04:06Z")));
    EXPECT_EQ(t.firstUserPrompt, "hello there");
    EXPECT_TRUE(t.turnFinished);
    EXPECT_FALSE(t.pending);
}

TEST(ClaudeParse, SummariesTitleOnlyTheSessionTheyDescribe) {
    // Claude Code 1.0 starts a new session file with summaries of the project's earlier
    // sessions; their leafUuid names a record of another file.
    const std::string earlier1 =
        R"({"type":"summary","summary":"Cache Version Compatibility Tests Added",)"
        R"("leafUuid":"4f0c9a6e-1d2b-4c3a-9e8f-7a6b5c4d3e2f"})";
    const std::string earlier2 = R"({"type":"summary","summary":"Release Checklist Drafted",)"
                                 R"("leafUuid":"b81d2e3f-4a5b-4c6d-8e9f-0a1b2c3d4e5f"})";
    // Its leafUuid is the uuid given to the reply below, which ties it to this session. The two
    // summaries above name records that none of these lines contain.
    const std::string ownSummary = R"({"type":"summary","summary":"Navigation Drawer Fixed",)"
                                   R"("leafUuid":"e2a7c3d1-5b6f-4e8a-9c0d-1f2e3a4b5c6d"})";
    // Cuts the closing brace off a finished line, adds the fields that a real session record has,
    // and closes it again. The result is one object with its uuid at the top level.
    auto record = [](const std::string& line, const std::string& uuid) {
        return line.substr(0, line.size() - 1) + R"(,"uuid":")" + uuid +
               R"(","parentUuid":null,"sessionId":"9d8c7b6a-5f4e-4d3c-2b1a-0f9e8d7c6b5a",)"
               R"("version":"1.0.43","cwd":"/home/dev/app","userType":"external"})";
    };
    const std::string ask =
        record(user(R"("The navigation drawer stays open after a route change")"),
               "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
    const std::string reply = record(assistant(R"([{"type":"text","text":"Fixed in Nav.tsx."}])"),
                                     "e2a7c3d1-5b6f-4e8a-9c0d-1f2e3a4b5c6d");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> title;
    };
    // Each case arranges the same few lines differently. A summary counts when the record it names
    // is in the file, before or after it; one without a leafUuid has nothing to tie it to the
    // session and gives no title.
    for (const Case& c : std::vector<Case>{
             {"earlier sessions only", {earlier1, earlier2, ask, reply}, std::nullopt},
             // A resumed session copies its records in after the summaries.
             {"summary before its record",
              {earlier1, ownSummary, earlier2, ask, reply},
              "Navigation Drawer Fixed"},
             {"summary after its record",
              {ask, reply, ownSummary, earlier1},
              "Navigation Drawer Fixed"},
             // Of two summaries of this session the later in the file wins, whichever record
             // came first.
             {"the later summary wins",
              {R"({"type":"summary","summary":"Drawer Bug Reported",)"
               R"("leafUuid":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"})",
               ownSummary, reply, ask},
              "Navigation Drawer Fixed"},
             {"no leafUuid",
              {ask, reply, R"({"type":"summary","summary":"Unanchored"})"},
              std::nullopt},
         }) {
        EXPECT_EQ(parseLines(c.lines).title, c.title) << c.name;
        // The first prompt must come out the same in all the arrangements, also in the one where
        // the reply stands before the question.
        EXPECT_EQ(parseLines(c.lines).firstUserPrompt,
                  "The navigation drawer stays open after a route change")
            << c.name;
    }
    // A long session: the summary's record lies many records back.
    std::vector<std::string> lines{ask};
    // 9000 records with uuids of their own stand between the prompt and the summary that names it,
    // so remembering just the most recent identifiers would lose the title.
    for (int i = 0; i < 9000; ++i)
        lines.push_back(R"({"type":"progress","uuid":"p)" + std::to_string(i) + R"("})");
    lines.push_back(R"({"type":"summary","summary":"Long One",)"
                    R"("leafUuid":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"})");
    EXPECT_EQ(parseLines(lines).title, "Long One");
}

TEST(ClaudeParse, PendingFollowsTheLastOpenCall) {
    // The second question is malformed on purpose: its text is a number, and it has neither header
    // nor options.
    std::string ask = assistant(
        R"([{"type":"tool_use","id":"q1","name":"AskUserQuestion","input":{"questions":[)"
        R"({"header":"Pick","question":"Which?","options":[{"label":"A","description":"first"},)"
        R"({"label":"B"}],"multiSelect":true},{"question":5}]}}])");
    Transcript asking = parseLines({user(R"("go")"), ask});
    ASSERT_TRUE(asking.pending);
    const auto& questions = std::get<PendingQuestion>(asking.pending->value).questions;
    // The malformed question is kept, with empty text and no header, so the questions keep their
    // number and order.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].header, "Pick");
    EXPECT_EQ(questions[0].text, "Which?");
    EXPECT_TRUE(questions[0].multiSelect);
    // An option without a description stays without one, which differs from having an empty one.
    EXPECT_EQ(questions[0].options,
              (std::vector<QuestionOption>{{"A", "first"}, {"B", std::nullopt}}));
    EXPECT_EQ(questions[1].text, "");
    EXPECT_FALSE(questions[1].header);
    // A turn cannot be finished while a call waits for its answer, and the wait is counted from
    // the record that made the call.
    EXPECT_FALSE(asking.turnFinished);
    EXPECT_EQ(asking.pendingSince, parseDate(std::string_view("2025-01-02T03:04:06Z")));

    // The result carries the call's id, q1, and that is what closes it: nothing is pending and no
    // step is running any more.
    Transcript answered =
        parseLines({user(R"("go")"), ask,
                    user(R"([{"type":"tool_result","tool_use_id":"q1","content":"A"}])")});
    EXPECT_FALSE(answered.pending);
    EXPECT_FALSE(answered.runningStep);

    Transcript plan = parseLines(
        {assistant(R"([{"type":"tool_use","id":"p","name":"ExitPlanMode","input":{}}])")});
    // A plan call without a plan still waits for the user, with empty text, rather than being
    // overlooked.
    EXPECT_EQ(plan.pending, (Pending{PendingPlan{""}}));

    // Two calls open: the later one decides.
    Transcript two = parseLines({assistant(
        R"([{"type":"tool_use","id":"a","name":"Read","input":{"file_path":"/x/a.txt"}},)"
        R"({"type":"tool_use","id":"b","name":"Bash","input":{"command":"make test"}}])")});
    JSON bash = JSON::object({{"command", "make test"}});
    // The expected words come from ToolSummary itself, so this checks which call was chosen and
    // not how the summary is worded.
    EXPECT_EQ(two.pending, (Pending{PendingPermission{"Bash", ToolSummary::detail("Bash", bash)}}));
    EXPECT_EQ(two.runningStep, ToolSummary::describe("Bash", bash));
}

TEST(ClaudeParse, ToolCallsWithoutNameOrInputAndEditDiffs) {
    // The first block has no name, id or input, and neither block has an id. Both must still
    // become entries.
    Transcript t = parseLines({assistant(
        R"([{"type":"tool_use"},{"type":"tool_use","name":"Edit","input":{"file_path":"/a.txt",)"
        R"("old_string":"x","new_string":"y"}}])")});
    ASSERT_EQ(t.entries.size(), 2u);
    // "tool" stands in for the missing name and is described with a null input. The Edit gets its
    // diffs from the old and new strings in its input.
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
    // The result is fed twice. The first copy closes the call and adds the report, and the second
    // finds no open call and adds nothing.
    Transcript t = parseLines({call, result, result});
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].detail, "Look around");
    EXPECT_EQ(t.entries[0].toolID, "t1");
    EXPECT_EQ(t.entries[1].toolID, "t1");
    EXPECT_EQ(t.entries[1].toolName, "Task");
    // The report's entry repeats the call's text, tool name and id, so the two rows can be
    // recognised as one subagent.
    EXPECT_EQ(t.entries[1].text, t.entries[0].text);
    // Text blocks are joined with a blank line between them, the image is passed over, and the
    // space after "second" is trimmed.
    EXPECT_EQ(t.entries[1].report, "first\n\nsecond");

    Transcript empty = parseLines(
        {call, user(R"([{"type":"tool_result","tool_use_id":"t1","content":"  "}])"), result});
    // A blank result adds no report but does close the call, so the real result that follows comes
    // too late and the call remains the sole entry.
    EXPECT_EQ(empty.entries.size(), 1u);
}

TEST(ClaudeParse, ImagesAttachToTheFirstText) {
    // A message of images alone still needs words for its entry, so it takes the label of the
    // first image and carries both as attachments.
    Transcript images = parseLines({user(R"([{"type":"image"},{"type":"image"}])")});
    ASSERT_EQ(images.entries.size(), 1u);
    EXPECT_EQ(images.entries[0].text, "Image 1");
    ASSERT_TRUE(images.entries[0].attachments);
    EXPECT_EQ(images.entries[0].attachments->size(), 2u);
    EXPECT_EQ((*images.entries[0].attachments)[1].label, "Image 2");

    Transcript mixed = parseLines({user(R"([{"type":"image"},{"type":"text","text":"one"},)"
                                        R"({"type":"image"},{"type":"text","text":"two"}])")});
    ASSERT_EQ(mixed.entries.size(), 2u);
    // Both images go to the first text, even the one that stands between the two texts in the
    // record.
    EXPECT_EQ(mixed.entries[0].attachments->size(), 2u);
    EXPECT_FALSE(mixed.entries[1].attachments);
    // The two texts of one record count as prompts in turn: the first sets both values and the
    // second replaces just the last prompt.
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
    // Special user texts come wrapped in tags, and the rows say what each turns into. Output on
    // stderr makes the entry an error and goes on a line after stdout. Blank shell output, the
    // compaction message and the caveat leave no entry at all.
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
        {"slash command", "<command-name>/review</command-name>", EntryRole::user, "/review",
         RecordEvent::Kind::command, std::nullopt, false},
        // Claude Code 1.0 writes the name without its slash.
        {"slash command of 1.0",
         "<command-name>clear</command-name>\n            <command-message>clear</command-message>"
         "\n            <command-args></command-args>",
         EntryRole::user, "/clear", RecordEvent::Kind::command, std::nullopt, false},
        {"slash command of 1.0 with arguments",
         "<command-message>model</command-message>\n<command-name>model</command-name>\n"
         "<command-args>sonnet</command-args>",
         EntryRole::user, "/model sonnet", RecordEvent::Kind::command, "sonnet", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Going through a JSON value escapes the quotes and line breaks in the text, so the table
        // can hold it as it reads.
        JSON content = c.text;
        Transcript t = parseLines({user(content.serialized())});
        if (!c.role) {
            EXPECT_TRUE(t.entries.empty());
            continue;
        }
        ASSERT_EQ(t.entries.size(), 1u);
        EXPECT_EQ(t.entries[0].role, *c.role);
        // An empty entryText means that the text is not checked. For those rows the words to
        // compare are in the event's detail.
        if (!c.entryText.empty()) {
            EXPECT_EQ(t.entries[0].text, c.entryText);
        }
        EXPECT_EQ(t.entries[0].isError, c.isError);
        // The detail is checked together with the kind, so a row without a kind makes no claim
        // about an event.
        if (c.kind) {
            EXPECT_EQ(eventOf(t.entries[0]).kind, *c.kind);
            EXPECT_EQ(eventOf(t.entries[0]).detail, c.detail);
        }
    }
    Transcript shell = parseLines({user(R"("<bash-input> ls </bash-input>")")});
    // The entry's text shows the command with a "!" in front, while the event's title is the bare
    // command.
    EXPECT_EQ(eventOf(shell.entries[0]).title, "ls");
    // The user's own shell command is what the user last asked, and the first when none was.
    EXPECT_EQ(shell.firstUserPrompt, "!ls");
    EXPECT_EQ(shell.lastUserPrompt, "!ls");
    // The interruption arrives in a user record, but the user did not type it as a prompt.
    Transcript interrupted = parseLines({user(R"("[Request interrupted by user]")")});
    EXPECT_FALSE(interrupted.lastUserPrompt);
    Transcript command = parseLines({user(R"("<command-name>/model</command-name>)"
                                          R"(<command-args> opus </command-args>")")});
    // The event splits the command, with its name as the title and the trimmed arguments as the
    // detail. The entry's text, as in the table above, has both on one line.
    EXPECT_EQ(eventOf(command.entries[0]).title, "/model");
    EXPECT_EQ(eventOf(command.entries[0]).detail, "opus");
    // A name written without its slash gets one, so both ways of writing it give the same title.
    Transcript bare = parseLines({user(R"("<command-name>review</command-name>")")});
    EXPECT_EQ(eventOf(bare.entries[0]).title, "/review");
}

TEST(ClaudeParse, EditorContextIsInjectedNotAPrompt) {
    // An IDE integration sends the selection as a first text block before the prompt.
    Transcript t = parseLines({user(
        R"([{"type":"text","text":"<ide_selection>The user selected the lines 508 to 510 from )"
        R"(/w/a.cpp:\nint x;\n\nThis may or may not be related.</ide_selection>"},)"
        R"({"type":"image"},{"type":"text","text":"Why does this crash?"}])")});
    // The selection block adds neither an entry nor words to the prompt that follows it.
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].text, "Why does this crash?");
    ASSERT_TRUE(t.entries[0].attachments);
    EXPECT_EQ(t.entries[0].attachments->size(), 1u); // the image goes with the real prompt
    EXPECT_EQ(t.firstUserPrompt, "Why does this crash?");
    EXPECT_EQ(t.lastUserPrompt, "Why does this crash?");

    // The context can also stand in the same string as the prompt, in front of it. Cutting it off
    // leaves " Explain it", which is then trimmed.
    Transcript opened = parseLines(
        {user(R"("<ide_opened_file>The user opened the file /w/b.cpp in the IDE.</ide_opened_file>)"
              R"( Explain it")"),
         user(
             R"([{"type":"text","text":"<ide_opened_file>The user opened /w/c.cpp.</ide_opened_file>"},)"
             R"({"type":"image"}])")});
    ASSERT_EQ(opened.entries.size(), 2u);
    EXPECT_EQ(opened.entries[0].text, "Explain it");
    EXPECT_EQ(opened.entries[1].text, "Image 1"); // only context and an image: the image alone
    EXPECT_EQ(opened.firstUserPrompt, "Explain it");
}

TEST(ClaudeParse, LocalCommandsEndTheTurnAndAreTheUsersPrompts) {
    const std::string context = user(R"("<command-name>/context</command-name>)"
                                     R"(<command-message>context</command-message>)"
                                     R"(<command-args></command-args>")");
    const std::string model = user(R"("<command-name>/model</command-name>)"
                                   R"(<command-args>opus</command-args>")");
    // The output carries terminal escape sequences and the hint about expanding it. Both must go,
    // which leaves "Set model to opus".
    const std::string modelOutput =
        user(R"("<local-command-stdout>\u001b[?2026hSet model to \u001b[1mopus)"
             R"(\u001b[22m (ctrl+o to expand)\u001b[?2026l</local-command-stdout>")");
    const std::string nothing =
        user(R"("<local-command-stdout>(no content)</local-command-stdout>")");
    const std::string prompt = user(R"("Fix the login bug")");
    const std::string reply = assistant(R"([{"type":"text","text":"Fixed."}])");

    // Two local commands surround an ordinary exchange. Five entries result: the first command,
    // the prompt, the reply, the second command and its output.
    Transcript t = parseLines({context, nothing, prompt, reply, model, modelOutput});
    // A slash command is the user's prompt as typed, the first of the session here.
    EXPECT_EQ(t.firstUserPrompt, "/context");
    EXPECT_EQ(t.lastUserPrompt, "/model opus");
    // With the last command left off, the typed prompt is again the latest thing the user asked.
    EXPECT_EQ(parseLines({context, nothing, prompt}).lastUserPrompt, "Fix the login bug");
    EXPECT_TRUE(t.turnFinished);     // the agent waits for input after the command
    ASSERT_EQ(t.entries.size(), 5u); // "(no content)" adds no event
    EXPECT_EQ(eventOf(t.entries[4]).kind, RecordEvent::Kind::commandOutput);
    // The output is a single line here, so the title, which takes the first line, and the detail
    // read the same.
    EXPECT_EQ(eventOf(t.entries[4]).title, "Set model to opus");
    EXPECT_EQ(eventOf(t.entries[4]).detail, "Set model to opus");

    // A command whose output printed nothing ends the turn just the same.
    EXPECT_TRUE(parseLines({prompt, reply, context, nothing}).turnFinished);
    // A command the agent works on (a prompt command) does not, nor does the next prompt.
    EXPECT_FALSE(parseLines({prompt, reply, user(R"("<command-name>/review</command-name>")")})
                     .turnFinished);
    // The command's output had ended the turn, and a new prompt opens one again. It does so
    // whether or not the agent had replied before.
    EXPECT_FALSE(parseLines({prompt, reply, model, modelOutput, prompt}).turnFinished);
    EXPECT_FALSE(parseLines({model, modelOutput, prompt}).turnFinished);
    // The user's shell command is run without the agent.
    Transcript shell = parseLines({prompt, reply, user(R"("<bash-input>git status</bash-input>")"),
                                   user(R"("<bash-stdout>clean</bash-stdout>")")});
    EXPECT_TRUE(shell.turnFinished);
    EXPECT_EQ(shell.firstUserPrompt, "Fix the login bug");
    EXPECT_EQ(shell.lastUserPrompt, "!git status");
}

TEST(ClaudeParse, InterruptionsAndNewPromptsEndTheCallsOfTheTurnBefore) {
    const std::string prompt = user(R"("Run the suite")");
    const std::string bash =
        assistant(R"([{"type":"tool_use","id":"b1","name":"Bash","input":{"command":"ctest"}}])");
    // The interruption is a text block and not a result, so nothing answers b1 by its id. The call
    // must be closed all the same, or the session would seem to wait for ever.
    Transcript interrupted = parseLines(
        {prompt, bash, user(R"([{"type":"text","text":"[Request interrupted by user]"}])")});
    EXPECT_FALSE(interrupted.pending);
    EXPECT_FALSE(interrupted.runningStep);
    EXPECT_TRUE(interrupted.turnFinished);

    // The session died mid-call and was resumed with a new prompt.
    Transcript resumed = parseLines({prompt, bash, user(R"("Try again")")});
    EXPECT_FALSE(resumed.pending);
    EXPECT_FALSE(resumed.runningStep);
    // The entries are the first prompt, the call and the second prompt. Closing the call changes
    // what is pending, not what is shown.
    EXPECT_EQ(resumed.entries.size(), 3u); // the dead call stays shown, without a result

    // Text beside a result belongs to the running turn: the other call still runs.
    const std::string two =
        assistant(R"([{"type":"tool_use","id":"a","name":"Read","input":{"file_path":"/x"}},)"
                  R"({"type":"tool_use","id":"b","name":"Bash","input":{"command":"make"}}])");
    // One record holds the result of call a and some text. If that text were taken for a new
    // prompt, it would close call b, which is still running.
    Transcript running =
        parseLines({prompt, two,
                    user(R"([{"type":"tool_result","tool_use_id":"a","content":"x"},)"
                         R"({"type":"text","text":"also check y"}])")});
    ASSERT_TRUE(running.pending);
    EXPECT_EQ(std::get<PendingPermission>(running.pending->value).tool, "Bash");
}

// The user turned down one of two calls of one tool that a message asked for: the refusal goes
// to that call's own step, by its id, in whichever order the results come and however many
// entries trimming dropped before them.
TEST(ClaudeParse, ARefusalDeclinesTheStepOfItsOwnCall) {
    // The agent's own words for a call that the user turned down. It reaches the parser as a
    // result marked as an error, in the same form as other results.
    const std::string refusal =
        "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if "
        "it was a file edit, the new_string was NOT written to the file). STOP what you are "
        "doing and wait for the user to tell you how to proceed.";
    const std::string calls = assistant(
        R"([{"type":"tool_use","id":"rm","name":"Bash","input":{"command":"rm -rf build"}},)"
        R"({"type":"tool_use","id":"ls","name":"Bash","input":{"command":"ls"}}])");
    const std::string declined =
        user(R"([{"type":"tool_result","tool_use_id":"rm","is_error":true,"content":)" +
             JSON(refusal).serialized() + "}]");
    const std::string listed =
        user(R"([{"type":"tool_result","tool_use_id":"ls","content":"a b"}])");
    const std::string rm =
        ToolSummary::describe("Bash", JSON::parse(R"({"command":"rm -rf build"})"));
    const std::string ls = ToolSummary::describe("Bash", JSON::parse(R"({"command":"ls"})"));
    // The rows are found by these texts further down, so the texts are pinned first. If both calls
    // read alike, the search could not tell them apart.
    ASSERT_EQ(rm, "Ran rm -rf build");
    ASSERT_EQ(ls, "Ran ls");
    // Runs the four combinations of trimming or not and of which result comes first.
    for (bool trimmed : {false, true})
        for (bool refusedFirst : {true, false}) {
            SCOPED_TRACE(std::string(trimmed ? "trimmed, " : "") +
                         (refusedFirst ? "refused first" : "refused last"));
            ClaudeParse parse;
            parse.feed(JSON::parse(user(R"("Clean up")")));
            // The prompt and these five replies make six entries.
            for (int i = 0; i < 5; ++i)
                parse.feed(JSON::parse(assistant(R"([{"type":"text","text":"Looking )" +
                                                 std::to_string(i) + R"("}])")));
            // Trimming six entries to three drops three. It happens before the calls are fed, so a
            // position that did not allow for the dropped entries would put the refusal on the
            // wrong step.
            if (trimmed)
                ASSERT_EQ(parse.trimFront(3, 1 << 20).dropped, 3);
            parse.feed(JSON::parse(calls));
            parse.feed(JSON::parse(refusedFirst ? declined : listed));
            parse.feed(JSON::parse(refusedFirst ? listed : declined));
            const Transcript t = parse.transcript();
            // These point into the entries of t, which is const and lives to the end of the round,
            // so they stay valid for the checks.
            const TranscriptEntry* removal = nullptr;
            const TranscriptEntry* listing = nullptr;
            for (const TranscriptEntry& entry : t.entries) {
                if (entry.text == rm)
                    removal = &entry;
                if (entry.text == ls)
                    listing = &entry;
            }
            ASSERT_TRUE(removal && listing);
            ASSERT_TRUE(removal->toolResult);
            EXPECT_TRUE(removal->toolResult->isError);
            // The call that went through carries no result on its entry, so the refusal cannot
            // have been put on both.
            EXPECT_FALSE(listing->toolResult);
            EXPECT_FALSE(t.pending);
        }
}

// A record as Claude Code 2.1 wrote it: the Edit's result line (its parentUuid names the call)
// comes before the call's own line. The result still answers the call, read in one piece or
// line by line, so the finished turn asks for nothing.
TEST(ClaudeParse, AResultWrittenBeforeItsCallStillAnswersIt) {
    // The order of the lines is the point: the result for toolu_01 stands second, its call third,
    // and the later timestamps do not put them right. The parser has to hold the result until the
    // call appears.
    const std::vector<std::string> record{
        R"({"type":"user","uuid":"u1","parentUuid":null,"sessionId":"s","version":"2.1.121",)"
        R"("timestamp":"2026-05-01T10:00:00.000Z","message":{"role":"user",)"
        R"("content":"Note the fix in issues.md"}})",
        R"({"type":"user","uuid":"u3","parentUuid":"a2","sessionId":"s","version":"2.1.121",)"
        R"("timestamp":"2026-05-01T10:00:03.000Z","message":{"role":"user","content":[)"
        R"({"type":"tool_result","tool_use_id":"toolu_01","content":"The file was updated."}]}})",
        R"({"type":"assistant","uuid":"a2","parentUuid":"u1","sessionId":"s","version":"2.1.121",)"
        R"("timestamp":"2026-05-01T10:00:02.000Z","message":{"id":"msg_1","role":"assistant",)"
        R"("content":[{"type":"tool_use","id":"toolu_01","name":"Edit","input":{)"
        R"("file_path":"/w/issues.md","old_string":"a","new_string":"b"}}]}})",
        R"({"type":"assistant","uuid":"a4","parentUuid":"u3","sessionId":"s","version":"2.1.121",)"
        R"("timestamp":"2026-05-01T10:00:04.000Z","message":{"id":"msg_2","role":"assistant",)"
        R"("content":[{"type":"text","text":"Noted."}],"stop_reason":"end_turn"}})",
    };
    ClaudeParse whole = feedAll(record);
    ClaudeParse pieces;
    // Taking a transcript after each line includes the moment when the result is known but its
    // call is not. Reading at that moment must not lose the result.
    for (const std::string& line : record) {
        pieces.feed(JSON::parse(line));
        (void)pieces.transcript();
    }
    for (const Transcript& read : {whole.transcript(), pieces.transcript()}) {
        EXPECT_TRUE(read.turnFinished);
        EXPECT_FALSE(read.pending);
        EXPECT_FALSE(read.runningStep);
        ASSERT_FALSE(read.entries.empty());
        EXPECT_EQ(read.entries.back().text, "Noted.");
    }
    // A result whose call never comes opens nothing and is not kept for ever.
    ClaudeParse orphans;
    // Ten results more than the parser keeps, each with an id of its own and no call, so the limit
    // is really reached.
    for (std::size_t i = 0; i < ClaudeParse::maximumEarlyResults + 10; ++i)
        orphans.feed(JSON::parse(user(R"([{"type":"tool_result","tool_use_id":"x)" +
                                      std::to_string(i) + R"(","content":"y"}])")));
    // The number held stays at the maximum however many more arrive. Which of them are let go is
    // not checked here.
    EXPECT_EQ(orphans.earlyResults.size(), ClaudeParse::maximumEarlyResults);
    EXPECT_FALSE(orphans.transcript().pending);
}

TEST(ClaudeParse, TaskNoticeMarkedOnlyByItsOrigin) {
    // Goes at the record's top level and is the one mark the two notices share. The first is an
    // ordinary sentence that could otherwise pass for something the user typed.
    const std::string origin = R"(,"origin":{"kind":"task-notification"})";
    Transcript t = parseLines(
        {user(R"("Fix the tests")"),
         user(R"("Background command \"npm test\" completed (exit code 1)\nSee the output.")",
              origin),
         user(R"([{"type":"text","text":"<task-id>b7</task-id><status>completed</status>)"
              R"(<summary>Agent \"explore\" finished</summary>"}])",
              origin)});
    ASSERT_EQ(t.entries.size(), 3u);
    ASSERT_TRUE(t.entries[1].task);
    // The kind, the quoted title and the exit code are all read out of the sentence. An exit code
    // of 1 makes the notice a failure.
    EXPECT_EQ(t.entries[1].task->kind, TaskNotice::Kind::command);
    EXPECT_EQ(t.entries[1].task->title, "npm test");
    EXPECT_EQ(t.entries[1].task->exitCode, 1);
    EXPECT_TRUE(t.entries[1].task->isFailure());
    ASSERT_TRUE(t.entries[2].task);
    // The second notice uses tags instead: its id is in task-id, and the summary tells that it
    // concerns an agent.
    EXPECT_EQ(t.entries[2].task->kind, TaskNotice::Kind::agent);
    EXPECT_EQ(t.entries[2].task->taskID, "b7");
    // Both notices come in user records, and neither may take the place of the real prompt.
    EXPECT_EQ(t.lastUserPrompt, "Fix the tests");
}

TEST(ClaudeParse, SubagentReportWithoutItsAgentFooter) {
    std::string call = assistant(
        R"([{"type":"tool_use","id":"t1","name":"Agent","input":{"prompt":"Look around"}}])");
    // The same report with its footer in different forms: as a block of its own, as the end of one
    // string, and with worktree and usage lines. The raw strings use x as a delimiter because the
    // footer contains a closing parenthesis followed by a quote, which would end a plain one.
    const std::vector<std::string> contents = {
        R"x([{"type":"text","text":"Found three callers."},)x"
        R"x({"type":"text","text":"agentId: a1b2 (use SendMessage with to: 'a1b2' to continue)"}])x",
        R"x("Found three callers.\n\nagentId: a1b2 (use SendMessage to continue this agent)")x",
        // Claude Code 2.1: the footer is a text block of its own, with the worktree the agent
        // worked in and its usage.
        R"x([{"type":"text","text":"Found three callers."},)x"
        R"x({"type":"text","text":"agentId: a5f3c2e (use SendMessage with to: 'a5f3c2e' to )x"
        R"x(continue this agent)\nworktreePath: /home/dev/app/.claude/worktrees/agent-a5f3c2e\n)x"
        R"x(worktreeBranch: worktree-agent-a5f3c2e\n<usage>total_tokens: 48213\ntool_uses: 17\n)x"
        R"x(duration_ms: 95034</usage>"}])x",
        R"x([{"type":"text","text":"Found three callers."},)x"
        R"x({"type":"text","text":"agentId: a5f3c2e (use SendMessage with to: 'a5f3c2e' to )x"
        R"x(continue this agent)\n<usage>total_tokens: 48213\ntool_uses: 17\n)x"
        R"x(duration_ms: 95034</usage>"}])x"};
    // Feeds the call and one result, then returns the report. When the report entry is missing it
    // returns nothing, so the caller's comparison fails instead of reading past the end.
    auto report = [&](const std::string& content) {
        Transcript t =
            parseLines({call, user(R"([{"type":"tool_result","tool_use_id":"t1","content":)" +
                                   content + "}]")});
        EXPECT_EQ(t.entries.size(), 2u);
        return t.entries.size() == 2 ? t.entries[1].report : std::nullopt;
    };
    for (const std::string& content : contents)
        EXPECT_EQ(report(content), "Found three callers.") << content;
    // Lines like the footer's with the report's own text after them, or without the agent's
    // line, are the report's.
    for (const char* content : {
             R"("agentId: a1b2 is the one that failed.\nIt never started.")",
             R"("The agent wrote to:\nworktreePath: /tmp/w\n<usage>none</usage>")",
         })
        EXPECT_EQ(report(content), JSON::parse(content).asString()->str()) << content;
}

TEST(ClaudeParse, PastedBlocksBecomeAttachments) {
    // Called directly to show the exact split. A block loses the line breaks next to its tags and
    // keeps those inside, CR LF included. A tag that is never closed stays in the text.
    auto [rest, blocks] =
        ClaudeParse::pastedText("a<pasted_content id=1>\nx\ny\r\nz\n</pasted_content>b"
                                "<pasted_content>open");
    EXPECT_EQ(rest, "ab<pasted_content>open");
    EXPECT_EQ(blocks, std::vector<std::string>{"x\ny\r\nz"});

    // The words outside the block become the entry's text, trimmed to "see", and the block becomes
    // an attachment whose label counts its three lines.
    JSON three = "see <pasted_content>1\n2\n3</pasted_content>";
    Transcript t = parseLines({user(three.serialized())});
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].text, "see");
    EXPECT_EQ((*t.entries[0].attachments)[0].label, "Pasted text \u00B7 3 lines");
    EXPECT_EQ((*t.entries[0].attachments)[0].text, "1\n2\n3");

    JSON only = "<pasted_content>one line</pasted_content>";
    Transcript o = parseLines({user(only.serialized())});
    // With no words outside the block, the attachment's label serves as the entry's text, so the
    // row is not empty.
    EXPECT_EQ(o.entries[0].text, "Pasted text");
    EXPECT_EQ((*o.entries[0].attachments)[0].kind, MessageAttachment::Kind::text);

    // A break written as CR LF adds no line count to the label, which then reads as it does for
    // one line.
    JSON crlf = "x<pasted_content>a\r\nb</pasted_content>";
    EXPECT_EQ((*parseLines({user(crlf.serialized())}).entries[0].attachments)[0].label,
              "Pasted text");
}

TEST(ClaudeParse, AnApiErrorEndsTheTurnAsAnErrorUntilTheNextPromptOrReply) {
    const std::string prompt = user(R"("Summarise the logs")");
    // An ordinary assistant text apart from the flag at the record's top level, and the flag alone
    // makes it an error.
    const std::string overloaded =
        assistant(R"([{"type":"text","text":"API Error: Overloaded (529) try again shortly"}])",
                  R"(,"isApiErrorMessage":true)");
    const std::string reply = assistant(R"([{"type":"text","text":"Two servers restarted."}])");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> error;
        std::optional<std::string> lastMessage;
    };
    // A new prompt or a reply clears the error. The error's words stay the last assistant message
    // until a reply replaces them. An error without any text gets a fixed sentence as its message
    // and leaves the last assistant message unset.
    const std::vector<Case> cases = {
        {"a reply", {prompt, reply}, std::nullopt, "Two servers restarted."},
        {"an api error",
         {prompt, overloaded},
         "API Error: Overloaded (529) try again shortly",
         "API Error: Overloaded (529) try again shortly"},
        {"an api error without words",
         {prompt, assistant("[]", R"(,"isApiErrorMessage":true)")},
         "The model's service returned an error",
         std::nullopt},
        {"a flag that is not true",
         {prompt, assistant(R"([{"type":"text","text":"fine"}])", R"(,"isApiErrorMessage":false)")},
         std::nullopt,
         "fine"},
        {"the next prompt",
         {prompt, overloaded, user(R"("Try again")")},
         std::nullopt,
         "API Error: Overloaded (529) try again shortly"},
        {"a reply after it", {prompt, overloaded, reply}, std::nullopt, "Two servers restarted."},
    };
    for (const Case& c : cases) {
        Transcript t = parseLines(c.lines);
        EXPECT_EQ(t.errorMessage, c.error) << c.name;
        EXPECT_EQ(t.lastAssistantMessage, c.lastMessage) << c.name;
    }
}

// A failed request is an error row in the conversation, titled with its words, not the agent's
// reply; a later reply is a reply again.
TEST(ClaudeParse, AnApiErrorIsAnErrorRowNotAReply) {
    const std::string prompt = user(R"("Summarise the logs")");
    const std::string credit = assistant(R"([{"type":"text","text":"Credit balance is too low"}])",
                                         R"(,"isApiErrorMessage":true)");
    const std::string wordless = assistant("[]", R"(,"isApiErrorMessage":true)");
    const std::string reply = assistant(R"([{"type":"text","text":"Two servers restarted."}])");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // Each row after the prompt: "!" and the title for an error row, else the reply's text.
        std::vector<std::string> rows;
    };
    // The expected rows separate errors from replies by the "!" in front, so a failed request
    // shown as a plain reply would not match.
    const std::vector<Case> cases = {
        {"an api error", {prompt, credit}, {"!Credit balance is too low"}},
        {"without words", {prompt, wordless}, {"!The model's service returned an error"}},
        {"a reply after it",
         {prompt, credit, reply},
         {"!Credit balance is too low", "Two servers restarted."}},
    };
    for (const Case& c : cases) {
        const Transcript t = parseLines(c.lines);
        std::vector<std::string> rows;
        // Starts at 1 because entry 0 is the prompt, which all the cases share.
        for (std::size_t i = 1; i < t.entries.size(); ++i) {
            const TranscriptEntry& entry = t.entries[i];
            // An error row has to be a warning event and carry the error flag; if either is
            // missing, it is listed like a reply and the comparison fails.
            if (entry.event && entry.event->kind == RecordEvent::Kind::warning && entry.isError)
                rows.push_back("!" + entry.event->title);
            else
                rows.push_back(entry.text);
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(ClaudeParse, SystemNoticesAndLinks) {
    // Nine lines give five entries. The three that carry the address ending in pr/42 give one
    // between them, even though the third is of another type. The unknown subtype and the link
    // without an address give none.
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
    // The record has no content, so the detail is empty text, beneath the fixed sentence that
    // serves as the title.
    EXPECT_EQ(eventOf(t.entries[0]).detail, "");
    EXPECT_TRUE(t.entries[0].isError);
    // The title is the first line of the content, without its heading marks.
    EXPECT_EQ(eventOf(t.entries[1]).title, "Switched");
    // The title is made of repository and number when both are there. The next link has neither,
    // so it shows its address.
    EXPECT_EQ(eventOf(t.entries[2]).title, "me/repo#42");
    EXPECT_EQ(eventOf(t.entries[2]).url, "https://h/pr/42");
    EXPECT_EQ(eventOf(t.entries[3]).title, "https://h/pr/43");
    EXPECT_EQ(eventOf(t.entries[4]).kind, RecordEvent::Kind::artifact);
    EXPECT_EQ(eventOf(t.entries[4]).title, "https://f/1");
}

TEST(ClaudeParse, CompactionPlanModeAndGoals) {
    // Seven lines give four entries. The boundary and the summary after it make one, and the
    // second summary, with no boundary before it, makes another. The goal is shown once while it
    // stays active and again when it is met; an empty condition is passed over.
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
    // What stands up to and including "Summary:" is cut off, and the rest is trimmed.
    EXPECT_EQ(eventOf(t.entries[0]).detail, "The work so far.");
    // No boundary came before this summary, so nothing says what started the compaction. The
    // trigger of the first one must not carry over.
    EXPECT_FALSE(eventOf(t.entries[1]).status);
    EXPECT_EQ(eventOf(t.entries[2]).status, "active");
    EXPECT_EQ(eventOf(t.entries[3]).status, "met");
    // The summaries come in user records, but the user wrote neither of them.
    EXPECT_FALSE(t.firstUserPrompt);

    // The permission mode "plan" is consistent with the plan file and keeps it. Changing to
    // another mode, below, drops it.
    ClaudeParse plan = feedAll({
        R"({"type":"attachment","attachment":{"type":"plan_mode","planFile":"/p.md"}})",
        R"({"type":"permission-mode","permissionMode":"plan"})",
    });
    EXPECT_EQ(plan.transcript().planFile, "/p.md");
    plan.feed(JSON::parse(R"({"type":"permission-mode","permissionMode":"default"})"));
    EXPECT_FALSE(plan.transcript().planFile);
    // Enters plan mode again with another file, to check the second way out: an explicit exit
    // record clears the file just as the mode change did.
    plan.feed(
        JSON::parse(R"({"type":"attachment","attachment":{"type":"plan_mode","planFile":"/q"}})"));
    plan.feed(JSON::parse(R"({"type":"attachment","attachment":{"type":"plan_mode_exit"}})"));
    EXPECT_FALSE(plan.transcript().planFile);
}

TEST(ClaudeParse, ScheduledRunsAndMetaMessages) {
    std::string fire = R"({"type":"system","subtype":"scheduled_task_fire"})";
    // The first block is wrapped in a system tag and must be skipped, so that the run is titled
    // with the job's own first line.
    std::string meta = user(
        R"([{"type":"text","text":"<system>x</system>"},{"type":"text","text":"Run the nightly job\nnow"}])",
        R"(,"isMeta":true)");
    Transcript t = parseLines({assistant(R"([{"type":"text","text":"done"}])"), fire, meta});
    // The fire record adds no entry of its own. It makes the parser expect the meta record after
    // it, and that one becomes the scheduled run.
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
    // The prompt is the single entry: the meta record came after the expectation was cleared and
    // is ignored, as it is without a fired task.
    EXPECT_EQ(cleared.entries.size(), 1u);
}

TEST(ClaudeParse, TimelineEventsDoNotEndATurn) {
    // A link and an error notice follow the reply. Both add entries, so judging the turn by the
    // last entry alone would go wrong here.
    Transcript t = parseLines({
        assistant(R"([{"type":"text","text":"done"}])"),
        R"({"type":"pr-link","prUrl":"https://h/pr/1"})",
        R"({"type":"system","subtype":"api_error"})",
    });
    EXPECT_TRUE(t.turnFinished);
}

// An AskUserQuestion call is the questions' own row, and its result the user's answers, one
// entry a question in the questions' order, from the record's answers or else the result text.
TEST(ClaudeParse, AQuestionAndItsAnswersAreEntriesOfTheirOwn) {
    // The second question has quotes inside it, so its answer cannot be found by simply splitting
    // the result's text at each quote.
    const std::string ask = assistant(
        R"([{"type":"tool_use","id":"q1","name":"AskUserQuestion","input":{"questions":[)"
        R"({"header":"Database","question":"Which database?","options":[{"label":"SQLite"}]},)"
        R"({"header":"Tests","question":"Add \"tests\" too?","options":[{"label":"Yes"}]}]}}])");
    // Builds the result that answers q1. The text is pasted in raw and must already be escaped for
    // JSON, and error is the JSON word true or false.
    auto result = [](const std::string& text, const std::string& extra = "",
                     const char* error = "false") {
        return user(R"([{"type":"tool_result","tool_use_id":"q1","is_error":)" +
                        std::string(error) + R"(,"content":")" + text + R"("}])",
                    extra);
    };
    struct Case {
        const char* name;
        std::string result;
        std::vector<std::pair<std::string, std::string>> answers; // question, answer
    };
    const std::string said = R"(User has answered your questions: \"Which database?\"=\"SQLite\", )"
                             R"(\"Add \"tests\" too?\"=\"Yes, with fixtures\". You can now )"
                             R"(continue with the user's answers in mind.)";
    // In the third case the result's text is only "answered", so the answers can come from nowhere
    // but the record's toolUseResult. The declined case expects no answers at all, though the call
    // is still closed.
    const std::vector<Case> cases{
        {"the result's text",
         result(said),
         {{"Which database?", "SQLite"}, {"Add \"tests\" too?", "Yes, with fixtures"}}},
        {"a typed answer",
         result(R"(User has answered your questions: \"Which database?\"=)"
                R"(\"Use DuckDB. It is small\". You can now continue.)"),
         {{"Which database?", "Use DuckDB. It is small"}}},
        {"the record's answers first",
         result("answered", R"(,"toolUseResult":{"answers":{"Which database?":"Postgres",)"
                            R"("Add \"tests\" too?":"No"}})"),
         {{"Which database?", "Postgres"}, {"Add \"tests\" too?", "No"}}},
        {"declined", result("The user declined to answer the questions.", "", "true"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t = parseLines({user(R"("go")"), ask, c.result});
        EXPECT_FALSE(t.pending);
        // The two fixed entries are the prompt and the row of questions; the rest are the answers,
        // one for each.
        ASSERT_EQ(t.entries.size(), 2 + c.answers.size());
        const TranscriptEntry& asked = t.entries[1];
        EXPECT_EQ(asked.role, EntryRole::event);
        EXPECT_EQ(eventOf(asked).kind, RecordEvent::Kind::questionAsked);
        // The row is titled with the first question and holds both of them in its questions field.
        EXPECT_EQ(eventOf(asked).title, "Which database?");
        ASSERT_TRUE(eventOf(asked).questions);
        EXPECT_EQ(eventOf(asked).questions->size(), 2u);
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            const TranscriptEntry& answer = t.entries[2 + i];
            EXPECT_EQ(answer.role, EntryRole::user);
            EXPECT_EQ(answer.text, c.answers[i].second);
            EXPECT_EQ(eventOf(answer).kind, RecordEvent::Kind::answer);
            // An answer's title is the question it belongs to, so it can be understood without the
            // row of questions.
            EXPECT_EQ(eventOf(answer).title, c.answers[i].first);
        }
    }
    // While it waits, the question is there and no answer yet.
    Transcript waiting = parseLines({user(R"("go")"), ask});
    ASSERT_EQ(waiting.entries.size(), 2u);
    EXPECT_EQ(eventOf(waiting.entries[1]).kind, RecordEvent::Kind::questionAsked);
    EXPECT_TRUE(waiting.pending);
}

TEST(ClaudeParse, SeamForgetsOpenCallsButKeepsTheRest) {
    // Leaves the parser with two kinds of state at once, a plan file and an open question, so the
    // check can tell what the seam clears.
    ClaudeParse parser = feedAll({
        R"({"type":"attachment","attachment":{"type":"plan_mode","planFile":"/p.md"}})",
        assistant(R"([{"type":"tool_use","id":"q","name":"AskUserQuestion","input":{}}])"),
    });
    ASSERT_TRUE(parser.transcript().pending);
    // Drops the open call without a result having come. The plan file must survive, because it
    // describes the session and not a call.
    parser.clearOpenCallsAtSeam();
    EXPECT_FALSE(parser.transcript().pending);
    EXPECT_EQ(parser.transcript().planFile, "/p.md");
}

TEST(ClaudeParse, FeedingInPiecesEqualsFeedingAtOnce) {
    // The lines leave something unsettled between them: a summary whose record comes next, a Task
    // call before its result, and a boundary before its summary. A transcript taken at those
    // moments must not settle them too early.
    std::vector<std::string> lines = {
        R"({"type":"summary","summary":"Start","leafUuid":"u1"})",
        user(R"("start")", R"(,"gitBranch":"b","uuid":"u1")"),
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
    // Compares the parsers as well as their transcripts, so a trace left in the state by reading
    // would show even if the entries came out the same.
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(whole.transcript(), pieces.transcript());
}

namespace {

// The record's uuid and the message's id are separate arguments, because lines of one message
// share the id while each has its own uuid.
std::string assistantLine(const std::string& uuid, const std::string& messageID,
                          const std::string& blocks) {
    return R"({"type":"assistant","uuid":")" + uuid +
           R"(","timestamp":"2026-05-01T10:00:02.000Z","message":{"id":")" + messageID +
           R"(","role":"assistant","content":)" + blocks + "}}";
}

// Escapes line breaks and nothing else, so the text must not contain quotes or backslashes, which
// would break the JSON.
std::string textBlock(const std::string& text) {
    std::string escaped;
    for (char c : text)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return R"([{"type":"text","text":")" + escaped + R"("}])";
}

// A table of `rows` rows, as an agent writes it.
std::string tableText(std::size_t rows) {
    // Since rows are only ever added at the end, a shorter table is the exact beginning of a
    // longer one. The tests depend on this to imitate a message that grows: tableText(30) starts
    // tableText(60).
    std::string text = "| n | square |\n|---|---|";
    for (std::size_t i = 0; i < rows; ++i)
        text += "\n| " + std::to_string(i) + " | " + std::to_string(i * i) + " |";
    return text;
}

// Takes the replies alone, in order, so that prompts and tool rows need not be listed in the
// expectations.
std::vector<std::string> assistantTexts(const Transcript& transcript) {
    std::vector<std::string> texts;
    for (const TranscriptEntry& entry : transcript.entries)
        if (entry.role == EntryRole::assistant)
            texts.push_back(entry.text);
    return texts;
}

} // namespace

// A message written again and again under one id (a table growing line by line) is held once,
// in its newest form, whether the record is read in one piece or as it grows; the blocks of one
// message, on one line or on lines of their own split by a call or a thinking block, and
// messages of other ids, are each kept.
TEST(ClaudeParse, AMessageWrittenAgainIsHeldInItsNewestForm) {
    const std::string prompt =
        R"({"type":"user","uuid":"u1","timestamp":"2026-05-01T10:00:00.000Z",)"
        R"("message":{"role":"user","content":"Tabulate the squares"}})";
    const std::string call =
        R"([{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"ls"}}])";
    const std::string thinking =
        R"([{"type":"thinking","thinking":"Which part next?","signature":"c2ln"}])";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> texts;
    };
    std::vector<std::string> rewritten{prompt};
    // Forty lines with the same message id, from 30 rows up to 1200, each repeating the one before
    // it and adding to it.
    for (std::size_t i = 1; i <= 40; ++i)
        rewritten.push_back(
            assistantLine("a" + std::to_string(i), "msg_1", textBlock(tableText(i * 30))));
    // The cases show when a line replaces the earlier one of its message: when its first text is
    // the same or carries it on. "Part one." replaces "Part", but "Part two." does not begin with
    // "Part one.", so both are kept. A replacement takes the line's texts together, so "Part t"
    // gives way to "Part two." and "Part 3." is added.
    const Case cases[] = {
        {"one message written 40 times", rewritten, {tableText(40 * 30)}},
        {"its text, its call, then more text",
         {prompt, assistantLine("a1", "msg_1", textBlock("Looking.")),
          assistantLine("a2", "msg_1", call), assistantLine("a3", "msg_1", textBlock("Listed."))},
         {"Looking.", "Listed."}},
        {"two messages",
         {prompt, assistantLine("a1", "msg_1", textBlock("First.")),
          assistantLine("a2", "msg_2", textBlock("Second."))},
         {"First.", "Second."}},
        {"one line with two texts",
         {prompt, assistantLine("a1", "msg_1",
                                R"([{"type":"text","text":"Part one."},)"
                                R"({"type":"text","text":"Part two."}])")},
         {"Part one.", "Part two."}},
        {"a text, a thinking block, a text, each on a line of its own",
         {prompt, assistantLine("a1", "msg_1", textBlock("Part one.")),
          assistantLine("a2", "msg_1", thinking),
          assistantLine("a3", "msg_1", textBlock("Part two."))},
         {"Part one.", "Part two."}},
        {"a line of two texts written again as it grows",
         {prompt,
          assistantLine("a1", "msg_1",
                        R"([{"type":"text","text":"Part one."},{"type":"text","text":"Part t"}])"),
          assistantLine("a2", "msg_1",
                        R"([{"type":"text","text":"Part one."},)"
                        R"({"type":"text","text":"Part two."},{"type":"text","text":"Part 3."}])")},
         {"Part one.", "Part two.", "Part 3."}},
        {"a thinking line and its text written again",
         {prompt,
          assistantLine("a1", "msg_1",
                        R"([{"type":"thinking","thinking":"Hm."},{"type":"text","text":"Sh"}])"),
          assistantLine(
              "a2", "msg_1",
              R"([{"type":"thinking","thinking":"Hm."},{"type":"text","text":"Short."}])")},
         {"Short."}},
        {"two texts of one message, each on a line of its own",
         {prompt, assistantLine("a1", "msg_1", textBlock("Part one.")),
          assistantLine("a2", "msg_1", textBlock("Part two."))},
         {"Part one.", "Part two."}},
        {"a line that carries the text before it on, then one that does not",
         {prompt, assistantLine("a1", "msg_1", textBlock("Part")),
          assistantLine("a2", "msg_1", textBlock("Part one.")),
          assistantLine("a3", "msg_1", textBlock("Part two."))},
         {"Part one.", "Part two."}},
        {"a line written again as it was",
         {prompt, assistantLine("a1", "msg_1", textBlock("Part one.")),
          assistantLine("a2", "msg_1", textBlock("Part one."))},
         {"Part one."}},
        {"a line of two texts, then a line whose first text is new",
         {prompt,
          assistantLine("a1", "msg_1",
                        R"([{"type":"text","text":"Part one."},{"type":"text","text":"Part t"}])"),
          assistantLine("a2", "msg_1",
                        R"([{"type":"text","text":"Part 3."},{"type":"text","text":"Part 4."}])")},
         {"Part one.", "Part t", "Part 3.", "Part 4."}},
        {"a text after a line of two",
         {prompt,
          assistantLine(
              "a1", "msg_1",
              R"([{"type":"text","text":"Part one."},{"type":"text","text":"Part two."}])"),
          assistantLine("a2", "msg_1", textBlock("Part three."))},
         {"Part one.", "Part two.", "Part three."}},
        {"lines without an id",
         {prompt,
          R"({"type":"assistant","uuid":"a1","message":{"content":)" + textBlock("First.") + "}}",
          R"({"type":"assistant","uuid":"a2","message":{"content":)" + textBlock("Second.") + "}}"},
         {"First.", "Second."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeParse pieces;
        for (const std::string& line : c.lines) {
            pieces.feed(JSON::parse(line));
            (void)pieces.transcript();
        }
        // Both ways of reading must give the same texts, so taking a transcript halfway may not
        // fix an unfinished message in place.
        for (const Transcript& read : {feedAll(c.lines).transcript(), pieces.transcript()}) {
            // Compared whole but reported by count: the texts run to tens of kilobytes.
            const std::vector<std::string> texts = assistantTexts(read);
            EXPECT_EQ(texts.size(), c.texts.size());
            EXPECT_TRUE(texts == c.texts);
            ASSERT_TRUE(read.lastAssistantMessage);
            // The last message has to follow the replacement too, and not stay with an earlier
            // form of the text.
            EXPECT_TRUE(*read.lastAssistantMessage == c.texts.back());
        }
    }
}

// A reader's transcripts and their copies share the last assistant message: a reply of tens of
// megabytes is held once beside its entry, not once for each reading taken of the record.
TEST(ClaudeParse, ItsTranscriptsShareTheLastAssistantMessage) {
    const std::string text = tableText(2000);
    ClaudeParse parse;
    parse.feed(JSON::parse(assistantLine("a1", "msg_1", textBlock(text))));
    const Transcript first = parse.transcript();
    // Copies the parser, not the transcript, so the check covers sharing between parsers as well
    // as between transcripts.
    const ClaudeParse copied = parse;
    const Transcript second = copied.transcript();
    const Transcript kept = first;
    ASSERT_TRUE(first.lastAssistantMessage && second.lastAssistantMessage &&
                kept.lastAssistantMessage);
    EXPECT_TRUE(*first.lastAssistantMessage == text);
    // Equal addresses mean that the bytes themselves are shared. Comparing the texts would also
    // succeed for separate copies.
    EXPECT_EQ(first.lastAssistantMessage->data(), second.lastAssistantMessage->data());
    EXPECT_EQ(first.lastAssistantMessage->data(), kept.lastAssistantMessage->data());
    // And a transcript decoded from the wire holds the same words.
    EXPECT_EQ(Transcript::decode(first.encode()), first);
}

// A long reply's last message and its entry are the record's own text, not copies made beside it:
// also when white space is trimmed off it (a reply written with a closing line break, as most are),
// it shares the record's bytes and reads as the entry does, after the record is gone too. A short
// one is a copy, which keeps none of the record's other texts alive.
TEST(ClaudeParse, ALongReplyKeepsTheRecordsOwnTextAsItsLastMessage) {
    struct Case {
        const char* name;
        std::string text;
        // Whether the last message is expected to point into the record's own bytes.
        bool shared;
    };
    const std::string longText = tableText(30000);
    // Makes sure that the long text really is long, so a smaller table cannot quietly turn the
    // first three cases into short ones.
    ASSERT_GT(longText.size(), 256u * 1024);
    const std::vector<Case> cases{
        {"a long reply", longText, true},
        {"a long reply written with a blank line after it", longText + "\n\n", true},
        {"a long reply between blank lines", "\n \n  " + longText + "\n\n", true},
        {"a short reply", tableText(20), false},
        {"a short reply written with a line break after it", tableText(20) + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript read;
        {
            // The record and the parser live in this inner block alone, while `read` is declared
            // outside. The checks after the block therefore run when both are gone.
            const JSON record = JSON::parse(assistantLine("a1", "msg_1", textBlock(c.text)));
            // Points at the text inside the record, so it is valid in this block only.
            const SharedString* recorded =
                record.member("message")->arrayMember("content")->front().stringMember("text");
            ClaudeParse parse;
            parse.feed(record);
            read = parse.transcript();
            ASSERT_TRUE(read.lastAssistantMessage);
            const char* at = read.lastAssistantMessage->data();
            // Tests for a place within the record's text rather than its start, because trimming
            // moves the start: with "\n \n  " in front, a shared message begins five bytes in.
            EXPECT_EQ(at >= recorded->data() && at < recorded->data() + recorded->size(), c.shared);
        }
        // The record's value is gone; what the message shares of it stays.
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries.back().text, strings::trimWhitespace(c.text));
        EXPECT_TRUE(*read.lastAssistantMessage == read.entries.back().text);
        // The entry and the last message are one text between them, long or short: a message
        // of tens of megabytes is not held twice.
        EXPECT_EQ(read.entries.back().text.data(), read.lastAssistantMessage->data());
        EXPECT_EQ(Transcript::decode(read.encode()), read);
    }
}
