// Answering numbered menus through a fake pane: which keys, text and prompts go out, and when
// Enter is held back.

#include "AnswerFixtures.hpp"
#include "FakeTransport.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

using namespace tolvan;
using tolvan::testing::choose;
using tolvan::testing::FakeTransport;

namespace {

// The cursor stands on option 1. In the tests below "yes" resolves to 1, "allow for session" to 2
// and "No" to 3.
const std::string permissionScreen = " Bash command\n\n   make test\n\n Do you want to proceed?\n"
                                     " ❯ 1. Yes\n   2. Yes, and don't ask again\n   3. No\n";

using Log = std::vector<std::string>;

} // namespace

TEST(AgentMenuAnswer, ScopesAreRefusedBeforeAnythingHappens) {
    FakeTransport pane;
    // The context carries a scope and is finished as well. A finished turn would otherwise send
    // "yes" as a prompt, so the refusal proves that the scope is checked first; the empty log
    // shows that not even a read came before it.
    AgentAnswerContext context = choose("yes");
    context.selectionScope = MenuSelectionScope::session;
    context.isFinished = true;
    EXPECT_EQ(
        AgentMenuAnswer::submit(context, pane, std::nullopt),
        AgentAnswerSubmission::rejected("This answer does not support an application scope."));
    EXPECT_TRUE(pane.log.empty());
}

TEST(AgentMenuAnswer, FinishedTurnsBecomePrompts) {
    FakeTransport pane;
    // With the turn finished there is no menu to look for, so the screen is never read: choice and
    // text are joined by a newline and go out as one prompt.
    AgentAnswerContext context = choose("Red", "and make it bright");
    context.isFinished = true;
    EXPECT_EQ(AgentMenuAnswer::submit(context, pane, std::nullopt),
              AgentAnswerSubmission::submitted("prompt", false));
    EXPECT_EQ(pane.log, (Log{"prompt Red\nand make it bright"}));

    FakeTransport empty;
    // Neither choice nor text is set, which would leave an empty prompt; it is refused before the
    // pane is touched.
    AgentAnswerContext nothing;
    nothing.isFinished = true;
    EXPECT_EQ(AgentMenuAnswer::submit(nothing, empty, std::nullopt),
              AgentAnswerSubmission::rejected("nothing to send"));
    EXPECT_TRUE(empty.log.empty());
}

// With no screen passed in, submit reads one, finds the option and types its number. It then
// pauses and reads again, because the digit alone may already have moved the form on. Here the
// second read shows the same menu, so Enter is still needed.
TEST(AgentMenuAnswer, TypesTheNumberAndConfirmsOnAnUnchangedScreen) {
    FakeTransport pane;
    pane.screens = {permissionScreen};
    EXPECT_EQ(AgentMenuAnswer::submit(choose("allow for session"), pane, std::nullopt),
              AgentAnswerSubmission::submitted("menu 2", true));
    EXPECT_EQ(pane.log, (Log{"read", "keys 2", "pause 0.35", "read", "keys enter"}));
}

TEST(AgentMenuAnswer, NoEnterWhenTheFormMovedOn) {
    // Both questions offer the same labels and differ in the counter alone. Typing 2 answers
    // question 2 and brings up question 3 with its cursor on Small, so an Enter sent now would
    // answer that one with Small unasked.
    std::string q2 = " Question 2/3\n Size?\n\n ❯ 1. Small\n   2. Large\n";
    std::string q3 = " Question 3/3\n Size?\n\n ❯ 1. Small\n   2. Large\n";
    FakeTransport pane;
    pane.screens = {q3};
    AgentMenuAnswer::submit(choose("Large"), pane, q2);
    EXPECT_EQ(pane.sent(), (Log{"keys 2"}));

    // A cursor move on the same question confirms once.
    FakeTransport same;
    // The text differs from q2 because the cursor moved to Large, but the counter still says 2/3.
    // Comparing whole screens would take this for a new question and leave the choice unconfirmed.
    same.screens = {" Question 2/3\n Size?\n\n   1. Small\n ❯ 2. Large\n"};
    AgentMenuAnswer::submit(choose("Large"), same, q2);
    EXPECT_EQ(same.sent(), (Log{"keys 2", "keys enter"}));
}

