// Pane moves that leave their place: chains of multiplexer steps where each step needs what the
// previous reply named (a pane moved to another space comes back under a new id), moving a pane
// or tab into a space of its own and popping it out, drops of a pane on another pane or a tab,
// putting moved panes back where they came from, and handing the keyboard to a space's pane.

#include "app/canvas/CanvasController.hpp"
#include "app/canvas/MovedSpaces.hpp"

#include "core/overview/Homecoming.hpp"
#include "core/overview/PanexAction.hpp"
#include "core/overview/Relocation.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <algorithm>
#include <set>

namespace tolvan {

namespace PaneMoves {

/// The position of the tab among its space's tabs; 0 when it is not there.
std::int64_t indexOf(const std::vector<PanexTab>& tabs, const std::string& tab) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].tabID == tab)
            return static_cast<std::int64_t>(i);
    return 0;
}

/// Zoom off first: a zoomed tab hides the panes a move rearranges.
void unzoom(Fleet& fleet, const std::string& machine, const TabLayout& layout) {
    if (layout.zoomed && layout.focusedPaneID)
        fleet.run(machine, PanexAction::zoom(*layout.focusedPaneID, false));
}

/// Runs the relocation one step per reply; `finish` sees what the replies taught it.
void relocate(Fleet& fleet, const std::string& machine, Relocation relocation,
              std::function<void(const Relocation&)> finish) {
    // Every step of the chain reads and extends the ids and places learned so far.
    auto box = std::make_shared<Relocation>(std::move(relocation));
    CanvasController(fleet).chainSteps(
        machine,
        [box](const std::optional<JSON>& result) { return box->next(result ? &*result : nullptr); },
        [box, finish = std::move(finish)] { finish(*box); }, nullptr);
}

/// The moved pane's new id in a "pane.move" reply: move_result (or the result itself), then
/// pane, then pane_id when it is a text.
std::optional<std::string> movedPane(const CommandReply& reply) {
    if (!reply.result)
        return std::nullopt;
    return PaneMoveOutcome::read(*reply.result).paneID;
}

/// Holds the layouts a move of `pane` out of `source` (into `target` beside `beside`, split in
/// the edge's direction at 0.5; without a target into a tab of its own) leaves the tabs in, so the
/// canvas shows the move at once; returns what releases the holds. Only a move inside one space
/// is held: a move to another space gives the pane a new id that only the reply names. The
/// layouts must form trees; a source tab the pane leaves empty closes and needs no hold.
std::function<void()> holdMove(LayoutHold& holds, std::weak_ptr<bool> alive,
                               const std::string& machine, const std::string& pane,
                               const std::optional<TabLayout>& source,
                               const std::optional<TabLayout>& target,
                               const std::optional<std::string>& beside, PaneTree::Edge edge) {
    if (!source || (target && (target->workspaceID != source->workspaceID || !beside)))
        return [] {};
    std::optional<PaneTree> from = PaneTree::fromLayout(*source);
    std::optional<PaneTree> into = target ? PaneTree::fromLayout(*target) : std::nullopt;
    if (!from || (target && !into))
        return [] {};
    std::vector<std::pair<std::string, long>> tokens;
    if (std::optional<PaneTree> left = from->removing(pane))
        tokens.emplace_back(source->tabID, holds.hold(laying(*source, *left), machine));
    if (into) {
        // Docking takes the pane out of where it is first: parked beside the tab, it leaves the
        // tab's own tree as it was.
        PaneTree arrived =
            PaneTree::split("right", 0.5, *into, PaneTree::leaf(pane)).docking(pane, *beside, edge);
        tokens.emplace_back(target->tabID, holds.hold(laying(*target, arrived), machine));
    }
    return [&holds, alive, machine, tokens] {
        if (alive.lock())
            for (const auto& [tab, token] : tokens)
                holds.release(machine, tab, token);
    };
}

/// Sends one "pane.move" of the pane (no focus); its reply runs `release` and moves a selection
/// on the pane to the id the reply names. `alive` is the fleet's own liveness.
void sendPaneMove(Fleet& fleet, std::weak_ptr<bool> alive, const AgentRef& ref,
                  panex::PaneMoveDestination destination, std::function<void()> release) {
    panex::PaneMoveRequest request;
    request.params.paneId = ref.pane;
    request.params.destination = std::move(destination);
    fleet.run(ref.machine, CommandAction::panex(request), nullptr,
              [&fleet, alive, ref, release](const CommandReply& reply) {
                  if (!reply.isFinal() || !alive.lock())
                      return;
                  release();
                  if (reply.status == CommandReply::Status::failed &&
                      fleet.commands.onCommandFailed)
                      fleet.commands.onCommandFailed(reply.error.value_or("panex command failed"));
                  CanvasController(fleet).followMovedPane(ref.machine, ref.pane, movedPane(reply));
              });
}

} // namespace PaneMoves

