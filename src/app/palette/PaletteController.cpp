// The command palette's catalogue: every entry it offers, built afresh from the fleet's state on
// each call, with what each entry acts on taken at that moment; the actions only the palette has
// (a split that runs a command in the new pane, a worktree beside an agent, the multiplexer's
// focus moved to a pane, a command form opened); and the plugin actions of the connected machines.

#include "app/palette/PaletteController.hpp"

#include "app/agents/AgentsController.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/fleet/commands/PluginInvocation.hpp"
#include "app/fleet/machines/FleetPanexCall.hpp"
#include "app/review/ReviewController.hpp"
#include "app/settings/StyleVocabulary.hpp"
#include "core/overview/PanexAction.hpp"
#include "core/overview/PanexCatalog.hpp"
#include "core/panex/AgentLaunch.hpp"
#include "core/panex/AgentStatusRules.hpp"
#include "core/panex/PanexChecks.hpp"

namespace tolvan {

std::string agentKindSymbol(AgentKind kind) {
    return StyleVocabulary::agentSymbol(kind);
}

namespace PaletteEntries {

// A plain char pointer, so joining it to a string literal needs one side wrapped in std::string,
// as several subtitles below do.
const char* const dot = " \u00b7 ";

std::int64_t milliseconds(Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

/// One machine's plugin actions from a "plugin.action.list" result, in the result's order.
std::vector<PluginActionEntry> pluginActions(const std::string& machine, const JSON& result) {
    // Reads the answer leniently: a result without an "actions" array gives an empty list, and one
    // odd element does not spoil the others.
    std::vector<PluginActionEntry> out;
    const JSON* actions = result.member("actions");
    const JSON::Array* list = actions ? actions->asArray() : nullptr;
    if (list == nullptr)
        return out;
    for (const JSON& element : *list) {
        const SharedString* action = element.stringMember("action_id");
        if (action == nullptr)
            action = element.stringMember("id");
        // Without an ID the action could not be invoked, so the element is left out.
        if (action == nullptr)
            continue;
        const SharedString* plugin = element.stringMember("plugin_id");
        const SharedString* title = element.stringMember("title");
        if (title == nullptr)
            title = element.stringMember("label");
        // The title falls back from "title" to "label" to the ID: an element holding just "id":
        // "sync" is listed as "sync" with an empty plugin.
        out.push_back({machine, plugin ? std::string(*plugin) : std::string(), std::string(*action),
                       std::string(title ? *title : *action)});
    }
    return out;
}

} // namespace PaletteEntries

// The session lives in the fleet's feature state because controllers are short-lived. Sessions are
// compared by identity, so setting the same one again notifies nobody, while a new session for the
// same command does.
void PaletteController::setPaletteCommand(std::shared_ptr<PanexCommandSession> session) {
    Forms& forms = fleet_.featureState<Forms>();
    if (forms.command == session)
        return;
    forms.command = std::move(session);
    fleet_.notify(FleetProperty::paletteCommand);
}

void PaletteController::setNewTaskCommand(std::shared_ptr<NewTaskSession> session) {
    Forms& forms = fleet_.featureState<Forms>();
    if (forms.newTask == session)
        return;
    forms.newTask = std::move(session);
    fleet_.notify(FleetProperty::newTaskCommand);
}

// A counter, not a flag: two requests in a row give two different values, so the second can be
// told from the first even when the home screen is already up.
void PaletteController::raiseHomeRequest() {
    ++fleet_.featureState<Forms>().homeRequest;
    fleet_.notify(FleetProperty::homeRequest);
}

// The order of the add calls is the order of the list, and CommandPalette::filter keeps the first
// 40 matches, so an entry added late may need a query to be seen. Titles and subtitles are fixed
// at this call, while the run closures act later; they therefore hold the fleet pointer and copies
// of names and refs, not this controller or references to locals.
std::vector<PaletteItem>
PaletteController::paletteItems(const std::vector<PluginActionEntry>& pluginActions,
                                const std::vector<std::string>& agentKinds) {
    using PaletteEntries::dot;
    std::vector<PaletteItem> items;
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    auto add = [&items](std::string id, std::string title, std::string subtitle, std::string symbol,
                        std::function<void()> run) -> PaletteItem& {
        // The two empty optionals are filled by the few callers that need them, through the
        // returned reference. That reference points into items and is good just until the next
        // add, which may move the elements.
        items.push_back({std::move(id), std::move(title), std::move(subtitle), std::move(symbol),
                         std::nullopt, std::nullopt, std::move(run)});
        return items.back();
    };

    add("library", "Library", "Saved prompts and excerpts", "books.vertical", [fleet, alive] {
        fleet->setPaletteOpen(false);
        // The palette's sheet goes away first; two sheets do not open at once.
        fleet->mainQueue()->postAfter(0.3, [fleet, alive] {
            if (alive.lock())
                fleet->setLibraryOpen(true);
        });
    });
    add("next", "Next needs you", std::to_string(fleet_.needsYouCount()) + " waiting",
        "exclamationmark.bubble", [fleet] {
            // The count in the subtitle dates from the draw, but the agent is looked up when the
            // entry is chosen; if none is waiting by then, nothing happens.
            if (std::optional<AgentRef> ref =
                    Fleet::upNext(fleet->upNextRefs(), fleet->selectedAgent(), 1))
                fleet->activate(*ref);
        });
    add("settings", "Settings", "Every Tolvan option", "gearshape",
        [fleet] { fleet->setScreen(Screen::settings); });
    add("home", "Home", "Spaces and agents", "house", [fleet] {
        fleet->setScreen(Screen::home);
        PaletteController(*fleet).raiseHomeRequest();
    });
    add("overview", "Overview", "Every pane on one canvas", "square.grid.3x3",
        [fleet] { fleet->setScreen(Screen::overview); });
    add("reload", "Reload config", fleet_.config().path, "arrow.clockwise",
        [fleet] { fleet->reloadConfig(); });

    // A reference into the fleet, so the blocks below copy the value into a local ref before a
    // closure captures it. A selection whose agent the fleet no longer knows leaves here empty,
    // and this group of entries is skipped.
    const std::optional<AgentRef>& selected = fleet_.selectedAgent();
    std::optional<PanexAgent> here = selected ? fleet_.agent(*selected) : std::nullopt;
    if (here) {
        AgentRef ref = *selected;
        add("shell", "Shell here", here->cwd, "terminal",
            [fleet, ref] { PaletteController(*fleet).splitHere(ref, std::nullopt); });
        add("git", "Git here", "lazygit in " + here->cwd, "arrow.triangle.branch",
            [fleet, ref] { PaletteController(*fleet).splitHere(ref, std::string("lazygit")); });
        // The agent is copied into the closure, so the worktree is made from the workspace it had
        // when the list was drawn, unlike Shell here and Git here, which look the agent up again.
        add("worktree", "New worktree from " + fleet_.spaceName(ref).value_or(""),
            "branch named after the time", "plus.square.on.square", [fleet, ref, found = *here] {
                PaletteController(*fleet).createWorktree(ref.machine, found);
            });
        // Tests for exactly true, so a pane that is not marked as a shell is still offered a
        // review.
        if (here->shell != true)
            add("review", "Review changes", "Changes in " + here->cwd, "square.stack.3d.up",
                [fleet, ref] { ReviewController(*fleet).requestReview(ref); });
        add("focus-in-panex", "Move panex's focus here", ref.machine + dot + ref.pane,
            "rectangle.and.cursorarrow",
            [fleet, ref] { PaletteController(*fleet).focusInPanex(ref); });
    }

    // Taken once, so the start, new-task, template and command entries of one draw agree on where
    // the user stands.
    PanexSelection selection = fleet_.panexSelection();
    if (std::optional<std::string> current = fleet_.currentMachineName()) {
        // A selected pane wins over a selected space: pane p3 gives "beside p3", and a space alone
        // gives "new tab in" it. With neither there is no place to start an agent, and no start
        // entries are added.
        std::optional<std::string> place;
        if (selection.pane)
            place = "beside " + *selection.pane;
        else if (selection.space)
            place = "new tab in " + *selection.space;
        if (place)
            for (const std::string& kind : agentKinds) {
                std::optional<AgentKind> known = agentKindFromRawValue(kind);
                // Kinds without a name of their own map to other. Dropping that makes the title
                // show the raw kind instead of a generic name and leaves the item's agentKind
                // empty; startAgent receives the raw kind in both cases.
                if (known == AgentKind::other)
                    known.reset();
                PaletteItem& item =
                    add("start:" + kind,
                        "New " + (known ? std::string(displayName(*known)) : kind) + " agent here",
                        *place + dot + *current, "plus.bubble",
                        [fleet, kind] { AgentsController(*fleet).startAgent(kind); });
                item.agentKind = known;
            }
    }
    if (std::optional<std::string> current = fleet_.currentMachineName();
        current && selection.space)
        add("new-task", "New Task…",
            "Worktree, agent, and a first prompt" + std::string(dot) + *current,
            "plus.rectangle.on.folder", [fleet, current, space = *selection.space] {
                PaletteController(*fleet).openNewTask(*current, space);
            });
    if (std::optional<std::string> current = fleet_.currentMachineName()) {
        add("agent-view:waiting", "panex panel: show only agents waiting on you",
            "Sets panex's saved view" + std::string(dot) + *current,
            "line.3.horizontal.decrease.circle",
            [fleet] { AgentsController(*fleet).setAgentView(AgentViews::waitingOnYou()); });
        add("agent-view:status", "panex panel: sort by status",
            "Sets panex's saved view" + std::string(dot) + *current, "arrow.up.arrow.down.circle",
            [fleet] { AgentsController(*fleet).setAgentView(AgentViews::sortByStatus()); });
        add("agent-view:all", "panex panel: show all",
            "Clears panex's saved view" + std::string(dot) + *current, "circle.slash",
            [fleet] { AgentsController(*fleet).clearAgentView(); });
    }
    // Needs a selection but not a known agent, unlike the group that depends on here.
    if (selected) {
        AgentRef ref = *selected;
        add("watch-output", "Tell me when this pane prints…", ref.pane + dot + ref.machine,
            "bell.badge", [fleet, alive, ref] {
                // The palette is closed just before an entry runs, so the request for the text
                // waits 0.4 seconds. The fleet may go away in that time, hence the alive check
                // when the timer fires.
                fleet->mainQueue()->postAfter(0.4, [fleet, alive, ref] {
                    if (alive.lock())
                        CanvasController(*fleet).requestAction(ObjectRequest::Kind::watchOutput,
                                                               PanexObject::pane(ref));
                });
            });
    }
    // Goes through the watches of all machines, not just the current one; a machine without a
    // snapshot, or whose snapshot carries no watches, is passed over.
    for (const auto& state : fleet_.machines()) {
        if (!state->snapshot() || !state->snapshot()->watches)
            continue;
        std::string name = state->name();
        for (const OutputWatch& watch : *state->snapshot()->watches) {
            // A watch that has already fired is no longer waiting, so there is nothing to stop.
            if (watch.firedAt)
                continue;
            // The machine's name is part of the ID so that equal watch IDs on two machines stay
            // distinct entries: "unwatch:a/7" and "unwatch:b/7".
            add("unwatch:" + name + "/" + watch.id,
                "Stop watching " + watch.pane + " for \u201c" + watch.text + "\u201d",
                "Waiting since " +
                    PanexAdminFormatting::shortTime(PaletteEntries::milliseconds(watch.since)) +
                    dot + name,
                "bell.slash", [fleet, name, id = watch.id] {
                    PaletteController(*fleet).unwatchOutput(name, id);
                });
        }
    }
    // The layout actions concern the tab on screen, so they need the home screen, a selected
    // machine and space, and a shown tab. Disabled actions are left out, not shown greyed.
    if (fleet_.screen() == Screen::home && fleet_.selectedMachine() && fleet_.selectedSpace())
        if (std::optional<std::string> tab =
                fleet_.shownTab(*fleet_.selectedMachine(), *fleet_.selectedSpace()))
            for (MenuAction& action :
                 CanvasController(fleet_).tabLayoutActions(*fleet_.selectedMachine(), *tab))
                if (action.enabled)
                    add("layout:" + action.title, action.title, "This tab's panes", action.symbol,
                        std::move(action.run));
    for (const auto& [name, found] : fleet_.allAgents()) {
        AgentRef ref{name, found.paneID};
        AgentKind kind = found.kind();
        // The subtitle takes part in the search, so an agent can be found by its display name,
        // machine, space or status as well as by its title.
        PaletteItem& item =
            add("agent:" + name + "/" + found.paneID, found.title(),
                found.effectiveDisplayName() + dot + name + dot +
                    fleet_.spaceName(ref).value_or("") + dot + rawValue(found.status),
                agentKindSymbol(kind), [fleet, ref] { fleet->open(ref); });
        item.agentKind = kind;
    }
    for (const auto& [machineName, spaceID] : fleet_.spaceOrder()) {
        std::string label;
        if (MachineState* state = fleet_.machine(machineName); state && state->snapshot())
            for (const PanexWorkspace& workspace : state->snapshot()->workspaces)
                if (workspace.workspaceID == spaceID)
                    label = workspace.label;
        // The init captures copy the two names, since the loop's bindings do not outlive this
        // call. A space that is missing from its machine's snapshot has an empty label but can
        // still be found by its subtitle.
        add("space:" + machineName + "/" + spaceID, label, "Space on " + machineName, "folder",
            [fleet, name = machineName, space = spaceID] { fleet->openSpace(name, space); });
    }
    if (std::optional<std::string> current = fleet_.currentMachineName();
        current && selection.space)
        for (const LayoutTemplate& layoutTemplate : CanvasController(fleet_).templates())
            add("template:" + layoutTemplate.name, "New tab from " + layoutTemplate.name,
                "Template" + std::string(dot) + std::to_string(layoutTemplate.paneCount()) +
                    " panes" + dot + *current,
                "doc.on.doc", [fleet, layoutTemplate, current, space = *selection.space] {
                    CanvasController(*fleet).openTemplate(layoutTemplate, *current, space);
                });
    if (std::optional<std::string> current = fleet_.currentMachineName())
        for (const PanexCommandSpec& spec : PanexCatalog::commands()) {
            // The run closure is empty because a command entry opens its form instead of running;
            // what matters is the request stored in the item.
            PaletteItem& item =
                add("panex:" + spec.method, spec.title,
                    "panex" + std::string(dot) + spec.group + dot + *current,
                    spec.readsOnly ? "doc.text.magnifyingglass" : "terminal", [] {});
            // Fixes the machine and the selection as they were at the draw, so the form opened
            // from this entry works on those even if the selection moves.
            item.panexCommand = PanexCommandRequest{spec, *current, selection};
        }
    for (const PluginActionEntry& entry : pluginActions)
        add("plugin:" + entry.machine + "/" + entry.plugin + "/" + entry.action, entry.title,
            entry.plugin + dot + entry.machine, "puzzlepiece.extension",
            [fleet, entry] { PaletteController(*fleet).invokePluginAction(entry); });
    return items;
}

void PaletteController::splitHere(const AgentRef& ref, const std::optional<std::string>& command) {
    // Looked up when the entry runs, not when the list was drawn; an agent that has gone in
    // between makes this a no-op.
    std::optional<PanexAgent> found = fleet_.agent(ref);
    if (!found)
        return;
    panex::PaneSplitRequest request;
    request.params.targetPaneId = ref.pane;
    request.params.direction = panex::SplitDirection::Case::down;
    request.params.ratio = 0.5;
    // The new pane opens where the foreground process stands, if that is known: an agent in /a
    // whose foreground process is in /a/b splits into /a/b.
    request.params.cwd = found->foregroundCwd ? *found->foregroundCwd : found->cwd;
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(ref.machine, CommandAction::panex(request), nullptr,
               [fleet, alive, command, ref](const CommandReply& reply) {
                   if (!alive.lock() || !reply.result)
                       return;
                   // The new pane's ID may be nested or at the top level: {"pane": {"pane_id":
                   // "p7"}} and {"pane_id": "p7"} both give p7. Without one there is no pane to
                   // type into or show.
                   const SharedString* pane = nullptr;
                   if (const JSON* made = reply.result->member("pane"))
                       pane = made->stringMember("pane_id");
                   if (pane == nullptr)
                       pane = reply.result->stringMember("pane_id");
                   if (pane == nullptr)
                       return;
                   AgentRef made{ref.machine, std::string(*pane)};
                   // The command is typed into the new pane's shell and followed by the enter key,
                   // so the shell remains once the command ends. Without a command the pane is
                   // just a shell.
                   if (command)
                       fleet->run(ref.machine, CommandActions::Input{
                                                   made.pane, *command, {"enter"}, std::nullopt});
                   fleet->showWhenSeen(made);
               });
}

void PaletteController::createWorktree(const std::string& name, const PanexAgent& found) {
    // The name is the fleet's clock in whole seconds: at 1700000000 the branch is "wt-1700000000".
    std::string branch = "wt-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                    fleet_.clock().time_since_epoch())
                                                    .count());
    // Builds the parameters the way createTask does, then turns them into plain JSON, because
    // PanexAction takes a method name and an object. An encoding that is not an object would
    // become empty parameters.
    JSON encoded = jsonFromPanex(encode(NewTask::worktreeParams(branch, found.workspaceID)));
    fleet_.run(name, PanexAction("worktree.create",
                                 encoded.asObject() ? *encoded.asObject() : JSON::Object{}));
}

void PaletteController::loadPluginActions(
    std::function<void(std::vector<PluginActionEntry>)> done) {
    // The list is taken now; each machine is asked only after the one before answered, and
    // only when it is connected by then.
    auto names = std::make_shared<std::vector<std::string>>();
    // Names are kept instead of MachineState pointers, because a machine can be removed before its
    // turn comes; the lookup below then gives null and it is skipped.
    for (const auto& state : fleet_.machines())
        names->push_back(state->name());
    auto gathered = std::make_shared<std::vector<PluginActionEntry>>();
    // Shared because it calls itself from answers that arrive after this method returned; it
    // captures its own pointer and so stays alive between machines.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    *step = [fleet, alive, names, gathered, step, done](std::size_t index) {
        // Moves on to the next connected machine. With a, b and c where b is offline, 0 is asked,
        // 1 is skipped, 2 is asked, and 3 ends the list.
        while (index < names->size()) {
            MachineState* state = fleet->machine((*names)[index]);
            if (state && state->connected())
                break;
            ++index;
        }
        if (index >= names->size()) {
            // Clearing step breaks the cycle in which it holds itself. The closure running now is
            // the one being cleared, and done and gathered are its captures, so keep must hold it
            // until the call below has returned.
            auto keep = std::move(*step);
            *step = nullptr;
            done(std::move(*gathered));
            return;
        }
        std::string name = (*names)[index];
        FleetCalls(*fleet).panexCall(
            name, panex::PluginActionListRequest{},
            [alive, name, gathered, step, index](const CallResult& result) {
                if (!alive.lock())
                    return;
                // A machine that fails to answer adds nothing and does not stop the rest; the
                // chain continues with the next index either way. Entries therefore come out in
                // the order of the machines.
                if (const JSON* reply = std::get_if<JSON>(&result))
                    for (PluginActionEntry& entry : PaletteEntries::pluginActions(name, *reply))
                        gathered->push_back(std::move(entry));
                (*step)(index + 1);
            });
    };
    (*step)(0);
}

