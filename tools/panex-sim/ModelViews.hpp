#pragma once
// The multiplexer's wire records built from the model: PaneInfo, AgentInfo, TabInfo,
// WorkspaceInfo, layouts and pane reads. Every function expects the model's lock held.

#include "Model.hpp"

#include <unordered_map>

namespace panexsim {

/// What a listing of many panes, tabs or workspaces needs from the whole model, gathered in one
/// pass (lock held), so that each item it lists costs its own work rather than a scan of every
/// pane: a listing stays linear in the size of the session.
struct ModelIndex {
    /// The panes of one tab or workspace in the model's order, and their aggregate status.
    struct Group {
        std::vector<Pane*> panes;
        std::string status = "unknown";
    };

    explicit ModelIndex(Model& model);
    /// The tab's or workspace's group (an empty one when it holds no pane).
    const Group& tab(const std::string& id) const;
    const Group& workspace(const std::string& id) const;

    Pane* focusedPane = nullptr;
    Workspace* focusedWorkspace = nullptr;
    std::unordered_map<std::string, int> workspaceNumbers, tabNumbers;

private:
    std::unordered_map<std::string, Group> tabs_, workspaces_;
};

/// A pane's, agent's, tab's or workspace's record. Without an index each one looks through the
/// model itself; a listing passes the index it made once.
PanexJSON paneInfo(Model& model, Pane& pane, const ModelIndex* index = nullptr);
PanexJSON agentInfo(Model& model, Pane& pane, const ModelIndex* index = nullptr);
PanexJSON tabInfo(Model& model, Tab& tab, const ModelIndex* index = nullptr);
PanexJSON workspaceInfo(Model& model, Workspace& ws, const ModelIndex* index = nullptr);
PanexJSON layoutSnapshot(Model& model, Tab& tab);
PanexJSON layoutDescription(Model& model, Tab& tab);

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