// Chains -----------------------------------------------------------------------------------------

void CanvasController::chainSteps(const std::string& name, NextStep next,
                                  std::function<void()> finish,
                                  std::function<void(const CommandReply&)> failed) {
    struct Chain {
        NextStep next;
        std::function<void()> finish;
        std::function<void(const CommandReply&)> failed;
        std::function<void(PaneTree::Step)> send;
    };
    auto chain = std::make_shared<Chain>(
        Chain{std::move(next), std::move(finish), std::move(failed), nullptr});
    // The pending reply handler holds the chain; the chain holds itself only weakly, so a chain
    // whose reply never comes goes with its handler.
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    chain->send = [fleet, alive, name, weak = std::weak_ptr<Chain>(chain)](PaneTree::Step step) {
        std::shared_ptr<Chain> held = weak.lock();
        if (!held || alive.expired())
            return;
        fleet->run(name, CommandActions::Panex{std::move(step.method), std::move(step.params)},
                   nullptr, [fleet, alive, held](const CommandReply& reply) {
                       if (!reply.isFinal() || alive.expired())
                           return;
                       if (reply.status == CommandReply::Status::failed) {
                           // The chain's owner only cleans up; the user hears of the failure here.
                           if (fleet->commands.onCommandFailed)
                               fleet->commands.onCommandFailed(
                                   reply.error.value_or("panex command failed"));
                           if (held->failed)
                               held->failed(reply);
                           return;
                       }
                       if (std::optional<PaneTree::Step> step = held->next(reply.result))
                           held->send(std::move(*step));
                       else if (held->finish)
                           held->finish();
                   });
    };
    std::optional<PaneTree::Step> first = chain->next(std::nullopt);
    if (!first) {
        if (chain->finish)
            chain->finish();
        return;
    }
    chain->send(std::move(*first));
}

// Spaces of their own and pop-outs ---------------------------------------------------------------

bool CanvasController::moveToNewSpace(const AgentRef& ref, MovedOut arrived) {
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (!found)
        return false;
    std::optional<TabLayout> current = fleet_.layout(ref.machine, found->tabID);
    std::optional<PaneTree> tree = current ? PaneTree::fromLayout(*current) : std::nullopt;
    if (!tree)
        return false;
    std::vector<PanexTab> spaceTabs = fleet_.tabs(ref.machine, found->workspaceID);
    if (spaceTabs.size() <= 1 && tree->panes().size() <= 1)
        return false; // it already has a space to itself

    PopOutOrigin origin;
    origin.workspace = found->workspaceID;
    origin.tab = found->tabID;
    origin.index = PaneMoves::indexOf(spaceTabs, found->tabID);
    if (std::optional<PaneTree::Place> place = tree->place(ref.pane)) {
        origin.neighbor = place->neighbor;
        origin.direction = place->direction;
        origin.ratio = place->ratio;
        origin.first = place->first;
        // Beside a single pane, docking back restores the tab; beside several, the whole old
        // arrangement is kept to rebuild it.
        if (!place->acrossOne) {
            std::vector<std::string> panes = tree->panes();
            for (std::string& pane : panes)
                if (pane == ref.pane)
                    pane.clear();
            origin.panes = std::move(panes);
            origin.shape = tree->shape().text();
        }
    }

    // Its place in the agents list, which it gets back under the new identifier it comes home
    // with: the place it was given when it came home before, else where the fleet lists it.
    std::optional<std::string> listedBefore;
    for (const auto& [machine, agent] : fleet_.allAgents()) {
        if (machine != ref.machine)
            continue;
        if (agent.paneID == ref.pane) {
            origin.listedAfter = listedBefore;
            break;
        }
        listedBefore = agent.paneID;
    }
    if (auto given = fleet_.homePlaces.find(ref); given != fleet_.homePlaces.end()) {
        if (!given->second || fleet_.agent({ref.machine, *given->second}))
            origin.listedAfter = given->second;
        fleet_.homePlaces.erase(given);
    }
    origin.selected = fleet_.selectedAgent() == ref;

    std::string label = found->name ? *found->name : found->title();
    std::optional<Relocation> relocation =
        Relocation::of(PaneTree::leaf(ref.pane), Relocation::NewSpace{label, std::nullopt});
    if (!relocation)
        return true;
    PaneMoves::unzoom(fleet_, ref.machine, *current);
    PaneMoves::relocate(fleet_, ref.machine, std::move(*relocation),
                        [ref, origin, arrived = std::move(arrived)](const Relocation& done) {
                            if (!done.workspace || !arrived)
                                return;
                            std::optional<AgentRef> moved;
                            if (auto id = done.ids.find(ref.pane); id != done.ids.end())
                                moved = AgentRef{ref.machine, id->second};
                            arrived(*done.workspace, origin, moved);
                        });
    return true;
}

