// Reordering tabs within their workspace and workspaces within the session.

#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

#include <algorithm>

namespace panexsim {

namespace {

PanexJSON tagged(const char* type,
                 std::initializer_list<std::pair<const std::string, PanexJSON>> m) {
    PanexJSON::Object o(m);
    o["type"] = type;
    return o;
}

// Moves the element at `from` so that it lands before the element that stood at `insertIndex`
// in the list that still held it; an index past the end moves it to the end.
template <typename T>
void moveBefore(std::vector<T>& list, std::size_t from, std::int64_t insertIndex) {
    if (insertIndex < 0)
        throw SimError("invalid_params", "insert_index must not be negative");
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(insertIndex), list.size());
    T moving = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    const std::size_t at = index > from ? index - 1 : index;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
}

std::int64_t insertIndex(const Params& params) {
    auto index = params.optInt("insert_index");
    if (!index)
        throw SimError("invalid_params", "missing parameter: insert_index");
    return *index;
}

} // namespace

void registerArrangeMethods(MethodTable& t) {
    t["tab.move"] = [](Call& c) {
        auto id = c.params.str("tab_id");
        const std::int64_t index = insertIndex(c.params);
        std::lock_guard lock(c.model.mutex);
        Tab& tab = c.model.tab(id);
        Workspace& ws = c.model.workspace(tab.workspaceId);
        const auto at = std::find(ws.tabIds.begin(), ws.tabIds.end(), id);
        if (at == ws.tabIds.end())
            throw SimError("not_found", "no tab " + id + " in workspace " + ws.id);
        moveBefore(ws.tabIds, static_cast<std::size_t>(at - ws.tabIds.begin()), index);
        PanexJSON::Array tabs;
        for (const auto& tabId : ws.tabIds)
            tabs.push_back(tabInfo(c.model, c.model.tab(tabId)));
        c.model.emit(tagged("tab_moved", {{"insert_index", index},
                                          {"tab_id", id},
                                          {"tabs", std::move(tabs)},
                                          {"workspace_id", ws.id}}));
        return tagged("tab_info", {{"tab", tabInfo(c.model, tab)}});
    };
    t["workspace.move"] = [](Call& c) {
        auto id = c.params.str("workspace_id");
        const std::int64_t index = insertIndex(c.params);
        std::lock_guard lock(c.model.mutex);
        Workspace& ws = c.model.workspace(id);
        const auto at = std::find_if(c.model.workspaces.begin(), c.model.workspaces.end(),
                                     [&](const auto& w) { return w->id == id; });
        if (at == c.model.workspaces.end())
            throw SimError("not_found", "no workspace " + id);
        moveBefore(c.model.workspaces, static_cast<std::size_t>(at - c.model.workspaces.begin()),
                   index);
        PanexJSON::Array all;
        for (const auto& w : c.model.workspaces)
            all.push_back(workspaceInfo(c.model, *w));
        c.model.emit(tagged(
            "workspace_moved",
            {{"insert_index", index}, {"workspace_id", id}, {"workspaces", std::move(all)}}));
        return tagged("workspace_info", {{"workspace", workspaceInfo(c.model, ws)}});
    };
}

} // namespace panexsim

namespace panexsim {

namespace {

LayoutNode* leafOf(LayoutNode* node, const std::string& paneId) {
    if (!node)
        return nullptr;
    if (!node->paneId.empty())
        return node->paneId == paneId ? node : nullptr;
    if (LayoutNode* found = leafOf(node->first.get(), paneId))
        return found;
    return leafOf(node->second.get(), paneId);
}

} // namespace

void registerPaneArrangeMethods(MethodTable& t) {
    // Swaps two panes of one tab: each takes the other's place in the split tree.
    t["pane.swap"] = [](Call& c) {
        auto source = c.params.optStr("source_pane_id");
        auto target = c.params.optStr("target_pane_id");
        if (!source || !target)
            throw SimError("invalid_params", "pane.swap needs source_pane_id and target_pane_id");
        std::lock_guard lock(c.model.mutex);
        Pane& a = c.model.pane(*source);
        Pane& b = c.model.pane(*target);
        if (a.tabId != b.tabId)
            throw SimError("invalid_params",
                           "panes " + a.id + " and " + b.id + " are in different tabs");
        Tab& tab = c.model.tab(a.tabId);
        LayoutNode* first = leafOf(tab.root.get(), a.id);
        LayoutNode* second = leafOf(tab.root.get(), b.id);
        const bool changed = first && second && first != second;
        if (changed) {
            std::swap(first->paneId, second->paneId);
            c.model.relayout(tab);
        }
        c.model.focusPane(a);
        return tagged("pane_swap", {{"swap", PanexJSON::object({
                                                 {"changed", changed},
                                                 {"focused_pane_id", a.id},
                                                 {"layout", layoutSnapshot(c.model, tab)},
                                                 {"source_pane_id", a.id},
                                                 {"target_pane_id", b.id},
                                             })}});
    };
    // Sets the ratio of the split that `path` leads to from the root: each step takes the split's
    // first part (false) or its second (true).
    t["layout.set_split_ratio"] = [](Call& c) {
        auto tabId = c.params.str("tab_id");
        const PanexJSON* path = c.params.raw("path");
        auto ratio = c.params.optDouble("ratio");
        if (!path || !path->asArray())
            throw SimError("invalid_params", "path must be an array of booleans");
        if (!ratio || !(*ratio > 0 && *ratio < 1))
            throw SimError("invalid_params", "ratio must lie between 0 and 1");
        std::lock_guard lock(c.model.mutex);
        Tab& tab = c.model.tab(tabId);
        LayoutNode* node = tab.root.get();
        for (const auto& step : *path->asArray()) {
            const auto second = step.asBool();
            if (!second)
                throw SimError("invalid_params", "path must be an array of booleans");
            if (!node || !node->paneId.empty())
                throw SimError("not_found", "no split at that path in tab " + tabId);
            node = *second ? node->second.get() : node->first.get();
        }
        if (!node || !node->paneId.empty())
            throw SimError("not_found", "no split at that path in tab " + tabId);
        node->ratio = *ratio;
        c.model.relayout(tab);
        return tagged("layout_split_ratio_set", {{"layout", layoutDescription(c.model, tab)}});
    };
    t["pane.zoom"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        const std::string mode = c.params.optStr("mode").value_or("toggle");
        if (mode != "on" && mode != "off" && mode != "toggle")
            throw SimError("invalid_params", "mode must be on, off or toggle");
        std::lock_guard lock(c.model.mutex);
        Pane& pane = c.model.pane(id);
        Tab& tab = c.model.tab(pane.tabId);
        const bool wasZoomed = tab.zoomed;
        const bool focusChanged = tab.focusedPaneId != pane.id;
        tab.zoomed = mode == "toggle" ? !tab.zoomed : mode == "on";
        c.model.focusPane(pane);
        return tagged("pane_zoom",
                      {{"zoom", PanexJSON::object({
                                    {"changed", focusChanged || wasZoomed != tab.zoomed},
                                    {"focus_changed", focusChanged},
                                    {"focused_pane_id", pane.id},
                                    {"layout", layoutSnapshot(c.model, tab)},
                                    {"pane_id", pane.id},
                                    {"zoom_changed", wasZoomed != tab.zoomed},
                                    {"zoomed", tab.zoomed},
                                })}});
    };
}

} // namespace panexsim
