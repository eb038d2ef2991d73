// The engine against an in-process multiplexer stand-in with fake agent plugins: snapshot
// building, item detection rules, the queue order and live status.

#include <gtest/gtest.h>

#include "AttentionFixtures.hpp"
#include "StubPanex.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tolvan {
namespace {

using namespace std::chrono_literals;
using testing::FakeRecords;
using testing::StubPane;
using testing::StubPanex;

const Date t0 = Date(std::chrono::seconds(1700000000));

Question question(std::string id, bool independent = false) {
    Question q;
    q.id = std::move(id);
    q.text = "Which database?";
    q.options = {{"SQLite", "one file"}, {"Postgres", std::nullopt}};
    if (independent)
        q.answerIndependently = true;
    return q;
}

Transcript transcriptWith(std::optional<Pending> pending) {
    Transcript t;
    t.pending = std::move(pending);
    t.lastUserPrompt = "Add persistence";
    t.lastAssistantMessage = "Done.";
    t.lastActivity = t0;
    t.entries.push_back({EntryRole::user, "Add persistence"});
    return t;
}

struct Fixture : ::testing::Test {
    StubPanex stub;
    std::shared_ptr<FakeRecords> records = std::make_shared<FakeRecords>();
    std::function<std::optional<Question>(const std::string&)> operationMenu;
    std::function<std::optional<AgentScreenStatus>(const std::string&)> screenStatus;
    std::unique_ptr<AttentionEngine> engine;

    void SetUp() override { make(); }
    void make() { engine = another(); }
    /// One more engine over the same multiplexer and records.
    std::unique_ptr<AttentionEngine> another() {
        auto made = std::make_unique<AttentionEngine>(
            std::make_shared<PanexClient>(stub.path()), "m1", QueueOptions{}, nullptr,
            testing::fakeExtensions(
                records,
                [this](const std::string& screen) {
                    return operationMenu ? operationMenu(screen) : std::nullopt;
                },
                nullptr,
                [this](const std::string& screen) {
                    return screenStatus ? screenStatus(screen) : std::nullopt;
                }));
        made->now = [] { return t0 + 10s; };
        return made;
    }
    std::vector<AttentionItem> queue() { return engine->snapshot().queue; }
};

TEST_F(Fixture, KindsFromStatusRecordAndScreen) {
    struct Case {
        const char* name;
        StubPane pane;
        std::optional<Transcript> transcript;
        std::optional<AttentionKind> kind;
    };
    StubPane blocked{.id = "p1", .status = "blocked", .visible = "Allow?\n 1. Yes\n 2. No"};
    StubPane done{.id = "p1", .status = "done"};
    StubPane idleCompleted{.id = "p1", .status = "idle", .completionSeq = 4};
    StubPane questionScreen{
        .id = "p1", .status = "done", .detection = "Do you want to proceed?\n 1. Yes\n 2. No"};
    Transcript error = transcriptWith(std::nullopt);
    error.errorMessage = "API Error: Overloaded";
    Transcript stale = transcriptWith(std::nullopt);
    stale.lastActivity = t0 - 60s;
    const Case cases[] = {
        {"blocked question", blocked, transcriptWith(Pending{PendingQuestion{{question("q")}}}),
         AttentionKind::question},
        {"blocked plan", blocked, transcriptWith(Pending{PendingPlan{"Plan"}}),
         AttentionKind::plan},
        {"blocked permission", blocked, transcriptWith(Pending{PendingPermission{"Bash", "ls"}}),
         AttentionKind::permission},
        {"blocked without record", blocked, std::nullopt, AttentionKind::blocked},
        {"done with question screen", questionScreen, transcriptWith(std::nullopt),
         AttentionKind::asking},
        {"done with record question", done,
         transcriptWith(Pending{PendingQuestion{{question("q")}}}), AttentionKind::asking},
        {"done with error", done, error, AttentionKind::error},
        {"done, recent activity", done, transcriptWith(std::nullopt), std::nullopt},
        {"done, activity 60 s old", done, stale, AttentionKind::finished},
        {"idle with completion", idleCompleted, transcriptWith(std::nullopt),
         AttentionKind::finished},
        {"idle without completion", StubPane{.id = "p1"}, transcriptWith(std::nullopt),
         std::nullopt},
        {"working", StubPane{.id = "p1", .status = "working"},
         transcriptWith(Pending{PendingPlan{"x"}}), std::nullopt},
        {"unrecognised status", StubPane{.id = "p1", .status = "dreaming"}, std::nullopt,
         std::nullopt},
    };
    std::int64_t revision = 0;
    for (const Case& c : cases) {
        StubPane pane = c.pane;
        pane.revision = ++revision; // each case is a new screen
        stub.setPanes({pane});
        records->set("s1", c.transcript);
        engine->now = [&] { return t0 + (c.kind ? 60s : 10s); };
        std::vector<AttentionItem> items = queue();
        if (!c.kind) {
            EXPECT_TRUE(items.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].kind, *c.kind) << c.name;
        EXPECT_EQ(items[0].fingerprint.kind, *c.kind) << c.name;
        EXPECT_EQ(items[0].card.hasRecord, c.transcript.has_value()) << c.name;
    }
}

TEST_F(Fixture, BlockedWithoutRecordUsesTheScreen) {
    const std::string screen = "Allow this?\n❯ 1. Yes\n  2. No\n\n  \n";
    stub.setPanes({{.id = "p1", .status = "blocked", .stateChangeSeq = 7, .visible = screen}});
    std::vector<AttentionItem> items = queue();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].fingerprint,
              (Fingerprint{"m1", "p1", 7, AttentionKind::blocked,
                           Fingerprint::hash(AttentionEngine::tail(screen, 8))}));
    EXPECT_EQ(items[0].screenQuestion, "Allow this?");
    EXPECT_EQ(items[0].choices, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(items[0].card.screenTail, AttentionEngine::tail(screen, 14));
    EXPECT_EQ(items[0].card.space, "Main");
}

