// Moving a live pane to a new tab, a new workspace or beside a pane of another tab.

#include "Model.hpp"
#include "ModelViews.hpp"
#include "SimError.hpp"

namespace panexsim {

namespace {

// Moves a pane between split trees while its Pane object, and so its program, stays in place.
// movePane resolves the destination, cuts the leaf out of the old tree, renames the pane if its
// workspace changes, hangs it into a new or existing tab, and only then closes or repairs the old
// tab and reports the result. The caller holds `mutex` and passes `doomed` on to reap()
// afterwards. The two helpers find and make leaves.
LayoutNode* leafNode(LayoutNode* node, const std::string& paneId, LayoutNode** parent) {
    // A root that is itself the wanted leaf is returned with *parent untouched, so callers start
    // with a null parent.
    if (!node || !node->paneId.empty())
        return node && node->paneId == paneId ? node : nullptr;
    for (LayoutNode* child : {node->first.get(), node->second.get()}) {
        if (child && child->paneId == paneId) {
            *parent = node;
            return child;
        }
        if (LayoutNode* found = leafNode(child, paneId, parent))
            return found;
    }
    return nullptr;
}

std::unique_ptr<LayoutNode> leaf(const std::string& paneId) {
    auto node = std::make_unique<LayoutNode>();
    node->paneId = paneId;
    return node;
}

} // namespace

PaneMoved Model::movePane(Pane& p, const PaneMove& move, bool focus,
                          std::vector<std::unique_ptr<Pane>>& doomed) {
    PaneMoved out;
    out.previousPaneId = p.id;
    out.previousTabId = p.tabId;
    out.previousWorkspaceId = p.workspaceId;
    Tab& source = tab(p.tabId);

    // Everything the destination needs is looked up before the pane leaves its tab, so a bad
    // request changes nothing.
    Workspace* destWs = nullptr;
    Tab* destTab = nullptr;
    LayoutNode* target = nullptr;
    switch (move.kind) {
    case PaneMove::Kind::newTab:
        destWs = &workspace(move.workspaceId.value_or(p.workspaceId));
        break;
    case PaneMove::Kind::newWorkspace:
        break;
    case PaneMove::Kind::tab: {
        destTab = &tab(move.tabId);
        // Returns with `changed` still false and a reason, before anything is modified.
        if (destTab == &source) {
            out.reason = "same_tab";
            return out;
        }
        const std::string targetId = move.targetPaneId.value_or(destTab->focusedPaneId);
        LayoutNode* parent = nullptr;
        // The pointer stays good until the split below, because the cut in between alters only the
        // source tab's tree, and that is a different tab.
        target = leafNode(destTab->root.get(), targetId, &parent);
        if (!target)
            throw SimError("not_found", "no pane " + targetId + " in tab " + destTab->id);
        destWs = &workspace(destTab->workspaceId);
        break;
    }
    }

    // Out of the old tab: the leaf's sibling takes the parent's place.
    const bool lastPane = source.root && source.root->paneId == p.id;
    if (!lastPane) {
        LayoutNode* parent = nullptr;
        leafNode(source.root.get(), p.id, &parent);
        if (parent) {
            // The sibling is moved out first, since assigning over *parent destroys both old
            // children. Taking A out of "A | (B over C)" turns the parent node into "B over C",
            // with that split's own id, direction and ratio.
            std::unique_ptr<LayoutNode> keep = parent->first->paneId == p.id
                                                   ? std::move(parent->second)
                                                   : std::move(parent->first);
            *parent = std::move(*keep);
        }
    }

    if (move.kind == PaneMove::Kind::newWorkspace) {
        // The new workspace inherits directory and environment from the one the pane leaves.
        const Workspace& from = workspace(p.workspaceId);
        auto ws = std::make_unique<Workspace>();
        ws->id = "w" + idNumber(++workspaceCounter_);
        ws->label = move.label.value_or("~");
        ws->cwd = from.cwd;
        ws->env = from.env;
        destWs = ws.get();
        workspaces.push_back(std::move(ws));
        out.createdWorkspaceId = destWs->id;
    }

    // A pane's name belongs to its workspace: a move inside the workspace keeps it (so a client
    // can send every step of a rearrangement at once), a move to another one renames it there.
    const std::string newId =
        destWs->id == p.workspaceId ? p.id : destWs->id + ":p" + idNumber(destWs->nextPane++);
    // Extracting the map node changes the key without moving the Pane, so `p` and the reader
    // thread's pointer stay valid.
    auto entry = panes.extract(p.id);
    entry.key() = newId;
    panes.insert(std::move(entry));
    p.id = newId;
    p.workspaceId = destWs->id;

    if (!destTab) {
        auto created = std::make_unique<Tab>();
        created->id = destWs->id + ":t" + idNumber(destWs->nextTab++);
        created->workspaceId = destWs->id;
        const auto& label = move.kind == PaneMove::Kind::newTab ? move.label : move.tabLabel;
        // The default label is the tab's position: the third tab of a workspace is called "3".
        created->label = label.value_or(std::to_string(destWs->tabIds.size() + 1));
        created->root = leaf(newId);
        created->focusedPaneId = newId;
        destTab = created.get();
        tabs[created->id] = std::move(created);
        destWs->tabIds.push_back(destTab->id);
        // A workspace that already has an active tab keeps it; a new one needs its first tab set
        // here.
        if (destWs->activeTabId.empty())
            destWs->activeTabId = destTab->id;
        out.createdTabId = destTab->id;
    } else {
        // The target leaf becomes the inner node in place, so its own parent needs no change. Its
        // paneId is cleared last, because the first child is made from it and a non-empty one
        // marks a leaf.
        target->splitId = nextSplitId();
        target->direction = move.split;
        target->ratio = move.ratio;
        target->first = leaf(target->paneId);
        target->second = leaf(newId);
        target->paneId.clear();
    }
    p.tabId = destTab->id;
    relayout(*destTab);

    // Sent only now that the tab and pane are in place, so the snapshots show them.
    if (out.createdWorkspaceId)
        emit(PanexJSON::object(
            {{"type", "workspace_created"}, {"workspace", workspaceInfo(*this, *destWs)}}));
    if (out.createdTabId)
        emit(PanexJSON::object({{"type", "tab_created"}, {"tab", tabInfo(*this, *destTab)}}));

    if (lastPane) {
        // The old tab holds nothing now; closing it takes no pane with it.
        const std::string sourceTab = source.id;
        // Both ids are copied because `source` refers to the tab that closeTab removes. The
        // destination tab was added earlier, so a workspace whose only tab is being replaced still
        // has one at this point.
        const std::string sourceWs = source.workspaceId;
        source.root.reset();
        closeTab(sourceTab, doomed);
        out.closedTabId = sourceTab;
        // Number 0 is taken to mean that the workspace went with its last tab.
        if (workspaceNumber(sourceWs) == 0)
            out.closedWorkspaceId = sourceWs;
    } else {
        // Compared with the previous id, as p.id may already be the new one. Focus then falls to
        // the leaf reached by following `first` from the root.
        if (source.focusedPaneId == out.previousPaneId) {
            LayoutNode* node = source.root.get();
            while (node && node->paneId.empty())
                node = node->first.get();
            source.focusedPaneId = node ? node->paneId : "";
        }
        relayout(source);
        emit(PanexJSON::object(
            {{"type", "layout_updated"}, {"layout", layoutSnapshot(*this, source)}}));
    }

    PanexJSON::Object event{{"type", "pane_moved"},
                            {"pane", paneInfo(*this, p)},
                            {"previous_pane_id", out.previousPaneId},
                            {"previous_tab_id", out.previousTabId},
                            {"previous_workspace_id", out.previousWorkspaceId}};
    if (out.closedTabId)
        event["closed_tab_id"] = *out.closedTabId;
    if (out.closedWorkspaceId)
        event["closed_workspace_id"] = *out.closedWorkspaceId;
    // Follows the closing above, so one event can name the old ids together with whatever tab or
    // workspace closed.
    emit(std::move(event));
    emit(PanexJSON::object(
        {{"type", "layout_updated"}, {"layout", layoutSnapshot(*this, *destTab)}}));
    if (focus)
        focusPane(p);
    out.changed = true;
    return out;
}

} // namespace panexsim