TEST(AgentMenuAnswer, AnUnreadableScreenAfterTypingHoldsBackEnter) {
    FakeTransport pane;
    pane.screens = {permissionScreen};
    // The first read finds the menu and the second, after the digit, fails. Without it nobody can
    // tell whether the form moved on, so Enter is withheld. The digit has already gone out, so the
    // result is still a submission and not an error.
    pane.readsBeforeFailure = 1;
    EXPECT_EQ(AgentMenuAnswer::submit(choose("yes"), pane, std::nullopt),
              AgentAnswerSubmission::submitted("menu 1", true));
    EXPECT_EQ(pane.sent(), (Log{"keys 1"}));
}

// Before the first key nothing has been changed in the pane, so the read error reaches the caller
// as an exception, unlike a failure after typing.
TEST(AgentMenuAnswer, ReadFailuresBeforeTypingPassThrough) {
    FakeTransport pane;
    pane.readsBeforeFailure = 0;
    EXPECT_THROW(AgentMenuAnswer::submit(choose("yes"), pane, std::nullopt), std::runtime_error);
    EXPECT_TRUE(pane.sent().empty());
}

// The screen is passed in, so the log starts with the key and not with a read. Two Enters are due:
// the first confirms option 2 and opens its text field, the second sends "teal" after a pause of
// 0.4 for the field to appear.
TEST(AgentMenuAnswer, ChoiceWithTextTypesTheTextAfterTheOption) {
    std::string screen = " Colour?\n ❯ 1. Red\n   2. Type something.\n";
    FakeTransport pane;
    pane.screens = {screen};
    EXPECT_EQ(AgentMenuAnswer::submit(choose("Type something", "teal"), pane, screen),
              AgentAnswerSubmission::submitted("menu 2", true));
    EXPECT_EQ(pane.log, (Log{"keys 2", "pause 0.35", "read", "keys enter", "pause 0.4", "text teal",
                             "keys enter"}));
}

TEST(AgentMenuAnswer, ChoicesWithoutAMatchingOption) {
    // No menu and not blocked: the answer goes as a prompt.
    FakeTransport idle;
    idle.screens = {"> \n"};
    EXPECT_EQ(AgentMenuAnswer::submit(choose("go on", "quickly"), idle, std::nullopt),
              AgentAnswerSubmission::submitted("prompt", false));
    EXPECT_EQ(idle.sent(), (Log{"prompt go on\nquickly"}));

    // A menu without that option, or a blocked agent: refused, nothing typed.
    FakeTransport menu;
    // The given screen holds a menu, so "maybe" must match one of its options; sending it as a
    // prompt would type into the menu.
    EXPECT_EQ(
        AgentMenuAnswer::submit(choose("maybe"), menu, permissionScreen),
        AgentAnswerSubmission::rejected("The choices changed. Open the pane to review them."));
    // An idle screen like the one above, but with the blocked flag set: the flag alone turns the
    // prompt into a refusal, since a blocked agent is waiting on something other than a new
    // prompt.
    AgentAnswerContext blocked = choose("go on");
    blocked.isBlocked = true;
    EXPECT_TRUE(AgentMenuAnswer::submit(blocked, menu, std::string("> ")).isRejected());
    EXPECT_TRUE(menu.sent().empty());
}

