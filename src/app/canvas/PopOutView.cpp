#include "app/canvas/PopOutView.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"

#include <algorithm>

namespace tolvan {

namespace {

/// The machine's snapshot; nullptr when the machine is unknown or has sent none yet.
const MachineSnapshot* snapshotOf(const Fleet& fleet, const std::string& machine) {
    MachineState* state = fleet.machine(machine);
    return state && state->snapshot() ? &*state->snapshot() : nullptr;
}

bool lists(const MachineSnapshot& snapshot, const std::string& space) {
    return std::any_of(snapshot.workspaces.begin(), snapshot.workspaces.end(),
                       [&](const PanexWorkspace& w) { return w.workspaceID == space; });
}

/// The space of a space or moved pop-out; nullptr for a pane pop-out.
const std::string* spaceOf(const PopOut& popOut) {
    if (const auto* space = std::get_if<PopOuts::Space>(&popOut))
        return &space->space;
    if (const auto* moved = std::get_if<PopOuts::Moved>(&popOut))
        return &moved->space;
    return nullptr;
}

void closedView(PopOutFace& face, const MachineSnapshot* snapshot, const std::string& kind) {
    face.content = PopOutFace::Content::closed;
    if (!snapshot) {
        face.closedTitle = "Connecting to " + face.machine;
        face.closedSymbol = "network";
    } else {
        face.closedTitle = "This " + kind + " is closed";
        face.closedSymbol = "xmark.square";
    }
}

} // namespace

const std::string& PopOutFace::machineOf(const PopOut& popOut) {
    return std::visit([](const auto& value) -> const std::string& { return value.machine; },
                      popOut);
}

PopOutFace PopOutFace::of(const Fleet& fleet, const PopOut& popOut) {
    PopOutFace face;
    face.machine = machineOf(popOut);
    const MachineSnapshot* snapshot = snapshotOf(fleet, face.machine);
    if (const auto* pane = std::get_if<PopOuts::Pane>(&popOut)) {
        AgentRef ref{pane->machine, pane->pane};
        std::optional<PanexAgent> agent = fleet.agent(ref);
        if (!agent) {
            closedView(face, snapshot, "pane");
            return face;
        }
        face.content = Content::pane;
        face.pane = ref;
        face.focused = fleet.selectedAgent() == ref;
        face.title = agent->name ? *agent->name : agent->title();
        return face;
    }
    const std::string& space = *spaceOf(popOut);
    face.putBack = std::holds_alternative<PopOuts::Moved>(popOut);
    face.title = CanvasController::title(fleet, PanexObject::space(face.machine, space));
    if (!snapshot || !lists(*snapshot, space)) {
        closedView(face, snapshot, "space");
        return face;
    }
    face.content = Content::space;
    face.space = space;
    return face;
}

bool PopOutFace::spaceGone(const Fleet& fleet, const PopOut& popOut) {
    const std::string* space = spaceOf(popOut);
    if (!space)
        return false;
    const MachineSnapshot* snapshot = snapshotOf(fleet, machineOf(popOut));
    return snapshot && !lists(*snapshot, *space);
}

void PopOutFace::becameKey(Fleet& fleet, const PopOut& popOut) {
    if (const auto* pane = std::get_if<PopOuts::Pane>(&popOut))
        fleet.focusInPlace({pane->machine, pane->pane});
    else
        CanvasController(fleet).takeKeyboard(machineOf(popOut), *spaceOf(popOut));
}

void PopOutFace::closed(Fleet& fleet, const PopOut& popOut, bool quitting) {
    if (quitting)
        return;
    const auto* moved = std::get_if<PopOuts::Moved>(&popOut);
    if (!moved)
        return;
    // The pane comes home under a new identifier: it takes its old place in the agents list, and
    // the selection when it had it or the selection was in the window that closed.
    Fleet* owner = &fleet;
    std::weak_ptr<bool> alive = fleet.alive();
    CanvasController(fleet).putBack(
        moved->machine, moved->space, moved->from,
        [owner, alive, from = moved->from,
         space = moved->space](const std::optional<AgentRef>& home) {
            if (!home || !alive.lock())
                return;
            owner->homePlaces[*home] = from.listedAfter;
            const std::optional<AgentRef>& selected = owner->selectedAgent();
            std::optional<PanexAgent> shown = selected ? owner->agent(*selected) : std::nullopt;
            bool left =
                selected &&
                (!shown || (selected->machine == home->machine && shown->workspaceID == space));
            if (left || (!selected && from.selected))
                owner->showWhenSeen(*home);
        });
}

} // namespace tolvan
