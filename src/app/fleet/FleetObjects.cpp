// The actions the object menus, their dialogs and the palette take on a space, tab or pane:
// titles and close questions, rename, close, split, zoom, pins, dialog requests, new spaces and
// tabs, showing and moving tabs, and a tab's layout items. Each change is one multiplexer action
// on the object's machine whose prediction shows at once; none waits for its reply.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/FleetConfigLists.hpp"
#include "core/overview/PaneTree.hpp"
#include "core/overview/PanexAction.hpp"
#include "platform/Random.hpp"

#include <algorithm>

namespace tolvan {

const std::string& PanexObject::machine() const {
    return std::visit(
        [](const auto& object) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(object)>, PanexObjects::Pane>)
                return object.ref.machine;
            else
                return object.machine;
        },
        value);
}

const std::string& PanexObject::id() const {
    return std::visit(
        [](const auto& object) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(object)>, PanexObjects::Pane>)
                return object.ref.pane;
            else
                return object.id;
        },
        value);
}

namespace FleetObjects {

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
    return "";
}

} // namespace FleetObjects

std::string Fleet::title(const PanexObject& object) const {
    MachineState* state = machine(object.machine());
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
    std::optional<PanexAgent> found = agent(std::get<PanexObjects::Pane>(object.value).ref);
    if (!found)
        return "";
    // A name the user gave, even an empty one, wins over the derived title.
    return found->name ? *found->name : found->title();
}

std::string Fleet::closeConfirmation(const PanexObject& object) const {
    const std::string& on = object.machine();
    if (std::holds_alternative<PanexObjects::Space>(object.value))
        return "Close the space \u201c" + title(object) + "\u201d and every agent in it on " + on +
               "?";
    if (std::holds_alternative<PanexObjects::Tab>(object.value))
        return "Close this tab and every pane in it on " + on + "?";
    return "Close the pane \u201c" + title(object) + "\u201d on " + on + "?";
}

void Fleet::rename(const PanexObject& object, const std::string& name) {
    std::string cleaned = FleetLayouts::trimmed(name);
    if (cleaned.empty())
        return;
    if (std::holds_alternative<PanexObjects::Space>(object.value))
        run(object.machine(), PanexAction::renameSpace(object.id(), cleaned));
    else if (std::holds_alternative<PanexObjects::Tab>(object.value))
        run(object.machine(), PanexAction::renameTab(object.id(), cleaned));
    else
        run(object.machine(), PanexAction::renamePane(object.id(), cleaned));
}

void Fleet::close(const PanexObject& object) {
    if (std::holds_alternative<PanexObjects::Space>(object.value))
        run(object.machine(), PanexAction::closeSpace(object.id()));
    else if (std::holds_alternative<PanexObjects::Tab>(object.value))
        run(object.machine(), PanexAction::closeTab(object.id()));
    else
        run(object.machine(), PanexAction::closePane(object.id()));
}

void Fleet::split(const AgentRef& ref, const std::string& direction) {
    MachineState* state = machine(ref.machine);
    const MachineSnapshot* snapshot = state && state->snapshot() ? &*state->snapshot() : nullptr;
    run(ref.machine, PanexAction::splitPane(ref.pane, direction, snapshot));
}

bool Fleet::isZoomed(const AgentRef& ref) const {
    std::optional<PanexAgent> found = agent(ref);
    if (!found)
        return false;
    std::optional<TabLayout> tabLayout = layout(ref.machine, found->tabID);
    return tabLayout && tabLayout->zoomed;
}

void Fleet::setZoom(const AgentRef& ref, bool zoomed) {
    if (!agent(ref))
        return;
    run(ref.machine, PanexAction::zoom(ref.pane, zoomed));
}

void Fleet::setPinned(const std::string& name, bool pinned) {
    std::vector<std::string> pins = config_.list("sidebar.pinned_agents");
    std::erase(pins, name);
    if (pinned)
        pins.push_back(name);
    if (std::optional<TolvanConfig> copy =
            FleetLayouts::withList(config_, "sidebar.pinned_agents", pins))
        setConfig(std::move(*copy));
}

