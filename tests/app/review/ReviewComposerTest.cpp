// The feedback composer's rules: what a draft in each state offers, and what each reply does to
// the draft and its store (a confirmed delivery forgets it; anything else keeps it with its state,
// so it is never sent twice under the same identifier).

#include "app/review/ReviewComposer.hpp"
#include "app/review/ReviewDraftStore.hpp"
#include "core/panex/PanexAgent.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace reviewcomposer {

// These tests drive ReviewComposer's functions with hand-built drafts, agents and replies. A
// submission goes through beginSubmit, which stores the draft as pending and hands back what to
// send, then finishSubmit, which removes the draft or stores the reply's state. The store finds a
// draft by machine, pane and session, so the tests repeat the values fixed in this helper whenever
// they load one. The remaining tests check wording and grouping, which need no store.
ReviewFeedbackDraft draftWith(std::vector<std::string> texts, std::optional<std::string> state) {
    ReviewFeedbackDraft d;
    d.id = "D1";
    d.machine = "studio";
    d.target = ReviewTarget{"p1", "session-123456789", "claude"};
    // Comment ids are made from the text, so "fix" gets "cfix"; two equal texts in one draft would
    // share an id. No comment has a repository until a test gives it one.
    for (const std::string& t : texts)
        d.comments.push_back(ReviewComment{"c" + t, "ctx", "q", t, std::nullopt});
    d.state = std::move(state);
    return d;
}

// The pane and agent match the target draftWith sets, so the session alone decides whether the
// draft's pin holds.
PanexAgent agentIn(std::optional<std::string> session) {
    PanexAgent a;
    a.paneID = "p1";
    a.agent = "claude";
    a.sessionID = std::move(session);
    return a;
}

