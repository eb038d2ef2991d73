// Answering Codex in its pane (menus, notes, queued questions) and its command list.

#include "core/plugins/codex/CodexAnswerPlugin.hpp"
#include "core/plugins/codex/CodexAsyncQuestionAnswer.hpp"
#include "core/plugins/codex/CodexCommandPlugin.hpp"

#include "FakeTransport.hpp"
#include "TempFolder.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using tolvan::testing::FakeTransport;
using tolvan::testing::TempFolder;

namespace {

// Must stay above planMenu, which is built from it: constants at this level are initialised in the
// order they are written.
const std::string answersFooter = "  gpt-5 high \u00b7 ~/src/app";

// The highlight starts on option 2, so reaching option 1 takes an up key. Two spaces separate a
// label from its description, and choices are made by the label alone.
const std::string planMenu = "Implement this plan?\n\n"
                             "  1. Yes, implement this plan  Switch to Default mode\n"
                             "\u203a 2. Yes, clear context and implement  Fresh thread\n"
                             "  3. No, stay in Plan mode  Keep planning\n\n" +
                             answersFooter;

// The highlight starts on option 1. The footer's "s session" is what sets this menu apart from the
// plan menu when a session scope is asked for, and "esc back" is the key behind the "Back" choice.
const std::string commandMenu = "Would you like to run the following command?\n\n"
                                "  $ make\n\n"
                                "\u203a 1. Yes, proceed\n"
                                "  2. Yes, and don't ask again for this command\n"
                                "  3. No, tell Codex what to do\n\n"
                                "  enter select \u00b7 esc back \u00b7 s session";

// Marks the agent as asking, which an application scope requires; the test below clears the flag
// to see such an answer refused.
AgentAnswerContext asking(std::optional<std::string> choice,
                          std::optional<std::string> text = std::nullopt,
                          std::optional<MenuSelectionScope> scope = std::nullopt) {
    AgentAnswerContext context;
    context.choice = std::move(choice);
    context.text = std::move(text);
    context.selectionScope = scope;
    context.isAsking = true;
    return context;
}

// Builds a question that can be answered on its own from the queue. Options carry labels only,
// since the editor screens here show no descriptions.
Question queued(std::string id, std::string text, std::vector<std::string> options = {}) {
    Question q;
    q.id = std::move(id);
    q.text = std::move(text);
    for (auto& label : options)
        q.options.push_back(QuestionOption{label, std::nullopt});
    q.answerIndependently = true;
    return q;
}

// Draws the queue editor below some conversation text. The conversation is a separate argument
// because the echo that confirms an answer appears there, above the editor. With 2 and 3 the count
// line reads "2 of 3".
std::string editorScreen(std::string conversation, int current, int total, std::string question,
                         std::string options, bool withSkip = true) {
    return conversation + "\nQueued follow-up inputs\n  " + std::to_string(current) + " of " +
           std::to_string(total) + "\n  " + question + "\n" + options + "\n" +
           (withSkip ? "  enter submit \u00b7 ctrl+] skip" : "  shift+left to answer");
}

} // namespace

