// Codex session records: both formats, the switch between them, messages, questions, plans,
// tool calls paired with their results, and the tool results themselves.

#include "core/plugins/codex/CodexReader.hpp"
#include "core/plugins/codex/CodexToolResult.hpp"

#include "TempFolder.hpp"

#include "agentkit/RecordTail.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using tolvan::testing::TempFolder;

namespace {

JSON codexLine(std::string_view text) {
    return JSON::parse(text);
}

// Wraps a payload in the event_msg envelope. Records share one fixed time unless a test passes its
// own stamp, so a test about times must set one: the question test further down gives its queued
// message 09:00 to tell it from a call at 10:00.
JSON event(JSON payload, std::string stamp = "2026-01-01T10:00:00Z") {
    return JSON::object({{"timestamp", stamp}, {"type", "event_msg"}, {"payload", payload}});
}
// An item-format record is itself an event_msg, with the item nested one level down in an
// item_completed payload. Feeding one of these is what moves the parser from the legacy format to
// the item format.
JSON item(JSON body) {
    return event(JSON::object({{"type", "item_completed"}, {"item", body}}));
}
// Tool calls and their outputs travel in this second envelope, response_item, and tests mix it
// with both legacy and item records.
JSON response(JSON payload) {
    return JSON::object(
        {{"timestamp", "2026-01-01T10:00:00Z"}, {"type", "response_item"}, {"payload", payload}});
}
JSON userEvent(std::string text) {
    return event(JSON::object({{"type", "user_message"}, {"message", text}}));
}
JSON agentEvent(std::string text) {
    return event(JSON::object({{"type", "agent_message"}, {"message", text}}));
}
JSON userItem(std::string text) {
    return item(JSON::object(
        {{"type", "UserMessage"},
         {"content", JSON::array({JSON::object({{"type", "text"}, {"text", text}})})}}));
}
// With the default empty text the record only ends the turn: it adds no entry, and the last
// assistant message stays the one an earlier record gave.
JSON taskComplete(std::string last = "") {
    return event(JSON::object({{"type", "task_complete"}, {"last_agent_message", last}}));
}
// The arguments go in as they are given. Callers here pass JSON as text, so the record holds a
// string that has to be parsed a second time, and not a nested object.
JSON call(std::string name, std::string id, JSON arguments) {
    return response(JSON::object({{"type", "function_call"},
                                  {"name", name},
                                  {"call_id", id},
                                  {"arguments", std::move(arguments)}}));
}
// The call_id is the link back to the call: the same id as in call() closes that step, while an
// unknown id yields an entry of its own.
JSON output(std::string id, JSON out) {
    return response(
        JSON::object({{"type", "function_call_output"}, {"call_id", id}, {"output", out}}));
}

// Gives one string per entry in transcript order, event rows included, so the size of the result
// is also the number of entries shown.
std::vector<std::string> codexTexts(const Transcript& t) {
    std::vector<std::string> out;
    for (const auto& e : t.entries)
        out.push_back(e.text);
    return out;
}

/// The first entry; an exception (a failed test) when there is none.
const TranscriptEntry& first(const Transcript& t) {
    // Indexing an empty vector would be undefined behaviour, hence the throw. The reference
    // returned points into the transcript passed in, so callers must keep that transcript in a
    // named variable and not pass a temporary.
    if (t.entries.empty())
        throw std::runtime_error("no entries");
    return t.entries[0];
}

// Reads a whole list in one go, as a fresh full read would. Tests that need to look between two
// records feed a CodexParse by hand instead.
Transcript parse(const std::vector<JSON>& records) {
    return CodexReader::parse(records);
}

} // namespace

TEST(CodexReader, AFileThatSwitchesToItemsAsksForAFullReadAndShowsNothingTwice) {
    // The same message in both formats, then a legacy reply. Once the item is seen, the legacy
    // reply must not show.
    std::vector<JSON> records{userEvent("hello"), userItem("hello"), agentEvent("ignored")};
    CodexParse legacy(false);
    legacy.feed(records[0]);
    EXPECT_FALSE(legacy.needsFullReset());
    // The legacy hello has already been shown when the item repeats it. The parser can't go on
    // from there without showing the message twice, so it asks for a reset.
    legacy.feed(records[1]);
    EXPECT_TRUE(legacy.needsFullReset());
    EXPECT_TRUE(legacy.itemFormat());

    // The full parse takes its messages from the item alone: the legacy hello and the legacy reply
    // both drop out, which leaves one hello out of three records.
    Transcript fresh = parse(records);
    EXPECT_EQ(codexTexts(fresh), std::vector<std::string>{"hello"});

    // Switching before any legacy record was shown needs no reset.
    CodexParse quiet(false);
    // A session_meta record shows nothing, so the item that follows finds no earlier entries to
    // take back.
    quiet.feed(JSON::object({{"type", "session_meta"}, {"payload", JSON::object({})}}));
    quiet.feed(userItem("hi"));
    EXPECT_FALSE(quiet.needsFullReset());
}

