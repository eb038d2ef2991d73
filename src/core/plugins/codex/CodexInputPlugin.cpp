/*
 * Reads the draft in Codex's prompt box from a screen and turns a message with files into the
 * steps that enter it. readPrompt() first rules out menus and the queued-question editor, then
 * collects the box from its marker down to the footer. shows() compares such a draft with what was
 * typed. submission() works the other way, splitting images from other files because each image
 * needs its own step. No state is kept between calls.
 */
#include "core/plugins/codex/CodexInputPlugin.hpp"

#include "agentkit/Strings.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/AgentPromptText.hpp"
#include "core/plugins/codex/CodexAsyncQuestionAnswer.hpp"
#include "core/plugins/codex/CodexScreenReading.hpp"

#include <filesystem>

namespace tolvan {

namespace {

constexpr double imagePause = 0.3;

/// Whether the text is a run of a menu's numbered options ("1. …  2. …"), as the rows of a menu
/// read back joined when each fills the pane to its last column.
bool isNumberedOptions(std::string_view text) {
    // "1. Yes  2. No" is a menu, while a draft such as "1. buy milk" stays a draft because no
    // second number follows two spaces.
    if (!text.starts_with("1. "))
        return false;
    return text.find("  2. ") != std::string_view::npos;
}

// Goes by the name alone and never opens the file: "shot.PNG" counts, a name without an extension
// does not.
bool isImage(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    extension = strings::lowercased(extension);
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "webp";
}

} // namespace

std::optional<std::string> CodexInputPlugin::readPrompt(const std::string& screen) const {
    // lines and plain grow together, so an index found in one, such as the footer's, is valid in
    // the other.
    std::vector<AgentPromptText::Line> lines;
    std::string plainScreen;
    std::vector<std::string> plain;
    for (std::string_view raw : strings::split(screen, '\n')) {
        std::string line;
        for (char c : raw)
            if (c != '\r')
                line += c;
        lines.push_back(AgentPromptText::visible(line));
        if (!plain.empty())
            plainScreen += '\n';
        plainScreen += lines.back().plain;
        plain.push_back(lines.back().plain);
    }
    if (CodexScreenReading::operationMenu(plainScreen) ||
        CodexAsyncQuestionAnswer::isEditor(plainScreen))
        return std::nullopt;
    std::optional<std::size_t> prompt;
    // Searches from the bottom, so that marked lines higher up the screen are not taken for the
    // box.
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].plain.starts_with("\u203a")) {
            prompt = i;
            break;
        }
    if (!prompt)
        return std::nullopt;
    std::optional<std::size_t> footer = CodexScreenReading::modelFooter(plain);
    std::size_t end = lines.size();
    // Without a footer the marker may belong to a menu row. If the text from the marker down reads
    // as a question and the screen's menu has a selected option, there is no draft to report.
    if (!footer) {
        std::string below;
        for (std::size_t i = *prompt; i < lines.size(); ++i) {
            if (i > *prompt)
                below += '\n';
            below += lines[i].plain;
        }
        if (AgentMenuReading::isQuestionScreen(below, AgentMenuReading::defaultQuestionMarkers())) {
            std::vector<AgentMenuOption> menu = AgentMenuReading::menu(plainScreen);
            for (const AgentMenuOption& option : menu)
                if (option.selected)
                    return std::nullopt;
        }
    } else {
        end = *footer;
    }

    const std::string& typed = lines[*prompt].typed;
    std::string_view rest = typed;
    // The marker takes three bytes in UTF-8, hence the 3.
    if (rest.starts_with("\u203a"))
        rest.remove_prefix(3);
    // A menu's selected option carries the prompt box's marker; a menu the screen reading did not
    // recognise (its rows joined) is still no draft of the user's.
    if (isNumberedOptions(strings::trimWhitespace(lines[*prompt].plain.substr(
            std::min(lines[*prompt].plain.size(), std::string_view("\u203a").size())))))
        return std::nullopt;
    std::vector<std::string> out{AgentPromptText::droppingLeadingSpace(rest)};
    for (std::size_t i = *prompt + 1; i < end; ++i) {
        const AgentPromptText::Line& line = lines[i];
        if (strings::trimWhitespace(line.plain).empty()) {
            // With a footer as the lower edge, a blank line may be part of the draft; without one,
            // the first blank line is the only sign of where the box ends.
            if (!footer)
                break;
            out.emplace_back();
            continue;
        }
        if (!line.plain.starts_with("  "))
            break;
        // The typed text can be shorter than the plain text, even under two bytes, where substr(2)
        // would throw.
        out.push_back(line.typed.size() >= 2 ? line.typed.substr(2) : std::string());
    }
    // Drops one blank line, the gap above the footer. Any further ones belong to the draft: "a",
    // "", "" becomes "a", "".
    if (footer && out.size() > 1 && out.back().empty())
        out.pop_back();
    return AgentPromptText::clean(out, true);
}

bool CodexInputPlugin::shows(const std::string& prompt, const std::string& typed) const {
    return AgentPromptText::matches(prompt, typed, true);
}

std::vector<AgentInputStep> CodexInputPlugin::submission(const std::string& text,
                                                         const std::vector<std::string>& paths,
                                                         bool isBlocked) const {
    // A blocked agent gets everything as one prompt, images included, with no separate steps.
    if (isBlocked || paths.empty())
        return {AgentInputStep{AgentInputPrompt{AgentPromptText::message(text, paths)}}};
    std::vector<std::string> images;
    std::vector<std::string> others;
    for (const std::string& path : paths)
        (isImage(path) ? images : others).push_back(path);
    std::string message = AgentPromptText::message(text, others);
    if (images.empty())
        return {AgentInputStep{AgentInputPrompt{message}}};
    std::vector<AgentInputStep> steps;
    if (!message.empty())
        steps.push_back(AgentInputStep{AgentInputText{message}});
    steps.push_back(AgentInputStep{AgentInputPause{imagePause}});
    // With a.png, b.png and notes.txt the steps are the message naming notes.txt, a pause, a.png,
    // a pause, then b.png as the prompt. The last image is left out of the loop because it
    // submits. Writing i + 1 < size avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < images.size(); ++i) {
        steps.push_back(AgentInputStep{AgentInputText{images[i]}});
        steps.push_back(AgentInputStep{AgentInputPause{imagePause}});
    }
    steps.push_back(AgentInputStep{AgentInputPrompt{images.back()}});
    return steps;
}

bool CodexInputPlugin::startsNewConversation(const std::string& text) const {
    return strings::trimWhitespace(text) == "/new";
}

// "/status" on its own gives false; the same text with an attachment gives true, as does an empty
// text.
bool CodexInputPlugin::waitsForRecordedInput(const std::string& text, bool hasAttachments) const {
    return hasAttachments || !strings::trimWhitespace(text).starts_with("/");
}

} // namespace tolvan
