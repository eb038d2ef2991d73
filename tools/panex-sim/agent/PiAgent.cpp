// The scripted pi agent.
//
// Scenario file: {"agent": "pi", "title": "...", "model": "...", "steps": [...]}, with
// "session_file": P beside the steps a session pi was started with by its path (--session P):
// the record is written there and the path is the session identifier pi reports. Steps:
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
#include "ScenarioPlayer.hpp"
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

class PiPlayer : public ScenarioPlayer {
public:
    PiPlayer(PanexJSON scenario, const std::string& recordsHome, double speed)
        : ScenarioPlayer(std::move(scenario), speed) {
        sessionFile_ = text(scenario_, "session_file");
        record_ = std::make_unique<PiRecord>(recordsHome, cwd_, randomUUID(), sessionFile_);
        model_ = text(scenario_, "model", "sim-model");
        record_->modelChange(model_);
    }

private:
    std::string agentName() const override { return "pi"; }
    std::string sessionId() const override {
        return sessionFile_.empty() ? record_->sessionId() : sessionFile_;
    }
    std::string sessionPath() const override { return record_->path(); }

    void playStep(const std::string& kind, const PanexJSON& step) override {
        if (kind == "tool") {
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
        }
    }

    void userSays(const std::string& prompt) override {
        beforeLastPrompt_ = record_->leaf();
        lastPrompt_ = prompt;
        record_->user(prompt);
        history_.push_back("");
        history_.push_back(" > " + prompt);
        report("working");
        draw();
    }

    void say(const std::string& reply) override {
        record_->assistantText(reply, "stop");
        history_.push_back(" " + reply);
        draw();
    }

    void finish() override {
        working_ = false;
        report("idle");
        draw();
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

    void draw() override {
        std::string rule;
        for (int i = 0; i < terminal_.cols(); ++i)
            rule += "─";
        std::vector<std::string> bottom;
        if (working_) {
            bottom.push_back("");
            bottom.push_back(" Working...");
        }
        bottom.push_back(rule);
        if (selector_.empty()) {
            auto box = inputLines(" ", " ");
            bottom.insert(bottom.end(), box.begin(), box.end());
        } else {
            bottom.insert(bottom.end(), selector_.begin(), selector_.end());
        }
        bottom.push_back(rule);
        bottom.push_back(" " + cwd_ + "   " + model_);
        paint(" pi (scripted)", bottom);
        terminal_.setTitle(std::string(state_ == "working" ? "⠂ " : "π ") +
                           text(scenario_, "title", "pi"));
    }

    std::unique_ptr<PiRecord> record_;
    std::string sessionFile_;
    std::string model_;
    std::string beforeLastPrompt_;
    std::vector<std::string> selector_;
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