TEST(CodexReader, RecordTailReReadsAFileThatSwitchedFormat) {
    TempFolder folder;
    std::string path = folder.write("s.jsonl", userEvent("hello").serialized() + "\n");
    RecordTail<CodexParse> tail("T");
    EXPECT_EQ(codexTexts(tail.read(path).transcript), std::vector<std::string>{"hello"});
    // The first line is written again unchanged and two item lines follow, so to the tail the file
    // has merely grown. What calls for a read from the top is the change of format, reported by
    // the parser while it reads the new lines.
    folder.write("s.jsonl", userEvent("hello").serialized() + "\n" +
                                userItem("hello").serialized() + "\n" +
                                userItem("next").serialized() + "\n");
    RecordTail<CodexParse>::Reading reading = tail.read(path);
    // Appending the new entries to the old ones would have given hello twice. Two entries show
    // that the first reading was replaced.
    EXPECT_EQ(codexTexts(reading.transcript), (std::vector<std::string>{"hello", "next"}));
    // The generation is made of the name given to the tail and a number, which stands at 1 after
    // this one re-read.
    EXPECT_EQ(reading.generation, "T#1");
}

TEST(CodexReader, DispatchOfTimelineRecords) {
    JSON compacted = JSON::object({{"type", "compacted"}, {"payload", JSON::object({})}});
    // Compaction shows in the legacy format only; the item stands for it in the item format.
    EXPECT_EQ(codexTexts(parse({compacted})).size(), 1u);
    // Two records, one entry: the compaction is dropped as soon as an item is present, and the
    // entry left is the message x.
    EXPECT_TRUE(parse({compacted, userItem("x")}).entries.size() == 1);

    // A record with a time but no type still moves the last activity.
    Transcript t = parse({codexLine(R"({"timestamp":"2026-02-03T04:05:06.123Z"})")});
    // The stamp carries milliseconds, which must not make it unreadable. The text form checked
    // next has whole seconds, so .123 is gone from it.
    ASSERT_TRUE(t.lastActivity);
    EXPECT_EQ(isoDateText(*t.lastActivity), "2026-02-03T04:05:06Z");

    auto goal = [](std::string status, std::string objective) {
        return event(JSON::object({{"type", "thread_goal_updated"},
                                   {"goal", JSON::object({{"objective", objective},
                                                          {"status", status},
                                                          {"tokensUsed", 1500},
                                                          {"timeUsedSeconds", 30}})}}));
    };
    // Four updates make two rows. The second repeats the first exactly and is dropped, the third
    // differs in its status and is kept, and the fourth has an empty objective and shows nothing.
    Transcript goals = parse(
        {goal("active", "Ship"), goal("active", "Ship"), goal("done", "Ship"), goal("active", "")});
    // An ASSERT because the lines below index the entries: a wrong count has to end the test here
    // and not read past the end of the vector.
    ASSERT_EQ(goals.entries.size(), 2u);
    // 1500 tokens are cut down to 1K, not rounded to 2K, and 30 seconds show as 1m and not as 0m.
    // A middle dot joins the two parts.
    EXPECT_EQ(goals.entries[0].event->detail, "1K tokens \u00b7 1m");
    EXPECT_EQ(goals.entries[1].event->status, "done");

    Transcript sub = parse({item(JSON::object(
        {{"type", "SubAgentActivity"}, {"kind", "started"}, {"agent_path", "/root/explorer/"}}))});
    // The title is the last named part of the agent path. The slash at the end of /root/explorer/
    // must not produce an empty title.
    EXPECT_EQ(first(sub).event->title, "explorer");

    // An abort both adds a visible row and finishes the turn. Without the second, the session
    // would still look busy after the user had stopped it.
    Transcript aborted = parse({userEvent("go"), event(JSON::object({{"type", "turn_aborted"}}))});
    EXPECT_EQ(codexTexts(aborted).back(), "Interrupted");
    EXPECT_TRUE(aborted.turnFinished);
}

