#pragma once
// What Claude Code shows on its screen: its input mode in the footer, the reply it is writing,
// its working indicator; and its prompt box, which it draws between two rules behind a "❯"
// marker and in which a line break is typed as ESC followed by a carriage return.

#include "core/plugins/AgentInputPlugin.hpp"
#include "core/plugins/AgentScreenPlugin.hpp"

namespace tolvan {

class ClaudeScreenPlugin final : public AgentScreenPlugin {
public:
    std::string agentName() const override { return "claude"; }
    /// Always a mode status: the mode shown in the last 8 lines, or none.
    std::optional<AgentScreenStatus> status(const std::string& screen) const override;
    std::optional<std::string> liveReply(const std::string& screen) const override;
    std::optional<std::string> liveStatus(const std::string& screen) const override;
};

class ClaudeInputPlugin final : public AgentInputPlugin {
public:
    std::string agentName() const override { return "claude"; }
    /// The text in the lowest prompt box that stands under a rule and is closed by one.
    std::optional<std::string> readPrompt(const std::string& screen) const override;
    bool readsPrompt() const override { return true; }
    /// Exact agreement, trailing empty lines included.
    bool shows(const std::string& prompt, const std::string& typed) const override;
    /// Line breaks typed as ESC, carriage return (a bare return would submit).
    std::string keystrokes(const std::string& from, const std::string& to) const override;
};

} // namespace tolvan
