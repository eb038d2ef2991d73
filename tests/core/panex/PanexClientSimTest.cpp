// PanexClient end to end against the stand-in multiplexer: a session started and deleted through
// the command line, a scripted agent asking a question, and the client's reads, keys, prompts,
// pass-through requests and event subscriptions.

#include "core/panex/PanexClient.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLineSocket.hpp"
#include "panexkit/generated/PanexTypesEvents.hpp"
#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>

using namespace tolvan;

#ifdef PANEX_SIM_BIN

namespace {

/// Polls `condition` every 50 ms until it holds or `seconds` pass. The stand-in runs real
/// processes in real terminals, so these waits are on another program, not on a clock.
template <typename Condition> bool waitFor(Condition condition, double seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        try {
            if (condition())
                return true;
        } catch (const std::exception&) {
            // not ready yet
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

/// Sets a process environment variable for the test's lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// A private home folder (so the session's socket and anything the stand-in writes stay in
/// /tmp), the stand-in found through PANEX_BIN_PATH, and one session served from it.
class SimSession : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pmsXXXXXX";
        home_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(home_ + "/work");
        variables_.emplace_back("HOME", home_);
        variables_.emplace_back("PANEX_BIN_PATH", PANEX_SIM_BIN);
        for (const char* name : {"PANEX_SOCKET_PATH", "PANEX_SESSION", "PANEX_CONFIG_PATH"})
            variables_.emplace_back(name, std::nullopt);
        environment_ = processEnvironment();
        environment_["PANEX_SIM_SPEED"] = "8";
        environment_["TOLVAN_RECORDS_HOME"] = home_ + "/records";

        server_ = PanexClient::startSession(session, environment_);
        client_.emplace(PanexClient::resolveSocketPath(session, environment_), environment_);
        ASSERT_TRUE(waitFor([&] { return client_->ping().member("protocol") != nullptr; }))
            << "the stand-in did not come up on " << client_->socketPath();
    }

    void TearDown() override {
        PanexClient::deleteSession(session);
        if (server_) {
            if (!waitFor([&] { return !server_->isRunning(); }, 5))
                server_->terminate();
            server_->wait();
        }
        std::filesystem::remove_all(home_);
    }

    /// A new workspace whose shell runs in the private work folder; returns its root pane.
    std::string newWorkspace(const std::string& label) {
        JSON created = client_->request(
            "workspace.create", JSON::object({{"label", label}, {"cwd", home_ + "/work"}}), 10);
        return *created.member("root_pane")->stringMember("pane_id");
    }

    std::optional<PanexAgent> agentIn(const std::string& pane) {
        for (const PanexAgent& agent : client_->agents())
            if (agent.paneID == pane)
                return agent;
        return std::nullopt;
    }

    bool screenShows(const std::string& pane, const std::string& text) {
        return client_->read(pane, "visible", std::nullopt, "text").find(text) != std::string::npos;
    }

    static constexpr const char* session = "e2e";
    std::string home_;
    std::list<ScopedVariable> variables_;
    Environment environment_;
    std::unique_ptr<Process> server_;
    std::optional<PanexClient> client_;
};

} // namespace

TEST_F(SimSession, AScriptedAgentIsListedReadAndAnswered) {
    std::string pane = newWorkspace("agents");
    // Start the scripted agent the way the new-task flow starts one, passed through by name.
    JSON start =
        JSON::object({{"pane_id", pane},
                      {"kind", PANEX_SIM_BIN},
                      {"name", "asker"},
                      {"args", JSON::array({"agent", "--scenario",
                                            std::string(PANEX_SIM_SCENARIOS) + "/question.json"})},
                      {"timeout_ms", 10000}});
    EXPECT_EQ(PanexClient::patience(start), 15);
    client_->request("agent.start", start, PanexClient::patience(start));

    ASSERT_TRUE(waitFor([&] {
        auto agent = agentIn(pane);
        return agent && agent->status.kind == panex::AgentStatus::Case::blocked;
    })) << client_->read(pane, "visible", std::nullopt, "text");
    PanexAgent agent = *agentIn(pane);
    EXPECT_EQ(agent.agent, "claude");
    EXPECT_EQ(agent.kind(), AgentKind::claude);
    EXPECT_EQ(agent.sessionSource, "panex:claude");
    EXPECT_TRUE(agent.sessionID.has_value());
    EXPECT_TRUE(agent.isAgent());

    ASSERT_TRUE(waitFor([&] { return screenShows(pane, "Which database"); }));
    EXPECT_FALSE(client_->read(pane, "visible", 5, "ansi").empty());

    // Choose the first option; the agent goes back to work and finishes its turn.
    client_->sendKeys(pane, {"Enter"});
    ASSERT_TRUE(waitFor([&] { return screenShows(pane, "Storage for SQLite is in place."); }))
        << client_->read(pane, "visible", std::nullopt, "text");
    ASSERT_TRUE(waitFor([&] {
        auto status = agentIn(pane)->status.kind;
        return status == panex::AgentStatus::Case::idle || status == panex::AgentStatus::Case::done;
    }));

    // A prompt on the finished agent starts its next turn.
    JSON prompted = client_->prompt(pane, "thanks");
    EXPECT_EQ(*prompted.member("agent")->stringMember("pane_id"), pane);
    EXPECT_TRUE(waitFor([&] { return screenShows(pane, "Noted: thanks"); }))
        << client_->read(pane, "visible", std::nullopt, "text");
}