TEST(CodexReader, GoalSpend) {
    struct Case {
        JSON goal;
        std::optional<std::string> spend;
    };
    // The rows sit at the edges of the format: 999 is the last plain count, 2345678 keeps one
    // decimal as 2.3M, and 7260 seconds are 121 minutes, so 2h 1m. Zero tokens and zero time
    // together give no text at all. 1e300 is a valid JSON number far beyond any integer type, and
    // it too must give nothing and not be converted.
    std::vector<Case> cases{
        {JSON::object({{"tokensUsed", 999}}), "999 tokens"},
        {JSON::object({{"tokensUsed", 1500}}), "1K tokens"},
        {JSON::object({{"tokensUsed", 2345678}}), "2.3M tokens"},
        {JSON::object({{"timeUsedSeconds", 30}}), "1m"},
        {JSON::object({{"timeUsedSeconds", 7260}}), "2h 1m"},
        {JSON::object({{"tokensUsed", 0}, {"timeUsedSeconds", 0}}), std::nullopt},
        {JSON::object({{"tokensUsed", 1e300}}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodexReader::goalSpend(c.goal), c.spend) << c.goal.serialized();
}

TEST(CodexReader, UserMessagesLoseImagePlaceholdersAndInjectedContext) {
    // Three placeholders and a single image. The first range, bytes 4 to 14, does hold [Image #1].
    // The third names the same placeholder, but bytes 0 to 3 hold the word see, so cutting there
    // would eat the user's text.
    JSON content = codexLine(R"([
        {"type":"text","text":"see [Image #1] here [Image #2]",
         "text_elements":[{"placeholder":"[Image #1]","byte_range":{"start":4,"end":14}},
                          {"placeholder":"[Image #2]","byte_range":{"start":20,"end":30}},
                          {"placeholder":"[Image #1]","byte_range":{"start":0,"end":3}}]},
        {"type":"local_image","path":"/tmp/a.png"}])");
    Transcript t = parse({item(JSON::object({{"type", "UserMessage"}, {"content", content}}))});
    ASSERT_EQ(t.entries.size(), 1u);
    // Removing bytes 4 to 14 leaves the spaces on both sides, hence the two in a row. [Image #2]
    // stays in the text, as the message carries no second image for it.
    EXPECT_EQ(t.entries[0].text, "see  here [Image #2]");
    ASSERT_TRUE(t.entries[0].attachments);
    EXPECT_EQ(t.entries[0].attachments->at(0).label, "Image 1");
    EXPECT_EQ(t.entries[0].attachments->at(0).path, "/tmp/a.png");

    // The same prompt twice in a row counts once, so three records give two entries, and the first
    // and last prompt differ.
    Transcript repeated = parse({userEvent("again"), userEvent("again"), userEvent("new")});
    EXPECT_EQ(codexTexts(repeated), (std::vector<std::string>{"again", "new"}));
    EXPECT_EQ(repeated.firstUserPrompt, "again");
    EXPECT_EQ(repeated.lastUserPrompt, "new");

    // Text put into the conversation by the program arrives as a user message too. It must leave
    // no entry and must not become the last prompt, or a session would appear to be about its own
    // instructions.
    Transcript injected = parse({userEvent("<environment_context>x</environment_context>"),
                                 userEvent("# AGENTS.md rules")});
    EXPECT_TRUE(injected.entries.empty());
    EXPECT_FALSE(injected.lastUserPrompt);
}

TEST(CodexReader, AssistantMessagesCitationsAndPlans) {
    Transcript t = parse({agentEvent("Done.<oai-mem-citation><citation_entries>\nnotes.md:3 "
                                     "note=[likes tabs]\n</citation_entries></oai-mem-citation>"),
                          agentEvent("Done.")});
    // Two records give two entries, but not one each: the first yields the message and the memory
    // row, and the second is dropped as a repeat. That works only because the comparison uses the
    // text with the citation removed, and though the memory row stands in between.
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].text, "Done.");
    EXPECT_EQ(t.entries[1].event->title, "Drew on 1 memory");
    // The detail lists the note alone. The file name and line number of the citation are left out.
    EXPECT_EQ(t.entries[1].event->detail, "- likes tabs");

    std::string plan = "<proposed_plan>\n  Step one\n</proposed_plan>";
    // The plan is sent twice and shown once. It is pending here with the turn's end fed after it,
    // and its text comes without the markup and without the indent around Step one.
    Transcript planned = parse({agentEvent(plan), agentEvent(plan), taskComplete()});
    ASSERT_EQ(planned.entries.size(), 1u);
    EXPECT_EQ(planned.entries[0].event->kind, RecordEvent::Kind::proposedPlan);
    ASSERT_TRUE(planned.pending);
    EXPECT_EQ(planned.pending->value, (Pending{PendingPlan{"Step one"}}.value));
    // The last message stays as the parser holds it, the plan inside its markup: that is what
    // makes a finished turn's plan pending (a card shows the plan alone).
    EXPECT_EQ(planned.lastAssistantMessage, "<proposed_plan>\nStep one\n</proposed_plan>");
    // A plan item's is the same.
    Transcript fromItem =
        parse({item(JSON::object({{"type", "Plan"}, {"id", "p1"}, {"text", "  Step one\n"}})),
               taskComplete()});
    EXPECT_EQ(fromItem.lastAssistantMessage, "<proposed_plan>\nStep one\n</proposed_plan>");
    ASSERT_TRUE(fromItem.pending);
    EXPECT_EQ(fromItem.pending->value, (Pending{PendingPlan{"Step one"}}.value));

    // An error after the plan means no plan waits for approval.
    Transcript failed = parse({agentEvent(plan), taskComplete(),
                               event(JSON::object({{"type", "error"}, {"message", "boom"}}))});
    EXPECT_FALSE(failed.pending);
    // The error is fed after the turn has already ended, so records that follow task_complete
    // still change what the transcript says about that turn.
    EXPECT_EQ(failed.errorMessage, "boom");
    // The plan's text is still there, so the pending plan went away because of the error and not
    // because the message was lost.
    EXPECT_EQ(failed.lastAssistantMessage, "<proposed_plan>\nStep one\n</proposed_plan>");

    // In plan mode the whole last message is the plan.
    JSON planMode =
        codexLine(R"({"type":"turn_context","payload":{"collaboration_mode":{"mode":"plan"}}})");
    // The turn_context record has to come before the message. This text has no plan markup, so the
    // mode alone makes it a plan.
    Transcript mode = parse({planMode, agentEvent("Do A then B"), taskComplete()});
    ASSERT_TRUE(mode.pending);
    EXPECT_EQ(mode.pending->value, (Pending{PendingPlan{"Do A then B"}}.value));

    // An empty last message ends the turn without an entry.
    Transcript empty = parse({userEvent("go"), taskComplete("")});
    // The one entry is the prompt go. An empty reply must not show as a blank row.
    EXPECT_EQ(empty.entries.size(), 1u);
    EXPECT_TRUE(empty.turnFinished);
}

