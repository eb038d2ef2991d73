/*
 * Gives the prompt-box behaviour an agent kind gets unless it overrides it. The overridable
 * comparison, keystroke and submission methods forward to static defaults, which leave the text
 * work to AgentPromptText, so a plugin that overrides none of these and a caller with no plugin
 * object get the same results.
 */
#include "core/plugins/AgentInputPlugin.hpp"

#include "core/plugins/AgentPromptText.hpp"

namespace tolvan {

std::optional<std::string> AgentInputPlugin::readPrompt(const std::string&) const {
    return std::nullopt;
}

bool AgentInputPlugin::shows(const std::string& prompt, const std::string& typed) const {
    return defaultShows(prompt, typed);
}

std::string AgentInputPlugin::keystrokes(const std::string& from, const std::string& to) const {
    return defaultKeystrokes(from, to);
}

// The blocked flag is dropped here, so a blocked agent gets the same steps as an idle one unless a
// plugin overrides this.
std::vector<AgentInputStep> AgentInputPlugin::submission(const std::string& text,
                                                         const std::vector<std::string>& paths,
                                                         bool) const {
    return defaultSubmission(text, paths);
}

bool AgentInputPlugin::startsNewConversation(const std::string&) const {
    return false;
}

bool AgentInputPlugin::waitsForRecordedInput(const std::string&, bool) const {
    return true;
}

bool AgentInputPlugin::defaultShows(const std::string& prompt, const std::string& typed) {
    return AgentPromptText::matches(prompt, typed, false);
}

std::string AgentInputPlugin::defaultKeystrokes(const std::string& from, const std::string& to) {
    return AgentPromptText::keystrokes(from, to, "\n");
}

std::vector<AgentInputStep>
AgentInputPlugin::defaultSubmission(const std::string& text,
                                    const std::vector<std::string>& paths) {
    // The paths are folded into the message text, so the list holds one prompt step, with no
    // literal typing and no pause.
    return {AgentInputStep{AgentInputPrompt{AgentPromptText::message(text, paths)}}};
}

} // namespace tolvan