void PaletteController::invokePluginAction(const PluginActionEntry& entry) {
    panex::PluginActionInvokeRequest request;
    request.params.actionId = entry.action;
    request.params.pluginId = entry.plugin;
    // Where the user stands, as far as it lies on the action's machine.
    request.params.context = pluginInvocationContext(fleet_, entry.machine, "command_palette");
    // The answer is ignored, so a refused or failed action is not reported to the user from here.
    FleetCalls(fleet_).panexCall(entry.machine, request, [](const CallResult&) {});
}

void PaletteController::focusInPanex(const AgentRef& ref) {
    if (!fleet_.agent(ref))
        return;
    // The pane is shown in this app first, then the multiplexer's own focus is moved to it; an
    // agent that is no longer known gets neither.
    fleet_.show(ref);
    fleet_.run(ref.machine, PanexAction::focusPane(ref.pane));
}

std::shared_ptr<PanexCommandSession>
PaletteController::openPanexCommand(const std::string& method) {
    // An unknown method or the lack of a current machine gives null and leaves the palette as it
    // was.
    const PanexCommandSpec* spec = PanexCatalog::command(method);
    std::optional<std::string> name = fleet_.currentMachineName();
    if (spec == nullptr || !name)
        return nullptr;
    auto session = std::make_shared<PanexCommandSession>(
        PanexCommandRequest{*spec, *name, fleet_.panexSelection()});
    // The form is stored before the palette opens, so it opens on the form. The caller gets the
    // same session that the palette shows.
    setPaletteCommand(session);
    fleet_.setPaletteOpen(true);
    return session;
}

} // namespace tolvan
