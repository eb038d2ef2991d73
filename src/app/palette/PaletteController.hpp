#pragma once
// What the command palette asks of the fleet: the entries it offers, the actions only the palette
// has, the plugin actions of the machines, the multiplexer command forms, output watches and new
// tasks. The open forms are the palette's state kept in the fleet; whether the sheet shows is the
// fleet's (`Fleet::paletteOpen`), which other features open and close.
//
// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one where
// it is needed (`PaletteController(fleet).paletteItems(...)`); callbacks that outlive a call hold
// the fleet's address and `Fleet::alive()`, never the controller.

#include "app/fleet/Fleet.hpp"
#include "app/palette/NewTaskSession.hpp"
#include "app/palette/PaletteItem.hpp"
#include "app/palette/PanexCommandSession.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class PaletteController {
public:
    explicit PaletteController(Fleet& fleet) : fleet_(fleet) {}

    // The forms the palette shows in place of its list and the home screen's request; every
    // change notifies its FleetProperty (a form only when it is another one).

    /// The command form, when one is open.
    static const std::shared_ptr<PanexCommandSession>& paletteCommand(const Fleet& fleet) {
        return fleet.featureState<Forms>().command;
    }
    void setPaletteCommand(std::shared_ptr<PanexCommandSession> session);
    /// The new-task form, when one is open.
    static const std::shared_ptr<NewTaskSession>& newTaskCommand(const Fleet& fleet) {
        return fleet.featureState<Forms>().newTask;
    }
    void setNewTaskCommand(std::shared_ptr<NewTaskSession> session);
    /// Grows by one each time something asks the home screen to show itself from its top.
    static long homeRequest(const Fleet& fleet) { return fleet.featureState<Forms>().homeRequest; }
    void raiseHomeRequest();

    // The catalogue and the palette's own actions (PaletteController.cpp).

    /// Everything the palette offers now, in its order: app screens and actions, the selected
    /// agent's pane actions, agents to start (one per name of `agentKinds`), the agent panel
    /// views, unfired output watches, the shown tab's enabled layout actions, every agent, every
    /// space, templates, every multiplexer command and every plugin action. Reads only; what an
    /// entry acts on is taken now.
    std::vector<PaletteItem> paletteItems(const std::vector<PluginActionEntry>& pluginActions,
                                          const std::vector<std::string>& agentKinds);
    /// Splits the agent's pane downward in its working folder and, with a command, types it and
    /// Enter into the new pane once the reply names it; the new pane is shown once seen. Nothing
    /// for a pane without an agent, or a reply that names no pane.
    void splitHere(const AgentRef& ref, const std::optional<std::string>& command);
    /// Asks the agent's multiplexer for a worktree in the agent's space on a branch named
    /// "wt-" and the present second.
    void createWorktree(const std::string& machine, const PanexAgent& agent);
    /// Selects the pane and moves the multiplexer's own focus to it; nothing without an agent.
    void focusInPanex(const AgentRef& ref);
    /// The plugin actions of every connected machine, asked one machine after another; a
    /// machine whose request fails contributes nothing. Never fails.
    void loadPluginActions(std::function<void(std::vector<PluginActionEntry>)> done);
    /// Runs the plugin action on its machine with the palette as the invocation's source; the
    /// outcome is dropped.
    void invokePluginAction(const PluginActionEntry& entry);
    /// Opens the catalogue's form for `method` on the current machine with the current selection
    /// in the palette; nothing (and no change) for an unknown method or without a machine.
    std::shared_ptr<PanexCommandSession> openPanexCommand(const std::string& method);

    // Daemon calls, output watches and the command forms' requests (PaletteCalls.cpp).

    /// One call to the machine's daemon off the main thread; `done` gets the result, or the
    /// failure's text (the machine's name and " is not connected" for a machine not in the fleet).
    void daemonCall(const std::string& machine, const std::string& method, JSON::Object params,
                    double timeout,
                    std::function<void(const std::optional<JSON>&, const std::string& error)> done);
    /// Asks the pane's daemon to report when the pane prints `text` (trimmed); `done` gets the
    /// sentence for the user.
    void watchOutputResult(const AgentRef& ref, const std::string& text,
                           std::function<void(const std::string&)> done);
    /// The same, the sentence flashed as the notice.
    void watchOutput(const AgentRef& ref, const std::string& text);
    void unwatchOutputResult(const std::string& machine, const std::string& id,
                             std::function<void(const std::string&)> done);
    /// The same; only a failure is flashed.
    void unwatchOutput(const std::string& machine, const std::string& id);
    /// One multiplexer request through the machine's daemon; `done` gets the result or the
    /// failure's text.
    void panexCall(const std::string& machine, const std::string& method, JSON::Object params,
                   std::function<void(const std::optional<JSON>&, const std::string& error)> done);

    // New tasks: a worktree of a space, an agent started in it and its first prompt
    // (NewTasks.cpp).

    /// Opens the new-task form for the space in the palette and loads the kinds its machine can
    /// start; a space that is not in a git repository (or not in a snapshot) is only flashed.
    void openNewTask(const std::string& machine, const std::string& space);
    /// Creates the worktree, starts the agent in its pane, waits for it and sends the prompt;
    /// `onStep` hears each step's label as it begins, `done` the success text or the failed
    /// step's reason. Nothing made by an earlier step is undone.
    void createTask(const std::string& machine, const std::string& space, const std::string& branch,
                    const std::string& kind, const std::string& prompt,
                    std::function<void(const std::string&)> onStep,
                    std::function<void(const TaskOutcome&)> done);
    /// Sends the first prompt once the agent stops asking (idle or done), for up to 30 minutes;
    /// reports only by flashing.
    void promptWhenFree(const std::string& machine, const std::string& pane,
                        const std::string& name, const std::string& prompt);

private:
    struct Forms {
        std::shared_ptr<PanexCommandSession> command;
        std::shared_ptr<NewTaskSession> newTask;
        long homeRequest = 0;
    };

    Fleet& fleet_;
};

} // namespace tolvan