// Arrow keys are counted from the highlighted row to the chosen one and sent together with the
// confirming key. Refusals must come before any key is sent.
TEST(CodexAnswerPlugin, PlanAndOperationMenusByArrowKeys) {
    CodexAnswerPlugin plugin;
    FakeTransport plan;
    plan.screens = {planMenu};
    EXPECT_EQ(plugin.answer(asking("Yes, implement this plan"), plan),
              AgentAnswerSubmission::submitted("menu 1", true));
    EXPECT_EQ(plan.sent(), std::vector<std::string>{"keys up enter"});

    // The plan menu offers no session scope; the command menu does.
    FakeTransport refused;
    refused.screens = {planMenu};
    EXPECT_TRUE(
        plugin
            .answer(asking("Yes, implement this plan", std::nullopt, MenuSelectionScope::session),
                    refused)
            .isRejected());
    EXPECT_TRUE(refused.sent().empty());

    FakeTransport session;
    session.screens = {commandMenu};
    EXPECT_EQ(plugin.answer(asking("Yes, and don't ask again for this command", std::nullopt,
                                   MenuSelectionScope::session),
                            session),
              AgentAnswerSubmission::submitted("menu 2", true));
    // For a session scope, "s" takes the place of Enter on the chosen row; Enter would apply the
    // choice without that scope.
    EXPECT_EQ(session.sent(), std::vector<std::string>{"keys down s"});

    // A scope can't be combined with a typed message, even on a menu that offers the scope.
    FakeTransport scopedText;
    scopedText.screens = {commandMenu};
    EXPECT_EQ(
        plugin.answer(asking("Yes, proceed", "and more", MenuSelectionScope::session), scopedText),
        AgentAnswerSubmission::rejected(
            "This menu does not support that application scope. Refresh it before choosing."));

    AgentAnswerContext finished = asking("x", std::nullopt, MenuSelectionScope::session);
    finished.isAsking = false;
    FakeTransport none;
    EXPECT_EQ(
        plugin.answer(finished, none),
        AgentAnswerSubmission::rejected("This answer does not support an application scope."));

    FakeTransport withText;
    withText.screens = {commandMenu};
    EXPECT_EQ(plugin.answer(asking("No, tell Codex what to do", "use ninja"), withText),
              AgentAnswerSubmission::submitted("menu 3", true));
    // This checks the full log, which also holds reads and pauses, to fix the order: the choice
    // goes first, then the pause, and only then the text.
    EXPECT_EQ(withText.log, (std::vector<std::string>{"read", "keys down down enter", "pause 0.4",
                                                      "text use ninja", "keys enter"}));

    // "Back" is not a numbered row, so no arrow keys are counted; it goes out as Escape and is
    // reported as "menu back".
    FakeTransport back;
    back.screens = {commandMenu};
    EXPECT_EQ(plugin.answer(asking("Back"), back),
              AgentAnswerSubmission::submitted("menu back", true));
    EXPECT_EQ(back.sent(), std::vector<std::string>{"keys esc"});
}

// Text without a choice belongs to "None of the above". From option 1 that is two rows down, and
// Tab then opens its notes. The screen is read again before typing, and the changed footer, "tab
// or esc to clear notes", shows that the notes are open.
TEST(CodexAnswerPlugin, NotesOpenOnTheChosenOptionBeforeTyping) {
    std::string question = "Question 1/2\nWhich database?\n\u203a 1. Postgres\n  2. SQLite\n"
                           "  3. None of the above\n\n  tab to add notes";
    std::string notesOpen = "Question 1/2\nWhich database?\n  1. Postgres\n  2. SQLite\n"
                            "\u203a 3. None of the above\n\n  tab or esc to clear notes";
    CodexAnswerPlugin plugin;
    FakeTransport opened;
    opened.screens = {question, notesOpen};
    EXPECT_EQ(plugin.answer(asking(std::nullopt, "something else"), opened),
              AgentAnswerSubmission::submitted("question notes", true));
    EXPECT_EQ(opened.sent(), (std::vector<std::string>{"keys down down tab", "text something else",
                                                       "keys enter"}));

    FakeTransport closed;
    // The same screen twice means that Tab had no effect, so the answer is refused.
    closed.screens = {question, question};
    EXPECT_EQ(plugin.answer(asking(std::nullopt, "x"), closed),
              AgentAnswerSubmission::rejected(
                  "The question did not open its notes. Review it before answering."));
}

// The heading alone isn't enough; the skip hint must be there too, written either with the control
// sign or as "ctrl+". An editor without a count line holds a single question and reads as 1 of 1.
TEST(CodexAsyncQuestionAnswer, EditorAndPosition) {
    EXPECT_FALSE(CodexAsyncQuestionAnswer::isEditor("Queued follow-up inputs\n1 of 2"));
    EXPECT_TRUE(CodexAsyncQuestionAnswer::isEditor("Queued follow-up inputs\n\u2303] skip"));
    EXPECT_EQ(CodexAsyncQuestionAnswer::position("Queued follow-up inputs\nctrl+] skip"),
              (std::pair<std::int64_t, std::int64_t>{1, 1}));
    EXPECT_EQ(CodexAsyncQuestionAnswer::position(editorScreen("", 2, 3, "Q", "")),
              (std::pair<std::int64_t, std::int64_t>{2, 3}));
    EXPECT_FALSE(CodexAsyncQuestionAnswer::position("no editor"));
}

