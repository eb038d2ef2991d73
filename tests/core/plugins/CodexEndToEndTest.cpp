// The Codex plugins against a scripted Codex agent in panex-sim: its menus answered by keys, its
// prompt box read back, and its session record (both formats) found and read as the daemon
// would.

#include "AgentScene.hpp"

#include "core/plugins/codex/CodexAnswerPlugin.hpp"
#include "core/plugins/codex/CodexInputPlugin.hpp"
#include "core/plugins/codex/CodexRecordPlugin.hpp"
#include "core/plugins/codex/CodexScreenReading.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace tolvan;
using simtest::AgentScene;
using simtest::eventually;
using simtest::PaneTransport;

TEST(CodexEndToEnd, MenusAnsweredPromptReadAndItemRecordRead) {
    AgentScene scene({"codex-plan"});
    PaneTransport pane(scene, "w1:p1");

    // The command approval offers a session-wide answer.
    ASSERT_TRUE(eventually([&] {
        auto menu = CodexScreenReading::operationMenu(pane.screen());
        return menu && menu->options.size() == 3 &&
               menu->options[1].label == "Yes, and don't ask again for this command";
    }));
    AgentAnswerContext approve;
    approve.isAsking = true;
    approve.choice = "Yes, and don't ask again for this command";
    approve.selectionScope = MenuSelectionScope::session;
    EXPECT_EQ(CodexAnswerPlugin().answer(approve, pane),
              AgentAnswerSubmission::submitted("menu 2", true));

    ASSERT_TRUE(eventually([&] {
        auto menu = CodexScreenReading::operationMenu(pane.screen());
        return menu && menu->text == "Implement this plan?";
    }));
    EXPECT_EQ(CodexScreenReading::modelStatus(pane.screen())->model, "gpt-5-codex");
    AgentAnswerContext implement;
    implement.choice = "Yes, implement this plan";
    EXPECT_EQ(CodexAnswerPlugin().answer(implement, pane),
              AgentAnswerSubmission::submitted("menu 1", true));

    // The record, found by the reported session and by the thread name in the title alike.
    CodexRecordPlugin records(scene.folder());
    std::string session = scene.sessionOf("w1:p1");
    auto location =
        records.locate(AgentRecordContext{"codex", session, scene.work(), std::nullopt});
    ASSERT_TRUE(location);
    auto reading = records.makeSession(*location);
    ASSERT_TRUE(eventually([&] {
        return reading->read().transcript.lastAssistantMessage ==
               std::optional<std::string>("Implemented the plan.");
    }));
    Transcript transcript = reading->read().transcript;
    int commands = 0;
    for (const TranscriptEntry& entry : transcript.entries)
        commands += entry.toolName == std::optional<std::string>("exec_command");
    EXPECT_EQ(commands, 1); // the call and the completed item make one entry
    EXPECT_EQ(reading->statusLine()->model, "gpt-5-codex");

    // Typed text shows in the prompt box as typed.
    ASSERT_TRUE(eventually([&] { return CodexInputPlugin().readPrompt(pane.screen()) == ""; }));
    pane.sendText("add tests");
    EXPECT_TRUE(eventually([&] {
        auto prompt = CodexInputPlugin().readPrompt(pane.screen());
        return prompt && CodexInputPlugin().shows(*prompt, "add tests");
    }));
}

TEST(CodexEndToEnd, LegacyRecordAndBackingOutOfAMenu) {
    AgentScene scene({"codex-legacy"});
    PaneTransport pane(scene, "w1:p1");
    ASSERT_TRUE(
        eventually([&] { return CodexScreenReading::operationMenu(pane.screen()).has_value(); }));
    AgentAnswerContext back;
    back.choice = "Back";
    EXPECT_EQ(CodexAnswerPlugin().answer(back, pane),
              AgentAnswerSubmission::submitted("menu back", true));

    CodexRecordPlugin records(scene.folder());
    auto location = records.locate(
        AgentRecordContext{"codex", std::nullopt, scene.work(), "Tidy build | work"});
    ASSERT_TRUE(location);
    auto reading = records.makeSession(*location);
    // The reply and the end of the turn are two records: wait for the second.
    Transcript transcript;
    ASSERT_TRUE(eventually([&] {
        transcript = reading->read().transcript;
        return transcript.turnFinished;
    }));
    EXPECT_EQ(transcript.lastAssistantMessage, "Answered Back; the build folder is clean.");
    EXPECT_EQ(transcript.firstUserPrompt, "Clean the build folder");
}
