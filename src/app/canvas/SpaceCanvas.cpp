/*
 * Decides what a space canvas draws and how its controls look. `SpaceCanvasFace::of` settles the
 * machine and space, then the tabs and the current one, then that tab's layout and focused pane;
 * it returns early, still at `Content::pickSpace`, when the machine has no snapshot or no space
 * can be chosen. The face is a plain value, so `emptyState`, `lonePane` and `drawsCells` answer
 * from its fields without asking the fleet again. `TabStripDeferral` is the part that keeps state
 * between calls: it turns changes of the home screen into later changes of `shown`, once the text
 * budget grants them.
 */
#include "app/canvas/SpaceCanvas.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"

#include <algorithm>

namespace tolvan {

namespace {

/// The pane ids of the tab's layout in the machine's snapshot (the first layout of that tab).
std::vector<std::string> layoutPanes(const MachineSnapshot& snapshot, const std::string& tab) {
    std::vector<std::string> panes;
    // Absent layouts and a tab without a layout both give an empty list, and `isPassing` is then
    // asked with no panes.
    if (snapshot.layouts)
        for (const TabLayout& layout : *snapshot.layouts)
            if (layout.tabID == tab) {
                for (const PaneFrame& frame : layout.panes)
                    panes.push_back(frame.paneID);
                break;
            }
    return panes;
}

} // namespace

SpaceCanvasFace SpaceCanvasFace::of(const Fleet& fleet, const std::optional<Pinned>& pinned) {
    SpaceCanvasFace face;
    // Set before the early returns, so a canvas with no machine or snapshot still reports whether
    // it is active.
    face.active = pinned.has_value() || fleet.screen() == Screen::home;
    const MachineSnapshot* snapshot = nullptr;
    if (pinned) {
        face.machine = pinned->machine;
        face.space = pinned->space;
        MachineState* state = fleet.machine(face.machine);
        // The pinned machine and space names stay in the face even when it ends here; only the
        // content remains at its default.
        if (!state || !state->snapshot())
            return face;
        snapshot = &*state->snapshot();
    } else {
        // Without a selection the first machine stands in, and below it the first workspace of
        // that machine's snapshot. A selected space is taken as it is, without looking it up in
        // the snapshot.
        if (fleet.selectedMachine())
            face.machine = *fleet.selectedMachine();
        else if (!fleet.machines().empty())
            face.machine = fleet.machines().front()->name();
        else
            return face;
        MachineState* state = fleet.machine(face.machine);
        if (!state || !state->snapshot())
            return face;
        snapshot = &*state->snapshot();
        if (fleet.selectedSpace())
            face.space = *fleet.selectedSpace();
        else if (!snapshot->workspaces.empty())
            face.space = snapshot->workspaces.front().workspaceID;
        else
            return face;
    }

    for (const PanexTab& tab : fleet.tabs(face.machine, face.space))
        if (!fleet.layoutHold.isPassing(face.machine, tab.tabID, layoutPanes(*snapshot, tab.tabID)))
            face.visibleTabs.push_back(tab);
    // A tab held by a layout change wins over the tab the fleet shows. When both are absent there
    // is no layout to fetch, and the content falls to the selected pane or to nothing.
    face.currentTab = fleet.layoutHold.tab(face.machine, face.space);
    if (!face.currentTab)
        face.currentTab = fleet.shownTab(face.machine, face.space);

    if (face.currentTab)
        face.layout = tabLayout(fleet, face.machine, *face.currentTab);
    if (face.layout) {
        face.content = Content::layout;
        // The focused pane is worked out first because `zoomOnFocused` writes it into the layout.
        // That layout is the face's own copy, so the fleet's stays as it was.
        face.focusedPane = focusedPaneOf(fleet, face.machine, *face.layout);
        zoomOnFocused(*face.layout, face.focusedPane);
    } else if (!pinned && fleet.selectedAgent()) {
        // Kept from pinned canvases, because the fleet's selected agent need not lie in the space
        // they are pinned to.
        face.content = Content::selectedPane;
        face.pane = fleet.selectedAgent();
    } else
        face.content = Content::nothing;
    return face;
}

std::optional<std::string> SpaceCanvasFace::focusedPaneOf(const Fleet& fleet,
                                                          const std::string& machine,
                                                          const TabLayout& layout) {
    const std::optional<AgentRef>& selected = fleet.selectedAgent();
    // The machines must match before pane ids are compared, so an equal id on another machine is
    // not mistaken for the selected pane.
    if (selected && selected->machine == machine &&
        std::any_of(layout.panes.begin(), layout.panes.end(),
                    [&](const PaneFrame& frame) { return frame.paneID == selected->pane; }))
        return selected->pane;
    return fleet.shownPane(machine, layout.tabID);
}

void SpaceCanvasFace::zoomOnFocused(TabLayout& layout, const std::optional<std::string>& focused) {
    // `focused` may come from `Fleet::shownPane` rather than from the layout, so it is looked up
    // among the panes first; a pane outside the layout leaves the zoom where it was.
    if (layout.zoomed && focused &&
        std::any_of(layout.panes.begin(), layout.panes.end(),
                    [&](const PaneFrame& frame) { return frame.paneID == *focused; }))
        layout.focusedPaneID = focused;
}

std::optional<TabLayout> SpaceCanvasFace::tabLayout(const Fleet& fleet, const std::string& machine,
                                                    const std::string& tab) {
    std::optional<TabLayout> layout = fleet.layoutHold.held(machine, tab);
    return layout ? layout : fleet.layout(machine, tab);
}

SpaceCanvasFace::EmptyState SpaceCanvasFace::emptyState() const {
    if (content == Content::pickSpace)
        return {"Pick a space", "sidebar.left",
                "Or press Ctrl+J for the next agent that needs you."};
    if (content == Content::nothing)
        return {"Nothing in this space", "rectangle.split.3x1", ""};
    return {};
}

CapsuleLook CapsuleLook::of(bool prominent) {
    CapsuleLook look;
    if (prominent) {
        look.foreground = "text";
        look.fill = look.border = "accent";
        look.fillOpacity = 0.25;
        look.borderOpacity = 0.6;
    } else {
        look.foreground = "secondary";
        look.fill = look.border = "ink";
        look.fillOpacity = 0.05;
        look.borderOpacity = 0.08;
    }
    return look;
}

CellLift CellLift::of(bool held, bool lifted) {
    // The values follow the order of the fields: opacity, scale, then the shadow's opacity, radius
    // and offset. `held` wins when both flags are set.
    if (held)
        return {1, 1.02, 0.35, 18, 10};
    if (lifted)
        return {0.45, 0.97, 0, 0, 0};
    return {};
}

// `self_` holds this object's address, and the budget's callbacks keep only a weak pointer to it,
// which expires with the object. The address stays right because copying is deleted.
TabStripDeferral::TabStripDeferral(std::shared_ptr<TextLayoutBudget> budget,
                                   std::function<bool()> home, std::function<void()> changed)
    : budget_(std::move(budget)), home_(std::move(home)), changed_(std::move(changed)),
      self_(std::make_shared<TabStripDeferral*>(this)) {}

TabStripDeferral::~TabStripDeferral() = default;

void TabStripDeferral::screenMayHaveChanged() {
    const bool home = home_();
    if (!seen_) {
        seen_ = home;
        return;
    }
    if (*seen_ == home)
        return;
    // Noted before the grant arrives, so further fleet changes on the same screen do not ask the
    // budget again.
    seen_ = home;
    // Each change waits on its own; a grant writes what the screen is when it arrives, so a
    // quick there-and-back ends on the screen the user stayed on.
    budget_->take(TextLayoutBudget::frameCharacters, [weak = std::weak_ptr(self_)] {
        std::shared_ptr<TabStripDeferral*> self = weak.lock();
        if (!self)
            return;
        TabStripDeferral& strip = **self;
        const bool now = strip.home_();
        // With the strip shown, going to the overview and back asks for two grants. If both arrive
        // after the return, both read true here and `changed_` is not called.
        if (now == strip.shown_)
            return;
        strip.shown_ = now;
        if (strip.changed_)
            strip.changed_();
    });
}

std::string tabButtonText(const PanexTab& tab) {
    return tab.label.empty() ? std::to_string(tab.number) : tab.label;
}

std::string tabButtonHelp(const PanexTab& tab) {
    return "Tab " + std::to_string(tab.number) + " · " + std::to_string(tab.paneCount) +
           (tab.paneCount == 1 ? " pane" : " panes") +
           ". Drop a pane here to move it into this tab.";
}

std::optional<AgentRef> SpaceCanvasFace::lonePane(const std::optional<AgentRef>& selected) const {
    if (!selected)
        return std::nullopt;
    if (content == Content::selectedPane)
        return pane == selected ? pane : std::nullopt;
    // The reference is built with the face's machine, so a selected agent with the same pane id on
    // another machine gives none.
    if (content == Content::layout && layout && layout->panes.size() == 1) {
        AgentRef only{machine, layout->panes.front().paneID};
        return only == *selected ? std::optional(only) : std::nullopt;
    }
    return std::nullopt;
}

bool SpaceCanvasFace::drawsCells() const {
    return (content == Content::selectedPane && pane) ||
           (content == Content::layout && layout && !layout->panes.empty());
}

} // namespace tolvan
