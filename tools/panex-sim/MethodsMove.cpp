// pane.move: a live pane to a new tab, a new workspace, or beside a pane of another tab.

#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

namespace panexsim {

namespace {

// Turns the request's "destination" into a PaneMove and touches no model state, so a malformed one
// fails before the lock is taken. Whether the workspace, tab or target pane it names exists is not
// checked here.
PaneMove destinationOf(const PanexJSON* raw) {
    if (!raw || !raw->asObject())
        throw SimError("invalid_params", "\"destination\" must be an object");
    const Params where(*raw);
    PaneMove move;
    // A missing type becomes an empty string, which matches no branch and ends in the same error
    // as an unknown type.
    const std::string type = where.optStr("type").value_or("");
    if (type == "new_tab") {
        move.kind = PaneMove::Kind::newTab;
        move.workspaceId = where.optStr("workspace_id");
        move.label = where.optStr("label");
    } else if (type == "new_workspace") {
        move.kind = PaneMove::Kind::newWorkspace;
        move.label = where.optStr("label");
        move.tabLabel = where.optStr("tab_label");
    } else if (type == "tab") {
        move.kind = PaneMove::Kind::tab;
        move.tabId = where.str("tab_id");
        move.targetPaneId = where.optStr("target_pane_id");
        move.split = where.str("split");
        if (move.split != "right" && move.split != "down")
            throw SimError("invalid_params", "split must be right or down");
        move.ratio = where.optDouble("ratio").value_or(0.5);
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // as well. Both ends are excluded: 0 and 1 fail, 0.5 passes.
        if (!(move.ratio > 0 && move.ratio < 1))
            throw SimError("invalid_params", "ratio must lie between 0 and 1");
    } else {
        throw SimError("invalid_params", "destination type must be new_tab, new_workspace or tab");
    }
    return move;
}

} // namespace

void registerPaneMoveMethods(MethodTable& t) {
    t["pane.move"] = [](Call& c) {
        const std::string id = c.params.str("pane_id");
        const PaneMove move = destinationOf(c.params.raw("destination"));
        const bool focus = c.params.optBool("focus").value_or(true);
        // Panes that the move closes are collected here and reaped once the lock is released,
        // because reap joins reader threads that may be waiting for that lock.
        std::vector<std::unique_ptr<Pane>> doomed;
        PanexJSON result;
        {
            std::lock_guard lock(c.model.mutex);
            Pane& pane = c.model.pane(id);
            const PaneMoved moved = c.model.movePane(pane, move, focus, doomed);
            // Read after the move, so pane.tabId names the tab the pane is in now, and
            // focused_pane_id and target_layout describe that tab.
            Tab& now = c.model.tab(pane.tabId);
            PanexJSON::Object out{{"changed", moved.changed},
                                  {"focused_pane_id", now.focusedPaneId},
                                  {"pane", paneInfo(c.model, pane)},
                                  {"previous_pane_id", moved.previousPaneId},
                                  {"previous_tab_id", moved.previousTabId},
                                  {"previous_workspace_id", moved.previousWorkspaceId},
                                  {"target_layout", layoutSnapshot(c.model, now)}};
            if (moved.reason)
                out["reason"] = *moved.reason;
            // The source tab can be looked up only if it outlived the move. So the reply names the
            // closed tab or, when something changed, gives the layout left behind; a move that
            // changed nothing gives neither.
            if (moved.closedTabId)
                out["closed_tab_id"] = *moved.closedTabId;
            else if (moved.changed)
                out["source_layout"] = layoutSnapshot(c.model, c.model.tab(moved.previousTabId));
            if (moved.closedWorkspaceId)
                out["closed_workspace_id"] = *moved.closedWorkspaceId;
            if (moved.createdTabId)
                out["created_tab"] = tabInfo(c.model, c.model.tab(*moved.createdTabId));
            if (moved.createdWorkspaceId)
                out["created_workspace"] =
                    workspaceInfo(c.model, c.model.workspace(*moved.createdWorkspaceId));
            // The result is finished under the lock and declared outside it, so that it can be
            // returned after the reaping.
            result = PanexJSON::object(
                {{"type", "pane_move"}, {"move_result", PanexJSON(std::move(out))}});
        }
        c.model.reap(doomed);
        return result;
    };
}

} // namespace panexsim