// The wanted question is third and the editor shows the first, so two shift+left presses go out
// together. The screen is then read again to find "blue" one row below the highlight.
TEST(CodexAsyncQuestionAnswer, MovesToTheQuestionAndWaitsForTheEcho) {
    std::vector<Question> pending{queued("a", "First?"), queued("b", "Second?"),
                                  queued("c", "Pick a colour?", {"red", "blue"})};
    AgentAnswerContext context = asking("blue");
    context.question = pending[2];
    context.pendingQuestions = pending;
    // The third row is the field for a typed answer, so it comes after the question's own two
    // options.
    std::string options = "\u203a 1. red\n  2. blue\n  3. Type an answer";

    FakeTransport transport;
    // The screens are read in this order: before the move, after it, and twice while waiting. The
    // answer counts as confirmed only on the last one, where the count has dropped from 3 to 2 as
    // well.
    transport.screens = {editorScreen("", 1, 3, "First?", ""),
                         editorScreen("", 3, 3, "Pick a colour?", options),
                         // The echo alone, with the queue not moved on, is no confirmation.
                         editorScreen("> Pick a colour? blue", 3, 3, "Pick a colour?", options),
                         editorScreen("> Pick a colour? blue", 1, 2, "First?", "")};
    CodexAnswerPlugin plugin;
    EXPECT_EQ(plugin.answer(context, transport),
              AgentAnswerSubmission::submitted("async question", true));
    EXPECT_EQ(transport.sent(),
              (std::vector<std::string>{"keys shift+left shift+left", "keys down enter"}));

    // A typed answer goes to the answer field after the options, first line confirms it.
    AgentAnswerContext typed = asking(std::nullopt, "  green\nand more ");
    typed.question = pending[2];
    typed.pendingQuestions = pending;
    FakeTransport typing;
    // The echo has extra spaces inside the question, so it has to be compared with runs of spaces
    // treated as one.
    typing.screens = {editorScreen("", 3, 3, "Pick a colour?", options),
                      editorScreen("> Pick   a colour? green", 2, 2, "First?", "")};
    EXPECT_EQ(CodexAsyncQuestionAnswer::answer(typed, typing.readScreen(), typing),
              AgentAnswerSubmission::submitted("async question", true));
    // Two rows down reaches the answer field, and ctrl+a with ctrl+k clears what it may already
    // hold. The text loses its outer spaces but keeps its inner line break.
    EXPECT_EQ(typing.sent(), (std::vector<std::string>{"keys down down", "keys ctrl+a ctrl+k",
                                                       "text green\nand more", "keys enter"}));
}

// Each refusal has its own message, so comparing the whole result also shows which check stopped
// the answer.
TEST(CodexAsyncQuestionAnswer, Refusals) {
    std::vector<Question> pending{queued("a", "First?", {"x", "y"}), queued("b", "Second?")};
    AgentAnswerContext context = asking("y");
    context.question = pending[0];
    context.pendingQuestions = pending;

    FakeTransport gone;
    EXPECT_EQ(CodexAsyncQuestionAnswer::answer(context, "nothing queued", gone),
              AgentAnswerSubmission::rejected("This question is no longer waiting for an answer."));

    // Opened from the hint, but the count differs.
    FakeTransport count;
    count.screens = {editorScreen("", 1, 3, "First?", "")};
    EXPECT_EQ(CodexAsyncQuestionAnswer::answer(
                  context, "Queued follow-up inputs\n  shift+left to answer", count),
              AgentAnswerSubmission::rejected(
                  "The queued questions changed. Refresh the pane before answering."));
    // A refusal doesn't mean that the pane is untouched: the key that opens the editor had to go
    // out before the count, 3 against 2 pending questions, could be read.
    EXPECT_EQ(count.sent(), std::vector<std::string>{"keys shift+left"});

    // The editor's option 2 now has another label: nothing is sent for the choice.
    FakeTransport changed;
    EXPECT_EQ(CodexAsyncQuestionAnswer::answer(
                  context, editorScreen("", 1, 2, "First?", "\u203a 1. x\n  2. z"), changed),
              AgentAnswerSubmission::rejected(
                  "The question choices changed. Review them before answering."));
    EXPECT_TRUE(changed.sent().empty());

    // The question is missing from the pending list. The screen is empty too, yet the message is
    // about the changed question, so the list is checked before the screen is judged.
    AgentAnswerContext stranger = context;
    stranger.question = queued("zz", "Other?");
    FakeTransport unknown;
    EXPECT_EQ(CodexAsyncQuestionAnswer::answer(stranger, "", unknown),
              AgentAnswerSubmission::rejected(
                  "The question changed. Refresh the pane before answering."));

    // Question, count and choices all match here. What never appears is the echo, and without it
    // the answer can't be reported as submitted.
    FakeTransport silent;
    silent.screens = {editorScreen("", 1, 2, "First?", "\u203a 1. x\n  2. y")};
    EXPECT_EQ(CodexAsyncQuestionAnswer::answer(context, silent.readScreen(), silent),
              AgentAnswerSubmission::rejected(
                  "Codex has not confirmed this answer. Open the pane to review it."));
}

