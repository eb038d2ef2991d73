/*
 * Pairs a multiplexer request with an edit that shows its expected result in a machine snapshot,
 * where one can be predicted. The factories fill in the method and params and capture by value
 * whatever the edit needs, because it runs later, on other snapshots than the one the action was
 * made from. Focus, zoom, rename and move name the wanted end state, so they need no memory of the
 * start. Swaps and creations do: they record what the first snapshot showed and do nothing once a
 * later one differs in that part. Without a snapshot to record from, they send the request alone.
 */
#include "core/overview/PanexAction.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/overview/PanexID.hpp"
#include "core/overview/SnapshotEdits.hpp"

namespace tolvan {
namespace {

namespace E = SnapshotEdits;

// Turns a final position into an index counted while the moved item still sits in its old place.
// Moving from 1 to 3 gives 4, since taking the item out shifts everything after it down by one and
// 4 becomes 3. Moving from 3 to 1 gives 1, and an item that stays put keeps its own index.
std::int64_t insertIndex(std::int64_t from, std::int64_t to) {
    return from < to ? to + 1 : to;
}

// The pane ids are gathered from the agents, not from the layouts, so a pane counts here only when
// an agent entry names it. The creating actions keep this set as the "before" picture to compare
// later snapshots with.
std::set<std::string> panesOf(const MachineSnapshot& s, const std::string& space) {
    std::set<std::string> out;
    for (const auto& agent : s.agents)
        if (agent.workspaceID == space)
            out.insert(agent.paneID);
    return out;
}

// Where two panes sit in the layout holding the first; nothing unless both are in it.
std::optional<std::pair<CellRect, CellRect>>
placesOf(const MachineSnapshot& s, const std::string& first, const std::string& second) {
    // Only the layout that holds the first pane is searched, so two panes in different tabs give
    // nothing.
    const auto index = E::layoutIndex(s, first);
    if (!index)
        return std::nullopt;
    const auto& frames = (*s.layouts)[*index].panes;
    const auto a = std::ranges::find(frames, first, &PaneFrame::paneID);
    const auto b = std::ranges::find(frames, second, &PaneFrame::paneID);
    // The last test also turns down a pane paired with itself, which leaves nothing to exchange.
    if (a == frames.end() || b == frames.end() || a == b)
        return std::nullopt;
    return std::pair{a->rect, b->rect};
}

// Shared end of both swap factories, which differ only in the params they send. The places are
// read before the action is built, so they are those of the snapshot the user acted on.
PanexAction swapAction(JSON::Object params, const std::string& first, const std::string& second,
                       const MachineSnapshot& from) {
    const auto places = placesOf(from, first, second);
    if (!places)
        return {"pane.swap", std::move(params)};
    // Only a layout still showing both panes where they were gets swapped: one that shows them
    // exchanged already holds the result (the multiplexer's, or this prediction's own).
    return {"pane.swap", std::move(params), [first, second, places](MachineSnapshot& s) {
                // Both rectangles must match, in order. With the first pane on the left and the
                // second on the right the record is (left, right); after the exchange the same
                // lookup gives (right, left), so a second run leaves the snapshot alone. A layout
                // that was resized, or has lost one of the panes, fails the test too.
                if (placesOf(s, first, second) == places)
                    E::swapPanes(s, first, second);
            }};
}

} // namespace

// A request without a prediction leaves `predict` an empty function, which throws when called, so
// it has to be tested first.
PanexAction::PanexAction(std::string method, JSON::Object params, Prediction predict)
    : method(std::move(method)), params(std::move(params)), predict(std::move(predict)) {}

// Works on a copy, so the action it is called on stays as it was. `made` is overwritten even by
// nothing: the result then says that a pane will open without naming it.
PanexAction PanexAction::opening(std::optional<std::string> pane) const {
    PanexAction out = *this;
    out.opens = true;
    out.made = std::move(pane);
    return out;
}

PanexAction PanexAction::focusPane(const std::string& pane) {
    return {
        "pane.focus", {{"pane_id", pane}}, [pane](MachineSnapshot& s) { E::focusPane(s, pane); }};
}

PanexAction PanexAction::focusTab(const std::string& tab) {
    return {"tab.focus", {{"tab_id", tab}}, [tab](MachineSnapshot& s) { E::focusTab(s, tab); }};
}

// The wanted state is sent as "on" or "off", not as a toggle, so the request and the prediction
// aim at the same result whatever the current zoom is.
PanexAction PanexAction::zoom(const std::string& pane, bool zoomed) {
    return {"pane.zoom",
            {{"pane_id", pane}, {"mode", zoomed ? "on" : "off"}},
            [pane, zoomed](MachineSnapshot& s) { E::zoomPane(s, pane, zoomed); }};
}

PanexAction PanexAction::swapPane(const std::string& pane, const std::string& direction,
                                  const MachineSnapshot* snapshot) {
    JSON::Object params{{"pane_id", pane}, {"direction", direction}};
    // The neighbour is the one beside the pane when the user asked, not in a later snapshot.
    const auto other = snapshot ? E::neighbor(*snapshot, pane, direction) : std::nullopt;
    // With no snapshot or no neighbour the request still goes out with its direction; only the
    // prediction is left off.
    if (!other)
        return {"pane.swap", std::move(params)};
    return swapAction(std::move(params), pane, *other, *snapshot);
}

PanexAction PanexAction::swapPanes(const std::string& first, const std::string& second,
                                   const MachineSnapshot* snapshot) {
    JSON::Object params{{"source_pane_id", first}, {"target_pane_id", second}};
    if (!snapshot)
        return {"pane.swap", std::move(params)};
    return swapAction(std::move(params), first, second, *snapshot);
}

// Carries no prediction, so a snapshot shows the new size only when it comes from the multiplexer
// that way.
PanexAction PanexAction::resize(const std::string& pane, const std::string& direction) {
    return {"pane.resize", {{"pane_id", pane}, {"direction", direction}}};
}

// The request names the split by its path of true and false steps through `layout`, while the
// prediction finds it by its id. `split` must therefore belong to the `layout` passed in.
PanexAction PanexAction::setSplit(const TabLayout& layout, const LayoutSplit& split, double ratio) {
    JSON::Array path;
    for (const bool step : layout.path(split))
        path.emplace_back(step);
    return {"layout.set_split_ratio",
            {{"tab_id", layout.tabID}, {"path", JSON(std::move(path))}, {"ratio", ratio}},
            [tab = layout.tabID, id = split.id, ratio](MachineSnapshot& s) {
                E::setSplit(s, tab, id, ratio);
            }};
}

PanexAction PanexAction::splitPane(const std::string& pane, const std::string& direction,
                                   const MachineSnapshot* snapshot) {
    JSON::Object params{{"target_pane_id", pane}, {"direction", direction}, {"focus", false}};
    if (!snapshot)
        return PanexAction("pane.split", std::move(params)).opening(std::nullopt);
    std::string space;
    // The request names only the pane, so its space is looked up among the agents; the new id and
    // the comparison set both depend on it.
    for (const auto& agent : snapshot->agents)
        if (agent.paneID == pane) {
            space = agent.workspaceID;
            break;
        }
    const std::set<std::string> known = panesOf(*snapshot, space);
    const std::string made = E::nextPaneID(*snapshot, space);
    // Off as soon as the snapshot shows a pane of the space that was not there: the
    // multiplexer's own new pane has arrived.
    PanexAction action("pane.split", std::move(params),
                       [pane, direction, space, known, made](MachineSnapshot& s) {
                           // If the space held p1 and p2, a snapshot with just those two gets the
                           // predicted pane, and one that also shows p3 is left as it is. Whoever
                           // made the extra pane does not matter, and panes of other spaces are
                           // ignored.
                           for (const auto& agent : s.agents)
                               if (agent.workspaceID == space && !known.contains(agent.paneID))
                                   return;
                           E::addPane(s, made, pane, direction, false);
                       });
    return action.opening(made);
}

PanexAction PanexAction::closePane(const std::string& pane) {
    return {
        "pane.close", {{"pane_id", pane}}, [pane](MachineSnapshot& s) { E::removePane(s, pane); }};
}

PanexAction PanexAction::closeTab(const std::string& tab) {
    return {"tab.close", {{"tab_id", tab}}, [tab](MachineSnapshot& s) { E::removeTab(s, tab); }};
}

PanexAction PanexAction::closeSpace(const std::string& space) {
    return {"workspace.close", {{"workspace_id", space}}, [space](MachineSnapshot& s) {
                E::removeSpace(s, space);
            }};
}

PanexAction PanexAction::renamePane(const std::string& pane, const std::string& label) {
    return {"pane.rename",
            {{"pane_id", pane}, {"label", label}},
            [pane, label](MachineSnapshot& s) { E::renamePane(s, pane, label); }};
}

PanexAction PanexAction::renameTab(const std::string& tab, const std::string& label) {
    return {"tab.rename", {{"tab_id", tab}, {"label", label}}, [tab, label](MachineSnapshot& s) {
                E::renameTab(s, tab, label);
            }};
}

PanexAction PanexAction::renameSpace(const std::string& space, const std::string& label) {
    return {"workspace.rename",
            {{"workspace_id", space}, {"label", label}},
            [space, label](MachineSnapshot& s) { E::renameSpace(s, space, label); }};
}

// `from` serves only the request's index. The prediction keeps the final position and not a
// distance, so it does not depend on where the tab stands when it runs.
PanexAction PanexAction::moveTab(const std::string& tab, std::int64_t from, std::int64_t to) {
    return {"tab.move",
            {{"tab_id", tab}, {"insert_index", insertIndex(from, to)}},
            [tab, to](MachineSnapshot& s) { E::moveTab(s, tab, to); }};
}

PanexAction PanexAction::moveSpace(const std::string& space, std::int64_t from, std::int64_t to) {
    return {"workspace.move",
            {{"workspace_id", space}, {"insert_index", insertIndex(from, to)}},
            [space, to](MachineSnapshot& s) { E::moveSpace(s, space, to); }};
}

PanexAction PanexAction::createTab(const std::string& space, const MachineSnapshot* snapshot) {
    JSON::Object params{{"workspace_id", space}, {"focus", false}};
    if (!snapshot)
        return PanexAction("tab.create", std::move(params)).opening(std::nullopt);
    // The tab list is optional in a snapshot. When it is absent this set stays empty and the pane
    // set alone tells whether the new tab has arrived.
    std::set<std::string> knownTabs;
    if (snapshot->tabs)
        for (const auto& tab : *snapshot->tabs)
            if (tab.workspaceID == space)
                knownTabs.insert(tab.tabID);
    const std::set<std::string> knownPanes = panesOf(*snapshot, space);
    const std::int64_t number = E::nextTabNumber(*snapshot, space);
    const std::string pane = E::nextPaneID(*snapshot, space);
    PanexAction action("tab.create", std::move(params),
                       [space, knownTabs, knownPanes, number, pane](MachineSnapshot& s) {
                           // Either sign of arrival is enough, a tab or a pane that was not there
                           // before. Checking both covers snapshots without a tab list.
                           if (s.tabs)
                               for (const auto& tab : *s.tabs)
                                   if (tab.workspaceID == space && !knownTabs.contains(tab.tabID))
                                       return;
                           for (const auto& agent : s.agents)
                               if (agent.workspaceID == space && !knownPanes.contains(agent.paneID))
                                   return;
                           // The number and the pane id were fixed when the action was made, so
                           // each run predicts the same tab, and the pane matches the one handed
                           // to the caller in `made`.
                           E::addTab(s, space + ":t" + PanexID::text(number), pane, number, space,
                                     false);
                       });
    return action.opening(pane);
}

PanexAction PanexAction::createSpace(const MachineSnapshot* snapshot) {
    JSON::Object params{{"focus", false}};
    if (!snapshot)
        return PanexAction("workspace.create", std::move(params)).opening(std::nullopt);
    std::set<std::string> known;
    for (const auto& workspace : snapshot->workspaces)
        known.insert(workspace.workspaceID);
    const std::string space = E::nextSpaceID(*snapshot);
    PanexAction action("workspace.create", std::move(params), [known, space](MachineSnapshot& s) {
        // Here a new workspace anywhere in the snapshot ends the prediction, as there is no
        // enclosing space to narrow the search.
        for (const auto& workspace : s.workspaces)
            if (!known.contains(workspace.workspaceID))
                return;
        E::addSpace(s, space, "~", false);
    });
    // The first pane's id is built from the predicted space id: a space "w3" gives "w3:p1".
    return action.opening(space + ":p1");
}

} // namespace tolvan
