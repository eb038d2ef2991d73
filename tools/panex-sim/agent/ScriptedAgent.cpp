// The scripted agent: plays one coding agent in a pane from a scenario file. It draws what the
// agent shows (conversation, working indicator, prompt box, question, permission and plan
// menus), reads the keys it is sent, writes the agent's session record, and reports its state
// to the multiplexer of its pane.
//
// Scenario file: {"agent": "claude", "title": "...", "steps": [...]} with steps
//   {"do": "user", "text": T}          a prompt given at start (recorded as the user's); with
//                                      "selection": S, sent with the editor's selected lines
//   {"do": "prompt"}                   wait for the user to type a prompt
//   {"do": "work", "seconds": S, "activity": "Thinking"}
//   {"do": "say", "text": T}           an assistant message ("{answer}" is the last answer),
//                                      shown for "seconds" before it is recorded; with
//                                      "stream": true written a line at a time over them
//                                      (with "chunk": N, a longer line N bytes at a time)
//   {"do": "tool", "name": N, "input": {...}, "result": R, "seconds": S}
//   {"do": "ask", "questions": [{"header", "question", "options": [{"label", "description"}]}],
//    "menu_lag": S, "status_lag": L}   the menu is drawn S seconds after the agent reports
//                                      blocked; the agent reports it works again L seconds
//                                      after it recorded the answer (its menu drawn meanwhile)
//   {"do": "permission", "name": N, "input": {...}, "result": R, "menu_lag": S}
//   {"do": "plan", "plan": P}
//   {"do": "confirm", "text": T}       blocked on a prompt of its own, no menu: T drawn in place
//                                      of the prompt box until "y" or "n" is typed; nothing
//                                      recorded
//   {"do": "error", "message": M}     the turn ends with an API error
//   {"do": "command", "name": "/model", "args": A, "output": O}
//                                      a local slash command typed at the prompt and what it
//                                      printed (terminal codes included)
//   {"do": "interrupt", "name": N, "input": {...}, "seconds": S}
//                                      the user interrupts the turn, in call N when a name is
//                                      given, after S seconds of it
//   {"do": "finish"}                   the turn ends; with "suggest": S, the prompt box then
//                                      shows S faint, the next prompt the agent suggests
// With "write_pieces": {"bytes": N, "pause": S} beside the steps, everything the agent draws is
// written N bytes at a time, S seconds apart. With "under_indicator": [lines] beside them, those
// lines stand under the working indicator while it shows (Claude Code's tip, "  ⎿  Tip: …", or
// its todo list, "  ⎿  ☐ …"). With "start_lag": S beside them, the agent draws nothing for S
// seconds after it told its session at rest (keys typed meanwhile wait for what it draws first).
// After the last step the agent waits at its prompt and answers every new prompt briefly. A
// prompt entered while the agent works is queued, as Claude Code queues it, and taken once the
// turn is over.

#include "AgentTerminal.hpp"
#include "ClaudeRecord.hpp"
#include "Cli.hpp"
#include "CodexAgent.hpp"
#include "PiAgent.hpp"
#include "ScenarioFields.hpp"
#include "SessionRecord.hpp"
#include "StatusReport.hpp"

#include "platform/Numbers.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace panexsim {

using panex::PanexJSON;
using scenario::number;
using scenario::text;

namespace {

struct MenuOption {
    std::string label;
    std::string description;
};

class Player {
public:
    Player(PanexJSON scenario, std::string recordsHome, double speed)
        : scenario_(std::move(scenario)), speed_(speed) {
        const PanexJSON* agent = scenario_.member("agent");
        agent_ = agent && agent->asString() ? *agent->asString() : "claude";
        view_.grok = agent_ == "grok";
        char cwd[PATH_MAX];
        std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "/";
        record_ = makeSessionRecord(agent_, recordsHome, dir, randomUUID(), title());
        if (const PanexJSON* pieces = scenario_.member("write_pieces"))
            terminal_.writeInPieces(
                static_cast<std::size_t>(std::max(0.0, number(*pieces, "bytes", 0))),
                std::chrono::microseconds(
                    static_cast<std::int64_t>(number(*pieces, "pause", 0) * 1e6)));
        if (const PanexJSON* under = scenario_.member("under_indicator"); under && under->asArray())
            for (const auto& line : *under->asArray())
                if (line.asString())
                    view_.underActivity.push_back(*line.asString());
        const char* socket = std::getenv("PANEX_SOCKET_PATH");
        const char* pane = std::getenv("PANEX_PANE_ID");
        if (socket && pane) {
            socket_ = socket;
            pane_ = pane;
        }
    }

