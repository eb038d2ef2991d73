// The Codex plugins against a scripted Codex agent in panex-sim: its menus answered by keys, its
// prompt box read back, and its session record (both formats) found and read as the daemon
// would.

#include "SimProcess.hpp"
#include "TempFolder.hpp"

#include "core/plugins/codex/CodexAnswerPlugin.hpp"
#include "core/plugins/codex/CodexInputPlugin.hpp"
#include "core/plugins/codex/CodexRecordPlugin.hpp"
#include "core/plugins/codex/CodexScreenReading.hpp"

#include "panexkit/PanexJSON.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace tolvan;
using panex::PanexJSON;
using simtest::SimProcess;
using simtest::waitUntil;

namespace {

/// The answer transport over the multiplexer, as the answer guard uses it.
class SimTransport : public AgentAnswerTransport {
public:
    SimTransport(const SimProcess& sim, std::string pane) : sim_(sim), pane_(std::move(pane)) {}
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

    std::string screen() {
        try {
            return readScreen();
        } catch (const std::exception&) {
            return "";
        }
    }

private:
    const SimProcess& sim_;
    std::string pane_;
};

struct CodexScene {
    tolvan::testing::TempFolder folder;
    std::unique_ptr<SimProcess> sim;
    std::string work;

    explicit CodexScene(const std::string& scenario) {
        work = folder.path() + "/work";
        std::filesystem::create_directories(work);
        PanexJSON pane = PanexJSON::object(
            {{"type", "pane"},
             {"label", scenario},
             {"command",
              PanexJSON::array({"{self}", "agent", "--scenario",
                                std::string(PANEX_SIM_SCENARIOS) + "/" + scenario + ".json"})}});
        PanexJSON layout = PanexJSON::object(
            {{"workspaces", PanexJSON::array({PanexJSON::object(
                                {{"label", "w"},
                                 {"cwd", work},
                                 {"tabs", PanexJSON::array({PanexJSON::object(
                                              {{"label", "t"}, {"root", pane}})})}})})}});
        std::ofstream(folder.path() + "/layout.json") << layout.serialized();
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--rows", "40", "--layout", folder.path() + "/layout.json"},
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

TEST(CodexEndToEnd, MenusAnsweredPromptReadAndItemRecordRead) {
    CodexScene scene("codex-plan");
    SimTransport pane(*scene.sim, "w1:p1");

    // The command approval offers a session-wide answer.
    ASSERT_TRUE(waitUntil([&] {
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

    ASSERT_TRUE(waitUntil([&] {
        auto menu = CodexScreenReading::operationMenu(pane.screen());
        return menu && menu->text == "Implement this plan?";
    }));
    EXPECT_EQ(CodexScreenReading::modelStatus(pane.screen())->model, "gpt-5-codex");
    AgentAnswerContext implement;
    implement.choice = "Yes, implement this plan";
    EXPECT_EQ(CodexAnswerPlugin().answer(implement, pane),
              AgentAnswerSubmission::submitted("menu 1", true));

    // The record, found by the reported session and by the thread name in the title alike.
    CodexRecordPlugin records(scene.folder.path());
    std::string session = scene.sessionOf("w1:p1");
    auto location = records.locate(AgentRecordContext{"codex", session, scene.work, std::nullopt});
    ASSERT_TRUE(location);
    auto reading = records.makeSession(*location);
    ASSERT_TRUE(waitUntil([&] {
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
    ASSERT_TRUE(waitUntil([&] { return CodexInputPlugin().readPrompt(pane.screen()) == ""; }));
    pane.sendText("add tests");
    EXPECT_TRUE(waitUntil([&] {
        auto prompt = CodexInputPlugin().readPrompt(pane.screen());
        return prompt && CodexInputPlugin().shows(*prompt, "add tests");
    }));
}

TEST(CodexEndToEnd, LegacyRecordAndBackingOutOfAMenu) {
    CodexScene scene("codex-legacy");
    SimTransport pane(*scene.sim, "w1:p1");
    ASSERT_TRUE(
        waitUntil([&] { return CodexScreenReading::operationMenu(pane.screen()).has_value(); }));
    AgentAnswerContext back;
    back.choice = "Back";
    EXPECT_EQ(CodexAnswerPlugin().answer(back, pane),
              AgentAnswerSubmission::submitted("menu back", true));

    CodexRecordPlugin records(scene.folder.path());
    auto location =
        records.locate(AgentRecordContext{"codex", std::nullopt, scene.work, "Tidy build | work"});
    ASSERT_TRUE(location);
    auto reading = records.makeSession(*location);
    ASSERT_TRUE(waitUntil([&] {
        return reading->read().transcript.lastAssistantMessage ==
               std::optional<std::string>("Answered Back; the build folder is clean.");
    }));
    Transcript transcript = reading->read().transcript;
    EXPECT_EQ(transcript.firstUserPrompt, "Clean the build folder");
    EXPECT_TRUE(transcript.turnFinished);
}
