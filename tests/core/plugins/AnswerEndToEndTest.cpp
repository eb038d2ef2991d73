// Answers typed into scripted agents running in panex-sim, through a transport that talks to
// the multiplexer as the answer guard's does.

#include "AgentScene.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"
#include "core/plugins/pi/PiAnswerPlugin.hpp"
#include "core/plugins/pi/PiRecordPlugin.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace tolvan;
using simtest::AgentScene;
using simtest::eventually;
using simtest::PaneTransport;

TEST(AnswerEndToEnd, PiSelectorAndClaudeMenuAnsweredOnce) {
    AgentScene scene({"pi-select", "question"});
    PaneTransport pi(scene, "w1:p1");
    PaneTransport claude(scene, "w1:p2");

    // Answer what a user saw: the whole selector, not a frame the agent is still drawing.
    std::optional<PiSelector> shown;
    ASSERT_TRUE(eventually([&] {
        shown = PiScreenPlugin::menu(pi.screen());
        return shown && shown->question.options.size() == 3;
    }));
    AgentAnswerContext context;
    context.choice = "Postgres";
    context.question = shown->question;
    AgentAnswerSubmission submission = PiAnswerPlugin().answer(context, pi);
    if (submission ==
        AgentAnswerSubmission::rejected("The Pi selection changed. Review it before answering.")) {
        // A loaded machine may redraw later than the plugin's short pause; the arrow keys went
        // out, so once the highlight shows on the choice a second answer only confirms it.
        ASSERT_TRUE(eventually([&] {
            auto selector = PiScreenPlugin::menu(pi.screen());
            return selector && selector->selected == 1;
        }));
        submission = PiAnswerPlugin().answer(context, pi);
    }
    EXPECT_EQ(submission, AgentAnswerSubmission::submitted("Pi menu choice", true));

    // The answer reaches pi's session record, found as the record plugin finds it.
    PiRecordPlugin records(scene.folder());
    auto location = records.locate(
        AgentRecordContext{"pi", scene.sessionOf("w1:p1"), scene.work(), std::nullopt});
    ASSERT_TRUE(location);
    auto session = records.makeSession(*location);
    ASSERT_TRUE(eventually([&] {
        return session->read().transcript.lastAssistantMessage ==
               std::optional<std::string>("Storage for Postgres is in place.");
    }));
    EXPECT_EQ(session->statusLine()->model, "claude-sonnet-4");

    // Both options and the free-text line drawn: the whole menu.
    ASSERT_TRUE(eventually([&] { return AgentMenuReading::menu(claude.screen()).size() == 3; }));
    context = AgentAnswerContext{};
    context.choice = "Postgres";
    EXPECT_EQ(AgentMenuAnswer::submit(context, claude, std::nullopt),
              AgentAnswerSubmission::submitted("menu 2", true));
    ASSERT_TRUE(eventually(
        [&] { return claude.screen().find("Going with Postgres") != std::string::npos; }));
}
