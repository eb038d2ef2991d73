// Each command on a daemon that takes none on its link becomes a short series of one-shot
// requests: typed edits are read back until the prompt shows them, images are stored on the
// machine first and their paths sent as text.

#include "app/fleet/commands/LegacyCommandRoad.hpp"

#include "core/attention/ScreenReading.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/editor/ExactPromptEditors.hpp"
#include "platform/Base64.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tolvan {

namespace {

constexpr double legacyRequestTimeout = 15;
constexpr double legacyImageTimeout = 60;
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
    std::string text = LegacyCommandRoad::attachedText(prompt.text, prompt.images, client);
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
        request.text = LegacyCommandRoad::attachedText(*request.text, answer.images, client);
    else if (!answer.images.empty())
        request.text = LegacyCommandRoad::attachedText("", answer.images, client);
    return client.answer(request).encode();
}

} // namespace

std::string LegacyCommandRoad::uploadCommandImage(const CommandImage& image, DaemonClient& client) {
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

std::string LegacyCommandRoad::attachedText(const std::string& text,
                                            const std::vector<CommandImage>& images,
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

std::optional<JSON> LegacyCommandRoad::run(const CommandAction& action, DaemonClient& client,
                                           AgentKind kind,
                                           const std::optional<std::string>& agentName,
                                           const AgentInputPlugins& plugins) {
    std::string name = agentName.value_or(std::string(rawValue(kind)));
    if (action.as<CommandActions::Panex>() || action.as<CommandActions::Shell>())
        refuse(refusal);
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

} // namespace tolvan