// A prompt file gets the "/prompts:" prefix, so model.md can't collide with the built-in "/model":
// both stay listed and the count goes from 52 to 53. The empty home in the first call leaves just
// the built-ins.
TEST(CodexCommandPlugin, BuiltInsThenPromptFiles) {
    CodexCommandPlugin plugin;
    TempFolder home;
    std::vector<AgentCommand> bare = plugin.commands(AgentCommandContext{"/w", home.path()});
    ASSERT_EQ(bare.size(), 52u);
    EXPECT_EQ(bare.front().name, "/model");
    EXPECT_EQ(bare.back().name, "/subagents");
    EXPECT_EQ(bare, CodexCommandPlugin::stockBuiltIns());

    home.write(".codex/prompts/model.md", "---\ndescription: my model prompt\n---\nbody\n");
    std::vector<AgentCommand> all = plugin.commands(AgentCommandContext{"/w", home.path()});
    ASSERT_EQ(all.size(), 53u);
    EXPECT_EQ(all.back(), (AgentCommand{"/prompts:model", "my model prompt", "user"}));
}

TEST(CodexAnswerPlugin, AMessageAtAnOperationMenuTurnsItDownAndIsTypedOnlyAtThePrompt) {
    // The prompt uses the same marker as a highlighted menu row, but no number follows it. The
    // marker alone therefore can't tell whether a menu has closed.
    const std::string prompt = "\u2022 Command declined\n\n\u203a \n\n" + answersFooter;
    CodexAnswerPlugin plugin;
    // Each row lists the screens the pane shows in turn, the expected result and the exact keys.
    // In the first, the menu is still showing on the second read, so the plugin must look again
    // until the prompt appears before it types.
    const struct {
        const char* what;
        std::vector<std::string> screens;
        AgentAnswerSubmission result;
        std::vector<std::string> sent;
    } cases[] = {
        // The menu's own way to say No and what to do instead, then the message at the prompt.
        {"the prompt comes back",
         {commandMenu, commandMenu, prompt},
         AgentAnswerSubmission::submitted("menu 3", true),
         {"keys down down enter", "text use ninja", "keys enter"}},
        // Typed into a menu that stayed, the message's letters would be its keys ("s" approves
        // for the session).
        {"the menu stays",
         {commandMenu},
         AgentAnswerSubmission::rejected("Codex still shows its menu, so the message was not "
                                         "typed. Open the pane to review it."),
         {"keys down down enter"}},
        // A menu with no such option would take the message's Return as its highlighted choice.
        {"a menu without a way to say what to do",
         {planMenu},
         AgentAnswerSubmission::rejected(
             "This Codex menu takes one of its choices, not a message. Pick a choice."),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new pane, so keys sent in one case can't show up in the next one's list.
        FakeTransport pane;
        pane.screens = {c.screens.begin(), c.screens.end()};
        EXPECT_EQ(plugin.answer(asking(std::nullopt, "use ninja"), pane), c.result);
        EXPECT_EQ(pane.sent(), c.sent);
    }
}
