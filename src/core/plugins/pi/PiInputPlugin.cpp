/*
 * Reads what is typed in pi's editor from a screen capture, and answers questions about prompt
 * text. readPrompt looks for the editor box from the bottom of the screen upwards and gives
 * nothing when the box can't be read in full. The other methods look only at the text they are
 * given, and the class keeps no state.
 */
#include "core/plugins/pi/PiInputPlugin.hpp"

#include "agentkit/Strings.hpp"
#include "core/plugins/AgentPromptText.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

#include <sstream>

namespace tolvan {

std::optional<std::string> PiInputPlugin::readPrompt(const std::string& screen) const {
    if (PiScreenPlugin::menu(screen))
        return std::nullopt;
    std::string text;
    for (char c : screen) {
        if (c != '\r')
            text += c;
    }
    std::vector<AgentPromptText::Line> lines;
    for (std::string_view line : strings::split(text, '\n'))
        lines.push_back(AgentPromptText::visible(line));

    // The lowest rule on the screen is the bottom border and the next one above it is the top.
    // With rules at rows 10 and 13, rows 11 and 12 are the text, and whatever stands below row 13
    // is ignored.
    std::optional<std::size_t> bottom;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (AgentPromptText::isRule(lines[i].plain)) {
            bottom = i;
            break;
        }
    }
    if (!bottom || *bottom == 0)
        return std::nullopt;
    std::optional<std::size_t> top;
    for (std::size_t i = *bottom; i-- > 0;) {
        if (AgentPromptText::isRule(lines[i].plain)) {
            top = i;
            break;
        }
    }
    // Two rules on neighbouring rows have no text line between them, so they are not an editor.
    if (!top || *top + 1 >= *bottom)
        return std::nullopt;
    for (std::size_t i = *top + 1; i < *bottom; ++i) {
        const std::string& plain = lines[i].plain;
        // Both hints must stand on the same row, so a prompt that mentions just one of them is
        // still read.
        if (plain.find("Enter/Space to change") != std::string::npos &&
            plain.find("Esc to cancel") != std::string::npos)
            return std::nullopt;
    }
    if (lines[*top].plain.find("more") != std::string::npos ||
        lines[*bottom].plain.find("more") != std::string::npos)
        return std::nullopt;
    std::vector<std::string> typed;
    for (std::size_t i = *top + 1; i < *bottom; ++i)
        typed.push_back(AgentPromptText::droppingLeadingSpace(lines[i].typed));
    return AgentPromptText::clean(typed, true);
}

bool PiInputPlugin::shows(const std::string& prompt, const std::string& typed) const {
    return AgentPromptText::matches(prompt, typed, true);
}

bool PiInputPlugin::startsNewConversation(const std::string& text) const {
    std::istringstream words(text);
    std::string first;
    // Extraction skips leading white space and takes a whole word: "  /new" counts, "/newer" does
    // not, and blank text has no first word.
    if (!(words >> first))
        return false;
    return first == "/new" || first == "/resume" || first == "/import" || first == "/fork" ||
           first == "/clone";
}

bool PiInputPlugin::waitsForRecordedInput(const std::string& text, bool) const {
    // Leading white space is ignored, so "  /model" is not waited for either.
    return !strings::trimWhitespace(text).starts_with("/");
}

} // namespace tolvan
