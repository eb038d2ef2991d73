// The scripted Codex agent.
//
// Scenario file: {"agent": "codex", "title": T, "model": M, "effort": E,
//                 "format": "legacy" | "items", "steps": [...]} with steps
//   {"do": "user", "text": T}          a prompt given at start
//   {"do": "prompt"}                   wait for the user to type a prompt in the box
//   {"do": "work", "seconds": S}       "• Working (Ns • esc to interrupt)" above the box
//   {"do": "say", "text": T}           a reply ("{answer}" is the last choice)
//   {"do": "command", "command": C, "output": O, "approve": true|false, "menu_lag": S}
//                                      a shell command, first asking for approval when told to;
//                                      turned down ("No, and tell Codex what to do
//                                      differently"), the command is recorded as declined and
//                                      the turn ends there, so the next prompt tells Codex what
//                                      to do; backed out of (Esc), the command is skipped and the
//                                      scenario goes on;
//                                      the approval menu is drawn S seconds (default 0, whatever
//                                      the speed) after the agent tells it is blocked, its
//                                      screen meanwhile without the working line, as an agent
//                                      whose status reaches the multiplexer before its menu does
//   {"do": "plan", "text": P, "screen_lag": S}
//                                      a proposed plan, then the plan approval menu; once it is
//                                      answered the agent tells its next state (idle when it
//                                      stays in Plan mode) S seconds (default 0, whatever the
//                                      speed) before its screen stops showing the menu, as a
//                                      status that reaches the multiplexer ahead of the agent's
//                                      output does
//   {"do": "error", "message": M}      the turn stops with an error
//   {"do": "finish"}                   the turn ends
// Menus: arrows move the highlight, Enter chooses, "s" chooses for the session where offered,
// Esc backs out ("Back"). After the last step it answers every prompt briefly.

#include "CodexAgent.hpp"

#include "AgentTerminal.hpp"
#include "ClaudeRecord.hpp"
#include "Cli.hpp"
#include "ScenarioFields.hpp"
#include "ScenarioPlayer.hpp"
#include "StatusReport.hpp"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace panexsim {

using panex::PanexJSON;
using scenario::number;
using scenario::text;

namespace {

bool flag(const PanexJSON& o, const char* key) {
    const PanexJSON* v = o.member(key);
    return v && v->asBool() && *v->asBool();
}

std::string isoNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char buffer[64];
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03dZ", buffer, static_cast<int>(millis));
    return out;
}

/// The session record Codex writes, in the legacy format (messages as events, commands as calls
/// with outputs) or the item format (also every finished piece of work as a completed item).
class CodexRecord {
public:
    CodexRecord(const std::string& home, const std::string& cwd, const std::string& thread,
                bool items)
        : items_(items), id_(randomUUID()) {
        for (char& c : id_)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string folder = home + "/.codex/sessions/2026/01/01";
        std::filesystem::create_directories(folder);
        path_ = folder + "/rollout-2026-01-01T00-00-00-" + id_ + ".jsonl";
        write("session_meta", PanexJSON::object({{"id", id_}, {"cwd", cwd}}));
        std::ofstream(home + "/.codex/session_index.jsonl", std::ios::app)
            << PanexJSON::object({{"id", id_}, {"thread_name", thread}}).serialized() << "\n";
    }

    const std::string& id() const { return id_; }
    const std::string& path() const { return path_; }

    void turnContext(const std::string& model, const std::string& effort, bool plan) {
        write("turn_context",
              PanexJSON::object({{"model", model},
                                 {"effort", effort},
                                 {"collaboration_mode",
                                  PanexJSON::object({{"mode", plan ? "plan" : "default"}})}}));
    }

    void user(const std::string& message) {
        event(PanexJSON::object({{"type", "user_message"}, {"message", message}}));
        if (items_)
            item(PanexJSON::object({{"type", "UserMessage"},
                                    {"id", next()},
                                    {"content", PanexJSON::array({PanexJSON::object(
                                                    {{"type", "text"}, {"text", message}})})}}));
    }

    void agent(const std::string& message) {
        event(PanexJSON::object({{"type", "agent_message"}, {"message", message}}));
        if (items_)
            item(PanexJSON::object(
                {{"type", "AgentMessage"},
                 {"id", next()},
                 {"content", PanexJSON::array({PanexJSON::object({{"text", message}})})}}));
    }

    std::string commandCall(const std::string& command) {
        std::string call = next();
        write(
            "response_item",
            PanexJSON::object({{"type", "function_call"},
                               {"name", "exec_command"},
                               {"call_id", call},
                               {"arguments", PanexJSON::object({{"cmd", command}}).serialized()}}));
        return call;
    }

    void commandOutput(const std::string& call, const std::string& command,
                       const std::string& output) {
        write("response_item",
              PanexJSON::object(
                  {{"type", "function_call_output"}, {"call_id", call}, {"output", output}}));
        if (items_)
            item(PanexJSON::object({{"type", "CommandExecution"},
                                    {"id", call},
                                    {"command", PanexJSON::array({"bash", "-lc", command})},
                                    {"status", "completed"},
                                    {"exit_code", 0},
                                    {"aggregated_output", output}}));
    }

