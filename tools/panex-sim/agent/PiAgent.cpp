// The scripted pi agent.
//
// Scenario file: {"agent": "pi", "title": "...", "model": "...", "steps": [...]} with steps
//   {"do": "user", "text": T}          a prompt given at start
//   {"do": "prompt"}                   wait for the user to type a prompt in the editor
//   {"do": "work", "seconds": S}       "Working..." above the editor
//   {"do": "say", "text": T}           an assistant reply ("{answer}" is the last choice)
//   {"do": "tool", "name": N, "input": {...}, "result": R, "seconds": S}
//   {"do": "select", "question": Q, "options": [labels], "model": true|false}
//                                      the selector; arrows move, Enter chooses, Esc backs out
//   {"do": "branch"}                   the next records hang under the record before the last
//                                      prompt (going back in the conversation)
//   {"do": "error", "message": M}      the turn ends with a failed request
//   {"do": "finish"}                   the turn ends
// After the last step it waits in the editor and answers every prompt briefly.

#include "PiAgent.hpp"

#include "AgentTerminal.hpp"
#include "ClaudeRecord.hpp"
#include "Cli.hpp"
#include "PiRecord.hpp"
#include "ScenarioFields.hpp"
#include "StatusReport.hpp"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace panexsim {

using panex::PanexJSON;
using scenario::number;
using scenario::text;

namespace {

class PiPlayer {
public:
    PiPlayer(PanexJSON scenario, const std::string& recordsHome, double speed)
        : scenario_(std::move(scenario)), speed_(speed) {
        char cwd[PATH_MAX];
        cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
        record_ = std::make_unique<PiRecord>(recordsHome, cwd_, randomUUID());
        model_ = text(scenario_, "model", "sim-model");
        record_->modelChange(model_);
        const char* socket = std::getenv("PANEX_SOCKET_PATH");
        const char* pane = std::getenv("PANEX_PANE_ID");
        if (socket && pane) {
            socket_ = socket;
            pane_ = pane;
        }
    }

    void run() {
        terminal_.write("\x1b[H\x1b[2J");
        report("idle", true);
        if (const PanexJSON* steps = scenario_.member("steps"); steps && steps->asArray()) {
            for (const auto& step : *steps->asArray())
                play(step);
        }
        finish();
        while (true) {
            userSays(waitForPrompt());
            work(0.5);
            say("Noted: " + lastPrompt_);
            finish();
        }
    }

private:
    void play(const PanexJSON& step) {
        std::string kind = text(step, "do");
        if (kind == "user") {
            userSays(text(step, "text"));
        } else if (kind == "prompt") {
            userSays(waitForPrompt());
        } else if (kind == "work") {
            work(number(step, "seconds", 1.0));
        } else if (kind == "say") {
            work(number(step, "seconds", 0.3));
            say(substitute(text(step, "text")));
        } else if (kind == "tool") {
            std::string name = text(step, "name", "bash");
            PanexJSON input =
                step.member("input") ? *step.member("input") : PanexJSON(PanexJSON::Object{});
            std::string id = record_->toolCall(name, input);
            history_.push_back(" ● " + name);
            work(number(step, "seconds", 0.5));
            std::string result = text(step, "result", "done");
            record_->toolResult(id, name, result, false);
            history_.push_back("   └ " + result.substr(0, result.find('\n')));
            draw();
        } else if (kind == "select") {
            select(step);
        } else if (kind == "branch") {
            if (!beforeLastPrompt_.empty())
                record_->branchFrom(beforeLastPrompt_);
            history_.push_back(" (went back to an earlier message)");
            draw();
        } else if (kind == "error") {
            std::string message = text(step, "message", "Overloaded");
            record_->assistantText(message, "error");
            history_.push_back(" Error: " + message);
            working_ = false;
            report("idle");
            draw();
        } else if (kind == "finish") {
            finish();
        }
    }

    void userSays(const std::string& prompt) {
        beforeLastPrompt_ = record_->leaf();
        lastPrompt_ = prompt;
        record_->user(prompt);
        history_.push_back("");
        history_.push_back(" > " + prompt);
        report("working");
        draw();
    }

    void say(const std::string& reply) {
        record_->assistantText(reply, "stop");
        history_.push_back(" " + reply);
        draw();
    }

    void finish() {
        working_ = false;
        report("idle");
        draw();
    }

    void work(double seconds) {
        if (state_ != "working")
            report("working");
        working_ = true;
        auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long>(seconds * 1000 / speed_));
        do {
            draw();
            if (auto key = terminal_.nextKey(100))
                editPromptText(input_, *key);
        } while (std::chrono::steady_clock::now() < end);
        working_ = false;
    }

