// Codex's pane: the model footer, the live reply and status, plan and operation menus, queued
// questions on screen, and the prompt box with its submissions.

#include "core/plugins/codex/CodexInputPlugin.hpp"
#include "core/plugins/codex/CodexScreenReading.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// The line that closes a Codex screen: model, effort, a middle dot and the folder. Several readers
// below accept a menu or a prompt box only when it is there.
const std::string footer = "  gpt-5.1-codex high \u00b7 ~/src/app";

// Puts line feeds between the lines and none after the last, so the last argument really is the
// bottom line of the screen. An empty last argument adds the trailing feed: "a" and "" give "a"
// and a line feed.
std::string join(std::initializer_list<std::string> lines) {
    std::string out;
    // A flag is needed because testing whether the output is empty would lose the line feed after
    // an empty first line.
    bool first = true;
    for (const std::string& line : lines) {
        if (!first)
            out += '\n';
        out += line;
        first = false;
    }
    return out;
}

} // namespace

TEST(CodexScreenReading, ModelFooter) {
    struct Case {
        std::string screen;
        std::optional<std::string> model;
        std::optional<std::string> effort;
    };
    // The model is lowered in case, and an effort may have two words. The part after the dot must
    // look like a path: "~/x" and "/tmp" pass, "src" does not. Below the footer the queue hint and
    // an empty line are allowed, but other text means that the line is no longer the footer.
    std::vector<Case> cases{
        {join({"\u203a ", "  GPT-5.1-Codex high \u00b7 ~/src/app", "tab to queue message", ""}),
         "gpt-5.1-codex", "high"},
        {join({"  o3 \u00b7 /tmp"}), "o3", std::nullopt},
        {join({"  gpt-5 extra high \u00b7 ~/x"}), "gpt-5", "extra high"},
        {join({"  gpt-5 \u00b7 src"}), std::nullopt, std::nullopt},
        {join({footer, "something else"}), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<StatusLine> status = CodexScreenReading::modelStatus(c.screen);
        // No status at all and a status without a model count as the same result here.
        EXPECT_EQ(status ? status->model : std::nullopt, c.model) << c.screen;
        EXPECT_EQ(status ? status->effort : std::nullopt, c.effort) << c.screen;
    }
    CodexScreenPlugin plugin;
    EXPECT_EQ(plugin.status(footer),
              (AgentScreenStatus{AgentScreenModelAndEffort{"gpt-5.1-codex", "high"}}));
}

TEST(CodexScreenReading, LiveReplyAboveThePrompt) {
    struct Case {
        std::string screen;
        std::optional<std::string> reply;
    };
    // The bullet and the two-space indent are removed, and a blank line inside the reply is kept.
    // "Ran" after the bullet, or an output corner below it, marks a tool call, which is no reply.
    // Reading ends at the first line that is not indented. In the fifth case an earlier prompt
    // stands between the bullet and the last prompt, so the old reply is not live. Without a
    // prompt marker there is nothing to search above.
    std::vector<Case> cases{
        {join({"\u2022 First line", "  second", "", "  third", "\u203a ", footer}),
         "First line\nsecond\n\nthird"},
        {join({"\u2022 Ran git status", "\u203a ", footer}), std::nullopt},
        {join({"\u2022 Reply", "  \u2514 output", "\u203a "}), std::nullopt},
        {join({"\u2022 Reply", "  more", "not indented", "  ignored", "\u203a "}), "Reply\nmore"},
        {join({"\u2022 Old", "\u203a earlier", "\u203a "}), std::nullopt},
        {join({"\u2022 Reply\r", "\u203a "}), "Reply"},
        {join({"\u2022 no prompt"}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodexScreenReading::liveReply(c.screen), c.reply) << c.screen;
}

TEST(CodexScreenReading, LiveStatusWithinSixLinesOfThePrompt) {
    // The gap is the distance in lines from the status to the prompt: 1 puts it directly above, 6
    // puts five filler lines between them.
    auto above = [](std::string status, int gap) {
        std::string screen = status + "\n";
        for (int i = 1; i < gap; ++i)
            screen += "x\n";
        return screen + "\u203a ";
    };
    std::string working = "\u2022 Working (12s \u2022 esc to interrupt)";
    // The time and the key hint in brackets change or add nothing, so they are cut and an ellipsis
    // takes their place.
    EXPECT_EQ(CodexScreenReading::liveStatus(above(working, 6)), "Working\u2026");
    // One line further up the status is out of reach, so old output higher on the screen is not
    // shown as current work.
    EXPECT_FALSE(CodexScreenReading::liveStatus(above(working, 7)));
    // The hollow bullet is accepted as well. The ellipsis inside the text stays, and the one at
    // the end is not doubled.
    EXPECT_EQ(CodexScreenReading::liveStatus(
                  above("\u25e6 Thinking\u2026 hard\u2026 (5s \u2022 esc to interrupt)", 1)),
              "Thinking\u2026 hard\u2026");
    // Without a bullet the same words are ordinary text.
    EXPECT_FALSE(CodexScreenReading::liveStatus(above("Working (1s \u2022 esc to interrupt)", 1)));
    EXPECT_FALSE(CodexScreenReading::liveStatus("\u203a "));
}

TEST(CodexScreenReading, PlanApprovalMenu) {
    // Two or more spaces in an option row separate its label from its detail, which is how the
    // first row splits into "Yes, implement this plan" and "Switch to Default mode".
    std::string menu = join({"Implement this plan?", "",
                             "\u203a 1. Yes, implement this plan  Switch to Default mode",
                             "  2. Yes, clear context and implement  Fresh thread",
                             "  3. No, stay in Plan mode  Keep planning", "", footer});
    std::optional<Question> question = CodexScreenReading::operationMenu(menu);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->id, "codex.operation.menu");
    EXPECT_EQ(question->header, "Codex");
    EXPECT_EQ(question->text, "Implement this plan?");
    ASSERT_EQ(question->options.size(), 3u);
    EXPECT_EQ(question->options[0].label, "Yes, implement this plan");
    EXPECT_EQ(question->options[0].detail, "Switch to Default mode");
    EXPECT_EQ(question->options[2].label, "No, stay in Plan mode");
    // No key hint offers a wider scope here, so the default is the only one.
    EXPECT_EQ(question->selectionScopes,
              std::vector<MenuSelectionScope>{MenuSelectionScope::defaultScope});

    // Without the footer (and without the keys hint) it is no menu; the prompt box is not read.
    std::string bare = menu.substr(0, menu.rfind('\n'));
    EXPECT_FALSE(CodexScreenReading::operationMenu(bare));
    // The selected option carries the same marker as the prompt box. Read as a prompt, the
    // option's text would look like something the user had typed.
    EXPECT_FALSE(CodexInputPlugin().readPrompt(menu));
}

TEST(CodexScreenReading, OperationMenuClosedByTheKeysHint) {
    std::string menu = join({"Would you like to run the following command?", "", "  $ rm -rf build",
                             "", "\u203a 1. Yes, proceed", "  2. Yes, and don't ask again",
                             "     for this session", "  3. No, tell Codex what to do", "",
                             "  Press enter to confirm or esc to cancel \u2014 enter select "
                             "\u00b7 esc back \u00b7 s session"});
    std::optional<Question> question = CodexScreenReading::operationMenu(menu);
    ASSERT_TRUE(question);
    ASSERT_EQ(question->options.size(), 3u);
    // The deeper indented line without a number continues the option above it. It becomes that
    // option's detail and does not count as a fourth option.
    EXPECT_EQ(question->options[1].detail, "for this session");
    // The session scope comes from "s session" in the hint. The order matters to this comparison,
    // with the default first.
    EXPECT_EQ(question->selectionScopes,
              (std::vector<MenuSelectionScope>{MenuSelectionScope::defaultScope,
                                               MenuSelectionScope::session}));
    // Without a selected option there is no menu.
    std::string unselected = menu;
    unselected.replace(unselected.find("\u203a 1."), 5, "  1.");
    EXPECT_FALSE(CodexScreenReading::operationMenu(unselected));
}

TEST(CodexScreenPlugin, QueuedQuestionsShowOnlyWithTheirList) {
    Question queued;
    queued.text = "Colour?";
    // This is what marks the question as queued: it does not stop the agent, so it may be pending
    // while the screen shows something else.
    queued.answerIndependently = true;
    std::optional<Pending> pending = Pending{PendingQuestion{{queued}}};
    CodexScreenPlugin plugin;
    // The question is still pending, but an ordinary prompt is on screen, so there is nowhere to
    // answer it now.
    EXPECT_FALSE(plugin.questionOnScreen(pending, std::string("\u203a ")));
    EXPECT_EQ(plugin.questionOnScreen(pending, std::string("Queued follow-up inputs")), pending);
    // No screen text is treated like a screen without the list.
    EXPECT_FALSE(plugin.questionOnScreen(pending, std::nullopt));

    Question asked;
    asked.text = "Which database?";
    asked.options = {QuestionOption{"Postgres", std::nullopt}};
    std::string form = join({"Question 1/1", "Which database?", "\u203a 1. Postgres",
                             "  2. None of the above  Type your own", ""});
    // The record knows one option while the form shows two. The options on screen are used,
    // because an answer has to pick from the rows that are really there, including "None of the
    // above".
    std::optional<Pending> shown = plugin.questionOnScreen(Pending{PendingQuestion{{asked}}}, form);
    ASSERT_TRUE(shown);
    const Question& first = std::get<PendingQuestion>(shown->value).questions.at(0);
    ASSERT_EQ(first.options.size(), 2u);
    EXPECT_EQ(first.options[1].label, "None of the above");
    EXPECT_EQ(first.options[1].detail, "Type your own");
}

TEST(CodexInputPlugin, ReadsThePromptBox) {
    CodexInputPlugin plugin;
    struct Case {
        std::string screen;
        std::optional<std::string> prompt;
    };
    // Text after the faint colour code is a suggestion, not input, so it is dropped with the space
    // before it. With a footer, a blank line belongs to the prompt; without one, reading stops
    // there, so the third case gives just "one". A box under queued questions holds an answer, not
    // a prompt. The last case is typed text that merely resembles menu rows and must still be
    // read.
    std::vector<Case> cases{
        {join({"\u2022 hi", "\u203a fix the tests\x1b[2m and more\x1b[0m", "", footer}),
         "fix the tests"},
        {join({"\u203a one", "  two", "", "  three", "", footer}), "one\ntwo\n\nthree"},
        {join({"\u203a one", "", "  two"}), "one"},
        {join({"no box here", footer}), std::nullopt},
        {join({"Queued follow-up inputs", "\u203a answer", "ctrl+] skip"}), std::nullopt},
        // A plan menu in a narrow pane: its rows fill to the last column and come back joined
        // into one line, whose selected option carries the prompt box's marker.
        {join({"Implement this plan?", "",
               "\u203a 1. Yes, implement this plan  Switch to Default and start c"
               "  2. Yes, clear context and implement  Fresh thread with this p"
               "  3. No, stay in Plan mode  Continue planning with the model.",
               "", footer}),
         std::nullopt},
        {join({"\u203a 1. add tests  then 3. docs", "", footer}), "1. add tests  then 3. docs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin.readPrompt(c.screen), c.prompt) << c.screen;
    EXPECT_TRUE(plugin.shows("a\n", "a\n"));
    // The comparison is exact. A missing line feed at the end means that the box does not yet hold
    // the whole text.
    EXPECT_FALSE(plugin.shows("a", "a\n"));
}

TEST(CodexInputPlugin, SubmissionsAndConversationRules) {
    CodexInputPlugin plugin;
    using S = AgentInputStep;
    // Two images, one with its extension in capitals, and one file that is not an image.
    std::vector<std::string> paths{"/tmp/a.png", "/tmp/B.JPG", "/tmp/notes.txt"};
    // Other files are named in the text, which goes first. Each image path is then sent on its own
    // after a pause, so that it arrives as a separate input. The last step is a prompt instead of
    // plain text because the prompt is what submits the whole message.
    EXPECT_EQ(plugin.submission("see", paths, false),
              (std::vector<S>{S{AgentInputText{"see\n/tmp/notes.txt"}}, S{AgentInputPause{0.3}},
                              S{AgentInputText{"/tmp/a.png"}}, S{AgentInputPause{0.3}},
                              S{AgentInputPrompt{"/tmp/B.JPG"}}}));
    // With the last argument true the paths, images included, join the text in their given order
    // and go out in one step, with no pauses.
    EXPECT_EQ(plugin.submission("see", paths, true),
              (std::vector<S>{S{AgentInputPrompt{"see\n/tmp/a.png\n/tmp/B.JPG\n/tmp/notes.txt"}}}));
    // Empty text gives no text step, so nothing blank is sent before the image.
    EXPECT_EQ(plugin.submission("", {"/tmp/a.png"}, false),
              (std::vector<S>{S{AgentInputPause{0.3}}, S{AgentInputPrompt{"/tmp/a.png"}}}));

    // Spaces around the command do not matter, but a word after it does: "/new chat" does not
    // count.
    EXPECT_TRUE(plugin.startsNewConversation(" /new "));
    EXPECT_FALSE(plugin.startsNewConversation("/new chat"));
    // A slash command is not waited for when the second argument is false, but it is when that is
    // true. Plain text is waited for even with false.
    EXPECT_FALSE(plugin.waitsForRecordedInput("/model", false));
    EXPECT_TRUE(plugin.waitsForRecordedInput("/model", true));
    EXPECT_TRUE(plugin.waitsForRecordedInput("hello", false));
}
