// The reply strip's rules without a window: which bubbles, numbers, pickers and follow-ups an
// entry gets, where a picked choice goes, the typed answer, the plan panel's title and heights.

#include "app/composer/ReplyStripRules.hpp"
#include "app/ScriptedDaemon.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;

namespace reply_strip_rules_test {

// Labels count from 1, so numbered(3) gives "option 1" to "option 3"; tests that attach option
// details spell their labels the same way. A count of zero gives an empty list.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i)
        out.push_back("option " + std::to_string(i));
    return out;
}

// Builds the least an entry needs: the card has no last message, no evidence and no screen
// question, so a test that wants a preview or capsules sets them on the result. The status is
// blocked whatever the kind, finished entries included.
AttentionEntry entry(AttentionKind kind, std::vector<std::string> choices,
                     std::optional<Pending> pending = std::nullopt) {
    AttentionItem item;
    item.kind = kind;
    item.choices = std::move(choices);
    item.card.paneID = "p1";
    item.card.status = panex::AgentStatus::Case::blocked;
    item.card.pending = std::move(pending);
    return {"m", item};
}

// Builds `count` questions that share id, options, scopes and the independent flag, and differ in
// the index that ends their header and text. That zero-based index lets a test tell which question
// the face shows: "Which database? 0" is the first.
Pending question(std::optional<std::string> id, std::vector<QuestionOption> options = {},
                 std::optional<std::vector<MenuSelectionScope>> scopes = std::nullopt,
                 std::optional<bool> independent = std::nullopt, int count = 1) {
    PendingQuestion pending;
    for (int i = 0; i < count; ++i) {
        Question q;
        q.id = id;
        q.header = "Storage " + std::to_string(i);
        q.text = "Which database? " + std::to_string(i);
        q.options = options;
        q.selectionScopes = scopes;
        q.answerIndependently = independent;
        pending.questions.push_back(q);
    }
    return Pending{pending};
}

/// The configuration `text` gives, read from a private folder (the rules only read it).
TolvanConfig config(const std::string& text = "") {
    const apptest::TempDir dir;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
    // stream would still be open when the next line reads the file, and the text could be missing
    // from it.
    std::ofstream(dir.path() + "/config.toml") << text;
    return TolvanConfig(dir.path() + "/config.toml");
}

// Keeps an empty slot for a bubble without a number, so a comparison checks the count and order of
// the bubbles as well as their numbers.
std::vector<std::optional<int>> numbers(const ReplyStripFace& face) {
    std::vector<std::optional<int>> out;
    for (const ChoiceBubble& bubble : face.choices)
        out.push_back(bubble.number);
    return out;
}

} // namespace reply_strip_rules_test

using namespace reply_strip_rules_test;

