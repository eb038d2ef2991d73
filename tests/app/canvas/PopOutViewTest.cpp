// Pop-out windows without a window: what a pop-out of a space, a moved space or a pane shows and
// is titled, when it closes itself, what becoming key and closing do, where a new window opens;
// the pane cell's border, click and placement; and what a space canvas (pinned or not) shows.

#include "app/canvas/PopOutView.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/PaneCell.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/canvas/PopOutPlacement.hpp"
#include "app/canvas/SpaceCanvas.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <limits>

using namespace tolvan;
using apptest::TempDir;

namespace popoutview {

/// The pop-out fixture on machine A, whose p2 has no agent.
MachineSnapshot snapshot() {
    MachineSnapshot s = popoutfixture::studio("A");
    // Dropping the agent leaves the pane itself in t1's layout, so the tests have a pane that can
    // be drawn and selected with no agent behind it.
    s.agents.eraseIf([](const PanexAgent& agent) { return agent.paneID == "p2"; });
    return s;
}

// A fleet that runs without a daemon, built anew in each test that declares one. The order of the
// members matters: the fleet's initialiser reads dir and main, so both must stand above it, and on
// the way out the fleet goes first, while its directory still exists.
struct PopOutFleet {
    TempDir dir;
    // The queue is shared, because the fleet is handed it as well.
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet = apptest::offlineFleet(dir.path(), main, snapshot());

