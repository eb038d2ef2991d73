// Reordering tabs within their workspace and workspaces within the session.

#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace panexsim {

namespace {

// Moves the element at `from` so that it lands before the element that stood at `insertIndex`
// in the list that still held it; an index past the end moves it to the end.
template <typename T>
void moveBefore(std::vector<T>& list, std::size_t from, std::int64_t insertIndex) {
    // Checked before the cast below: as an unsigned value, -1 would turn into a huge index and
    // pass for a move to the end.
    if (insertIndex < 0)
        throw SimError("invalid_params", "insert_index must not be negative");
    // Clamped to the size and not to size - 1, because the index names a gap between elements, and
    // the gap after the last one is a legal place.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(insertIndex), list.size());
    T moving = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    // Removing the element shifts everything behind it down by one, so a target beyond the old
    // place needs the same correction. In [A, B, C, D], moving A (from 0) to index 2 gives at = 1
    // and [B, A, C, D], still before C; moving D (from 3) to index 1 needs no correction and gives
    // [A, D, B, C]. An index equal to from or from + 1 leaves the order as it was.
    const std::size_t at = index > from ? index - 1 : index;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
}

// Insists that the parameter is present, as there is no default place to move to. Its range is
// left to moveBefore, which knows the list.
std::int64_t insertIndex(const Params& params) {
    auto index = params.optInt("insert_index");
    if (!index)
        throw SimError("invalid_params", "missing parameter: insert_index");
    return *index;
}

} // namespace

// Both handlers read their parameters first, then hold the model mutex through the move, the
// listing and the event, so the order they announce is the order they made.
void registerArrangeMethods(MethodTable& t) {
    t["tab.move"] = [](Call& c) {
        auto id = c.params.str("tab_id");
        const std::int64_t index = insertIndex(c.params);
        std::lock_guard lock(c.model.mutex);
        Tab& tab = c.model.tab(id);
        Workspace& ws = c.model.workspace(tab.workspaceId);
        // The tab's position is looked up in the workspace's own id list, since that list is what
        // defines the order.
        const auto at = std::find(ws.tabIds.begin(), ws.tabIds.end(), id);
        if (at == ws.tabIds.end())
            throw SimError("not_found", "no tab " + id + " in workspace " + ws.id);
        // A copy, because moveBefore edits the list in place and relabelTabs needs the order from
        // before the move as well as the new one.
        const std::vector<std::string> oldOrder = ws.tabIds;
        moveBefore(ws.tabIds, static_cast<std::size_t>(at - ws.tabIds.begin()), index);
        c.model.relabelTabs(ws, oldOrder);
        // Built after the move and the relabelling, so that it is taken from the final state; the
        // loop passes this one index to each tabInfo call.
        const ModelIndex listing(c.model);
        PanexJSON::Array tabs;
        for (const auto& tabId : ws.tabIds)
            tabs.push_back(tabInfo(c.model, c.model.tab(tabId), &listing));
        // The event carries the index as it was requested, not the clamped one: 99 in a workspace
        // of three tabs is reported as 99, and the tabs array shows where the tab really landed.
        // It is also sent when the order did not change.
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
        // This reference is taken before the list is reordered and used again for the reply. That
        // works because the list holds pointers: the move shifts those, not the workspaces they
        // point to.
        Workspace& ws = c.model.workspace(id);
        const auto at = std::find_if(c.model.workspaces.begin(), c.model.workspaces.end(),
                                     [&](const auto& w) { return w->id == id; });
        if (at == c.model.workspaces.end())
            throw SimError("not_found", "no workspace " + id);
        moveBefore(c.model.workspaces, static_cast<std::size_t>(at - c.model.workspaces.begin()),
                   index);
        // As in tab.move, the index is built only once the new order stands, and the whole list
        // goes out with the event.
        const ModelIndex listing(c.model);
        PanexJSON::Array all;
        for (const auto& w : c.model.workspaces)
            all.push_back(workspaceInfo(c.model, *w, &listing));
        c.model.emit(tagged(
            "workspace_moved",
            {{"insert_index", index}, {"workspace_id", id}, {"workspaces", std::move(all)}}));
        return tagged("workspace_info", {{"workspace", workspaceInfo(c.model, ws)}});
    };
}

} // namespace panexsim