bool CanvasController::canMoveToOwnSpace(const AgentRef& ref) const {
    std::optional<PanexAgent> agent = fleet_.agent(ref);
    const MachineState* state = fleet_.machine(ref.machine);
    if (!agent || !state || !state->snapshot())
        return false;
    const std::vector<PanexAgent>& agents = state->snapshot()->agents;
    return std::any_of(agents.begin(), agents.end(), [&](const PanexAgent& other) {
        return other.workspaceID == agent->workspaceID && other.paneID != ref.pane;
    });
}

void CanvasController::moveToOwnSpace(const AgentRef& ref) {
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    MovedSpaces::shared(fleet_).moving.insert(ref);
    bool started = moveToNewSpace(ref, [fleet, alive, ref](const std::string& space,
                                                           const PopOutOrigin& origin,
                                                           const std::optional<AgentRef>& moved) {
        if (!alive.lock())
            return;
        MovedSpaces& store = MovedSpaces::shared(*fleet);
        store.record(ref.machine, space, origin);
        store.moving.erase(ref);
        if (moved)
            fleet->open(*moved);
    });
    if (!started)
        MovedSpaces::shared(fleet_).moving.erase(ref);
}

bool CanvasController::canPutBack(const AgentRef& ref) const {
    std::optional<PanexAgent> agent = fleet_.agent(ref);
    if (!agent)
        return false;
    std::optional<PopOutOrigin> origin =
        MovedSpaces::shared(fleet_).origin(ref.machine, agent->workspaceID);
    const MachineState* state = fleet_.machine(ref.machine);
    if (!origin || !state || !state->snapshot())
        return false;
    const std::vector<PanexWorkspace>& spaces = state->snapshot()->workspaces;
    return std::any_of(spaces.begin(), spaces.end(), [&](const PanexWorkspace& space) {
        return space.workspaceID == origin->workspace;
    });
}

void CanvasController::putBackToOrigin(const AgentRef& ref) {
    std::optional<PanexAgent> agent = fleet_.agent(ref);
    if (!agent)
        return;
    const std::string space = agent->workspaceID;
    MovedSpaces& store = MovedSpaces::shared(fleet_);
    std::optional<PopOutOrigin> origin = store.origin(ref.machine, space);
    if (!origin)
        return;
    store.moving.insert(ref);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    putBack(ref.machine, space, *origin,
            [fleet, alive, ref, space](const std::optional<AgentRef>& landed) {
                if (!alive.lock())
                    return;
                MovedSpaces& arrived = MovedSpaces::shared(*fleet);
                arrived.forget(ref.machine, space);
                arrived.moving.erase(ref);
                if (landed)
                    fleet->open(*landed);
            });
}

void CanvasController::popOut(const AgentRef& ref) {
    if (!openPopOut(fleet_))
        return;
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (!found)
        return;
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    const std::string name = ref.machine;
    bool moving = moveToNewSpace(ref, [fleet, alive, name](const std::string& space,
                                                           const PopOutOrigin& origin,
                                                           const std::optional<AgentRef>&) {
        if (!alive.lock())
            return;
        if (const PopOutOpener& open = openPopOut(*fleet))
            open(PopOuts::Moved{name, space, origin});
    });
    if (!moving)
        openPopOut(fleet_)(PopOuts::Space{name, found->workspaceID});
}

void CanvasController::popOut(const AgentRef& ref, ScreenPoint point) {
    PaneDragState::popOutPoint = point;
    popOut(ref);
}