    /// A command the user turned down at its approval: its call gets Codex's refusal as output,
    /// and the item format completes it with the status "declined".
    void commandDeclined(const std::string& call, const std::string& command) {
        write("response_item", PanexJSON::object({{"type", "function_call_output"},
                                                  {"call_id", call},
                                                  {"output", "exec command rejected by user"}}));
        if (items_)
            item(PanexJSON::object({{"type", "CommandExecution"},
                                    {"id", call},
                                    {"command", PanexJSON::array({"bash", "-lc", command})},
                                    {"status", "declined"}}));
    }

    void turnAborted() {
        event(PanexJSON::object({{"type", "turn_aborted"}, {"reason", "interrupted"}}));
    }

    void error(const std::string& message) {
        event(PanexJSON::object({{"type", "error"}, {"message", message}}));
    }

    void taskComplete(const std::string& last) {
        event(PanexJSON::object({{"type", "task_complete"}, {"last_agent_message", last}}));
    }

private:
    std::string next() { return "call_" + std::to_string(++counter_); }

    void event(PanexJSON payload) { write("event_msg", std::move(payload)); }
    void item(PanexJSON body) {
        event(PanexJSON::object({{"type", "item_completed"}, {"item", std::move(body)}}));
    }
    void write(const std::string& type, PanexJSON payload) {
        std::ofstream(path_, std::ios::app)
            << PanexJSON::object({{"timestamp", isoNow()}, {"type", type}, {"payload", payload}})
                   .serialized()
            << "\n";
    }

    bool items_;
    std::string id_;
    std::string path_;
    int counter_ = 0;
};

class CodexPlayer : public ScenarioPlayer {
public:
    CodexPlayer(PanexJSON scenario, const std::string& recordsHome, double speed)
        : ScenarioPlayer(std::move(scenario), speed) {
        model_ = text(scenario_, "model", "gpt-5-codex");
        effort_ = text(scenario_, "effort", "medium");
        thread_ = text(scenario_, "title", "codex");
        record_ = std::make_unique<CodexRecord>(recordsHome, cwd_, thread_,
                                                text(scenario_, "format") == "items");
        record_->turnContext(model_, effort_, false);
    }

private:
    void playStep(const std::string& kind, const PanexJSON& step) override {
        if (kind == "command") {
            command(step);
        } else if (kind == "plan") {
            plan(text(step, "text", "1. Do the work"), number(step, "screen_lag", 0));
        } else if (kind == "error") {
            std::string message = text(step, "message", "stream disconnected");
            record_->error(message);
            history_.push_back("\u25a0 " + message);
            history_.push_back("");
            finish();
        }
    }

    std::string agentName() const override { return "codex"; }
    std::string sessionId() const override { return record_->id(); }
    std::string sessionPath() const override { return record_->path(); }

    void userSays(const std::string& prompt) override {
        lastPrompt_ = prompt;
        record_->user(prompt);
        history_.push_back("");
        history_.push_back("\u203a " + prompt);
        history_.push_back("");
        report("working");
        draw();
    }

    void say(const std::string& reply) override {
        record_->agent(reply);
        lastReply_ = reply;
        history_.push_back("\u2022 " + reply);
        history_.push_back("");
        draw();
    }

    void finish() override {
        working_ = false;
        record_->taskComplete(lastReply_);
        lastReply_.clear();
        report("idle");
        draw();
    }

    void command(const PanexJSON& step) {
        std::string cmd = text(step, "command", "ls");
        if (flag(step, "approve")) {
            std::string choice = menu(
                {"Would you like to run the following command?", "", "  $ " + cmd},
                {"Yes, proceed", "Yes, and don't ask again for this command",
                 "No, and tell Codex what to do differently"},
                "  Press enter to confirm or esc to cancel \u00b7 enter select \u00b7 esc "
                "back \u00b7 s session",
                true, 0,
                [](const std::string& chosen) {
                    return chosen.starts_with("No") ? "idle" : "working";
                },
                number(step, "menu_lag", 0));
            lastAnswer_ = choice;
            if (choice == "Back") {
                history_.push_back("\u2022 Command declined");
                draw();
                return;
            }
            if (choice.starts_with("No")) {
                // Codex stops the turn at a refused command and waits at its prompt for what to
                // do instead.
                record_->commandDeclined(record_->commandCall(cmd), cmd);
                record_->turnAborted();
                history_.push_back("\u2022 Command declined");
                history_.push_back("");
                lastReply_.clear();
                turnAborted_ = true;
                draw();
                return;
            }
        }
        std::string call = record_->commandCall(cmd);
        work(number(step, "seconds", 0.5));
        std::string output = text(step, "output", "done");
        record_->commandOutput(call, cmd, output);
        history_.push_back("\u2022 Ran " + cmd);
        history_.push_back("  \u2514 " + output.substr(0, output.find('\n')));
        draw();
    }