namespace panexsim {

namespace {

// Searches the subtree depth first. A node with a non-empty paneId is a leaf and ends the search
// there; a split has an empty paneId and is searched through its first part, then its second. The
// result is null if the subtree is null or lacks the pane.
LayoutNode* leafOf(LayoutNode* node, const std::string& paneId) {
    if (!node)
        return nullptr;
    if (!node->paneId.empty())
        return node->paneId == paneId ? node : nullptr;
    if (LayoutNode* found = leafOf(node->first.get(), paneId))
        return found;
    return leafOf(node->second.get(), paneId);
}

enum class Direction { left, right, up, down };

// Only these exact lower-case words are accepted; other text, the empty string included, throws.
Direction parseDirection(const std::string& text) {
    if (text == "left")
        return Direction::left;
    if (text == "right")
        return Direction::right;
    if (text == "up")
        return Direction::up;
    if (text == "down")
        return Direction::down;
    throw SimError("invalid_params", "direction must be left, right, up or down");
}

// Turns a missing focus into an error, so that the handlers can work with a reference when the
// request names no pane. They call it with the model mutex held.
Pane& focusedPane(Model& model) {
    Pane* focused = model.focusedPane();
    if (!focused)
        throw SimError("not_found", "no pane is focused");
    return *focused;
}

// Appends the pane ids in layout order, first part before second. The order matters to neighbor,
// which settles ties by it. Whatever is already in out stays there.
void leavesOf(LayoutNode* node, std::vector<std::string>& out) {
    if (!node)
        return;
    if (!node->paneId.empty()) {
        out.push_back(node->paneId);
        return;
    }
    leavesOf(node->first.get(), out);
    leavesOf(node->second.get(), out);
}

// Follows the first parts down to a leaf, which is the pane at the top left corner of the subtree.
// The node must not be null and each split on the way must have a first part, as the loop does not
// check.
const std::string& firstLeaf(LayoutNode* node) {
    while (node->paneId.empty())
        node = node->first.get();
    return node->paneId;
}

// The rectangle a node covers: the bounding box of its panes, which tile it exactly.
Rect extentOf(Model& model, LayoutNode* node) {
    std::vector<std::string> ids;
    leavesOf(node, ids);
    // The extremes make the first pane replace all four values. Panes at x 0 with width 40 and at
    // x 41 with width 39 then give left 0, right 80 and a width of 80, divider cell included.
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const auto& id : ids) {
        const Rect& r = model.pane(id).rect;
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    return {left, top, right - left, bottom - top};
}

// The deepest split of `axis` ("right" or "down") above the pane's leaf.
LayoutNode* nearestSplit(LayoutNode* node, const std::string& paneId, const std::string& axis) {
    // A leaf holds no split, so the recursion ends here and the split above it gets its turn.
    if (!node || !node->paneId.empty())
        return nullptr;
    for (LayoutNode* child : {node->first.get(), node->second.get()}) {
        if (!leafOf(child, paneId))
            continue;
        // A match further down wins over this node. For a pane inside a "down" split that is the
        // second part of a "right" root, axis "right" finds nothing deeper and falls back to the
        // root.
        if (LayoutNode* deeper = nearestSplit(child, paneId, axis))
            return deeper;
        // The pane is in this child and so cannot be in the other one. If this split has the wrong
        // axis, null lets the caller one level up test its own.
        return node->direction == axis ? node : nullptr;
    }
    return nullptr;
}

// The pane whose facing edge touches the pane's edge toward `direction` (one divider cell of
// slack) with the longest shared stretch; on a tie the earlier in layout order.
Pane* neighbor(Model& model, Tab& tab, Pane& from, Direction direction) {
    std::vector<std::string> ids;
    leavesOf(tab.root.get(), ids);
    const Rect& s = from.rect;
    Pane* best = nullptr;
    // Starting at 0 rules out panes that meet only at a corner or lie clear of each other, since
    // their overlap is zero or negative.
    int bestOverlap = 0;
    for (const auto& id : ids) {
        if (id == from.id)
            continue;
        Pane& candidate = model.pane(id);
        const Rect& r = candidate.rect;
        int gap = 0, overlap = 0;
        switch (direction) {
        case Direction::left:
        case Direction::right:
            // Distance between the two facing edges. With a divider between them, a candidate at x
            // 0 with width 40 and a pane at x 41 give |40 - 41| = 1, which still counts as
            // touching.
            gap = direction == Direction::left ? std::abs(r.x + r.width - s.x)
                                               : std::abs(r.x - (s.x + s.width));
            // Number of rows both panes span: rows 0 to 9 against rows 5 to 24 give min(10, 25) -
            // max(0, 5) = 5.
            overlap = std::min(r.y + r.height, s.y + s.height) - std::max(r.y, s.y);
            break;
        case Direction::up:
        case Direction::down:
            gap = direction == Direction::up ? std::abs(r.y + r.height - s.y)
                                             : std::abs(r.y - (s.y + s.height));
            overlap = std::min(r.x + r.width, s.x + s.width) - std::max(r.x, s.x);
            break;
        }
        // The comparison is strict, so a later pane with an equal overlap does not displace the
        // earlier one.
        if (gap <= 1 && overlap > bestOverlap) {
            best = &candidate;
            bestOverlap = overlap;
        }
    }
    return best;
}

} // namespace

// These handlers build their replies while still holding the model mutex, so the layout they
// return belongs to the change they made. Where one edits the split tree, relayout has to run
// before the snapshot, or the pane rectangles would still be the old ones.
void registerPaneArrangeMethods(MethodTable& t) {
    // Swaps two panes of one tab: each takes the other's place in the split tree. The pair comes
    // either named (source and target) or as a pane and the direction of its neighbour.
    t["pane.swap"] = [](Call& c) {
        auto direction = c.params.optStr("direction");
        // The first pane goes by a different key in each form: pane_id beside a direction,
        // source_pane_id beside a target.
        auto source = c.params.optStr(direction ? "pane_id" : "source_pane_id");
        auto target = c.params.optStr("target_pane_id");
        if (direction && target)
            throw SimError("invalid_params", "pane.swap takes a direction or a target, not both");
        // Past this check a request without a direction has both names, which the dereference of
        // target below relies on.
        if (!direction && (!source || !target))
            throw SimError("invalid_params", "pane.swap needs source_pane_id and target_pane_id");
        std::lock_guard lock(c.model.mutex);
        // Only the direction form can get here without a source; it then starts from the focused
        // pane.
        Pane& a = source ? c.model.pane(*source) : focusedPane(c.model);
        Tab& tab = c.model.tab(a.tabId);
        Pane* other = nullptr;
        if (direction) {
            other = neighbor(c.model, tab, a, parseDirection(*direction));
        } else {
            other = &c.model.pane(*target);
            // Both leaves are looked up in the tree of one tab, so a pane from another tab could
            // not be found there.
            if (other->tabId != a.tabId)
                throw SimError("invalid_params",
                               "panes " + a.id + " and " + other->id + " are in different tabs");
        }
        LayoutNode* first = leafOf(tab.root.get(), a.id);
        LayoutNode* second = other ? leafOf(tab.root.get(), other->id) : nullptr;
        // False when there is no neighbour, and also when source and target name the same pane, as
        // both lookups then end at the same leaf.
        const bool changed = first && second && first != second;
        if (changed) {
            // Only the ids trade places. The nodes keep their directions and ratios, so the shape
            // of the tree stays and relayout gives each pane the other's area.
            std::swap(first->paneId, second->paneId);
            c.model.relayout(tab);
            c.model.emit(tagged("layout_updated", {{"layout", layoutSnapshot(c.model, tab)}}));
        }
        PanexJSON::Object swap{
            {"changed", changed}, {"focused_pane_id", a.id}, {"source_pane_id", a.id}};
        if (other)
            swap["target_pane_id"] = other->id;
        else
            swap["reason"] = "no_neighbor";
        // The pane asked about takes the focus; a direction with no pane there changes nothing.
        if (other)
            c.model.focusPane(a);
        // Replaces the provisional value set above, now that the focus is settled. Without a
        // neighbour the focus has not moved, so this may be a pane other than the source.
        swap["focused_pane_id"] = tab.focusedPaneId;
        swap["layout"] = layoutSnapshot(c.model, tab);
        return tagged("pane_swap", {{"swap", PanexJSON(std::move(swap))}});
    };
    // Moves the nearest divider across the pane's axis `amount` cells toward `direction`.
    t["pane.resize"] = [](Call& c) {
        auto id = c.params.optStr("pane_id");
        const Direction direction = parseDirection(c.params.str("direction"));
        const double amount = c.params.optDouble("amount").value_or(1);
        // Written as a negation so that NaN, for which every comparison is false, is refused as
        // well.
        if (!(amount > 0) || amount > 1e6)
            throw SimError("invalid_params", "amount must be a positive number of cells");
        std::lock_guard lock(c.model.mutex);
        Pane& pane = id ? c.model.pane(*id) : focusedPane(c.model);
        Tab& tab = c.model.tab(pane.tabId);
        // A copy, because pane is a reference and relayout rewrites its rectangle; the comparison
        // below needs the old one.
        const Rect before = pane.rect;
        const bool across = direction == Direction::left || direction == Direction::right;
        // Left and right move a divider between side by side parts, which belongs to a "right"
        // split; up and down need a "down" split. Null means that the pane has no such divider.
        LayoutNode* split = nearestSplit(tab.root.get(), pane.id, across ? "right" : "down");
        if (split) {
            const Rect whole = extentOf(c.model, split);
            const int size = across ? whole.width : whole.height;
            // Offset of the second part from the start of the split, read from the pane at that
            // part's top left corner.
            const int border = across
                                   ? c.model.pane(firstLeaf(split->second.get())).rect.x - whole.x
                                   : c.model.pane(firstLeaf(split->second.get())).rect.y - whole.y;
            const bool forward = direction == Direction::right || direction == Direction::down;
            // The direction is the way the divider travels, not the way the pane grows: a pane in
            // the second part shrinks on "right". With size 80 and border 41, 4 cells to the right
            // give 45 / 80 = 0.5625, and 60 to the left give -19 / 80, which is clamped to 0.05.
            const double moved = border + (forward ? 1 : -1) * std::round(amount);
            // The same bounds the layout keeps a split's ratio in.
            split->ratio = std::clamp(moved / std::max(1, size), 0.05, 0.95);
            c.model.relayout(tab);
        }
        const Rect after = pane.rect;
        // Judged by the pane's rectangle and not by the ratio, so a move that the bounds or the
        // rounding swallow counts as unchanged, just like a missing split.
        const bool changed = before.x != after.x || before.y != after.y ||
                             before.width != after.width || before.height != after.height;
        if (changed)
            c.model.emit(tagged("layout_updated", {{"layout", layoutSnapshot(c.model, tab)}}));
        PanexJSON::Object resize{{"changed", changed},
                                 {"focused_pane_id", tab.focusedPaneId},
                                 {"layout", layoutSnapshot(c.model, tab)},
                                 {"pane_id", pane.id}};
        if (!changed)
            resize["reason"] = "unchanged";
        return tagged("pane_resize", {{"resize", PanexJSON(std::move(resize))}});
    };
    // Sets the ratio of the split that `path` leads to from the root: each step takes the split's
    // first part (false) or its second (true).
    t["layout.set_split_ratio"] = [](Call& c) {
        auto tabId = c.params.str("tab_id");
        const PanexJSON* path = c.params.raw("path");
        auto ratio = c.params.optDouble("ratio");
        if (!path || !path->asArray())
            throw SimError("invalid_params", "path must be an array of booleans");
        // Both ends are excluded, and the negated form refuses NaN too.
        if (!ratio || !(*ratio > 0 && *ratio < 1))
            throw SimError("invalid_params", "ratio must lie between 0 and 1");
        std::lock_guard lock(c.model.mutex);
        Tab& tab = c.model.tab(tabId);
        LayoutNode* node = tab.root.get();
        for (const auto& step : *path->asArray()) {
            // Tests whether the step is a boolean at all, not its value; a false step passes and
            // selects the first part.
            const auto second = step.asBool();
            if (!second)
                throw SimError("invalid_params", "path must be an array of booleans");
            // There is no way down from a leaf, so a path that is too long ends here. The path
            // [true, false] means the root's second part, then the first part of that.
            if (!node || !node->paneId.empty())
                throw SimError("not_found", "no split at that path in tab " + tabId);
            node = *second ? node->second.get() : node->first.get();
        }
        // The walk must also end on a split. An empty path means the root itself, which fails here
        // if the tab consists of a single pane.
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
        // Both old values are read before the writes below; afterwards there would be nothing left
        // to compare with.
        const bool focusChanged = tab.focusedPaneId != pane.id;
        // The zoom flag belongs to the tab, not the pane. Asking for "on" with another pane of a
        // zoomed tab therefore only moves the focus: zoom_changed is false while focus_changed and
        // changed are true.
        tab.zoomed = mode == "toggle" ? !tab.zoomed : mode == "on";
        // The named pane takes the focus in each mode, "off" included.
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
