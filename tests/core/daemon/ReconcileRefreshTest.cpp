// The daemon's reconcile refresh over panex-sim with scripted agents and no event subscription:
// every change below reaches the daemon only through a refresh. A machine at rest answers the
// refresh with the session it read before and records nobody wrote, and the refresh then
// neither decodes the session nor looks at each record again; each case checks that it still
// finds what changed.

#include "SessionRecordFile.hpp"
#include "agentkit/PerfCounters.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "panex-sim/AgentScene.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tolvan;

namespace {

std::optional<AttentionItem> itemOf(const MachineSnapshot& snapshot, const std::string& pane) {
    for (const AttentionItem& item : snapshot.queue)
        if (item.card.paneID == pane)
            return item;
    return std::nullopt;
}

const PanexAgent* agentOf(const MachineSnapshot& snapshot, const std::string& pane) {
    for (const PanexAgent& agent : snapshot.agents)
        if (agent.paneID == pane)
            return &agent;
    return nullptr;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The record's last line saying `said`, made the line after it saying `text` instead: a new
/// message of the agent, as Claude Code appends one.
std::string nextMessage(const std::string& record, const std::string& said, const std::string& text,
                        int serial) {
    std::string line;
    std::istringstream lines(record);
    for (std::string each; std::getline(lines, each);)
        if (each.find(said) != std::string::npos)
            line = each;
    if (line.empty())
        return "";
    line.replace(line.find(said), said.size(), text);
    // Its own identity, following the line it was made from.
    const std::string key = "\"uuid\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    const std::string parent = line.substr(at + key.size(), 36);
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", serial);
    line.replace(at + key.size(), 36, uuid);
    const std::string parentKey = "\"parentUuid\":";
    const std::size_t p = line.find(parentKey);
    const std::size_t end = line.find(',', p);
    line.replace(p + parentKey.size(), end - p - parentKey.size(), "\"" + parent + "\"");
    return line + "\n";
}

class ReconcileRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        scene = std::make_unique<simtest::AgentScene>(
            std::vector<std::string>{"works-and-finishes", "works-and-finishes"}, 20);
        ::setenv("TOLVAN_DATA_DIR", scene->file("data").c_str(), 1);
        engine = std::make_shared<AttentionEngine>(
            std::make_shared<const PanexClient>(scene->sim().socket()), "testbox", QueueOptions{},
            nullptr, builtInAgentExtensions(scene->folder()));
        engine->options.finishedAfterSeconds = 0;
        // Never started: no events, no reconcile loop of its own; the test refreshes.
        daemon = TolvanDaemon::make(engine, scene->file("d.sock"));
    }
    void TearDown() override {
        daemon.reset();
        engine.reset();
        scene.reset();
        ::unsetenv("TOLVAN_DATA_DIR");
    }

    /// Refreshes until `wanted` holds of the snapshot (bounded far beyond a refresh's time).
    std::optional<MachineSnapshot>
    refreshUntil(const std::function<bool(const MachineSnapshot&)>& wanted) {
        std::optional<MachineSnapshot> seen;
        const bool held = simtest::waitUntil(
            [&] {
                seen = daemon->refresh();
                return seen && wanted(*seen);
            },
            std::chrono::seconds(20));
        return held ? seen : std::nullopt;
    }

    std::unique_ptr<simtest::AgentScene> scene;
    std::shared_ptr<AttentionEngine> engine;
    std::shared_ptr<TolvanDaemon> daemon;
};

constexpr const char* lastSaid =
    "The test now waits on a deadline instead of sleeping; all three timeout tests pass.";

