/*
 * Runs a scenario as a sequence of turns and then stays in an endless prompt-and-reply loop.
 * Control goes from run() through play() to the virtual methods of the concrete agent, which
 * record and show the turn, while work() and waitForPrompt() redraw and read keys in between. Both
 * edit the same input_, so text typed during work is still in the box when the next prompt is
 * awaited. One thread does all this, so the screen changes only when something calls draw().
 */
#include "ScenarioPlayer.hpp"

#include "ScenarioFields.hpp"
#include "StatusReport.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace panexsim {

using panex::PanexJSON;
using scenario::number;
using scenario::text;

ScenarioPlayer::ScenarioPlayer(PanexJSON scenario, double speed)
    : scenario_(std::move(scenario)), speed_(speed) {
    char cwd[PATH_MAX];
    cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    const char* socket = std::getenv("PANEX_SOCKET_PATH");
    const char* pane = std::getenv("PANEX_PANE_ID");
    // Both variables are needed; otherwise socket_ stays empty and report() only keeps the state.
    if (socket && pane) {
        socket_ = socket;
        pane_ = pane;
    }
}

void ScenarioPlayer::run() {
    terminal_.write("\x1b[H\x1b[2J");
    report("idle", true);
    if (const PanexJSON* steps = scenario_.member("steps"); steps && steps->asArray()) {
        for (const auto& step : *steps->asArray()) {
            if (turnAborted_)
                break;
            play(step);
        }
    }
    // A turn the user stopped has ended already; it is not completed as well.
    if (!turnAborted_)
        finish();
    // Has no exit of its own: it is left by an exception from reading the terminal.
    while (true) {
        userSays(waitForPrompt());
        work(0.5);
        say("Noted: " + lastPrompt_);
        finish();
    }
}

void ScenarioPlayer::play(const PanexJSON& step) {
    std::string kind = text(step, "do");
    if (kind == "user") {
        userSays(text(step, "text"));
    } else if (kind == "prompt") {
        userSays(waitForPrompt());
    } else if (kind == "work") {
        work(number(step, "seconds", 1.0));
    } else if (kind == "say") {
        // As the agents do, the reply shows while it is written and is recorded once whole.
        std::string reply = substitute(text(step, "text"));
        writing_ = reply;
        work(number(step, "seconds", 0.3));
        writing_.reset();
        say(reply);
    } else if (kind == "finish") {
        finish();
    } else {
        playStep(kind, step);
    }
}

void ScenarioPlayer::work(double seconds) {
    if (state_ != "working")
        report("working");
    working_ = true;
    // The speed divides the time: 0.5 seconds at speed 2 lasts 250 ms.
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long>(seconds * 1000 / speed_));
    // The body runs before the time is checked, so even a pause of zero seconds draws one frame.
    do {
        draw();
        // A frame lasts 100 ms, but never past the pause's end.
        if (auto key = terminal_.nextKey(millisecondsUntil(end, 100)))
            editPromptText(input_, *key);
    } while (std::chrono::steady_clock::now() < end);
    working_ = false;
}

std::string ScenarioPlayer::waitForPrompt() {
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

void ScenarioPlayer::report(const std::string& state, bool withSession) {
    // Set before the socket check because work() and the drawing code read it without a server
    // too.
    state_ = state;
    if (socket_.empty())
        return;
    std::string agent = agentName();
    PanexJSON::Object params{{"pane_id", pane_},
                             {"source", "panex:" + agent},
                             {"agent", agent},
                             {"agent_session_id", sessionId()},
                             {"agent_session_path", sessionPath()},
                             {"seq", ++seq_}};
    // params is copied here since it is reused below with the state and a higher seq. A call
    // without the session still uses up two numbers, so the sequence has gaps but keeps rising.
    if (withSession)
        sendStatusReport(socket_, "pane.report_agent_session", PanexJSON(params));
    params["state"] = state;
    params["seq"] = ++seq_;
    sendStatusReport(socket_, "pane.report_agent", PanexJSON(std::move(params)));
}

std::string ScenarioPlayer::substitute(std::string s) const {
    // The search resumes after the inserted answer, so an answer that itself contains "{answer}"
    // can't loop forever. The 8 is the length of that marker.
    for (auto at = s.find("{answer}"); at != std::string::npos;
         at = s.find("{answer}", at + lastAnswer_.size()))
        s.replace(at, 8, lastAnswer_);
    return s;
}

std::vector<std::string> ScenarioPlayer::inputLines(const std::string& firstPrefix,
                                                    const std::string& restPrefix) const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    do {
        std::size_t nl = input_.find('\n', start);
        lines.push_back(
            (lines.empty() ? firstPrefix : restPrefix) +
            input_.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        // Going one past the end stops the loop, while a newline at the end leaves start equal to
        // the size and yields one more, empty line. Empty input still gives one line.
        start = nl == std::string::npos ? input_.size() + 1 : nl + 1;
    } while (start <= input_.size());
    return lines;
}

void ScenarioPlayer::paint(const std::string& header, const std::vector<std::string>& bottom) {
    int rows = terminal_.rows(), cols = terminal_.cols();
    std::vector<std::string> lines{header};
    lines.insert(lines.end(), history_.begin(), history_.end());
    // With 24 rows and a bottom of 5 there is room for 19 lines; of 31 the first 12 go, the header
    // among them. Shorter content is padded so that the bottom block stays at the lower edge.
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
            // A line wider than the screen would wrap and push the rows below it out of place.
            while (displayWidth(line) > cols)
                dropLastCharacter(line);
            out += line;
        }
        // No line break follows the last row, as it would scroll the screen up by one.
        if (i + 1 < rows)
            out += "\r\n";
    }
    terminal_.writeScreen(out);
}

} // namespace panexsim
