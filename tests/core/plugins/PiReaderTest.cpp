// pi session records: the active branch, messages into entries, and incremental reading.

#include "core/plugins/pi/PiReader.hpp"

#include "TempFolder.hpp"

#include "agentkit/RecordTail.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace tolvan;
using tolvan::testing::TempFolder;

namespace {

JSON piLine(std::string_view text) {
    return JSON::parse(text);
}

/// A message record with id and parent.
JSON message(std::string id, std::optional<std::string> parent, JSON body) {
    JSON::Object record{{"type", "message"}, {"id", id}, {"message", std::move(body)}};
    if (parent)
        record.insert_or_assign("parentId", *parent);
    return JSON(std::move(record));
}

JSON user(std::string text) {
    return JSON::object({{"role", "user"}, {"content", text}});
}

// The default stop reason ends the turn, so a reply built without a second argument gives
// turnFinished. Tests that need an open turn build their own body.
JSON assistant(std::string text, std::string stop = "stop") {
    return JSON::object(
        {{"role", "assistant"},
         {"content", JSON::array({JSON::object({{"type", "text"}, {"text", text}})})},
         {"stopReason", stop}});
}

std::vector<std::string> piTexts(const Transcript& t) {
    std::vector<std::string> out;
    for (const auto& e : t.entries)
        out.push_back(e.text);
    return out;
}

} // namespace

TEST(PiReader, OnlyTheActiveBranchIsRead) {
    std::vector<JSON> records{
        piLine(R"({"type":"session","id":"s1"})"),
        message("a", std::nullopt, user("first")),
        message("b", "a", assistant("old reply")),
        message("c", "a", assistant("new reply")),
    };
    // The last record, c, is the leaf. Following parents from it gives c, then a, so b is never
    // reached although it stands between them in the file.
    Transcript t = PiReader::parse(records);
    EXPECT_EQ(piTexts(t), (std::vector<std::string>{"first", "new reply"}));
    EXPECT_EQ(t.lastAssistantMessage, "new reply");
    EXPECT_TRUE(t.turnFinished);

    // The later of two records with one id decides the chain; a cycle ends the walk.
    std::vector<JSON> twice{message("a", std::nullopt, user("u")), message("x", "a", user("x")),
                            message("b", "a", user("b1")), message("b", "x", user("b2"))};
    // The later b names x as its parent, so the walk goes b, x, a. Both records with id b then
    // belong to the branch, and each gives an entry in file order.
    EXPECT_EQ(piTexts(PiReader::parse(twice)), (std::vector<std::string>{"u", "x", "b1", "b2"}));
    std::vector<JSON> cycle{message("a", "b", user("a")), message("b", "a", user("b"))};
    // From b the walk goes to a, whose parent b was already visited. It stops there with one entry
    // per record instead of going round for ever.
    EXPECT_EQ(PiReader::parse(cycle).entries.size(), 2u);
}

// One RecordTail is kept through the whole test, because it judges appended records against what
// it read before. The generation is the name passed in plus a counter, which stays while the
// transcript grows and rises when earlier entries drop out.
TEST(PiReader, ABranchChangeAppendedToTheFileIsReadAfresh) {
    TempFolder folder;
    std::string first = message("a", std::nullopt, user("q")).serialized() + "\n" +
                        message("b", "a", assistant("one")).serialized() + "\n";
    std::string path = folder.write("s.jsonl", first);
    RecordTail<PiParse> tail("g");
    EXPECT_EQ(piTexts(tail.read(path).transcript), (std::vector<std::string>{"q", "one"}));
    EXPECT_EQ(tail.read(path).generation, "g#0");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next read. Record c hangs on b, the current leaf, so the transcript is
    // merely extended.
    std::ofstream(path, std::ios::app) << message("c", "b", assistant("two")).serialized() << "\n";
    EXPECT_EQ(piTexts(tail.read(path).transcript), (std::vector<std::string>{"q", "one", "two"}));
    EXPECT_EQ(tail.read(path).generation, "g#0");
    std::ofstream(path, std::ios::app)
        << message("d", "a", assistant("other")).serialized() << "\n";
    // Record d hangs on a, not on the leaf c, so "one" and "two" fall off the branch and the old
    // entries cannot be extended.
    auto reading = tail.read(path);
    EXPECT_EQ(piTexts(reading.transcript), (std::vector<std::string>{"q", "other"}));
    EXPECT_EQ(reading.generation, "g#1");
}