// A failed turn says why in the conversation: its error is one error row titled with its text,
// whether the stream told it, the turn's end did, or both did.
TEST(CodexReader, AFailedTurnsErrorIsOneErrorRowTitledWithItsText) {
    const std::string lost = "stream disconnected before completion: error sending request";
    const JSON streamed = event(JSON::object({{"type", "error"}, {"message", lost}}));
    // Here the error sits inside the record that ends the turn, one level deeper than in the
    // stream's own error event.
    const JSON ended = event(
        JSON::object({{"type", "task_complete"}, {"error", JSON::object({{"message", lost}})}}));
    const JSON other = event(JSON::object({{"type", "error"}, {"message", "quota exceeded"}}));
    struct Case {
        const char* name;
        std::vector<JSON> records;
        std::vector<std::string> rows;
    };
    // Equal text is merged within one turn only. In the case with both sources the stream and the
    // turn's end tell the same failure, so one row remains. In the last case a new prompt lies
    // between two equal errors, so each turn keeps its row.
    const std::vector<Case> cases = {
        {"the stream's error", {userEvent("go"), streamed}, {lost}},
        {"the turn's end", {userEvent("go"), ended}, {lost}},
        {"both", {userEvent("go"), streamed, ended}, {lost}},
        {"two errors", {userEvent("go"), streamed, other}, {lost, "quota exceeded"}},
        {"a later turn's own",
         {userEvent("go"), streamed, userEvent("again"), streamed},
         {lost, lost}},
    };
    for (const Case& c : cases) {
        const Transcript t = parse(c.records);
        std::vector<std::string> rows;
        for (const TranscriptEntry& entry : t.entries)
            if (entry.event && entry.event->kind == RecordEvent::Kind::warning) {
                // Prompts are entries as well, so only the warning rows are gathered. Each must
                // also carry the error flag, as the kind alone does not say that the turn failed.
                EXPECT_TRUE(entry.isError) << c.name;
                rows.push_back(entry.event->title);
            }
        EXPECT_EQ(rows, c.rows) << c.name;
        // The latest error wins: with two different errors the message is quota exceeded. A new
        // case needs at least one row, since back() on an empty vector is undefined.
        EXPECT_EQ(t.errorMessage, c.rows.back()) << c.name;
    }
}