TEST(AgentMenuAnswer, ABlockedAgentsMenuDrawnLateIsWaitedForByReadingAlone) {
    // The agent reported blocked and its record named the choices, and its menu comes a moment
    // later: the answer reads until the menu is there, then types as on any menu.
    FakeTransport late;
    late.screens = {"> \n", "> \n", permissionScreen};
    AgentAnswerContext context = choose("allow for session");
    context.isBlocked = true;
    EXPECT_EQ(AgentMenuAnswer::submit(context, late, std::nullopt),
              AgentAnswerSubmission::submitted("menu 2", true));
    // Two reads find no menu and are followed by pauses of 0.1; the third finds it. The "asks"
    // entry must stand between that read and the first key, as the agent may have moved to another
    // item during the wait.
    EXPECT_EQ(late.log, (Log{"read", "pause 0.1", "read", "pause 0.1", "read", "asks", "keys 2",
                             "pause 0.35", "read", "keys enter"}));

    // A menu that never comes (or never offers the choice) is refused after a bounded wait, with
    // nothing typed.
    for (const std::string& screen : {std::string("> \n"), permissionScreen}) {
        // One screen has no menu, the other has one without "maybe". Both keep the wait going,
        // since a menu lacking the choice may yet be replaced by the right one.
        FakeTransport never;
        never.screens = {screen};
        AgentAnswerContext other = choose("maybe");
        other.isBlocked = true;
        EXPECT_EQ(
            AgentMenuAnswer::submit(other, never, std::nullopt),
            AgentAnswerSubmission::rejected("The choices changed. Open the pane to review them."));
        EXPECT_TRUE(never.sent().empty());
        const auto reads = std::count(never.log.begin(), never.log.end(), "read");
        // The limits pin a wait that is long enough to matter yet ends, without fixing the exact
        // number of reads.
        EXPECT_GT(reads, 10);
        EXPECT_LT(reads, 20);
    }
}