TEST_F(Fixture, ABlockedStatusBesideARecordThatEndsInTheAnswerWaitsForTheAgentToMoveOn) {
    // The agent recorded the answer to its question and has not told it works again yet.
    Transcript answered = transcriptWith(std::nullopt);
    RecordEvent asked(RecordEvent::Kind::questionAsked,
                      "Which database should the notes service use?");
    asked.questions = {question("q")};
    asked.questions->front().text = "Which database should the notes service use?";
    answered.entries.push_back(TranscriptEntry::fromEvent(asked, t0));
    answered.entries.push_back(TranscriptEntry(
        EntryRole::user, "SQLite", std::nullopt, t0, false, std::nullopt, std::nullopt,
        std::nullopt,
        RecordEvent(RecordEvent::Kind::answer, "Which database should the notes service use?")));
    Transcript movedOn = answered;
    movedOn.entries.push_back({EntryRole::assistant, "Going with SQLite."});
    const std::string sameMenu =
        " ☐ Database\n\n Which database should the notes service\n use?\n\n"
        " ❯ 1. SQLite\n   2. Postgres\n   3. Type something.\n";
    const std::string otherMenu =
        " Do you trust the files in this folder?\n\n ❯ 1. Yes\n   2. No\n";
    struct Case {
        const char* name;
        Transcript transcript;
        std::string screen;
        bool blocked;
    };
    const Case cases[] = {
        {"the answered menu still drawn, its question wrapped", answered, sameMenu, false},
        {"the menu gone", answered, "> \n", false},
        {"another menu: a prompt the record does not show", answered, otherMenu, true},
        {"the record went on after the answer", movedOn, sameMenu, true},
    };
    std::int64_t revision = 0;
    for (const Case& c : cases) {
        stub.setPanes(
            {{.id = "p1", .status = "blocked", .revision = ++revision, .visible = c.screen}});
        records->set("s1", c.transcript);
        std::vector<AttentionItem> items = queue();
        if (!c.blocked) {
            EXPECT_TRUE(items.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].kind, AttentionKind::blocked) << c.name;
    }
}

TEST_F(Fixture, GatesMuteEverything) {
    StubPane pane{.id = "p1", .status = "blocked", .name = "builder"};
    Transcript waiting = transcriptWith(Pending{PendingQuestion{{question("q", true)}}});
    records->set("s1", waiting);
    stub.setPanes({pane});
    EXPECT_EQ(queue().size(), 1u);
    engine->options.mutedPanes = {"p1"};
    EXPECT_TRUE(queue().empty());
    engine->options.mutedPanes.clear();
    engine->options.mutedAgentNames = {"builder"};
    EXPECT_TRUE(queue().empty());
    engine->options.mutedAgentNames.clear();
    pane.launchPending = true;
    stub.setPanes({pane});
    EXPECT_TRUE(queue().empty());
}

TEST_F(Fixture, IndependentQuestionsGiveOneItemEachUntilAccepted) {
    Question a = question("qa", true);
    Question b = question("qb", true);
    b.text = "Which port?";
    records->set("s1", transcriptWith(Pending{PendingQuestion{{a, b}}}));
    stub.setPanes({{.id = "p1", .status = "working"}});
    std::vector<AttentionItem> items = queue();
    ASSERT_EQ(items.size(), 2u);
    for (const AttentionItem& item : items) {
        EXPECT_EQ(item.kind, AttentionKind::asking);
        EXPECT_TRUE(item.screenAsking);
        EXPECT_EQ(item.choices, (std::vector<std::string>{"SQLite", "Postgres"}));
    }
    const Pending onlyA{PendingQuestion{{a}}};
    const std::string content = "claude|s1|" + onlyA.identityText();
    EXPECT_TRUE(items[0].fingerprint.contentHash == Fingerprint::hash(content) ||
                items[1].fingerprint.contentHash == Fingerprint::hash(content));

    engine->answerState().accept("qa", {"p1", "claude", "s1"});
    items = queue();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].card.pending, (Pending{PendingQuestion{{b}}}));
    engine->answerState().accept("qb", {"p1", "claude", "s1"});
    EXPECT_TRUE(queue().empty());

    records->set("s1", transcriptWith(Pending{PendingQuestion{}}));
    EXPECT_TRUE(queue().empty());
}

TEST_F(Fixture, FinishedFingerprintsFollowTheCompletion) {
    StubPane pane{.id = "p1", .status = "idle", .stateChangeSeq = 3, .completionSeq = 9};
    records->set("s1", transcriptWith(std::nullopt));
    stub.setPanes({pane});
    const Fingerprint first = queue().at(0).fingerprint;
    EXPECT_EQ(first.stateChangeSeq, 9);
    EXPECT_EQ(first.contentHash, Fingerprint::hash(std::string("claude\0s1", 9)));
    pane.stateChangeSeq = 5;
    stub.setPanes({pane});
    EXPECT_EQ(queue().at(0).fingerprint, first);
    pane.completionSeq = 10;
    stub.setPanes({pane});
    EXPECT_NE(queue().at(0).fingerprint, first);
}

TEST_F(Fixture, ClaudeFinishedTurnOffersTheSuggestion) {
    stub.setPanes({{.id = "p1",
                    .status = "idle",
                    .completionSeq = 2,
                    .visible = "❯ run the tests",
                    .ansi = "❯ \x1B[2mrun the tests\x1B[22m"}});
    records->set("s1", transcriptWith(std::nullopt));
    EXPECT_EQ(queue().at(0).choices, (std::vector<std::string>{"run the tests"}));
    // The visible screen with its escape sequences (operation menu, status and the suggestion
    // from one read) and the detection region.
    EXPECT_EQ(stub.count("pane.read"), 2);
    // A one-shot look reads each form on its own and finds the same.
    PanexAgent agent = engine->snapshot().agents.at(0);
    ASSERT_EQ(engine->items(agent, "Main").size(), 1u);
    EXPECT_EQ(engine->items(agent, "Main").at(0).choices,
              (std::vector<std::string>{"run the tests"}));
}

TEST_F(Fixture, OperationMenuAndIdleQuestionScreens) {
    Question menu;
    menu.text = "Run the migration?";
    menu.options = {{"Run", std::nullopt}, {"Skip", "later"}};
    menu.selectionScopes = std::vector<MenuSelectionScope>{MenuSelectionScope::defaultScope,
                                                           MenuSelectionScope::session};
    operationMenu = [&](const std::string& screen) -> std::optional<Question> {
        if (screen.find("migration") != std::string::npos)
            return menu;
        return std::nullopt;
    };
    stub.setPanes({{.id = "p1", .status = "idle", .visible = "migration menu"}});
    std::vector<AttentionItem> items = queue();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].fingerprint.contentHash,
              Fingerprint::hash("Run the migration?|Run|||Skip|later|default,session"));
    EXPECT_EQ(items[0].choices, (std::vector<std::string>{"Run", "Skip"}));
    EXPECT_FALSE(items[0].waitingSince);

    const std::string screen = "Do you want to proceed?\n❯ 1. Yes\n  2. No";
    stub.setPanes({{.id = "p1", .status = "idle", .revision = 2, .visible = screen}});
    items = queue();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, AttentionKind::asking);
    EXPECT_EQ(items[0].fingerprint.contentHash,
              Fingerprint::hash(AttentionEngine::tail(screen, 8)));
    EXPECT_EQ(items[0].screenQuestion, "Do you want to proceed?");
    engine->options.checkIdleScreens = false;
    EXPECT_TRUE(queue().empty());
}