    void run() {
        terminal_.write("\x1b[H\x1b[2J");
        terminal_.note("start " + record_->sessionId());
        report("idle", "", true);
        // An agent tells its session (at rest) a moment before it draws anything; keys typed
        // meanwhile wait for whatever it draws first.
        if (double lag = number(scenario_, "start_lag", 0); lag > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(lag * 1000)));
        if (const PanexJSON* steps = scenario_.member("steps"); steps && steps->asArray()) {
            for (const auto& step : *steps->asArray()) {
                if (turnAborted_)
                    break;
                play(step);
            }
        }
        if (state_ != "idle")
            finish();
        while (true) {
            std::string prompt = waitForPrompt();
            userSays(prompt);
            work(1.0, "Thinking");
            say("Noted: " + prompt);
            finish();
        }
    }

private:
    void play(const PanexJSON& step) {
        std::string kind = text(step, "do");
        if (kind == "user") {
            userSays(text(step, "text"), text(step, "selection"));
        } else if (kind == "prompt") {
            userSays(waitForPrompt());
        } else if (kind == "work") {
            work(number(step, "seconds", 1.0), text(step, "activity", "Thinking"));
        } else if (kind == "say") {
            // Claude Code shows the reply while it writes it and records it once whole.
            std::string message = substitute(text(step, "text"));
            const std::size_t before = view_.history.size();
            const double seconds = number(step, "seconds", 0.3);
            const PanexJSON* stream = step.member("stream");
            if (stream && stream->asBool() && *stream->asBool()) {
                // Written a line at a time over the step's seconds, as a long reply comes; with
                // "chunk", a line longer than that many bytes grows by as many at a time (a
                // line without a break written over seconds).
                std::vector<std::string> lines;
                std::istringstream in(message);
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
                const auto chunk =
                    static_cast<std::size_t>(std::max(0.0, number(step, "chunk", 0)));
                const auto partsOf = [&](const std::string& line) -> std::size_t {
                    return chunk == 0 || line.size() <= chunk ? 1
                                                              : (line.size() + chunk - 1) / chunk;
                };
                std::size_t parts = 0;
                for (const std::string& line : lines)
                    parts += partsOf(line);
                // What the screen can show of a growing line: its end (the rest has gone above).
                constexpr std::size_t shownTail = 64 * 1024;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const std::string lead = i == 0 ? "⏺ " : "  ";
                    view_.history.emplace_back();
                    for (std::size_t part = 1; part <= partsOf(lines[i]); ++part) {
                        const std::size_t written =
                            chunk == 0 ? lines[i].size() : std::min(lines[i].size(), part * chunk);
                        std::size_t from = written > shownTail ? written - shownTail : 0;
                        while (from < written &&
                               (static_cast<unsigned char>(lines[i][from]) & 0xC0) == 0x80)
                            ++from;
                        view_.history.back() = lead + lines[i].substr(from, written - from);
                        work(seconds / static_cast<double>(parts), "Writing");
                    }
                }
            } else {
                showMessage(message);
                work(seconds, "Writing");
            }
            view_.history.resize(before);
            say(message);
        } else if (kind == "tool") {
            runTool(step);
        } else if (kind == "ask") {
            ask(step);
        } else if (kind == "permission") {
            permission(step);
        } else if (kind == "plan") {
            plan(step);
        } else if (kind == "confirm") {
            confirm(text(step, "text", "Go on? (y/n)"));
        } else if (kind == "error") {
            std::string message = text(step, "message", "Overloaded");
            record_->apiError(message);
            view_.history.push_back("  ⎿  API Error: " + message);
            view_.history.push_back("");
            view_.activity.reset();
            report("idle", "API Error: " + message);
            turnAborted_ = true;
            draw();
        } else if (kind == "command") {
            localCommand(step);
        } else if (kind == "interrupt") {
            interrupt(step);
        } else if (kind == "finish") {
            view_.suggestion = text(step, "suggest");
            finish();
        }
    }

    // --- The pieces of a turn ------------------------------------------------------------

    void userSays(const std::string& prompt, const std::string& selection = "") {
        if (selection.empty())
            record_->user(prompt);
        else
            record_->userWithSelection(prompt, selection);
        view_.history.push_back("> " + prompt);
        view_.history.push_back("");
        view_.suggestion.clear();
        turnAborted_ = false;
        report("working");
        draw();
    }

    void say(const std::string& message) {
        record_->assistantText(message);
        showMessage(message);
        draw();
    }

    void showMessage(const std::string& message) {
        bool first = true;
        std::istringstream lines(message);
        std::string line;
        while (std::getline(lines, line)) {
            view_.history.push_back((first ? "⏺ " : "  ") + line);
            first = false;
        }
        view_.history.push_back("");
    }

    void finish() {
        view_.activity.reset();
        report("idle");
        draw();
    }

    void work(double seconds, const std::string& activity) {
        if (state_ != "working")
            report("working");
        static const char* spinner[] = {"·", "✢", "✳", "✶", "✻", "✽"};
        // Grok spins a braille dot instead.
        static const char* grokSpinner[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴"};
        auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(tolvan::clampToInteger<long>(seconds * 1000 / speed_));
        int frame = 0;
        terminal_.setPlace("working");
        do {
            view_.activity = std::string(view_.grok ? grokSpinner[frame % 6] : spinner[frame % 6]) +
                             " " + activity + "… (esc to interrupt)";
            ++frame;
            terminal_.setTitle(std::string(frame % 2 ? "⠂" : "⠐") + " " + title());
            draw();
            // A frame lasts 120 ms, but never past the pause's end: a scenario of many short
            // steps plays at its own pace, not at one frame per step.
            auto key = terminal_.nextKey(millisecondsUntil(end, 120));
            // A message written and entered while the agent works waits for the turn's end,
            // as Claude Code queues it; the agent takes it before waiting for another.
            if (key && key->kind == Key::Kind::enter && !view_.input.empty()) {
                queued_.push_back(view_.input);
                view_.input.clear();
            } else if (key) {
                editPromptText(view_.input, *key);
            }
        } while (std::chrono::steady_clock::now() < end);
    }

    void runTool(const PanexJSON& step) {
        std::string name = text(step, "name", "Bash");
        PanexJSON input =
            step.member("input") ? *step.member("input") : PanexJSON(PanexJSON::Object{});
        std::string id = record_->toolUse(name, input);
        view_.history.push_back("⏺ " + name + "(" + describe(input) + ")");
        work(number(step, "seconds", 1.0), "Running");
        std::string result = text(step, "result", "Done");
        record_->toolResult(id, result, false);
        view_.history.push_back("  ⎿  " + firstLine(result));
        view_.history.push_back("");
        draw();
    }

    void localCommand(const PanexJSON& step) {
        std::string name = text(step, "name", "/model");
        std::string args = text(step, "args");
        std::string output = text(step, "output");
        record_->localCommand(name, args, output);
        view_.history.push_back("> " + name + (args.empty() ? "" : " " + args));
        view_.history.push_back("  ⎿  " + output + "\x1b[0m");
        view_.history.push_back("");
        // The command runs without a turn: the agent goes on waiting at its prompt.
        draw();
    }

    void interrupt(const PanexJSON& step) {
        std::string id;
        if (std::string name = text(step, "name"); !name.empty()) {
            PanexJSON input =
                step.member("input") ? *step.member("input") : PanexJSON(PanexJSON::Object{});
            id = record_->toolUse(name, input);
            view_.history.push_back("⏺ " + name + "(" + describe(input) + ")");
            work(number(step, "seconds", 1.0), "Running");
        }
        record_->interrupted(id);
        view_.history.push_back("  ⎿  Interrupted · What should Claude do instead?");
        view_.history.push_back("");
        finish();
    }

    void ask(const PanexJSON& step) {
        PanexJSON::Array questions;
        if (const PanexJSON* q = step.member("questions"); q && q->asArray())
            questions = *q->asArray();
        else
            questions.push_back(step);
        PanexJSON::Array inputQuestions;
        for (const auto& q : questions) {
            PanexJSON::Array options;
            for (const auto& o : optionsOf(q)) {
                options.push_back(
                    PanexJSON::object({{"label", o.label}, {"description", o.description}}));
            }
            inputQuestions.push_back(PanexJSON::object({{"header", text(q, "header", "Question")},
                                                        {"question", text(q, "question")},
                                                        {"options", options},
                                                        {"multiSelect", false}}));
        }
        std::string id =
            record_->toolUse("AskUserQuestion", PanexJSON::object({{"questions", inputQuestions}}));
        view_.activity.reset();
        report("blocked");
        menuLag(step);
        std::string summary;
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < questions.size(); ++i) {
            const PanexJSON& q = questions[i];
            auto options = optionsOf(q);
            options.push_back({"Type something.", ""});
            std::vector<std::string> head;
            if (questions.size() > 1)
                head.push_back(" Question " + std::to_string(i + 1) + "/" +
                               std::to_string(questions.size()));
            head.push_back(" ☐ " + text(q, "header", "Question"));
            head.push_back("");
            head.push_back(" " + text(q, "question"));
            head.push_back("");
            terminal_.setPlace("question " + text(q, "header", "Question"));
            auto choice = menu(head, options,
                               "Enter to submit answer · ↑/↓ to navigate · Esc to cancel", true);
            if (!choice) {
                record_->toolResult(id, "The user declined to answer the questions.", true);
                view_.history.push_back("  ⎿  User declined to answer questions");
                turnAborted_ = true;
                finish();
                return;
            }
            answers.push_back(*choice);
            summary += (summary.empty() ? "" : ", ") +
                       ("\"" + text(q, "question") + "\"=\"" + *choice + "\"");
        }
        lastAnswer_ = answers.empty() ? "" : answers.front();
        for (std::size_t i = 1; i < answers.size(); ++i)
            lastAnswer_ += ", " + answers[i];
        record_->toolResult(id,
                            "User has answered your questions: " + summary +
                                ". You can now continue with the user's answers in mind.",
                            false);
        if (double lag = number(step, "status_lag", 0); lag > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(lag * 1000)));
        view_.history.push_back("⏺ User answered Claude's questions:");
        view_.history.push_back("  ⎿  · " + lastAnswer_);
        view_.history.push_back("");
        report("working");
        draw();
    }

    void permission(const PanexJSON& step) {
        std::string name = text(step, "name", "Bash");
        PanexJSON input =
            step.member("input") ? *step.member("input") : PanexJSON(PanexJSON::Object{});
        std::string id = record_->toolUse(name, input);
        view_.history.push_back("⏺ " + name + "(" + describe(input) + ")");
        view_.activity.reset();
        report("blocked");
        menuLag(step);
        std::vector<std::string> head{" " + name + " command", "", "   " + describe(input), "",
                                      " Do you want to proceed?"};
        std::vector<MenuOption> options{{"Yes", ""},
                                        {"Yes, and don't ask again for this command", ""},
                                        {"No, and tell Claude what to do differently (esc)", ""}};
        terminal_.setPlace("permission " + name);
        auto choice = menu(head, options, "", false);
        if (!choice || choice->rfind("No", 0) == 0) {
            record_->toolResult(
                id,
                "The user doesn't want to proceed with this tool use. The tool use was "
                "rejected (eg. if it was a file edit, the new_string was NOT written to the "
                "file). STOP what you are doing and wait for the user to tell you how to "
                "proceed.",
                true);
            view_.history.push_back("  ⎿  User rejected " + name);
            view_.history.push_back("");
            lastAnswer_ = "No";
            turnAborted_ = true;
            finish();
            return;
        }
        lastAnswer_ = *choice;
        work(number(step, "seconds", 0.5), "Running");
        std::string result = text(step, "result", "Done");
        record_->toolResult(id, result, false);
        view_.history.push_back("  ⎿  " + firstLine(result));
        view_.history.push_back("");
        draw();
    }

    void plan(const PanexJSON& step) {
        std::string planText = text(step, "plan", "1. Do the work");
        std::string id = record_->toolUse("ExitPlanMode", PanexJSON::object({{"plan", planText}}));
        view_.activity.reset();
        report("blocked");
        std::vector<std::string> head{" Ready to code?", "", " Here is Claude's plan:", ""};
        std::istringstream lines(planText);
        std::string line;
        while (std::getline(lines, line))
            head.push_back("   " + line);
        head.push_back("");
        head.push_back(" Would you like to proceed?");
        head.push_back("");
        std::vector<MenuOption> options{{"Yes, and auto-accept edits", ""},
                                        {"Yes, and manually approve edits", ""},
                                        {"No, keep planning", ""}};
        terminal_.setPlace("plan");
        auto choice = menu(head, options, "", false);
        if (!choice || choice->rfind("No", 0) == 0) {
            record_->toolResult(
                id,
                "The user doesn't want to proceed with this tool use. The user chose to "
                "keep planning.",
                true);
            view_.history.push_back("  ⎿  User rejected Claude's plan");
            view_.history.push_back("");
            lastAnswer_ = "No";
            turnAborted_ = true;
            finish();
            return;
        }
        lastAnswer_ = *choice;
        record_->toolResult(id, "User has approved your plan. You can now start coding.", false);
        view_.history.push_back("⏺ User approved Claude's plan");
        view_.history.push_back("");
        report("working");
        draw();
    }

    void confirm(const std::string& question) {
        view_.activity.reset();
        report("blocked");
        view_.panel = {" " + question, ""};
        terminal_.setPlace("confirm");
        draw();
        while (true) {
            auto key = terminal_.nextKey(1000);
            if (key && key->kind == Key::Kind::text && (key->text == "y" || key->text == "n"))
                break;
        }
        view_.panel.clear();
        report("working");
        draw();
    }

    // --- Input ---------------------------------------------------------------------------

    /// A busy machine draws the menu a moment after the status ("menu_lag" seconds): keys typed
    /// meanwhile wait in the terminal, as they would for a real agent.
    void menuLag(const PanexJSON& step) {
        if (double lag = number(step, "menu_lag", 0); lag > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(lag * 1000)));
    }

    /// Shows a numbered menu; returns the chosen label (or typed text for the free-text
    /// option), or nothing when the user cancels with Esc.
    std::optional<std::string> menu(const std::vector<std::string>& head,
                                    const std::vector<MenuOption>& options,
                                    const std::string& footer, bool lastIsFreeText) {
        std::size_t cursor = 0;
        std::optional<std::string> freeText;
        while (true) {
            std::vector<std::string> panel = head;
            for (std::size_t i = 0; i < options.size(); ++i) {
                bool free = lastIsFreeText && i + 1 == options.size();
                std::string label =
                    free && freeText ? "Type something: " + *freeText : options[i].label;
                panel.push_back(std::string(i == cursor ? " ❯ " : "   ") + std::to_string(i + 1) +
                                ". " + label);
                if (!options[i].description.empty())
                    panel.push_back("      " + options[i].description);
            }
            panel.push_back("");
            if (!footer.empty())
                panel.push_back(" " + footer);
            view_.panel = panel;
            terminal_.setTitle("✋ " + title());
            draw();
            auto key = terminal_.nextKey(1000);
            if (!key)
                continue;
            bool onFree = lastIsFreeText && cursor + 1 == options.size();
            switch (key->kind) {
            case Key::Kind::up:
                cursor = cursor == 0 ? options.size() - 1 : cursor - 1;
                break;
            case Key::Kind::down:
                cursor = (cursor + 1) % options.size();
                break;
            case Key::Kind::escape:
                view_.panel.clear();
                return std::nullopt;
            case Key::Kind::enter:
                if (onFree) {
                    if (!freeText) {
                        freeText = std::string();
                        break;
                    }
                    if (freeText->empty())
                        break;
                    view_.panel.clear();
                    return freeText;
                }
                view_.panel.clear();
                return options[cursor].label;
            case Key::Kind::backspace:
                if (onFree && freeText && !freeText->empty())
                    dropLastCharacter(*freeText);
                break;
            case Key::Kind::text:
                if (onFree && freeText) {
                    *freeText += key->text;
                } else if (key->text.size() == 1 &&
                           std::isdigit(static_cast<unsigned char>(key->text[0]))) {
                    std::size_t n = static_cast<std::size_t>(key->text[0] - '0');
                    if (n >= 1 && n <= options.size())
                        cursor = n - 1;
                } else if (lastIsFreeText) {
                    // Typing without choosing anything goes to the free-text answer.
                    cursor = options.size() - 1;
                    freeText = freeText.value_or("") + key->text;
                }
                break;
            default:
                break;
            }
        }
    }

    std::string waitForPrompt() {
        view_.activity.reset();
        view_.panel.clear();
        terminal_.setTitle("✳ " + title());
        terminal_.setPlace("prompt");
        if (!queued_.empty()) {
            std::string prompt = queued_.front();
            queued_.erase(queued_.begin());
            return prompt;
        }
        draw();
        while (true) {
            auto key = terminal_.nextKey(1000);
            if (!key)
                continue;
            if (key->kind == Key::Kind::enter && !view_.input.empty()) {
                std::string prompt = view_.input;
                view_.input.clear();
                return prompt;
            }
            editPromptText(view_.input, *key);
            // Typing replaces the suggestion, as it does in the agent's own prompt box.
            if (!view_.input.empty())
                view_.suggestion.clear();
            draw();
        }
    }

    // --- Output and reports --------------------------------------------------------------

    void draw() { view_.draw(terminal_); }

    void report(const std::string& state, const std::string& message = "",
                bool withSession = false) {
        state_ = state;
        if (state == "working")
            terminal_.setTitle("⠂ " + title());
        else if (state == "idle")
            terminal_.setTitle("✳ " + title());
        if (socket_.empty())
            return;
        if (withSession) {
            sendStatusReport(socket_, "pane.report_agent_session",
                             PanexJSON::object({{"pane_id", pane_},
                                                {"source", "panex:" + agent_},
                                                {"agent", agent_},
                                                {"agent_session_id", record_->sessionId()},
                                                {"agent_session_path", record_->path()},
                                                {"seq", ++seq_}}));
        }
        PanexJSON::Object params{{"pane_id", pane_},
                                 {"source", "panex:" + agent_},
                                 {"agent", agent_},
                                 {"state", state},
                                 {"agent_session_id", record_->sessionId()},
                                 {"agent_session_path", record_->path()},
                                 {"seq", ++seq_}};
        if (!message.empty())
            params["message"] = message;
        sendStatusReport(socket_, "pane.report_agent", params);
    }

    // --- Helpers ---------------------------------------------------------------------------

    std::string title() const { return text(scenario_, "title", agent_); }

    static std::vector<MenuOption> optionsOf(const PanexJSON& q) {
        std::vector<MenuOption> out;
        if (const PanexJSON* o = q.member("options"); o && o->asArray()) {
            for (const auto& e : *o->asArray())
                out.push_back({text(e, "label"), text(e, "description")});
        }
        if (out.empty())
            out = {{"Yes", ""}, {"No", ""}};
        return out;
    }
    static std::string describe(const PanexJSON& input) {
        for (const char* key : {"command", "file_path", "path", "pattern", "url", "description"}) {
            if (const PanexJSON* v = input.member(key); v && v->asString())
                return firstLine(*v->asString());
        }
        return "";
    }
    static std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }
    std::string substitute(std::string s) const {
        for (auto at = s.find("{answer}"); at != std::string::npos;
             at = s.find("{answer}", at + lastAnswer_.size()))
            s.replace(at, 8, lastAnswer_);
        return s;
    }

    PanexJSON scenario_;
    double speed_;
    std::string agent_;
    std::unique_ptr<SessionRecord> record_;
    std::string socket_, pane_;
    std::int64_t seq_ = 0;
    std::string state_;
    std::string lastAnswer_;
    bool turnAborted_ = false;
    std::vector<std::string> queued_; // entered while the agent worked, oldest first
    AgentTerminal terminal_;
    AgentView view_;
};

} // namespace

