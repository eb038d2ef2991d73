#pragma once
// What an agent kind shows in its pane, read from the pane's visible text: the mode or model in
// its status area, the reply it is streaming, its live status, a menu outside any question of
// its record, and which part of a pending form is still unanswered. Every reading defaults to
// "nothing", so an agent kind overrides only what it draws differently.

#include "agentkit/Pending.hpp"

#include <optional>
#include <string>
#include <variant>

namespace tolvan {

/// The agent's mode as its status area shows it (absent: none shown); it replaces the mode read
/// from the record.
struct AgentScreenMode {
    std::optional<std::string> mode;
    bool operator==(const AgentScreenMode&) const = default;
};

/// The model and reasoning effort shown on screen; a status line is built from these alone.
struct AgentScreenModelAndEffort {
    std::string model;
    std::optional<std::string> effort;
    bool operator==(const AgentScreenModelAndEffort&) const = default;
};

/// What the agent's own status area on screen shows.
struct AgentScreenStatus {
    std::variant<AgentScreenMode, AgentScreenModelAndEffort> value;
    bool operator==(const AgentScreenStatus&) const = default;
};

/// Reads an agent kind's state from its pane text. Called concurrently from several threads.
class AgentScreenPlugin {
public:
    virtual ~AgentScreenPlugin() = default;
    virtual std::string agentName() const = 0;
    /// The status area's mode or model; nothing by default.
    virtual std::optional<AgentScreenStatus> status(const std::string& screen) const;
    /// The reply the agent is writing right now; nothing by default.
    virtual std::optional<std::string> liveReply(const std::string& screen) const;
    /// The agent's transient status line (what it is doing); nothing by default.
    virtual std::optional<std::string> liveStatus(const std::string& screen) const;
    /// A permission or operation menu that is no question of the record; nothing by default.
    virtual std::optional<Question> operationMenu(const std::string& screen) const;
    /// The part of `pending` still to be answered given the screen. By default a form of several
    /// questions whose counter shows question n of its total keeps questions n and later;
    /// anything else comes back unchanged.
    virtual std::optional<Pending> questionOnScreen(const std::optional<Pending>& pending,
                                                    const std::optional<std::string>& screen) const;

    /// The default questionOnScreen, for callers with no plugin for an agent.
    static std::optional<Pending> defaultQuestionOnScreen(const std::optional<Pending>& pending,
                                                          const std::optional<std::string>& screen);
};

} // namespace tolvan