// The nine records form one chain from i1 to v, each naming the one before it, so none is lost to
// branching. Name, model and thinking level go to the title and status line instead of giving
// entries.
TEST(PiReader, RecordTypesAndTimes) {
    std::vector<JSON> records{
        piLine(R"({"type":"session_info","id":"i1","name":"Fix login"})"),
        piLine(R"({"type":"model_change","id":"m","parentId":"i1","modelId":"gpt-5"})"),
        piLine(
            R"({"type":"thinking_level_change","id":"t","parentId":"m","thinkingLevel":"high"})"),
        piLine(R"({"type":"compaction","id":"c","parentId":"t","summary":"short"})"),
        piLine(R"({"type":"branch_summary","id":"bs","parentId":"c","summary":"went back"})"),
        piLine(
            R"({"type":"custom_message","id":"cm","parentId":"bs","customType":"todo","content":"x"})"),
        piLine(
            R"({"type":"custom_message","id":"h","parentId":"cm","display":false,"content":"y"})"),
        piLine(
            R"({"type":"message","id":"u","parentId":"h","timestamp":"2025-05-01T12:34:56Z","message":{"role":"user","content":"hi"}})"),
        piLine(
            R"({"type":"message","id":"v","parentId":"u","timestamp":5,"message":{"role":"user","content":"again","timestamp":1714566896000}})"),
    };
    // The whole list goes in first, and the same records are then fed one by one. Building the
    // parse adds no entries itself, or the count below would exceed five.
    PiParse parse = PiParse::fresh(records);
    for (const auto& r : records)
        parse.feed(r);
    Transcript t = parse.transcript();
    EXPECT_EQ(t.title, "Fix login");
    EXPECT_EQ(parse.statusLine().model, "gpt-5");
    EXPECT_EQ(parse.statusLine().effort, "high");
    // Nine records less three settings and the hidden h leave five. Record h is still a link of
    // the chain: u names it as parent and is kept.
    ASSERT_EQ(t.entries.size(), 5u);
    EXPECT_EQ(t.entries[0].event->kind, RecordEvent::Kind::compacted);
    EXPECT_EQ(t.entries[0].event->title, "Conversation compacted");
    EXPECT_EQ(t.entries[1].event->title, "Branch summary");
    EXPECT_EQ(t.entries[2].event->title, "todo");
    EXPECT_EQ(t.entries[2].event->detail, "x");
    using namespace std::chrono;
    EXPECT_EQ(t.entries[3].timestamp, Date(sys_days(2025y / 5 / 1) + 12h + 34min + 56s));
    // The record's own timestamp, the number 5, is not used. The time comes from the inner message
    // in milliseconds: 1714566896000 / 1000 gives the seconds since the epoch for the moment
    // spelled out here.
    EXPECT_EQ(t.entries[4].timestamp, Date(sys_days(2024y / 5 / 1) + 12h + 34min + 56s));
    // Entry 4 is a year older than entry 3, so the last activity follows the order of the records
    // and not the greatest time.
    EXPECT_EQ(t.lastActivity, t.entries[4].timestamp);
    EXPECT_FALSE(parse.needsFullReset());

    // An empty name clears the title; a model change without a model clears the model.
    parse.feed(piLine(R"({"type":"session_info","id":"i2","parentId":"v","name":""})"));
    parse.feed(piLine(R"({"type":"model_change","id":"m2","parentId":"i2"})"));
    EXPECT_FALSE(parse.transcript().title);
    EXPECT_FALSE(parse.statusLine().model);
}

TEST(PiReader, UserMessages) {
    std::vector<JSON> records{
        message(
            "a", std::nullopt,
            JSON::object(
                {{"role", "user"},
                 {"content", JSON::array({JSON::object({{"type", "image"}, {"data", "iVBO"}})})}})),
        message(
            "b", "a",
            JSON::object(
                {{"role", "user"},
                 {"content", JSON::array({JSON::object({{"type", "image"}}),
                                          JSON::object({{"type", "image"},
                                                        {"data", "AA=="},
                                                        {"mimeType", "image/jpeg"}}),
                                          JSON::object({{"type", "text"}, {"text", "look"}})})}})),
        message("c", "b", user("<system-reminder>x</system-reminder>")),
    };
    Transcript t = PiReader::parse(records);
    // The third message holds nothing but a system reminder, so it gives no entry and leaves
    // lastUserPrompt at "look".
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].text, "Image 1");
    ASSERT_TRUE(t.entries[0].attachments);
    EXPECT_EQ((*t.entries[0].attachments)[0].type, "image/png");
    EXPECT_EQ(t.entries[1].text, "look");
    // The first image block of this message has no data and is dropped, so two blocks give one
    // attachment.
    ASSERT_EQ(t.entries[1].attachments->size(), 1u);
    // Numbering runs on across messages and skips the dropped block: the first message used 1, so
    // this image is 2, not 3.
    EXPECT_EQ((*t.entries[1].attachments)[0].label, "Image 2");
    EXPECT_EQ((*t.entries[1].attachments)[0].type, "image/jpeg");
    EXPECT_EQ(t.firstUserPrompt, "Image 1");
    EXPECT_EQ(t.lastUserPrompt, "look");
}

