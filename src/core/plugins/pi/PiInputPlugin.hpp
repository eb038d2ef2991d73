#pragma once
// pi's prompt editor: the typed text between two horizontal rules, the commands that start a
// new conversation, and which prompts appear in the session record.

#include "core/plugins/AgentInputPlugin.hpp"

namespace tolvan {

class PiInputPlugin : public AgentInputPlugin {
public:
    std::string agentName() const override { return "pi"; }
    /// The typed text of the editor box (faint text left out), or nothing when the selector is
    /// open, the box scrolls ("more" on a border) or a settings list is shown.
    std::optional<std::string> readPrompt(const std::string& screen) const override;
    bool readsPrompt() const override { return true; }
    /// Matches with trailing empty lines kept: pi shows every line typed.
    bool shows(const std::string& prompt, const std::string& typed) const override;
    /// "/new", "/resume", "/import", "/fork" and "/clone" as the first word.
    bool startsNewConversation(const std::string& text) const override;
    /// Slash commands are not recorded as user input.
    bool waitsForRecordedInput(const std::string& text, bool hasAttachments) const override;
};

} // namespace tolvan
