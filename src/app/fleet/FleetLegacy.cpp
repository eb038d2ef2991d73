// Commands to a daemon that takes none on its link (an older tolvand): each action is carried out
// as a short series of one-shot requests on a background thread, one command of a machine after
// another, and the outcome becomes the command's reply. Such a daemon sends no reply of its own,
// so a successful answer keeps its prediction showing until the next snapshot shows the change.

#include "app/fleet/Fleet.hpp"

#include "core/attention/ScreenReading.hpp"
#include "core/daemon/DaemonClient.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Base64.hpp"

#include <stdexcept>
#include <thread>
#include <variant>

namespace tolvan {

namespace {

constexpr double legacyRequestTimeout = 15;
constexpr double legacyImageTimeout = 60;
/// How long an answered command keeps its prediction without a snapshot settling it, and when
/// that is checked.
constexpr double legacyAnswerKept = 2;
constexpr double legacyAnswerCheck = 2.1;
/// How long an edited prompt may take to show, and the pause between reads.
constexpr auto legacyEditWait = std::chrono::seconds(2);
constexpr auto legacyEditPoll = std::chrono::milliseconds(20);

[[noreturn]] void refuse(const std::string& text) {
    throw std::runtime_error(text);
}

/// The agent's prompt as the daemon reads it; a reply that is not a text means the prompt is not
/// what the edit was made against.
std::string promptText(DaemonClient& client, const std::string& pane,
                       const std::string& agentName) {
    JSON read =
        client.call("agent_prompt", {{"pane", pane}, {"kind", agentName}}, legacyRequestTimeout);
    const SharedString* text = read.asString();
    if (text == nullptr)
        refuse("The agent's prompt changed");
    return std::string(*text);
}

JSON keysJSON(const std::vector<std::string>& keys) {
    std::vector<JSON> list(keys.begin(), keys.end());
    return JSON(list);
}

JSON runInput(const CommandActions::Input& input, DaemonClient& client,
              const std::string& agentName, const AgentInputPlugins& plugins) {
    if (input.edit && (input.edit->exact.value_or(false) || input.edit->leaseID))
        throw ExactPromptEditorError(ExactPromptEditorError::Code::missing);
    JSON::Object params{{"pane", input.pane}};
    bool typedEdit = false;
    if (input.edit) {
        std::string prompt = promptText(client, input.pane, agentName);
        std::string base = AgentPrompt::shows(prompt, input.edit->from, agentName, plugins)
                               ? input.edit->from
                               : prompt;
        std::string typed = AgentPrompt::keystrokes(base, input.edit->to, agentName, plugins);
        if (!typed.empty()) {
            params["text"] = typed;
            typedEdit = true;
        }
    } else if (input.text && !input.text->empty()) {
        params["text"] = *input.text;
    }
    if (!input.keys.empty())
        params["keys"] = keysJSON(input.keys);
    JSON result = client.call("input", params, legacyRequestTimeout);
    if (!typedEdit)
        return result;
    // Each read may itself take up to the request time-out, so the wait can run past its
    // deadline by one read.
    auto deadline = std::chrono::steady_clock::now() + legacyEditWait;
    for (;;) {
        JSON read = client.call("agent_prompt", {{"pane", input.pane}, {"kind", agentName}},
                                legacyRequestTimeout);
        if (const SharedString* text = read.asString();
            text && AgentPrompt::shows(std::string(*text), input.edit->to, agentName, plugins))
            return result;
        if (std::chrono::steady_clock::now() >= deadline)
            refuse("The edited prompt did not appear");
        std::this_thread::sleep_for(legacyEditPoll);
    }
}

JSON runPrompt(const CommandActions::Prompt& prompt, DaemonClient& client,
               const std::string& agentName, const AgentInputPlugins& plugins) {
    if (prompt.editorLease)
        throw ExactPromptEditorError(ExactPromptEditorError::Code::missing);
    std::string text = Fleet::attachedText(prompt.text, prompt.images, client);
    // The send mode has no one-shot form: the prompt is sent as the daemon sends any prompt.
    if (!prompt.typed)
        return client.call("prompt", {{"pane", prompt.pane}, {"text", text}}, legacyRequestTimeout);
    JSON::Object params{{"pane", prompt.pane}, {"keys", JSON(std::vector<JSON>{})}};
    std::string typed = AgentPrompt::keystrokes(*prompt.typed, text, agentName, plugins);
    if (!typed.empty())
        params["text"] = typed;
    return client.call("input", params, legacyRequestTimeout);
}

JSON runAnswer(const CommandActions::Answer& answer, DaemonClient& client) {
    AnswerRequest request = answer.request;
    if (request.text)
        request.text = Fleet::attachedText(*request.text, answer.images, client);
    else if (!answer.images.empty())
        request.text = Fleet::attachedText("", answer.images, client);
    return client.answer(request).encode();
}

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

std::string Fleet::uploadCommandImage(const CommandImage& image, DaemonClient& client) {
    if (image.staged)
        refuse("Update this machine’s Tolvan to send large attachments");
    if (!image.data)
        refuse("the attachment is not ready to send");
    JSON::Object params{{"data", base64Encode(*image.data)}, {"type", image.type}};
    if (image.name)
        params["name"] = *image.name;
    JSON stored = client.call("attach", params, legacyImageTimeout);
    const SharedString* path = stored.stringMember("path");
    if (path == nullptr)
        refuse("the machine did not store the attachment");
    return std::string(*path);
}

std::string Fleet::attachedText(const std::string& text, const std::vector<CommandImage>& images,
                                DaemonClient& client) {
    std::vector<std::string> pieces{text};
    for (const CommandImage& image : images)
        pieces.push_back(uploadCommandImage(image, client));
    std::string joined;
    for (const std::string& piece : pieces) {
        if (piece.empty())
            continue;
        if (!joined.empty())
            joined += "\n";
        joined += piece;
    }
    return joined;
}

std::optional<JSON> Fleet::runLegacyCommand(const CommandAction& action, DaemonClient& client,
                                            AgentKind kind,
                                            const std::optional<std::string>& agentName,
                                            const AgentInputPlugins& plugins) {
    std::string name = agentName.value_or(std::string(rawValue(kind)));
    if (action.as<CommandActions::Panex>() || action.as<CommandActions::Shell>())
        refuse(legacyRefusal);
    if (action.as<CommandActions::BeginPromptEditor>())
        throw ExactPromptEditorError(ExactPromptEditorError::Code::missing);
    if (const auto* input = action.as<CommandActions::Input>())
        return runInput(*input, client, name, plugins);
    if (const auto* prompt = action.as<CommandActions::Prompt>())
        return runPrompt(*prompt, client, name, plugins);
    if (const auto* answer = action.as<CommandActions::Answer>())
        return runAnswer(*answer, client);
    if (action.as<CommandActions::SendNow>())
        return std::nullopt;
    // Every step of an agent swap.
    refuse("Update this machine’s Tolvan to swap agents with context");
}

void Fleet::deliverLegacy(const Command& command, const std::string& name) {
    MachineState* state = machine(name);
    if (state == nullptr)
        return;
    auto client = std::make_shared<DaemonClient>(state->opener());
    AgentKind kind = AgentKind::other;
    std::string agentName = "other";
    if (std::optional<std::string> pane = command.action.pane())
        if (std::optional<PanexAgent> found = agent({name, *pane})) {
            kind = agentKindFromRawValue(found->agent).value_or(AgentKind::other);
            agentName = found->agent;
        }

    auto task = std::make_shared<MachineState::LegacyCommandTask>();
    std::shared_ptr<MachineState::LegacyCommandTask> previous = state->legacyCommands;
    state->legacyCommands = task;
    std::weak_ptr<MainQueue> main = main_;
    std::weak_ptr<bool> alive = alive_;
    std::string instance = state->instanceID();
    // The same machine object still stands under the name (not removed, not added again).
    auto same = [this, name, instance] {
        MachineState* now = machine(name);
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
    auto start = [alive, main, same, task, command, client, kind, agentName, plugins = inputPlugins,
                  answered] {
        if (!alive.lock())
            return;
        if (!same()) {
            finishTask(task);
            return;
        }
        std::thread([main, command, client, kind, agentName, plugins, answered] {
            std::variant<std::optional<JSON>, std::string> outcome;
            try {
                outcome = runLegacyCommand(command.action, *client, kind, agentName, plugins);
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
        main_->post(start);
}

void Fleet::holdAnswered(const CommandReply& reply, const std::string& name,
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
    if (auto handler = commandHandlers_.find(reply.id); handler != commandHandlers_.end()) {
        ReplyHandler then = std::move(handler->second);
        commandHandlers_.erase(handler);
        then(reply);
    }
    std::weak_ptr<bool> alive = alive_;
    main_->postAfter(legacyAnswerCheck, [this, alive, same, name] {
        if (!alive.lock() || !same())
            return;
        outbox_.expireAnswered(name, std::chrono::system_clock::now(), legacyAnswerKept);
        reapplyOutbox(name);
    });
}

} // namespace tolvan