TEST(PiReader, AssistantTurnsToolsAndErrors) {
    JSON call = JSON::object(
        {{"role", "assistant"},
         {"model", "claude-x"},
         {"thinkingLevel", "low"},
         {"usage", JSON::object({{"input", 10}, {"output", 5}, {"cacheRead", 2.5}})},
         {"stopReason", "toolUse"},
         {"content",
          JSON::array({JSON::object({{"type", "thinking"}, {"thinking", "hmm"}}),
                       JSON::object({{"type", "toolCall"},
                                     {"id", "t1"},
                                     {"name", "read"},
                                     {"arguments", JSON::object({{"path", "/a.txt"}})}}),
                       JSON::object({{"type", "toolCall"},
                                     {"id", "t2"},
                                     {"name", "bash"},
                                     {"arguments", JSON::object({{"command", "make"}})}})})}});
    // Starts without records and is fed one message at a time, each hanging on the one before, so
    // the state can be checked between steps. The variable t is a copy and has to be fetched again
    // after feeding.
    PiParse parse = PiParse::fresh({});
    parse.feed(message("a", std::nullopt, user("go")));
    parse.feed(message("b", "a", call));
    Transcript t = parse.transcript();
    EXPECT_FALSE(t.turnFinished);
    // Both calls are open, and the later one is the running step. The entries are the prompt, the
    // thinking and the two calls, so t1 sits at index 2.
    EXPECT_EQ(t.runningStep, t.entries.back().text);
    EXPECT_EQ(t.entries.back().toolID, "t2");
    EXPECT_EQ(parse.statusLine().contextUsed, 15); // 2.5 is no integer: counted as 0
    EXPECT_EQ(parse.statusLine().model, "claude-x");

    // A result closes its call; one for an unknown call still adds its entry.
    parse.feed(message(
        "c", "b",
        JSON::object(
            {{"role", "toolResult"},
             {"toolCallId", "t2"},
             {"toolName", "bash"},
             {"isError", true},
             {"content", JSON::array({JSON::object({{"type", "text"}, {"text", "boom"}})})}})));
    parse.feed(message("d", "c", JSON::object({{"role", "toolResult"}, {"toolCallId", "zz"}})));
    t = parse.transcript();
    // With t2 closed, the running step falls back to the earlier open call instead of becoming
    // empty. The result for zz closes nothing.
    EXPECT_EQ(t.runningStep, t.entries[2].text); // t1 still open
    const TranscriptEntry& result = t.entries[t.entries.size() - 2];
    EXPECT_TRUE(result.isError);
    ASSERT_TRUE(result.toolResult && result.toolResult->parts);
    EXPECT_EQ((*result.toolResult->parts)[0].text, "boom");

    // A later assistant model does not replace the known one; an abort ends the turn.
    parse.feed(message("e", "d",
                       JSON::object({{"role", "assistant"},
                                     {"model", "other"},
                                     {"stopReason", "aborted"},
                                     {"content", JSON::Array{}}})));
    t = parse.transcript();
    EXPECT_EQ(parse.statusLine().model, "claude-x");
    EXPECT_TRUE(t.turnFinished);
    EXPECT_EQ(t.errorMessage, "Interrupted");
    EXPECT_TRUE(t.entries.back().isError);
    EXPECT_EQ(t.entries.back().event->kind, RecordEvent::Kind::warning);
    // t1 never got a result; the end of the turn alone stops it from counting as running.
    EXPECT_FALSE(t.runningStep);

    // A user message clears the error and the finished flag.
    parse.feed(message("f", "e", user("")));
    EXPECT_FALSE(parse.transcript().errorMessage);
    EXPECT_FALSE(parse.transcript().turnFinished);
}

