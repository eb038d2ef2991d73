#pragma once
// What Codex draws in its pane: replies as bulleted lines, a working line ending in "esc to
// interrupt)", the prompt box opened by "›", a footer naming the model, effort and folder, and
// numbered menus for approving a plan or choosing an operation. Pure functions of the pane text.

#include "agentkit/Pending.hpp"
#include "agentkit/StatusLine.hpp"
#include "core/plugins/AgentScreenPlugin.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

namespace CodexScreenReading {

/// The footer naming model, optional effort and folder (ICU syntax).
inline constexpr std::string_view codexStatusPattern =
    "^([A-Za-z0-9][A-Za-z0-9._:/-]*)(?:\\s+(default|none|minimal|low|medium|high|xhigh|extra "
    "high|max|ultra))?\\s+\u00b7\\s+(?:/|~/)";

/// The index of the model footer among the lines, or nothing.
std::optional<std::size_t> modelFooter(const std::vector<std::string>& lines);
/// Model (lower case) and effort from the footer, or nothing.
std::optional<StatusLine> modelStatus(std::string_view screen);
/// The reply Codex is writing above its prompt, or nothing.
std::optional<std::string> liveReply(std::string_view screen);
/// The working indicator's words ("Working…"), or nothing.
std::optional<std::string> liveStatus(std::string_view screen);
/// A plan approval or operation menu as a question, or nothing.
std::optional<Question> operationMenu(std::string_view screen);
/// The screen cut at line feeds.
std::vector<std::string> lines(std::string_view screen);

} // namespace CodexScreenReading

class CodexScreenPlugin : public AgentScreenPlugin {
public:
    std::string agentName() const override { return "codex"; }
    /// The model and effort of the footer, or nothing.
    std::optional<AgentScreenStatus> status(const std::string& screen) const override;
    std::optional<std::string> liveReply(const std::string& screen) const override;
    std::optional<std::string> liveStatus(const std::string& screen) const override;
    std::optional<Question> operationMenu(const std::string& screen) const override;
    /// Queued questions while their editor list is on screen; otherwise the unanswered part of
    /// the form, with the on-screen "None of the above" choice added to its first question.
    std::optional<Pending>
    questionOnScreen(const std::optional<Pending>& pending,
                     const std::optional<std::string>& screen) const override;
};

} // namespace tolvan