    /// The selector: arrows move the highlight, Enter chooses, Esc backs out ("Back").
    void select(const PanexJSON& step) {
        std::vector<std::string> options;
        if (const PanexJSON* o = step.member("options"); o && o->asArray()) {
            for (const auto& e : *o->asArray()) {
                if (e.asString())
                    options.push_back(*e.asString());
            }
        }
        if (options.empty())
            options = {"Yes", "No"};
        bool model = step.member("model") && step.member("model")->asBool() &&
                     *step.member("model")->asBool();
        std::string question = text(step, "question", "Choose an option");
        std::size_t cursor = 0;
        report("blocked");
        while (true) {
            selector_.clear();
            selector_.push_back(" " + question);
            if (model)
                selector_.push_back(" Model Name: " + options[cursor]);
            selector_.push_back("");
            for (std::size_t i = 0; i < options.size(); ++i)
                selector_.push_back(i == cursor ? " → " + options[i] : "   " + options[i]);
            selector_.push_back("");
            selector_.push_back(" ↑↓ navigate • enter select • esc cancel");
            draw();
            auto key = terminal_.nextKey(1000);
            if (!key)
                continue;
            if (key->kind == Key::Kind::up) {
                cursor = cursor == 0 ? options.size() - 1 : cursor - 1;
            } else if (key->kind == Key::Kind::down) {
                cursor = (cursor + 1) % options.size();
            } else if (key->kind == Key::Kind::enter) {
                lastAnswer_ = options[cursor];
                break;
            } else if (key->kind == Key::Kind::escape) {
                lastAnswer_ = "Back";
                break;
            }
        }
        selector_.clear();
        history_.push_back(" ✓ " + question + ": " + lastAnswer_);
        if (model && lastAnswer_ != "Back") {
            model_ = lastAnswer_;
            record_->modelChange(model_);
        }
        report("working");
        draw();
    }

    std::string waitForPrompt() {
        while (true) {
            draw();
            auto key = terminal_.nextKey(1000);
            if (!key)
                continue;
            if (key->kind == Key::Kind::enter && !input_.empty()) {
                std::string prompt = input_;
                input_.clear();
                return prompt;
            }
            editPromptText(input_, *key);
        }
    }

    void draw() {
        int rows = terminal_.rows(), cols = terminal_.cols();
        std::string rule;
        for (int i = 0; i < cols; ++i)
            rule += "─";
        std::vector<std::string> bottom;
        if (working_) {
            bottom.push_back("");
            bottom.push_back(" Working...");
        }
        bottom.push_back(rule);
        if (selector_.empty()) {
            std::size_t start = 0;
            do {
                std::size_t nl = input_.find('\n', start);
                bottom.push_back(" " + input_.substr(start, nl == std::string::npos
                                                                ? std::string::npos
                                                                : nl - start));
                start = nl == std::string::npos ? input_.size() + 1 : nl + 1;
            } while (start <= input_.size());
        } else {
            bottom.insert(bottom.end(), selector_.begin(), selector_.end());
        }
        bottom.push_back(rule);
        bottom.push_back(" " + cwd_ + "   " + model_);
        std::vector<std::string> lines{" pi (scripted)"};
        lines.insert(lines.end(), history_.begin(), history_.end());
        int room = std::max(0, rows - static_cast<int>(bottom.size()));
        if (static_cast<int>(lines.size()) > room)
            lines.erase(lines.begin(), lines.end() - room);
        while (static_cast<int>(lines.size()) < room)
            lines.push_back("");
        lines.insert(lines.end(), bottom.begin(), bottom.end());
        std::string out = "\x1b[?25l\x1b[H";
        for (int i = 0; i < rows; ++i) {
            out += "\x1b[2K";
            if (i < static_cast<int>(lines.size())) {
                std::string line = lines[static_cast<std::size_t>(i)];
                while (displayWidth(line) > cols)
                    dropLastCharacter(line);
                out += line;
            }
            if (i + 1 < rows)
                out += "\r\n";
        }
        terminal_.write(out);
        terminal_.setTitle(std::string(state_ == "working" ? "⠂ " : "π ") +
                           text(scenario_, "title", "pi"));
    }

    void report(const std::string& state, bool withSession = false) {
        state_ = state;
        if (socket_.empty())
            return;
        PanexJSON::Object params{{"pane_id", pane_},
                                 {"source", "panex:pi"},
                                 {"agent", "pi"},
                                 {"agent_session_id", record_->sessionId()},
                                 {"agent_session_path", record_->path()},
                                 {"seq", ++seq_}};
        if (withSession)
            sendStatusReport(socket_, "pane.report_agent_session", PanexJSON(params));
        params["state"] = state;
        params["seq"] = ++seq_;
        sendStatusReport(socket_, "pane.report_agent", PanexJSON(std::move(params)));
    }

    std::string substitute(std::string s) const {
        for (auto at = s.find("{answer}"); at != std::string::npos;
             at = s.find("{answer}", at + lastAnswer_.size()))
            s.replace(at, 8, lastAnswer_);
        return s;
    }

    PanexJSON scenario_;
    double speed_;
    std::string cwd_;
    std::unique_ptr<PiRecord> record_;
    std::string model_;
    std::string socket_, pane_;
    std::int64_t seq_ = 0;
    std::string state_;
    std::string lastAnswer_, lastPrompt_, beforeLastPrompt_;
    std::vector<std::string> history_;
    std::vector<std::string> selector_;
    std::string input_;
    bool working_ = false;
    AgentTerminal terminal_;
};

} // namespace

int runPiAgent(const PanexJSON& scenario, const std::string& recordsHome, double speed) {
    try {
        PiPlayer(scenario, recordsHome, speed).run();
    } catch (const std::runtime_error&) {
        // Input ended: the pane is closing.
    }
    return 0;
}

} // namespace panexsim