TEST(PiReader, ShellCommands) {
    // Cancelling counts as failure even with exit code 0, and so does exit code 2. With neither
    // member present the command counts as successful.
    struct Case {
        const char* body;
        bool failed;
    } cases[] = {
        {R"({"role":"bashExecution","command":"ls","exitCode":0,"cancelled":true})", true},
        {R"({"role":"bashExecution","command":"ls","exitCode":2})", true},
        {R"({"role":"bashExecution","command":"ls","output":"a"})", false},
    };
    for (const auto& c : cases) {
        Transcript t = PiReader::parse({message("a", std::nullopt, piLine(c.body))});
        ASSERT_EQ(t.entries.size(), 2u);
        EXPECT_EQ(t.entries[0].text, "!ls");
        EXPECT_EQ(t.entries[0].event->kind, RecordEvent::Kind::shell);
        EXPECT_EQ(t.entries[1].text, "Ran ls");
        EXPECT_EQ(t.entries[1].isError, c.failed) << c.body;
        EXPECT_FALSE(t.firstUserPrompt); // the user's own shell command is not a prompt
        EXPECT_TRUE(t.turnFinished);
    }
}

TEST(PiReader, SlashAndShellCommandsAreNotPrompts) {
    Transcript t = PiReader::parse({
        message("a", std::nullopt, user("/mode plan")),
        message("b", "a", user("Refactor the parser")),
        message("c", "b", assistant("Done.")),
        message("d", "c", user("/model")),
        message("e", "d", piLine(R"({"role":"bashExecution","command":"find .","output":"."})")),
    });
    // One slash command comes before the real prompt and one after it, so both the first and the
    // last prompt are put to the test. The closing shell command does not replace it either.
    EXPECT_EQ(t.firstUserPrompt, "Refactor the parser");
    EXPECT_EQ(t.lastUserPrompt, "Refactor the parser");
    EXPECT_EQ(piTexts(t).front(), "/mode plan"); // still shown in the conversation
    // A path is not a command.
    EXPECT_EQ(PiReader::parse({message("a", std::nullopt, user("/usr/bin/env is missing"))})
                  .lastUserPrompt,
              "/usr/bin/env is missing");
}

TEST(PiReader, AFinishedTurnEndsItsCalls) {
    JSON cut = JSON::object(
        {{"role", "assistant"},
         {"stopReason", "length"},
         {"content",
          JSON::array({JSON::object({{"type", "toolCall"},
                                     {"id", "t1"},
                                     {"name", "bash"},
                                     {"arguments", JSON::object({{"command", "make"}})}})})}});
    Transcript t =
        PiReader::parse({message("a", std::nullopt, user("go")), message("b", "a", cut)});
    // The stop reason "length" ends the turn although t1 has no result, so the unanswered call
    // must not be shown as still running.
    EXPECT_TRUE(t.turnFinished);
    EXPECT_FALSE(t.runningStep);
}

TEST(PiReader, EditDiffsReadOldAndNewText) {
    JSON call = JSON::object(
        {{"role", "assistant"},
         {"content",
          JSON::array({JSON::object({{"type", "toolCall"},
                                     {"id", "e"},
                                     {"name", "edit"},
                                     {"arguments", JSON::object({{"path", "/a.txt"},
                                                                 {"old_string", "ignored"},
                                                                 {"oldText", "one"},
                                                                 {"newText", "two"}})}})})}});
    Transcript t = PiReader::parse({message("a", std::nullopt, call)});
    ASSERT_EQ(t.entries.size(), 1u);
    ASSERT_TRUE(t.entries[0].diffs);
    // oldText supplies the removed line although old_string is present too; otherwise the first
    // line would read "-ignored".
    EXPECT_EQ((*t.entries[0].diffs)[0].lines, (std::vector<std::string>{"-one", "+two"}));
}

TEST(PiReader, SeamsForgetOpenCallsAndTheLeaf) {
    PiParse parse = PiParse::fresh({});
    parse.feed(message(
        "a", std::nullopt,
        piLine(R"({"role":"assistant","content":[{"type":"toolCall","id":"x","name":"bash"}]})")));
    EXPECT_TRUE(parse.transcript().runningStep);
    parse.clearOpenCallsAtSeam();
    EXPECT_FALSE(parse.transcript().runningStep);
    parse.feed(message("z", "unrelated", user("after the seam")));
    // z names a parent this parse never saw. With the leaf forgotten at the seam, that is accepted
    // as a continuation and does not call for a full reset.
    EXPECT_FALSE(parse.needsFullReset());
}

TEST(PiReader, Base64) {
    EXPECT_EQ(piBase64Decode("aGk="), "hi");
    EXPECT_EQ(piBase64Decode("aGVsbG8="), "hello");
    EXPECT_EQ(piBase64Decode(""), "");
    // Failure is reported as no value. The three cases are a length that is not a multiple of
    // four, a "=" before the end, and a character outside the alphabet.
    EXPECT_FALSE(piBase64Decode("aGk"));
    EXPECT_FALSE(piBase64Decode("a=Gk"));
    EXPECT_FALSE(piBase64Decode("a*k="));
}
