// Many agent panes and many subscribed clients under a storm of status changes: the daemon keeps
// up, every client (a stalled one included, once it reads again) ends on the final state, and the
// daemon's memory stays bounded because a feed keeps only the newest snapshot for a slow client.

#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <thread>

using namespace tolvan;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const char* const states[] = {"idle", "working", "done"};

/// The last status reported for pane number n (1-based): every status occurs, neighbours differ.
std::string finalState(int n) {
    return states[n % 3];
}

/// A resident-set figure of a process from /proc, in kB ("VmRSS" or "VmHWM").
long memoryOf(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

/// The panes by number (1-based), from the multiplexer's list.
std::map<std::string, int> paneNumbers(simtest::SimProcess& sim) {
    std::map<std::string, int> out;
    panex::PanexJSON list = sim.call("pane.list", panex::PanexJSON::Object{});
    if (const panex::PanexJSON* panes = list.member("panes"); panes && panes->asArray())
        for (const panex::PanexJSON& pane : *panes->asArray())
            if (const panex::PanexJSON* id = pane.member("pane_id"); id && id->asString())
                out.emplace(*id->asString(), static_cast<int>(out.size()) + 1);
    return out;
}

/// Each agent pane's status as the multiplexer itself has it now.
std::map<std::string, std::string> statusesIn(simtest::SimProcess& sim) {
    std::map<std::string, std::string> out;
    panex::PanexJSON list = sim.call("agent.list", panex::PanexJSON::Object{});
    if (const panex::PanexJSON* agents = list.member("agents"); agents && agents->asArray())
        for (const panex::PanexJSON& agent : *agents->asArray()) {
            const panex::PanexJSON* id = agent.member("pane_id");
            const panex::PanexJSON* status = agent.member("agent_status");
            if (id && id->asString() && status && status->asString())
                out.emplace(*id->asString(), *status->asString());
        }
    return out;
}

bool showsFinalState(const MachineSnapshot& snapshot,
                     const std::map<std::string, std::string>& final) {
    if (snapshot.agents.size() != final.size())
        return false;
    for (const PanexAgent& agent : snapshot.agents) {
        auto status = final.find(agent.paneID);
        if (status == final.end() || agent.status.text() != status->second)
            return false;
    }
    return true;
}

void report(panex::PanexConnection& panex, const std::string& id, int pane,
            const std::string& state, std::int64_t seq) {
    panex.call("pane.report_agent",
               panex::PanexJSON::object({{"pane_id", id},
                                         {"source", "panex:claude"},
                                         {"agent", "claude"},
                                         {"state", state},
                                         {"agent_session_id", "load-" + std::to_string(pane)},
                                         {"seq", seq}}),
               10);
}

} // namespace

