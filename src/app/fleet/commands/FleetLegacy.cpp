// Commands to a daemon that takes none on its link (an older tolvand): each action is carried out
// by the legacy command road on a background thread, one command of a machine after another, and
// the outcome becomes the command's reply. Such a daemon sends no reply of its own,
// so a successful answer keeps its prediction showing until the next snapshot shows the change.

#include "app/fleet/commands/CommandRoad.hpp"

#include "app/fleet/Fleet.hpp"

#include "app/fleet/commands/LegacyCommandRoad.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "panexkit/PanexError.hpp"

#include <thread>
#include <variant>

namespace tolvan {

namespace {

/// How long an answered command keeps its prediction without a snapshot settling it, and when
/// that is checked.
constexpr double legacyAnswerKept = 2;
constexpr double legacyAnswerCheck = 2.1;

/// The actions whose success goes through the reply road at once; every other one's success
/// is held as answered until a snapshot shows it.
bool recordedAtOnce(const CommandAction& action) {
    return action.as<CommandActions::BeginPromptEditor>() || action.as<CommandActions::Input>() ||
           action.as<CommandActions::AgentSwapStatus>() || action.as<CommandActions::SendNow>();
}

/// The text a failed request leaves in the command's reply.
std::string failureText(const std::exception& error) {
    if (const auto* panex = dynamic_cast<const panex::PanexError*>(&error))
        return panex->message();
    return error.what();
}

void finishTask(const std::shared_ptr<MachineState::LegacyCommandTask>& task) {
    task->finished = true;
    if (std::function<void()> next = std::move(task->then)) {
        task->then = nullptr;
        next();
    }
}

} // namespace

void CommandRoad::deliverLegacy(const Command& command, const std::string& name) {
    MachineState* state = fleet_.machine(name);
    if (state == nullptr)
        return;
    auto client = std::make_shared<DaemonClient>(state->opener());
    AgentKind kind = AgentKind::other;
    std::string agentName = "other";
    if (std::optional<std::string> pane = command.action.pane())
        if (std::optional<PanexAgent> found = fleet_.agent({name, *pane})) {
            kind = agentKindFromRawValue(found->agent).value_or(AgentKind::other);
            agentName = found->agent;
        }

    auto task = std::make_shared<MachineState::LegacyCommandTask>();
    std::shared_ptr<MachineState::LegacyCommandTask> previous = state->legacyCommands;
    state->legacyCommands = task;
    std::weak_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = fleet_.alive();
    std::string instance = state->instanceID();
    // The same machine object still stands under the name (not removed, not added again).
    auto same = [this, name, instance] {
        MachineState* now = fleet_.machine(name);
        return now != nullptr && now->instanceID() == instance;
    };
    auto answered = [this, alive, same, task, command,
                     name](std::variant<std::optional<JSON>, std::string> outcome) {
        if (!alive.lock())
            return;
        if (!same()) {
            finishTask(task);
            return;
        }
        if (const std::string* failure = std::get_if<std::string>(&outcome)) {
            recordReply(CommandReply::failed(command.id, *failure), name);
        } else {
            CommandReply reply{command.id, CommandReply::Status::done,
                               std::get<std::optional<JSON>>(outcome), std::nullopt};
            if (recordedAtOnce(command.action))
                recordReply(reply, name);
            else
                holdAnswered(reply, name, same);
        }
        finishTask(task);
    };
    auto start = [alive, main, same, task, command, client, kind, agentName,
                  plugins = fleet_.inputPlugins, answered] {
        if (!alive.lock())
            return;
        if (!same()) {
            finishTask(task);
            return;
        }
        std::thread([main, command, client, kind, agentName, plugins, answered] {
            std::variant<std::optional<JSON>, std::string> outcome;
            try {
                outcome = LegacyCommandRoad::run(command.action, *client, kind, agentName, plugins);
            } catch (const std::exception& error) {
                outcome = failureText(error);
            }
            if (auto queue = main.lock())
                queue->post([answered, outcome = std::move(outcome)] { answered(outcome); });
        }).detach();
    };
    if (previous && !previous->finished)
        previous->then = [main, start] {
            if (auto queue = main.lock())
                queue->post(start);
        };
    else
        fleet_.mainQueue()->post(start);
}

void CommandRoad::holdAnswered(const CommandReply& reply, const std::string& name,
                               const std::function<bool()>& same) {
    try {
        outbox_.answered(reply.id, std::chrono::system_clock::now());
    } catch (const std::exception& error) {
        if (onCommandFailed)
            onCommandFailed(
                std::string("The machine answered, but its confirmation could not be saved. ") +
                error.what());
        return;
    }
    if (auto handler = handlers_.find(reply.id); handler != handlers_.end()) {
        ReplyHandler then = std::move(handler->second);
        handlers_.erase(handler);
        then(reply);
    }
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.mainQueue()->postAfter(legacyAnswerCheck, [this, alive, same, name] {
        if (!alive.lock() || !same())
            return;
        outbox_.expireAnswered(name, std::chrono::system_clock::now(), legacyAnswerKept);
        reapplyOutbox(name);
    });
}

} // namespace tolvan
