// The fleet at rest: the requests it repeats ride on the machine's link (answered by id, with
// the daemon's failures, the link's end and their deadline), and over real tolvand and panex-sim,
// once linked, with the prompt mirror reading the selected pane and snapshots still arriving, it
// opens no connection beyond its link, starts no thread and rewrites no machine archive whose
// lasting content is unchanged, and tolvand answers the mirror without reading the pane again.

#include "app/CountedChannels.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/composer/PromptController.hpp"
#include "app/fleet/machines/FleetArchive.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace tolvan;
using apptest::ChannelCounts;
using apptest::CountedOpener;

namespace fleetatrest {

TEST(FleetLinkRequests, AnsweredByIdOnTheLinkWithTheDaemonsFailuresItsEndAndTheirDeadline) {
    apptest::TempDir dir;
    auto daemon = std::make_unique<apptest::ScriptedDaemon>(dir.path() + "/d.sock");
    daemon->grant = JSON::Object{{"commands", true}};
    daemon->onRequest = [](const JSON& request) {
        const JSON id = *request.member("id");
        std::string method(*request.stringMember("method"));
        if (method == "busy")
            return JSON(JSON::Object{
                {"id", id},
                {"error", JSON::Object{{"code", "agent_pane_busy"}, {"message", "pane busy"}}}});
        if (method == "bare")
            return JSON(JSON::Object{{"id", id}, {"error", JSON::Object{}}});
        if (method == "silent" || method == "held") // an answer to no request of the fleet's
            return JSON(JSON::Object{{"id", 999999}, {"result", "stray"}});
        return JSON(JSON::Object{{"id", id},
                                 {"result", request.member("params")->member("v")
                                                ? *request.member("params")->member("v")
                                                : JSON()}});
    };
    daemon->start();
    auto counts = std::make_shared<ChannelCounts>();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.openerFactory = [&](const Endpoint& endpoint) {
        return std::make_shared<CountedOpener>(endpoint.socketPath(), counts);
    };
    fleet.add("A", Endpoint::local(daemon->socket()));
    ASSERT_TRUE(main->runUntil([&] { return fleet.machine("A")->link != nullptr; }, 20));
    const int opened = counts->opened.load();

    struct Case {
        const char* method;
        double timeout;
        CallResult expected;
    };
    const std::vector<Case> cases{
        {"echo", 20, JSON(7)},
        {"busy", 20, PanexCallFailure{"pane busy", "agent_pane_busy"}},
        // A failure that says nothing shows its code.
        {"bare", 20, PanexCallFailure{"error", "error"}},
        {"silent", 0.3, PanexCallFailure{"request timed out", std::nullopt}},
    };
    std::map<std::string, CallResult> results;
    for (const Case& c : cases)
        FleetCalls(fleet).linkRequest("A", c.method, JSON::Object{{"v", 7}}, c.timeout,
                                      [&, method = std::string(c.method)](const CallResult& r) {
                                          EXPECT_FALSE(results.contains(method)) << "twice";
                                          results.emplace(method, r);
                                      });
    ASSERT_TRUE(main->runUntil([&] { return results.size() == cases.size(); }, 20));
    for (const Case& c : cases)
        EXPECT_EQ(results.at(c.method), c.expected) << c.method;
    EXPECT_EQ(counts->opened.load(), opened) << "requests opened connections";
    EXPECT_EQ(fleet.machine("A")->calls->waiting(), 0u);

    // No machine, no request.
    std::optional<CallResult> unknown;
    FleetCalls(fleet).linkRequest("B", "echo", {}, 20, [&](const CallResult& r) { unknown = r; });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, CallResult(PanexCallFailure{"B is not connected", std::nullopt}));

