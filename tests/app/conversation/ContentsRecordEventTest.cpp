// Timeline events of a record as conversation rows, and the follow-up question history.

#include "app/conversation/contents/QuestionHistory.hpp"
#include "app/conversation/contents/RecordEventFace.hpp"

#include <gtest/gtest.h>

namespace contentsrecordeventtest {

using namespace tolvan;
using Kind = RecordEvent::Kind;

// Checks how a RecordEvent turns into what its row shows and says, through RecordEventFace, and
// how a record of asked questions is summed up or listed, through QuestionHistory. What the event
// does not hold is handed in with each call: whether the row is open, whether it is an error, and
// which questions are still being asked. Most tests run a table of cases through one or more of
// these functions and name the failing case in the message.
TEST(RecordEventFace, EachKindTakesItsLayout) {
    const std::pair<Kind, const char*> cases[] = {
        {Kind::scheduledRun, "line"},  {Kind::goal, "line"},     {Kind::pullRequest, "line"},
        {Kind::artifact, "line"},      {Kind::warning, "line"},  {Kind::subagentStarted, "line"},
        {Kind::memory, "line"},        {Kind::other, "line"},    {Kind::compacted, "compaction"},
        {Kind::command, "command"},    {Kind::shell, "command"}, {Kind::commandOutput, "output"},
        {Kind::shellOutput, "output"}, {Kind::answer, "answer"}, {Kind::questionAsked, "questions"},
        {Kind::proposedPlan, "plan"},
    };
    // Layout names are C strings, so EXPECT_STREQ is needed to compare their characters and not
    // their addresses.
    for (const auto& [kind, layout] : cases)
        EXPECT_STREQ(RecordEventFace::layoutName(RecordEventFace::layout(kind)), layout)
            << RecordEvent::kindText(kind);
}

TEST(RecordEventFace, ToneFollowsKindStatusAndError) {
    // The events below are built from kind, title, detail, address and status in that order, so
    // two empty optionals stand before a goal's status.
    struct Case {
        RecordEvent event;
        bool isError;
        const char* tone;
    };
    // An error comes before everything else: it turns a pull request's accent and even a met
    // goal's success into blocked. Without an error, a goal is a success when its status says it
    // was reached, while "missed" or no status leaves it at accent.
    const Case cases[] = {
        {RecordEvent(Kind::pullRequest, "PR"), false, "accent"},
        {RecordEvent(Kind::pullRequest, "PR"), true, "blocked"},
        {RecordEvent(Kind::warning, "careful"), false, "blocked"},
        {RecordEvent(Kind::goal, "ship", std::nullopt, std::nullopt, "complete"), false, "success"},
        {RecordEvent(Kind::goal, "ship", std::nullopt, std::nullopt, "met"), true, "blocked"},
        {RecordEvent(Kind::goal, "ship", std::nullopt, std::nullopt, "missed"), false, "accent"},
        {RecordEvent(Kind::goal, "ship"), false, "accent"},
        {RecordEvent(Kind::subagentStarted, "helper"), false, "secondary"},
        {RecordEvent(Kind::memory, "note"), false, "secondary"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(RecordEventFace::toneName(RecordEventFace::tone(c.event, c.isError)), c.tone)
            << c.event.title << " " << c.event.status.value_or("-") << " " << c.isError;
}

TEST(RecordEventFace, AClickOpensAWebAddressElseFoldsTheDetails) {
    using RecordEventFace::Click;
    struct Case {
        const char* what;
        std::optional<std::string> detail, url;
        Click click;
        const char* hintShut;
        const char* hintOpen;
    };
    const Case cases[] = {
        {"url and detail", "more", "https://example.com/pr/1", Click::open, "Opens it", "Opens it"},
        {"url in capitals", std::nullopt, "HTTPS://example.com", Click::open, "Opens it",
         "Opens it"},
        // An address that is not a web page is never opened from a record; the row behaves as
        // if it had no address, while its arrow and hint still say there is one.
        {"other scheme", "more", "javascript:alert(1)", Click::fold, "Opens it", "Opens it"},
        {"no host", std::nullopt, "https:///etc/passwd", Click::nothing, "Opens it", "Opens it"},
        {"space inside", std::nullopt, "https://a b", Click::nothing, "Opens it", "Opens it"},
        {"detail only", "more", std::nullopt, Click::fold, "Shows the details",
         "Hides the details"},
        {"neither", std::nullopt, std::nullopt, Click::nothing, "", ""},
    };
    for (const Case& c : cases) {
        const RecordEvent event(Kind::artifact, "Report", c.detail, c.url);
        EXPECT_EQ(RecordEventFace::click(event), c.click) << c.what;
        EXPECT_EQ(RecordEventFace::lineHint(event, false), c.hintShut) << c.what;
        EXPECT_EQ(RecordEventFace::lineHint(event, true), c.hintOpen) << c.what;
        // The tooltip shows the address as it stands, even one that a click would not open, and
        // falls back to the event's line only when there is none.
        EXPECT_EQ(RecordEventFace::tooltip(event), c.url ? *c.url : event.line()) << c.what;
    }
}

TEST(RecordEventFace, SpokenLabelsNameTagTitleAndTheGoalsStatus) {
    EXPECT_EQ(RecordEventFace::lineLabel(RecordEvent(Kind::pullRequest, "Fix it")),
              "Pull Request, Fix it");
    EXPECT_EQ(RecordEventFace::lineLabel(RecordEvent(Kind::subagentStarted, "helper")),
              "Sub-Agent, helper");
    // The status is put into the goal's own words, so "completed" in the record is spoken as
    // "met".
    EXPECT_EQ(RecordEventFace::lineLabel(
                  RecordEvent(Kind::goal, "ship", std::nullopt, std::nullopt, "completed")),
              "Goal, ship, met");
    // Only a goal speaks its status.
    EXPECT_EQ(RecordEventFace::lineLabel(
                  RecordEvent(Kind::warning, "disk", std::nullopt, std::nullopt, "met")),
              "Warning, disk");
    // The detail holds the command's arguments and follows the title after a space. The next
    // command has no detail and must not end in a space.
    EXPECT_EQ(RecordEventFace::commandLabel(RecordEvent(Kind::shell, "ls", "-la")),
              "Shell command ls -la");
    EXPECT_EQ(RecordEventFace::commandLabel(RecordEvent(Kind::command, "/model")),
              "Command /model");
    EXPECT_EQ(
        RecordEventFace::compactionText(RecordEvent(Kind::compacted, "Conversation compacted")),
        "Conversation compacted");
    // For a compaction the status carries the ending "by you", which is added to the title.
    EXPECT_EQ(RecordEventFace::compactionText(RecordEvent(Kind::compacted, "Conversation compacted",
                                                          std::nullopt, std::nullopt, "by you")),
              "Conversation compacted by you");
}

TEST(RecordEventFace, LongOutputsFoldToTheirFirstSixLines) {
    struct Case {
        const char* what;
        std::string text;
        bool open;
        // Counts the lines of the whole text, folded or not.
        int lines;
        std::string shown;
        // Empty when the text has at most six lines and there is nothing to fold.
        std::string button;
    };
    // Folding cuts before the sixth line feed, so the shown part never ends in one of its own.
    // Eight line feeds make nine empty lines, and the first six of those are written with just
    // five line feeds.
    const Case cases[] = {
        {"six lines", "1\n2\n3\n4\n5\n6", false, 6, "1\n2\n3\n4\n5\n6", ""},
        {"seven lines", "1\n2\n3\n4\n5\n6\n7", false, 7, "1\n2\n3\n4\n5\n6", "Show all 7 lines"},
        {"seven lines open", "1\n2\n3\n4\n5\n6\n7", true, 7, "1\n2\n3\n4\n5\n6\n7", "Show less"},
        // A trailing line feed counts one more, empty line.
        {"six and a line feed", "1\n2\n3\n4\n5\n6\n", false, 7, "1\n2\n3\n4\n5\n6",
         "Show all 7 lines"},
        {"empty lines count", "\n\n\n\n\n\n\n\n", false, 9, "\n\n\n\n\n", "Show all 9 lines"},
        {"one line", "done", false, 1, "done", ""},
    };
    for (const Case& c : cases) {
        const auto out =
            RecordEventFace::output(RecordEvent(Kind::shellOutput, "first", c.text), c.open);
        EXPECT_EQ(out.lines, c.lines) << c.what;
        EXPECT_EQ(out.shown, c.shown) << c.what;
        EXPECT_EQ(out.button, c.button) << c.what;
        // The spoken label keeps the whole text even when the row shows six lines of it. The title
        // "first" must not appear, since the detail takes its place.
        EXPECT_EQ(out.label, "Shell output: " + c.text) << c.what;
    }
    // Without a detail the title is the output.
    const auto titled =
        RecordEventFace::output(RecordEvent(Kind::commandOutput, "Set model"), false);
    EXPECT_EQ(titled.shown, "Set model");
    EXPECT_EQ(titled.label, "Command output: Set model");
}

// Every option gets the description "not shown", so a list that let descriptions through would
// fail the comparison of the options below.
Question question(std::optional<std::string> id, std::optional<std::string> instance,
                  std::string text, std::vector<std::string> labels = {}) {
    Question q;
    q.id = std::move(id);
    q.instanceID = std::move(instance);
    q.text = std::move(text);
    for (auto& label : labels)
        q.options.push_back({std::move(label), "not shown"});
    return q;
}

TEST(QuestionHistory, StillAskedQuestionsShowOnlyHowManyElseTheWholeList) {
    RecordEvent three(Kind::questionAsked, "Questions");
    // The three questions cover the ways to be identified: by an instance beside the id, by the id
    // alone, and by nothing.
    three.questions = std::vector{question("a", "a-1", "Which database?", {"Postgres", "SQLite"}),
                                  question("b", std::nullopt, "Keep the cache?", {"Yes", "No"}),
                                  question(std::nullopt, std::nullopt, "Anything else?")};
    RecordEvent one(Kind::questionAsked, "Question");
    one.questions = std::vector{question("b", std::nullopt, "Keep the cache?")};
    RecordEvent none(Kind::questionAsked, "Questions");

    struct Case {
        const char* what;
        // A reference to one of the events above, which outlive the table.
        const RecordEvent& event;
        std::set<std::string> active;
        const char* summary;
        std::size_t listed;
    };
    // One question still being asked is enough to hide the whole list, and the summary then counts
    // all three, not just the active one. A single question gets the singular. An event without
    // questions can match nothing, so it gets the closing summary and an empty list.
    const Case cases[] = {
        {"an instance is asked", three, {"a-1"}, "Asked 3 follow-up questions", 0},
        {"an id without instance is asked", three, {"b"}, "Asked 3 follow-up questions", 0},
        {"one question", one, {"b"}, "Asked 1 follow-up question", 0},
        // The instance identifier decides: the plain id of a question with an instance is not it.
        {"id of an instanced question", three, {"a"}, "Follow-up questions asked", 3},
        {"nothing asked", three, {}, "Follow-up questions asked", 3},
        {"no questions", none, {"a-1"}, "Follow-up questions asked", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuestionHistory::summary(c.event, c.active), c.summary) << c.what;
        EXPECT_EQ(QuestionHistory::items(c.event, c.active).size(), c.listed) << c.what;
    }

    const auto listed = QuestionHistory::items(three, {});
    // Stops here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].text, "1. Which database?");
    EXPECT_EQ(listed[0].options, (std::vector<std::string>{"\u2022 Postgres", "\u2022 SQLite"}));
    EXPECT_EQ(listed[0].identifier, "question-history-a-1");
    EXPECT_EQ(listed[1].identifier, "question-history-b");
    EXPECT_EQ(listed[2].text, "3. Anything else?");
    EXPECT_TRUE(listed[2].options.empty());
    // Without an instance or an id, the position stands in. It counts from 0 here but from 1 in
    // the text, so the third question is "3." and ends in 2.
    EXPECT_EQ(listed[2].identifier, "question-history-2");
}

} // namespace contentsrecordeventtest