void Fleet::requestAction(ObjectRequest::Kind kind, const PanexObject& object) {
    setObjectRequest(ObjectRequest{randomUUID(), kind, object});
}

void Fleet::newSpace(const std::string& name) {
    MachineState* state = machine(name);
    run(name, PanexAction::createSpace(state && state->snapshot() ? &*state->snapshot() : nullptr));
}

void Fleet::newTab(const std::string& name, const std::string& space) {
    MachineState* state = machine(name);
    run(name,
        PanexAction::createTab(space, state && state->snapshot() ? &*state->snapshot() : nullptr));
}

void Fleet::showTab(const std::string& name, const PanexTab& tab) {
    if (std::optional<std::string> pane = shownPane(name, tab.tabID))
        show({name, *pane});
}

void Fleet::moveTab(const std::string& name, const PanexTab& tab, std::int64_t offset) {
    std::vector<PanexTab> siblings = tabs(name, tab.workspaceID);
    auto found = std::find_if(siblings.begin(), siblings.end(), [&](const PanexTab& candidate) {
        return candidate.tabID == tab.tabID;
    });
    if (found == siblings.end())
        return;
    std::int64_t from = found - siblings.begin();
    std::int64_t to = from + offset;
    if (to < 0 || to > static_cast<std::int64_t>(siblings.size()) - 1)
        return;
    run(name, PanexAction::moveTab(tab.tabID, from, to));
}

std::vector<MenuAction> Fleet::tabLayoutActions(const std::string& name, const std::string& tab) {
    std::optional<TabLayout> tabLayout = layout(name, tab);
    int paneCount = tabLayout ? static_cast<int>(tabLayout->panes.size()) : 0;
    bool arrangeable = canArrange(name, tab);
    std::vector<MenuAction> actions;
    actions.push_back({"Even Out Panes", "rectangle.split.3x1", false, true, arrangeable,
                       [this, name, tab] { evenOut(name, tab); }});
    for (PaneTree::Arrangement kind : PaneTree::allArrangements())
        actions.push_back({"Arrange: " + std::string(PaneTree::name(kind)),
                           FleetObjects::arrangementSymbol(kind), false, false, arrangeable,
                           [this, name, tab, kind, paneCount] {
                               arrange(name, tab, PaneTree::arrangement(kind, paneCount));
                           }});
    for (const auto& saved : savedLayouts()) {
        int count = static_cast<int>(saved.second.panes().size());
        actions.push_back({"Arrange: " + saved.first + " (" + std::to_string(count) + " panes)",
                           "square.grid.2x2", false, false, arrangeable && count == paneCount,
                           [this, name, tab, tree = saved.second] { arrange(name, tab, tree); }});
    }
    PanexObject object = PanexObject::tab(name, tab);
    actions.push_back({"Save Layout…", "square.and.arrow.down", false, false, arrangeable,
                       [this, object] { requestAction(ObjectRequest::Kind::saveLayout, object); }});
    actions.push_back(
        {"Save Tab as Template…", "doc.badge.plus", false, true, paneCount >= 1,
         [this, object] { requestAction(ObjectRequest::Kind::saveTemplate, object); }});
    // Templates open in the tab's space, which only its layout names.
    if (tabLayout)
        for (const LayoutTemplate& layoutTemplate : templates())
            actions.push_back({"New Tab from " + layoutTemplate.name + " (" +
                                   std::to_string(layoutTemplate.paneCount()) + " panes)",
                               "doc.on.doc", false, false, true,
                               [this, layoutTemplate, name, space = tabLayout->workspaceID] {
                                   openTemplate(layoutTemplate, name, space);
                               }});
    return actions;
}

void Fleet::focusInPanex(const AgentRef& ref) {
    if (!agent(ref))
        return;
    show(ref);
    run(ref.machine, PanexAction::focusPane(ref.pane));
}

} // namespace tolvan
