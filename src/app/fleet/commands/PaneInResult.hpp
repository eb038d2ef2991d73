#pragma once
// Finding the pane a multiplexer's result names, for actions that open a pane whose identifier
// only the multiplexer knows.

#include "agentkit/JSON.hpp"

#include <optional>
#include <string>

namespace tolvan {

/// The pane identifier a multiplexer result names ("pane", "root_pane", "pane_id", then
/// inside "tab", "workspace", "worktree", "layout"); nothing when it names none.
std::optional<std::string> paneInResult(const JSON& result);

} // namespace tolvan
