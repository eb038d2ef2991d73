// One request line into the stand-in multiplexer's request handler, against a session of one
// workspace with two panes that run no programs. Whatever the line, the handler must answer
// with exactly one reply object carrying either "result" or "error"; no line may reach an
// internal error; and every result must decode as the result type of the method it answers,
// since that is how the project's client will read it.

#include "Model.hpp"
#include "RequestHandler.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

/// Decodes `result` as the Result of the request type whose method is `method`; false when none
/// of the types answers that method. A decoding failure is a fault: abort.
template <typename... Requests>
bool decodeAsResultOf(std::string_view method, const panex::PanexJSON& result) {
    bool known = false;
    auto one = [&]<typename R>() {
        if (known || panex::rawValue(R::method) != method)
            return;
        known = true;
        try {
            (void)panex::decodeValue<typename R::Result>(result);
        } catch (const panex::PanexDecodingError&) {
            std::abort();
        }
    };
    (one.template operator()<Requests>(), ...);
    return known;
}

bool decodeResult(std::string_view method, const panex::PanexJSON& result) {
    using namespace panex;
    return decodeAsResultOf<
        AgentExplainRequest, AgentFocusRequest, AgentGetRequest, AgentListRequest,
        AgentPromptRequest, AgentReadRequest, AgentRenameRequest, AgentSendKeysRequest,
        AgentStartRequest, AgentWaitRequest, ClientWindowTitleClearRequest,
        ClientWindowTitleSetRequest, ClientShellSurfaceSetRequest, EventsSubscribeRequest,
        EventsWaitRequest, LayoutApplyRequest, LayoutExportRequest, NotificationShowRequest,
        PaneClearRequest, PaneClearAgentAuthorityRequest, PaneCloseRequest, PaneCurrentRequest,
        PaneFocusRequest, PaneGetRequest, PaneLayoutRequest, PaneListRequest, PaneMoveRequest,
        PaneResizeRequest, PaneSwapRequest, PaneZoomRequest, LayoutSetSplitRatioRequest,
        TabMoveRequest, WorkspaceMoveRequest, PaneProcessInfoRequest, PaneReadRequest,
        PaneReleaseAgentRequest, PaneRenameRequest, PaneReportAgentRequest,
        PaneReportAgentSessionRequest, PaneReportMetadataRequest, PaneSendInputRequest,
        PaneSendKeysRequest, PaneSendTextRequest, PaneSplitRequest, PaneWaitForOutputRequest,
        PingRequest, ServerAgentManifestsRequest, ServerSshAgentRegisterRequest, ServerStopRequest,
        SessionSnapshotRequest, TabCloseRequest, TabCreateRequest, TabFocusRequest, TabGetRequest,
        TabListRequest, TabRenameRequest, WorkspaceCloseRequest, WorkspaceCreateRequest,
        WorkspaceFocusRequest, WorkspaceGetRequest, WorkspaceListRequest, WorkspaceRenameRequest,
        WorkspaceReportMetadataRequest, IntegrationInstallRequest, IntegrationListRequest,
        IntegrationUninstallRequest, PluginActionInvokeRequest, PluginActionListRequest,
        PluginDisableRequest, PluginEnableRequest, PluginListRequest, PluginLogListRequest,
        PluginUnlinkRequest, ProductAnnouncementDismissRequest, ReleaseNotesDismissRequest,
        ServerLiveHandoffRequest, ServerReloadAgentManifestsRequest, ServerReloadConfigRequest>(
        method, result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    panexsim::ModelOptions options;
    options.spawnPrograms = false;
    options.maxWaitMs = 0;
    options.areaCols = 40;
    options.areaRows = 12;
    panexsim::Model model(options);
    {
        std::lock_guard lock(model.mutex);
        auto& ws = model.createWorkspace(std::string("fuzz"), "/", {}, true);
        auto& pane = model.pane(model.tab(ws.tabIds.front()).focusedPaneId);
        model.splitPane(pane, "right", 0.5, panexsim::PaneStart{}, false);
    }
    panexsim::RequestHandler handler(model);
    std::string_view line(reinterpret_cast<const char*>(data), size);
    panexsim::Reply reply = handler.handleLine(line);
    const panex::PanexJSON* result = reply.line.member("result");
    const panex::PanexJSON* error = reply.line.member("error");
    if ((result == nullptr) == (error == nullptr))
        std::abort();
    if (error) {
        const panex::PanexJSON* code = error->member("code");
        if (!code || !error->member("message") || !code->asString() ||
            *code->asString() == "internal_error")
            std::abort();
    }
    if (result) {
        // A result means the line parsed as an object with a string method.
        panex::PanexJSON request = panex::PanexJSON::parse(line);
        const std::string& method = *request.member("method")->asString();
        if (!decodeResult(method, *result) && method.rfind("panex_sim.", 0) != 0)
            std::abort(); // answered a method the client has no type for
    }
    if (reply.onClose)
        reply.onClose();
    model.shutdown();
    return 0;
}