    void plan(const std::string& body, double screenLag) {
        work(0.3);
        std::string message = "<proposed_plan>\n" + body + "\n</proposed_plan>";
        record_->agent(message);
        lastReply_ = message;
        history_.push_back("\u2022 Proposed Plan");
        for (std::size_t start = 0; start <= body.size();) {
            std::size_t nl = body.find('\n', start);
            history_.push_back("  " + body.substr(start, nl == std::string::npos ? std::string::npos
                                                                                 : nl - start));
            start = nl == std::string::npos ? body.size() + 1 : nl + 1;
        }
        finish();
        lastAnswer_ = menu({"Implement this plan?"},
                           {"Yes, implement this plan  Switch to Default and start coding.",
                            "Yes, clear context and implement  Fresh thread with this plan.",
                            "No, stay in Plan mode  Continue planning with the model."},
                           "", false, screenLag, [](const std::string& chosen) {
                               // Staying in Plan mode leaves Codex at its prompt.
                               return chosen.starts_with("No") ? "idle" : "working";
                           });
        lastAnswer_ = lastAnswer_.substr(0, lastAnswer_.find("  "));
        history_.push_back("\u2022 " + lastAnswer_);
        draw();
        if (lastAnswer_.starts_with("Yes")) {
            userSays("Implement the plan.");
            work(0.3);
            say("Implemented the plan.");
            finish();
        }
    }

    /// A numbered menu in place of the prompt box; its hint line (when given) closes it,
    /// otherwise the model footer under it does. Returns the chosen label, or "Back". Once a
    /// choice is made the agent reports the state `next` gives for it (working by default),
    /// and its screen shows the menu gone `lag` seconds later. The menu is first drawn
    /// `drawLag` seconds after the agent told it is blocked.
    std::string menu(const std::vector<std::string>& heading,
                     const std::vector<std::string>& options, const std::string& hint,
                     bool sessionKey, double lag = 0,
                     const std::function<std::string(const std::string&)>& next = nullptr,
                     double drawLag = 0) {
        std::size_t cursor = 0;
        report("blocked");
        if (drawLag > 0) {
            // The screen moves on (the working line goes) before the menu comes.
            draw();
            std::this_thread::sleep_for(
                std::chrono::milliseconds(static_cast<long>(drawLag * 1000)));
        }
        std::string chosen;
        while (chosen.empty()) {
            panel_ = heading;
            panel_.push_back("");
            for (std::size_t i = 0; i < options.size(); ++i)
                panel_.push_back((i == cursor ? "\u203a " : "  ") + std::to_string(i + 1) + ". " +
                                 options[i]);
            panel_.push_back("");
            if (!hint.empty())
                panel_.push_back(hint);
            hintCloses_ = !hint.empty();
            draw();
            auto key = terminal_.nextKey(1000);
            if (!key)
                continue;
            if (key->kind == Key::Kind::up)
                cursor = cursor == 0 ? options.size() - 1 : cursor - 1;
            else if (key->kind == Key::Kind::down)
                cursor = (cursor + 1) % options.size();
            else if (key->kind == Key::Kind::enter)
                chosen = options[cursor];
            else if (key->kind == Key::Kind::escape)
                chosen = "Back";
            else if (sessionKey && key->kind == Key::Kind::text && key->text == "s")
                chosen = options[cursor];
            else if (key->kind == Key::Kind::text && key->text.size() == 1 && key->text[0] >= '1' &&
                     static_cast<std::size_t>(key->text[0] - '0') <= options.size())
                cursor = static_cast<std::size_t>(key->text[0] - '1');
        }
        report(next ? next(chosen) : "working");
        // The multiplexer's delay, not the agent's pace: the scenario's speed leaves it as it is.
        if (lag > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(lag * 1000)));
        panel_.clear();
        hintCloses_ = false;
        draw();
        return chosen;
    }

    void draw() override {
        std::vector<std::string> bottom;
        if (working_ && writing_) {
            bottom.push_back("\u2022 " + *writing_);
            bottom.push_back("");
        }
        if (working_) {
            bottom.push_back("\u2022 Working (1s \u2022 esc to interrupt)");
            bottom.push_back("");
        }
        if (panel_.empty()) {
            auto box = inputLines("\u203a ", "  ");
            bottom.insert(bottom.end(), box.begin(), box.end());
            bottom.push_back("");
        } else {
            bottom.insert(bottom.end(), panel_.begin(), panel_.end());
        }
        if (!hintCloses_)
            bottom.push_back("  " + model_ + " " + effort_ + " \u00b7 " + cwd_);
        paint(">_ OpenAI Codex (scripted)", bottom);
        terminal_.setTitle(thread_ + " | " + std::filesystem::path(cwd_).filename().string());
    }

    std::string model_, effort_, thread_;
    std::unique_ptr<CodexRecord> record_;
    std::string lastReply_;
    std::vector<std::string> panel_;
    bool hintCloses_ = false;
};

} // namespace

int runCodexAgent(const PanexJSON& scenario, const std::string& recordsHome, double speed) {
    try {
        CodexPlayer(scenario, recordsHome, speed).run();
    } catch (const std::runtime_error&) {
        // Input ended: the pane is closing.
    }
    return 0;
}

} // namespace panexsim