void CanvasController::popOut(const std::string& name, const PanexTab& tab) {
    if (!openPopOut(fleet_))
        return;
    std::optional<TabLayout> current = fleet_.layout(name, tab.tabID);
    std::optional<PaneTree> tree = current ? PaneTree::fromLayout(*current) : std::nullopt;
    if (!tree)
        return;
    std::vector<PanexTab> spaceTabs = fleet_.tabs(name, tab.workspaceID);
    if (spaceTabs.size() <= 1) {
        openPopOut(fleet_)(PopOuts::Space{name, tab.workspaceID});
        return;
    }
    PopOutOrigin origin;
    origin.workspace = tab.workspaceID;
    origin.tab = tab.tabID;
    origin.index = PaneMoves::indexOf(spaceTabs, tab.tabID);

    std::string spaceLabel = tab.label;
    if (spaceLabel.empty()) {
        MachineState* state = fleet_.machine(name);
        for (const PanexWorkspace& workspace : state->snapshot()->workspaces)
            if (workspace.workspaceID == tab.workspaceID) {
                spaceLabel = workspace.label;
                break;
            }
    }
    std::optional<std::string> tabLabel =
        tab.label.empty() ? std::nullopt : std::optional<std::string>(tab.label);
    std::optional<Relocation> relocation =
        Relocation::of(*tree, Relocation::NewSpace{spaceLabel, tabLabel});
    if (!relocation)
        return;
    PaneMoves::unzoom(fleet_, name, *current);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    PaneMoves::relocate(fleet_, name, std::move(*relocation),
                        [fleet, alive, name, origin](const Relocation& done) {
                            if (!done.workspace || !alive.lock())
                                return;
                            if (const PopOutOpener& open = openPopOut(*fleet))
                                open(PopOuts::Moved{name, *done.workspace, origin});
                        });
}

bool CanvasController::canPopOut(const std::string& name, const std::string& tab) const {
    std::optional<TabLayout> current = fleet_.layout(name, tab);
    return openPopOut(fleet_) && current && PaneTree::fromLayout(*current).has_value();
}

// Drops and moves between tabs -------------------------------------------------------------------

void CanvasController::unzoomTabs(const std::string& name, const std::vector<std::string>& tabIDs) {
    for (const std::string& tab : std::set<std::string>(tabIDs.begin(), tabIDs.end()))
        if (std::optional<TabLayout> current = fleet_.layout(name, tab))
            PaneMoves::unzoom(fleet_, name, *current);
}

void CanvasController::followMovedPane(const std::string& name, const std::string& from,
                                       const std::optional<std::string>& to) {
    const std::optional<AgentRef>& selected = fleet_.selectedAgent();
    if (!selected || selected->machine != name || selected->pane != from || !to || *to == from)
        return;
    fleet_.setSelectedAgent(AgentRef{name, *to});
}

std::optional<std::string> CanvasController::machineName(const std::string& holdingTab) const {
    for (const auto& state : fleet_.machines()) {
        if (!state->snapshot() || !state->snapshot()->tabs)
            continue;
        for (const PanexTab& tab : *state->snapshot()->tabs)
            if (tab.tabID == holdingTab)
                return state->name();
    }
    return std::nullopt;
}

void CanvasController::dock(const std::string& name, const TabLayout& tabLayout,
                            const std::string& pane, const std::string& beside,
                            PaneTree::Edge edge) {
    if (pane == beside)
        return;
    std::vector<PaneTree::Step> steps =
        PaneTree::dock(pane, beside, edge, tabLayout.tabID, tabLayout.workspaceID);
    std::optional<PaneTree> tree = PaneTree::fromLayout(tabLayout);
    if (!tree) {
        sendSteps(steps, name, [] {});
        return;
    }
    long token = fleet_.layoutHold.hold(laying(tabLayout, tree->docking(pane, beside, edge)), name);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    sendSteps(steps, name, [fleet, alive, name, tab = tabLayout.tabID, token] {
        if (alive.lock())
            fleet->layoutHold.release(name, tab, token);
    });
}