TEST_F(ReconcileRefresh, FindsEveryChangeOfAMachineAtRest) {
    std::optional<MachineSnapshot> settled = refreshUntil([](const MachineSnapshot& s) {
        if (s.agents.size() != 2)
            return false;
        for (const PanexAgent& agent : s.agents) {
            auto item = itemOf(s, agent.paneID);
            if (!item || item->card.lastMessage != lastSaid)
                return false;
        }
        return true;
    });
    ASSERT_TRUE(settled);
    const std::string first = settled->agents[0].paneID;
    const std::string second = settled->agents[1].paneID;
    const std::string record =
        daemontest::sessionRecordFile(scene->folder(), *agentOf(*settled, first));
    ASSERT_FALSE(record.empty());
    std::optional<std::string> extra;

    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool(const MachineSnapshot&)> seen;
    };
    int serial = 0;
    auto report = [&](const std::string& pane, const std::string& state) {
        const PanexAgent* agent = agentOf(*daemon->snapshot(), pane);
        ASSERT_TRUE(agent);
        scene->sim().call(
            "pane.report_agent",
            panex::PanexJSON::object({{"pane_id", pane},
                                      {"source", "panex:claude"},
                                      {"agent", "claude"},
                                      {"state", state},
                                      {"agent_session_id", agent->sessionID.value_or("")}}));
    };
    auto isNow = [](const std::string& pane, panex::AgentStatus::Case status) {
        return [pane, status](const MachineSnapshot& s) {
            const PanexAgent* agent = agentOf(s, pane);
            return agent && agent->status.kind == status;
        };
    };
    auto says = [](const std::string& pane, const std::string& text) {
        return [pane, text](const MachineSnapshot& s) {
            auto item = itemOf(s, pane);
            return item && item->card.lastMessage == text;
        };
    };
    const std::vector<Case> cases = {
        {"a record that grew",
         [&] {
             std::ofstream(record, std::ios::app)
                 << nextMessage(readAll(record), lastSaid, "Appended while at rest.", ++serial);
         },
         says(first, "Appended while at rest.")},
        {"a record written anew in its place",
         [&] {
             const std::string text =
                 readAll(record) + nextMessage(readAll(record), lastSaid, "Saved anew.", ++serial);
             std::ofstream(record + ".tmp") << text;
             std::filesystem::rename(record + ".tmp", record);
         },
         says(first, "Saved anew.")},
        {"a record grown by one byte in the same second",
         [&] {
             // The line's text is one letter longer than the last one: only its size tells.
             std::ofstream(record, std::ios::app)
                 << nextMessage(readAll(record), lastSaid, "Saved anew!!", ++serial);
         },
         says(first, "Saved anew!!")},
        {"a status no event told", [&] { report(second, "working"); },
         isNow(second, panex::AgentStatus::Case::working)},
        {"a status as long as the one before", [&] { report(second, "blocked"); },
         isNow(second, panex::AgentStatus::Case::blocked)},
        {"a pane that appears",
         [&] {
             panex::PanexJSON reply = scene->sim().call(
                 "pane.split",
                 panex::PanexJSON::object({{"pane_id", second},
                                           {"direction", "down"},
                                           {"command", panex::PanexJSON::array({"/bin/cat"})}}));
             extra = *reply.member("pane")->member("pane_id")->asString();
         },
         [&](const MachineSnapshot& s) { return s.agents.size() == 3; }},
        {"a pane that goes",
         [&] {
             scene->sim().call("pane.close", panex::PanexJSON::object({{"pane_id", *extra}}));
         },
         [&](const MachineSnapshot& s) { return s.agents.size() == 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At rest first: the refresh takes the session read before and the records untouched.
        // (The agents' screens settle, and a finished turn becomes idle once looked at.)
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                const std::int64_t same = PerfCounters::shared().read(false)["snapshot.same"];
                return daemon->refresh() &&
                       PerfCounters::shared().read(false)["snapshot.same"] > same;
            },
            std::chrono::seconds(20)));
        c.change();
        std::optional<MachineSnapshot> after = refreshUntil(c.seen);
        ASSERT_TRUE(after) << "the refresh did not find " << c.name;
    }
}

} // namespace
