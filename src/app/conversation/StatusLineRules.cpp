/*
 * Builds the segments of an agent pane's status line and runs the commands of its menu. segments
 * gathers labels from the status line, the branch and the running turn, taking the colours of the
 * percentages from level and the working time from elapsedText; plainText joins the result. menu
 * offers commands by agent kind, and run sends a chosen one to the fleet, either as a mode cycle
 * or through runSlashCommand.
 */
#include "app/conversation/StatusLineRules.hpp"

#include "app/fleet/Fleet.hpp"

#include <chrono>

namespace tolvan::StatusLineRules {

std::string_view colourName(Colour colour) {
    switch (colour) {
    case Colour::none:
        return "";
    case Colour::accent:
        return "accent";
    case Colour::blocked:
        return "blocked";
    case Colour::working:
        return "working";
    case Colour::success:
        return "success";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled new colour.
    return "";
}

// Both bounds belong to the higher level: 65.9 is success, 66 is working, 84.9 is still working
// and 85 is blocked.
Colour level(double percent) {
    if (percent >= 85)
        return Colour::blocked;
    if (percent >= 66)
        return Colour::working;
    return Colour::success;
}

std::string elapsedText(Date since, Date now) {
    // The cast drops the seconds, so 59 min 59 s reads "59m" and 60 min reads "1h 0m".
    auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - since).count();
    if (minutes < 0)
        minutes = 0;
    if (minutes < 60)
        return std::to_string(minutes) + "m";
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

std::vector<Segment> segments(const Inputs& inputs) {
    std::vector<Segment> out;
    // Drops absent and empty texts, so callers pass labels unchecked and no segment is ever blank.
    auto add = [&](const std::optional<std::string>& text, Colour colour) {
        if (text && !text->empty())
            out.push_back({*text, colour});
    };
    if (const std::optional<StatusLine>& line = inputs.line) {
        std::optional<std::string> mode = line->modeLabel();
        // An absent mode equals neither string; it takes no colour and add then drops it.
        add(mode, mode == "bypass permissions" ? Colour::blocked
                  : mode == "plan"             ? Colour::accent
                                               : Colour::none);
        add(line->modelLabel(), Colour::none);
        std::optional<std::int64_t> context = line->contextPercent();
        add(line->contextLabel(), context ? level(static_cast<double>(*context)) : Colour::none);
        add(line->limitLabel(),
            line->limitUsedPercent ? level(*line->limitUsedPercent) : Colour::none);
    }
    if (inputs.showsBranch && inputs.transcript)
        add(inputs.transcript->branch, Colour::none);
    if (inputs.agent && inputs.agent->status.kind == panex::AgentStatus::Case::working &&
        inputs.transcript) {
        const EntryList& entries = inputs.transcript->entries;
        // Only the newest entry that opens a turn counts, with its time or without.
        for (auto it = entries.end(); it != entries.begin();) {
            // Stepping back before reading is needed because end() refers to no entry; an empty
            // list never enters the loop.
            --it;
            if (!it->opensTurn())
                continue;
            if (it->timestamp)
                add("working " + elapsedText(*it->timestamp, inputs.now), Colour::none);
            // Stops even when that entry has no timestamp: going further back would show an
            // earlier turn's start as this one's.
            break;
        }
    }
    return out;
}

std::string plainText(const std::vector<Segment>& segments) {
    std::string text;
    for (const Segment& segment : segments) {
        // The separator depends on text gathered so far, so an empty first segment would get none
        // after it; segments never yields one.
        if (!text.empty())
            text += " \u00b7 ";
        text += segment.text;
    }
    return text;
}

std::vector<MenuItem> menu(const std::optional<StatusLine>& line,
                           const std::optional<PanexAgent>& agent) {
    // A pane without an agent counts as other and so gets no menu.
    AgentKind kind = agent ? agent->kind() : AgentKind::other;
    if (!line || (kind != AgentKind::claude && kind != AgentKind::codex))
        return {};
    std::vector<MenuItem> items;
    if (kind == AgentKind::claude)
        items.push_back({Command::nextMode, "Next Mode (Shift+Tab)"});
    items.push_back({Command::switchModel, "Switch Model"});
    items.push_back({Command::compact, "Compact"});
    items.push_back({Command::usage, "Usage"});
    return items;
}

void runSlashCommand(Fleet& fleet, const std::string& command, const AgentRef& ref) {
    // SendMode::afterTurn makes the command wait for the agent's turn to end instead of
    // interrupting it.
    fleet.run(ref.machine,
              CommandActions::Prompt{
                  ref.pane, command, std::nullopt, SendMode::afterTurn, {}, std::nullopt});
}

void run(Fleet& fleet, const AgentRef& ref, Command command, AgentKind kind) {
    switch (command) {
    case Command::nextMode:
        fleet.cycleMode(ref);
        return;
    case Command::switchModel:
        runSlashCommand(fleet, "/model", ref);
        return;
    case Command::compact:
        runSlashCommand(fleet, "/compact", ref);
        return;
    case Command::usage:
        // The one command whose text depends on kind; every kind but Codex gets "/usage".
        runSlashCommand(fleet, kind == AgentKind::codex ? "/status" : "/usage", ref);
        return;
    }
}

} // namespace tolvan::StatusLineRules
