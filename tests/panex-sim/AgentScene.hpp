#pragma once
// A private panex-sim whose one tab stacks a pane per scripted agent, with the agents' working
// folder and records inside a temporary folder of the test; shared by the end-to-end tests of
// the agent plugins and the attention engine. Header only: each test executable already builds
// SimProcess.cpp.

#include "SimProcess.hpp"

#include "core/plugins/AgentAnswerPlugin.hpp"
#include "panexkit/PanexJSON.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

/// Waits for what a scripted agent does: generously, since a loaded machine running sanitized
/// agents can be slow, and still bounded.
inline bool eventually(const std::function<bool()>& condition) {
    return waitUntil(condition, std::chrono::seconds(30));
}

class AgentScene {
public:
    /// Starts panex-sim with one pane per scenario (files in tools/panex-sim/scenarios, named
    /// without ".json"), top to bottom in the order given, each `rowsPerPane` rows high, the
    /// agents 8 times faster than written and their records under `folder()`.
    explicit AgentScene(const std::vector<std::string>& scenarios, int rowsPerPane = 40) {
        std::string pattern = "/tmp/tolvan-scene-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        std::filesystem::create_directories(work());
        panex::PanexJSON root;
        for (std::size_t i = scenarios.size(); i-- > 0;) {
            panex::PanexJSON pane = panex::PanexJSON::object(
                {{"type", "pane"},
                 {"label", scenarios[i]},
                 {"command", panex::PanexJSON::array({"{self}", "agent", "--scenario",
                                                      std::string(PANEX_SIM_SCENARIOS) + "/" +
                                                          scenarios[i] + ".json"})}});
            // Each split gives the rest of the column to the panes below, so all are equal.
            root = root.isNull() ? pane
                                 : panex::PanexJSON::object(
                                       {{"type", "split"},
                                        {"direction", "down"},
                                        {"ratio", 1.0 / static_cast<double>(scenarios.size() - i)},
                                        {"first", pane},
                                        {"second", root}});
        }
        panex::PanexJSON layout = panex::PanexJSON::object(
            {{"workspaces", panex::PanexJSON::array({panex::PanexJSON::object(
                                {{"label", "agents"},
                                 {"cwd", work()},
                                 {"tabs", panex::PanexJSON::array({panex::PanexJSON::object(
                                              {{"label", "t"}, {"root", root}})})}})})}});
        std::ofstream(file("layout.json")) << layout.serialized();
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{
                "--rows", std::to_string(rowsPerPane * static_cast<int>(scenarios.size())),
                "--layout", file("layout.json")},
            std::map<std::string, std::string>{{"PANEX_SIM_SPEED", "8"},
                                               {"TOLVAN_RECORDS_HOME", folder_}});
    }
    ~AgentScene() {
        sim_.reset(); // the agents end with the server, before their folder goes
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    AgentScene(const AgentScene&) = delete;
    AgentScene& operator=(const AgentScene&) = delete;

    const SimProcess& sim() const { return *sim_; }
    /// The records home of the agents.
    const std::string& folder() const { return folder_; }
    /// The working folder of every pane.
    std::string work() const { return folder_ + "/work"; }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    /// The agent session the pane's agent reported, or "" while it has reported none.
    std::string sessionOf(const std::string& pane) const {
        panex::PanexJSON panes = sim_->call("pane.list", panex::PanexJSON::object({}));
        for (const auto& p : *panes.member("panes")->asArray()) {
            const panex::PanexJSON* id = p.member("pane_id");
            const panex::PanexJSON* session = p.member("agent_session");
            if (id && *id->asString() == pane && session && session->member("value"))
                return *session->member("value")->asString();
        }
        return "";
    }

    /// The pane's visible text, or "" while the pane is not there yet (the layout opens after
    /// the server answers).
    std::string screen(const std::string& pane) const {
        try {
            panex::PanexJSON result = sim_->call(
                "pane.read", panex::PanexJSON::object(
                                 {{"pane_id", pane}, {"source", "visible"}, {"format", "text"}}));
            const panex::PanexJSON* read = result.member("read");
            const panex::PanexJSON* text = read ? read->member("text") : nullptr;
            return text && text->asString() ? *text->asString() : "";
        } catch (const std::exception&) {
            return "";
        }
    }

private:
    std::string folder_;
    std::unique_ptr<SimProcess> sim_;
};

/// The answer transport over the multiplexer as the answer guard has it: pane reads, keys and
/// text with a 10 s time-out, prompts with 20 s, pauses that really wait.
class PaneTransport : public tolvan::AgentAnswerTransport {
public:
    PaneTransport(const AgentScene& scene, std::string pane)
        : sim_(scene.sim()), pane_(std::move(pane)) {}
    using AgentAnswerTransport::readScreen;

    std::string readScreen(const std::string& source, int lines,
                           const std::optional<std::string>& format) override {
        panex::PanexJSON result =
            sim_.connection().call("pane.read",
                                   panex::PanexJSON::object({{"pane_id", pane_},
                                                             {"source", source},
                                                             {"lines", lines},
                                                             {"format", format.value_or("text")}}),
                                   10.0);
        const panex::PanexJSON* read = result.member("read");
        const panex::PanexJSON* text = read ? read->member("text") : nullptr;
        return text && text->asString() ? *text->asString() : "";
    }
    void sendKeys(const std::vector<std::string>& keys) override {
        panex::PanexJSON::Array list(keys.begin(), keys.end());
        sim_.connection().call(
            "pane.send_keys", panex::PanexJSON::object({{"pane_id", pane_}, {"keys", list}}), 10.0);
    }
    void sendText(const std::string& text) override {
        sim_.connection().call(
            "pane.send_text", panex::PanexJSON::object({{"pane_id", pane_}, {"text", text}}), 10.0);
    }
    void prompt(const std::string& text) override {
        sim_.connection().call("agent.prompt",
                               panex::PanexJSON::object({{"target", pane_}, {"text", text}}), 20.0);
    }
    void pause(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    /// A plugin driven alone answers no item of a queue: the pane's menu is all there is.
    bool stillAsks() override { return true; }

    /// The visible screen, or "" while the pane is not there yet.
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

} // namespace simtest
