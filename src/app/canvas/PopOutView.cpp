/*
 * Works out what a pop-out window shows and what its key and close events do, reading everything
 * from the fleet and keeping no state between calls. The face and the check for a vanished space
 * look at the same machine snapshot, so they agree on whether a space is still listed. Key and
 * close events become calls on Fleet or CanvasController. The encode and decode functions are a
 * matching pair, which PopOutRestoration applies entry by entry to a whole list of windows.
 */
#include "app/canvas/PopOutView.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/canvas/MovedSpaces.hpp"
#include "app/fleet/Fleet.hpp"

#include "agentkit/JSONCoding.hpp"

#include <algorithm>

namespace tolvan {

namespace {

/// The machine's snapshot; nullptr when the machine is unknown or has sent none yet.
const MachineSnapshot* snapshotOf(const Fleet& fleet, const std::string& machine) {
    // The result points into the snapshot the machine state holds, not to a copy, so use it at
    // once and don't store it.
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

// Without a snapshot nobody can tell whether the object still exists, so the view says it is
// connecting; only a snapshot that is there justifies calling it closed.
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
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the caller would get a reference to a destroyed string.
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
        // The title is still unset here, so a closed pane's window has an empty one.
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
    // spaceOf gives null only for a pane, and panes have returned above, so the dereference holds.
    const std::string& space = *spaceOf(popOut);
    face.putBack = std::holds_alternative<PopOuts::Moved>(popOut);
    // Title and putBack are set before the check for a listed space, so a closed face carries them
    // too.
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
    // A missing snapshot counts as not gone, which keeps the window open while its machine is
    // still connecting.
    const MachineSnapshot* snapshot = snapshotOf(fleet, machineOf(popOut));
    return snapshot && !lists(*snapshot, *space);
}

void PopOutFace::becameKey(Fleet& fleet, const PopOut& popOut) {
    if (const auto* pane = std::get_if<PopOuts::Pane>(&popOut))
        fleet.focusInPlace({pane->machine, pane->pane});
    else
        CanvasController(fleet).takeKeyboard(machineOf(popOut), *spaceOf(popOut));
}

void PopOutFace::mainBecameKey(Fleet& fleet) {
    // Without both a selected machine and a selected space there is nowhere to send the keyboard,
    // and it stays where it is.
    if (fleet.selectedMachine() && fleet.selectedSpace())
        CanvasController(fleet).takeKeyboard(*fleet.selectedMachine(), *fleet.selectedSpace());
}

void PopOutFace::closed(Fleet& fleet, const PopOut& popOut, bool quitting) {
    // On quitting, the moved space must stay as it is, because its window can be stored and opened
    // again with its origin.
    if (quitting)
        return;
    const auto* moved = std::get_if<PopOuts::Moved>(&popOut);
    if (!moved)
        return;
    // The pane comes home under a new identifier: it takes its old place in the agents list, and
    // the selection when it had it or the selection was in the window that closed.
    Fleet* owner = &fleet;
    // The callback may run after the fleet is destroyed, so it carries this weak pointer beside
    // the raw one, and copies of the origin and space instead of references into popOut.
    std::weak_ptr<bool> alive = fleet.alive();
    CanvasController(fleet).putBack(
        moved->machine, moved->space, moved->from,
        [owner, alive, from = moved->from,
         space = moved->space](const std::optional<AgentRef>& home) {
            // The alive check has to come before the first use of owner; without a home there is
            // no pane to place or select.
            if (!home || !alive.lock())
                return;
            owner->homePlaces[*home] = from.listedAfter;
            const std::optional<AgentRef>& selected = owner->selectedAgent();
            // Stays empty when the selected agent can no longer be found in the fleet, which
            // counts below as a selection that was left behind.
            std::optional<PanexAgent> shown = selected ? owner->agent(*selected) : std::nullopt;
            bool left =
                selected &&
                (!shown || (selected->machine == home->machine && shown->workspaceID == space));
            // A selection that still exists in another space is kept, even if the pane was
            // selected when it moved out; from.selected decides only when nothing is selected now.
            if (left || (!selected && from.selected))
                owner->showWhenSeen(*home);
        });
}

JSON encodePopOut(const PopOut& popOut) {
    if (const auto* space = std::get_if<PopOuts::Space>(&popOut))
        return JSON::object(
            {{"space", JSON::object({{"machine", space->machine}, {"id", space->space}})}});
    if (const auto* pane = std::get_if<PopOuts::Pane>(&popOut))
        return JSON::object(
            {{"pane", JSON::object({{"machine", pane->machine}, {"id", pane->pane}})}});
    // Space and pane have returned above, so this must be the moved case; a further case added to
    // PopOut would make std::get throw here.
    const auto& moved = std::get<PopOuts::Moved>(popOut);
    return JSON::object({{"moved", JSON::object({{"machine", moved.machine},
                                                 {"space", moved.space},
                                                 {"from", encodeOrigin(moved.from)}})}});
}

PopOut decodePopOut(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a pop-out");
    const JSON* space = o.find("space");
    const JSON* pane = o.find("pane");
    const JSON* moved = o.find("moved");
    // Each comparison adds 0 or 1: an empty object gives 0 and one with both "space" and "pane"
    // gives 2, and both throw. Past this check, exactly one pointer is set, which is why "moved"
    // is dereferenced at the end without a test.
    if ((space != nullptr) + (pane != nullptr) + (moved != nullptr) != 1)
        throw coding::wrongCaseCount();
    if (space) {
        const JSON::Object& values = coding::object(*space, "\"space\"");
        return PopOuts::Space{coding::requiredString(values, "machine"),
                              coding::requiredString(values, "id")};
    }
    if (pane) {
        const JSON::Object& values = coding::object(*pane, "\"pane\"");
        return PopOuts::Pane{coding::requiredString(values, "machine"),
                             coding::requiredString(values, "id")};
    }
    const JSON::Object& values = coding::object(*moved, "\"moved\"");
    return PopOuts::Moved{coding::requiredString(values, "machine"),
                          coding::requiredString(values, "space"),
                          decodeOrigin(coding::required(values, "from"))};
}

// Keeps the order of the windows. With none open it gives an empty list, which reads back as no
// windows and no errors.
JSON PopOutRestoration::stored(const std::vector<PopOut>& open) {
    JSON::Array list;
    list.reserve(open.size());
    for (const PopOut& popOut : open)
        list.push_back(encodePopOut(popOut));
    return list;
}

PopOutRestoration::Restored PopOutRestoration::restored(const JSON& stored) {
    Restored restored;
    // Null means nothing was stored and is no error, unlike a value of another type, which is
    // reported below.
    if (stored.isNull())
        return restored;
    const JSON::Array* list = stored.asArray();
    if (!list) {
        restored.errors.push_back("the stored pop-out windows are not a list; none is opened");
        return restored;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        // The try sits inside the loop so that one unreadable entry costs only itself. Decoding
        // throws before anything is appended, so popOuts holds complete values only, and its
        // indexes can differ from the stored ones after a failure.
        try {
            restored.popOuts.push_back(decodePopOut((*list)[i]));
        } catch (const std::exception& error) {
            // Numbers count from one: a failure at index 0 is reported as window 1.
            restored.errors.push_back("stored pop-out window " + std::to_string(i + 1) +
                                      " is not opened again: " + error.what());
        }
    }
    return restored;
}

} // namespace tolvan
