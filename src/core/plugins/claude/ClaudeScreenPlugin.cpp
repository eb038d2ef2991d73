/*
 * Reads Claude Code's state out of the text of a screen, keeping nothing between calls. The screen
 * plugin hands the last lines to the footer reader and the complete screen to the live reply and
 * status readers. The input plugin finds the prompt box from the bottom up and works out the keys
 * that turn one prompt into another.
 */
#include "core/plugins/claude/ClaudeScreenPlugin.hpp"

#include "agentkit/Strings.hpp"
#include "core/plugins/AgentPromptText.hpp"
#include "core/records/Characters.hpp"
#include "core/terminal/LiveReply.hpp"
#include "core/terminal/ScreenFooter.hpp"

namespace tolvan {

std::optional<AgentScreenStatus> ClaudeScreenPlugin::status(const std::string& screen) const {
    std::vector<std::string_view> lines = strings::split(screen, '\n');
    // With 30 lines this starts at index 22; with 5 it starts at 0, where an unsigned subtraction
    // would wrap.
    std::size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
    std::string footer;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from)
            footer += '\n';
        footer += lines[i];
    }
    return AgentScreenStatus{AgentScreenMode{ScreenFooter::claudeMode(footer)}};
}

std::optional<std::string> ClaudeScreenPlugin::liveReply(const std::string& screen) const {
    std::optional<std::vector<std::string>> lines = LiveReply::claude(screenLines(screen));
    if (!lines)
        return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += (*lines)[i];
    }
    return joined;
}

std::optional<std::string> ClaudeScreenPlugin::liveStatus(const std::string& screen) const {
    return LiveStatus::claude(screenLines(screen));
}

std::optional<std::string> ClaudeInputPlugin::readPrompt(const std::string& screen) const {
    std::vector<std::string> raw = screenLines(screen);
    // Each line has two forms: plain is used to find the marker and the rules, typed supplies the
    // prompt's content.
    std::vector<AgentPromptText::Line> lines;
    lines.reserve(raw.size());
    for (const std::string& line : raw)
        lines.push_back(AgentPromptText::visible(line));

    std::optional<std::size_t> marker;
    // Searches upwards, since text higher on the screen may start with the same marker. The test
    // comes before the decrement, so index 0 is visited and the loop then ends.
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].plain.starts_with("\u276F")) {
            marker = i;
            break;
        }
    // Only the lowest marker is considered: if no rule stands directly above it, higher ones are
    // not tried. The zero check must precede the index subtraction.
    if (!marker || *marker == 0 || !AgentPromptText::isRule(lines[*marker - 1].plain))
        return std::nullopt;

    std::vector<std::string> collected{
        AgentPromptText::droppingLeadingSpace(characters::dropFirst(lines[*marker].typed))};
    for (std::size_t i = *marker + 1; i < lines.size(); ++i) {
        if (AgentPromptText::isRule(lines[i].plain))
            return AgentPromptText::clean(collected, true);
        // A line with four leading spaces keeps two of them.
        std::string_view typed = lines[i].typed;
        // The box indents continuation lines by two spaces; deeper indentation is typed.
        for (int dropped = 0; dropped < 2 && typed.starts_with(' '); ++dropped)
            typed.remove_prefix(1);
        collected.emplace_back(typed);
    }
    return std::nullopt; // the closing rule is off the screen
}

bool ClaudeInputPlugin::shows(const std::string& prompt, const std::string& typed) const {
    return AgentPromptText::matches(prompt, typed, true);
}

std::string ClaudeInputPlugin::keystrokes(const std::string& from, const std::string& to) const {
    return AgentPromptText::keystrokes(from, to, "\x1b\r");
}

} // namespace tolvan
