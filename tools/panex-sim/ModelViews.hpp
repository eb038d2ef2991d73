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

/// The output-matched event for a watch when a line not reported before matches now.
std::optional<PanexJSON> findOutputMatch(Model& model, Pane& pane, OutputWatch& watch);

/// Whether `text` contains the pattern (a substring, or an ICU regular expression); throws
/// SimError("invalid_params") for a pattern that does not compile.
bool patternMatches(const std::string& pattern, bool regex, const std::string& text);

} // namespace panexsim
