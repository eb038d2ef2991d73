// The reply area's rules without a window: which entries get a strip of their own, what the empty
// composer reads, how high the strips grow before they scroll, what gives way in a short room,
// and which note stands under the composer.

#include "app/conversation/ReplyArea.hpp"
#include "app/composer/ComposerRules.hpp"
#include "app/composer/ReplyStripRules.hpp"
#include "app/conversation/QueuedMessageRow.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace reply_area_test {

// Checks reply area decisions as plain values: each test builds its input by hand, calls static
// functions and compares what they return, so no window, event loop or shared state is involved.
// Entries come from one builder that puts them all on machine "m" and tells them apart by pane,
// kind and sequence number. That number is what the strip test compares and what makes a note
// current or stale. The layout test instead feeds plain heights through a table of rooms, mostly
// set exactly at or one unit below the point where something gives way.
AttentionEntry entry(const std::string& pane, AttentionKind kind, std::optional<bool> independent,
                     std::int64_t seq, bool withQuestion = true) {
    AttentionItem item;
    item.kind = kind;
    item.card.paneID = pane;
    item.card.agentDisplayName = "Codex";
    item.fingerprint = {"m", pane, seq, kind, "h"};
    if (kind == AttentionKind::question) {
        PendingQuestion pending;
        // Without a question the entry still carries a pending value, with an empty list. That
        // differs from a plan entry, whose pending is never set here.
        if (withQuestion) {
            Question question;
            question.text = "Which?";
            question.answerIndependently = independent;
            pending.questions.push_back(question);
        }
        item.card.pending = Pending{pending};
    }
    return {"m", item};
}

// Comparing sequence numbers checks the order and the count of strips as well as which entries
// were picked, and a failure prints short numbers.
std::vector<std::int64_t> seqs(const std::vector<AttentionEntry>& entries) {
    std::vector<std::int64_t> out;
    for (const AttentionEntry& e : entries)
        out.push_back(e.item.fingerprint.stateChangeSeq);
    return out;
}

