#pragma once
// An answer transport that plays a pane in memory: the screens it returns are queued by the
// test, and everything sent is logged in order, so a test sees exactly which keys went out.

#include "core/plugins/AgentAnswerPlugin.hpp"

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::testing {

class FakeTransport : public AgentAnswerTransport {
public:
    using AgentAnswerTransport::readScreen;

    /// Screens returned by readScreen, in order; the last one repeats.
    std::deque<std::string> screens;
    /// Everything done, one line per operation: "read", "keys 1 enter", "text hi", "prompt hi",
    /// "pause 0.35", "asks".
    std::vector<std::string> log;
    /// When set, reads after the first `readsBeforeFailure` throw.
    std::optional<int> readsBeforeFailure;
    /// What stillAsks answers, in order; the last one repeats (true when none is queued).
    std::deque<bool> asks;
    /// Called after each sendKeys with the keys, so a test can change the next screen.
    std::function<void(const std::vector<std::string>&)> onKeys;
    std::optional<std::string> lastFormat;
    int lastLines = 0;
    std::string lastSource;

    std::string readScreen(const std::string& source, int lines,
                           const std::optional<std::string>& format) override {
        log.push_back("read");
        lastSource = source;
        lastLines = lines;
        lastFormat = format;
        if (readsBeforeFailure && reads_++ >= *readsBeforeFailure)
            throw std::runtime_error("pane is gone");
        if (screens.empty())
            return "";
        std::string screen = screens.front();
        if (screens.size() > 1)
            screens.pop_front();
        return screen;
    }
    void sendKeys(const std::vector<std::string>& keys) override {
        std::string line = "keys";
        for (const auto& key : keys)
            line += " " + key;
        log.push_back(line);
        if (onKeys)
            onKeys(keys);
    }
    void sendText(const std::string& text) override { log.push_back("text " + text); }
    void prompt(const std::string& text) override { log.push_back("prompt " + text); }
    bool stillAsks() override {
        log.push_back("asks");
        if (asks.empty())
            return true;
        const bool answer = asks.front();
        if (asks.size() > 1)
            asks.pop_front();
        return answer;
    }
    void pause(double seconds) override {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "pause %g", seconds);
        log.push_back(buffer);
    }

    /// The log without reads and pauses: what reached the pane.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& line : log) {
            if (line != "read" && line != "asks" && !line.starts_with("pause"))
                out.push_back(line);
        }
        return out;
    }

private:
    int reads_ = 0;
};

} // namespace tolvan::testing
