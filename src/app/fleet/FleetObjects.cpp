// The object actions the menus share with the palette: an object's address, dialog requests, a
// tab's layout items and moving the multiplexer's focus to a pane. The actions only the menus and
// their dialogs take are CanvasController's (canvas/ObjectActions.cpp).

#include "app/fleet/Fleet.hpp"

#include "core/overview/PaneTree.hpp"
#include "core/overview/PanexAction.hpp"
#include "platform/Random.hpp"

namespace tolvan {

// A pane keeps its machine inside its AgentRef, while the other kinds hold it directly. The result
// refers into this object, so it must not outlive it or be kept across a change of `value`.
const std::string& PanexObject::machine() const {
    // The explicit reference return type matters: with a deduced type the lambda would return a
    // copy, and the method would hand out a reference to a destroyed temporary.
    return std::visit(
        [](const auto& object) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(object)>, PanexObjects::Pane>)
                return object.ref.machine;
            else
                return object.machine;
        },
        value);
}

// Works like machine(), with the same limit on the reference's lifetime: for a pane the id is its
// ref's pane, for the other kinds their own id.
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
    // There is no default case, so compilers that check enum switches can point out a new
    // arrangement without a symbol. Values outside the enum get an empty name.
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

// Each request gets a fresh UUID, so asking twice for the same dialog on the same object gives two
// distinct requests.
void Fleet::requestAction(ObjectRequest::Kind kind, const PanexObject& object) {
    setObjectRequest(ObjectRequest{randomUUID(), kind, object});
}

// Builds the tab's items from its state at this moment; the actions keep copies of the names, the
// pane count and the saved trees. Without a known layout the count is 0 and the template items at
// the end are left out.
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
        // A saved layout fits only a tab with the same number of panes. With two panes in the tab,
        // a saved layout of three is still listed, but its flag is false.
        actions.push_back({"Arrange: " + saved.first + " (" + std::to_string(count) + " panes)",
                           "square.grid.2x2", false, false, arrangeable && count == paneCount,
                           [this, name, tab, tree = saved.second] { arrange(name, tab, tree); }});
    }
    PanexObject object = PanexObject::tab(name, tab);
    actions.push_back({"Save Layout…", "square.and.arrow.down", false, false, arrangeable,
                       [this, object] { requestAction(ObjectRequest::Kind::saveLayout, object); }});
    // A template needs just one pane, so a tab with a single pane can be saved even when it cannot
    // be arranged.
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

// Does nothing for a pane without a known agent. Otherwise the pane is shown here first, and the
// multiplexer's focus follows by a command whose reply is not awaited.
void Fleet::focusInPanex(const AgentRef& ref) {
    if (!agent(ref))
        return;
    show(ref);
    run(ref.machine, PanexAction::focusPane(ref.pane));
}

} // namespace tolvan