/// The plan approval menu Codex shows, with its cursor on either choice.
Question planQuestion() {
    Question plan;
    plan.text = "Implement this plan?";
    plan.options = {{"Yes, implement this plan", std::nullopt},
                    {"No, stay in Plan mode", std::nullopt}};
    return plan;
}
const std::string planOnYes = "Implement this plan?\n› 1. Yes, implement this plan\n"
                              "  2. No, stay in Plan mode";
const std::string planOnNo = "Implement this plan?\n  1. Yes, implement this plan\n"
                             "› 2. No, stay in Plan mode";

/// Pane p1 as listed with its status, and the screen its reads show.
StubPane paneRow(const char* status, std::int64_t seq, std::optional<std::int64_t> completion,
                 std::int64_t revision, const std::string& screen) {
    return StubPane{.id = "p1",
                    .status = status,
                    .stateChangeSeq = seq,
                    .completionSeq = completion,
                    .revision = revision,
                    .visible = screen,
                    .detection = screen};
}

// An agent tells the multiplexer its state on one road and draws its screen on another, so a
// look may list a status beside a screen drawn for the status before it, or read a screen drawn
// for a status it has not listed yet. A wait is judged only from a screen drawn for its status,
// and an answered menu still drawn under the next status is never asked again.
TEST_F(Fixture, AWaitIsJudgedOnlyFromAScreenDrawnForItsStatus) {
    const Question plan = planQuestion();
    Question migration;
    migration.text = "Run the migration?";
    migration.options = {{"Run", std::nullopt}, {"Skip", std::nullopt}};
    operationMenu = [&](const std::string& screen) -> std::optional<Question> {
        if (screen.find("Implement this plan?") != std::string::npos)
            return plan;
        if (screen.find("Run the migration?") != std::string::npos)
            return migration;
        return std::nullopt;
    };
    const std::string migrate = "Run the migration?\n› 1. Run\n  2. Skip";
    const std::string onYes = planOnYes, onNo = planOnNo;
    const std::string stayed = "• Proposed Plan\n  1. Add a storage layer\n"
                               "  2. Wire it into the service\n• No, stay in Plan mode\n\n› ";
    const std::string working = "• Working (1s • esc to interrupt)\n\n› ";
    const std::string offers = "Next?\n› 1. Run the tests\n  2. Commit";
    auto row = paneRow;
    struct Step {
        const char* what;
        StubPane listed;
        /// The pane as its reads and its own row show it, when it moved on after the listing.
        std::optional<StubPane> meanwhile;
        std::chrono::milliseconds clock;
        std::optional<AttentionKind> kind;
        /// The item is the one of the step before, fingerprint and all.
        bool same;
        std::vector<std::string> choices;
    };
    using std::chrono::milliseconds;
    const std::vector<std::string> menuChoices{"Yes, implement this plan", "No, stay in Plan mode"};
    const Step steps[] = {
        {"the plan's menu",
         row("blocked", 2, {}, 5, onYes),
         {},
         0ms,
         AttentionKind::asking,
         false,
         menuChoices},
        {"answered: the status comes first, and with the record it tells the turn's end",
         row("done", 3, 1, 5, onYes),
         {},
         0ms,
         AttentionKind::finished,
         false,
         {}},
        {"the answer's cursor move, drawn before the status, taken in after it",
         row("done", 3, 1, 6, onNo),
         {},
         0ms,
         AttentionKind::finished,
         true,
         {}},
        {"a second later, still undrawn",
         row("done", 3, 1, 6, onNo),
         {},
         1000ms,
         AttentionKind::finished,
         true,
         {}},
        {"the screen follows: the plan's steps it still shows are no menu to choose from",
         row("done", 3, 1, 7, stayed),
         {},
         1000ms,
         AttentionKind::finished,
         true,
         {}},
        {"a new menu",
         row("blocked", 4, 1, 8, onYes),
         {},
         1000ms,
         AttentionKind::asking,
         false,
         menuChoices},
        {"its cursor moved",
         row("blocked", 4, 1, 9, onNo),
         {},
         1000ms,
         AttentionKind::asking,
         true,
         menuChoices},
        {"answered before the next look",
         row("done", 5, 2, 9, onNo),
         {},
         1000ms,
         AttentionKind::finished,
         false,
         {}},
        {"long after, the screen still undrawn: the answered menu never asks again",
         row("done", 5, 2, 9, onNo),
         {},
         2600ms,
         AttentionKind::finished,
         true,
         {}},
        {"seen by the user, done becomes idle over the same screen",
         row("idle", 6, 2, 9, onNo),
         {},
         2600ms,
         AttentionKind::finished,
         true,
         {}},
        {"another menu",
         row("blocked", 7, 2, 10, migrate),
         {},
         2600ms,
         AttentionKind::asking,
         false,
         {"Run", "Skip"}},
        {"listed before the answer, read after it",
         row("blocked", 7, 2, 11, migrate),
         row("working", 8, 2, 12, working),
         2600ms,
         AttentionKind::asking,
         true,
         {"Run", "Skip"}},
        {"at work", row("working", 8, 2, 12, working), {}, 2600ms, std::nullopt, false, {}},
        {"a turn's end under a live menu",
         row("done", 9, 3, 13, offers),
         {},
         2600ms,
         AttentionKind::finished,
         false,
         {"Run the tests", "Commit"}},
        {"a menu drawn after the turn's end, never told as a wait, is one",
         row("done", 9, 3, 14, migrate),
         {},
         2600ms,
         AttentionKind::asking,
         false,
         {"Run", "Skip"}},
        {"seen by the user, done becomes idle: nothing was answered, the menu still waits",
         row("idle", 10, 3, 14, migrate),
         {},
         5000ms,
         AttentionKind::asking,
         true,
         {"Run", "Skip"}},
    };
    records->set("s1", transcriptWith(std::nullopt));
    std::chrono::milliseconds clock{0};
    engine->now = [&] { return t0 + 10s + clock; };
    std::optional<AttentionItem> previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock = step.clock;
        stub.setPanes({step.listed});
        if (step.meanwhile) {
            stub.holdListing(true);
            stub.setPanes({*step.meanwhile});
        }
        const std::vector<AttentionItem> items = queue();
        stub.holdListing(false);
        ASSERT_EQ(items.size(), step.kind ? 1u : 0u);
        if (step.kind) {
            EXPECT_EQ(items[0].kind, *step.kind);
            EXPECT_EQ(items[0].choices, step.choices);
            EXPECT_EQ(previous && items[0].fingerprint == previous->fingerprint, step.same);
        }
        previous = items.empty() ? std::nullopt : std::optional(items[0]);
    }
}

