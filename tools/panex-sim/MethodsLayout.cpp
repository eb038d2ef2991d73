// Tabs, workspaces, layouts and the session snapshot.

#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

#include <algorithm>

namespace panexsim {

namespace {

// Walks the workspaces in their order and each one's tabIds in theirs, so the result keeps the
// order the session shows. With a wsId the other workspaces are passed over; an id that matches
// nothing gives an empty array, not an error, which is why tab.list looks the workspace up first.
// The caller holds the model's lock.
PanexJSON tabsOf(Model& model, const std::optional<std::string>& wsId, const ModelIndex& index) {
    PanexJSON::Array out;
    for (auto& ws : model.workspaces) {
        if (wsId && ws->id != *wsId)
            continue;
        for (auto& tabId : ws->tabIds)
            out.push_back(tabInfo(model, model.tab(tabId), &index));
    }
    return out;
}

} // namespace

// The handlers read their parameters before they take the model's lock, so a malformed request
// fails without holding anyone up. References from workspace(), tab() and pane() hold only while
// the lock does, so the reply is built under it too. A failed lookup leaves a handler as a
// SimError.
void registerLayoutMethods(MethodTable& t) {
    t["tab.create"] = [](Call& c) {
        auto wsId = c.params.optStr("workspace_id");
        auto label = c.params.optStr("label");
        PaneStart start;
        // An empty cwd is not an error: makePane then starts the pane in the workspace's own cwd.
        start.cwd = c.params.optStr("cwd").value_or("");
        start.env = c.params.optStrMap("env").value_or(std::map<std::string, std::string>{});
        bool focus = c.params.optBool("focus").value_or(true);
        std::lock_guard lock(c.model.mutex);
        // An unknown workspace_id throws, while a missing one means the focused workspace. The
        // pointer is null only when the session has no workspace at all.
        Workspace* ws = wsId ? &c.model.workspace(*wsId) : c.model.focusedWorkspace();
        if (!ws)
            throw SimError("not_found", "there is no workspace to hold a tab");
        Tab& tab = c.model.createTab(*ws, label, start, focus);
        // A tab made without a layout tree holds one pane, which createTab has made its focused
        // pane, so focusedPaneId names the root pane here.
        return tagged("tab_created",
                      {{"root_pane", paneInfo(c.model, c.model.pane(tab.focusedPaneId))},
                       {"tab", tabInfo(c.model, tab)}});
    };
    t["tab.close"] = [](Call& c) {
        auto id = c.params.str("tab_id");
        // Declared outside the locked block because the closed panes must outlive it: closeTab
        // moves them here, and reap joins their reader threads. Those threads take the model's
        // lock themselves, so a join under it could wait forever.
        std::vector<std::unique_ptr<Pane>> doomed;
        {
            std::lock_guard lock(c.model.mutex);
            c.model.closeTab(id, doomed);
        }
        c.model.reap(doomed);
        return tagged("ok", {});
    };
    t["tab.list"] = [](Call& c) {
        auto wsId = c.params.optStr("workspace_id");
        std::lock_guard lock(c.model.mutex);
        // Looked up only for its exception: without it an unknown id would read as a workspace
        // with no tabs.
        if (wsId)
            c.model.workspace(*wsId);
        return tagged("tab_list", {{"tabs", tabsOf(c.model, wsId, ModelIndex(c.model))}});
    };
    t["tab.get"] = [](Call& c) {
        auto id = c.params.str("tab_id");
        std::lock_guard lock(c.model.mutex);
        return tagged("tab_info", {{"tab", tabInfo(c.model, c.model.tab(id))}});
    };
    t["tab.focus"] = [](Call& c) {
        auto id = c.params.str("tab_id");
        std::lock_guard lock(c.model.mutex);
        Tab& tab = c.model.tab(id);
        c.model.focusTab(tab);
        return tagged("tab_info", {{"tab", tabInfo(c.model, tab)}});
    };
    t["tab.rename"] = [](Call& c) {
        auto id = c.params.str("tab_id");
        auto label = c.params.str("label");
        std::lock_guard lock(c.model.mutex);
        Tab& tab = c.model.tab(id);
        // A label equal to the tab's position, such as "2" on the second tab, is treated as a
        // default one: relabelTabs renumbers it when an earlier tab closes. Other labels stay as
        // they are.
        tab.label = label;
        c.model.emit(tagged("tab_renamed",
                            {{"label", label}, {"tab_id", id}, {"workspace_id", tab.workspaceId}}));
        return tagged("tab_info", {{"tab", tabInfo(c.model, tab)}});
    };
    t["workspace.create"] = [](Call& c) {
        auto label = c.params.optStr("label");
        auto cwd = c.params.optStr("cwd").value_or("");
        auto env = c.params.optStrMap("env").value_or(std::map<std::string, std::string>{});
        bool focus = c.params.optBool("focus").value_or(true);
        // The source workspace lends only its cwd, and only when the request gives none. It is
        // looked up in either case, so an unknown source fails even beside an explicit cwd.
        if (auto source = c.params.optStr("source_workspace_id")) {
            std::lock_guard lock(c.model.mutex);
            Workspace& from = c.model.workspace(*source);
            if (cwd.empty())
                cwd = from.cwd;
        }
        // The lock taken for the source ended with its block. The source may close in between
        // without harm, as its cwd has already been copied.
        std::lock_guard lock(c.model.mutex);
        Workspace& ws = c.model.createWorkspace(label, cwd, env, focus);
        // createWorkspace makes one tab before it returns, so front() has an element to give.
        Tab& tab = c.model.tab(ws.tabIds.front());
        return tagged("workspace_created",
                      {{"root_pane", paneInfo(c.model, c.model.pane(tab.focusedPaneId))},
                       {"tab", tabInfo(c.model, tab)},
                       {"workspace", workspaceInfo(c.model, ws)}});
    };
    t["workspace.close"] = [](Call& c) {
        auto id = c.params.str("workspace_id");
        c.params.optBool("close_group");
        // The same two steps as in tab.close: panes are collected under the lock and reaped after
        // it.
        std::vector<std::unique_ptr<Pane>> doomed;
        {
            std::lock_guard lock(c.model.mutex);
            c.model.closeWorkspace(id, doomed);
        }
        c.model.reap(doomed);
        return tagged("ok", {});
    };
    t["workspace.list"] = [](Call& c) {
        std::lock_guard lock(c.model.mutex);
        // One index serves the whole list. It describes the model as it is now, so it must not
        // outlive the lock or a change to the model.
        const ModelIndex index(c.model);
        PanexJSON::Array out;
        for (auto& ws : c.model.workspaces)
            out.push_back(workspaceInfo(c.model, *ws, &index));
        return tagged("workspace_list", {{"workspaces", out}});
    };
    t["workspace.get"] = [](Call& c) {
        auto id = c.params.str("workspace_id");
        std::lock_guard lock(c.model.mutex);
        return tagged("workspace_info",
                      {{"workspace", workspaceInfo(c.model, c.model.workspace(id))}});
    };
    t["workspace.focus"] = [](Call& c) {
        auto id = c.params.str("workspace_id");
        std::lock_guard lock(c.model.mutex);
        Workspace& ws = c.model.workspace(id);
        c.model.focusWorkspace(ws);
        return tagged("workspace_info", {{"workspace", workspaceInfo(c.model, ws)}});
    };
    t["workspace.rename"] = [](Call& c) {
        auto id = c.params.str("workspace_id");
        auto label = c.params.str("label");
        std::lock_guard lock(c.model.mutex);
        Workspace& ws = c.model.workspace(id);
        ws.label = label;
        c.model.emit(tagged("workspace_renamed", {{"label", label}, {"workspace_id", id}}));
        return tagged("workspace_info", {{"workspace", workspaceInfo(c.model, ws)}});
    };
    t["workspace.report_metadata"] = [](Call& c) {
        auto id = c.params.str("workspace_id");
        c.params.str("source");
        c.params.optInt("seq");
        c.params.optInt("ttl_ms");
        const PanexJSON* tokens = c.params.raw("tokens");
        // A missing "tokens" and one that is not an object are refused alike; an empty object
        // passes and changes no token.
        if (!tokens || !tokens->asObject())
            throw SimError("invalid_params", "\"tokens\" must be an object");
        std::lock_guard lock(c.model.mutex);
        Workspace& ws = c.model.workspace(id);
        // Merged into a copy, so that a bad value halfway through throws with the workspace's
        // tokens untouched. A string sets its key, null removes it and keys not named stay: {a:
        // "1", b: "2"} with {a: null, c: "3"} becomes {b: "2", c: "3"}.
        auto merged = ws.tokens.value_or(std::map<std::string, std::string>{});
        for (const auto& [k, v] : *tokens->asObject()) {
            if (v.isNull())
                merged.erase(k);
            else if (v.asString())
                merged[k] = *v.asString();
            else
                throw SimError("invalid_params", "token values must be strings or null");
        }
        ws.tokens = merged;
        c.model.emit(
            tagged("workspace_metadata_updated", {{"workspace", workspaceInfo(c.model, ws)}}));
        return tagged("ok", {});
    };
    t["layout.export"] = [](Call& c) {
        auto paneId = c.params.optStr("pane_id");
        auto tabId = c.params.optStr("tab_id");
        std::lock_guard lock(c.model.mutex);
        Tab* tab = nullptr;
        // tab_id wins over pane_id, which is then not even looked up; with neither, the tab of the
        // focused pane is exported. Only that last case can leave tab null, since the other two
        // throw on an unknown id.
        if (tabId)
            tab = &c.model.tab(*tabId);
        else if (paneId)
            tab = &c.model.tab(c.model.pane(*paneId).tabId);
        else if (Pane* focused = c.model.focusedPane())
            tab = &c.model.tab(focused->tabId);
        if (!tab)
            throw SimError("not_found", "there is no tab to export");
        return tagged("layout_export", {{"layout", layoutDescription(c.model, *tab)}});
    };
    t["layout.apply"] = [](Call& c) {
        // This points into the request's parameters. The tree's shape is checked by createTab
        // before it adds anything, so a bad layout leaves no half-built tab.
        const PanexJSON* root = c.params.raw("root");
        if (!root)
            throw SimError("invalid_params", "missing parameter \"root\"");
        auto wsId = c.params.optStr("workspace_id");
        auto label = c.params.optStr("tab_label");
        bool focus = c.params.optBool("focus").value_or(true);
        // Refused before the lock is taken, so the existing tab is not touched.
        if (c.params.optStr("tab_id"))
            throw SimError("unsupported", "panex-sim applies layouts to new tabs only");
        std::lock_guard lock(c.model.mutex);
        Workspace* ws = wsId ? &c.model.workspace(*wsId) : c.model.focusedWorkspace();
        if (!ws)
            throw SimError("not_found", "there is no workspace to hold the layout");
        // The PaneStart is empty because each pane node of the tree carries its own command, cwd,
        // label and env, which buildTree reads.
        Tab& tab = c.model.createTab(*ws, label, PaneStart{}, focus, root);
        return tagged("layout_apply", {{"layout", layoutDescription(c.model, tab)}});
    };
    t["session.snapshot"] = [](Call& c) {
        c.model.processTable(); // scanned before the lock, shared by every pane below
        std::lock_guard lock(c.model.mutex);
        // Agents are looked for first, so every record below describes the same session.
        for (auto& [id, p] : c.model.panes)
            c.model.detectAgent(*p);
        // Built after the agents are looked for and used by the records below, all under one hold
        // of the lock, so that ids in one list can be found in the others.
        const ModelIndex index(c.model);
        PanexJSON::Array agents, layouts, panes, workspaces;
        for (auto& ws : c.model.workspaces) {
            workspaces.push_back(workspaceInfo(c.model, *ws, &index));
            for (auto& tabId : ws->tabIds) {
                Tab& tab = c.model.tab(tabId);
                layouts.push_back(layoutSnapshot(c.model, tab));
                // Panes are listed tab by tab. A pane with a detected agent appears twice, once in
                // panes and once in agents.
                for (Pane* p : index.tab(tabId).panes) {
                    panes.push_back(paneInfo(c.model, *p, &index));
                    if (!c.model.agentOf(*p).empty())
                        agents.push_back(agentInfo(c.model, *p, &index));
                }
            }
        }
        PanexJSON::Object snapshot{{"agents", agents},
                                   {"layouts", layouts},
                                   {"panes", panes},
                                   {"protocol", kSimProtocol},
                                   {"tabs", tabsOf(c.model, std::nullopt, index)},
                                   {"version", kSimVersion},
                                   {"workspaces", workspaces}};
        // The focused ids are added only where they exist: an empty session has none of the three
        // keys, and a missing focused pane leaves out just the last.
        if (Workspace* ws = c.model.focusedWorkspace()) {
            snapshot["focused_workspace_id"] = ws->id;
            snapshot["focused_tab_id"] = ws->activeTabId;
            if (Pane* p = c.model.focusedPane())
                snapshot["focused_pane_id"] = p->id;
        }
        return tagged("session_snapshot", {{"snapshot", PanexJSON(snapshot)}});
    };
}

} // namespace panexsim
