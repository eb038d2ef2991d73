// The object menus' items. Every item acts through the canvas's controller or the fleet, so a
// menu opened anywhere (canvas, sidebar, pop-out window) does the same.

#include "app/canvas/ObjectMenus.hpp"

#include "app/agents/AgentsController.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/notifications/NotificationsController.hpp"
#include "app/palette/NewTaskEntry.hpp"
#include "app/review/ReviewController.hpp"

#include <algorithm>

namespace tolvan {

// Conditions are read once here and then fixed in the items. `copy` and `putBack` are kept by
// value inside the actions, so the caller's own objects may go away before an item is chosen.
std::vector<MenuAction> ObjectMenus::pane(Fleet& fleet, const AgentRef& ref, bool showsOpen,
                                          bool inPopOut, const Copy& copy,
                                          const std::function<void()>& putBack) {
    // Actions run after this function has returned, so they hold this pointer and a copy of `ref`
    // and make a new controller when chosen; capturing the local `canvas` would leave them a dead
    // reference. The fleet has to outlive the menu.
    Fleet* f = &fleet;
    std::optional<PanexAgent> agent = fleet.agent(ref);
    CanvasController canvas(fleet);
    const bool zoomed = canvas.isZoomed(ref);
    const bool showsTerminal = fleet.terminalPanes().contains(ref);
    std::vector<MenuAction> items;
    if (showsOpen)
        items.push_back(
            {"Open", "arrow.up.right.square", false, false, true, [f, ref] { f->open(ref); }});
    if (!inPopOut && CanvasController::openPopOut(fleet))
        items.push_back({"Open in New Window", "macwindow.badge.plus", false, false, true,
                         [f, ref] { CanvasController(*f).popOut(ref); }});
    // A pop-out window's own put-back (closing it) wins over a recorded origin.
    if (putBack)
        items.push_back({"Put Back", "arrow.uturn.backward.square", false, false, true, putBack});
    else if (canvas.canPutBack(ref))
        items.push_back({"Put Back", "arrow.uturn.backward.square", false, false, true,
                         [f, ref] { CanvasController(*f).putBackToOrigin(ref); }});
    // Takes the place of the window item where no opener is set, so the two are never listed
    // together.
    if (!CanvasController::openPopOut(fleet) && canvas.canMoveToOwnSpace(ref))
        items.push_back({"Move to New Space", "rectangle.portrait.and.arrow.right", false, false,
                         true, [f, ref] { CanvasController(*f).moveToOwnSpace(ref); }});
    // Swap, terminal and review need an agent: a pane the fleet has no agent for, or one flagged
    // as a shell, goes straight on to the splits.
    if (agent && agent->shell != true) {
        MenuAction swap{"Swap to Agent",
                        "arrow.triangle.2.circlepath",
                        false,
                        false,
                        !AgentsController(fleet).isSwappingAgent(ref),
                        nullptr};
        swap.submenu = swapChoices(fleet, ref);
        swap.identifier = "swap-agent-menu";
        items.push_back(std::move(swap));
        // The window's keys do the same for the selected pane; the item switches only this
        // pane, wherever its menu was opened (an overview card, a pop-out window's cell), and
        // leaves the selection and the screen as they are.
        MenuAction terminal{showsTerminal ? "Show Conversation" : "Show Terminal",
                            showsTerminal ? "text.bubble" : "terminal",
                            false,
                            false,
                            true,
                            [f, ref] { f->toggleTerminal(ref); }};
        terminal.shortcut = "Ctrl+T";
        items.push_back(std::move(terminal));
        MenuAction review{"Review Changes…", "square.stack.3d.up", false, false, true, [f, ref] {
                              ReviewController(*f).requestReview(ref);
                          }};
        review.shortcut = "Ctrl+Shift+R";
        items.push_back(std::move(review));
    }
    items.push_back({"Split Right", "rectangle.split.2x1", false, true, true,
                     [f, ref] { CanvasController(*f).split(ref, "right"); }});
    items.push_back({"Split Down", "rectangle.split.1x2", false, false, true,
                     [f, ref] { CanvasController(*f).split(ref, "down"); }});
    // The action sets the opposite of the state the label was made from instead of toggling at the
    // click. An item reading "Unzoom" therefore passes false even if the pane was unzoomed while
    // the menu stood open.
    items.push_back(
        {zoomed ? "Unzoom" : "Zoom",
         zoomed ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right",
         false, false, true, [f, ref, zoomed] { CanvasController(*f).setZoom(ref, !zoomed); }});
    items.push_back({"Tell Me When It Prints…", "bell.badge", false, false, true, [f, ref] {
                         CanvasController(*f).requestAction(ObjectRequest::Kind::watchOutput,
                                                            PanexObject::pane(ref));
                     }});
    NotificationsController mutes(fleet);
    // Read once for both the icon and the action, so a menu opened on a muted pane shows the plain
    // bell and its item unmutes, whatever has changed in the meantime.
    const bool muted = mutes.notificationsMuted(ref.machine, ref.pane);
    items.push_back({mutes.notificationMuteControlTitle(ref.machine, ref.pane),
                     muted ? "bell" : "bell.slash", false, false, true, [f, ref, muted] {
                         NotificationsController(*f).setNotificationsMuted(ref.machine, ref.pane,
                                                                           !muted);
                     }});
    items.push_back({"Rename Pane…", "pencil", false, true, true, [f, ref] {
                         CanvasController(*f).requestAction(ObjectRequest::Kind::rename,
                                                            PanexObject::pane(ref));
                     }});
    // Pins are stored as agent names, so a pane whose agent has none, or an empty one, gets no pin
    // item.
    if (agent && agent->name && !agent->name->empty()) {
        std::vector<std::string> pins = fleet.config().list("sidebar.pinned_agents");
        bool pinned = std::ranges::find(pins, *agent->name) != pins.end();
        items.push_back(
            {pinned ? "Unpin" : "Pin to Sidebar", pinned ? "pin.slash" : "pin", false, false, true,
             [f, name = *agent->name, pinned] { CanvasController(*f).setPinned(name, !pinned); }});
    }
    // The folder is settled now, not at the click: the foreground one when known, else the agent's
    // own. With a foreground folder of /src/app and an own folder of /src, /src/app is copied.
    if (agent)
        items.push_back({"Copy Folder Path", "doc.on.doc", false, false, true,
                         [copy, folder = agent->foregroundCwd.value_or(agent->cwd)] {
                             if (copy)
                                 copy(folder);
                         }});
    // Asks for the dialog; the closing itself is in `ObjectDialogFace::confirmed`, as are the
    // rename and the output watch asked for above.
    items.push_back({"Close Pane…", "xmark.square", true, true, true, [f, ref] {
                         CanvasController(*f).requestAction(ObjectRequest::Kind::close,
                                                            PanexObject::pane(ref));
                     }});
    return items;
}

// Shapes the menu by the number of waiting answers: none gives an empty list, one a plain item,
// more a single item with a submenu. The list is a snapshot, and each action names its answer by
// id.
std::vector<MenuAction> ObjectMenus::withdrawals(Fleet& fleet, const AgentRef& ref) {
    Fleet* f = &fleet;
    const std::vector<WaitingAnswer> waiting = fleet.withdrawable(ref);
    // Makes one action per answer with its own copy of the id, because `waiting` is gone by the
    // time an item is chosen.
    auto takeBack = [f, ref](const std::string& id) {
        return [f, ref, id] { f->withdraw(ref, id); };
    };
    if (waiting.empty())
        return {};
    if (waiting.size() == 1)
        return {{"Withdraw", "arrow.uturn.backward", false, false, true, takeBack(waiting[0].id)}};
    // Each by what it says, on one line: a message's first line, cut short.
    std::vector<MenuAction> each;
    for (const WaitingAnswer& one : waiting) {
        std::string title = one.text.substr(0, one.text.find('\n'));
        // The limit counts bytes, not characters: a title of exactly 40 bytes is kept whole, and
        // accented or non-Latin text is cut after fewer characters.
        if (title.size() > 40) {
            std::size_t cut = 40;
            // `title[cut]` is the first byte to be dropped. While it is a UTF-8 continuation byte
            // (top bits 10) the cut would fall inside a character, so it moves back. With 39 ASCII
            // letters and then a three-byte €, byte 40 is a continuation byte and byte 39 the
            // lead, so the cut stops at 39 and the € goes entirely.
            while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80)
                --cut;
            title = title.substr(0, cut) + "…";
        }
        each.push_back({title, "arrow.uturn.backward", false, false, true, takeBack(one.id)});
    }
    MenuAction menu{"Withdraw", "arrow.uturn.backward", false, false, true, nullptr};
    menu.submenu = std::move(each);
    menu.identifier = "withdraw-menu";
    return {std::move(menu)};
}