TEST(ReplyStrip, ChoicesAreCutAtNineUnlessTheMenuTakesThemAll) {
    TolvanConfig settings = config();
    // The flags after the settings go by position. The cases here show their effect: the first
    // turns numbers on, the second is on wherever a typed answer is expected, the third allows the
    // scope picker, and the fourth, when true, drops the last-message preview. Swapping two of
    // them still compiles, so check the order when adding a case.
    ReplyStripFace face =
        ReplyStripFace::of(entry(AttentionKind::question, numbered(12), question("q1")), settings,
                           true, true, true, false);
    // The entry offers twelve choices and the face keeps nine, so "option 10" to "option 12" get
    // no bubble. Index 8 is the last one, with number 9 and the id "choice-9", both counted from
    // 1.
    ASSERT_EQ(face.choices.size(), 9u);
    EXPECT_EQ(face.choices[0].number, 1);
    EXPECT_EQ(face.choices[8].number, 9);
    EXPECT_TRUE(face.choices[0].prominent);
    EXPECT_FALSE(face.choices[1].prominent);
    EXPECT_EQ(face.choices[8].accessibilityID, "choice-9");
    EXPECT_FALSE(face.back);
    EXPECT_FALSE(face.typedAnswer);
    // The header is shown in capitals, "Storage 0" becoming "STORAGE 0", while the question's text
    // keeps its case.
    EXPECT_EQ(face.questionHeader, "STORAGE 0");
    EXPECT_EQ(face.questionText, "Which database? 0");
    EXPECT_EQ(face.title, "Question");
    EXPECT_EQ(face.headerColour, "blocked");

    // The operation menu shows every choice, numbers only on the first nine, and "Back".
    face = ReplyStripFace::of(
        entry(AttentionKind::question, numbered(12),
              question("codex.operation.menu", {}, std::vector{MenuSelectionScope::session})),
        settings, true, true, true, false);
    ASSERT_EQ(face.choices.size(), 12u);
    // Index 9 is the tenth choice: it has a bubble, but the numbers stop at nine.
    EXPECT_EQ(face.choices[9].number, std::nullopt);
    EXPECT_TRUE(face.back);
    EXPECT_TRUE(face.scopePicker);
    // No shortcuts, no numbers.
    face = ReplyStripFace::of(entry(AttentionKind::question, numbered(2), question("q1")), settings,
                              false, true, true, false);
    EXPECT_EQ(numbers(face), (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
    // A question answered independently shows all choices and the typed answer.
    face = ReplyStripFace::of(
        entry(AttentionKind::question, numbered(11), question("q7", {}, std::nullopt, true)),
        settings, true, true, true, false);
    // All eleven choices stay although the id is not the operation menu's; here the independent
    // flag lifts the cut at nine.
    EXPECT_EQ(face.choices.size(), 11u);
    EXPECT_TRUE(face.typedAnswer);
    EXPECT_EQ(face.questionID, "q7");
    // The same independent question, now with no choices and the second flag off, offers no typed
    // answer.
    EXPECT_FALSE(ReplyStripFace::of(
                     entry(AttentionKind::question, {}, question("q7", {}, std::nullopt, true)),
                     settings, true, false, true, false)
                     .typedAnswer);
}

TEST(ReplyStrip, DetailsComeFromTheFirstQuestionAndTheScopeRoutesChoices) {
    TolvanConfig settings = config();
    Pending three = question("q", {{"option 1", "fast"}, {"option 2", std::nullopt}}, std::nullopt,
                             std::nullopt, 3);
    ReplyStripFace face = ReplyStripFace::of(entry(AttentionKind::question, numbered(3), three),
                                             settings, true, true, true, false);
    // Details are matched to choices by label: "option 1" finds "fast", and "option 2" finds an
    // option that carries no detail. "option 3" has no option at all.
    EXPECT_EQ(face.choices[0].detail, "fast");
    EXPECT_EQ(face.choices[1].detail, std::nullopt);
    EXPECT_EQ(face.questionText, "Which database? 0");

    Pending menu = question("codex.operation.menu", {}, std::vector{MenuSelectionScope::session});
    face = ReplyStripFace::of(entry(AttentionKind::question, numbered(2), menu), settings, true,
                              true, true, false);
    // The face has a scope picker, the picked scope is session and a session answer exists, so the
    // choice goes to the session. The checks below take these conditions away one at a time.
    EXPECT_TRUE(ReplyStrip::choiceGoesToSession(face, MenuSelectionScope::session, true));
    EXPECT_FALSE(ReplyStrip::choiceGoesToSession(face, MenuSelectionScope::defaultScope, true));
    // Without a session answer, or without "session" among the scopes, there is no picker and
    // every choice goes through the plain answer.
    face = ReplyStripFace::of(entry(AttentionKind::question, numbered(2), menu), settings, true,
                              true, false, false);
    EXPECT_FALSE(face.scopePicker);
    EXPECT_FALSE(ReplyStrip::choiceGoesToSession(face, MenuSelectionScope::session, false));
    face = ReplyStripFace::of(
        entry(AttentionKind::question, numbered(2),
              question("codex.operation.menu", {}, std::vector{MenuSelectionScope::defaultScope})),
        settings, true, true, true, false);
    // The scopes list just the default one, so even a pick of session with a session answer at
    // hand stays on the plain road.
    EXPECT_FALSE(ReplyStrip::choiceGoesToSession(face, MenuSelectionScope::session, true));
}

TEST(ReplyStrip, FollowUpsForFinishedErrorsAndPlans) {
    TolvanConfig settings = config();
    // For a finished turn the entry's choices become follow-ups instead of bubbles. They lead the
    // list in their own spelling, and the configured defaults come after them; "GO" is not
    // followed by a lower-case "go".
    ReplyStripFace face = ReplyStripFace::of(entry(AttentionKind::finished, {"yes", "GO"}),
                                             settings, true, true, true, false);
    EXPECT_TRUE(face.choices.empty());
    EXPECT_EQ(face.quickReplies,
              (std::vector<std::string>{"yes", "GO", "fix all", "plan fixes", "finalize plan",
                                        "check now", "commit all", "open pr", "ship it"}));
    face =
        ReplyStripFace::of(entry(AttentionKind::error, {"yes"}), settings, true, true, true, false);
    // An error entry differs from a finished one: "go" leads even though the entry itself offers
    // "yes".
    EXPECT_EQ(face.quickReplies.front(), "go");
    EXPECT_EQ(face.title, "Stopped");
    face = ReplyStripFace::of(
        entry(AttentionKind::plan, {"Approve"}, Pending{PendingPlan{"# Ship\n"}}), settings, true,
        true, true, false);
    // A plan that brings its own choice shows it as a bubble and gets no follow-ups. The plan text
    // keeps its heading mark and line break; the title drops both.
    EXPECT_EQ(face.choices.size(), 1u);
    EXPECT_TRUE(face.quickReplies.empty());
    EXPECT_EQ(face.plan, "# Ship\n");
    EXPECT_EQ(face.planTitle, "Ship");
    face = ReplyStripFace::of(entry(AttentionKind::plan, {}, Pending{PendingPlan{"x"}}), settings,
                              true, true, true, false);
    EXPECT_EQ(face.quickReplies,
              (std::vector<std::string>{"Implement the plan", "Critique", "Revise"}));
    face = ReplyStripFace::of(entry(AttentionKind::plan, {}, Pending{PendingPlan{"x"}}),
                              config("[quick_replies]\nplan = [\"Do it\"]\n"), true, true, true,
                              false);
    // The configured list replaces the three default plan follow-ups and is not added to them.
    EXPECT_EQ(face.quickReplies, (std::vector<std::string>{"Do it"}));
}

// Seen on a real card: the same pages over again, three pages of one host as three identical
// capsules, and a placeholder address in a code block made into a capsule of its own.
TEST(ReplyStrip, EvidenceGivesOneCapsulePerDistinctLinkAndNoTwoReadAlike) {
    using Kind = Evidence::Kind;
    using Capsules = std::vector<std::pair<std::string, std::string>>;
    // Each case pairs evidence with the expected capsules as label and address. In the first, five
    // links fold into two, because a closing slash, a fragment and the case of the host make no
    // difference, and the first spelling is kept. In the second, a query does make a link
    // distinct, and labels that would read alike grow by their path; the lone host keeps its short
    // label. A link without a real host gives no capsule.
    const struct {
        const char* what;
        std::vector<Evidence> evidence;
        Capsules capsules;
    } cases[] = {
        {"the same links over again",
         {{Kind::pullRequest, "PR #12", "https://github.com/o/r/pull/12"},
          {Kind::ci, "CI run", "https://github.com/o/r/actions/runs/7"},
          {Kind::pullRequest, "PR #12", "https://github.com/o/r/pull/12/"},
          {Kind::ci, "CI run", "https://github.com/o/r/actions/runs/7#summary"},
          {Kind::pullRequest, "PR #12", "https://GitHub.com/o/r/pull/12"}},
         {{"PR #12", "https://github.com/o/r/pull/12"},
          {"CI run", "https://github.com/o/r/actions/runs/7"}}},
        {"three pages of one host",
         {{Kind::link, "platform.openai.com", "https://platform.openai.com/docs/models"},
          {Kind::link, "platform.openai.com", "https://platform.openai.com/usage/"},
          {Kind::link, "platform.openai.com", "https://platform.openai.com/docs/models?tab=1"},
          {Kind::link, "example.com", "https://example.com/"}},
         {{"platform.openai.com/docs/models", "https://platform.openai.com/docs/models"},
          {"platform.openai.com/usage", "https://platform.openai.com/usage/"},
          {"platform.openai.com/docs/models?tab=1",
           "https://platform.openai.com/docs/models?tab=1"},
          {"example.com", "https://example.com/"}}},
        {"a placeholder is no link",
         {{Kind::link, "https://", "https://"},
          {Kind::link, "http://...", "http://..."},
          {Kind::link, "https://@:80", "https://@:80/x"},
          {Kind::link, "localhost", "http://localhost:5173/"}},
         {{"localhost", "http://localhost:5173/"}}},
        {"an empty address keeps its capsule, which opens an empty page",
         {{Kind::link, "notes", ""}},
         {{"notes", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison covers order too: capsules stand in the order in which their links first
        // appear.
        EXPECT_EQ(ReplyStrip::evidenceCapsules(c.evidence), c.capsules);
    }
}

TEST(ReplyStrip, RequestBlockPreviewAndEvidence) {
    TolvanConfig settings = config();
    AttentionEntry asking = entry(AttentionKind::permission, {"Allow"},
                                  Pending{PendingPermission{"Bash", "rm -rf build"}});
    ReplyStripFace face = ReplyStripFace::of(asking, settings, true, true, true, false);
    // The tool's name goes into the sentence and the command into the detail. This entry has no
    // last message, so there is nothing to preview.
    EXPECT_EQ(face.permissionLine, "Wants to run Bash");
    EXPECT_EQ(face.permissionDetail, "rm -rf build");
    EXPECT_FALSE(face.preview);

    AttentionEntry idle = entry(AttentionKind::finished, {});
    // The message is 5,030 characters long with its link in the first 30, so the link lies well
    // inside the 1,500 that the preview keeps.
    idle.item.card.lastMessage = "Opened https://example.com/12 " + std::string(5000, 'x');
    // The card's links of earlier replies are not the newest reply's.
    idle.item.card.evidence = {{Evidence::Kind::pullRequest, "PR 11", "https://example.com/11"},
                               {Evidence::Kind::pullRequest, "PR 12", "https://example.com/12"}};
    face = ReplyStripFace::of(idle, settings, true, true, true, false);
    EXPECT_EQ(face.preview->size(), 1500u);
    ASSERT_EQ(face.evidence.size(), 1u);
    EXPECT_EQ(face.evidence[0].second, "https://example.com/12");
    AttentionEntry unsaid = idle;
    unsaid.item.card.lastMessage.reset();
    // The card still holds two links here, but without a last message neither can be tied to the
    // newest reply, so no capsule is shown.
    EXPECT_TRUE(ReplyStripFace::of(unsaid, settings, true, true, true, false).evidence.empty());
    // The whole newest reply, where the app holds it, outranks the card's cut last message: a
    // link past the cut is its link, and one only the card's message names is not.
    const std::string whole = "Opened " + std::string(5000, 'x') + " https://example.com/11";
    // The link in `whole` starts after 5,008 characters, far past the preview's cut, so finding it
    // proves that the search runs over the full text.
    face = ReplyStripFace::of(idle, settings, true, true, true, true, whole);
    ASSERT_EQ(face.evidence.size(), 1u);
    EXPECT_EQ(face.evidence[0].second, "https://example.com/11");
    EXPECT_EQ(ReplyStripFace::of(unsaid, settings, true, true, true, true, whole).evidence.size(),
              1u);
    // With the last flag on, the preview is gone although the card still has its message.
    EXPECT_FALSE(ReplyStripFace::of(idle, settings, true, true, true, true).preview);
    face = ReplyStripFace::of(idle, config("[conversation]\nshow_evidence = false\n"), true, true,
                              true, false);
    EXPECT_TRUE(face.evidence.empty());

    // Set last because it changes `idle` for good: a screen question takes the preview's place,
    // which the checks above still need.
    idle.item.screenQuestion = "Continue?";
    face = ReplyStripFace::of(idle, settings, true, true, true, false);
    EXPECT_EQ(face.questionText, "Continue?");
    EXPECT_FALSE(face.preview);
}

TEST(ReplyStrip, TypedAnswersAndPlanTitles) {
    // Whitespace is trimmed at both ends before the test for emptiness, so blanks alone submit
    // nothing. Spaces between words stay, and a true second argument holds back even a good
    // answer.
    EXPECT_EQ(ReplyStrip::typedSubmission(" \n\t ", false), std::nullopt);
    EXPECT_EQ(ReplyStrip::typedSubmission("\n use SQLite \n", false), "use SQLite");
    EXPECT_EQ(ReplyStrip::typedSubmission("use SQLite", true), std::nullopt);
    // The title is the first line with text in it, less its heading marks. A plan without such a
    // line falls back to "Plan".
    EXPECT_EQ(ReplyStrip::planTitle("\n\n## Move the store\nsteps"), "Move the store");
    EXPECT_EQ(ReplyStrip::planTitle(""), "Plan");
    EXPECT_EQ(ReplyStrip::planTitle("\n\n"), "Plan");
}

TEST(PlanPanel, HeightsFollowTheRoomAndTheDrag) {
    // No room: the cap is the stored 280; a drag of 100 up stores 380; never more than 2000.
    double maximum = PlanHeights::maximum(std::nullopt, std::nullopt, 280);
    EXPECT_EQ(maximum, 2000);
    double cap = PlanHeights::cap(280, maximum);
    EXPECT_EQ(cap, 280);
    // A negative distance is a drag upwards and makes the panel taller: 280 + 100 = 380. The next
    // check would reach 5,280 and is held at the maximum of 2,000.
    EXPECT_EQ(PlanHeights::dragged(PlanHeights::dragStart(std::nullopt, cap), -100, maximum), 380);
    EXPECT_EQ(PlanHeights::dragged(PlanHeights::dragStart(std::nullopt, cap), -5000, maximum),
              2000);
    // A plan laid out at 150 starts the drag from 150.
    EXPECT_EQ(PlanHeights::dragged(PlanHeights::dragStart(150.0, cap), -100, maximum), 250);
    // Room 100 with a plan laid out at 200: maximum 252, and the stored 280 is capped to it.
    EXPECT_EQ(PlanHeights::maximum(100.0, 200.0, 280), 252);
    EXPECT_EQ(PlanHeights::cap(280, 252), 252);
    // 120 is the floor for the maximum, the cap and the dragged height alike: no room still gives
    // 120, a stored 50 is raised to it, and a drag of 1,000 down from 280 stops there instead of
    // going below zero.
    EXPECT_EQ(PlanHeights::maximum(0.0, 100.0, 280), 120);
    EXPECT_EQ(PlanHeights::cap(50, 2000), 120);
    EXPECT_EQ(PlanHeights::dragged(280, 1000, 2000), 120);
}

// A hint is dropped when it closes the label in brackets and names a key, with or without
// modifiers, and when words are left before it. Otherwise the label comes back unchanged.
TEST(ReplyStrip, AChoiceReadsWithoutTheAgentsKeyHint) {
    for (const auto& [written, shown] : std::vector<std::pair<std::string, std::string>>{
             {"No, and tell Claude what to do differently (esc)",
              "No, and tell Claude what to do differently"},
             {"Yes, allow all edits (shift+tab)", "Yes, allow all edits"},
             {"Cancel (Ctrl+C)", "Cancel"},
             {"Keep going (tab)", "Keep going"},
             // What is no key stays: words, a bare modifier, a hint alone.
             {"Use the cache (recommended)", "Use the cache (recommended)"},
             {"Press (ctrl+)", "Press (ctrl+)"},
             {"(esc)", "(esc)"},
             {"Postgres", "Postgres"},
         })
        EXPECT_EQ(ReplyStrip::choiceLabel(written), shown) << written;

    // The bubble reads without it; its option's detail is still found by the written label.
    Pending pending = question("q1", {{"Deny (esc)", "Stop here"}});
    ReplyStripFace face =
        ReplyStripFace::of(entry(AttentionKind::question, {"Allow", "Deny (esc)"}, pending),
                           config(), true, true, true, false);
    ASSERT_EQ(face.choices.size(), 2u);
    // The order matters: the detail is looked up under "Deny (esc)" and the hint is dropped for
    // display. A lookup by the shortened "Deny" would match no option and lose "Stop here".
    EXPECT_EQ(face.choices[1].title, "Deny");
    EXPECT_EQ(face.choices[1].detail, "Stop here");
}
