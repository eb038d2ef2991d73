/*
 * Carries operations on the multiplexer over one connection object and hands the answers back as
 * the core's own models, plain text or JSON. Typed operations fill a generated request and call
 * the connection with a fixed time-out. The pass-through call and the subscriptions take JSON,
 * which is converted to the multiplexer library's value type before it goes to the connection.
 * Starting or deleting a session and reporting an agent go through the command line instead. The
 * typed operations let the connection's exceptions pass, except paneSize, which turns them into an
 * empty result.
 */
#include "core/panex/PanexClient.hpp"

#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/PanexCLI.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "panexkit/generated/PanexMethod.hpp"
#include "platform/Process.hpp"

#include <algorithm>

namespace tolvan {

namespace {

// The JSON of any generated value, through its generated encoder.
template <typename T> JSON jsonOf(const T& value) {
    // The encoder yields a PanexJSON, which the bridge then copies into the core's JSON; a value
    // nested deeper than 512 levels throws JSONError there.
    return jsonFromPanex(panex::encode(value));
}

// Accepts a null pointer, so the result of a lookup can be passed in unchecked. A missing member
// and one that asDouble cannot read both give nothing, which lets the caller try the next place.
std::optional<double> timeoutMilliseconds(const JSON* object) {
    const JSON* member = object ? object->member("timeout_ms") : nullptr;
    return member ? member->asDouble() : std::nullopt;
}

} // namespace

// The connection is built from socketPath_ and not from the parameter, which may have been moved
// from by then. This relies on socketPath_ being declared before connection_ in the class, since
// members are initialised in declaration order.
PanexClient::PanexClient(std::optional<std::string> socketPath, const Environment& environment)
    : socketPath_(socketPath ? std::move(*socketPath)
                             : panex::PanexLocator::socketPath(std::nullopt, environment)),
      connection_(socketPath_, std::nullopt, environment) {}

std::string PanexClient::resolveSocketPath(const std::optional<std::string>& session,
                                           const Environment& environment) {
    return panex::PanexLocator::socketPath(session, environment);
}

std::optional<std::string> PanexClient::executable(const Environment& environment) {
    return panex::PanexLocator::executable(environment);
}

bool PanexClient::knows(std::string_view method) {
    return panex::panexMethodFromRawValue(method).has_value();
}

// A request that itself waits should not be cut off by the client first, so the wait it asks for
// gets 5 seconds on top. A timeout_ms of 30000 gives 35 seconds; 2000 gives 7, which the floor
// raises to 10.
double PanexClient::patience(const JSON& params) {
    constexpr double floor = 10;
    const JSON::Object* object = params.asObject();
    if (!object || object->empty())
        return floor;
    std::optional<double> milliseconds = timeoutMilliseconds(&params);
    // A readable top-level value wins even when the one inside "wait" is longer.
    if (!milliseconds)
        milliseconds = timeoutMilliseconds(object->find("wait"));
    if (!milliseconds)
        return floor;
    // NaN cannot come out of JSON text; max() still keeps any other odd value at the floor.
    return std::max(*milliseconds / 1000 + 5, floor);
}

std::unique_ptr<Process> PanexClient::startSession(const std::string& session,
                                                   const std::optional<Environment>& environment) {
    return panex::PanexCLI::startSession(session, environment, std::nullopt);
}

void PanexClient::deleteSession(const std::string& session) noexcept {
    // The function is noexcept, so an exception leaving this block would call std::terminate.
    try {
        panex::PanexCLI::deleteSession(session, std::nullopt);
    } catch (...) {
        // Best effort: a session that cannot be deleted is left for the user.
    }
}

std::vector<PanexAgent> PanexClient::agents() const {
    panex::AgentListResult result = connection_.call(panex::AgentListRequest{}, callTimeout);
    std::vector<PanexAgent> agents;
    agents.reserve(result.agents.size());
    for (const panex::AgentInfo& info : result.agents)
        agents.push_back(PanexAgent::fromAgentInfo(info));
    return agents;
}

// Rows have the same type as those of agents(), built from pane records instead; entries are
// neither filtered nor merged here.
std::vector<PanexAgent> PanexClient::panes() const {
    panex::PaneListResult result = connection_.call(panex::PaneListRequest{}, callTimeout);
    std::vector<PanexAgent> panes;
    panes.reserve(result.panes.size());
    for (const panex::PaneInfo& info : result.panes)
        panes.push_back(PanexAgent::fromPaneInfo(info));
    return panes;
}

std::vector<PanexWorkspace> PanexClient::workspaces() const {
    panex::WorkspaceListResult result =
        connection_.call(panex::WorkspaceListRequest{}, callTimeout);
    std::vector<PanexWorkspace> workspaces;
    workspaces.reserve(result.workspaces.size());
    for (const panex::WorkspaceInfo& info : result.workspaces)
        workspaces.push_back(PanexWorkspace::fromWorkspaceInfo(info));
    return workspaces;
}

std::string PanexClient::read(const std::string& pane, const std::string& source,
                              std::optional<std::int64_t> lines, const std::string& format) const {
    bool ansi = format == "ansi";
    panex::PaneReadRequest request{};
    request.params.paneId = pane;
    request.params.source = panex::ReadSource::fromText(source);
    request.params.lines = lines;
    request.params.format = panex::ReadFormat::fromText(ansi ? "ansi" : "text");
    // Stripping is switched off only for ansi, where it would remove the very escapes asked for.
    // For text the member keeps the request's default.
    if (ansi)
        request.params.stripAnsi = false;
    return connection_.call(request, callTimeout).read.text;
}

void PanexClient::sendKeys(const std::string& pane, const std::vector<std::string>& keys) const {
    panex::PaneSendKeysRequest request{};
    request.params.paneId = pane;
    request.params.keys = keys;
    // The reply is dropped, but an error reply still surfaces here as an exception. sendText and
    // focus work the same way.
    connection_.call(request, callTimeout);
}

void PanexClient::sendText(const std::string& pane, const std::string& text) const {
    panex::PaneSendTextRequest request{};
    request.params.paneId = pane;
    request.params.text = text;
    connection_.call(request, callTimeout);
}

void PanexClient::focus(const std::string& pane) const {
    panex::PaneFocusRequest request{};
    request.params.paneId = pane;
    connection_.call(request, callTimeout);
}

JSON PanexClient::prompt(const std::string& target, const std::string& text) const {
    panex::AgentPromptRequest request{};
    request.params.target = target;
    request.params.text = text;
    return jsonOf(connection_.call(request, promptTimeout));
}

JSON PanexClient::explain(const std::string& target) const {
    panex::AgentExplainRequest request{};
    request.params.target = target;
    return jsonOf(connection_.call(request, callTimeout));
}

JSON PanexClient::ping() const {
    return jsonOf(connection_.call(panex::PingRequest{}, callTimeout));
}

std::optional<PaneSize> PanexClient::paneSize(const std::string& pane) const noexcept {
    try {
        // The call sits inside the try, so a time-out ends in the same empty result as an unknown
        // pane, and the caller cannot tell them apart.
        panex::SessionSnapshotResult result =
            connection_.call(panex::SessionSnapshotRequest{}, callTimeout);
        // An entry with the right id but a zero or negative side is passed over and the search
        // goes on: a pane listed first as 0 x 0 and later as 80 x 24 gives 80 x 24.
        for (const panex::PaneLayoutSnapshot& layout : result.snapshot.layouts)
            for (const panex::PaneLayoutPane& candidate : layout.panes)
                if (candidate.paneId == pane && candidate.rect.width > 0 &&
                    candidate.rect.height > 0)
                    return PaneSize{candidate.rect.width, candidate.rect.height};
    } catch (...) {
        // The size is a hint for the caller; without the multiplexer there is none.
    }
    return std::nullopt;
}

JSON PanexClient::request(std::string_view method, const JSON& params, double timeout) const {
    if (!knows(method))
        throw panex::PanexError("unknown_method",
                                "panex method \"" + std::string(method) + "\" is not recognized");
    // Parameters are converted before the call is made, so a value nested too deeply throws
    // without anything being sent. The time-out is used as given; patience() can work one out from
    // the same params but is not applied here.
    return jsonFromPanex(connection_.call(method, toPanexJSON(params), timeout));
}

namespace {

// Converts the whole list up front, so one entry nested too deeply throws before the connection is
// asked to subscribe.
std::vector<panex::PanexJSON> panexSubscriptions(const std::vector<JSON>& subscriptions) {
    std::vector<panex::PanexJSON> converted;
    converted.reserve(subscriptions.size());
    for (const JSON& subscription : subscriptions)
        converted.push_back(toPanexJSON(subscription));
    return converted;
}

} // namespace

void PanexClient::subscribeTyped(
    const std::vector<JSON>& subscriptions, const OnOpen& onOpen,
    const std::function<void(const panex::PanexEvent&)>& onEvent) const {
    connection_.subscribe(panexSubscriptions(subscriptions), onOpen, onEvent);
}

void PanexClient::subscribe(const std::vector<JSON>& subscriptions, const OnOpen& onOpen,
                            const std::function<void(const JSON&)>& onEvent) const {
    // The lambda holds onEvent by reference, which works because the call blocks until the stream
    // ends. Every event is encoded anew for delivery, work that subscribeTyped spares.
    connection_.subscribe(panexSubscriptions(subscriptions), onOpen,
                          [&](const panex::PanexEvent& event) { onEvent(jsonOf(event)); });
}

std::unique_ptr<panex::PanexSSHAgentRegistration>
PanexClient::registerSSHAgent(const std::string& agentSocketPath, double timeout) const {
    return connection_.registerSSHAgent(agentSocketPath, timeout);
}

void PanexClient::reportAgent(const std::string& pane, const std::string& source,
                              const std::string& agent, const std::string& state,
                              const std::optional<std::string>& agentSessionID) const {
    // connection_ takes no part here; the socket path is handed over so that the command addresses
    // the same multiplexer.
    panex::PanexCLI::reportAgent(pane, source, agent, state, agentSessionID, socketPath_,
                                 std::nullopt);
}

} // namespace tolvan
