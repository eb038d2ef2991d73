// Server-level methods: ping, manifests, notifications and window titles (no client window is
// attached to this stand-in), SSH agent registration, stopping, and terminal observation.

#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

#include <atomic>
#include <cstdlib>

namespace panexsim {

namespace {

/// Streams a pane's terminal after the reply: a full frame now, then its output as it comes.
void observe(Call& c, Pane& p) {
    auto observer = std::make_shared<Subscriber>();
    observer->push(PanexJSON::object({{"type", "terminal.frame"},
                                      {"full", true},
                                      {"width", p.screen->cols()},
                                      {"height", p.screen->rows()},
                                      {"raw", p.screen->redrawBytes()}}));
    p.observers.push_back(observer);
    // Whoever watches the pane's terminal sees how its turn ended.
    c.model.markSeen(p);
    c.reply.stream = observer;
    c.reply.onClose = [observer] { observer->close(); };
}

// The protocol the ping tells: PANEX_SIM_PROTOCOL when it holds a number, so that a test can
// stand in for an older or newer multiplexer; the requests are answered as before either way.
int pingProtocol() {
    const char* told = std::getenv("PANEX_SIM_PROTOCOL");
    if (!told || !*told)
        return kSimProtocol;
    char* end = nullptr;
    const long protocol = std::strtol(told, &end, 10);
    return *end == '\0' && protocol > 0 && protocol < 1000 ? static_cast<int>(protocol)
                                                           : kSimProtocol;
}

} // namespace

void registerServerMethods(MethodTable& t) {
    t["ping"] = [](Call&) {
        return PanexJSON::object(
            {{"type", "pong"},
             {"protocol", pingProtocol()},
             {"version", kSimVersion},
             {"capabilities", PanexJSON::object({{"endpoint_protocol_generation", 1},
                                                 {"health_check", true},
                                                 {"live_handoff", true},
                                                 {"ssh_agent_registration", true}})}});
    };
    t["server.agent_manifests"] = [](Call&) {
        PanexJSON::Array manifests;
        for (const char* agent : {"agy", "claude", "codex", "gemini", "grok", "opencode", "pi"}) {
            manifests.push_back(PanexJSON::object({{"agent", agent},
                                                   {"local_override_shadowing_remote", false},
                                                   {"source", "builtin"},
                                                   {"source_kind", "builtin"}}));
        }
        return PanexJSON::object({{"type", "agent_manifest_status"}, {"manifests", manifests}});
    };
    t["notification.show"] = [](Call& c) {
        c.params.str("title");
        c.params.optStr("body");
        c.params.optStr("position");
        c.params.optStr("sound");
        // No client window is attached to this server, so nothing can show the toast.
        return PanexJSON::object(
            {{"type", "notification_show"}, {"reason", "no_foreground_client"}, {"shown", false}});
    };
    t["client.window_title.set"] = [](Call& c) {
        c.params.str("title");
        return PanexJSON::object({{"type", "client_window_title"},
                                  {"changed", false},
                                  {"reason", "no_foreground_client"}});
    };
    t["client.window_title.clear"] = [](Call&) {
        return PanexJSON::object({{"type", "client_window_title"},
                                  {"changed", false},
                                  {"reason", "no_foreground_client"}});
    };
    t["server.ssh_agent.register"] = [](Call& c) {
        c.params.str("socket_path");
        // The registration lives as long as this connection does.
        c.reply.holdOpen = true;
        return PanexJSON::object({{"type", "ok"}});
    };
    t["server.stop"] = [](Call& c) {
        c.reply.stopServer = true;
        return PanexJSON::object({{"type", "ok"}});
    };
    // Private to panex-sim's own "terminal session observe" verb: streams the pane's frames.
    t["panex_sim.terminal.observe"] = [](Call& c) {
        auto paneId = c.params.str("pane_id");
        const std::optional<std::int64_t> cols = c.params.optInt("cols");
        const std::optional<std::int64_t> rows = c.params.optInt("rows");
        std::lock_guard lock(c.model.mutex);
        Pane& pane = c.model.pane(paneId);
        // An observer that says how large it shows the pane is a client of that size: the
        // pane's tab is laid out for it before the first frame, so that frame is drawn at it.
        if (cols && rows && *cols > 0 && *rows > 0 &&
            c.model.showPaneAt(pane, static_cast<int>(std::min<std::int64_t>(*cols, 10000)),
                               static_cast<int>(std::min<std::int64_t>(*rows, 10000))))
            c.model.emit(
                PanexJSON::object({{"type", "layout_updated"},
                                   {"layout", layoutSnapshot(c.model, c.model.tab(pane.tabId))}}));
        observe(c, pane);
        return PanexJSON::object({{"type", "ok"}});
    };
    // An active client-shell surface shows the focused pane: its frames follow the reply.
    t["client_shell.surface.set"] = [](Call& c) {
        auto active = c.params.optBool("active");
        if (!active)
            throw SimError("invalid_params", "missing parameter \"active\"");
        static std::atomic<std::int64_t> projectionRevision{0};
        std::lock_guard lock(c.model.mutex);
        if (*active) {
            if (Pane* focused = c.model.focusedPane())
                observe(c, *focused);
        }
        return PanexJSON::object({{"type", "client_shell_surface_set"},
                                  {"active", *active},
                                  {"projection_revision", ++projectionRevision}});
    };
}

} // namespace panexsim
