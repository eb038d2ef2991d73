#pragma once
// A fleet linked to a scripted daemon for the agent swap's tests: machine "A" with a claude
// agent in p1, a shell in p2 and an agent of no known kind in p3; every command the daemon gets
// is kept, and answered with the replies the test gives. Remembered values live in memory.

#include "app/ScriptedDaemon.hpp"
#include "app/agents/AgentsController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace agentswaptest {

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

inline PanexAgent agentIn(const std::string& pane, const std::string& kind, bool shell = false) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = kind;
    agent.shell = shell;
    agent.sessionID = "session-" + pane;
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    return agent;
}

/// p1 runs claude, p2 a shell, p3 an agent of no known kind.
inline MachineSnapshot snapshot() {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    s.agents = {agentIn("p1", "claude"), agentIn("p2", "", true), agentIn("p3", "mystery")};
    return s;
}

/// A fleet linked to a daemon that answers each command with the replies `reply` gives (none:
/// the command waits).
struct Rig {
    TempDir dir;
    std::unique_ptr<ScriptedDaemon> daemon;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::unique_ptr<Fleet> fleet;
    std::mutex lock;
    std::function<std::vector<CommandReply>(const Command&)> reply; // lock
    std::vector<Command> commands;                                  // lock

    explicit Rig(bool recoverable = true) {
        daemon = std::make_unique<ScriptedDaemon>(dir.path() + "/d.sock");
        daemon->grant = JSON::object({{"commands", true},
                                      {"durable_commands", true},
                                      {"recoverable_agent_swap", recoverable}});
        JSON pushed = snapshot().encode();
        daemon->onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        daemon->onLine = [this](ScriptedDaemon&, LineSocket& client, const JSON& line) {
            const auto* method = line.stringMember("method");
            if (!method || *method != "command")
                return;
            Command command = Command::decode(*line.member("params"));
            std::vector<CommandReply> replies;
            {
                std::lock_guard guard(lock);
                commands.push_back(command);
                if (reply)
                    replies = reply(command);
            }
            for (const CommandReply& r : replies)
                client.writeJSON(JSON::Object{{"event", "command"}, {"reply", r.encode()}});
        };
        daemon->start();
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->presence.linksOutput = [](const std::string&) {};
        fleet->useDefaults(defaults);
        AgentsController(*fleet).showRememberedAgentSwap();
        fleet->add("A", Endpoint::local(daemon->socket()));
        EXPECT_TRUE(main->runUntil(
            [&] { return fleet->machine("A")->connected() && fleet->machine("A")->snapshot(); },
            10));
    }
    // The daemon's threads use the members below it: they stop before those go.
    ~Rig() {
        fleet.reset();
        daemon.reset();
    }
    void answer(std::function<std::vector<CommandReply>(const Command&)> replies) {
        std::lock_guard guard(lock);
        reply = std::move(replies);
    }
    /// Every command answered at once with one reply made from the result or the error.
    void answerWith(std::optional<JSON> result, std::optional<std::string> error = std::nullopt) {
        answer([=](const Command& c) {
            return std::vector<CommandReply>{
                {c.id, error ? CommandReply::Status::failed : CommandReply::Status::done, result,
                 error}};
        });
    }
    std::vector<Command> sent() {
        std::lock_guard guard(lock);
        return commands;
    }
    /// Runs until the outbox is empty (every step answered).
    void settle() {
        EXPECT_TRUE(main->runUntil([&] { return fleet->outbox().entries.empty(); }, 10));
    }
    std::optional<AgentSwapReview> stored() { return AgentSwapReview::load(*defaults); }
    std::string error(const std::string& pane) {
        auto found = fleet->prompts.messageErrors().find({"A", pane});
        return found == fleet->prompts.messageErrors().end() ? "" : found->second;
    }
};

/// A prepared review of pane `pane` of A, Claude Code to Codex, whose message is "m".
inline AgentSwapReview review(const std::string& id, const std::string& pane = "p1") {
    AgentSwapReview r;
    r.id = r.preparation = id;
    r.machine = "A";
    r.pane = pane;
    r.source = "Claude Code";
    r.target = "Codex";
    r.message = "m";
    return r;
}

} // namespace agentswaptest