TEST(CodexReader, QueuedQuestionsArePendingUntilAnswered) {
    // Forty options, more than are kept, with one of 600 characters at index 3, inside the part
    // that is kept.
    JSON::Array options;
    for (int i = 0; i < 40; ++i)
        options.push_back(i == 3 ? JSON(std::string(600, 'x')) : JSON("o" + std::to_string(i)));
    // Three questions in one asynchronous message: index 0 has a blank title, 1 is Colour? and 2
    // is Size?. The answers refer to these positions.
    JSON message = JSON::object(
        {{"type", "agent_message"},
         {"delivery", "async"},
         {"id", "m1"},
         {"message", "Two things"},
         {"questions", JSON::array({JSON::object({{"title", "  "}}),
                                    JSON::object({{"title", "Colour?"}, {"options", options}}),
                                    JSON::object({{"title", "Size?"}})})}});
    // Feeding the message twice must add neither a second entry nor a second set of questions.
    Transcript asked = parse({event(message), event(message)});
    ASSERT_EQ(asked.entries.size(), 1u);
    EXPECT_EQ(asked.entries[0].text, "Two things");
    ASSERT_TRUE(asked.pending);
    const auto& questions = std::get<PendingQuestion>(asked.pending->value).questions;
    ASSERT_EQ(questions.size(), 2u);
    // The blank question still counts in the numbering.
    EXPECT_EQ(questions[0].id, R"(["request_user_input_async","m1",1])");
    // The cut comes before the length check: options 0 to 31 are taken and number 3 then falls
    // out. In the other order o32 would move up and the count would be 32.
    EXPECT_EQ(questions[0].options.size(), 31u); // first 32 strings, one too long
    EXPECT_EQ(questions[0].answerIndependently, true);

    // The questionItemId is a JSON array written as text inside JSON, hence the escaped quotes. It
    // has to match the id checked above, with index 1 for Colour?.
    std::string reply = R"(<send_user_message_question_reply id="x">[{"questionItemId":)"
                        R"("[\"request_user_input_async\",\"m1\",1]","question":"Colour?",)"
                        R"("answer":"red"}]</send_user_message_question_reply>)";
    Transcript answered = parse({event(message), userEvent(reply)});
    ASSERT_EQ(answered.entries.size(), 2u);
    // The markup of the reply is not shown: both the entry and the last prompt hold the bare
    // answer.
    EXPECT_EQ(answered.entries[1].text, "red");
    EXPECT_EQ(answered.entries[1].event->kind, RecordEvent::Kind::answer);
    EXPECT_EQ(answered.lastUserPrompt, "red");
    ASSERT_TRUE(answered.pending);
    // One answer settles one question, so Size? goes on waiting.
    EXPECT_EQ(std::get<PendingQuestion>(answered.pending->value).questions.at(0).text, "Size?");

    // Naming the message answers all of its questions; a finished turn drops the rest.
    std::string whole = R"(<send_user_message_question_reply>[{"questionItemId":"m1"}])"
                        R"(</send_user_message_question_reply>)";
    // This reply gives the bare message id m1 where the earlier one gave an array with an index,
    // and so it covers Colour? and Size? together.
    EXPECT_FALSE(parse({event(message), userEvent(whole)}).pending);
    EXPECT_FALSE(parse({event(message), taskComplete()}).pending);
}

TEST(CodexReader, RequestUserInputCallIsTheQuestionAndItsOutputTheAnswer) {
    JSON args =
        codexLine(R"({"questions":[{"id":"q1","question":"Which?","options":[{"label":"A"}]}]})");
    JSON queued =
        event(JSON::object({{"type", "agent_message"},
                            {"delivery", "async"},
                            {"id", "m"},
                            {"questions", JSON::array({JSON::object({{"title", "Q"}})})}}),
              "2026-01-01T09:00:00Z");
    JSON ask = call("request_user_input", "c1", args.serialized());
    Transcript waiting = parse({queued, ask});
    ASSERT_TRUE(waiting.pending);
    const auto& questions = std::get<PendingQuestion>(waiting.pending->value).questions;
    // Two questions are open, the queued one from 09:00 and the call's from 10:00. The call's
    // comes first and stands alone, and the waiting time is the call's as well, though the queued
    // question is older.
    ASSERT_EQ(questions.size(), 1u);
    // The id is built from the tool's name, the call's id and the position of the question, not
    // from the q1 that the call gives it.
    EXPECT_EQ(questions[0].instanceID, R"(["request_user_input","c1",0])");
    EXPECT_EQ(isoDateText(*waiting.pendingSince), "2026-01-01T10:00:00Z");
    EXPECT_EQ(waiting.entries.back().event->kind, RecordEvent::Kind::questionAsked);

    Transcript done =
        parse({ask, output("c1", R"({"answers":{"q1":{"answers":["A","user_note: fast"]}}})")});
    EXPECT_FALSE(done.pending);
    // The output is JSON as text. The chosen label and the free note are joined by a line break,
    // and the user_note: prefix is taken off. The entry counts as the user's words although it
    // came from a tool output.
    EXPECT_EQ(done.entries.back().text, "A\nfast");
    EXPECT_EQ(done.entries.back().role, EntryRole::user);
    EXPECT_FALSE(done.runningStep);
}