int runScriptedAgent(const std::vector<std::string>& args) {
    static const char* const kUsage =
        "usage: panex-sim agent --scenario FILE [--records-home DIR] [--speed X]\n";
    std::string scenarioPath, recordsHome;
    std::optional<std::string> speedText;
    if (const char* s = std::getenv("PANEX_SIM_SPEED"); s && *s)
        speedText = s;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            std::cerr << "panex-sim agent: option " << args[i] << " needs a value\n" << kUsage;
            return 2;
        }
        if (args[i] == "--scenario")
            scenarioPath = args[i + 1];
        else if (args[i] == "--records-home")
            recordsHome = args[i + 1];
        else if (args[i] == "--speed")
            speedText = args[i + 1];
        else {
            std::cerr << "panex-sim agent: unknown option " << args[i] << "\n" << kUsage;
            return 2;
        }
    }
    double speed = 1.0;
    if (speedText) {
        char* end = nullptr;
        speed = std::strtod(speedText->c_str(), &end);
        if (speedText->empty() || *end != '\0' || !(speed > 0) || !(speed <= 1000)) {
            std::cerr << "panex-sim agent: the speed must be a number above 0 and at most 1000, "
                         "not \""
                      << *speedText << "\"\n";
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (recordsHome.empty()) {
        // The agent invents transcripts in the agents' own formats; written under the real home
        // folder they would mix with the user's real sessions, so there is no fallback to HOME.
        const char* home = std::getenv("TOLVAN_RECORDS_HOME");
        if (!home || !*home) {
            std::cerr << "panex-sim agent: TOLVAN_RECORDS_HOME is not set. Scripted agents write "
                         "invented transcripts there instead of your home folder; set it to a "
                         "folder of their own (for example TOLVAN_RECORDS_HOME=$(mktemp -d)) or "
                         "pass --records-home DIR.\n";
            return 2;
        }
        recordsHome = home;
    }
    std::ifstream in(scenarioPath);
    std::stringstream textStream;
    textStream << in.rdbuf();
    PanexJSON scenario;
    try {
        if (!in)
            throw std::runtime_error("cannot read " + scenarioPath);
        scenario = PanexJSON::parse(textStream.str());
    } catch (const std::exception& e) {
        std::cerr << "panex-sim agent: bad scenario: " << e.what() << "\n";
        return 2;
    }
    if (const PanexJSON* agent = scenario.member("agent");
        agent && agent->asString() && *agent->asString() == "pi")
        return runPiAgent(scenario, recordsHome, speed);
    if (const PanexJSON* agent = scenario.member("agent");
        agent && agent->asString() && *agent->asString() == "codex")
        return runCodexAgent(scenario, recordsHome, speed);
    try {
        Player(std::move(scenario), recordsHome, speed).run();
    } catch (const std::runtime_error&) {
        // Input ended: the pane is closing.
    }
    return 0;
}

} // namespace panexsim
