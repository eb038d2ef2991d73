/*
 * Pins down the records of the attention queue: the text forms of fingerprints and kinds, the
 * choices and question an item derives, and the JSON forms that are accepted or refused. Small
 * builders supply fixed values, so each test spells out only what it varies. Most round trips
 * compare whole objects with ==, and many go through serialized text, so a member lost in writing
 * or parsing shows up as inequality. The later tests do the same for answers and for requests to
 * answer.
 */
#include <gtest/gtest.h>

#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/config/QueueOptions.hpp"

namespace tolvan {
namespace {

// The literals reappear in the expected text "m1/p7#42/plan/9f0c", so changing one breaks that
// check. The kind here is separate from the kind given to an AttentionItem; a test of another kind
// passes it to both.
Fingerprint fingerprint(AttentionKind kind = AttentionKind::plan) {
    return {"m1", "p7", 42, kind, "9f0c"};
}

// Members not set here keep their defaults, which the round-trip test then fills in. The agent
// kind and display name must agree, because one test erases the name and expects "Codex" back.
Card card(std::optional<Pending> pending = std::nullopt) {
    Card out;
    out.machine = "m1";
    out.paneID = "p7";
    out.workspaceID = "w1";
    out.space = "Space";
    out.title = "Fix build";
    out.agentKind = AgentKind::codex;
    out.agentDisplayName = "Codex";
    out.status = panex::AgentStatus::Case::blocked;
    out.cwd = "/tmp/project";
    out.pending = std::move(pending);
    return out;
}

// Builds a pending with exactly one question, even when the options are empty. That is a different
// case from PendingQuestion{}, which holds no question at all.
Pending questionPending(std::vector<QuestionOption> options) {
    Question question;
    question.id = "q1";
    question.text = "Which one?";
    question.options = std::move(options);
    return Pending{PendingQuestion{{question}}};
}

TEST(AttentionRecords, ContentHashAndFingerprintText) {
    // Fixed digests catch a change of algorithm, which comparing two fresh hashes would not.
    EXPECT_EQ(Fingerprint::hash(""), "cbf29ce484222325");
    EXPECT_EQ(Fingerprint::hash("abc"), "e71fa2190541574b");
    // A hash whose high digits are zero is written shorter, never padded: search a short one.
    bool sawShort = false;
    // With evenly spread hashes about one in sixteen starts with a zero digit, so the search
    // normally ends after a few steps. The bound makes the test fail instead of running forever if
    // padding is ever added.
    for (int i = 0; i < 100000 && !sawShort; ++i)
        sawShort = Fingerprint::hash(std::to_string(i)).size() < 16;
    EXPECT_TRUE(sawShort);
    EXPECT_EQ(fingerprint().description(), "m1/p7#42/plan/9f0c");
}

TEST(AttentionRecords, KindsHaveWireNamesTitlesAndGroups) {
    struct Row {
        AttentionKind kind;
        const char* wire;
        const char* title;
        int group;
    };
    // Rows must stand in the order of allAttentionKinds, since the loop below walks both with one
    // index. That order is not the group order: finished comes before error here but has group 3
    // against 2.
    const Row rows[] = {{AttentionKind::question, "question", "Question", 0},
                        {AttentionKind::plan, "plan", "Plan ready", 0},
                        {AttentionKind::permission, "permission", "Permission", 0},
                        {AttentionKind::blocked, "blocked", "Blocked", 0},
                        {AttentionKind::asking, "asking", "Asking", 1},
                        {AttentionKind::finished, "finished", "Turn finished", 3},
                        {AttentionKind::error, "error", "Stopped", 2}};
    std::size_t i = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(allAttentionKinds[i++], row.kind);
        EXPECT_EQ(wireName(row.kind), row.wire);
        EXPECT_EQ(title(row.kind), row.title);
        EXPECT_EQ(group(row.kind), row.group);
        EXPECT_EQ(attentionKindFromWireName(row.wire), row.kind);
    }
    // Matching is case-sensitive: "Question" is a title, while the wire name is "question". An
    // unknown name gives an empty result rather than an exception.
    EXPECT_FALSE(attentionKindFromWireName("Question"));
}

TEST(AttentionRecords, ChoicesComeFromPendingThenMenu) {
    const std::vector<std::string> menu = {"1. Yes", "2. No"};
    // The kind stays plan for each pending, so the differing choices below can only come from the
    // pending and the menu. The parameter hides the outer menu, so a call must pass one
    // explicitly.
    auto item = [&](std::optional<Pending> pending, std::vector<std::string> menu) {
        return AttentionItem(AttentionKind::plan, fingerprint(), card(std::move(pending)),
                             std::nullopt, 1, 2, false, std::move(menu), "Screen question?");
    };
    const Pending plan{PendingPlan{"# Plan\nsteps"}};
    const Pending permission{PendingPermission{"Bash", "rm -rf build"}};
    EXPECT_EQ(item(plan, {}).choices,
              (std::vector<std::string>{"Implement the plan", "Critique", "Revise"}));
    // A menu replaces the built-in plan choices; those serve only as a fallback when no menu was
    // given.
    EXPECT_EQ(item(plan, menu).choices, menu);
    EXPECT_EQ(item(permission, {}).choices,
              (std::vector<std::string>{"Allow", "Allow for session", "Deny"}));
    // A question without options offers no choices and does not borrow the menu. Only a pending
    // with no question in it, two checks below, falls back to the menu.
    EXPECT_TRUE(item(questionPending({}), menu).choices.empty());
    EXPECT_EQ(item(questionPending({{"A", "first"}, {"B", std::nullopt}}), menu).choices,
              (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(item(Pending{PendingQuestion{}}, menu).choices, menu);
    // A screen question goes with no pending only.
    EXPECT_FALSE(item(plan, menu).screenQuestion);
    EXPECT_EQ(item(std::nullopt, menu).screenQuestion, "Screen question?");
    EXPECT_EQ(item(std::nullopt, menu).choices, menu);

    // The text comes from the pending when there is one: a fixed word for a plan, tool and detail
    // joined by a colon for a permission, the question's own text otherwise. The screen question
    // is used only without a pending.
    EXPECT_EQ(item(plan, {}).questionText(), "Plan");
    EXPECT_EQ(item(permission, {}).questionText(), "Bash: rm -rf build");
    EXPECT_EQ(item(questionPending({}), {}).questionText(), "Which one?");
    EXPECT_EQ(item(std::nullopt, {}).questionText(), "Screen question?");
}

TEST(AttentionRecords, FollowUpsPutFinishedChoicesFirst) {
    AttentionItem finished(AttentionKind::finished, fingerprint(AttentionKind::finished), card(),
                           std::nullopt, 1, 1, false, {"Yes", "Continue"}, std::nullopt);
    // "yes" is dropped because it equals the choice "Yes" when case is ignored. Both "Thanks"
    // stay: replies are compared with the choices, not with each other.
    EXPECT_EQ(finished.followUps({"yes", "Thanks", "Thanks"}),
              (std::vector<std::string>{"Yes", "Continue", "Thanks", "Thanks"}));
    AttentionItem question(AttentionKind::question, fingerprint(AttentionKind::question), card(),
                           std::nullopt, 1, 1, false, {"Yes"}, std::nullopt);
    // For a kind other than finished, here question, the item's choices are neither put in front
    // nor used to filter, so "yes" survives beside the choice "Yes".
    EXPECT_EQ(question.followUps({"yes", "Thanks"}), (std::vector<std::string>{"yes", "Thanks"}));
}

TEST(AttentionRecords, ItemRoundTripsAndCardFillsDisplayName) {
    // The optional members are filled with distinct values so that one forgotten in encode or
    // decode makes the comparison fail. The screen tail is non-ASCII to carry such text through
    // the serializer too.
    Card full = card(Pending{PendingPlan{"do it"}});
    full.branch = "main";
    full.asked = "Fix the build";
    full.did = {"Read 2 files"};
    full.lastMessage = "Done";
    full.screenTail = "❯";
    full.evidence = {{Evidence::Kind::pullRequest, "PR #4", "https://x/pull/4"}};
    full.hasRecord = true;
    full.lastActivity = Date(std::chrono::seconds(1700000000));
    AttentionItem item(AttentionKind::plan, fingerprint(), full,
                       Date(std::chrono::seconds(1700000001)), 42, 3, true, {}, std::nullopt);
    EXPECT_EQ(AttentionItem::decode(JSON::parse(item.encode().serialized())), item);

    JSON json = card().encode();
    // The display name may be missing from the input; decoding then derives it from the agent
    // kind, codex giving "Codex".
    json.asObject()->erase("agentDisplayName");
    EXPECT_EQ(Card::decode(json).agentDisplayName, "Codex");

    // Each broken form starts from a fresh, valid encoding and changes one member, so the
    // exception can have no other cause.
    JSON badKind = item.encode();
    badKind.asObject()->insert_or_assign("kind", "urgent");
    EXPECT_THROW(AttentionItem::decode(badKind), JSONError);
    JSON noCwd = item.encode();
    // The error must also come out of the nested card: cwd is required there, unlike
    // agentDisplayName.
    noCwd.asObject()->find("card")->asObject()->erase("cwd");
    EXPECT_THROW(AttentionItem::decode(noCwd), JSONError);
    JSON nullOptional = item.encode();
    // An explicit null reads the same as a member that is absent.
    nullOptional.asObject()->insert_or_assign("waitingSince", nullptr);
    EXPECT_FALSE(AttentionItem::decode(nullOptional).waitingSince);
}

TEST(AttentionRecords, SnapshotLeavesAbsentMembersOut) {
    MachineSnapshot snapshot;
    snapshot.machine = "m1";
    snapshot.takenAt = Date(std::chrono::seconds(1700000000));
    JSON json = snapshot.encode();
    // Unset members are left out altogether, not written as null.
    for (const char* key : {"tabs", "layouts", "statusLines", "watches", "panexDownSince"})
        EXPECT_FALSE(json.asObject()->contains(key)) << key;
    EXPECT_EQ(MachineSnapshot::decode(json), snapshot);

    // Set to an empty map rather than left unset, so the round trip also covers an empty value.
    snapshot.statusLines = std::map<std::string, StatusLine>{};
    snapshot.watches = std::vector<OutputWatch>{
        {"id1", "p1", "done", snapshot.takenAt, snapshot.takenAt, "all done"}};
    snapshot.panexDownSince = snapshot.takenAt;
    snapshot.queue.push_back(AttentionItem(AttentionKind::finished, fingerprint(), card(),
                                           std::nullopt, 1, 1, false, {}, std::nullopt));
    EXPECT_EQ(MachineSnapshot::decode(JSON::parse(snapshot.encode().serialized())), snapshot);

    MachineSnapshot later = snapshot;
    // The time of the snapshot takes part in equality, so two with the same content taken a second
    // apart differ.
    later.takenAt += std::chrono::seconds(1);
    EXPECT_NE(later, snapshot);
}

TEST(AttentionRecords, QueueOptionsDefaultsAndStrictDecoding) {
    QueueOptions options;
    EXPECT_EQ(options.order, "recent");
    EXPECT_TRUE(options.includeFinished);
    EXPECT_EQ(options.finishedAfterSeconds, 60);
    EXPECT_EQ(options.questionMarkers, defaultQuestionMarkers());
    EXPECT_TRUE(options.askingFromRecords);
    EXPECT_TRUE(options.checkIdleScreens);
    options.mutedPanes = {"p2", "p1"};
    EXPECT_EQ(QueueOptions::decode(options.encode()), options);
    // Kept in a named variable because the loop refers to its members; each erase works on a
    // separate copy, which leaves the iteration valid.
    const JSON encoded = options.encode();
    // Keys are taken from the encoding itself, so a newly encoded option is covered without
    // editing this test. Decoding must refuse a missing member instead of filling in its default.
    for (const auto& [key, value] : *encoded.asObject()) {
        JSON missing = options.encode();
        missing.asObject()->erase(key);
        EXPECT_THROW(QueueOptions::decode(missing), JSONError) << key;
    }
}

TEST(AnswerRecords, OutcomeFormsAndMessages) {
    // A duplicate wraps the earlier outcome, and its message and success are those of the wrapped
    // one: applied inside gives "Answered" and true.
    const AnswerOutcome duplicate = AnswerOutcome::duplicate(AnswerOutcome::applied("menu 1"));
    EXPECT_EQ(duplicate.encode().serialized(),
              R"({"duplicate":{"_0":{"value":{"applied":{"method":"menu 1"}}}}})");
    EXPECT_EQ(AnswerOutcome::decode(duplicate.encode()), duplicate);
    EXPECT_EQ(duplicate.message(), "Answered");
    EXPECT_TRUE(duplicate.succeeded());

    // Covers each form used in this test, with stale both with and without a fingerprint, since
    // its payload is optional.
    const AnswerOutcome outcomes[] = {AnswerOutcome::applied("keys"),
                                      AnswerOutcome::unverified("text"),
                                      AnswerOutcome::stale(std::nullopt),
                                      AnswerOutcome::stale(fingerprint()),
                                      AnswerOutcome::notFound(),
                                      AnswerOutcome::failed("no pane"),
                                      AnswerOutcome::duplicate(AnswerOutcome::failed("x"))};
    for (const AnswerOutcome& outcome : outcomes)
        EXPECT_EQ(AnswerOutcome::decode(JSON::parse(outcome.encode().serialized())), outcome);

    EXPECT_EQ(AnswerOutcome::unverified("x").message(), "Sent — awaiting confirmation");
    EXPECT_EQ(AnswerOutcome::stale(std::nullopt).message(),
              "The question changed. Review it before answering.");
    EXPECT_EQ(AnswerOutcome::notFound().message(), "That agent is gone");
    EXPECT_EQ(AnswerOutcome::failed("boom").message(), "Couldn't answer: boom");
    EXPECT_TRUE(AnswerOutcome::notFound().isFailure());
    // isFailure and succeeded are not opposites: an unverified answer is neither, so callers
    // cannot derive one from the other.
    EXPECT_FALSE(AnswerOutcome::unverified("x").isFailure());
    EXPECT_FALSE(AnswerOutcome::unverified("x").succeeded());

    // An outcome is an object with exactly one key naming its form. No key and two keys are both
    // refused, with the same message.
    for (const char* text : {R"({})", R"({"notFound":{},"failed":{"_0":"x"}})"}) {
        try {
            AnswerOutcome::decode(JSON::parse(text));
            ADD_FAILURE() << text;
        } catch (const JSONError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // One key is not enough: failed also needs its "_0" member.
    EXPECT_THROW(AnswerOutcome::decode(JSON::parse(R"({"failed":{}})")), JSONError);
    // Unbounded nesting is refused instead of recursing without limit.
    AnswerOutcome deep = AnswerOutcome::notFound();
    // Forty wrappers lie beyond the accepted depth. Building and encoding them still works; only
    // decoding, which reads outside input, must throw.
    for (int i = 0; i < 40; ++i)
        deep = AnswerOutcome::duplicate(deep);
    EXPECT_THROW(AnswerOutcome::decode(deep.encode()), JSONError);
}

TEST(AnswerRecords, RequestForm) {
    // The fingerprint alone makes a valid request; the other members decode as unset.
    AnswerRequest request =
        AnswerRequest::decode(JSON::object({{"fingerprint", fingerprint().encode()}}));
    EXPECT_EQ(request.fingerprint, fingerprint());
    EXPECT_FALSE(request.choice || request.text || request.idempotencyKey ||
                 request.selectionScope || request.run);
    // A request without a run is what an older app sends: it has no "run" member either.
    EXPECT_FALSE(request.encode().member("run"));
    request.choice = "Yes";
    request.idempotencyKey = "k1";
    request.selectionScope = MenuSelectionScope::session;
    request.run = "run-1";
    EXPECT_EQ(AnswerRequest::decode(request.encode()), request);
    EXPECT_EQ(*request.encode().stringMember("run"), "run-1");
    JSON bad = request.encode();
    // An unknown scope makes the whole request fail instead of being read as no scope.
    bad.asObject()->insert_or_assign("selectionScope", "always");
    EXPECT_THROW(AnswerRequest::decode(bad), JSONError);
}

} // namespace
} // namespace tolvan