TEST(CodexReader, ToolCallsPairWithTheirOutputsOnce) {
    JSON read = response(codexLine(R"({"type":"function_call","namespace":"files","name":"read",
                                  "call_id":"c1","arguments":"{\"path\":\"/a\"}"})"));
    Transcript open = parse({read, read});
    ASSERT_EQ(open.entries.size(), 1u);
    // The namespace and the name are joined by two underscores, so tools of the same name in two
    // namespaces stay apart.
    EXPECT_EQ(open.entries[0].toolName, "files__read");
    EXPECT_EQ(open.entries[0].toolID, "c1");
    EXPECT_TRUE(open.runningStep);

    // Call, result and a repeated result make two entries: the repeat finds the call already
    // closed and adds nothing.
    Transcript closed = parse({read, output("c1", "done"), output("c1", "done")});
    ASSERT_EQ(closed.entries.size(), 2u);
    EXPECT_EQ(closed.entries[1].toolResult->content, JSON("done"));
    EXPECT_FALSE(closed.runningStep);

    // An output whose call was not read is still shown, under the stand-by name tool, and keeps
    // its id.
    Transcript orphan = parse({output("zz", "x")});
    EXPECT_EQ(first(orphan).toolName, "tool");
    EXPECT_EQ(first(orphan).toolID, "zz");

    // A call without an id is shown but never opened.
    Transcript anonymous = parse({response(codexLine(R"({"type":"function_call","name":"x"})"))});
    EXPECT_EQ(anonymous.entries.size(), 1u);
    // Without an id no output could ever close the call, so opening it would leave the session
    // running for good.
    EXPECT_FALSE(anonymous.runningStep);

    // Open calls are forgotten at a reading seam.
    CodexParse seam(false);
    seam.feed(read);
    seam.clearOpenCallsAtSeam();
    EXPECT_FALSE(seam.transcript().runningStep);
}

TEST(CodexReader, TurnBoundariesEndTheCallsOfADeadTurn) {
    // The program was closed mid-command: the turn has no end, and the session resumed later.
    JSON started = event(JSON::object({{"type", "task_started"}, {"turn_id", "t1"}}));
    JSON exec = call("exec_command", "e1", R"({"cmd":"sleep 600"})");
    Transcript dead = parse({started, userEvent("wait a while"), exec});
    EXPECT_TRUE(dead.runningStep);

    // The second task_started is what ends the first turn's call, since no record in between says
    // that the turn is over. The four entries are two prompts, the call and the reply; the start
    // records show nothing.
    Transcript resumed = parse({started, userEvent("wait a while"), exec, started,
                                userEvent("go on"), agentEvent("Going on.")});
    EXPECT_FALSE(resumed.runningStep);
    EXPECT_EQ(resumed.entries.size(), 4u); // the dead call stays shown, without a result
    Transcript completed = parse({started, userEvent("wait a while"), exec, started,
                                  userEvent("go on"), taskComplete("Done.")});
    EXPECT_FALSE(completed.runningStep);
    EXPECT_TRUE(completed.turnFinished);

    // The end of a turn, finished or aborted, ends its calls too.
    EXPECT_FALSE(parse({started, exec, taskComplete()}).runningStep);
    EXPECT_FALSE(
        parse({started, exec, event(JSON::object({{"type", "turn_aborted"}}))}).runningStep);
    // A question asked in a turn that died is no longer pending.
    JSON ask = call("request_user_input", "q1",
                    R"({"questions":[{"id":"a","question":"Which?","options":[]}]})");
    EXPECT_TRUE(parse({started, ask}).pending);
    // The new start closes the question in the same way as it closes a running command.
    EXPECT_FALSE(parse({started, ask, started}).pending);
    // Nor is one the user left with Esc, or one whose turn ended without its answer: nothing
    // will answer it, and the agent waits for a prompt.
    const JSON aborted = event(JSON::object({{"type", "turn_aborted"}}));
    // Both ways of ending a turn must leave the same state: no question, no running step, turn
    // finished. The serialized end record in each message tells which one failed.
    for (const JSON& end : {aborted, taskComplete()}) {
        Transcript left = parse({started, ask, end});
        EXPECT_FALSE(left.pending) << end.serialized();
        EXPECT_FALSE(left.runningStep) << end.serialized();
        EXPECT_TRUE(left.turnFinished) << end.serialized();
    }
}

