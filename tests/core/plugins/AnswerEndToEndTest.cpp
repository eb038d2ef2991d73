// Answers typed into scripted agents running in panex-sim, through a transport that talks to
// the multiplexer as the answer guard's does.

#include "SimProcess.hpp"
#include "TempFolder.hpp"

#include "core/plugins/AgentMenuAnswer.hpp"
#include "core/plugins/pi/PiAnswerPlugin.hpp"
#include "core/plugins/pi/PiRecordPlugin.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

#include "panexkit/PanexJSON.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace tolvan;
using panex::PanexJSON;
using simtest::SimProcess;
using simtest::waitUntil;

namespace {

/// The answer transport over the multiplexer: pane reads as plain text, keys and text with a
/// 10 s time-out, prompts with 20 s.
class PanexTransport : public AgentAnswerTransport {
public:
    PanexTransport(const SimProcess& sim, std::string pane) : sim_(sim), pane_(std::move(pane)) {}
    using AgentAnswerTransport::readScreen;

    std::string readScreen(const std::string& source, int lines,
                           const std::optional<std::string>& format) override {
        PanexJSON result =
            sim_.connection().call("pane.read",
                                   PanexJSON::object({{"pane_id", pane_},
                                                      {"source", source},
                                                      {"lines", lines},
                                                      {"format", format.value_or("text")}}),
                                   10.0);
        const PanexJSON* text =
            result.member("read") ? result.member("read")->member("text") : nullptr;
        return text && text->asString() ? *text->asString() : "";
    }
    void sendKeys(const std::vector<std::string>& keys) override {
        PanexJSON::Array list;
        for (const auto& key : keys)
            list.push_back(key);
        sim_.connection().call("pane.send_keys",
                               PanexJSON::object({{"pane_id", pane_}, {"keys", list}}), 10.0);
    }
    void sendText(const std::string& text) override {
        sim_.connection().call("pane.send_text",
                               PanexJSON::object({{"pane_id", pane_}, {"text", text}}), 10.0);
    }
    void prompt(const std::string& text) override {
        sim_.connection().call("agent.prompt",
                               PanexJSON::object({{"target", pane_}, {"text", text}}), 20.0);
    }
    void pause(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

private:
    const SimProcess& sim_;
    std::string pane_;
};

/// The screen, or nothing while the pane is not there yet (the layout opens after start-up).
std::string screenOf(PanexTransport& pane) {
    try {
        return pane.readScreen();
    } catch (const std::exception&) {
        return "";
    }
}

struct Scene {
    tolvan::testing::TempFolder folder;
    std::unique_ptr<SimProcess> sim;

    explicit Scene(const std::vector<std::string>& scenarios) {
        std::string work = folder.path() + "/work";
        std::filesystem::create_directories(work);
        PanexJSON root;
        for (std::size_t i = scenarios.size(); i-- > 0;) {
            PanexJSON pane = PanexJSON::object(
                {{"type", "pane"},
                 {"label", scenarios[i]},
                 {"command", PanexJSON::array({"{self}", "agent", "--scenario",
                                               std::string(PANEX_SIM_SCENARIOS) + "/" +
                                                   scenarios[i] + ".json"})}});
            root = root.isNull() ? pane
                                 : PanexJSON::object({{"type", "split"},
                                                      {"direction", "down"},
                                                      {"ratio", 0.5},
                                                      {"first", pane},
                                                      {"second", root}});
        }
        PanexJSON layout = PanexJSON::object(
            {{"workspaces", PanexJSON::array({PanexJSON::object(
                                {{"label", "w"},
                                 {"cwd", work},
                                 {"tabs", PanexJSON::array({PanexJSON::object(
                                              {{"label", "t"}, {"root", root}})})}})})}});
        std::ofstream(folder.path() + "/layout.json") << layout.serialized();
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--rows", "80", "--layout", folder.path() + "/layout.json"},
            std::map<std::string, std::string>{{"PANEX_SIM_SPEED", "8"},
                                               {"TOLVAN_RECORDS_HOME", folder.path()}});
    }

    std::string sessionOf(const std::string& pane) const {
        PanexJSON panes = sim->connection().call("pane.list", PanexJSON::object({}), 10.0);
        for (const auto& p : *panes.member("panes")->asArray()) {
            const PanexJSON* id = p.member("pane_id");
            const PanexJSON* session = p.member("agent_session");
            if (id && *id->asString() == pane && session && session->member("value"))
                return *session->member("value")->asString();
        }
        return "";
    }
};

} // namespace

TEST(AnswerEndToEnd, PiSelectorAndClaudeMenuAnsweredOnce) {
    Scene scene({"pi-select", "question"});
    PanexTransport pi(*scene.sim, "w1:p1");
    PanexTransport claude(*scene.sim, "w1:p2");

    ASSERT_TRUE(waitUntil([&] { return PiScreenPlugin::menu(screenOf(pi)).has_value(); }));
    AgentAnswerContext context;
    context.choice = "Postgres";
    context.question = PiScreenPlugin::menu(pi.readScreen())->question;
    AgentAnswerSubmission submission = PiAnswerPlugin().answer(context, pi);
    if (submission ==
        AgentAnswerSubmission::rejected("The Pi selection changed. Review it before answering.")) {
        // A loaded machine may redraw later than the plugin's short pause; the arrow keys went
        // out, so once the highlight shows on the choice a second answer only confirms it.
        ASSERT_TRUE(waitUntil([&] {
            auto selector = PiScreenPlugin::menu(screenOf(pi));
            return selector && selector->selected == 1;
        }));
        submission = PiAnswerPlugin().answer(context, pi);
    }
    EXPECT_EQ(submission, AgentAnswerSubmission::submitted("Pi menu choice", true));

    // The answer reaches pi's session record, found as the record plugin finds it.
    PiRecordPlugin records(scene.folder.path());
    auto location = records.locate(AgentRecordContext{"pi", scene.sessionOf("w1:p1"),
                                                      scene.folder.path() + "/work", std::nullopt});
    ASSERT_TRUE(location);
    auto session = records.makeSession(*location);
    ASSERT_TRUE(waitUntil([&] {
        return session->read().transcript.lastAssistantMessage ==
               std::optional<std::string>("Storage for Postgres is in place.");
    }));
    EXPECT_EQ(session->statusLine()->model, "claude-sonnet-4");

    ASSERT_TRUE(waitUntil([&] { return !AgentMenuReading::menu(screenOf(claude)).empty(); }));
    context = AgentAnswerContext{};
    context.choice = "Postgres";
    EXPECT_EQ(AgentMenuAnswer::submit(context, claude, std::nullopt),
              AgentAnswerSubmission::submitted("menu 2", true));
    ASSERT_TRUE(waitUntil(
        [&] { return screenOf(claude).find("Going with Postgres") != std::string::npos; }));
}