TEST(ReviewComposer, WhatEachDraftOffers) {
    const PanexAgent here = agentIn("session-123456789");
    const PanexAgent other = agentIn("other-session");
    struct Case {
        const char* name;
        ReviewFeedbackDraft draft;
        // Null stands for a pane that is not available. Otherwise it points at one of the two
        // locals above, which outlive the table.
        const PanexAgent* agent;
        bool sending, canSend, tryAsNew;
        std::string title;
    };
    // Without a state, sending needs at least one comment, none of them blank, the pinned session
    // in the pane and no send under way. With a state, the button asks for a receipt instead, and
    // the queued case shows that this works even while another session is in the pane. Of the
    // three states here, only the refusal, which says the feedback was not sent, offers a new try;
    // a queued or uncertain one might still arrive, and a second copy would then be a duplicate.
    for (const Case& c : std::vector<Case>{
             {"written", draftWith({"fix"}, {}), &here, false, true, false, "Send feedback"},
             {"while sending", draftWith({"fix"}, {}), &here, true, false, false, "Checking..."},
             {"a blank comment", draftWith({"fix", " \n"}, {}), &here, false, false, false,
              "Send feedback"},
             {"no comments", draftWith({}, {}), &here, false, false, false, "Send feedback"},
             {"another session", draftWith({"fix"}, {}), &other, false, false, false,
              "Send feedback"},
             {"no pane", draftWith({"fix"}, {}), nullptr, false, false, false, "Send feedback"},
             {"queued: its receipt", draftWith({"fix"}, "Queued for after the current turn."),
              &other, false, true, false, "Check receipt"},
             {"refused",
              draftWith({"fix"}, "The agent session changed. Your feedback was not sent."), &here,
              false, true, true, "Check receipt"},
             {"uncertain",
              draftWith({"fix"}, "Delivery unknown. Check the original conversation before "
                                 "sending new feedback."),
              &here, false, true, false, "Check receipt"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReviewComposer::canSend(c.draft, c.sending, c.agent), c.canSend);
        EXPECT_EQ(ReviewComposer::canTryAsNew(c.draft), c.tryAsNew);
        EXPECT_EQ(ReviewComposer::actionTitle(c.draft, c.sending), c.title);
    }
    // Session names are cut to their first eight characters: "session-123456789" gives "session-"
    // and "other-session" gives "other-se". A matching session gives no message at all, rather
    // than an empty one.
    const ReviewFeedbackDraft d = draftWith({"fix"}, {});
    EXPECT_EQ(ReviewComposer::pinnedSessionMessage(d, &other),
              "This feedback is pinned to session session-; the current pane is session "
              "other-se. New feedback is disabled until that session is active.");
    EXPECT_EQ(ReviewComposer::pinnedSessionMessage(d, nullptr),
              "This feedback is pinned to session session-, but the pane is not available.");
    EXPECT_EQ(ReviewComposer::pinnedSessionMessage(d, &here), std::nullopt);
}

TEST(ReviewComposer, RepliesKeepOrForgetTheDraft) {
    struct Case {
        const char* name;
        CommandReply reply;
        bool finished;
        // The state the draft keeps after an unfinished reply; it is not read for a finished one.
        std::optional<std::string> state;
    };
    // A reply with status queued finishes the draft just as done does, while a held one keeps it.
    // The failure without words still gets "Not sent": with no state, the next press would count
    // as a first send instead of a receipt query.
    for (const Case& c : std::vector<Case>{
             {"done", CommandReply{"D1", CommandReply::Status::done, {}, {}}, true, {}},
             {"queued", CommandReply{"D1", CommandReply::Status::queued, {}, {}}, true, {}},
             {"held", CommandReply::held("D1"), false, "Queued for after the current turn."},
             {"failed", CommandReply::failed("D1", "Machine not found"), false,
              "Machine not found"},
             {"failed without words", CommandReply::failed("D1", ""), false, "Not sent"},
         }) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so a draft kept by one cannot be found by the next.
        MemoryDefaults defaults;
        ReviewDraftStore store(defaults);
        ReviewFeedbackDraft draft = draftWith({"fix"}, {});
        // The returned draft carries the state from before the call, while the stored one is
        // already marked as submitting. That earlier state tells a first send (none) from a later
        // query.
        const ReviewFeedbackDraft sent = ReviewComposer::beginSubmit(draft, store);
        EXPECT_FALSE(sent.state) << "the first submission is a send, not a receipt query";
        // Has to be read before finishSubmit, which removes this entry or replaces its state.
        EXPECT_EQ(store.load("studio", "p1", "session-123456789")->state, "Submitting feedback...");
        EXPECT_EQ(ReviewComposer::finishSubmit(draft, c.reply, store), c.finished);
        auto kept = store.load("studio", "p1", "session-123456789");
        if (c.finished) {
            EXPECT_FALSE(kept);
        } else {
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->state, c.state);
            // Pressed again, the same identifier asks for its receipt.
            EXPECT_EQ(ReviewComposer::beginSubmit(draft, store).state, c.state);
        }
    }
    MemoryDefaults defaults;
    ReviewDraftStore store(defaults);
    ReviewFeedbackDraft draft = draftWith({"fix"}, "failed");
    store.save(draft);
    // The identifier comes from the function passed in, which lets the test fix it as "D2".
    // Clearing the state as well makes the next submission a fresh send.
    ReviewComposer::tryAsNew(draft, store, [] { return std::string("D2"); });
    EXPECT_EQ(draft.id, "D2");
    EXPECT_FALSE(draft.state);
    // Machine, pane and session are unchanged, so the renewed draft is found in the place where
    // "D1" was stored.
    EXPECT_EQ(store.load("studio", "p1", "session-123456789")->id, "D2");
}

TEST(ReviewComposer, EachSnapshotContextIsCheckedOnce) {
    auto context = [](std::string snapshot, std::string fingerprint, RepositoryReviewScope scope,
                      std::optional<std::string> base, std::optional<std::string> head) {
        return ReviewRepositoryContext{std::move(snapshot), std::move(fingerprint), scope,
                                       std::move(base), std::move(head)};
    };
    using S = RepositoryReviewScope;
    // Six comments come down to three contexts: the first three count as one, the next two differ
    // from them by scope and by fingerprint, and the last has none.
    ReviewFeedbackDraft d = draftWith({"a", "b", "c", "d", "e", "f"}, std::nullopt);
    d.comments[0].repository = context("snap-1", "f1", S::uncommitted, std::nullopt, "h1");
    // The head alone does not make another context.
    d.comments[1].repository = context("snap-1", "f1", S::uncommitted, std::nullopt, "h2");
    // No base and an empty base are the same.
    d.comments[2].repository = context("snap-1", "f1", S::uncommitted, std::string(), "h1");
    // Differs from the first comment in its scope alone.
    d.comments[3].repository = context("snap-1", "f1", S::branch, std::nullopt, "h1");
    // Differs from the first comment in its fingerprint alone.
    d.comments[4].repository = context("snap-1", "f2", S::uncommitted, std::nullopt, "h1");
    // d.comments[5] quotes the conversation: no repository at all.
    const auto contexts = ReviewComposer::repositoryContexts(d);
    ASSERT_EQ(contexts.size(), 3u);
    // Contexts come out in the order in which their comments first use them.
    EXPECT_EQ(contexts[0], *d.comments[0].repository);
    EXPECT_EQ(contexts[1], *d.comments[3].repository);
    EXPECT_EQ(contexts[2], *d.comments[4].repository);
    EXPECT_TRUE(ReviewComposer::repositoryContexts(draftWith({"x"}, std::nullopt)).empty());

    EXPECT_EQ(ReviewComposer::freshnessMoved("0123456789abcdef"),
              "Newer repository changes were detected after snapshot 01234567. Confirm that this "
              "feedback should stay attached to the older snapshot before sending.");
    EXPECT_EQ(ReviewComposer::freshnessUnverified("0123456789abcdef", "studio is not connected"),
              "Could not verify whether repository changes moved after snapshot 01234567: studio "
              "is not connected. Confirm before sending against this saved context.");
}

} // namespace reviewcomposer

