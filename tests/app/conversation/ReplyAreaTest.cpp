// The reply area's rules without a window: which entries get a strip of their own, what the empty
// composer reads, how high the strips grow before they scroll, and which note stands under the
// composer.

#include "app/conversation/ReplyArea.hpp"
#include "app/composer/ComposerRules.hpp"
#include "app/composer/ReplyStripRules.hpp"
#include "app/conversation/QueuedMessageRow.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace reply_area_test {

AttentionEntry entry(const std::string& pane, AttentionKind kind, std::optional<bool> independent,
                     std::int64_t seq, bool withQuestion = true) {
    AttentionItem item;
    item.kind = kind;
    item.card.paneID = pane;
    item.card.agentDisplayName = "Codex";
    item.fingerprint = {"m", pane, seq, kind, "h"};
    if (kind == AttentionKind::question) {
        PendingQuestion pending;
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
    AttentionEntry noQuestions = entry("p1", AttentionKind::question, true, 5, false);
    AttentionEntry plan = entry("p1", AttentionKind::plan, std::nullopt, 6);
    struct Case {
        const char* name;
        std::vector<AttentionEntry> entries;
        std::optional<AttentionEntry> current;
        std::vector<std::int64_t> strips;
    };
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
    EXPECT_EQ(Composer::placeholder(claude, question), "Message Claude Code…");
    EXPECT_EQ(Composer::placeholder(std::nullopt, question), "Message Codex…");
    EXPECT_EQ(Composer::placeholder(claude, plan), "Tell the agent what to change…");
    EXPECT_EQ(Composer::placeholder(std::nullopt, plan), "Tell the agent what to change…");
}

TEST(ReplyAreaTest, StripsScrollOnceTheyWouldCrowdTheComposer) {
    EXPECT_EQ(ReplyArea::stripsMaxHeight(600, 120), 432);
    EXPECT_EQ(ReplyArea::stripsMaxHeight(150, 120), 60);
    EXPECT_EQ(ReplyArea::stripsMaxHeight(0, 0), 60);
}

TEST(ReplyAreaTest, SendProblemBeatsTheAnswerNoteWhichMustMatchTheShownItem) {
    AgentRef pane{"m", "p1"};
    AttentionEntry current = entry("p1", AttentionKind::question, std::nullopt, 7);
    AnswerNote matching{pane, current.item.fingerprint, "Answered"};
    AnswerNote olderItem{
        pane, entry("p1", AttentionKind::question, std::nullopt, 6).item.fingerprint, "Old"};
    AnswerNote otherPane{{"m", "p2"}, current.item.fingerprint, "Elsewhere"};
    std::optional<std::string> error = "The file is too large.";
    EXPECT_EQ(ReplyArea::note(error, matching, pane, current), error);
    EXPECT_EQ(ReplyArea::note(std::nullopt, matching, pane, current), "Answered");
    EXPECT_EQ(ReplyArea::note(std::nullopt, olderItem, pane, current), std::nullopt);
    EXPECT_EQ(ReplyArea::note(std::nullopt, otherPane, pane, current), std::nullopt);
    EXPECT_EQ(ReplyArea::note(std::nullopt, matching, pane, std::nullopt), std::nullopt);
    EXPECT_EQ(ReplyArea::note(error, std::nullopt, pane, std::nullopt), error);
}

TEST(ReplyAreaTest, QueuedRowsOfferSendNowOnlyWhileHeld) {
    using Status = CommandReply::Status;
    EXPECT_EQ(QueuedMessageRow::of(Status::held), (QueuedMessageRow{true, true}));
    EXPECT_EQ(QueuedMessageRow::of(Status::queued), (QueuedMessageRow{true, false}));
    for (std::optional<Status> settled :
         {std::optional(Status::done), std::optional(Status::failed), std::optional<Status>()})
        EXPECT_EQ(QueuedMessageRow::of(settled), QueuedMessageRow{});
}

} // namespace reply_area_test