void CanvasController::movePane(const AgentRef& ref, const AgentRef& onto, PaneDropZone zone) {
    if (ref.machine != onto.machine || ref == onto)
        return;
    const std::string& name = ref.machine;
    std::optional<PanexAgent> dragged = fleet_.agent(ref);
    std::optional<PanexAgent> target = fleet_.agent(onto);
    if (!dragged || !target)
        return;
    std::optional<TabLayout> targetLayout = fleet_.layout(name, target->tabID);
    if (!targetLayout)
        return;
    unzoomTabs(name, {dragged->tabID, target->tabID});
    const bool sameTab = dragged->tabID == target->tabID;
    if (zone == PaneDropZone::center) {
        if (sameTab)
            swapPanes(name, ref.pane, onto.pane);
        return;
    }
    const PaneTree::Edge edge = zone == PaneDropZone::left    ? PaneTree::Edge::left
                                : zone == PaneDropZone::right ? PaneTree::Edge::right
                                : zone == PaneDropZone::top   ? PaneTree::Edge::top
                                                              : PaneTree::Edge::bottom;
    if (sameTab) {
        dock(name, *targetLayout, ref.pane, onto.pane, edge);
        return;
    }
    const bool across = zone == PaneDropZone::left || zone == PaneDropZone::right;
    const bool before = zone == PaneDropZone::left || zone == PaneDropZone::top;
    auto home = std::make_shared<Homecoming>(Homecoming::dock(
        ref.pane, target->tabID, onto.pane, across ? "right" : "down", 0.5, before, std::nullopt));
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    std::function<void()> release =
        PaneMoves::holdMove(fleet_.layoutHold, alive, name, ref.pane,
                            fleet_.layout(name, dragged->tabID), targetLayout, onto.pane, edge);
    chainSteps(
        name,
        [home](const std::optional<JSON>& result) {
            return home->next(result ? &*result : nullptr);
        },
        [fleet, alive, name, from = ref.pane, home, release] {
            release();
            if (alive.lock())
                CanvasController(*fleet).followMovedPane(name, from, home->landed);
        },
        [release](const CommandReply&) { release(); });
}

void CanvasController::movePane(const AgentRef& ref, const PanexTab& tab) {
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (!found || found->tabID == tab.tabID)
        return;
    std::optional<std::string> holder = machineName(tab.tabID);
    if (!holder || *holder != ref.machine)
        return;
    unzoomTabs(ref.machine, {found->tabID, tab.tabID});
    panex::TabPaneMoveDestination destination;
    destination.tabId = tab.tabID;
    destination.split = panex::SplitDirection::Case::right;
    // Without a target pane the multiplexer splits the tab's focused pane.
    std::optional<TabLayout> into = fleet_.layout(ref.machine, tab.tabID);
    PaneMoves::sendPaneMove(fleet_, fleet_.alive(), ref, destination,
                            PaneMoves::holdMove(fleet_.layoutHold, fleet_.alive(), ref.machine,
                                                ref.pane, fleet_.layout(ref.machine, found->tabID),
                                                into, into ? into->focusedPaneID : std::nullopt,
                                                PaneTree::Edge::right));
}

void CanvasController::movePane(const AgentRef& ref, const std::string& space,
                                const std::string& name) {
    if (ref.machine != name)
        return;
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (!found)
        return;
    if (found->workspaceID == space) {
        std::optional<TabLayout> own = fleet_.layout(name, found->tabID);
        if (own && own->panes.size() == 1)
            return; // it already has a tab of its own there
    }
    unzoomTabs(name, {found->tabID});
    panex::NewTabPaneMoveDestination destination;
    destination.workspaceId = space;
    // The tab it leaves is held; the new tab is not known before the reply.
    std::optional<TabLayout> from =
        found->workspaceID == space ? fleet_.layout(name, found->tabID) : std::nullopt;
    PaneMoves::sendPaneMove(fleet_, fleet_.alive(), ref, destination,
                            PaneMoves::holdMove(fleet_.layoutHold, fleet_.alive(), name, ref.pane,
                                                from, std::nullopt, std::nullopt,
                                                PaneTree::Edge::right));
}

// Putting moved panes back -----------------------------------------------------------------------