TEST(CodexReader, CommandsShowOnceInEitherFormat) {
    JSON exec = call("exec_command", "e1", R"({"cmd":"ls"})");
    JSON out = output("e1", "files");
    // In the legacy format the call and its output stay two entries, unlike the item format below.
    EXPECT_EQ(parse({exec, out}).entries.size(), 2u);

    JSON command =
        item(codexLine(R"({"type":"CommandExecution","id":"e1","command":["bash","-lc","ls -la"],
                                 "exit_code":2,"aggregated_output":"x"})"));
    // Four records about one command, all with the id e1, make a single entry. The completed item
    // takes the place of the call and its output, and its own repeat is dropped.
    Transcript items = parse({exec, out, command, command});
    ASSERT_EQ(items.entries.size(), 1u);
    EXPECT_EQ(items.entries[0].toolName, "exec_command");
    EXPECT_EQ(items.entries[0].toolResult->exitCode, 2);
    // The record has no error flag: the exit code 2, being other than zero, marks the entry as
    // failed.
    EXPECT_TRUE(items.entries[0].isError);
    // The bash -lc wrapper is taken off, so the row shows the command as it was typed.
    EXPECT_EQ(items.entries[0].detail, "ls -la");

    // An absent detail and an empty one both come back as an empty string here, so the check on
    // the plain string below can't tell the two apart.
    auto commandText = [](JSON parts) {
        Transcript t =
            parse({item(JSON::object({{"type", "CommandExecution"}, {"command", parts}}))});
        return first(t).detail.value_or("");
    };
    // Without a shell wrapper the parts are joined by spaces. A command that is a string and not
    // an array gives no detail.
    EXPECT_EQ(commandText(JSON::array({"git", "status"})), "git status");
    EXPECT_EQ(commandText("ls"), "");
}

