#pragma once
// The status line of an agent pane as the conversation's reply area shows it: its segments in
// order (mode, model, context, usage limit, the branch, how long the agent has worked on this
// turn), each with the colour role it is drawn in, and for Claude Code and Codex panes the menu
// of agent commands the line opens (next mode, switch model, compact, usage).
//
// Threads: main thread only (the commands go through the fleet).

#include "agentkit/StatusLine.hpp"
#include "agentkit/Transcript.hpp"
#include "core/panex/PanexAgent.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;
struct AgentRef;

namespace StatusLineRules {

/// Which of the theme's colours a segment takes; `none` is the line's own text colour.
enum class Colour { none, accent, blocked, working, success };
/// "", "accent", "blocked", "working", "success": the theme's names of the colours.
std::string_view colourName(Colour colour);

struct Segment {
    std::string text;
    Colour colour = Colour::none;
    bool operator==(const Segment&) const = default;
};

/// `blocked` from 85 %, `working` from 66 %, else `success`.
Colour level(double percent);
/// Whole minutes since `since` ("45m", from an hour "2h 7m"); a time in the future is "0m".
std::string elapsedText(Date since, Date now);

struct Inputs {
    std::optional<StatusLine> line;
    std::optional<PanexAgent> agent;
    /// The pane's cached conversation.
    std::optional<Transcript> transcript;
    bool showsBranch = false;
    Date now;
};
/// The segments present, in order.
std::vector<Segment> segments(const Inputs& inputs);
/// The segments' texts joined by " · ".
std::string plainText(const std::vector<Segment>& segments);

enum class Command { nextMode, switchModel, compact, usage };
struct MenuItem {
    Command command;
    std::string title;
    bool operator==(const MenuItem&) const = default;
};
/// The menu of a pane with a status line: Claude Code's four items, Codex's three (no mode
/// cycle); nothing for every other pane, or without a status line.
std::vector<MenuItem> menu(const std::optional<StatusLine>& line,
                           const std::optional<PanexAgent>& agent);
/// Runs a menu item for the pane: the mode cycle's keys after the select cue, or a slash
/// command ("/model", "/compact", "/usage" for Claude Code and "/status" for Codex) sent as a
/// prompt after the agent's turn.
void run(Fleet& fleet, const AgentRef& ref, Command command, AgentKind kind);
void runSlashCommand(Fleet& fleet, const std::string& command, const AgentRef& ref);

} // namespace StatusLineRules

} // namespace tolvan
