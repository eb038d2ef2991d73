// Custom commands of the multiplexer's key map (a shell command, a command in a new pane, a
// command in a popup tab, a plugin action) and the multiplexer half of the configuration reload.

#include "app/fleet/commands/PluginInvocation.hpp"
#include "app/shortcuts/PanexShortcuts.hpp"

#include "core/overview/PanexAction.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/generated/PanexAPI.hpp"

namespace tolvan {

namespace {

using Status = CommandReply::Status;

/// The command line quoted for a POSIX shell: inside single quotes, each quote closed, escaped
/// and reopened.
std::string shellQuoted(const std::string& line) {
    // Single quotes keep every character but the quote itself literal, so only that one needs
    // care: it's becomes 'it'\''s'. An empty line gives '', still one argument.
    std::string quoted = "'";
    for (char c : line)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

// Searches depth first, because callers do not rely on where in a reply the id sits: "pane_id" in
// {"pane": {"pane_id": "p7"}} gives p7. An object's own key wins over deeper ones, and a value
// under the key that is not a string does not end the search.
std::optional<std::string> PanexShortcuts::firstString(std::string_view key, const JSON& value) {
    if (const JSON::Object* object = value.asObject()) {
        if (const JSON* own = object->find(key); own && own->asString())
            return std::string(*own->asString());
        for (const auto& [name, member] : *object)
            if (std::optional<std::string> found = firstString(key, member))
                return found;
    } else if (const JSON::Array* array = value.asArray()) {
        for (const JSON& element : *array)
            if (std::optional<std::string> found = firstString(key, element))
                return found;
    }
    return std::nullopt;
}

// Chooses the road by the command's type. The first three send their own fleet commands and handle
// the reply themselves; a plugin action goes through run(), which reports failures only.
void PanexShortcuts::runCustomCommand(const PanexCommandKey& command) {
    const auto& selected = fleet_.selectedAgent();
    std::optional<PanexAgent> agent = selectedPaneAgent();
    if (!selected || !agent) {
        showNotice("Select a pane first");
        return;
    }
    AgentRef ref = *selected;
    if (command.type == "shell") {
        runShellCommand(command, ref.machine, ref.pane);
    } else if (command.type == "pane") {
        openCommandPane(command, ref.machine, ref.pane);
    } else if (command.type == "popup") {
        openCommandPopup(command, ref.machine, *agent);
    } else if (command.type == "plugin_action") {
        panex::PluginActionInvokeRequest request;
        request.params.actionId = command.command;
        request.params.context = pluginInvocationContext(fleet_, ref.machine, "tolvan");
        // The typed request is encoded and turned into the app's JSON. Params that do not come out
        // as an object are sent as an empty one.
        JSON params = jsonFromPanex(encode(request.params));
        run(PanexAction(std::string(panex::rawValue(panex::PluginActionInvokeRequest::method)),
                        params.asObject() ? *params.asObject() : JSON::Object{}));
    } else {
        showNotice("panex command type " + command.type + " is not supported");
    }
}

void PanexShortcuts::runShellCommand(const PanexCommandKey& command, const std::string& machine,
                                     const std::string& pane) {
    std::string target = fleet_.commands.paneTarget({machine, pane});
    // The pane is passed along only if paneTarget() leaves its id unchanged. If it gives another
    // target, the command runs without a pane.
    std::optional<std::string> carried = target == pane ? std::optional(pane) : std::nullopt;
    long request = navigationRequest_;
    NavigationStamp stamp = navigationStamp();
    std::weak_ptr<bool> alive = alive_;
    fleet_.run(
        machine, CommandActions::Shell{command.command, carried}, nullptr,
        [this, alive, machine, request, stamp, line = command.command](const CommandReply& reply) {
            if (!alive.lock())
                return;
            if (reply.status == Status::failed) {
                showNotice(reply.error.value_or(line + " failed"));
                return;
            }
            // The command itself may have moved the multiplexer's focus, and the app follows that.
            // It does not if the user has navigated meanwhile, since the newer choice counts.
            if (request != navigationRequest_ || stamp != navigationStamp() || !reply.result)
                return;
            const auto* focused = reply.result->stringMember("focused");
            if (!focused)
                return;
            std::string pane(*focused);
            const auto& selected = fleet_.selectedAgent();
            if (selected && selected->pane == pane)
                return;
            // Done by hand instead of through focus(), which needs an agent record and uses the
            // current machine; here only a pane id and the captured machine are known. The old
            // selection is stored before show() replaces it.
            assign(previousAgent_, selected);
            fleet_.show({machine, pane});
        });
}

// Two commands in sequence: the split, whose reply names the new pane, and then the command line
// typed into that pane. The second cannot be sent before the first has answered.
void PanexShortcuts::openCommandPane(const PanexCommandKey& command, const std::string& machine,
                                     const std::string& pane) {
    long request = navigationRequest_;
    NavigationStamp stamp = navigationStamp();
    std::weak_ptr<bool> alive = alive_;
    CommandActions::Panex split{
        "pane.split",
        JSON::Object{{"direction", "right"},
                     {"focus", false},
                     {"target_pane_id", fleet_.commands.paneTarget({machine, pane})}}};
    fleet_.run(
        machine, split, nullptr,
        [this, alive, machine, request, stamp, line = command.command](const CommandReply& reply) {
            // A held split has no pane yet and has not failed, so it ends here without a notice
            // and without typing anything.
            if (!alive.lock() || reply.status == Status::held)
                return;
            std::optional<std::string> made;
            // A split that is done but names no pane is treated like a failure, since there would
            // be nowhere to type the command.
            if (reply.status == Status::done && reply.result)
                made = firstString("pane_id", *reply.result);
            if (!made) {
                showNotice("panex on " + machine + " could not open a pane" +
                           (reply.error ? ": " + *reply.error : std::string()));
                return;
            }
            // The command is typed even if the user has moved on, because the pane was opened for
            // it. Only the change of view below depends on the request number and the stamp.
            fleet_.run(machine, CommandActions::Input{*made, line, {"enter"}, std::nullopt});
            if (request == navigationRequest_ && stamp == navigationStamp())
                fleet_.showWhenSeen({machine, *made});
        });
}

// Creates a tab without focus in the agent's workspace and directory, starts the command there and
// hands the result to setPopup(). The title is the command's description, or the command line if
// it has none.
void PanexShortcuts::openCommandPopup(const PanexCommandKey& command, const std::string& machine,
                                      const PanexAgent& agent) {
    std::string title = command.description.value_or(command.command);
    std::weak_ptr<bool> alive = alive_;
    CommandActions::Panex create{"tab.create", JSON::Object{{"cwd", agent.cwd},
                                                            {"focus", false},
                                                            {"label", "tolvan popup"},
                                                            {"workspace_id", agent.workspaceID}}};
    fleet_.run(machine, create, nullptr,
               [this, alive, machine, title, line = command.command](const CommandReply& reply) {
                   if (!alive.lock())
                       return;
                   std::optional<std::string> pane, tab;
                   if (reply.result) {
                       pane = firstString("pane_id", *reply.result);
                       tab = firstString("tab_id", *reply.result);
                   }
                   // Both ids are needed: the pane receives the input, and the popup record holds
                   // the tab as well.
                   if (!pane || !tab) {
                       showNotice("panex on " + machine + " could not open " + title);
                       return;
                   }
                   fleet_.run(machine, CommandActions::Input{*pane,
                                                             "exec /bin/sh -c " + shellQuoted(line),
                                                             {"enter"},
                                                             std::nullopt});
                   setPopup(ShortcutPopup{{machine, *pane}, *tab, title});
               });
}

// The multiplexer's half of the reload. Without a machine it still confirms the app's half, which
// perform() has already done.
void PanexShortcuts::reloadConfig() {
    MachineState* machine = currentMachine();
    if (!machine) {
        showNotice("Reloaded Tolvan settings; select a machine to reload panex");
        return;
    }
    std::string name = machine->name();
    showNotice("Reloading panex config on " + name);
    std::weak_ptr<bool> alive = alive_;
    fleet_.run(name, PanexAction("server.reload_config", JSON::Object{}),
               [this, alive, name](const CommandReply& reply) {
                   if (alive.lock())
                       reportConfigReload(reply, name);
               });
}

// Turns the reply into one notice. A held command adds none, so the "Reloading" notice is the last
// word until there is a result.
void PanexShortcuts::reportConfigReload(const CommandReply& reply, const std::string& machine) {
    if (reply.status == Status::held)
        return;
    if (reply.status == Status::failed) {
        showNotice("panex on " + machine +
                   " could not reload config: " + reply.error.value_or("failed"));
        return;
    }
    std::optional<panex::ConfigReloadResult> result;
    if (reply.result)
        try {
            // Decoding throws if the reply does not have the expected shape. The exception is
            // dropped on purpose: the result stays empty, and the test below reports it together
            // with a reply that had no result.
            result = decodedAs<panex::ConfigReloadResult>(*reply.result);
        } catch (const std::exception&) {
        }
    if (!result) {
        showNotice("panex on " + machine + " returned an unreadable config reload result");
        return;
    }
    std::string status;
    switch (result->status.kind) {
    case panex::ConfigReloadStatus::Case::applied:
        status = "Applied.";
        break;
    case panex::ConfigReloadStatus::Case::failed:
        status = "Failed.";
        break;
    case panex::ConfigReloadStatus::Case::partial:
        status = "Partially applied.";
        break;
    case panex::ConfigReloadStatus::Case::unknown:
        // A status this code has no case for is shown in the multiplexer's own words.
        status = std::string(result->status.text());
        break;
    }
    std::string text = "panex on " + machine + ": " + status;
    // Diagnostics are added whatever the status, since an applied config can carry some too. With
    // "a" and "b" the text ends "Applied. a; b"; with none it ends after the status.
    if (!result->diagnostics.empty()) {
        text += " ";
        for (std::size_t i = 0; i < result->diagnostics.size(); ++i)
            text += (i ? "; " : "") + std::string(result->diagnostics[i]);
    }
    showNotice(text);
}

} // namespace tolvan
