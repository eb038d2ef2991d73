#pragma once
// What the scripted Codex and pi agents share: playing a scenario's steps in a pane, then
// answering every prompt briefly; typing into the prompt box while waiting or working; status
// reports to the server; and drawing the screen as history above a bottom block.

#include "AgentTerminal.hpp"

#include "panexkit/PanexJSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panexsim {

class ScenarioPlayer {
public:
    virtual ~ScenarioPlayer() = default;

    /// Plays the steps, then answers prompts until input ends (AgentTerminal throws).
    void run();

protected:
    ScenarioPlayer(panex::PanexJSON scenario, double speed);

    /// Plays one step: the kinds every agent knows ("user", "prompt", "work", "say", "finish")
    /// here, every other kind through playStep.
    void play(const panex::PanexJSON& step);
    /// An agent's own step kinds; unknown kinds are skipped.
    virtual void playStep(const std::string& kind, const panex::PanexJSON& step) = 0;

    virtual void userSays(const std::string& prompt) = 0;
    virtual void say(const std::string& reply) = 0;
    virtual void finish() = 0;
    virtual void draw() = 0;

    /// The agent's name in reports ("codex", "pi") and its session's id and record path.
    virtual std::string agentName() const = 0;
    virtual std::string sessionId() const = 0;
    virtual std::string sessionPath() const = 0;

    /// Shows the working state for `seconds` (scaled by the speed), taking typed keys.
    void work(double seconds);
    /// Waits until the user sends a non-empty prompt from the box.
    std::string waitForPrompt();
    /// Reports the state (and with withSession the session first) when the pane has a server.
    void report(const std::string& state, bool withSession = false);
    /// The text with every "{answer}" replaced by the last choice.
    std::string substitute(std::string s) const;
    /// The prompt box's lines: the first with `firstPrefix`, the others with `restPrefix`.
    std::vector<std::string> inputLines(const std::string& firstPrefix,
                                        const std::string& restPrefix) const;
    /// Draws `header` and the history, cut to what fits above `bottom`, then `bottom`.
    void paint(const std::string& header, const std::vector<std::string>& bottom);

    panex::PanexJSON scenario_;
    double speed_;
    std::string cwd_;
    std::string socket_, pane_;
    std::int64_t seq_ = 0;
    std::string state_;
    std::string lastAnswer_, lastPrompt_;
    std::vector<std::string> history_;
    std::string input_;
    bool working_ = false;
    /// The user ended the turn at a menu: the scenario's remaining steps are not played.
    bool turnAborted_ = false;
    /// The reply on the screen while the agent writes it, before its record has it.
    std::optional<std::string> writing_;
    AgentTerminal terminal_;
};

} // namespace panexsim