std::vector<MenuAction> ObjectMenus::swapChoices(Fleet& fleet, const AgentRef& ref) {
    Fleet* f = &fleet;
    std::optional<PanexAgent> agent = fleet.agent(ref);
    const bool swapping = AgentsController(fleet).isSwappingAgent(ref);
    std::vector<MenuAction> choices;
    // The first of each pair is the kind compared with the pane's agent and passed to the swap,
    // the second the label. For a pane running "codex", Claude Code is enabled and Codex is not;
    // with no agent known both are enabled unless a swap runs.
    for (const auto& [kind, name] :
         {std::pair<const char*, const char*>{"claude", "Claude Code"}, {"codex", "Codex"}}) {
        // The kind the pane already runs is no swap at all.
        const bool enabled = !(agent && agent->agent == kind) && !swapping;
        choices.push_back({name, "arrow.triangle.2.circlepath", false, false, enabled,
                           [f, ref, kind = std::string(kind)] {
                               AgentsController(*f).prepareAgentSwap(kind, ref);
                           }});
    }
    return choices;
}

// Rename and close carry only the tab's machine and id in a `PanexObject`; show, pop out and the
// moves keep a copy of `tab` as it was when the menu was built.
std::vector<MenuAction> ObjectMenus::tab(Fleet& fleet, const std::string& machine,
                                         const PanexTab& tab) {
    Fleet* f = &fleet;
    CanvasController canvas(fleet);
    std::vector<PanexTab> siblings = fleet.tabs(machine, tab.workspaceID);
    auto found = std::ranges::find_if(
        siblings, [&](const PanexTab& candidate) { return candidate.tabID == tab.tabID; });
    // Index of the tab in its space's list, which decides the two moves. Of three tabs the last is
    // at 2: Move Left is enabled since 2 is not 0, Move Right is not since 2 + 1 is not below 3. A
    // tab missing from the list counts as 0, so Move Left is disabled.
    const std::size_t position = found == siblings.end() ? 0 : found - siblings.begin();
    PanexObject object = PanexObject::tab(machine, tab.tabID);
    std::vector<MenuAction> items;
    items.push_back({"Show", "eye", false, false, true,
                     [f, machine, tab] { CanvasController(*f).showTab(machine, tab); }});
    items.push_back({"New Tab", "plus.square.on.square", false, false, true,
                     [f, machine, tab] { CanvasController(*f).newTab(machine, tab.workspaceID); }});
    items.push_back({"Rename Tab…", "pencil", false, false, true, [f, object] {
                         CanvasController(*f).requestAction(ObjectRequest::Kind::rename, object);
                     }});
    if (canvas.canPopOut(machine, tab.tabID))
        items.push_back({"Open in New Window", "macwindow.badge.plus", false, false, true,
                         [f, machine, tab] { CanvasController(*f).popOut(machine, tab); }});
    for (MenuAction& action : canvas.tabLayoutActions(machine, tab.tabID))
        items.push_back(std::move(action));
    items.push_back({"Move Left", "arrow.left", false, true, position != 0,
                     [f, machine, tab] { CanvasController(*f).moveTab(machine, tab, -1); }});
    items.push_back({"Move Right", "arrow.right", false, false, position + 1 < siblings.size(),
                     [f, machine, tab] { CanvasController(*f).moveTab(machine, tab, 1); }});
    items.push_back({"Close Tab…", "xmark.square", true, true, true, [f, object] {
                         CanvasController(*f).requestAction(ObjectRequest::Kind::close, object);
                     }});
    return items;
}