TEST(AgentMenuAnswer, AMenuDrawnLateIsTypedIntoOnlyWhileItAsksTheItemsQuestion) {
    // The user may answer in the terminal while the answer waits for the menu, and the agent's
    // next question may offer the same labels: the menu that comes is typed into only while it
    // asks the item's question and the agent still waits on that item; otherwise the answer is
    // refused as stale with nothing typed.
    const std::string store = " ☐ Store\n\n Which store?\n\n ❯ 1. Files\n   2. SQLite\n"
                              "   3. Type something.\n";
    // The labels and their order match the Store menu, so SQLite is option 2 in both. The question
    // text is what tells them apart.
    const std::string cache = " ☐ Cache\n\n Which cache?\n\n ❯ 1. Files\n   2. SQLite\n"
                              "   3. Type something.\n";
    const std::string wrapped = " ☐ Store\n\n Which store should the cache and the index\n"
                                " share from now on?\n\n ❯ 1. Files\n   2. SQLite\n";
    // A row's asks feeds the fake pane's reply on whether the agent still waits on the item, while
    // question is what the item itself asked. Both have to agree with the menu before a key goes
    // out; sent lists the keys expected then.
    struct Case {
        std::string name;
        std::string choice;
        std::optional<std::string> question;
        std::string menu;
        std::deque<bool> asks;
        AgentAnswerSubmission expected;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases{
        {"the agent went on to a permission of the same labels",
         "Yes",
         std::nullopt,
         permissionScreen,
         {false},
         AgentAnswerSubmission::stale(),
         {}},
        {"the agent went on to a question of the same labels",
         "SQLite",
         "Which store?",
         store,
         {false},
         AgentAnswerSubmission::stale(),
         {}},
        {"the menu drawn asks another question",
         "SQLite",
         "Which store?",
         cache,
         {true},
         AgentAnswerSubmission::stale(),
         {}},
        {"the item's own question, still asked",
         "SQLite",
         "Which store?",
         store,
         {true},
         AgentAnswerSubmission::submitted("menu 2", true),
         {"keys 2", "keys enter"}},
        {"the item's long question, wrapped on screen",
         "SQLite",
         "Which store should the cache and the index share from now on?",
         wrapped,
         {true},
         AgentAnswerSubmission::submitted("menu 2", true),
         {"keys 2", "keys enter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransport pane;
        // The first screen has no menu, which forces each row through the wait and so through the
        // checks made after it.
        pane.screens = {"> \n", c.menu};
        pane.asks = c.asks;
        AgentAnswerContext context = choose(c.choice);
        context.isBlocked = true;
        // The permission row has no question text to compare, so its refusal rests on the asks
        // reply alone.
        if (c.question)
            context.question = Question{.text = *c.question};
        EXPECT_EQ(AgentMenuAnswer::submit(context, pane, std::nullopt), c.expected);
        EXPECT_EQ(pane.sent(), c.sent);
    }
}

TEST(AgentMenuAnswer, TextWithoutChoice) {
    std::string screen = " Colour?\n ❯ 1. Red\n   2. Type something.\n";
    FakeTransport pane;
    pane.screens = {screen};
    AgentAnswerContext context;
    context.text = "teal";
    // Text alone looks for a free-text option first: "Type something." is number 2, so 2 and Enter
    // open it before "teal" is typed and confirmed. The result is named "text", not "menu 2",
    // because no choice was given.
    EXPECT_EQ(AgentMenuAnswer::submit(context, pane, screen),
              AgentAnswerSubmission::submitted("text", true));
    EXPECT_EQ(pane.sent(), (Log{"keys 2", "keys enter", "text teal", "keys enter"}));

    // Without a free-text option the text is still typed and confirmed.
    FakeTransport plain;
    EXPECT_EQ(AgentMenuAnswer::submit(context, plain, permissionScreen),
              AgentAnswerSubmission::submitted("text", true));
    EXPECT_EQ(plain.sent(), (Log{"text teal", "keys enter"}));

    FakeTransport none;
    // The turn is not finished, so the refusal reads "empty answer" and not "nothing to send". A
    // text that is set but empty is refused just like a missing one, before any read or key.
    EXPECT_EQ(AgentMenuAnswer::submit(AgentAnswerContext{}, none, permissionScreen),
              AgentAnswerSubmission::rejected("empty answer"));
    AgentAnswerContext emptyText;
    emptyText.text = "";
    EXPECT_TRUE(AgentMenuAnswer::submit(emptyText, none, permissionScreen).isRejected());
    EXPECT_TRUE(none.log.empty());
}

// A collapsed question shows no options, so its opening key goes out first, followed by a pause of
// 0.5 and a new read. The menu found there is then answered as usual, here with 3 for "No".
TEST(AgentMenuAnswer, CollapsedQuestionsAreOpenedOnlyWithoutAGivenScreen) {
    std::string collapsed = "Claude has a question. Press alt+up to answer\n";
    FakeTransport pane;
    pane.screens = {collapsed, permissionScreen};
    EXPECT_EQ(AgentMenuAnswer::submit(choose("No"), pane, std::nullopt),
              AgentAnswerSubmission::submitted("menu 3", true));
    EXPECT_EQ(pane.log, (Log{"read", "keys alt+up", "pause 0.5", "read", "keys 3", "pause 0.35",
                             "read", "keys enter"}));

    FakeTransport given;
    // A screen passed in is taken as it stands: no key opens it and no wait for a menu begins,
    // even though the agent is blocked. It holds no options, so the choice is refused.
    AgentAnswerContext context = choose("No");
    context.isBlocked = true;
    EXPECT_TRUE(AgentMenuAnswer::submit(context, given, collapsed).isRejected());
    EXPECT_TRUE(given.log.empty());

    FakeTransport active;
    active.screens = {permissionScreen};
    EXPECT_EQ(AgentMenuAnswer::activeQuestionScreen(collapsed, active), permissionScreen);
    EXPECT_EQ(AgentMenuAnswer::activeQuestionScreen(permissionScreen, active), permissionScreen);
    // The log covers both calls. Opening the collapsed screen accounts for all three entries; the
    // screen that already showed its menu came back without a key or a read.
    EXPECT_EQ(active.log, (Log{"keys alt+up", "pause 0.5", "read"}));
}