TEST(ReviewComposer, TheHeaderNamesTheRecipientTheMachineAndThePin) {
    ReviewFeedbackDraft draft = reviewcomposer::draftWith({"x"}, std::nullopt);
    struct Case {
        std::string agent;
        std::optional<std::string> recipient;
        std::string title;
        std::string line;
    };
    // Each word of the agent's name gets a capital and the rest goes to lower case, so "CODEX"
    // becomes "Codex"; "éclair" checks an initial outside ASCII. A recipient replaces the agent in
    // the title only, never in the line below it, and an empty recipient counts as none.
    for (const Case& c : std::vector<Case>{
             {"claude", std::nullopt, "Claude feedback", "studio - Claude - after current turn"},
             {"CODEX", std::nullopt, "Codex feedback", "studio - Codex - after current turn"},
             {"claude code", std::nullopt, "Claude Code feedback",
              "studio - Claude Code - after current turn"},
             {"éclair", std::nullopt, "Éclair feedback", "studio - Éclair - after current turn"},
             {"claude", std::string("fixer"), "fixer", "studio - Claude - after current turn"},
             {"claude", std::string(""), "Claude feedback", "studio - Claude - after current turn"},
         }) {
        SCOPED_TRACE(c.agent);
        draft.target.agent = c.agent;
        EXPECT_EQ(ReviewComposer::title(draft, c.recipient), c.title);
        EXPECT_EQ(ReviewComposer::recipientLine(draft), c.line);
    }
    // The pin line gives the session in full, unlike the pinned-session message, which shortens
    // it.
    EXPECT_EQ(ReviewComposer::pinLine(draft), "Pane p1 - session session-123456789");
}

TEST(ReviewComposer, ACommentIsHeadedByItsFileAndLines) {
    // The snapshot's name contains a hyphen without spaces, so it must not be mistaken for the " -
    // " that separates the parts of a context.
    const ReviewRepositoryContext repository{"C959E7B0-1", "f", RepositoryReviewScope::uncommitted,
                                             std::nullopt, std::nullopt};
    auto comment = [&](std::string context, bool inRepository = true) {
        return ReviewComment{"c1", std::move(context), "q", "",
                             inRepository ? std::optional(repository) : std::nullopt};
    };
    struct Case {
        ReviewComment comment;
        std::string heading;
    };
    for (const Case& c : std::vector<Case>{
             {comment("Repository change - snapshot C959E7B0-1 - hello.py - layer staged - new 2 - "
                      "HEAD c7fc58f0aa"),
              "hello.py line 2"},
             {comment("Repository change - snapshot C959E7B0-1 - src/a b.py - layer unstaged - old "
                      "3-4 - new 3-5 - base main"),
              "src/a b.py lines 3-5"},
             {comment("Repository change - snapshot C959E7B0-1 - gone.txt - layer staged - old 7"),
              "gone.txt line 7"},
             {comment("Repository change - snapshot C959E7B0-1 - odd - name.txt - layer staged - "
                      "new 9"),
              "odd - name.txt line 9"},
             {comment("Conversation quote - session s1 - message 0123", false),
              "Conversation quote - session s1 - message 0123"},
             {comment("Repository change - snapshot OTHER - hello.py - layer staged - new 2"),
              "Repository change - snapshot OTHER - hello.py - layer staged - new 2"},
         })
        EXPECT_EQ(ReviewComposer::commentHeading(c.comment), c.heading) << c.comment.context;
}