TEST_F(Fixture, AnAnsweredMenuNeverAsksAgainAfterAScreenReadFailed) {
    // On a loaded machine a read of the pane's screen may fail while the agent waits or just
    // after it was answered; the answered menu, still drawn under the next status, must not
    // ask again, and the failed read must not tell a wait of its own.
    const Question plan = planQuestion();
    operationMenu = [&](const std::string& screen) -> std::optional<Question> {
        if (screen.find("Implement this plan?") != std::string::npos)
            return plan;
        return std::nullopt;
    };
    const std::string onYes = planOnYes, onNo = planOnNo;
    auto row = paneRow;
    struct Step {
        const char* what;
        StubPane listed;
        bool readFails;
        AttentionKind kind;
        /// The item is the one of the step before, fingerprint and all.
        bool same;
    };
    struct Road {
        const char* what;
        std::vector<Step> steps;
    };
    const Road roads[] = {
        {"the read fails as the answer's cursor move is drawn",
         {{"the plan's menu", row("blocked", 2, {}, 5, onYes), false, AttentionKind::asking, false},
          {"its cursor moved, unread", row("blocked", 2, {}, 6, onNo), true, AttentionKind::asking,
           true},
          {"read again", row("blocked", 2, {}, 6, onNo), false, AttentionKind::asking, true},
          {"answered: the status comes first", row("idle", 3, 1, 6, onNo), false,
           AttentionKind::finished, false},
          {"the screen still undrawn", row("idle", 3, 1, 6, onNo), false, AttentionKind::finished,
           true}}},
        {"the last look under the wait could not read the screen",
         {{"the plan's menu", row("blocked", 2, {}, 5, onYes), false, AttentionKind::asking, false},
          {"its cursor moved, unread", row("blocked", 2, {}, 6, onNo), true, AttentionKind::asking,
           true},
          {"answered before the next look", row("idle", 3, 1, 6, onNo), false,
           AttentionKind::finished, false},
          {"the screen still undrawn", row("idle", 3, 1, 6, onNo), false, AttentionKind::finished,
           true}}},
        {"the first look after the answer could not read the screen",
         {{"the plan's menu", row("blocked", 2, {}, 5, onYes), false, AttentionKind::asking, false},
          {"answered, unread", row("idle", 3, 1, 6, onNo), true, AttentionKind::finished, false},
          {"read again, the screen still undrawn", row("idle", 3, 1, 6, onNo), false,
           AttentionKind::finished, true}}},
    };
    records->set("s1", transcriptWith(std::nullopt));
    engine->now = [&] { return t0 + 10s; };
    int pane = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        // Each road on a pane of its own: nothing an earlier road's looks saw carries over.
        const std::string id = "p" + std::to_string(++pane);
        std::optional<AttentionItem> previous;
        for (const Step& step : road.steps) {
            SCOPED_TRACE(step.what);
            StubPane listed = step.listed;
            listed.id = id;
            stub.setPanes({listed});
            if (step.readFails)
                stub.fail("pane.read");
            const std::vector<AttentionItem> items = queue();
            stub.heal("pane.read");
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].kind, step.kind);
            EXPECT_EQ(previous && items[0].fingerprint == previous->fingerprint, step.same);
            previous = items[0];
        }
    }
}

TEST_F(Fixture, ScreensAreReadOnlyWhenTheirRevisionChanged) {
    const std::string question = "Do you want to proceed?\n 1. Yes\n 2. No";
    stub.setPanes({{.id = "p1", .status = "idle", .completionSeq = 2, .revision = 5},
                   {.id = "p2", .status = "idle", .completionSeq = 2, .revision = 5},
                   {.id = "p3", .status = "done", .revision = 5}});
    records->set("s1", transcriptWith(std::nullopt));
    engine->now = [] { return t0 + 10s; };
    EXPECT_EQ(queue().size(), 2u); // p3's turn ended too recently to count as finished
    const int first = stub.count("pane.read");
    EXPECT_GT(first, 0);

    // Nothing changed: not one read.
    EXPECT_EQ(queue().size(), 2u);
    EXPECT_EQ(stub.count("pane.read"), first);

    // What depends on time comes from the kept readings and the clock: p3 is finished a minute
    // on. Only what its finished turn needs and no refresh needed before (its ANSI lines) is read.
    engine->now = [] { return t0 + 60s; };
    std::vector<AttentionItem> items = queue();
    EXPECT_EQ(items.size(), 3u);
    EXPECT_LE(stub.count("pane.read"), first + 1);
    const int settled = stub.count("pane.read");
    queue();
    EXPECT_EQ(stub.count("pane.read"), settled);

    // One pane's screen moved on: only that pane is read, and its new screen counts.
    stub.update("p2", [&](StubPane& pane) {
        pane.revision = 6;
        pane.detection = question;
    });
    items = queue();
    const int oneChanged = stub.count("pane.read") - settled;
    EXPECT_GE(oneChanged, 1);
    EXPECT_LE(oneChanged, 3);
    auto p2 = std::find_if(items.begin(), items.end(),
                           [](const AttentionItem& item) { return item.card.paneID == "p2"; });
    ASSERT_NE(p2, items.end());
    EXPECT_EQ(p2->kind, AttentionKind::asking);

    // A failed read is not kept: the next refresh reads again at the same revision.
    stub.update("p1", [](StubPane& pane) { pane.revision = 7; });
    stub.fail("pane.read");
    queue();
    stub.heal("pane.read");
    const int beforeRetry = stub.count("pane.read");
    queue();
    EXPECT_GT(stub.count("pane.read"), beforeRetry);
    const int afterRetry = stub.count("pane.read");
    queue();
    EXPECT_EQ(stub.count("pane.read"), afterRetry);
}

/// The queue as another engine finds it: each engine mints runs of its own for the same panes.
/// An item of an agent pane tells a run all the same (an answer given for it carries it).
std::vector<AttentionItem> withoutRuns(const MachineSnapshot& snapshot) {
    std::vector<AttentionItem> items;
    for (AttentionItem item : snapshot.queue) {
        const bool ofAgent = std::any_of(snapshot.agents.begin(), snapshot.agents.end(),
                                         [&](const PanexAgent& agent) {
                                             return agent.paneID == item.fingerprint.paneID &&
                                                    agent.isAgent() && agent.launchPending != true;
                                         });
        EXPECT_TRUE(!ofAgent || item.run) << item.id() << " tells no run";
        item.run.reset();
        items.push_back(std::move(item));
    }
    return items;
}

// Everything a client is sent but the time it was taken (and the runs its engine minted).
void expectSameMachine(const MachineSnapshot& a, const MachineSnapshot& b) {
    EXPECT_EQ(a.agents, b.agents);
    EXPECT_EQ(withoutRuns(a), withoutRuns(b));
    EXPECT_EQ(a.statusLines, b.statusLines);
    EXPECT_EQ(a.workspaces, b.workspaces);
    EXPECT_EQ(a.tabs, b.tabs);
    EXPECT_EQ(a.layouts, b.layouts);
    EXPECT_EQ(a.watches, b.watches);
}

