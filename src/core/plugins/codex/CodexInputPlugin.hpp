#pragma once
// Codex's prompt box: the line opened by "›", continued by lines indented two spaces, above the
// model footer. Images are handed over as typed paths, each given a moment to become an
// attachment before the next.

#include "core/plugins/AgentInputPlugin.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class CodexInputPlugin : public AgentInputPlugin {
public:
    std::string agentName() const override { return "codex"; }
    /// The typed text of the prompt box (faint suggestions left out), or nothing while a menu
    /// or the queued-question editor is open or no box is drawn.
    std::optional<std::string> readPrompt(const std::string& screen) const override;
    bool readsPrompt() const override { return true; }
    /// The box shows `typed`, trailing empty lines included.
    bool shows(const std::string& prompt, const std::string& typed) const override;
    /// Text and other files as one typed message, then each image path typed after a pause,
    /// the last one submitting.
    std::vector<AgentInputStep> submission(const std::string& text,
                                           const std::vector<std::string>& paths,
                                           bool isBlocked) const override;
    /// "/new" alone starts a new conversation.
    bool startsNewConversation(const std::string& text) const override;
    /// Slash commands without attachments do not appear in the record.
    bool waitsForRecordedInput(const std::string& text, bool hasAttachments) const override;
};

} // namespace tolvan