TEST(ReplyAreaTest, IndependentQuestionsGetStripsOfTheirOwnElseTheCurrentEntryAlone) {
    AgentRef pane{"m", "p1"};
    AttentionEntry first = entry("p1", AttentionKind::question, true, 1);
    AttentionEntry second = entry("p1", AttentionKind::question, true, 2);
    AttentionEntry together = entry("p1", AttentionKind::question, std::nullopt, 3);
    AttentionEntry otherPane = entry("p2", AttentionKind::question, true, 4);
    // The true has no effect here: no question is built to hold it, so the entry stays a question
    // kind with nothing to answer.
    AttentionEntry noQuestions = entry("p1", AttentionKind::question, true, 5, false);
    AttentionEntry plan = entry("p1", AttentionKind::plan, std::nullopt, 6);
    struct Case {
        const char* name;
        std::vector<AttentionEntry> entries;
        std::optional<AttentionEntry> current;
        std::vector<std::int64_t> strips;
    };
    // The expected order is that of the list, not of the numbers: 2 stands before 1 in the first
    // case. An unset independent flag counts as not independent, so entry 3 gets no strip even
    // when it is the current one beside 1 and 2. In the second case the current entry, 6, is shown
    // although it is not in the list passed in.
    std::vector<Case> cases = {
        {"two independent, in order; the current one is not added",
         {second, together, first},
         together,
         {2, 1}},
        {"another pane's and an empty question list never stand alone",
         {otherPane, noQuestions},
         plan,
         {6}},
        {"nothing independent: the current entry", {together, plan}, plan, {6}},
        {"no current entry and nothing independent: no strip", {together}, std::nullopt, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seqs(ReplyStrip::stripEntries(c.entries, pane, c.current)), c.strips) << c.name;
}

TEST(ReplyAreaTest, PlaceholderNamesTheAgentOrWhatToChangeInAPlan) {
    PanexAgent claude;
    claude.paneID = "p1";
    claude.agent = "claude";
    AttentionEntry question = entry("p1", AttentionKind::question, std::nullopt, 1);
    AttentionEntry plan = entry("p1", AttentionKind::plan, std::nullopt, 2);
    EXPECT_EQ(Composer::placeholder(std::nullopt, std::nullopt), "Message agent…");
    // With both an agent and an entry given, the name comes from the agent's id and not from the
    // display name on the entry's card. The next check drops the agent, and the card's name is
    // used.
    EXPECT_EQ(Composer::placeholder(claude, question), "Message Claude Code…");
    EXPECT_EQ(Composer::placeholder(std::nullopt, question), "Message Codex…");
    EXPECT_EQ(Composer::placeholder(claude, plan), "Tell the agent what to change…");
    EXPECT_EQ(Composer::placeholder(std::nullopt, plan), "Tell the agent what to change…");
}

TEST(ReplyAreaTest, StripsScrollOnceTheyWouldCrowdTheComposer) {
    EXPECT_EQ(ReplyArea::stripsMaxHeight(600, 120), 432);
    // The result has a floor: 150 less 120 leaves 30, yet 60 comes back, and zero heights give 60
    // too.
    EXPECT_EQ(ReplyArea::stripsMaxHeight(150, 120), 60);
    EXPECT_EQ(ReplyArea::stripsMaxHeight(0, 0), 60);
}

TEST(ReplyAreaTest, SendProblemBeatsTheAnswerNoteWhichMustMatchTheShownItem) {
    AgentRef pane{"m", "p1"};
    AttentionEntry current = entry("p1", AttentionKind::question, std::nullopt, 7);
    AnswerNote matching{pane, current.item.fingerprint, "Answered"};
    // Differs from the current item in the sequence number alone, 6 against 7, which is enough to
    // make the note stale.
    AnswerNote olderItem{
        pane, entry("p1", AttentionKind::question, std::nullopt, 6).item.fingerprint, "Old"};
    // Keeps the current item's fingerprint and changes the note's own pane, so the pane comparison
    // is tested by itself.
    AnswerNote otherPane{{"m", "p2"}, current.item.fingerprint, "Elsewhere"};
    std::optional<std::string> error = "The file is too large.";
    EXPECT_EQ(ReplyArea::note(error, matching, pane, current), error);
    EXPECT_EQ(ReplyArea::note(std::nullopt, matching, pane, current), "Answered");
    EXPECT_EQ(ReplyArea::note(std::nullopt, olderItem, pane, current), std::nullopt);
    EXPECT_EQ(ReplyArea::note(std::nullopt, otherPane, pane, current), std::nullopt);
    EXPECT_EQ(ReplyArea::note(std::nullopt, matching, pane, std::nullopt), std::nullopt);
    // A send problem needs no current entry, unlike an answer note, which has nothing to match
    // without one.
    EXPECT_EQ(ReplyArea::note(error, std::nullopt, pane, std::nullopt), error);
}

TEST(ReplyAreaTest, QueuedRowsOfferSendNowOnlyWhileHeld) {
    using Status = CommandReply::Status;
    EXPECT_EQ(QueuedMessageRow::of(Status::held), (QueuedMessageRow{true, true}));
    EXPECT_EQ(QueuedMessageRow::of(Status::queued), (QueuedMessageRow{true, false}));
    // An empty status gives the same default row as done and failed, so a row without a known
    // status offers nothing.
    for (std::optional<Status> settled :
         {std::optional(Status::done), std::optional(Status::failed), std::optional<Status>()})
        EXPECT_EQ(QueuedMessageRow::of(settled), QueuedMessageRow{});
}

// A short cell's reply area: queued rows 40, strips 200 (the first one whole 90), the
// composer 70 of which its row of buttons below is 30 and its compact form saves 20 of the
// rest, note 20 and status line 20, the strips' cap 500; the stand-in 70 at its tallest, of
// which its choices 50; unless a case says otherwise. Parts give way in their order, the
// composer's editor never.
TEST(ReplyAreaTest, PartsGiveWayInTurnInAShortRoom) {
    using Strips = ReplyArea::Fit::Strips;
    struct Case {
        const char* name;
        double room;
        double cap;
        bool standIn;
        ReplyArea::Fit fit;
        // Stands last with a default so that a case can leave it out; the two that set it use 10
        // and 0.
        double compact = 20;
    };
    const Case cases[] = {
        {"all fits", 350, 500, true, {true, true, true, true, Strips::whole, 200}},
        {"the cap scrolls the strips, all else shows",
         350,
         120,
         true,
         {true, true, true, true, Strips::scrolled, 120}},
        {"queued rows go first", 349, 500, true, {false, true, true, true, Strips::whole, 200}},
        {"then the note and status line",
         309,
         500,
         true,
         {false, false, false, true, Strips::whole, 200}},
        {"then the composer's row below",
         269,
         500,
         true,
         {false, false, false, false, Strips::whole, 200}},
        {"then the strips scroll in what is left",
         239,
         500,
         true,
         {false, false, false, false, Strips::scrolled, 199}},
        {"still the first strip whole",
         130,
         500,
         true,
         {false, false, false, false, Strips::scrolled, 90}},
        {"less: the stand-in takes the strips' room",
         129,
         500,
         true,
         {false, false, false, false, Strips::standIn, 89}},
        {"less, no stand-in: the strips scroll",
         129,
         500,
         false,
         {false, false, false, false, Strips::scrolled, 89}},
        {"the cap alone below the first strip: stand-in",
         350,
         60,
         true,
         {true, true, true, true, Strips::standIn, 60}},
        // The stand-in in what is left, 40 being the composer's without its row.
        {"the stand-in holds its question and choices: the composer stays whole",
         110,
         500,
         true,
         {false, false, false, false, Strips::standIn, 70, false}},
        {"its question would go: the compact composer keeps it",
         109,
         500,
         true,
         {false, false, false, false, Strips::standIn, 89, true}},
        {"the question out of reach even compact, the choices whole: the composer stays",
         95,
         500,
         true,
         {false, false, false, false, Strips::standIn, 55, false},
         10},
        {"a line of choices would go: compact",
         89,
         500,
         true,
         {false, false, false, false, Strips::standIn, 69, true}},
        {"compact, the choices still short of whole",
         50,
         500,
         true,
         {false, false, false, false, Strips::standIn, 30, true}},
        {"a composer without a compact form stays",
         50,
         500,
         true,
         {false, false, false, false, Strips::standIn, 10, false},
         0},
        {"without a stand-in the composer stays whole",
         50,
         500,
         false,
         {false, false, false, false, Strips::scrolled, 10, false}},
        {"no room beyond the whole composer: what the compact one saves is the stand-in's",
         40,
         500,
         true,
         {false, false, false, false, Strips::standIn, 20, true}},
        {"no room beyond the compact composer",
         20,
         500,
         true,
         {false, false, false, false, Strips::standIn, 0, true}},
    };
    for (const Case& c : cases) {
        ReplyArea::Parts parts{40, 200, c.cap, 90, 70, 30, 20, 20, c.compact, 70, 50};
        EXPECT_EQ(ReplyArea::fit(c.room, parts, c.standIn), c.fit) << c.name;
    }
    // Nothing waits: the strips never stand in, the composer alone stays.
    ReplyArea::Parts idle{40, 0, 500, 90, 70, 30, 20, 20, 20};
    EXPECT_EQ(ReplyArea::fit(30, idle, true),
              (ReplyArea::Fit{false, false, false, false, Strips::whole, 0}));
    // A strip shorter than a header and choices (no choices at all) shown whole stays a strip.
    ReplyArea::Parts small{0, 50, 500, 90, 70, 30, 0, 0, 20, 70, 50};
    EXPECT_EQ(ReplyArea::fit(120, small, true).strips, Strips::whole);
    // A stand-in of a question alone (its choices answered in the strip): compact only where
    // that brings its line in.
    ReplyArea::Parts asks{0, 200, 500, 90, 70, 30, 0, 0, 20, 30, 0};
    // 70 less the composer's 40 is exactly the 30 the question needs.
    EXPECT_FALSE(ReplyArea::fit(70, asks, true).composerCompact);
    // One unit less leaves 29, and compacting raises it to 49, enough for the question.
    EXPECT_TRUE(ReplyArea::fit(69, asks, true).composerCompact);
    // Here 9 is left and compacting would give 29, still one short. With no choices to keep whole
    // either, the composer stays as it is.
    EXPECT_FALSE(ReplyArea::fit(49, asks, true).composerCompact);
}

} // namespace reply_area_test