std::vector<MenuAction> ObjectMenus::space(Fleet& fleet, const std::string& machine,
                                           const std::string& space) {
    Fleet* f = &fleet;
    PanexObject object = PanexObject::space(machine, space);
    std::vector<MenuAction> items;
    items.push_back({"Open", "arrow.up.right.square", false, false, true,
                     [f, machine, space] { f->openSpace(machine, space); }});
    if (CanvasController::openPopOut(fleet))
        items.push_back(
            {"Open in New Window", "macwindow.badge.plus", false, false, true, [f, machine, space] {
                 // The opener is fetched again at the click, because it can be unset by then;
                 // choosing the item then does nothing.
                 if (const auto& open = CanvasController::openPopOut(*f))
                     open(PopOuts::Space{machine, space});
             }});
    items.push_back({"New Tab", "plus.square.on.square", false, false, true,
                     [f, machine, space] { CanvasController(*f).newTab(machine, space); }});
    items.push_back({"New Task…", "plus.rectangle.on.folder", false, false, true,
                     [f, machine, space] { openNewTask(*f, machine, space); }});
    items.push_back({"Rename Space…", "pencil", false, false, true, [f, object] {
                         CanvasController(*f).requestAction(ObjectRequest::Kind::rename, object);
                     }});
    items.push_back({"Close Space…", "xmark.square", true, true, true, [f, object] {
                         CanvasController(*f).requestAction(ObjectRequest::Kind::close, object);
                     }});
    return items;
}

std::vector<MenuAction> ObjectMenus::machine(Fleet& fleet, const std::string& machine,
                                             const Copy& copy) {
    Fleet* f = &fleet;
    // Null for a machine the fleet does not know; New Space is then disabled, the same as for one
    // that is not connected, while the mute and copy items stay enabled.
    const MachineState* state = fleet.machine(machine);
    std::vector<MenuAction> items;
    items.push_back({"New Space", "folder.badge.plus", false, false, state && state->connected(),
                     [f, machine] { CanvasController(*f).newSpace(machine); }});
    NotificationsController mutes(fleet);
    // No pane is named, so this reads and sets the mute of the machine as a whole.
    const bool muted = mutes.notificationsMuted(machine, std::nullopt);
    items.push_back({mutes.notificationMuteControlTitle(machine, std::nullopt),
                     muted ? "bell" : "bell.slash", false, false, true, [f, machine, muted] {
                         NotificationsController(*f).setNotificationsMuted(machine, std::nullopt,
                                                                           !muted);
                     }});
    // An unset `copy` makes the item do nothing; it is listed either way.
    items.push_back({"Copy Name", "doc.on.doc", false, true, true, [copy, machine] {
                         if (copy)
                             copy(machine);
                     }});
    return items;
}

} // namespace tolvan
