#pragma once
// The multiplexer's wire records built from the model: PaneInfo, AgentInfo, TabInfo,
// WorkspaceInfo, layouts and pane reads. Every function expects the model's lock held.

#include "Model.hpp"

namespace panexsim {

PanexJSON paneInfo(Model& model, Pane& pane);
PanexJSON agentInfo(Model& model, Pane& pane);
PanexJSON tabInfo(Model& model, Tab& tab);
PanexJSON workspaceInfo(Model& model, Workspace& ws);
PanexJSON layoutSnapshot(Model& model, Tab& tab);
PanexJSON layoutDescription(Model& model, Tab& tab);
/// The highest-priority status among panes (blocked, working, done, idle, unknown).
std::string aggregateStatus(Model& model, const std::string& tabId, const std::string& wsId);

/// Reads a pane's text; throws SimError("invalid_params") for an unknown source or format.
PanexJSON readPane(Model& model, Pane& pane, const std::string& source, const std::string& format,
                   std::optional<std::int64_t> lines, bool stripAnsi);

/// A copy of a pane's text, taken with the lock held and matched after it is released.
struct PaneText {
    std::string paneId, tabId, workspaceId;
    std::int64_t revision = 0;
    std::size_t scrollbackSize = 0;
    std::vector<ScreenLine> visible, all; // only the ones the sources asked for
};

/// The lines the given sources read (lock held); throws SimError("invalid_params") for an
/// unknown source.
PaneText paneText(Pane& pane, const std::vector<std::string>& sources);

/// The output-matched event for a watch when a line not reported before matches now. Needs no
/// lock; the regular expression's work is taken off `budget` (see OutputPattern).
std::optional<PanexJSON> findOutputMatch(const PaneText& text, OutputWatch& watch,
                                         OutputPattern::Budget& budget);

/// The matching time one watch may take per output change.
inline constexpr OutputPattern::Budget kWatchBudget = std::chrono::milliseconds(20);

} // namespace panexsim