TEST_F(Fixture, AStatusChangeLooksOnlyAtItsPane) {
    EXPECT_FALSE(engine->refreshPanes({"p1"})); // no snapshot to set it among yet
    records->set("s1", transcriptWith(std::nullopt));
    stub.setPanes({{.id = "p1", .status = "idle", .completionSeq = 2},
                   {.id = "p2", .status = "working", .stateChangeSeq = 4},
                   {.id = "p3", .status = "working"}});
    const MachineSnapshot first = engine->snapshot();
    EXPECT_EQ(first.queue.size(), 1u);

    // p2 now asks on its screen; p3 moved on too, but no event named it.
    stub.update("p2", [](StubPane& pane) {
        pane.status = "done";
        pane.stateChangeSeq = 5;
        pane.revision = 2;
        pane.detection = "Do you want to proceed?\n 1. Yes\n 2. No";
    });
    stub.update("p3", [](StubPane& pane) {
        pane.status = "idle";
        pane.revision = 2;
    });
    const int listings = stub.count("session.snapshot");
    const int reads = stub.count("pane.read");
    std::optional<MachineSnapshot> patched = engine->refreshPanes({"p2"});
    ASSERT_TRUE(patched);
    EXPECT_EQ(stub.count("session.snapshot"), listings);
    EXPECT_EQ(stub.count("pane.read") - reads, 2); // p2's visible text and detection region
    ASSERT_EQ(patched->queue.size(), 2u);
    EXPECT_EQ(patched->queue[0].card.paneID, "p2");
    EXPECT_EQ(patched->queue[0].kind, AttentionKind::asking);
    EXPECT_EQ(patched->agents[2], first.agents[2]);

    // Once the event has named every pane that changed, it is what a full look gives.
    ASSERT_TRUE(engine->refreshPanes({"p3"}));
    std::optional<MachineSnapshot> both = engine->refreshPanes({"p2", "p3"});
    ASSERT_TRUE(both);
    expectSameMachine(*both, another()->snapshot());
    expectSameMachine(*both, engine->snapshot());

    // A pane the last snapshot does not know, one the multiplexer cannot describe, one that
    // moved, or a pane that came meanwhile (the counts would no longer match the pane list) asks
    // for a full look.
    EXPECT_FALSE(engine->refreshPanes({"p9"}));
    stub.update("p3", [](StubPane& pane) { pane.workspace = "w2"; });
    EXPECT_FALSE(engine->refreshPanes({"p3"}));
    ASSERT_EQ(engine->snapshot().agents.at(2).workspaceID, "w2");
    EXPECT_TRUE(engine->refreshPanes({"p3"}));
    stub.setPanes({{.id = "p1", .status = "idle", .completionSeq = 2},
                   {.id = "p2", .status = "working", .stateChangeSeq = 6},
                   {.id = "p3", .status = "idle"},
                   {.id = "p4", .status = "working"}});
    EXPECT_FALSE(engine->refreshPanes({"p2"}));
    ASSERT_EQ(engine->snapshot().agents.size(), 4u);
    EXPECT_TRUE(engine->refreshPanes({"p2"}));
    stub.fail("agent.get");
    EXPECT_FALSE(engine->refreshPanes({"p1"}));
}

// A look at a few panes keeps the spaces, tabs and layouts the full look before it read, so its
// snapshot is taken when those were read: a client that shows a command's predicted layout until
// a snapshot taken after the command's reply would otherwise take the old layout for the new.
TEST_F(Fixture, ALookAtAFewPanesIsTakenWhenItsLayoutsWereRead) {
    records->set("s1", transcriptWith(std::nullopt));
    stub.setPanes({{.id = "p1", .status = "idle", .completionSeq = 2},
                   {.id = "p2", .status = "working", .stateChangeSeq = 4}});
    Date clock = t0 + 10s;
    engine->now = [&] { return clock; };
    const MachineSnapshot first = engine->snapshot();
    EXPECT_EQ(first.takenAt, t0 + 10s);

    clock = t0 + 20s;
    stub.update("p2", [](StubPane& pane) {
        pane.status = "idle";
        pane.stateChangeSeq = 5;
        pane.revision = 2;
    });
    std::optional<MachineSnapshot> event = engine->refreshPanes({"p2"});
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->agents.at(1) == first.agents.at(1)) << "the pane is read now";
    EXPECT_EQ(event->takenAt, t0 + 10s) << "its layouts are the full look's";
    clock = t0 + 25s;
    ASSERT_TRUE(engine->refreshPanes({"p1"}));
    EXPECT_EQ(engine->refreshPanes({"p2"})->takenAt, t0 + 10s);

    // The next full look, read afresh or read again the same, is taken when it asked.
    clock = t0 + 30s;
    EXPECT_EQ(engine->snapshot().takenAt, t0 + 30s);
    clock = t0 + 40s;
    EXPECT_EQ(engine->snapshot().takenAt, t0 + 40s);
    clock = t0 + 50s;
    EXPECT_EQ(engine->refreshPanes({"p2"})->takenAt, t0 + 40s);
}

// A snapshot is taken when the multiplexer was asked, not when its answer came: the layouts it
// answers may be from any moment after the question, so a client that shows a command's
// predicted layout until a snapshot taken after the command's reply never takes a layout read
// before the command for the command's own (a zoom flickering back).
TEST_F(Fixture, ASnapshotIsTakenWhenTheMultiplexerWasAsked) {
    records->set("s1", transcriptWith(std::nullopt));
    stub.setPanes({{.id = "p1", .status = "idle", .completionSeq = 2}});
    // Every question takes the multiplexer five seconds to answer.
    auto seconds = std::make_shared<std::atomic<int>>(10);
    stub.beforeReply = [seconds](const std::string& method, const panex::PanexJSON&) {
        if (method == "session.snapshot")
            *seconds += 5;
    };
    engine->now = [seconds] { return t0 + std::chrono::seconds(seconds->load()); };
    EXPECT_EQ(engine->snapshot().takenAt, t0 + 10s);
    // The same answer again is taken when it was asked for too.
    *seconds = 30;
    EXPECT_EQ(engine->snapshot().takenAt, t0 + 30s);
    stub.update("p1", [](StubPane& pane) { pane.revision = 2; });
    *seconds = 40;
    EXPECT_EQ(engine->snapshot().takenAt, t0 + 40s);
}