void CanvasController::putBack(const std::string& name, const std::string& space,
                               const PopOutOrigin& origin,
                               std::function<void(const std::optional<AgentRef>&)> arrived) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr || !state->snapshot())
        return;
    const MachineSnapshot& snapshot = *state->snapshot();
    auto known = [&](const std::string& id) {
        return std::any_of(snapshot.workspaces.begin(), snapshot.workspaces.end(),
                           [&](const PanexWorkspace& w) { return w.workspaceID == id; });
    };
    if (!known(space) || !known(origin.workspace))
        return;

    std::vector<PanexTab> spaceTabs = fleet_.tabs(name, space);
    std::vector<Homecoming::Tab> moved;
    for (const PanexTab& tab : spaceTabs) {
        std::optional<TabLayout> tabLayout = fleet_.layout(name, tab.tabID);
        std::optional<PaneTree> tree = tabLayout ? PaneTree::fromLayout(*tabLayout) : std::nullopt;
        if (tree)
            moved.push_back(Homecoming::Tab{
                *tree, tab.label.empty() ? std::nullopt : std::optional<std::string>(tab.label)});
    }
    // A tab the snapshot cannot draw yet would be left behind: wait for one that can.
    if (moved.empty() || moved.size() != spaceTabs.size())
        return;

    std::optional<TabLayout> originLayout = fleet_.layout(name, origin.tab);
    std::optional<Homecoming> homecoming;
    if (moved.size() == 1 && moved.front().tree.isLeaf() && origin.direction && origin.ratio &&
        originLayout && !originLayout->panes.empty()) {
        std::set<std::string> now;
        for (const PaneFrame& frame : originLayout->panes)
            now.insert(frame.paneID);
        std::optional<std::string> neighbor;
        if (origin.neighbor && now.contains(*origin.neighbor))
            neighbor = origin.neighbor;
        // The old arrangement is rebuilt only around exactly the panes it was made of.
        std::optional<Homecoming::Original> original;
        if (origin.panes && origin.shape) {
            std::optional<PaneTree> shape = PaneTree::fromText(*origin.shape);
            std::set<std::string> then;
            for (const std::string& pane : *origin.panes)
                if (!pane.empty())
                    then.insert(pane);
            if (shape && then == now)
                original = Homecoming::Original{*origin.panes, *shape};
        }
        homecoming = Homecoming::dock(moved.front().tree.paneID(), origin.tab,
                                      neighbor ? *neighbor : originLayout->panes.front().paneID,
                                      *origin.direction, *origin.ratio,
                                      neighbor ? origin.first : false, std::move(original));
    } else {
        homecoming = Homecoming::tabs(std::move(moved), origin.workspace, origin.index);
    }

    struct Trip {
        Homecoming homecoming;
        std::function<void()> release;
    };
    auto trip = std::make_shared<Trip>(Trip{std::move(*homecoming), nullptr});
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    // Once the pane has landed the old tab's rebuilt arrangement is known: it is held while the
    // remaining steps rearrange the tab.
    auto holdRebuilt = [fleet, alive, name, originLayout, trip] {
        if (trip->release || !alive.lock() || !originLayout)
            return;
        std::optional<PaneTree> rebuilt = trip->homecoming.rebuilt();
        if (!rebuilt)
            return;
        long token = fleet->layoutHold.hold(laying(*originLayout, *rebuilt), name);
        trip->release = [fleet, alive, name, tab = originLayout->tabID, token] {
            if (alive.lock())
                fleet->layoutHold.release(name, tab, token);
        };
    };
    chainSteps(
        name,
        [trip, holdRebuilt](const std::optional<JSON>& result) {
            std::optional<PaneTree::Step> step = trip->homecoming.next(result ? &*result : nullptr);
            holdRebuilt();
            return step;
        },
        [trip, name, arrived = std::move(arrived)] {
            if (trip->release)
                trip->release();
            if (arrived)
                arrived(trip->homecoming.landed
                            ? std::optional<AgentRef>(AgentRef{name, *trip->homecoming.landed})
                            : std::nullopt);
        },
        [trip](const CommandReply&) {
            if (trip->release)
                trip->release();
        });
}

// The keyboard ----------------------------------------------------------------------------------

void CanvasController::takeKeyboard(const std::string& name, const std::string& space) {
    const std::optional<AgentRef>& current = fleet_.selectedAgent();
    if (current && current->machine == name)
        if (std::optional<PanexAgent> selected = fleet_.agent(*current);
            selected && selected->workspaceID == space)
            return;
    std::optional<std::string> tab = fleet_.shownTab(name, space);
    std::optional<std::string> pane = tab ? fleet_.shownPane(name, *tab) : std::nullopt;
    if (!pane)
        return;
    // Selects the pane (when its agent is known) and remembers it for its space and tab.
    fleet_.focusInPlace(AgentRef{name, *pane});
}

} // namespace tolvan
