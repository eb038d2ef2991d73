/*
 * Lets the editor tests run the real methods against a scripted multiplexer. A call enters
 * DaemonEditorMethods, whose PanexClient sends its requests through a Unix socket to a LineServer,
 * and that server's worker thread runs FakeMultiplexer::handle. Tests change the panes with
 * setPane under the same mutex that handle takes. A second LineServer passes requests from other
 * processes, such as the shim, to the same methods object, so direct calls and socket calls share
 * one registry.
 */
#pragma once
// A stand-in multiplexer that knows a few panes (their agent sessions and screens) and a stand-in
// daemon socket serving the real editor methods over the real registry.

#include "LineServer.hpp"
#include "core/commands/CommandFixtures.hpp"
#include "core/editor/DaemonEditorMethods.hpp"
#include "core/editor/ExactPromptEditors.hpp"
#include "core/panex/PanexClient.hpp"
#include "core/plugins/AgentInputPlugin.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace tolvan::testing {

/// Reads a prompt box drawn as a line starting with "> ".
class BoxReader : public AgentInputPlugin {
public:
    std::string agentName() const override { return "claude"; }
    std::optional<std::string> readPrompt(const std::string& screen) const override {
        auto at = screen.find("> ");
        // No marker means no prompt box, which differs from an empty prompt: "working..." gives
        // nullopt, "> " gives an empty string and "> hello" gives "hello".
        if (at == std::string::npos)
            return std::nullopt;
        return screen.substr(at + 2);
    }
};

// The default kind "id" is the one that the editor methods accept; tests pass "path" to get a
// session that is refused.
inline JSON claudeSession(const std::string& id, const std::string& kind = "id") {
    return JSON::object(
        {{"agent", "claude"}, {"kind", kind}, {"source", "panex:claude"}, {"value", id}});
}

struct FakeMultiplexer {
    std::mutex mutex;
    std::map<std::string, JSON> sessions; // pane -> agent_session (null: none)
    std::map<std::string, std::string> screens;
    std::vector<std::vector<std::string>> sentKeys;
    // Atomic because it is raised before the mutex is taken and tests read it without the mutex.
    // Unknown methods and failing requests count too.
    std::atomic<int> requests{0};

    JSON handle(const std::string& method, const JSON& params) {
        ++requests;
        std::lock_guard<std::mutex> guard(mutex);
        const auto* pane = params.stringMember("pane_id");
        if (method == "session.snapshot") {
            JSON::Array panes;
            for (const auto& [id, session] : sessions) {
                JSON::Object entry{{"pane_id", id}};
                // A pane without an agent is still listed, but its agent_session key is left out
                // instead of being sent as null.
                if (!session.isNull())
                    entry.insert_or_assign("agent_session", session);
                panes.push_back(std::move(entry));
            }
            return JSON::object({{"snapshot", JSON::object({{"panes", panes}})}});
        }
        // This check comes after session.snapshot, the one request that names no pane. It also
        // ensures that the lookups by pane below find an existing session entry.
        if (!pane || !sessions.contains(*pane))
            throw panex::PanexError("pane_not_found", "no pane");
        if (method == "pane.get") {
            JSON::Object info{{"pane_id", *pane}};
            if (!sessions[*pane].isNull())
                info.insert_or_assign("agent_session", sessions[*pane]);
            return JSON::object({{"pane", info}});
        }
        if (method == "pane.read")
            return JSON::object({{"read", JSON::object({{"format", "ansi"},
                                                        {"pane_id", *pane},
                                                        {"revision", 1},
                                                        {"source", "visible"},
                                                        {"tab_id", "t1"},
                                                        {"text", screens[*pane]},
                                                        {"truncated", false},
                                                        {"workspace_id", "ws"}})}});
        if (method == "pane.send_keys") {
            std::vector<std::string> keys;
            for (const JSON& key : *params.arrayMember("keys"))
                keys.push_back(*key.asString());
            // Each request keeps its own list, so two keys in one request can be told from two
            // requests with one key each.
            sentKeys.push_back(keys);
            return JSON::Object{};
        }
        throw panex::PanexError("unknown_method", method);
    }
};

// The order of the members matters. The folder comes first because the socket paths lie in it, and
// the multiplexer precedes the server that calls it. Destruction runs in reverse, so daemonServer
// joins its threads while the methods and the registry still exist.
struct EditorHarness {
    TempFolder folder;
    FakeMultiplexer multiplexer;
    LineServer panexServer{folder.file("panex.sock"), [this](const std::string& m, const JSON& p) {
                               return multiplexer.handle(m, p);
                           }};
    PanexClient panex{folder.file("panex.sock")};
    ExactPromptEditors editors{ExactPromptEditors::defaultMaxTextBytes, 64, 64, 64};
    DaemonEditorMethods methods{
        DaemonEditorMethods::Services{&panex,
                                      &editors,
                                      folder.file("tolvand.sock"),
                                      std::string("/opt/tolvan/bin/tolvand"),
                                      folder.file("editor-settings"),
                                      std::make_shared<BoxReader>(),
                                      [](std::chrono::milliseconds) {
                                          // Sleeps one millisecond whatever time is asked for, so
                                          // that waits inside the methods pass quickly. It still
                                          // yields to the threads they wait for.
                                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                      },
                                      {},
                                      {}}};
    // Held by pointer and public, so that a test can stop the daemon's socket alone while the
    // multiplexer keeps answering.
    std::unique_ptr<LineServer> daemonServer = std::make_unique<LineServer>(
        folder.file("tolvand.sock"), [this](const std::string& method, const JSON& params) {
            const JSON::Object* object = params.asObject();
            // Parameters that are absent or not an object become an empty object, so the method
            // itself reports what is missing.
            return methods.call(method, object ? *object : JSON::Object{});
        });

    void setPane(const std::string& pane, JSON session, std::string screen = "") {
        // The server's threads may be reading both maps. One lock for the two writes keeps a
        // request from seeing the new session with the old screen.
        std::lock_guard<std::mutex> guard(multiplexer.mutex);
        multiplexer.sessions[pane] = std::move(session);
        multiplexer.screens[pane] = std::move(screen);
    }

    /// Calls a method the way a socket client would see it: the result, or the error's text.
    std::string failure(std::string_view method, JSON::Object params) {
        try {
            methods.call(method, params);
        } catch (const std::exception& error) {
            return error.what();
        }
        // Returned as text, so a call that wrongly succeeds shows up as a plain mismatch in the
        // caller's EXPECT_EQ.
        return "<no failure>";
    }
};

} // namespace tolvan::testing