// Events one after another, each looked at alone: every queue is the one a full look orders,
// in either order, through ties (equal sequence and revision), items that leave and come back,
// and a fired output watch among them.
TEST_F(Fixture, EventsSetTheirPanesWhereAFullLookOrdersThem) {
    struct Step {
        const char* pane;
        const char* status;
        std::int64_t seq;
        std::int64_t revision;
        const char* detection = "";
    };
    const std::vector<Step> steps = {
        {"p2", "done", 7, 3},    {"p5", "done", 7, 3}, // ties p2: the greater pane first
        {"p1", "blocked", 2, 2}, {"p4", "done", 7, 3, "Do you want to proceed?\n 1. Yes\n 2. No"},
        {"p2", "working", 8, 4},                       // leaves the queue
        {"p3", "done", 1, 9},    {"p2", "done", 7, 3}, // comes back among its ties
        {"p1", "done", 9, 2},    {"p5", "done", 7, 5},
    };
    for (const char* order : {"newest", "oldest"}) {
        SCOPED_TRACE(order);
        records->set("s1", transcriptWith(std::nullopt));
        stub.setPanes({{.id = "p1", .status = "working"},
                       {.id = "p2", .status = "working"},
                       {.id = "p3", .status = "idle", .completionSeq = 1},
                       {.id = "p4", .status = "working"},
                       {.id = "p5", .status = "working"}});
        make();
        engine->options.order = order;
        engine->snapshot();
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.pane) + " " + step.status);
            stub.update(step.pane, [&](StubPane& pane) {
                pane.status = step.status;
                pane.stateChangeSeq = step.seq;
                pane.revision = step.revision;
                pane.completionSeq = step.seq;
                pane.detection = step.detection;
            });
            std::optional<MachineSnapshot> looked = engine->refreshPanes({step.pane});
            ASSERT_TRUE(looked);
            auto full = another();
            full->options.order = order;
            expectSameMachine(*looked, full->snapshot());
        }
        const OutputWatch watch = engine->outputWatches().add("p3", "built", t0);
        engine->outputWatches().fire(watch.id, "built", t0 + 5s);
        stub.update("p4", [](StubPane& pane) { pane.revision = 6; });
        std::optional<MachineSnapshot> looked = engine->refreshPanes({"p4"});
        ASSERT_TRUE(looked);
        ASSERT_TRUE(
            std::any_of(looked->queue.begin(), looked->queue.end(), [&](const AttentionItem& item) {
                return item.fingerprint.contentHash == "watch-" + watch.id;
            }));
        expectSameMachine(*looked, engine->snapshot());
    }
}

TEST_F(Fixture, TranscriptsAreReadAgainOnlyWhenTheirRecordChanged) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tolvan-kept-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    records->folder = folder.string();
    std::ofstream(folder / "s1") << "{}\n";
    StubPane pane{.id = "p1", .status = "done", .stateChangeSeq = 3};
    Transcript first = transcriptWith(std::nullopt);
    first.errorMessage = "API Error: Overloaded";
    records->set("s1", first);
    stub.setPanes({pane});
    EXPECT_EQ(queue().at(0).kind, AttentionKind::error);
    const int reads = records->reads;
    EXPECT_EQ(queue().at(0).kind, AttentionKind::error);
    EXPECT_EQ(records->reads, reads); // same size and time: the kept transcript

    // The record grows: read again, and what it says now counts.
    records->set("s1", transcriptWith(Pending{PendingQuestion{{question("q")}}}));
    std::ofstream(folder / "s1", std::ios::app) << "{}\n";
    EXPECT_EQ(queue().at(0).kind, AttentionKind::asking);
    EXPECT_GT(records->reads, reads);

    // One-shot reads outside a refresh always read the record.
    const int before = records->reads;
    PanexAgent agent = engine->snapshot().agents.at(0);
    engine->items(agent, "Main");
    EXPECT_GT(records->reads, before);
    std::filesystem::remove_all(folder);
}

// A message written again under its id comes faster than the refreshes: once its newest form is
// read for a client, the refresh's look at an older form is let go of then, not at the next
// refresh, so the older form is not held beside the newest while that is read; the reading and
// the next refresh give the newest form.
TEST_F(Fixture, ReadingARecordThatChangedLetsGoOfTheRefreshsOlderLook) {
    testing::TempDir folder;
    records->folder = folder.path();
    auto form = [](const std::string& message) {
        Transcript t = transcriptWith(std::nullopt);
        t.lastAssistantMessage = message;
        t.errorMessage = "API Error: Overloaded"; // an item the refresh reads the record for
        return t;
    };
    records->set("s1", form("The first form."));
    std::ofstream(folder.file("s1")) << "{}\n";
    stub.setPanes({StubPane{.id = "p1", .status = "done", .stateChangeSeq = 3}});
    ASSERT_EQ(queue().size(), 1u);
    const PanexAgent agent = engine->snapshot().agents.at(0);
    std::weak_ptr<const AttentionEngine::RecordLook> older = engine->keptTranscript(agent);
    ASSERT_FALSE(older.expired()) << "the refresh keeps its look while the record stays";

    struct Reader {
        const char* name;
        std::function<std::optional<AgentRecordReading>(AttentionEngine&, const PanexAgent&)> read;
    };
    const Reader readers[] = {
        {"a watched conversation's reading",
         [](AttentionEngine& e, const PanexAgent& a) { return e.wholeRecordReading(a, true); }},
        {"a one-off whole reading",
         [](AttentionEngine& e, const PanexAgent& a) { return e.wholeRecordReading(a, false); }},
        {"a brief reading",
         [](AttentionEngine& e, const PanexAgent& a) { return e.recordReading(a); }},
    };
    int n = 1;
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const std::string newest = "Form " + std::to_string(++n) + ", written again.";
        records->set("s1", form(newest));
        std::ofstream(folder.file("s1"), std::ios::app) << "{}\n";
        std::optional<AgentRecordReading> reading = reader.read(*engine, agent);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->transcript.lastAssistantMessage, newest);
        EXPECT_TRUE(older.expired()) << "the look at the form before is still held";
        // The next refresh looks again and keeps the newest form.
        ASSERT_EQ(queue().size(), 1u);
        std::shared_ptr<const AttentionEngine::RecordLook> kept = engine->keptTranscript(agent);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->transcript.lastAssistantMessage, newest);
        older = kept;
    }
    // A reading while the record stays the same keeps the refresh's look.
    ASSERT_TRUE(engine->wholeRecordReading(agent, true));
    EXPECT_FALSE(older.expired());
}

/// An engine's second look at unchanged agents, against what a fresh engine finds. Records are
/// real files here, since only a record that can be stamped lets a look be taken again.
struct KeptLooks : Fixture {
    testing::TempDir folder;
    std::atomic<int> looks{0}; // fresh looks: each asks the screen plugin for the status once

