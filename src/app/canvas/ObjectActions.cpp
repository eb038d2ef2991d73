// The actions the object menus and their dialogs take on a space, tab or pane: titles and close
// questions, rename, close, split, zoom, pins, new spaces and tabs, showing and moving tabs, the
// dialog requests and a tab's layout items (which the palette offers too). Each change is one
// multiplexer action on the object's machine whose prediction shows at once; none waits for its
// reply.

#include "app/canvas/CanvasController.hpp"

#include "app/fleet/FleetConfigLists.hpp"
#include "core/overview/PaneTree.hpp"
#include "core/overview/PanexAction.hpp"
#include "platform/Random.hpp"

#include <algorithm>

namespace tolvan {

namespace CanvasObjects {

const char* arrangementSymbol(PaneTree::Arrangement kind) {
    switch (kind) {
    case PaneTree::Arrangement::sideBySide:
        return "rectangle.split.3x1";
    case PaneTree::Arrangement::stacked:
        return "rectangle.split.1x2";
    case PaneTree::Arrangement::grid:
        return "rectangle.split.2x2";
    case PaneTree::Arrangement::mainAndStack:
        return "rectangle.leadinghalf.inset.filled";
    }
    // Reached only by a value outside the listed arrangements; the switch has no default, so
    // compilers that check enum switches can point out a newly added one.
    return "";
}

} // namespace CanvasObjects

// The request lives in the fleet's feature state and not in this controller, because menu actions
// make a controller just for one call and it is gone afterwards. Passing no value clears the
// request.
void CanvasController::setObjectRequest(std::optional<ObjectRequest> request) {
    std::optional<ObjectRequest>& asked = fleet_.featureState<Kept>().objectRequest;
    // Setting an equal request again notifies nobody.
    if (asked == request)
        return;
    asked = std::move(request);
    // Sent after the new value is stored, so an observer that reads the request at once sees the
    // new one.
    fleet_.notify(FleetProperty::objectRequest);
}

// Each call draws a fresh UUID, so asking twice for the same object gives two requests with
// different ids.
void CanvasController::requestAction(ObjectRequest::Kind kind, const PanexObject& object) {
    setObjectRequest(ObjectRequest{randomUUID(), kind, object});
}

// Builds the list from the layout as it is now. Each action captures copies of the names plus a
// bare pointer to the fleet, and makes its own controller when it runs, so the list may outlive
// this controller but not the fleet. Whether an item is enabled is settled here and not tested
// again in the action itself.
std::vector<MenuAction> CanvasController::tabLayoutActions(const std::string& name,
                                                           const std::string& tab) {
    std::optional<TabLayout> tabLayout = fleet_.layout(name, tab);
    // A tab without a known layout counts as 0 panes, which disables the template item below and
    // leaves out the templates to open.
    int paneCount = tabLayout ? static_cast<int>(tabLayout->panes.size()) : 0;
    bool arrangeable = canArrange(name, tab);
    Fleet* fleet = &fleet_;
    std::vector<MenuAction> actions;
    actions.push_back({"Even Out Panes", "rectangle.split.3x1", false, true, arrangeable,
                       [fleet, name, tab] { CanvasController(*fleet).evenOut(name, tab); }});
    for (PaneTree::Arrangement kind : PaneTree::allArrangements())
        actions.push_back({"Arrange: " + std::string(PaneTree::name(kind)),
                           CanvasObjects::arrangementSymbol(kind), false, false, arrangeable,
                           [fleet, name, tab, kind, paneCount] {
                               // The tree is made when the item is chosen, but for the pane count
                               // seen when the list was built.
                               CanvasController(*fleet).arrange(
                                   name, tab, PaneTree::arrangement(kind, paneCount));
                           }});
    for (const auto& saved : savedLayouts()) {
        // A saved layout fits only a tab with the same number of panes: one saved with 3 is still
        // listed for a tab of 4, but disabled.
        int count = static_cast<int>(saved.second.panes().size());
        actions.push_back({"Arrange: " + saved.first + " (" + std::to_string(count) + " panes)",
                           "square.grid.2x2", false, false, arrangeable && count == paneCount,
                           [fleet, name, tab, tree = saved.second] {
                               CanvasController(*fleet).arrange(name, tab, tree);
                           }});
    }
    PanexObject object = PanexObject::tab(name, tab);
    actions.push_back(
        {"Save Layout…", "square.and.arrow.down", false, false, arrangeable, [fleet, object] {
             CanvasController(*fleet).requestAction(ObjectRequest::Kind::saveLayout, object);
         }});
    // Needs one known pane and not `arrangeable`, so a tab that cannot be arranged can still be
    // saved as a template.
    actions.push_back(
        {"Save Tab as Template…", "doc.badge.plus", false, true, paneCount >= 1, [fleet, object] {
             CanvasController(*fleet).requestAction(ObjectRequest::Kind::saveTemplate, object);
         }});
    // Templates open in the tab's space, which only its layout names.
    if (tabLayout)
        for (const LayoutTemplate& layoutTemplate : templates())
            actions.push_back({"New Tab from " + layoutTemplate.name + " (" +
                                   std::to_string(layoutTemplate.paneCount()) + " panes)",
                               "doc.on.doc", false, false, true,
                               [fleet, layoutTemplate, name, space = tabLayout->workspaceID] {
                                   CanvasController(*fleet).openTemplate(layoutTemplate, name,
                                                                         space);
                               }});
    return actions;
}

// Spaces and tabs are looked up in the machine's snapshot, panes through the fleet. The result is
// empty when the machine, its snapshot or the object is not found, so callers must cope with an
// empty title.
std::string CanvasController::title(const Fleet& fleet, const PanexObject& object) {
    MachineState* state = fleet.machine(object.machine());
    // Points into the machine's own state without copying it, so it is for use within this call
    // only.
    const MachineSnapshot* snapshot = state && state->snapshot() ? &*state->snapshot() : nullptr;
    if (const auto* space = std::get_if<PanexObjects::Space>(&object.value)) {
        if (snapshot)
            for (const PanexWorkspace& workspace : snapshot->workspaces)
                if (workspace.workspaceID == space->id)
                    return workspace.label;
        return "";
    }
    if (const auto* tab = std::get_if<PanexObjects::Tab>(&object.value)) {
        if (snapshot && snapshot->tabs)
            for (const PanexTab& candidate : *snapshot->tabs)
                if (candidate.tabID == tab->id)
                    return candidate.label;
        return "";
    }
    // Spaces and tabs have returned by now; `std::get` would throw if the object held anything but
    // a pane.
    std::optional<PanexAgent> found = fleet.agent(std::get<PanexObjects::Pane>(object.value).ref);
    if (!found)
        return "";
    // A name the user gave, even an empty one, wins over the derived title.
    return found->name ? *found->name : found->title();
}

// Only builds the question. Space and pane questions quote the title, which leaves empty quotation
// marks when none is found; the tab question does without it. A space "build" on "mini" gives:
// Close the space “build” and every agent in it on mini?
std::string CanvasController::closeConfirmation(const Fleet& fleet, const PanexObject& object) {
    const std::string& on = object.machine();
    if (std::holds_alternative<PanexObjects::Space>(object.value))
        return "Close the space \u201c" + title(fleet, object) +
               "\u201d and every agent in it on " + on + "?";
    if (std::holds_alternative<PanexObjects::Tab>(object.value))
        return "Close this tab and every pane in it on " + on + "?";
    return "Close the pane \u201c" + title(fleet, object) + "\u201d on " + on + "?";
}

void CanvasController::rename(const PanexObject& object, const std::string& name) {
    // The trimmed text is both what is tested and what is sent, so a name that trims to nothing
    // leaves the old one in place.
    std::string cleaned = FleetLayouts::trimmed(name);
    if (cleaned.empty())
        return;
    if (std::holds_alternative<PanexObjects::Space>(object.value))
        fleet_.run(object.machine(), PanexAction::renameSpace(object.id(), cleaned));
    else if (std::holds_alternative<PanexObjects::Tab>(object.value))
        fleet_.run(object.machine(), PanexAction::renameTab(object.id(), cleaned));
    else
        fleet_.run(object.machine(), PanexAction::renamePane(object.id(), cleaned));
}

// Acts at once and asks nothing; a caller that wants the user to confirm must put the
// `closeConfirmation` question first.
void CanvasController::close(const PanexObject& object) {
    if (std::holds_alternative<PanexObjects::Space>(object.value))
        fleet_.run(object.machine(), PanexAction::closeSpace(object.id()));
    else if (std::holds_alternative<PanexObjects::Tab>(object.value))
        fleet_.run(object.machine(), PanexAction::closeTab(object.id()));
    else
        fleet_.run(object.machine(), PanexAction::closePane(object.id()));
}

void CanvasController::split(const AgentRef& ref, const std::string& direction) {
    MachineState* state = fleet_.machine(ref.machine);
    // Null when the machine is unknown or has no snapshot yet; the split is sent all the same.
    const MachineSnapshot* snapshot = state && state->snapshot() ? &*state->snapshot() : nullptr;
    fleet_.run(ref.machine, PanexAction::splitPane(ref.pane, direction, snapshot));
}

// Zoom is read from the layout of the pane's tab, so the answer is the same for each pane of that
// tab, not only for the one that fills it. An unknown pane or layout counts as not zoomed.
bool CanvasController::isZoomed(const AgentRef& ref) const {
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (!found)
        return false;
    std::optional<TabLayout> tabLayout = fleet_.layout(ref.machine, found->tabID);
    return tabLayout && tabLayout->zoomed;
}

void CanvasController::setZoom(const AgentRef& ref, bool zoomed) {
    // A pane the fleet no longer knows gets no action, whereas `split` sends its action without
    // this test.
    if (!fleet_.agent(ref))
        return;
    fleet_.run(ref.machine, PanexAction::zoom(ref.pane, zoomed));
}

void CanvasController::setPinned(const std::string& name, bool pinned) {
    std::vector<std::string> pins = fleet_.config().list("sidebar.pinned_agents");
    // Removing the name first keeps it from being listed twice and makes pinning again a move to
    // the end: with a, b, c pinned, pinning a gives b, c, a.
    std::erase(pins, name);
    if (pinned)
        pins.push_back(name);
    // Works on a changed copy; when `withList` returns none, the current configuration stays as it
    // is.
    if (std::optional<TolvanConfig> copy =
            FleetLayouts::withList(fleet_.config(), "sidebar.pinned_agents", pins))
        fleet_.setConfig(std::move(*copy));
}

void CanvasController::newSpace(const std::string& name) {
    MachineState* state = fleet_.machine(name);
    fleet_.run(
        name, PanexAction::createSpace(state && state->snapshot() ? &*state->snapshot() : nullptr));
}

void CanvasController::newTab(const std::string& name, const std::string& space) {
    MachineState* state = fleet_.machine(name);
    fleet_.run(name, PanexAction::createTab(space, state && state->snapshot() ? &*state->snapshot()
                                                                              : nullptr));
}

void CanvasController::showTab(const std::string& name, const PanexTab& tab) {
    // A tab is shown by way of its shown pane; when the fleet names none, nothing happens.
    if (std::optional<std::string> pane = fleet_.shownPane(name, tab.tabID))
        fleet_.show({name, *pane});
}

// Counts positions among the tabs of the same space only, as the fleet lists them now; a negative
// offset moves the tab towards the front.
void CanvasController::moveTab(const std::string& name, const PanexTab& tab, std::int64_t offset) {
    std::vector<PanexTab> siblings = fleet_.tabs(name, tab.workspaceID);
    auto found = std::find_if(siblings.begin(), siblings.end(), [&](const PanexTab& candidate) {
        return candidate.tabID == tab.tabID;
    });
    if (found == siblings.end())
        return;
    std::int64_t from = found - siblings.begin();
    std::int64_t to = from + offset;
    // A move past either end is dropped, neither clamped nor wrapped. Of 3 tabs, the one at 2 with
    // offset 1 would land on 3, above the last index 2, so nothing is sent; offset -2 takes it to
    // 0. The size is cast so that the comparison stays signed.
    if (to < 0 || to > static_cast<std::int64_t>(siblings.size()) - 1)
        return;
    fleet_.run(name, PanexAction::moveTab(tab.tabID, from, to));
}

} // namespace tolvan