TEST_F(SimSession, TextTypedIntoAShellComesBack) {
    std::string pane = newWorkspace("shell");
    client_->sendText(pane, "echo typed-$((40+2))");
    client_->sendKeys(pane, {"Enter"});
    EXPECT_TRUE(waitFor([&] {
        return client_->read(pane, "recent", 50, "text").find("typed-42") != std::string::npos;
    }));
    std::vector<PanexAgent> panes = client_->panes();
    auto shell = std::find_if(panes.begin(), panes.end(),
                              [&](const PanexAgent& row) { return row.paneID == pane; });
    ASSERT_NE(shell, panes.end());
    EXPECT_EQ(shell->shell, true);
    EXPECT_FALSE(shell->isAgent());

    std::vector<PanexWorkspace> workspaces = client_->workspaces();
    EXPECT_TRUE(
        std::any_of(workspaces.begin(), workspaces.end(),
                    [](const PanexWorkspace& workspace) { return workspace.label == "shell"; }));
    std::optional<PaneSize> size = client_->paneSize(pane);
    ASSERT_TRUE(size);
    EXPECT_GT(size->cols, 0);
    EXPECT_GT(size->rows, 0);
}

TEST_F(SimSession, SubscriptionsSeeFocusAndReportedStatuses) {
    std::string first = newWorkspace("one");
    std::string second = newWorkspace("two");
    std::vector<JSON> subscriptions = {
        JSON::object({{"type", "pane.focused"}}),
        JSON::object({{"type", "pane.agent_status_changed"}, {"pane_id", first}})};

    std::mutex mutex;
    std::shared_ptr<panex::PanexLineSocket> typedSocket, untypedSocket; // guarded by mutex
    std::vector<panex::PanexEvent> typed;                               // guarded by mutex
    std::vector<JSON> untyped;                                          // guarded by mutex
    auto run = [&](auto body) {
        return std::thread([body] {
            try {
                body();
            } catch (const std::exception&) {
                // closing the socket from the test ends the stream either way
            }
        });
    };
    std::thread typedThread = run([&] {
        client_->subscribeTyped(
            subscriptions,
            [&](const auto& socket) {
                std::lock_guard guard(mutex);
                typedSocket = socket;
            },
            [&](const panex::PanexEvent& event) {
                std::lock_guard guard(mutex);
                typed.push_back(event);
            });
    });
    std::thread untypedThread = run([&] {
        client_->subscribe(
            subscriptions,
            [&](const auto& socket) {
                std::lock_guard guard(mutex);
                untypedSocket = socket;
            },
            [&](const JSON& event) {
                std::lock_guard guard(mutex);
                untyped.push_back(event);
            });
    });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(mutex);
        return typedSocket && untypedSocket;
    }));
    // The subscription request is on its way once the socket is open; give the server its reply.
    ASSERT_TRUE(waitFor([&] {
        client_->focus(first);
        client_->focus(second);
        std::lock_guard guard(mutex);
        return !typed.empty() && !untyped.empty();
    }));

    client_->reportAgent(first, "tolvan-test", "codex", "working", "session-7");
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard guard(mutex);
        return std::any_of(untyped.begin(), untyped.end(), [](const JSON& event) {
            const auto* type = event.stringMember("type");
            return type && *type == "pane_agent_status_changed";
        });
    }));
    std::optional<PanexAgent> reported = agentIn(first);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->agent, "codex");
    EXPECT_EQ(reported->status.kind, panex::AgentStatus::Case::working);
    EXPECT_EQ(reported->sessionID, "session-7");

    {
        std::lock_guard guard(mutex);
        typedSocket->close();
        untypedSocket->close();
    }
    typedThread.join();
    untypedThread.join();
    EXPECT_TRUE(std::any_of(typed.begin(), typed.end(), [](const panex::PanexEvent& event) {
        return std::holds_alternative<panex::PaneFocusedEvent>(event);
    }));
    EXPECT_TRUE(std::any_of(untyped.begin(), untyped.end(), [](const JSON& event) {
        const auto* type = event.stringMember("type");
        return type && *type == "pane_focused";
    }));
}

TEST_F(SimSession, UnknownMethodsNeverReachTheServer) {
    EXPECT_THROW(client_->request("pane.teleport", JSON::object({}), 10), panex::PanexError);
    // A known method the stand-in refuses comes back as the server's own error.
    try {
        client_->request("pane.read", JSON::object({{"pane_id", "nope"}, {"source", "visible"}}),
                         10);
        FAIL();
    } catch (const panex::PanexError& error) {
        EXPECT_NE(error.code(), "unknown_method");
    }
}

#endif