    // The link ends with a request waiting: it fails with the closed socket's words at once.
    std::optional<CallResult> held;
    FleetCalls(fleet).linkRequest("A", "held", {}, 600, [&](const CallResult& r) { held = r; });
    main->runUntil([&] { return counts->count("held") > 0; }, 20);
    daemon.reset();
    ASSERT_TRUE(main->runUntil([&] { return held.has_value(); }, 20));
    EXPECT_EQ(*held, CallResult(PanexCallFailure{"socket closed", std::nullopt}));
}

TEST(FleetLinkRequests, ALinkWithoutCommandsGetsAOneShotCall) {
    apptest::TempDir dir;
    apptest::ScriptedDaemon daemon(dir.path() + "/d.sock");
    daemon.grant = JSON::Object{}; // a daemon from before commands on the link
    daemon.onCall = [](const JSON& request) { return *request.member("params")->member("v"); };
    daemon.start();
    auto counts = std::make_shared<ChannelCounts>();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.openerFactory = [&](const Endpoint& endpoint) {
        return std::make_shared<CountedOpener>(endpoint.socketPath(), counts);
    };
    fleet.add("A", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(main->runUntil([&] { return fleet.machine("A")->link != nullptr; }, 20));
    // No snapshot arrives, so nothing else calls the daemon meanwhile.
    const int opened = counts->opened.load();
    std::optional<CallResult> result;
    FleetCalls(fleet).linkRequest("A", "echo", JSON::Object{{"v", "old"}}, 20,
                                  [&](const CallResult& r) { result = r; });
    ASSERT_TRUE(main->runUntil([&] { return result.has_value(); }, 20));
    EXPECT_EQ(*result, CallResult(JSON("old")));
    EXPECT_EQ(counts->opened.load(), opened + 1);
}

TEST(FleetAtRest, NoNewConnectionThreadOrArchiveWriteWhileIdleWithTheMirrorRunning) {
    e2e::Scratch scenarios;
    e2e::writeFile(scenarios.path() + "/idle.json",
                   R"({"agent":"claude","title":"Idle","steps":[{"do":"finish"}]})");
    e2e::writeFile(scenarios.path() + "/idle-codex.json",
                   R"({"agent":"codex","title":"Idle","steps":[{"do":"finish"}]})");
    e2e::System system(
        {e2e::agentPane("one", scenarios.path() + "/idle.json"),
         e2e::agentPane("two", scenarios.path() + "/idle-codex.json"),
         e2e::agentPane("three", scenarios.path() + "/idle.json"),
         // Redraws the same character: new revisions and snapshots that
         // change nothing the archive keeps.
         e2e::PaneSpec{"ticker", {"/bin/sh", "-c", "while :; do printf '\\r.'; sleep 0.4; done"}}},
        4, 4);
    system.daemon().start();

    auto counts = std::make_shared<ChannelCounts>();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(system.dir() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(system.dir() + "/config.toml"), main, "here");
    fleet.commands.keepCommands(system.dir() + "/command-outbox.sqlite");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.openerFactory = [&](const Endpoint& endpoint) {
        return std::make_shared<CountedOpener>(endpoint.socketPath(), counts);
    };
    auto archive = std::make_shared<MachineArchive>(system.dir() + "/machines.json", 0.05);
    fleet.archive.keepMachines(archive);
    const std::string name = system.daemon().machine();
    fleet.add(name, Endpoint::local(system.daemon().socket()));

    // Every agent settled, one of them selected, the mirror reading it and the shown tab. An
    // agent has settled once its title and status line are seen too: on a loaded machine they
    // may come a look or two after its status, and their coming is a change the archive keeps.
    auto settled = [&] {
        MachineState* state = fleet.machine(name);
        if (!state || !state->link || !state->snapshot())
            return false;
        const MachineSnapshot& snapshot = *state->snapshot();
        int agents = 0;
        for (const PanexAgent& agent : snapshot.agents)
            if (agent.isAgent() &&
                (agent.status.kind == panex::AgentStatus::Case::idle ||
                 agent.status.kind == panex::AgentStatus::Case::done) &&
                agent.terminalTitle && snapshot.statusLines &&
                snapshot.statusLines->contains(agent.paneID))
                ++agents;
        return agents == 3;
    };
    ASSERT_TRUE(main->runUntil(settled, 60));
    std::optional<AgentRef> pane;
    for (const PanexAgent& agent : fleet.machine(name)->snapshot()->agents)
        if (agent.agent == "claude")
            pane = AgentRef{name, agent.paneID};
    ASSERT_TRUE(pane);
    fleet.show(*pane);
    PromptController(fleet).startPromptMirror();

    // Warm-up: a few snapshots and mirror passes, the archive written once at least.
    std::optional<Date> seen;
    int snapshots = 0;
    auto countSnapshots = [&] {
        const std::optional<Date>& taken = fleet.machine(name)->observedAt;
        if (taken != seen) {
            seen = taken;
            ++snapshots;
        }
    };
    auto mirrorReads = [&] {
        return counts->count("agent_prompt") + counts->count("editor.status");
    };
    ASSERT_TRUE(main->runUntil(
        [&] {
            countSnapshots();
            return snapshots >= 3 && mirrorReads() >= 4 && archive->writes() >= 1;
        },
        60));

    // The window: snapshots keep coming and the mirror keeps reading.
    const int opened = counts->opened.load();
    const int written = archive->writes();
    // What tolvand reads of the selected pane for the mirror, as the multiplexer counts its
    // connections (the other panes' screens are the daemon's looks, read when they move).
    auto paneReads = [&] {
        std::int64_t total = 0;
        for (const auto& [method, count] : system.sim().connections(pane->pane))
            if (method == "pane.read" || method == "pane.get")
                total += count;
        return total;
    };
    const std::int64_t panexReads = paneReads();
    const std::set<std::string> before = apptest::threadIDs();
    const std::size_t reads = mirrorReads();
    // The threads that start in the window, each named as it was when first seen: the fleet's
    // threads carry this process's name (a thread takes its starter's name) or a name of the
    // fleet's own; a thread some library names itself (a web engine's pool, left running by an
    // earlier test in the same process, starts and retires workers as it likes) is not the
    // fleet's.
    std::map<std::string, std::string> started;
    auto threadName = [](const std::string& path) {
        std::ifstream comm(path);
        std::string name;
        std::getline(comm, name);
        return name;
    };
    const std::string processName = threadName("/proc/self/comm");
    snapshots = 0;
    ASSERT_TRUE(main->runUntil(
        [&] {
            countSnapshots();
            for (const std::string& id : apptest::threadIDs())
                if (!before.contains(id) && !started.contains(id))
                    started[id] = threadName("/proc/self/task/" + id + "/comm");
            return snapshots >= 3 && mirrorReads() >= reads + 6;
        },
        60));
    EXPECT_EQ(counts->opened.load() - opened, 0) << "connections opened at rest";
    EXPECT_EQ(paneReads() - panexReads, 0) << "tolvand read an unchanged pane at rest";
    std::string fleets, others;
    for (const auto& [id, name] : started) {
        // One gone before it was read is counted: it may have been a short call of the fleet's.
        const bool fleet = name.empty() || name == processName || name.starts_with("tolvan.");
        (fleet ? fleets : others) += " " + id + ":" + (name.empty() ? "(ended)" : name);
    }
    EXPECT_TRUE(fleets.empty()) << "threads started at rest:" << fleets
                                << " (others, not counted:" << others << ")";
    EXPECT_EQ(archive->writes(), written) << "archive rewritten at rest";

    // Nothing is lost: a flush writes the newest snapshot the fleet holds.
    fleet.archive.flushMachines();
    std::optional<MachineArchive::Saved> saved = archive->load();
    ASSERT_TRUE(saved && saved->snapshots.contains(name));
    EXPECT_EQ(saved->snapshots.at(name), fleet.panexSnapshots().at(name));
    PromptController(fleet).stopPromptMirror();
}

} // namespace fleetatrest
