#include "core/editor/DaemonEditorMethods.hpp"

#include "core/editor/DaemonError.hpp"
#include "core/editor/ExactPromptEditors.hpp"
#include "core/editor/PromptEditorLaunch.hpp"
#include "core/panex/PanexClient.hpp"
#include "core/plugins/AgentInputPlugin.hpp"
#include "panexkit/PanexError.hpp"

#include <array>
#include <thread>

namespace tolvan {
namespace {

using Code = ExactPromptEditorError::Code;
using Clock = std::chrono::steady_clock;

constexpr double panexTimeout = 10;

constexpr std::array<std::string_view, 10> methods = {
    "editor.configure", "editor.prepare", "editor.activate", "editor.callback", "editor.active",
    "editor.status",    "editor.get",     "editor.update",   "editor.applied",  "editor.finish"};

/// A text parameter; a value of another type counts as missing.
std::optional<std::string> text(const JSON::Object& params, std::string_view key) {
    if (const JSON* value = params.find(key))
        if (const auto* s = value->asString())
            return *s;
    return std::nullopt;
}

std::string requiredText(const JSON::Object& params, std::string_view key) {
    auto value = text(params, key);
    if (!value)
        throw DaemonError::missing(std::string(key));
    return *value;
}

JSON orNull(const std::optional<ExactPromptEditorSnapshot>& snapshot) {
    return snapshot ? snapshot->encode() : JSON();
}

/// The pane's agent session value when it is a Claude Code session identified by id.
std::optional<std::string> claudeSession(const JSON* session) {
    if (!session)
        return std::nullopt;
    const auto* source = session->stringMember("source");
    const auto* agent = session->stringMember("agent");
    const auto* kind = session->stringMember("kind");
    const auto* value = session->stringMember("value");
    if (source && *source == "panex:claude" && agent && *agent == "claude" && kind &&
        *kind == "id" && value)
        return *value;
    return std::nullopt;
}

} // namespace

DaemonEditorMethods::DaemonEditorMethods(Services services) : services_(std::move(services)) {
    if (!services_.sleep)
        services_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

std::span<const std::string_view> DaemonEditorMethods::names() {
    return methods;
}

bool DaemonEditorMethods::handles(std::string_view method) {
    for (std::string_view name : methods)
        if (name == method)
            return true;
    return false;
}

namespace {

/// The pane's entry from a "pane.get" result; an unknown pane is the registry's `missing`.
template <typename Get> JSON paneInfo(const Get& get) {
    try {
        JSON result = get();
        if (const JSON* info = result.member("pane"))
            return *info;
        return result;
    } catch (const panex::PanexError& error) {
        if (error.code() == "pane_not_found")
            throw ExactPromptEditorError(Code::missing);
        throw;
    }
}

JSON paneInfo(const PanexClient& panex, const std::string& pane) {
    return paneInfo([&] {
        return panex.request("pane.get", JSON::object({{"pane_id", pane}}), panexTimeout);
    });
}

} // namespace

std::optional<std::string> DaemonEditorMethods::currentSession(const std::string& pane) {
    JSON info = paneInfo(*services_.panex, pane);
    return claudeSession(info.member("agent_session"));
}

JSON DaemonEditorMethods::status(const std::string& pane, bool polled) {
    ExactPromptEditors& editors = *services_.editors;
    std::optional<std::string> session;
    if (polled && services_.polledPaneGet)
        session = claudeSession(
            paneInfo([&] { return services_.polledPaneGet(pane); }).member("agent_session"));
    else
        session = currentSession(pane);
    bool configured = editors.configured(pane, session);
    auto active = editors.active(pane, session);
    bool ready = false;
    if (configured && !active) {
        if (polled && services_.polledScreen)
            ready = services_.claudeInput &&
                    services_.claudeInput->readPrompt(services_.polledScreen(pane)).has_value();
        else
            ready = promptVisible(pane);
    }
    return JSON::object({{"configured", configured}, {"ready", ready}, {"active", orNull(active)}});
}

JSON DaemonEditorMethods::polledStatus(const JSON::Object& params) {
    auto pane = text(params, "pane");
    if (!pane || pane->empty())
        throw DaemonError::missing("pane");
    return status(*pane, true);
}

bool DaemonEditorMethods::promptVisible(const std::string& pane) {
    std::string screen = services_.panex->read(pane, "visible", std::nullopt, "ansi");
    return services_.claudeInput && services_.claudeInput->readPrompt(screen).has_value();
}

JSON DaemonEditorMethods::call(std::string_view method, const JSON::Object& params) {
    auto pane = text(params, "pane");
    if (!pane || pane->empty())
        throw DaemonError::missing("pane");
    ExactPromptEditors& editors = *services_.editors;

    if (method == "editor.configure") {
        auto kind = text(params, "kind");
        if (!kind || *kind != "claude")
            throw ExactPromptEditorError(Code::missing);
        JSON info = paneInfo(*services_.panex, *pane);
        if (const JSON* session = info.member("agent_session"); session && !session->isNull())
            throw ExactPromptEditorError(Code::conflict);
        ExactPromptEditorRegistration registration = editors.prepare(*pane, std::nullopt);
        if (!services_.executablePath)
            throw ExactPromptEditorError(Code::missing);
        std::string editorPath =
            PromptEditorLaunch::executablePathForEditor(*services_.executablePath);
        return PromptEditorLaunch::startup(registration.launchID, *pane, services_.daemonSocketPath,
                                           services_.panex->socketPath(), editorPath,
                                           services_.settingsDirectory)
            .encode();
    }
    if (method == "editor.prepare")
        return editors.prepare(*pane, currentSession(*pane)).encode();
    if (method == "editor.activate") {
        std::string launchID = requiredText(params, "launch_id");
        return editors.activate(launchID, *pane, currentSession(*pane)).encode();
    }
    if (method == "editor.callback") {
        auto launchID = text(params, "launch_id");
        auto invocationID = text(params, "invocation_id");
        auto prompt = text(params, "text");
        if (!launchID || !invocationID || !prompt)
            throw DaemonError::missing("launch_id, invocation_id, text");
        auto sessionID = text(params, "session_id");
        return editors
            .open(*launchID, *pane, sessionID, *invocationID, *prompt, currentSession(*pane))
            .encode();
    }
    if (method == "editor.active")
        return orNull(editors.active(*pane, currentSession(*pane)));
    if (method == "editor.status")
        return status(*pane, false);

    // The lease methods.
    std::string leaseID = requiredText(params, "lease_id");
    auto leasePane = editors.pane(leaseID);
    if (!leasePane || *leasePane != *pane)
        throw ExactPromptEditorError(Code::paneMismatch);
    // The shim sends its launch's token with its calls; a token that does not own the lease is
    // refused, so no other caller can pass for the shim.
    auto token = text(params, "launch_id");
    if (method == "editor.applied" && !token)
        throw DaemonError::missing("launch_id");
    if (token && editors.launchID(leaseID) != token)
        throw ExactPromptEditorError(Code::conflict);
    auto session = currentSession(*pane);
    if (method == "editor.get")
        return editors.get(leaseID, session, !token).encode();
    if (method == "editor.update") {
        std::string replacement = requiredText(params, "text");
        return editors.update(leaseID, replacement, session).encode();
    }
    if (method == "editor.applied") {
        editors.markApplied(leaseID, session);
        return JSON::object({{"applied", true}});
    }
    // editor.finish
    const JSON* save = params.find("save");
    if (!save || !save->asBool())
        throw DaemonError::missing("save");
    return editors.finish(leaseID, *save->asBool(), session).encode();
}

JSON DaemonEditorMethods::beginExactEdit(const std::string& pane) {
    JSON status = call("editor.status", JSON::Object{{"pane", pane}});
    if (const JSON* active = status.member("active"); active && !active->isNull())
        return *active;
    if (status.boolMember("configured") != true || status.boolMember("ready") != true)
        return JSON();
    services_.panex->sendKeys(pane, {"ctrl+g"});
    auto deadline = Clock::now() + waitLimit;
    for (;;) {
        JSON active = call("editor.active", JSON::Object{{"pane", pane}});
        if (!active.isNull())
            return active;
        if (Clock::now() >= deadline)
            throw DaemonError::notFound("exact prompt editor in " + pane);
        services_.sleep(pollInterval);
    }
}

void DaemonEditorMethods::completeExactEdit(const std::string& pane, const std::string& leaseID,
                                            const std::string& text) {
    JSON::Object params{{"pane", pane}, {"lease_id", leaseID}};
    JSON lease = call("editor.get", params);
    const auto* state = lease.stringMember("state");
    const auto* sessionText = lease.stringMember("sessionID");
    if (!state || *state != "editing" || !sessionText)
        throw ExactPromptEditorError(Code::finished);
    std::string session = *sessionText;

    JSON::Object withText = params;
    withText.insert_or_assign("text", text);
    call("editor.update", withText);
    JSON::Object withSave = params;
    withSave.insert_or_assign("save", true);
    if (call("editor.finish", withSave).boolMember("saved") != true)
        throw ExactPromptEditorError(Code::sessionMismatch);

    auto deadline = Clock::now() + waitLimit;
    auto snapshot = [&] {
        return services_.panex->request("session.snapshot", JSON::Object{}, panexTimeout);
    };
    JSON current = snapshot();
    for (;;) {
        const JSON* inner = current.member("snapshot");
        const JSON::Array* panes = (inner ? *inner : current).arrayMember("panes");
        const JSON* entry = nullptr;
        if (panes)
            for (const JSON& candidate : *panes)
                if (const auto* id = candidate.stringMember("pane_id"); id && *id == pane)
                    entry = &candidate;
        if (!entry)
            throw ExactPromptEditorError(Code::sessionMismatch);
        const JSON* agentSession = entry->member("agent_session");
        const auto* value = agentSession ? agentSession->stringMember("value") : nullptr;
        if (!value || *value != session)
            throw ExactPromptEditorError(Code::sessionMismatch);
        if (services_.editors->wasApplied(leaseID) && promptVisible(pane))
            return;
        if (Clock::now() >= deadline)
            throw DaemonError::notFound("saved prompt in " + pane);
        services_.sleep(pollInterval);
        current = snapshot();
    }
}

} // namespace tolvan