TEST(LoadEndToEnd, EveryClientEndsOnTheFinalStateOfAStorm) {
    // Forty panes keep this cheap under the sanitizers; the benchmark (bench/EndToEndBench.cpp)
    // runs the full two hundred.
    constexpr int panes = 40;
    constexpr int clients = 20;
    constexpr int stormers = 8;
    const milliseconds storm(1500);

    std::vector<e2e::PaneSpec> specs;
    for (int n = 1; n <= panes; ++n)
        specs.push_back({"pane" + std::to_string(n), {"/bin/cat"}});
    e2e::System system(specs, 1, 10);
    e2e::Daemon& daemon = system.daemon();
    panex::PanexConnection panex = system.sim().connection();
    std::map<std::string, int> numbers;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            try {
                numbers = paneNumbers(system.sim());
            } catch (const std::exception&) {
            }
            return numbers.size() == static_cast<std::size_t>(panes);
        },
        std::chrono::seconds(120)))
        << numbers.size() << " panes";
    std::vector<std::string> ids(panes + 1);
    for (const auto& [id, n] : numbers)
        ids[static_cast<std::size_t>(n)] = id;
    for (int n = 1; n <= panes; ++n)
        report(panex, ids[n], n, "idle", 1);
    daemon.start();

    DaemonClient client(daemon.socket());
    std::vector<std::unique_ptr<e2e::EventPump>> pumps;
    for (int c = 0; c < clients - 1; ++c)
        pumps.push_back(std::make_unique<e2e::EventPump>(client.subscribe(std::nullopt)));
    // One client subscribes and then reads nothing until the storm is over.
    auto stalled = LineSocket::connect(daemon.socket());
    stalled->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return client.snapshot().agents.size() == static_cast<std::size_t>(panes); },
        std::chrono::seconds(60)));
    const long before = memoryOf(daemon.pid(), "VmRSS");

    // The storm: every pane changes status every few milliseconds, then settles on its final
    // status.
    std::atomic<std::int64_t> reports{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < stormers; ++t)
        threads.emplace_back([&, t] {
            panex::PanexConnection mine = system.sim().connection();
            std::int64_t seq = 10;
            const auto end = Clock::now() + storm;
            // A few rounds at least, however slowly a loaded machine takes the reports.
            for (int round = 0; round < 3 || Clock::now() < end; ++round)
                for (int n = 1 + t; n <= panes; n += stormers) {
                    report(mine, ids[n], n, states[(n + round) % 3], ++seq);
                    ++reports;
                }
            for (int n = 1 + t; n <= panes; n += stormers)
                report(mine, ids[n], n, finalState(n), ++seq + 1000000);
        });
    for (auto& thread : threads)
        thread.join();
    const auto settled = Clock::now();
    // The final state is the multiplexer's own (it keeps a finished turn "done" through a later
    // "idle" report).
    const std::map<std::string, std::string> final = statusesIn(system.sim());
    ASSERT_EQ(final.size(), static_cast<std::size_t>(panes));

    // The stalled client reads again once every other client is on the final state, but no
    // later than the daemon allows: it gives up a client whose writes stay blocked for
    // `clientWriteTimeout`, and a loaded machine may take longer than that to settle.
    std::atomic<bool> othersSeen{false};
    struct StalledReading {
        bool dropped = false, saw = false;
        std::size_t snapshots = 0;
    };
    auto stalledReading = std::async(std::launch::async, [&] {
        const auto latest =
            settled + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(TolvanDaemon::clientWriteTimeout * 2 / 3));
        while (!othersSeen && Clock::now() < latest)
            std::this_thread::sleep_for(milliseconds(50));
        StalledReading reading;
        stalled->setReadTimeout(90);
        while (!reading.saw) {
            auto line = stalled->readJSON();
            if (!line) {
                reading.dropped = true;
                break;
            }
            if (line->stringMember("event") && *line->stringMember("event") == "snapshot") {
                ++reading.snapshots;
                reading.saw =
                    showsFinalState(MachineSnapshot::decode(*line->member("snapshot")), final);
            }
        }
        return reading;
    });

    // Every subscriber's last pushed snapshot shows the final state.
    for (std::size_t c = 0; c < pumps.size(); ++c) {
        bool seen = false;
        std::optional<MachineSnapshot> last;
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        while (!seen && Clock::now() < deadline) {
            auto event = pumps[c]->next(milliseconds(500));
            if (!event || !event->stringMember("event") ||
                *event->stringMember("event") != "snapshot")
                continue;
            last = MachineSnapshot::decode(*event->member("snapshot"));
            seen = showsFinalState(*last, final);
        }
        if (!seen) {
            std::string differences;
            MachineSnapshot now = client.snapshot();
            for (const PanexAgent& agent : now.agents)
                if (agent.status.text() != final.at(agent.paneID))
                    differences += " " + agent.paneID + "=" + std::string(agent.status.text());
            FAIL() << "client " << c << " never saw the final state; the daemon has "
                   << now.agents.size() << " agents, these differ:" << differences;
        }
    }
    const auto allSeen = Clock::now();
    othersSeen = true;
    const StalledReading stalledRead = stalledReading.get();
    ASSERT_FALSE(stalledRead.dropped) << "the stalled client was dropped";
    const std::size_t stalledSnapshots = stalledRead.snapshots;
    const long after = memoryOf(daemon.pid(), "VmRSS");
    const long peak = memoryOf(daemon.pid(), "VmHWM");
    std::cout << "load: " << reports.load() << " status reports in " << storm.count() << " ms; all "
              << clients << " clients on the final state "
              << std::chrono::duration_cast<milliseconds>(allSeen - settled).count()
              << " ms after the storm; the stalled client read " << stalledSnapshots
              << " snapshots; tolvand resident " << before / 1024 << " MB before, " << after / 1024
              << " MB after, " << peak / 1024 << " MB at most" << std::endl;
    // Bounded: the storm's thousands of snapshots are not kept for the client that did not read.
    EXPECT_LT(stalledSnapshots, static_cast<std::size_t>(reports.load()) / 4);
    EXPECT_LT(after, before + 512 * 1024);
}
