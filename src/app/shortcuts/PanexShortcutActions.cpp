// What each action name of the multiplexer's key map does inside the app: some move the app's
// own selection and views, the others become multiplexer requests run on the current machine
// through the fleet's durable command road, usually with the selected pane filled in.

#include "app/shortcuts/PanexShortcuts.hpp"

#include "app/fleet/machines/FleetCalls.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/overview/PanexAction.hpp"
#include "core/overview/ResizeGeometry.hpp"
#include "core/overview/SnapshotEdits.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

namespace tolvan {

namespace {

/// The method read as words: every "." a space.
std::string methodWords(std::string method) {
    std::replace(method.begin(), method.end(), '.', ' ');
    return method;
}

std::string spacedName(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

/// The result of `count` steps around a list of `size`, never negative.
std::size_t wrapped(long index, std::size_t size) {
    // The size must not be zero, since it is the divisor; both callers return early on an empty
    // list. In C++ the remainder takes the sign of the left operand, so one more count is added
    // before the second remainder: index -1 in a list of 4 gives (-1 + 4) % 4 = 3, and index 4
    // gives (0 + 4) % 4 = 0.
    long count = static_cast<long>(size);
    return static_cast<std::size_t>(((index % count) + count) % count);
}

} // namespace

// The selection as actions read it --------------------------------------------------------------

std::optional<PanexAgent> PanexShortcuts::selectedPaneAgent() const {
    // The selection is only a machine and pane reference, and the agent record is looked up anew
    // on each call. The lookup may find nothing although a pane is selected, which is why many
    // callers test both.
    if (const auto& ref = fleet_.selectedAgent())
        return fleet_.agent(*ref);
    return std::nullopt;
}

// The pointer is borrowed from the machine's state and is null without a machine or a snapshot.
// Use it at once; do not keep it for a callback.
const MachineSnapshot* PanexShortcuts::currentSnapshot() const {
    MachineState* machine = currentMachine();
    if (!machine || !machine->snapshot())
        return nullptr;
    return &*machine->snapshot();
}

// The workspace of the selected pane wins over the space selected in the app, so pane and tab
// actions stay around the pane in use. Empty when neither is known.
std::optional<std::string> PanexShortcuts::currentWorkspace() const {
    if (std::optional<PanexAgent> agent = selectedPaneAgent())
        return agent->workspaceID;
    return fleet_.selectedSpace();
}

// Keeps the snapshot's order, which cyclePane() and the tab actions then follow. With no current
// workspace the filter is off and every agent of the machine is returned.
std::vector<PanexAgent> PanexShortcuts::workspaceAgents() const {
    const MachineSnapshot* snapshot = currentSnapshot();
    if (!snapshot)
        return {};
    std::optional<std::string> space = currentWorkspace();
    std::vector<PanexAgent> agents;
    for (const PanexAgent& agent : snapshot->agents)
        if (!space || agent.workspaceID == *space)
            agents.push_back(agent);
    return agents;
}

// Tabs are listed in the order their first agent appears: agents in tabs t2, t1, t2 give t2, t1. A
// tab without an agent in the snapshot has no place in the list and takes no number.
std::vector<std::string> PanexShortcuts::workspaceTabIDs() const {
    std::vector<std::string> tabs;
    for (const PanexAgent& agent : workspaceAgents())
        if (std::find(tabs.begin(), tabs.end(), agent.tabID) == tabs.end())
            tabs.push_back(agent.tabID);
    return tabs;
}

// Callbacks compare a stamp taken when the request was sent with a fresh one. If they differ,
// navigation has moved on since, and a late answer must not change the selection.
NavigationStamp PanexShortcuts::navigationStamp() const {
    return {fleet_.focusRequest(), fleet_.navigationContext()};
}

// Running actions ------------------------------------------------------------------------------

void PanexShortcuts::run(const PanexAction& action) {
    MachineState* machine = currentMachine();
    if (!machine) {
        showNotice("Select an agent first");
        return;
    }
    std::string name = machine->name();
    // The reply can arrive after this object is gone. The callback holds only a weak pointer and
    // tests it before touching any member; a strong copy would keep the token alive and make the
    // test useless.
    std::weak_ptr<bool> alive = alive_;
    fleet_.run(name, action,
               [this, alive, name, method = action.method](const CommandReply& reply) {
                   // Only a failure is reported. A held command is neither done nor failed yet, so
                   // it passes without a notice.
                   if (!alive.lock() || reply.status != CommandReply::Status::failed)
                       return;
                   // For the method "tab.move" on machine "a", with no error text, this reads
                   // "panex on a could not tab move: failed".
                   showNotice("panex on " + name + " could not " + methodWords(method) + ": " +
                              reply.error.value_or("failed"));
               });
}

// Takes the action by value because it fills in the pane before passing it on. The key is a
// parameter since requests name the pane differently: splitting uses "target_pane_id", the other
// actions here "pane_id".
void PanexShortcuts::runOnSelectedPane(PanexAction action, const std::string& paneKey) {
    const auto& ref = fleet_.selectedAgent();
    if (!ref) {
        showNotice("Select an agent first");
        return;
    }
    // Replaces any pane id the action was built with: the multiplexer must be sent what
    // paneTarget() gives for the pane, which can differ from the id the app selects by.
    action.params.insert_or_assign(paneKey, JSON(fleet_.commands.paneTarget(*ref)));
    run(action);
}

void PanexShortcuts::focus(const PanexAgent& agent) {
    MachineState* machine = currentMachine();
    if (!machine)
        return;
    const auto& selected = fleet_.selectedAgent();
    // Remembers the pane being left for "last_pane". Focusing the pane that is already selected
    // must not count, or the remembered pane would become the current one. This has to come before
    // show(), which changes the selection.
    if (selected && (selected->machine != machine->name() || selected->pane != agent.paneID))
        assign(previousAgent_, selected);
    fleet_.show({machine->name(), agent.paneID});
}

void PanexShortcuts::cyclePane(int step) {
    std::vector<PanexAgent> agents = workspaceAgents();
    if (agents.empty())
        return;
    const auto& selected = fleet_.selectedAgent();
    // The start value matters when the selected pane is not in the list. Going forward, -1 + 1 is
    // 0, the first agent; going back, 0 - 1 is -1, which wraps to the last.
    long index = step > 0 ? -1 : 0;
    for (std::size_t i = 0; i < agents.size(); ++i)
        if (selected && agents[i].paneID == selected->pane)
            index = static_cast<long>(i);
    focus(agents[wrapped(index + step, agents.size())]);
}

// Moves the selection between tabs and wraps at both ends, unlike moveTab(), which changes the
// order of the tabs and stops at the ends.
void PanexShortcuts::stepTab(int step) {
    std::vector<std::string> tabs = workspaceTabIDs();
    if (tabs.empty())
        return;
    // Used when the current tab is unknown: forward starts at the first tab, and back at -1, which
    // wraps to the last.
    long target = step > 0 ? 0 : -1;
    if (std::optional<PanexAgent> agent = selectedPaneAgent())
        if (auto found = std::find(tabs.begin(), tabs.end(), agent->tabID); found != tabs.end())
            target = (found - tabs.begin()) + step;
    const std::string& tab = tabs[wrapped(target, tabs.size())];
    // A tab is entered through its first agent in snapshot order, not through the pane last used
    // in it.
    for (const PanexAgent& agent : workspaceAgents())
        if (agent.tabID == tab)
            return focus(agent);
}

void PanexShortcuts::moveTab(int step) {
    std::optional<PanexAgent> agent = selectedPaneAgent();
    const auto& ref = fleet_.selectedAgent();
    if (!agent || !ref) {
        showNotice("Select an agent first");
        return;
    }
    // Positions come from the multiplexer's own tab list, not from workspaceTabIDs(), because that
    // one leaves out tabs without agents and its indexes could point at other tabs.
    std::vector<PanexTab> tabs = fleet_.tabs(ref->machine, agent->workspaceID);
    auto found = std::find_if(tabs.begin(), tabs.end(),
                              [&](const PanexTab& tab) { return tab.tabID == agent->tabID; });
    if (found == tabs.end()) {
        showNotice("panex did not list this tab");
        return;
    }
    // Signed arithmetic, so that a step left from the first tab gives -1 and is caught below. With
    // 3 tabs, a step right from index 2 gives 3 and is dropped too, without a notice.
    std::int64_t from = found - tabs.begin();
    std::int64_t to = from + step;
    if (to < 0 || to >= static_cast<std::int64_t>(tabs.size()))
        return;
    run(PanexAction::moveTab(agent->tabID, from, to));
}

// Moves in two stages. The neighbour worked out from the known layout is focused at once, so the
// key feels immediate; the multiplexer's answer then confirms that guess, replaces it or undoes
// it.
void PanexShortcuts::focusPane(const std::string& direction) {
    const auto& selected = fleet_.selectedAgent();
    std::optional<PanexAgent> agent = selectedPaneAgent();
    if (!selected || !agent) {
        showNotice("Select an agent first");
        return;
    }
    // A copy, because focusing the guess below changes the selection, while the request and a
    // possible way back still need the pane the move began from.
    AgentRef start = *selected;
    // Each directional move takes a new number, so the answer to an earlier move is ignored once a
    // later one has begun. Other callbacks that compare this number are overtaken in the same way.
    long request = ++navigationRequest_;
    std::optional<std::string> guess;
    if (std::optional<TabLayout> layout = fleet_.layout(start.machine, agent->tabID))
        if (auto neighbour = spatialNeighbor(*layout, start.pane, direction))
            if (std::optional<PanexAgent> found = fleet_.agent({start.machine, *neighbour})) {
                guess = neighbour;
                focus(*found);
            }
    // Taken after the guess is focused, so that the change made by that focus is already part of
    // the stamp. Taken earlier, it could differ on arrival and the answer would be thrown away.
    NavigationStamp stamp = navigationStamp();
    std::weak_ptr<bool> alive = alive_;
    JSON::Object params{{"direction", direction}, {"pane_id", start.pane}};
    FleetCalls(fleet_).panexRequest(
        start.machine, "pane.neighbor", params,
        [this, alive, start, request, stamp, guess](const CallResult& result) {
            if (!alive.lock())
                return;
            const JSON* answer = std::get_if<JSON>(&result);
            // A failed call carries no JSON and leaves the guess standing, as does an answer that
            // was overtaken by other navigation.
            if (!answer || request != navigationRequest_ || stamp != navigationStamp())
                return;
            const JSON::Object* neighbour = answer->objectMember("neighbor");
            // An object without "neighbor" goes on and counts as "no pane there", which undoes a
            // guess. An answer that is not an object says nothing about the layout and is ignored.
            if (!neighbour && !answer->asObject())
                return;
            std::optional<std::string> named;
            if (neighbour)
                if (const JSON* id = neighbour->find("neighbor_pane_id"); id && id->asString())
                    named = std::string(*id->asString());
            if (named && named == guess)
                return;
            // Starting from p1 with the guess p2: the answer p3 focuses p3, while no name, or a
            // pane the fleet does not know, leads back to p1. Without a guess nothing has moved,
            // so nothing needs undoing.
            if (named)
                if (std::optional<PanexAgent> found = fleet_.agent({start.machine, *named}))
                    return focus(*found);
            if (guess)
                if (std::optional<PanexAgent> back = fleet_.agent(start))
                    focus(*back);
        });
}

void PanexShortcuts::editScrollback() {
    const auto& selected = fleet_.selectedAgent();
    if (!selected || !fleet_.machine(selected->machine)) {
        showNotice("Select an agent first");
        return;
    }
    // Copied because the text arrives later, when another pane may be selected; the file must be
    // named after the pane that was asked for.
    AgentRef ref = *selected;
    // The pane's latest output, the part scrolled out of view included: the visible screen
    // alone would save only what the user can already read.
    FleetCalls(fleet_).paneText(
        ref, "recent", 1000, [this, ref](const std::optional<std::string>& text) {
            if (!text) {
                showNotice("panex on " + ref.machine + " did not return the scrollback");
                return;
            }
            std::string folder = TolvanPaths::directory() + "/scrollback";
            // An error here is not reported by itself: if the folder is missing, the write below
            // has nowhere to go and its failure gives the notice.
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            std::string pane = ref.pane;
            // A colon is not allowed in file names on every platform, so an id such as "w1:p2"
            // becomes "w1-p2". The name depends only on machine and pane, so saving the same pane
            // again uses the same path.
            std::replace(pane.begin(), pane.end(), ':', '-');
            std::string path = folder + "/" + ref.machine + "-" + pane + ".txt";
            try {
                writeFileAtomically(path, *text);
            } catch (const std::exception&) {
                showNotice("Could not save the scrollback");
                return;
            }
            openFile(path);
        });
}

// Runs in three steps: list the worktrees of the pane's directory, let the user choose one, then
// ask for it to be opened. The user may navigate between the steps, so the request number and
// stamp are compared both on the answer and after the choice.
void PanexShortcuts::openWorktree() {
    std::optional<PanexAgent> agent = selectedPaneAgent();
    const auto& selected = fleet_.selectedAgent();
    if (!agent || !selected) {
        showNotice("Select an agent first");
        return;
    }
    std::string machine = selected->machine;
    // Read but not raised: asking for the list moves nothing, so it must not cancel a directional
    // move still waiting for its answer.
    long request = navigationRequest_;
    NavigationStamp stamp = navigationStamp();
    std::string cwd = agent->cwd;
    std::weak_ptr<bool> alive = alive_;
    FleetCalls(fleet_).panexRequest(
        machine, "worktree.list", JSON::Object{{"cwd", cwd}},
        [this, alive, machine, request, stamp, cwd](const CallResult& result) {
            if (!alive.lock() || request != navigationRequest_ || stamp != navigationStamp())
                return;
            const JSON* answer = std::get_if<JSON>(&result);
            if (!answer) {
                showNotice("panex on " + machine + " did not list worktrees");
                return;
            }
            std::vector<JSON::Object> entries;
            // Keeps only objects with a string "path". The label and the open request below read
            // that path without testing it again, so this filter must stay.
            if (const JSON::Array* list = answer->arrayMember("worktrees"))
                for (const JSON& entry : *list)
                    if (entry.stringMember("path") && entry.asObject())
                        entries.push_back(*entry.asObject());
            if (entries.empty()) {
                showNotice("No worktrees for this repository");
                return;
            }
            // One label for each entry, in the same order, so that the chosen index fits both
            // lists. A worktree without a branch name is shown by its path.
            std::vector<std::string> labels;
            for (const JSON::Object& entry : entries) {
                JSON value(entry);
                const auto* branch = value.stringMember("branch");
                labels.emplace_back(branch ? std::string(*branch)
                                           : std::string(*value.stringMember("path")));
            }
            std::optional<std::size_t> chosen = choose("Open worktree", labels);
            // The selection can have changed while the question was open, so the checks are made
            // again before anything is sent.
            if (!chosen || *chosen >= entries.size() || request != navigationRequest_ ||
                stamp != navigationStamp())
                return;
            JSON picked(entries[*chosen]);
            PanexAction open("worktree.open",
                             JSON::Object{{"cwd", cwd},
                                          {"path", std::string(*picked.stringMember("path"))},
                                          {"focus", false}});
            open.opens = true;
            std::weak_ptr<bool> still = alive_;
            // Goes to the machine that gave the list, by its captured name. The member run() would
            // look up the current machine instead.
            fleet_.run(machine, open, [this, still, machine](const CommandReply& reply) {
                if (!still.lock() || reply.status != CommandReply::Status::failed)
                    return;
                showNotice("panex on " + machine +
                           " could not worktree open: " + reply.error.value_or("failed"));
            });
        });
}

// Indexed and named actions --------------------------------------------------------------------

void PanexShortcuts::performIndexed(const std::string& name, int number) {
    // Numbers start at 1 as on the keyboard, and list positions at 0, so number 3 means index 2.
    // Names other than the three handled here do nothing.
    if (name == "switch_workspace") {
        fleet_.selectSpace(number - 1);
    } else if (name == "switch_tab") {
        // The number counts the distinct tabs of workspaceTabIDs(), and the focus goes to the
        // first agent found in that tab.
        std::vector<std::string> tabs = workspaceTabIDs();
        if (static_cast<int>(tabs.size()) < number) {
            showNotice("No tab " + std::to_string(number) + " here");
            return;
        }
        for (const PanexAgent& agent : workspaceAgents())
            if (agent.tabID == tabs[number - 1])
                return focus(agent);
    } else if (name == "focus_agent") {
        // The number is a place in the attention queue as it stands at this moment, so the same
        // number can mean another agent later.
        std::vector<AttentionEntry> queue = fleet_.queue();
        if (static_cast<int>(queue.size()) < number) {
            showNotice("No agent " + std::to_string(number) + " waiting");
            return;
        }
        fleet_.activate(queue[number - 1].ref());
    }
}

// Dispatches by comparing names in turn. Prefix branches take the rest of the name as the
// direction, so "focus_pane_left" passes "left". A name that matches nothing reaches the last
// branch, which only shows a notice.
void PanexShortcuts::perform(const std::string& name) {
    const auto& selected = fleet_.selectedAgent();
    std::optional<PanexAgent> agent = selectedPaneAgent();
    std::string machine = selected ? selected->machine : std::string();
    // Tests and reports in one step: the caller can use the result as its condition, and the user
    // learns why nothing happened.
    auto needs = [&](bool present) {
        if (!present)
            showNotice("Select an agent first");
        return present;
    };
    auto suffix = [&](std::string_view prefix) { return name.substr(prefix.size()); };

    if (name == "next_agent" || name == "open_notification_target") {
        fleet_.next();
    } else if (name == "previous_agent") {
        fleet_.previous();
    } else if (name == "next_workspace" || name == "previous_workspace") {
        fleet_.stepSpace(name == "next_workspace" ? 1 : -1);
    } else if (name.starts_with("focus_pane_")) {
        if (needs(selected && agent))
            focusPane(suffix("focus_pane_"));
    } else if (name == "cycle_pane_previous" || name == "cycle_pane_next") {
        cyclePane(name == "cycle_pane_next" ? 1 : -1);
    } else if (name == "last_pane") {
        // The remembered pane may have closed since, so it is looked up again. focus() then stores
        // the pane being left, which lets a repeated press switch between two panes of a machine.
        std::optional<PanexAgent> previous =
            previousAgent_ ? fleet_.agent(*previousAgent_) : std::nullopt;
        if (previous)
            focus(*previous);
        else
            showNotice("No previous pane");
    } else if (name == "next_tab" || name == "previous_tab") {
        stepTab(name == "next_tab" ? 1 : -1);
    } else if (name == "help") {
        setShowingHelp(!showingHelp_);
    } else if (name == "settings") {
        fleet_.setScreen(Screen::settings);
    } else if (name == "workspace_picker" || name == "goto") {
        fleet_.setPaletteOpen(true);
    } else if (name == "reload_config") {
        // The app's own settings come first, then the multiplexer's. With no machine selected,
        // reloadConfig() reports the settings as already reloaded, which relies on this order.
        fleet_.reloadConfig();
        onReload();
        reloadConfig();
    } else if (name == "remote_image_paste") {
        paste();
    } else if (name == "split_vertical" || name == "split_horizontal") {
        if (needs(selected.has_value()))
            runOnSelectedPane(PanexAction::splitPane(selected->pane,
                                                     name == "split_vertical" ? "right" : "down",
                                                     currentSnapshot()),
                              "target_pane_id");
    } else if (name == "zoom") {
        if (!needs(selected && agent))
            return;
        // The request states the wanted zoom state, so the current one is read from the layout and
        // reversed. An unknown layout counts as not zoomed, and the pane is then zoomed.
        std::optional<TabLayout> layout = fleet_.layout(machine, agent->tabID);
        runOnSelectedPane(PanexAction::zoom(selected->pane, !(layout && layout->zoomed)),
                          "pane_id");
    } else if (name.starts_with("swap_pane_")) {
        if (needs(selected.has_value()))
            runOnSelectedPane(
                PanexAction::swapPane(selected->pane, suffix("swap_pane_"), currentSnapshot()),
                "pane_id");
    } else if (name.starts_with("resize_pane_")) {
        if (needs(selected.has_value()))
            runOnSelectedPane(PanexAction::resize(selected->pane, suffix("resize_pane_")),
                              "pane_id");
    } else if (name == "resize_mode") {
        if (!needs(agent.has_value()))
            return;
        // The context is stored before the mode is switched on, so that the mode is never on with
        // the context of an earlier use.
        modeContext_ = currentContext();
        assign(resizing_, true);
        showNotice("Resize: h j k l or arrows, any other key to finish");
    } else if (name == "close_pane") {
        // The selection is tested first, so the question appears only when there is a pane to
        // close. Refusing it sends nothing.
        if (agent && selected &&
            confirm("Close the pane “" + agent->title() + "” on " + machine + "?"))
            runOnSelectedPane(PanexAction::closePane(selected->pane), "pane_id");
    } else if (name == "rename_pane") {
        if (agent && selected)
            if (std::optional<std::string> label = askName("Rename pane", agent->title()))
                runOnSelectedPane(PanexAction::renamePane(selected->pane, *label), "pane_id");
    } else if (name == "new_tab") {
        if (needs(agent.has_value()))
            run(PanexAction::createTab(agent->workspaceID, currentSnapshot()));
    } else if (name == "close_tab") {
        if (agent && selected && confirm("Close this tab and every pane in it on " + machine + "?"))
            run(PanexAction::closeTab(agent->tabID));
    } else if (name == "rename_tab") {
        if (agent)
            if (std::optional<std::string> label = askName("Rename tab", ""))
                run(PanexAction::renameTab(agent->tabID, *label));
    } else if (name == "new_workspace") {
        // Needs no selected pane. run() shows the notice if there is no machine, and the snapshot
        // passed here may be null.
        run(PanexAction::createSpace(currentSnapshot()));
    } else if (name == "rename_workspace") {
        if (agent && selected)
            if (std::optional<std::string> label =
                    askName("Rename space", fleet_.spaceName(*selected).value_or("")))
                run(PanexAction::renameSpace(agent->workspaceID, *label));
    } else if (name == "close_workspace") {
        if (agent && selected &&
            confirm("Close the space “" + fleet_.spaceName(*selected).value_or("") +
                    "” and every agent in it on " + machine + "?"))
            run(PanexAction::closeSpace(agent->workspaceID));
    } else if (name == "toggle_sidebar") {
        toggleSidebar();
    } else if (name == "detach") {
        hideApp();
    } else if (name == "copy_mode") {
        if (selected)
            fleet_.showTerminal(*selected);
        showNotice("Terminal view: select text to copy");
    } else if (name == "edit_scrollback") {
        editScrollback();
    } else if (name == "move_tab_previous" || name == "move_tab_next") {
        moveTab(name == "move_tab_next" ? 1 : -1);
    } else if (name == "new_worktree") {
        if (agent)
            if (std::optional<std::string> branch = askName("New worktree branch", "")) {
                PanexAction create("worktree.create", JSON::Object{{"branch", *branch},
                                                                   {"label", *branch},
                                                                   {"cwd", agent->cwd},
                                                                   {"focus", false}});
                create.opens = true;
                run(create);
            }
    } else if (name == "open_worktree") {
        openWorktree();
    } else if (name == "remove_worktree") {
        if (agent && selected &&
            confirm("Remove the worktree space “" + fleet_.spaceName(*selected).value_or("") +
                    "” on " + machine + "?")) {
            // The id is copied into the edit function, which is kept in the action and must not
            // refer to the local agent record.
            std::string space = agent->workspaceID;
            run(PanexAction("worktree.remove", JSON::Object{{"workspace_id", space}},
                            [space](MachineSnapshot& snapshot) {
                                SnapshotEdits::removeSpace(snapshot, space);
                            }));
        }
    } else {
        showNotice(spacedName(name) + " works inside panex's own pickers only");
    }
}

} // namespace tolvan
