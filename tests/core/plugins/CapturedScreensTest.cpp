// The screen readers on screens captured from panex-sim's scripted agents.

#include "Screens.hpp"

#include "FakeTransport.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/pi/PiInputPlugin.hpp"
#include "core/plugins/pi/PiReader.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

#include "agentkit/RecordLines.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using tolvan::testing::capturedScreen;
using tolvan::testing::FakeTransport;
namespace mr = tolvan::AgentMenuReading;

// The menu keeps each option's own number next to its place in the list, and the two differ by
// one: menu[2] is option 3. The size is asserted first because the lines below index into the list
// and would read past the end of a shorter one. The two captures are steps of one form, read as
// places 1 of 2 and 2 of 2.
TEST(CapturedScreens, ClaudeQuestionFormMenu) {
    std::string screen = capturedScreen("claude-question-1of2.txt");
    auto menu = mr::menu(screen);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0], (AgentMenuOption{1, "Beta", true}));
    EXPECT_EQ(menu[2].label, "Type something.");
    EXPECT_EQ(mr::questionPlace(screen), (std::pair<std::int64_t, std::int64_t>{1, 2}));
    EXPECT_EQ(mr::menuQuestion(screen), "Which channel should 2.0 ship on first?");
    EXPECT_TRUE(mr::isQuestionScreen(screen, mr::defaultQuestionMarkers()));
    EXPECT_EQ(mr::freeTextOption(menu)->number, 3);
    EXPECT_EQ(mr::option("stable", menu)->number, 2);

    std::string second = capturedScreen("claude-question-2of2.txt");
    EXPECT_EQ(mr::questionPlace(second), (std::pair<std::int64_t, std::int64_t>{2, 2}));
    EXPECT_EQ(mr::menuQuestion(second), "Who writes the release notes?");
}

// A permission prompt has no place in a series, so questionPlace comes back empty, yet the screen
// still counts as a question. The place therefore can't be used to decide whether the agent is
// asking.
TEST(CapturedScreens, ClaudePermissionMenu) {
    std::string screen = capturedScreen("claude-permission.txt");
    auto menu = mr::menu(screen);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(mr::option("allow for session", menu)->number, 2);
    EXPECT_EQ(mr::option("deny", menu)->number, 3);
    EXPECT_EQ(mr::menuQuestion(screen), "Do you want to proceed?");
    EXPECT_FALSE(mr::questionPlace(screen));
    EXPECT_TRUE(mr::isQuestionScreen(screen, mr::defaultQuestionMarkers()));
}

// The screen passed to select is the one the choice was made on, and the transport's screen is
// what shows after the digit is sent. Enter follows only if both show the same question. Sent
// blindly, it would land on question 2 and accept whatever is highlighted there.
TEST(CapturedScreens, EnterFollowsOnlyWhileTheSameQuestionShows) {
    // Typing 2 on question 1 of 2 only moved the cursor: Enter goes once.
    FakeTransport moved;
    moved.screens = {capturedScreen("claude-question-1of2-typed.txt")};
    AgentMenuAnswer::select(AgentMenuOption{1, "Beta", true},
                            capturedScreen("claude-question-1of2.txt"), moved);
    EXPECT_EQ(moved.sent(), (std::vector<std::string>{"keys 1", "keys enter"}));
    // The form went on to question 2: no Enter.
    FakeTransport advanced;
    advanced.screens = {capturedScreen("claude-question-2of2.txt")};
    AgentMenuAnswer::select(AgentMenuOption{1, "Beta", true},
                            capturedScreen("claude-question-1of2.txt"), advanced);
    EXPECT_EQ(advanced.sent(), (std::vector<std::string>{"keys 1"}));
}

// The selected index counts from 0, so 0 is SQLite in the first capture and 2 is the third row of
// the moved model list.
TEST(CapturedScreens, PiSelector) {
    auto selector = PiScreenPlugin::menu(capturedScreen("pi-selector.txt"));
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->question.text, "Which database should the notes service use?");
    EXPECT_EQ(selector->question.id, "pi.selector");
    EXPECT_EQ(selector->question.header, "Pi");
    EXPECT_EQ(selector->question.options,
              (std::vector<QuestionOption>{
                  {"SQLite", std::nullopt}, {"Postgres", std::nullopt}, {"DuckDB", std::nullopt}}));
    EXPECT_EQ(selector->selected, 0u);

    auto model = PiScreenPlugin::menu(capturedScreen("pi-model-selector.txt"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->question.text, "Select a model");
    auto moved = PiScreenPlugin::menu(capturedScreen("pi-model-selector-moved.txt"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->selected, 2u);
    // Moving the highlight changes only the selected index. The question stays equal, so a
    // question captured earlier can still be recognised after arrow keys have been sent.
    EXPECT_EQ(moved->question, model->question);

    PiScreenPlugin plugin;
    EXPECT_EQ(plugin.operationMenu(capturedScreen("pi-selector.txt")), selector->question);
    EXPECT_FALSE(plugin.operationMenu(capturedScreen("pi-prompt.txt")));
    EXPECT_FALSE(plugin.liveStatus(capturedScreen("pi-selector.txt")));
    EXPECT_EQ(plugin.liveStatus(capturedScreen("pi-working.txt")), "Working…");
}

// An empty box reads as an empty string, while a selector, which has no box, reads as no value.
// Callers need the difference between nothing typed and nowhere to type. The second row also keeps
// its two leading spaces.
TEST(CapturedScreens, PiPromptBox) {
    PiInputPlugin input;
    EXPECT_EQ(input.readPrompt(capturedScreen("pi-prompt.txt")), "fix the tests\n  and the docs");
    EXPECT_TRUE(input.shows(*input.readPrompt(capturedScreen("pi-prompt.txt")),
                            "fix the tests\n  and the docs"));
    EXPECT_EQ(input.readPrompt(capturedScreen("pi-working.txt")), "");
    EXPECT_FALSE(input.readPrompt(capturedScreen("pi-selector.txt")));
}

// The reader takes a path, not screen text, so the file is named from the source folder and the
// test doesn't depend on the working directory.
TEST(CapturedScreens, PiSessionWithABranch) {
    std::string path =
        std::string(TOLVAN_SOURCE_DIR) + "/tests/core/plugins/screens/pi-session-branch.jsonl";
    Transcript t = PiReader::read(path);
    std::vector<std::string> texts;
    for (const auto& e : t.entries)
        texts.push_back(e.text);
    // The whole list is compared, in order, so an entry leaking in from elsewhere in the branched
    // session would fail here.
    EXPECT_EQ(texts, (std::vector<std::string>{"/model", "Summarise it in one line",
                                               "A notes service with gemini-2.5-pro."}));
    EXPECT_TRUE(t.turnFinished);
}