    // Counts what waits in the outbox, which is how the tests tell an action that sends something
    // from one that does nothing. The count runs on over a test, so one check can cover several
    // calls made before it.
    std::size_t commands() const { return fleet->outbox().entries.size(); }
};

// An origin for a Moved value in which just the workspace varies. The tab, neighbour, direction
// and ratio are fixed, and the index keeps its default, so a test that needs a particular place in
// a tab must set it itself.
PopOutOrigin originOf(const std::string& space) {
    PopOutOrigin origin;
    origin.workspace = space;
    origin.tab = "t1";
    origin.neighbor = "p1";
    origin.direction = "right";
    origin.ratio = 0.5;
    return origin;
}

// Checks two separate answers for one value: the face to draw, and whether the window should go
// away by itself. They are not the same question, since a closed face can belong to a window that
// stays open.
TEST(PopOutFaces, ContentTitleAndClosingFollowTheObjectAndItsMachine) {
    PopOutFleet f;
    f.fleet->add("B", Endpoint::local("unused")); // known, no snapshot yet
    struct Case {
        std::string name;
        PopOut popOut;
        PopOutFace::Content content;
        std::string title;
        std::string closedTitle;
        std::string closedSymbol;
        bool putBack;
        bool gone;
    };
    using C = PopOutFace::Content;
    // The last two columns are putBack and gone. putBack goes with the Moved case, even when its
    // space w9 no longer exists. gone needs a snapshot that lacks the space: w9 on A is gone,
    // while w1 on B, which has sent no snapshot, shows "Connecting to B" and stays. A closed pane
    // is not gone either.
    const std::vector<Case> cases = {
        {"space", PopOuts::Space{"A", "w1"}, C::space, "Build", "", "", false, false},
        {"moved", PopOuts::Moved{"A", "w2", originOf("w1")}, C::space, "Docs", "", "", true, false},
        {"pane", PopOuts::Pane{"A", "p4"}, C::pane, "writer", "", "", false, false},
        {"removed space", PopOuts::Space{"A", "w9"}, C::closed, "", "This space is closed",
         "xmark.square", false, true},
        {"removed moved space", PopOuts::Moved{"A", "w9", originOf("w1")}, C::closed, "",
         "This space is closed", "xmark.square", true, true},
        {"pane without agent", PopOuts::Pane{"A", "p2"}, C::closed, "", "This pane is closed",
         "xmark.square", false, false},
        {"closed pane", PopOuts::Pane{"A", "p9"}, C::closed, "", "This pane is closed",
         "xmark.square", false, false},
        {"machine before its snapshot", PopOuts::Space{"B", "w1"}, C::closed, "", "Connecting to B",
         "network", false, false},
        {"unknown machine", PopOuts::Pane{"Z", "p1"}, C::closed, "", "Connecting to Z", "network",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopOutFace face = PopOutFace::of(*f.fleet, c.popOut);
        EXPECT_EQ(face.content, c.content);
        EXPECT_EQ(face.title, c.title);
        EXPECT_EQ(face.closedTitle, c.closedTitle);
        EXPECT_EQ(face.closedSymbol, c.closedSymbol);
        EXPECT_EQ(face.putBack, c.putBack);
        // Asked apart from the face, because "Connecting to B" and "This space is closed" share
        // the closed content but differ here. Were the two merged, a window would vanish while its
        // machine is still connecting.
        EXPECT_EQ(PopOutFace::spaceGone(*f.fleet, c.popOut), c.gone);
    }
}

// The focus is worked out from the fleet's selection when the face is made, so a face taken
// earlier does not change. The test therefore makes a new one after each selection.
TEST(PopOutFaces, APaneIsDrawnFocusedOnlyWhileItIsTheSelectedAgent) {
    PopOutFleet f;
    const PopOut popOut = PopOuts::Pane{"A", "p4"};
    f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
    EXPECT_FALSE(PopOutFace::of(*f.fleet, popOut).focused);
    f.fleet->setSelectedAgent(AgentRef{"A", "p4"});
    EXPECT_TRUE(PopOutFace::of(*f.fleet, popOut).focused);
    EXPECT_EQ(PopOutFace::of(*f.fleet, popOut).pane, (AgentRef{"A", "p4"}));
}

TEST(PopOutFaces, ASpaceThatDisappearsAtTheNextSnapshotCountsAsGone) {
    PopOutFleet f;
    const PopOut popOut = PopOuts::Space{"A", "w2"};
    EXPECT_FALSE(PopOutFace::spaceGone(*f.fleet, popOut));
    MachineSnapshot without = snapshot();
    // This takes the last workspace away, which must be w2 for the test to hold. A workspace added
    // at the end of the fixture would be removed in its place.
    without.workspaces.pop_back();
    f.fleet->applySnapshot(without, "A");
    EXPECT_TRUE(PopOutFace::spaceGone(*f.fleet, popOut));
    // A pane pop-out of a closed pane stays, showing its closed view.
    EXPECT_FALSE(PopOutFace::spaceGone(*f.fleet, PopOuts::Pane{"A", "p4"}));
}

TEST(PopOutWindowEvents, BecomingKeyFocusesThePaneOrHandsTheSpaceTheKeyboard) {
    PopOutFleet f;
    // Starts on a screen other than home, so that a jump of the main window to the pane would show
    // in the check below.
    f.fleet->setScreen(Screen::overview);
    PopOutFace::becameKey(*f.fleet, PopOuts::Pane{"A", "p3"});
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p3"}));
    EXPECT_EQ(f.fleet->screen(), Screen::overview); // in place: the main window stays
    // The selection is p3, which lies in w1, so the window of w2 hands the keyboard to its own
    // pane p4.
    PopOutFace::becameKey(*f.fleet, PopOuts::Space{"A", "w2"});
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p4"}));
    // A space whose pane already holds the keyboard keeps it.
    PopOutFace::becameKey(*f.fleet, PopOuts::Pane{"A", "p1"});
    // The space that counts is the one the window shows, w1, and not the w2 of its origin. p1
    // already lies in w1, so the selection is left alone.
    PopOutFace::becameKey(*f.fleet, PopOuts::Moved{"A", "w1", originOf("w2")});
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p1"}));
}

TEST(PopOutWindowEvents, ClosingAMovedSpacePutsItBackUnlessTheAppQuits) {
    PopOutFleet f;
    // Three closings that must send nothing: a space and a pane that were not moved have no place
    // to return to, and a moved space stays out when the last argument says the app is quitting.
    // The count of 0 after them covers the three together.
    PopOutFace::closed(*f.fleet, PopOuts::Space{"A", "w2"}, false);
    PopOutFace::closed(*f.fleet, PopOuts::Pane{"A", "p4"}, false);
    PopOutFace::closed(*f.fleet, PopOuts::Moved{"A", "w2", originOf("w1")}, true);
    EXPECT_EQ(f.commands(), 0u);
    // The same value as the line before the check, with just the quitting flag turned off, so the
    // flag alone decides whether commands are queued.
    PopOutFace::closed(*f.fleet, PopOuts::Moved{"A", "w2", originOf("w1")}, false);
    EXPECT_GT(f.commands(), 0u);
}

// The window is 760 wide and centred on the point, with its top 12 above it, then shifted and
// shortened to suit the usable part of the screen. The first rectangle of a screen is its whole
// frame, the second what the panel leaves free.
TEST(PopOutPlacements, TheWindowOpensBesideThePointInsideItsScreen) {
    // Two screens side by side; the first has a 25-point panel at its top.
    const std::vector<ScreenFrames> screens = {
        {{0, 0, 1920, 1080}, {0, 25, 1920, 1055}},
        {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}},
    };
    struct Case {
        std::string name;
        ScreenPoint point;
        std::optional<std::size_t> main;
        std::optional<ScreenRect> placed;
    };
    // For (960, 300), x is 960 - 380 = 580 and y is 300 - 12 = 288. At 1820 the left edge would be
    // 1440 and is pulled back to 1920 - 760 = 1160; at 50 it would be -330 and becomes 0. A top at
    // 588 leaves 1080 - 588 = 492 of height. At 868 just 212 remain, yet the height does not drop
    // below 360. Under the panel, 5 - 12 = -7 becomes 25.
    const std::vector<Case> cases = {
        {"middle", {960, 300}, 0, ScreenRect{580, 288, 760, 720}},
        {"100 from the right edge", {1820, 300}, 0, ScreenRect{1160, 288, 760, 720}},
        {"near the left edge", {50, 300}, 0, ScreenRect{0, 288, 760, 720}},
        {"200 above the bottom", {960, 880}, 0, ScreenRect{580, 868, 760, 360}},
        {"under the panel", {960, 5}, 0, ScreenRect{580, 25, 760, 720}},
        {"short room", {960, 600}, 0, ScreenRect{580, 588, 760, 492}},
        {"second screen", {2000, 100}, 0, ScreenRect{1920, 88, 760, 720}},
        {"off every screen: the main one", {-500, 300}, 1, ScreenRect{1920, 288, 760, 720}},
        {"off every screen, no main", {-500, 300}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopOutPlacement::place(c.point, screens, c.main), c.placed);
    }
    // With an empty list the main index 0 has no screen behind it, so the index must be checked
    // against the list before it is used.
    EXPECT_EQ(PopOutPlacement::place({10, 10}, {}, 0), std::nullopt);
}

// The point is taken once: a successful placement clears it, so a second window does not open on
// top of the first. A failed one leaves it for the next try.
TEST(PopOutPlacements, ThePointIsUsedByOneWindowAndKeptWhileNoScreenTakesIt) {
    const std::vector<ScreenFrames> screens = {{{0, 0, 1000, 800}, {0, 0, 1000, 800}}};
    // The point is static state shared by the whole test program, so one left by another test has
    // to be cleared before the first check.
    PaneDragState::popOutPoint.reset();
    EXPECT_EQ(PopOutPlacement::take(screens, 0), std::nullopt);
    PaneDragState::popOutPoint = ScreenPoint{500, 100};
    EXPECT_EQ(PopOutPlacement::take({}, 0), std::nullopt);
    EXPECT_TRUE(PaneDragState::popOutPoint);
    // x is 500 - 380 = 120 and y is 100 - 12 = 88. The screen is 800 high, which leaves 712
    // instead of the usual 720.
    EXPECT_EQ(PopOutPlacement::take(screens, 0), (ScreenRect{120, 88, 760, 712}));
    EXPECT_FALSE(PaneDragState::popOutPoint);
    EXPECT_EQ(PopOutPlacement::take(screens, 0), std::nullopt);
}

TEST(PaneCells, TheBorderMarksTheFocusedPaneInThePalettesColours) {
    ThemePalette light;
    light.id = "paper";
    light.isLight = true;
    ThemePalette dark;
    dark.id = "night";
    dark.isLight = false;
    // This palette is dark like "night", so the flag cannot tell the two apart; the unfocused
    // border has to look at the id first.
    ThemePalette matrix;
    matrix.id = "matrix";
    matrix.isLight = false;
    struct Case {
        bool focused;
        const ThemePalette* palette;
        PaneCellBorder border;
    };
    // Focus decides before the palette does: light and matrix get the same accent border.
    // Unfocused, matrix takes the text colour where another dark palette takes white and a light
    // one black.
    for (const Case& c : std::vector<Case>{{true, &light, {"accent", 1, 1.5}},
                                           {true, &matrix, {"accent", 1, 1.5}},
                                           {false, &matrix, {"text", 0.1, 1}},
                                           {false, &light, {"black", 0.1, 1}},
                                           {false, &dark, {"white", 0.1, 1}}})
        EXPECT_EQ(PaneCellFace::border(c.focused, *c.palette), c.border) << c.palette->id;
}

TEST(PaneCells, AClickSelectsInPlaceInAPopOutAndNavigatesElsewhere) {
    using Click = PaneCellFace::Click;
    // A true first argument, the cell that already has the focus, wins over the second, so
    // clicking the focused cell does nothing in either kind of window.
    EXPECT_EQ(PaneCellFace::click(true, true), Click::none);
    EXPECT_EQ(PaneCellFace::click(true, false), Click::none);
    EXPECT_EQ(PaneCellFace::click(false, true), Click::focusInPlace);
    EXPECT_EQ(PaneCellFace::click(false, false), Click::show);

    PopOutFleet f;
    f.fleet->setScreen(Screen::overview);
    // Carries out in the fleet what click chose. The selection moves to p3 and its tab t2 becomes
    // the one shown for w1, while the overview stays up.
    PaneCellFace::perform(*f.fleet, {"A", "p3"}, Click::focusInPlace);
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p3"}));
    EXPECT_EQ(f.fleet->screen(), Screen::overview);
    EXPECT_EQ(f.fleet->shownTab("A", "w1"), "t2"); // remembered for its space
    // A pane without an agent changes nothing.
    PaneCellFace::perform(*f.fleet, {"A", "p2"}, Click::focusInPlace);
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p3"}));
    // Show differs from focusInPlace in the screen: it selects p4 and also brings the main window
    // home.
    PaneCellFace::perform(*f.fleet, {"A", "p4"}, Click::show);
    EXPECT_EQ(f.fleet->selectedAgent(), (AgentRef{"A", "p4"}));
    EXPECT_EQ(f.fleet->screen(), Screen::home);
}

TEST(PaneCells, TheFaceShowsThePaneAsTheFleetKnowsIt) {
    PopOutFleet f;
    PaneCellFace face = PaneCellFace::of(*f.fleet, {"A", "p4"});
    EXPECT_TRUE(face.hasAgent);
    EXPECT_EQ(face.title, "writer");
    EXPECT_EQ(face.detail, "Claude Code · A · Docs");
    EXPECT_EQ(face.status, "working");
    EXPECT_EQ(face.statusColour, "working");
    PaneCellFace empty = PaneCellFace::of(*f.fleet, {"A", "p2"});
    EXPECT_FALSE(empty.hasAgent);
    // Without an agent there is no title to show.
    EXPECT_EQ(empty.title, "");
    EXPECT_EQ(PaneCellFace::padding("ultracompact"), 6);
    EXPECT_EQ(PaneCellFace::padding("roomy"), 8);
}

TEST(PaneCells, ACellShowsItsTerminalWhileAskedAndAShellPaneAlways) {
    TempDir dir;
    MachineSnapshot shells = snapshot();
    // The flag is set in the snapshot before the fleet is built from it, which is why this test
    // does not use PopOutFleet, whose snapshot is fixed.
    for (PanexAgent& agent : shells.agents)
        if (agent.paneID == "p3")
            agent.shell = true;
    std::unique_ptr<Fleet> fleet =
        apptest::offlineFleet(dir.path(), std::make_shared<ManualMainQueue>(), shells);
    // Reads the fleet anew at each call, so the same lambda sees the state before and after the
    // toggles below.
    const auto shows = [&](const char* pane) {
        return PaneCellFace::showsTerminal(*fleet, {"A", pane});
    };
    EXPECT_FALSE(shows("p4")) << "an agent's cell shows its conversation";
    EXPECT_TRUE(shows("p3")) << "a shell has no conversation";
    EXPECT_FALSE(shows("p2")) << "a pane the fleet knows no agent of";
    EXPECT_FALSE(shows("p9")) << "a pane the fleet does not know";
    // The toggle names no pane and works on the one shown, so p4 has to be shown first. The second
    // toggle takes the request back.
    fleet->show({"A", "p4"});
    fleet->toggleTerminal();
    EXPECT_TRUE(shows("p4")) << "asked for";
    fleet->toggleTerminal();
    EXPECT_FALSE(shows("p4"));
}

TEST(PaneCells, OnlyTheFocusedCellHoldsTheFullReplyArea) {
    // A waiting agent's cell is light too: its question and choices stand in the light area.
    EXPECT_EQ(PaneLightReply::form(true), PaneReplyForm::full);
    EXPECT_EQ(PaneLightReply::form(false), PaneReplyForm::light);
    // The line keeps room for a few words beside the send face (60 wide), else the face goes
    // below it: 28 of padding, 12 ems of line, 10 between.
    EXPECT_TRUE(PaneLightReply::sendBeside(28 + 156 + 10 + 60, 13, 60));
    // The line needs 12 × 13 = 156, so the least width is 28 + 156 + 10 + 60 = 254. At 253 the
    // face goes below.
    EXPECT_FALSE(PaneLightReply::sendBeside(28 + 156 + 10 + 59, 13, 60));
    // With a font size of 16 the line needs 12 × 16 = 192 and the whole 290, so the same 254 are
    // now too few.
    EXPECT_FALSE(PaneLightReply::sendBeside(28 + 156 + 10 + 60, 16, 60));
}

TEST(PaneCells, TheLightReplyAreaReadsTheDraftsFirstLineElseThePlaceholder) {
    Attachment file;
    file.id = "a1";
    file.name = "notes.txt";
    const std::string placeholder = "Message Claude Code…";
    struct Case {
        const char* name;
        std::optional<Draft> draft;
        PaneLightReply expected;
    };
    // After the text come three flags: the text is the placeholder, there is more than the line
    // shown, there is something to send. "first\nsecond" reads as "first" with more to come, while
    // blank lines after the first do not count as more. A file alone keeps the placeholder but
    // sets the other two, so it can be sent without a word typed.
    const std::vector<Case> cases{
        {"no draft yet", std::nullopt, {placeholder, true, false, false}},
        {"empty draft", Draft{"", {}}, {placeholder, true, false, false}},
        {"white space only", Draft{" \n\t \n", {}}, {placeholder, true, false, false}},
        {"one line", Draft{"tidy the notes", {}}, {"tidy the notes", false, false, true}},
        {"trimmed", Draft{"  tidy the notes \n", {}}, {"tidy the notes", false, false, true}},
        {"blank lines before the first",
         Draft{"\n  \nfirst\nsecond", {}},
         {"first", false, true, true}},
        {"a second line follows", Draft{"first\nsecond", {}}, {"first", false, true, true}},
        {"only blank lines follow", Draft{"first\n\n  ", {}}, {"first", false, false, true}},
        {"a line and a file", Draft{"see this", {file}}, {"see this", false, true, true}},
        {"a file alone", Draft{"", {file}}, {placeholder, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneLightReply::of(c.draft, placeholder), c.expected) << c.name;
}

TEST(PaneCells, AWaitingAgentsLightAreaShowsItsQuestionsLineAndItsChoices) {
    // Builds the queue's entry for p1 from the parts that vary: the kind, what the agent has
    // pending, and the menu and question read from its screen. The other values are the same for
    // each case.
    auto item = [](AttentionKind kind, std::optional<Pending> pending,
                   std::vector<std::string> menu, std::optional<std::string> screenQuestion) {
        Card card;
        card.machine = "A";
        card.paneID = "p1";
        card.pending = std::move(pending);
        return AttentionEntry{"A",
                              AttentionItem(kind, {"A", "p1", 1, kind, "h"}, card, std::nullopt, 1,
                                            1, true, std::move(menu), std::move(screenQuestion))};
    };
    PendingQuestion asked;
    Question question;
    // Two lines, so that a cell which showed the whole text instead of the first line would fail.
    question.text = "Which database?\nThe store needs one.";
    question.options = {QuestionOption{"Postgres", std::nullopt},
                        QuestionOption{"SQLite", std::nullopt}};
    asked.questions.push_back(question);
    // Copies of the plain question, each changed in one way. The second is taken from asked and
    // not from many, so the number of questions is tested without the multiple choice.
    PendingQuestion many = asked;
    many.questions.front().multiSelect = true;
    PendingQuestion two = asked;
    two.questions.push_back(question);
    PendingPermission permission;
    permission.tool = "Bash";
    permission.detail = "rm -rf build";
    PendingPlan plan;
    plan.plan = "Split the store\n- read\n- write";
    struct Case {
        const char* name;
        std::optional<AttentionEntry> entry;
        std::optional<PaneWaitingLine> expected;
    };
    // Choices are offered where one press can answer: a single question with one pick, a
    // permission or a plan. Several picks or two questions leave the list empty, and the answer
    // needs the full reply area. The true after the plan's choices marks that it has steps beyond
    // the line shown.
    const std::vector<Case> cases{
        {"nothing waits", std::nullopt, std::nullopt},
        {"a question's first line and its options",
         item(AttentionKind::question, Pending{asked}, {}, std::nullopt),
         PaneWaitingLine{"Which database?", {"Postgres", "SQLite"}}},
        {"a question read from the screen with its menu",
         item(AttentionKind::question, std::nullopt, {"Yes", "No"}, "Proceed?"),
         PaneWaitingLine{"Proceed?", {"Yes", "No"}}},
        {"a permission's tool and detail with the fixed choices",
         item(AttentionKind::permission, Pending{permission}, {}, std::nullopt),
         PaneWaitingLine{"Bash: rm -rf build", permissionChoices()}},
        {"a plan's first line, its steps left to the full strip",
         item(AttentionKind::plan, Pending{plan}, {}, std::nullopt),
         PaneWaitingLine{"Split the store", planChoices(), true}},
        {"several choices picked at once: the line alone",
         item(AttentionKind::question, Pending{many}, {}, std::nullopt),
         PaneWaitingLine{"Which database?", {}}},
        {"two questions: the first one's line alone",
         item(AttentionKind::question, Pending{two}, {}, std::nullopt),
         PaneWaitingLine{"Which database?", {}}},
        {"no question: what the queue calls it, no choices",
         item(AttentionKind::finished, std::nullopt, {}, std::nullopt),
         PaneWaitingLine{std::string(menuLabel(AttentionKind::finished)), {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneWaitingLine::of(c.entry), c.expected) << c.name;
}

TEST(PaneCells, AShortCellKeepsItsReplyAreaAndDropsWhatMattersLeastFirst) {
    // The light area's parts: the question 20 high, the choices 30, the box 40, 6 apart.
    struct Case {
        const char* name;
        double available, question, choices;
        PaneLightParts expected;
    };
    // The flags are question, choices, box. The three need 20 + 6 + 30 + 6 + 40 = 102, so 101
    // drops the box. Question and choices need 56, so 55 drops the question and keeps the choices.
    // A question without choices has nothing to give way to and stays at 30, where the box would
    // need 66. With nothing waiting the box is kept even at 10.
    const std::vector<Case> parts{
        {"room for all", 20 + 6 + 30 + 6 + 40, 20, 30, {true, true, true}},
        {"the box goes first", 20 + 6 + 30 + 6 + 39, 20, 30, {true, true, false}},
        {"then the question's line", 20 + 6 + 29, 20, 30, {false, true, false}},
        {"nothing waits: the box stays however short", 10, 0, 0, {true, true, true}},
        {"a question without choices keeps its line", 30, 20, 0, {true, true, false}},
    };
    for (const Case& c : parts)
        EXPECT_EQ(PaneLightParts::of(c.available, c.question, c.choices, 40, 6), c.expected)
            << c.name;
    // Below the title: the rows need 30 above the reply area, the detail line 16 and 8.
    struct Room {
        const char* name;
        double below, reply;
        PaneCellRoom expected;
    };
    // The flags are rows, then detail. What counts is the height left above the reply area: 80 -
    // 50 = 30 just holds the rows, 79 - 55 = 24 just holds the detail line with its 8, and 70 - 50
    // = 20 holds neither. A reply area taller than the cell leaves -10, which must come out as no
    // room.
    const std::vector<Room> rooms{
        {"a tall cell", 300, 50, {true, true}},
        {"rows just fit", 80, 50, {true, true}},
        {"too short for rows, room for the detail", 79, 55, {false, true}},
        {"too short for either", 70, 50, {false, false}},
        {"the reply area taller than the cell", 40, 50, {false, false}},
    };
    for (const Room& c : rooms)
        EXPECT_EQ(PaneCellRoom::of(c.below, c.reply, 30, 16, 8), c.expected) << c.name;
}

TEST(PaneCells, ALightAreasChoicesWrapToTheLinesTheCellHoldsAndShareTheLastOne) {
    using Chip = PaneChoiceFlow::Chip;
    // An expected chip is its line, its x and its width, and the number after the chips is the
    // count of lines, 0 when there are no choices.
    struct Case {
        const char* name;
        std::vector<double> widths;
        double row;
        int maxLines;
        PaneChoiceFlow expected;
    };
    // Chips stand 6 apart. 80 + 6 + 70 = 156 fits in 160, and the next 60 starts a line; 77 + 6 +
    // 77 = 160 still fits. When the last allowed line is too full, narrow chips keep their width
    // and the others share the rest: 30, 90 and 100 in 160 leave 160 - 12 - 30 = 118, so 59 for
    // each wide one. Likewise two chips of 100 get (160 - 6) / 2 = 77.
    const std::vector<Case> flows{
        {"all on one line at their widths",
         {50, 40, 30},
         200,
         3,
         {{{0, 0, 50}, {0, 56, 40}, {0, 102, 30}}, 1}},
        {"the one that does not fit starts a second line",
         {80, 70, 60},
         160,
         3,
         {{{0, 0, 80}, {0, 86, 70}, {1, 0, 60}}, 2}},
        {"a chip wider than the row takes the row alone",
         {250, 40},
         200,
         3,
         {{{0, 0, 200}, {1, 0, 40}}, 2}},
        {"one line: the narrow chip keeps its width, the wide ones shrink alike",
         {30, 90, 100},
         160,
         1,
         {{{0, 0, 30}, {0, 36, 59}, {0, 101, 59}}, 1}},
        {"the last line allowed holds the rest",
         {100, 100, 100},
         160,
         2,
         {{{0, 0, 100}, {1, 0, 77}, {1, 83, 77}}, 2}},
        {"no choices", {}, 160, 2, {{}, 0}},
        {"a chip that fits exactly stays in the line",
         {77, 77},
         160,
         2,
         {{{0, 0, 77}, {0, 83, 77}}, 1}},
        // A reply strip's follow-ups: as many lines as they need, every one inside the row.
        {"no line limit: each line fills before the next starts",
         {40, 60, 90, 110, 70},
         160,
         std::numeric_limits<int>::max(),
         {{{0, 0, 40}, {0, 46, 60}, {1, 0, 90}, {2, 0, 110}, {3, 0, 70}}, 4}},
        {"no line limit: a follow-up wider than the row takes it alone",
         {30, 400, 30},
         160,
         std::numeric_limits<int>::max(),
         {{{0, 0, 30}, {1, 0, 160}, {2, 0, 30}}, 3}},
    };
    for (const Case& c : flows)
        EXPECT_EQ(PaneChoiceFlow::of(c.widths, c.row, 6, c.maxLines), c.expected) << c.name;

    // In a cell: the question 20 high, chips 24 high and 6 apart that need two lines of a row
    // 160 wide, the box 40, the parts 6 apart. The box, then the question, give way to the
    // second line.
    const std::vector<double> chips{80, 70, 60};
    struct Fit {
        const char* name;
        double available;
        PaneLightParts parts;
        int lines;
    };
    // 126 holds everything and 125 drops the box. The question and two lines need 20 + 6 + 54 =
    // 80, so 79 drops the question while both lines stay. At 40 the 54 of two lines no longer fit
    // and the flow is done again with one line. At 10 not even 24 fit, but one line is kept so the
    // agent can still be answered.
    const std::vector<Fit> fits{
        {"room for all", 20 + 6 + 54 + 6 + 40, {true, true, true}, 2},
        {"the box goes before the second line", 20 + 6 + 54 + 6 + 39, {true, true, false}, 2},
        {"then the question's line", 20 + 6 + 53, {false, true, false}, 2},
        {"one line's height: the chips share it", 40, {false, true, false}, 1},
        {"less than a line: one line still", 10, {false, true, false}, 1},
    };
    for (const Fit& c : fits) {
        // After the available height come the question's height, the chips' widths, the row's
        // width, a chip's height, the gap between chips, the box's height and the gap between the
        // parts. Both gaps are 6 here, so a mix-up of the two would not show.
        const PaneLightLayout layout =
            PaneLightLayout::of(c.available, 20, chips, 160, 24, 6, 40, 6);
        EXPECT_EQ(layout.parts, c.parts) << c.name;
        EXPECT_EQ(layout.choices.lines, c.lines) << c.name;
        EXPECT_DOUBLE_EQ(layout.choicesHeight, c.lines * 24 + (c.lines - 1) * 6) << c.name;
        // Squeezing makes chips narrower but drops none. The check also has to stop the case
        // early, since a shorter list would pass the loop below unnoticed.
        ASSERT_EQ(layout.choices.chips.size(), chips.size()) << c.name;
        // Three chips on one line share 160 - 12 = 148, which is 49.33… each. Such widths do not
        // add up exactly in floating point, hence the small allowance at the row's edge.
        for (const Chip& chip : layout.choices.chips)
            EXPECT_LE(chip.x + chip.width, 160 + 1e-9) << c.name;
    }
}

TEST(PanePlacements, CellsRestInTheirFrameLessTheGapAndFollowThePointerWhenHeld) {
    UnitFrame right{"p2", 0.5, 0, 0.5, 1};
    // Half the gap comes off each side: x is 400 + 4 = 404 and the width 400 - 8 = 392, so two
    // neighbours end up a whole gap of 8 apart.
    EXPECT_EQ(PanePlacement::rest(right, 800, 600, 8), (PanePlacement{404, 4, 392, 592}));
    UnitFrame sliver{"p5", 0, 0, 0.001, 1};
    // The frame is 0.001 × 800 = 0.8 wide, less than the gap taken from it. The width stops at 0,
    // as a negative one could not be drawn.
    EXPECT_EQ(PanePlacement::rest(sliver, 800, 600, 8).width, 0);
    // Quarters of an odd width: whole-point edges, no gap wider or narrower than a point off.
    double lastEdge = 0;
    // A quarter of 493 is 123.25, so the inner edges fall between points and have to be rounded.
    // Rounding may move an edge, which is why the gap is allowed to be 7 to 9.
    for (int column = 0; column < 4; ++column) {
        PanePlacement cell = PanePlacement::rest({"p", column / 4.0, 0, 0.25, 1}, 493, 600, 8);
        EXPECT_EQ(cell.x, std::round(cell.x)) << column;
        EXPECT_EQ(cell.width, std::round(cell.width)) << column;
        if (column > 0)
            EXPECT_NEAR(cell.x - lastEdge, 8, 1) << column;
        // Set after the check, so that the next column is measured against this one's right edge.
        lastEdge = cell.x + cell.width;
    }
    // The last cell also keeps half a gap, 4, free at the window's right side.
    EXPECT_LE(lastEdge, 493 - 4);
    EXPECT_EQ(PanePlacement::gap("ultracompact"), 6);
    EXPECT_EQ(PanePlacement::gap("compact"), 8);
    PanePlacement card{0, 0, 400, 300};
    // The last two arguments are where in the card it was grabbed, as fractions of its size: 0.25
    // × 400 = 100 and 0.1 × 300 = 30. The card's corner is then 500 - 100 = 400 and 200 - 30 =
    // 170, so the grabbed spot stays under the pointer and the size does not change.
    EXPECT_EQ(card.held(500, 200, 0.25, 0.1), (PanePlacement{400, 170, 400, 300}));
}

TEST(SpaceCanvases, APinnedCanvasShowsItsSpaceWhateverTheMainWindowSelects) {
    PopOutFleet f;
    // Puts the main window on p4 in w2, and the next line covers it with the overview, so a pinned
    // canvas that followed either would fail below.
    f.fleet->show(AgentRef{"A", "p4"});
    f.fleet->setScreen(Screen::overview);
    SpaceCanvasFace pinned = SpaceCanvasFace::of(*f.fleet, SpaceCanvasFace::Pinned{"A", "w1"});
    EXPECT_TRUE(pinned.active);
    EXPECT_EQ(pinned.space, "w1");
    EXPECT_EQ(pinned.content, SpaceCanvasFace::Content::layout);
    ASSERT_EQ(pinned.visibleTabs.size(), 2u);
    EXPECT_TRUE(pinned.toolbar());
    EXPECT_EQ(pinned.currentTab, "t1"); // the space's first tab
    ASSERT_TRUE(pinned.layout);
    EXPECT_EQ(pinned.layout->tabID, "t1");
    EXPECT_EQ(pinned.focusedPane, "p1"); // the tab's first pane: the selection is elsewhere
    // p2 has no agent in this snapshot, but it is a pane of the tab shown, and that is enough for
    // it to be the focused one.
    f.fleet->setSelectedAgent(AgentRef{"A", "p2"});
    EXPECT_EQ(SpaceCanvasFace::of(*f.fleet, SpaceCanvasFace::Pinned{"A", "w1"}).focusedPane, "p2");

    SpaceCanvasFace main = SpaceCanvasFace::of(*f.fleet, std::nullopt);
    EXPECT_FALSE(main.active); // the overview is shown
    // The main canvas still stands on w2, where show took it, although the selection has since
    // become p2 of w1.
    EXPECT_EQ(main.space, "w2");
    EXPECT_FALSE(main.toolbar());
}

TEST(SpaceCanvases, AHeldLayoutWinsAndATabPassingIntoItLeavesTheStrip) {
    PopOutFleet f;
    // p3 is moving into t1 beside p1: t1 is held with all three panes.
    TabLayout t1 = *f.fleet->layout("A", "t1");
    // The change is made to a copy, so the fleet's own t1 keeps its two panes and the count of
    // three at the end can come from the held layout alone.
    t1.panes.push_back(PaneFrame{"p3", {}});
    f.fleet->layoutHold.hold(t1, "A");
    f.fleet->setSelectedAgent(AgentRef{"A", "p3"}); // would show t2
    SpaceCanvasFace face = SpaceCanvasFace::of(*f.fleet, SpaceCanvasFace::Pinned{"A", "w1"});
    // p3 was the one pane of t2 and now counts as part of the held t1, so t2 would be an empty
    // button. With one tab left there is no toolbar either.
    ASSERT_EQ(face.visibleTabs.size(), 1u);
    EXPECT_EQ(face.visibleTabs.front().tabID, "t1");
    EXPECT_FALSE(face.toolbar());
    EXPECT_EQ(face.currentTab, "t1");
    ASSERT_TRUE(face.layout);
    EXPECT_EQ(face.layout->panes.size(), 3u);
}

TEST(SpaceCanvases, EmptyStatesWithoutAMachineSpaceOrLayout) {
    TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    // The temporary stream closes at the end of this statement, so the file is there and complete
    // when the configuration is read on the next line.
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet empty(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    SpaceCanvasFace none = SpaceCanvasFace::of(empty, std::nullopt);
    EXPECT_EQ(none.content, SpaceCanvasFace::Content::pickSpace);
    EXPECT_EQ(none.emptyState().title, "Pick a space");
    EXPECT_EQ(none.emptyState().description, "Or press Ctrl+J for the next agent that needs you.");

    // A space whose tabs have no layout yet: the selected pane alone in the main window,
    // "Nothing in this space" when pinned.
    MachineSnapshot bare = snapshot();
    // The tabs and panes stay in the snapshot and just their layouts are gone. Applying it
    // replaces the layouts this fleet was built with.
    bare.layouts = std::vector<TabLayout>{};
    PopOutFleet f;
    f.fleet->applySnapshot(bare, "A");
    f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
    SpaceCanvasFace home = SpaceCanvasFace::of(*f.fleet, std::nullopt);
    EXPECT_EQ(home.content, SpaceCanvasFace::Content::selectedPane);
    EXPECT_EQ(home.pane, (AgentRef{"A", "p1"}));
    // The pin names w2 while the selected p1 lies in w1. A pinned canvas does not borrow that pane
    // as the main window's does, so it has nothing to show.
    SpaceCanvasFace pinned = SpaceCanvasFace::of(*f.fleet, SpaceCanvasFace::Pinned{"A", "w2"});
    EXPECT_EQ(pinned.content, SpaceCanvasFace::Content::nothing);
    EXPECT_EQ(pinned.emptyState().title, "Nothing in this space");
}

TEST(SpaceCanvases, TheSelectedPaneAloneIsTheOneCellHoldingItsWholeView) {
    // t1 holds p1 and p2, t2 holds p3 alone, t3 (space w2) holds p4 alone.
    struct Case {
        const char* name;
        std::optional<AgentRef> selected;
        std::optional<AgentRef> lone;
    };
    const Case cases[] = {
        {"a tab of two panes has no lone cell", AgentRef{"A", "p1"}, std::nullopt},
        {"a tab of one pane is the selected pane's cell", AgentRef{"A", "p3"}, AgentRef{"A", "p3"}},
        {"another space's one-pane tab too", AgentRef{"A", "p4"}, AgentRef{"A", "p4"}},
        {"nothing selected: no cell is the selected pane's", std::nullopt, std::nullopt},
    };
    // A new fleet for each case, because show leaves a space and a tab behind that the case with
    // no selection would otherwise inherit.
    for (const Case& c : cases) {
        PopOutFleet f;
        if (c.selected)
            f.fleet->show(*c.selected);
        else
            f.fleet->setSelectedAgent(std::nullopt);
        const SpaceCanvasFace face = SpaceCanvasFace::of(*f.fleet, std::nullopt);
        // lonePane gives back the pane asked about when it is the one pane drawn, and nothing
        // otherwise. The cells are drawn in either case, which the next check holds apart.
        EXPECT_EQ(face.lonePane(f.fleet->selectedAgent()), c.lone) << c.name;
        EXPECT_TRUE(face.drawsCells()) << c.name;
    }

    // A one-pane tab whose pane is another than the selection (a held tab shown meanwhile).
    PopOutFleet f;
    f.fleet->show(AgentRef{"A", "p3"});
    SpaceCanvasFace face = SpaceCanvasFace::of(*f.fleet, std::nullopt);
    // The face was made while p3 was selected and is asked about other panes. Both the machine and
    // the pane must match, since two machines may use the same pane id.
    EXPECT_FALSE(face.lonePane(AgentRef{"A", "p1"}));
    EXPECT_FALSE(face.lonePane(AgentRef{"B", "p3"})) << "the same pane id on another machine";

    // No layout yet: the selected pane alone; nothing to draw without a selection.
    MachineSnapshot bare = snapshot();
    bare.layouts = std::vector<TabLayout>{};
    // The same fleet goes on with its layouts taken away, so the face below has to be made again;
    // the old one still describes t2.
    f.fleet->applySnapshot(bare, "A");
    f.fleet->setSelectedAgent(AgentRef{"A", "p1"});
    face = SpaceCanvasFace::of(*f.fleet, std::nullopt);
    ASSERT_EQ(face.content, SpaceCanvasFace::Content::selectedPane);
    EXPECT_EQ(face.lonePane(f.fleet->selectedAgent()), (AgentRef{"A", "p1"}));
    EXPECT_TRUE(face.drawsCells());
    // Without cells to draw there is no lone pane, even though p1 is still selected in the fleet.
    face = SpaceCanvasFace::of(*f.fleet, SpaceCanvasFace::Pinned{"A", "w2"});
    EXPECT_FALSE(face.drawsCells()) << "Nothing in this space";
    EXPECT_FALSE(face.lonePane(f.fleet->selectedAgent()));
}

TEST(SpaceCanvases, TabButtonsNameTheirTab) {
    PanexTab tab{"t7", "w1", 3, "", {}, 2};
    EXPECT_EQ(tabButtonText(tab), "3");
    EXPECT_EQ(tabButtonHelp(tab), "Tab 3 · 2 panes. Drop a pane here to move it into this tab.");
    // The help counts the panes in words, so one pane must read "1 pane" without the plural.
    tab.paneCount = 1;
    EXPECT_EQ(tabButtonHelp(tab), "Tab 3 · 1 pane. Drop a pane here to move it into this tab.");
    // Once a tab has a label, the button shows it in place of the number 3.
    tab.label = "tests";
    EXPECT_EQ(tabButtonText(tab), "tests");
}

} // namespace popoutview