    void SetUp() override {
        records->folder = folder.path();
        screenStatus = [this](const std::string&) {
            ++looks;
            return std::optional<AgentScreenStatus>();
        };
        make();
    }
    /// Sets the agent's transcript and writes its record file (`bytes` long).
    void record(std::optional<Transcript> transcript, std::size_t bytes = 3,
                std::optional<StatusLine> status = std::nullopt) {
        records->set("s1", std::move(transcript), std::move(status));
        std::ofstream(folder.file("s1"), std::ios::trunc) << std::string(bytes - 1, 'x') << "\n";
    }
    /// A fresh engine with the same clock, options and answers as `engine`.
    MachineSnapshot freshLook(const std::function<void(AttentionEngine&)>& sameAs) {
        std::unique_ptr<AttentionEngine> fresh = another();
        fresh->now = engine->now;
        fresh->options = engine->options;
        if (sameAs)
            sameAs(*fresh);
        return fresh->snapshot();
    }
};

const std::string questionScreen = "Do you want to proceed?\n 1. Yes\n 2. No";

TEST_F(KeptLooks, AnUnchangedAgentsLookIsTakenAgainAndIsWhatAFreshLookFinds) {
    struct Case {
        const char* name;
        StubPane pane;
        Transcript transcript;
        std::optional<AttentionKind> kind;
    };
    Transcript error = transcriptWith(std::nullopt);
    error.errorMessage = "API Error: Overloaded";
    const Case cases[] = {
        {"idle",
         {.id = "p1", .status = "idle", .visible = "> "},
         transcriptWith(std::nullopt),
         std::nullopt},
        {"asking",
         {.id = "p1", .status = "idle", .visible = questionScreen},
         transcriptWith(std::nullopt),
         AttentionKind::asking},
        {"finished",
         {.id = "p1", .status = "idle", .completionSeq = 4, .visible = "> "},
         transcriptWith(std::nullopt),
         AttentionKind::finished},
        {"error", {.id = "p1", .status = "done", .visible = "> "}, error, AttentionKind::error},
    };
    std::int64_t revision = 0;
    for (const Case& c : cases) {
        StubPane pane = c.pane;
        pane.revision = ++revision; // each case is a new screen
        stub.setPanes({pane, {.id = "p2", .status = "working", .session = "s2"}});
        record(c.transcript);
        const MachineSnapshot first = engine->snapshot();
        ASSERT_EQ(first.queue.size(), c.kind ? 1u : 0u) << c.name;
        if (c.kind)
            EXPECT_EQ(first.queue[0].kind, *c.kind) << c.name;
        const int freshLooks = looks, reads = records->reads, screenReads = stub.count("pane.read");
        const MachineSnapshot again = engine->snapshot();
        EXPECT_EQ(looks, freshLooks) << c.name << ": looked again";
        EXPECT_EQ(records->reads, reads) << c.name;
        EXPECT_EQ(stub.count("pane.read"), screenReads) << c.name;
        SCOPED_TRACE(c.name);
        expectSameMachine(again, first);
        expectSameMachine(again, freshLook(nullptr));
    }
}

TEST_F(KeptLooks, EachChangeALookDependsOnGivesTheFreshLook) {
    struct Case {
        const char* name;
        StubPane pane;
        Transcript transcript;
        /// Changes the world (multiplexer, records, files) between the looks.
        std::function<void()> change;
        /// Changes an engine (the kept one, and the fresh one it is compared with).
        std::function<void(AttentionEngine&)> engineChange;
        /// The kinds of the queue after the change.
        std::vector<AttentionKind> after;
        bool statusBeside = false;
    };
    const StubPane done{.id = "p1", .status = "done", .stateChangeSeq = 3, .visible = "> "};
    const Transcript recent = transcriptWith(std::nullopt); // last activity 10 s before the clock
    Transcript failed = recent;
    failed.errorMessage = "API Error: Overloaded";
    Question qa = question("qa", true), qb = question("qb", true);
    qb.text = "Which port?";
    StatusLine model;
    model.model = "opus";
    const Case cases[] = {
        {"the screen's revision",
         done,
         recent,
         [&] {
             stub.update("p1", [](StubPane& pane) {
                 pane.revision = 2;
                 pane.detection = questionScreen;
             });
         },
         nullptr,
         {AttentionKind::asking}},
        {"the record's size",
         done,
         recent,
         [&] { record(failed, 40); },
         nullptr,
         {AttentionKind::error}},
        {"the record's modification time alone",
         done,
         recent,
         [&] {
             record(failed, 3);
             const auto path = folder.file("s1");
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 2s);
         },
         nullptr,
         {AttentionKind::error}},
        {"the record's status line", done, recent, [&] { record(recent, 5, model); }, nullptr, {}},
        {"the status kept beside the record",
         done,
         recent,
         [&] { records->set("s1", recent, model); }, // the watched file stays as it was
         nullptr,
         {},
         true},
        {"an answer accepted",
         {.id = "p1", .status = "working"},
         transcriptWith(Pending{PendingQuestion{{qa, qb}}}),
         nullptr,
         [](AttentionEngine& engine) {
             engine.answerState().accept("qa", {"p1", "claude", "s1"});
         },
         {AttentionKind::asking}},
        {"the clock passing the finished threshold",
         done,
         recent,
         nullptr,
         [](AttentionEngine& engine) { engine.now = [] { return t0 + 61s; }; },
         {AttentionKind::finished}},
        {"the queue options",
         done,
         failed,
         nullptr,
         [](AttentionEngine& engine) { engine.options.mutedPanes = {"p1"}; },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records->statusBeside = c.statusBeside;
        make();
        stub.setPanes({c.pane});
        record(c.transcript);
        const MachineSnapshot before = engine->snapshot();
        const int freshLooks = looks;
        expectSameMachine(engine->snapshot(), before);
        ASSERT_EQ(looks, freshLooks) << "the unchanged look was not taken again";

        if (c.change)
            c.change();
        if (c.engineChange)
            c.engineChange(*engine);
        const MachineSnapshot after = engine->snapshot();
        std::vector<AttentionKind> kinds;
        for (const AttentionItem& item : after.queue)
            kinds.push_back(item.kind);
        EXPECT_EQ(kinds, c.after);
        expectSameMachine(after, freshLook(c.engineChange));
        EXPECT_FALSE(after.queue == before.queue && after.statusLines == before.statusLines)
            << "the change showed nothing";
    }
}

TEST_F(KeptLooks, AfterTheOptionsChangeEveryLookIsMadeAgainEvenPastAnEvent) {
    Transcript failed = transcriptWith(std::nullopt);
    failed.errorMessage = "API Error: Overloaded";
    record(failed);
    stub.setPanes({{.id = "p1", .status = "done"}, {.id = "p2", .status = "done"}});
    ASSERT_EQ(engine->snapshot().queue.size(), 2u);
    engine->options.mutedPanes = {"p2"};
    // The event looks at p1 alone, under the new options; p2 stays as the last refresh left it
    // until a refresh looks at it.
    ASSERT_TRUE(engine->refreshPanes({"p1"}));
    const MachineSnapshot refreshed = engine->snapshot();
    EXPECT_EQ(refreshed.queue.size(), 1u);
    expectSameMachine(refreshed, freshLook(nullptr));
}