TEST(CodexReader, ToolItems) {
    JSON mcp = item(codexLine(R"({"type":"McpToolCall","id":"m1","server":"gh","tool":"issue",
                             "arguments":{},"result":{"content":[{"type":"text","text":"ok"}]},
                             "status":"completed"})"));
    JSON listed =
        response(codexLine(R"({"type":"function_call","name":"mcp__gh__issue","call_id":"m1"})"));
    Transcript t = parse({listed, mcp, mcp});
    // The item closes the listed call through the shared id m1 and adds its result as a second
    // entry. A command's item, in contrast, folds everything into one.
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[1].toolResult->status, "completed");
    EXPECT_EQ(t.entries[1].toolResult->parts->at(0).text, "ok");

    Transcript image =
        parse({item(codexLine(R"({"type":"ImageView","id":"v","path":"file:///tmp/x.png"})"))});
    EXPECT_EQ(first(image).detail, "/tmp/x.png");

    Transcript search =
        parse({item(codexLine(R"({"type":"Extension","kind":"web.search","query":"q"})"))});
    EXPECT_EQ(first(search).toolName, "websearch");

    Transcript change = parse({item(codexLine(
        R"({"type":"FileChange","changes":{"b.txt":{"type":"add","content":"x\n"},"a.txt":{"type":"delete"}}})"))});
    // The paths come out in name order, though the record lists b.txt first.
    EXPECT_EQ(first(change).detail, "a.txt b.txt");
}

// Response items of the types the parser does not read add nothing, in either format: a web
// search as a rollout writes it (its query, a page opened, or no action at all) among them. In
// the item format a search is told by its completed item, a step of its own.
TEST(CodexReader, ResponseItemsOfOtherTypesAddNothing) {
    JSON query =
        response(codexLine(R"({"type":"web_search_call","id":"ws_68a1","status":"completed",
        "action":{"type":"search","query":"sqlite wal checkpoint starvation"}})"));
    JSON page = response(codexLine(R"({"type":"web_search_call","status":"completed",
        "action":{"type":"open_page","url":"https://sqlite.org/wal.html"}})"));
    JSON bare = response(codexLine(R"({"type":"web_search_call","status":"completed"})"));
    JSON reasoning = response(codexLine(R"({"type":"reasoning","summary":[]})"));
    // Each record is tried after a legacy prompt and after an item prompt, since the prompt
    // decides which format the parser reads in.
    for (bool items : {false, true}) {
        SCOPED_TRACE(items ? "item format" : "legacy format");
        std::vector<JSON> records{items ? userItem("why does the wal grow?")
                                        : userEvent("why does the wal grow?"),
                                  query, page, bare, reasoning};
        Transcript t = parse(records);
        EXPECT_EQ(codexTexts(t), (std::vector<std::string>{"why does the wal grow?"}));
        // A search record has no output to pair with. Were it opened as a call, the step would run
        // on without end.
        EXPECT_FALSE(t.runningStep);
    }
}

TEST(CodexToolResult, OutputsAndBlocks) {
    ToolResult text = CodexToolResult::output(
        R"({"content":[{"type":"text","text":"hi"}],"isError":true})", std::nullopt);
    ASSERT_TRUE(text.parts);
    EXPECT_EQ(text.parts->at(0).text, "hi");
    EXPECT_TRUE(text.isError);
    // The output was a string, yet the content is compared with a parsed value: text that is valid
    // JSON is stored as JSON, and other text, as in the next case, stays a string without parts.
    EXPECT_EQ(text.content,
              codexLine(R"({"content":[{"type":"text","text":"hi"}],"isError":true})"));

    ToolResult plain = CodexToolResult::output("not json", std::nullopt);
    EXPECT_FALSE(plain.parts);
    EXPECT_EQ(plain.content, JSON("not json"));

    struct Case {
        const char* block;
        ToolResultPart::Kind kind;
        const char* label;
        const char* sanitized;
    };
    // An image with unreadable or empty data, or with a web address in place of data, can't be
    // shown and says so. For a resource the MIME type decides: a PDF becomes a file, a JPEG an
    // image. The sanitized form drops the data, the image address and the blob but keeps the rest.
    // Its keys come out in alphabetical order, and expected texts must be written that way because
    // they are compared as strings.
    std::vector<Case> cases{
        {R"({"type":"image","data":"@@"})", ToolResultPart::Kind::unsupported, "Image unavailable",
         R"({"type":"image"})"},
        {R"({"type":"image","data":""})", ToolResultPart::Kind::unsupported, "Image unavailable",
         R"({"type":"image"})"},
        {R"({"type":"output_image","image_url":"data:image/png;base64,aGk="})",
         ToolResultPart::Kind::image, "Image", R"({"type":"output_image"})"},
        {R"({"type":"input_image","image_url":"https://x/y.png"})",
         ToolResultPart::Kind::unsupported, "Image unavailable", R"({"type":"input_image"})"},
        {R"({"type":"resource","resource":{"blob":"aGk=","mimeType":"application/pdf","uri":"u"}})",
         ToolResultPart::Kind::file, "Resource",
         R"({"resource":{"mimeType":"application/pdf","uri":"u"},"type":"resource"})"},
        {R"({"type":"resource","resource":{"blob":"aGk=","mimeType":"image/jpeg"}})",
         ToolResultPart::Kind::image, "Resource",
         R"({"resource":{"mimeType":"image/jpeg"},"type":"resource"})"},
        {R"({"type":"audio","data":"aGk="})", ToolResultPart::Kind::unsupported,
         "audio unavailable", R"({"type":"audio"})"},
        {R"({"type":"resource_link","name":"n","uri":"u"})", ToolResultPart::Kind::link, "n",
         R"({"name":"n","type":"resource_link","uri":"u"})"},
    };
    for (const Case& c : cases) {
        JSON block = codexLine(c.block);
        ToolResultPart part = CodexToolResult::part(block);
        EXPECT_EQ(part.kind, c.kind) << c.block;
        EXPECT_EQ(part.label, c.label) << c.block;
        EXPECT_EQ(CodexToolResult::sanitized(block).serialized(), c.sanitized);
    }
    // The block names no MIME type of its own, so it has to be read from the start of the data
    // URL.
    EXPECT_EQ(CodexToolResult::part(codexLine(R"({"type":"output_image","image_url":
        "data:image/png;base64,aGk="})"))
                  .mimeType,
              "image/png");
    // A bare string in the list counts as a part beside the typed block, hence two.
    EXPECT_EQ(
        CodexToolResult::output(codexLine(R"([{"type":"text","text":"a"},"b"])"), std::nullopt)
            .parts->size(),
        2u);
}

TEST(CodexToolResult, CommandItems) {
    EXPECT_EQ(CodexToolResult::command(codexLine(R"({"exit_code":2})")).exitCode, 2);
    // An exit code must be a whole JSON number. Neither 1.5 nor the string 2 is rounded or
    // converted; the code stays absent, so it can't pass for a real result.
    EXPECT_FALSE(CodexToolResult::command(codexLine(R"({"exit_code":1.5})")).exitCode);
    EXPECT_FALSE(CodexToolResult::command(codexLine(R"({"exit_code":"2"})")).exitCode);
    // With no aggregated_output in the record, the formatted output fills that field.
    EXPECT_EQ(CodexToolResult::command(codexLine(R"({"formatted_output":"out"})")).aggregatedOutput,
              "out");
}