TEST_F(Fixture, SnapshotFallsBackAndThrowsOnlyWhenPanesFail) {
    stub.setPanes({{.id = "p1"}, {.id = "p2", .agent = std::nullopt}});
    MachineSnapshot snapshot = engine->snapshot();
    EXPECT_EQ(snapshot.agents.size(), 2u);
    EXPECT_TRUE(snapshot.tabs && snapshot.layouts);
    EXPECT_EQ(snapshot.agents[1].shell, true);
    EXPECT_TRUE(snapshot.statusLines && snapshot.statusLines->empty());
    EXPECT_FALSE(snapshot.watches);
    EXPECT_FALSE(snapshot.panexDownSince);
    EXPECT_EQ(stub.count("agent.list"), 0);

    stub.fail("session.snapshot");
    stub.fail("workspace.list");
    snapshot = engine->snapshot();
    EXPECT_EQ(snapshot.agents.size(), 2u);
    EXPECT_TRUE(snapshot.workspaces.empty());
    EXPECT_FALSE(snapshot.tabs || snapshot.layouts);

    stub.fail("pane.list");
    EXPECT_ANY_THROW(engine->snapshot());
}

TEST_F(Fixture, AgentListOnlyWhenAnInfoLacksItsSequence) {
    stub.setPanes({{.id = "p1"}, {.id = "p2", .withAgentInfo = false}});
    engine->snapshot();
    EXPECT_EQ(stub.count("agent.list"), 1);
    stub.fail("agent.list");
    MachineSnapshot snapshot = engine->snapshot();
    ASSERT_EQ(snapshot.agents.size(), 2u);
    EXPECT_EQ(snapshot.agents[0].stateChangeSeq, 1);
    EXPECT_EQ(snapshot.agents[1].stateChangeSeq, -1);
}

TEST_F(Fixture, QueueOrderAndNext) {
    auto item = [](std::string pane, AttentionKind kind, std::int64_t seq, std::int64_t revision,
                   bool blocked = false) {
        Card card;
        card.paneID = pane;
        card.status = blocked ? panex::AgentStatus::Case::blocked : panex::AgentStatus::Case::done;
        return AttentionItem(kind, Fingerprint{"m", pane, seq, kind, "h"}, card, std::nullopt, seq,
                             revision, false, {}, std::nullopt);
    };
    std::vector<AttentionItem> items = {
        item("a", AttentionKind::finished, 9, 1),       item("b", AttentionKind::asking, 1, 1),
        item("c", AttentionKind::finished, 2, 1, true), item("d", AttentionKind::error, 5, 1),
        item("e", AttentionKind::asking, 1, 3),         item("f", AttentionKind::asking, 1, 3),
        item("g", AttentionKind::asking, 4, 1)};
    auto panes = [](const std::vector<AttentionItem>& ordered) {
        std::string out;
        for (const AttentionItem& each : ordered)
            out += each.card.paneID;
        return out;
    };
    EXPECT_EQ(panes(AttentionEngine::order(items, false)), "cgfebda");
    EXPECT_EQ(panes(AttentionEngine::order(items, true)), "cfebgda");
    engine->options.order = "Oldest"; // letter case counts: newest first
    EXPECT_EQ(panes(engine->order(items)), "cgfebda");
    engine->options.order = "oldest";
    EXPECT_EQ(panes(engine->order(items)), "cfebgda");

    std::vector<AttentionItem> ordered = AttentionEngine::order(items, false);
    EXPECT_EQ(AttentionEngine::next(ordered, "d", true)->card.paneID, "a");
    EXPECT_EQ(AttentionEngine::next(ordered, "a", true)->card.paneID, "c");
    EXPECT_EQ(AttentionEngine::next(ordered, "zz", true)->card.paneID, "c");
    EXPECT_EQ(AttentionEngine::next(ordered, "d", false)->card.paneID, "g");
    EXPECT_FALSE(
        AttentionEngine::next({item("a", AttentionKind::finished, 1, 1)}, std::nullopt, false));
}

TEST_F(Fixture, LiveStatusKeepsScreenModelWhileRecordStaysTheSame) {
    StatusLine record;
    record.model = "opus";
    records->set("s1", transcriptWith(std::nullopt), record);
    std::optional<AgentScreenStatus> shown =
        AgentScreenStatus{AgentScreenModelAndEffort{"sonnet", "high"}};
    screenStatus = [&](const std::string&) { return shown; };
    stub.setPanes({{.id = "p1"}});
    EXPECT_EQ(engine->snapshot().statusLines->at("p1").model, "sonnet");
    shown.reset();
    EXPECT_EQ(engine->snapshot().statusLines->at("p1").effort, "high");
    record.model = "haiku";
    records->set("s1", transcriptWith(std::nullopt), record);
    EXPECT_EQ(engine->snapshot().statusLines->at("p1").model, "haiku");

    shown = AgentScreenStatus{AgentScreenMode{"plan"}};
    StatusLine withMode = engine->snapshot().statusLines->at("p1");
    EXPECT_EQ(withMode.mode, "plan");
    EXPECT_EQ(withMode.model, "haiku");

    // Only an effort is no status line at all.
    StatusLine effortOnly;
    effortOnly.effort = "low";
    records->set("s1", transcriptWith(std::nullopt), effortOnly);
    shown.reset();
    EXPECT_FALSE(engine->snapshot().statusLines->count("p1"));
}

TEST_F(Fixture, RecordSessionsExpireAfterTenIdleMinutes) {
    records->set("s1", transcriptWith(std::nullopt));
    PanexAgent agent;
    agent.paneID = "p1";
    agent.agent = "claude";
    agent.sessionID = "s1";
    Date at = t0;
    engine->now = [&] { return at; };
    engine->recordSession(agent);
    at += 599s;
    engine->recordSession(agent);
    EXPECT_EQ(records->sessionsMade, 1);
    at += 600s;
    engine->recordSession(agent);
    EXPECT_EQ(records->sessionsMade, 2);

    engine->resetConversation(agent);
    EXPECT_TRUE(engine->transcript(agent)); // the default plugin ends a reset at once
    agent.sessionID.reset();
    engine->resetConversation(agent); // without a session: nothing happens
}

TEST(AttentionEngineStatics, TailAndMachineName) {
    EXPECT_EQ(AttentionEngine::tail("a\nb\n\n  ", 1), "b");
    EXPECT_EQ(AttentionEngine::tail("\n \n", 3), "");
    EXPECT_EQ(AttentionEngine::tail("a\nb\nc", 2), "b\nc");
    const std::string name = AttentionEngine::localMachineName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('.'), std::string::npos);
    EXPECT_EQ(name, text::lowercased(name));
}

} // namespace
} // namespace tolvan
