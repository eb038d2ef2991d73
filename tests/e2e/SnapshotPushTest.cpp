// What a subscriber receives for one change of an agent's status: the whole snapshot line once.
// The line is about a kilobyte per agent, so a second copy per change doubles what every link
// carries.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tolvan;
using Clock = std::chrono::steady_clock;

namespace {

void report(panex::PanexConnection& panex, const std::string& pane, const std::string& state,
            std::int64_t seq) {
    panex.call("pane.report_agent",
               panex::PanexJSON::object({{"pane_id", pane},
                                         {"source", "panex:claude"},
                                         {"agent", "claude"},
                                         {"state", state},
                                         {"agent_session_id", "push-" + pane},
                                         {"seq", seq}}),
               10);
}

std::string statusOf(const MachineSnapshot& snapshot, const std::string& pane) {
    for (const PanexAgent& agent : snapshot.agents)
        if (agent.paneID == pane)
            return std::string(agent.status.text());
    return "";
}

/// The snapshot lines of the feed, decoded, until one passes `until` (included) or `bound`
/// passes.
std::vector<MachineSnapshot>
snapshotsUntil(e2e::EventPump& pump, const std::function<bool(const MachineSnapshot&)>& until,
               std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::vector<MachineSnapshot> seen;
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        auto event = pump.next(std::chrono::milliseconds(500));
        if (!event || !event->stringMember("event") || *event->stringMember("event") != "snapshot")
            continue;
        seen.push_back(MachineSnapshot::decode(*event->member("snapshot")));
        if (until(seen.back()))
            break;
    }
    return seen;
}

/// A machine whose panes the stand-in lists and tells idle before tolvand starts, with a
/// subscriber of tolvand's feed past its first line, once tolvand shows every pane.
struct IdleMachine {
    std::vector<std::string> ids; // the panes, in the stand-in's order
    std::string space;            // the last pane's workspace
    std::optional<panex::PanexConnection> panex;
    std::unique_ptr<e2e::EventPump> pump;
};

testing::AssertionResult startIdle(e2e::System& system, std::size_t panes, IdleMachine& machine) {
    if (!simtest::waitUntil(
            [&] {
                machine.ids.clear();
                try {
                    panex::PanexJSON list =
                        system.sim().call("pane.list", panex::PanexJSON::Object{});
                    for (const panex::PanexJSON& pane : *list.member("panes")->asArray()) {
                        machine.ids.push_back(*pane.member("pane_id")->asString());
                        machine.space = *pane.member("workspace_id")->asString();
                    }
                } catch (const std::exception&) {
                }
                return machine.ids.size() == panes;
            },
            std::chrono::seconds(60)))
        return testing::AssertionFailure() << "the stand-in never listed " << panes << " panes";
    machine.panex.emplace(system.sim().connection());
    for (const std::string& id : machine.ids)
        report(*machine.panex, id, "idle", 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    if (!simtest::waitUntil([&] {
            MachineSnapshot now = client.snapshot();
            return now.agents.size() == panes && statusOf(now, machine.ids.back()) == "idle";
        }))
        return testing::AssertionFailure() << "tolvand never showed the panes idle";
    machine.pump = std::make_unique<e2e::EventPump>(client.subscribe(std::nullopt));
    if (snapshotsUntil(*machine.pump, [](const MachineSnapshot&) { return true; }).empty())
        return testing::AssertionFailure() << "the feed sent no snapshot";
    return testing::AssertionSuccess();
}

} // namespace

TEST(SnapshotPush, OneStatusChangeSendsItsSnapshotOnce) {
    e2e::System system({{"one", {"/bin/cat"}}, {"two", {"/bin/cat"}}, {"three", {"/bin/cat"}}}, 1);
    IdleMachine machine;
    ASSERT_TRUE(startIdle(system, 3, machine));
    const std::vector<std::string>& ids = machine.ids;
    panex::PanexConnection& panex = *machine.panex;
    e2e::EventPump& pump = *machine.pump;

    // Each change in turn. The status event alone cannot say what the pane's look reads with it
    // (here the multiplexer's count of its state changes): the line that shows both ends the
    // change, and it must be the change's only line.
    struct Change {
        std::size_t pane;
        const char* state;
    };
    const std::vector<Change> changes{{0, "working"}, {1, "working"}, {0, "done"}, {2, "working"}};
    std::int64_t seq = 10;
    for (std::size_t c = 0; c < changes.size(); ++c) {
        const std::string& pane = ids[changes[c].pane];
        const std::string state = changes[c].state;
        report(panex, pane, state, ++seq);
        panex::PanexJSON got =
            system.sim().call("agent.get", panex::PanexJSON::object({{"target", pane}}));
        const std::int64_t changed = *got.member("agent")->member("state_change_seq")->asInt();
        auto settled = [&](const MachineSnapshot& s) {
            for (const PanexAgent& agent : s.agents)
                if (agent.paneID == pane)
                    return agent.status.text() == state && agent.stateChangeSeq == changed;
            return false;
        };
        std::vector<MachineSnapshot> lines = snapshotsUntil(pump, settled);
        ASSERT_TRUE(!lines.empty() && settled(lines.back())) << "change " << c << " never arrived";
        EXPECT_EQ(lines.size(), 1u)
            << "change " << c << " to " << state << " sent " << lines.size() << " snapshot lines";
    }
}

// A status event that lands while a full look of the machine is on its way: the full look must
// not send the status it kept from the event before the pane's own look has read what goes with
// it. Each round asks for a full look (a workspace's tokens change) and reports a status a little
// later, so that across the rounds the event meets the full look at each of its stages.
TEST(SnapshotPush, AStatusMetDuringAFullLookGoesOutWithItsLook) {
    e2e::System system({{"one", {"/bin/cat"}}, {"two", {"/bin/cat"}}}, 1);
    IdleMachine machine;
    ASSERT_TRUE(startIdle(system, 2, machine));
    const std::vector<std::string>& ids = machine.ids;
    const std::string& space = machine.space;
    panex::PanexConnection& panex = *machine.panex;
    e2e::EventPump& pump = *machine.pump;

    std::int64_t seq = 10;
    int torn = 0;
    for (int round = 0; round < 24; ++round) {
        const std::string& pane = ids[static_cast<std::size_t>(round) % ids.size()];
        const std::string state = round / 2 % 2 == 0 ? "working" : "blocked";
        const std::string probe = std::to_string(round);
        panex.call(
            "workspace.report_metadata",
            panex::PanexJSON::object({{"workspace_id", space},
                                      {"source", "push-test"},
                                      {"tokens", panex::PanexJSON::object({{"probe", probe}})}}),
            10);
        // Only where the status lands in the full look moves with this; nothing is asserted on
        // time.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 12 * 2));
        report(panex, pane, state, ++seq);
        panex::PanexJSON got =
            system.sim().call("agent.get", panex::PanexJSON::object({{"target", pane}}));
        const std::int64_t changed = *got.member("agent")->member("state_change_seq")->asInt();
        auto both = [&](const MachineSnapshot& s) {
            bool probed = false;
            for (const PanexWorkspace& w : s.workspaces)
                if (auto found = w.tokens.find("probe"); found != w.tokens.end())
                    probed = found->second == probe;
            for (const PanexAgent& agent : s.agents)
                if (agent.paneID == pane)
                    return probed && agent.status.text() == state &&
                           agent.stateChangeSeq == changed;
            return false;
        };
        std::vector<MachineSnapshot> lines = snapshotsUntil(pump, both);
        ASSERT_TRUE(!lines.empty() && both(lines.back())) << "round " << round << " never arrived";
        for (const MachineSnapshot& line : lines)
            for (const PanexAgent& agent : line.agents)
                if (agent.paneID == pane && agent.status.text() == state &&
                    agent.stateChangeSeq != changed) {
                    ++torn;
                    ADD_FAILURE() << "round " << round << ": a line showed " << state
                                  << " with the state sequence " << agent.stateChangeSeq
                                  << " before the one that goes with it (" << changed << ")";
                }
    }
    EXPECT_EQ(torn, 0);
}

// A change no event tells of (an idle agent's screen that comes to ask, here typed into a pane
// whose program prints it back), met by the reconcile refresh: the session read again is
// another, and the change goes out once, in one line; the refreshes after it, reading the same
// session, send nothing.
TEST(SnapshotPush, AChangeMetAtTheReconcileIsPushedOnce) {
    const std::vector<std::string> echo{"/bin/sh", "-c", "stty raw -echo; exec cat"};
    e2e::System system({{"one", echo}, {"two", echo}}, 1);
    IdleMachine machine;
    ASSERT_TRUE(startIdle(system, 2, machine));
    const std::string& pane = machine.ids.front();
    e2e::EventPump& pump = *machine.pump;
    // What the feed sends before the change (the first looks settling) is not the change's.
    snapshotsUntil(
        pump, [&](const MachineSnapshot&) { return false; }, std::chrono::seconds(5));

    system.sim().call(
        "pane.send_text",
        panex::PanexJSON::object({{"pane_id", pane},
                                  {"text", "Which database?\r\n 1. Postgres\r\n 2. SQLite\r\n"
                                           "Enter to submit answer\r\n"}}));
    auto asks = [&](const MachineSnapshot& s) {
        return std::any_of(s.queue.begin(), s.queue.end(), [&](const AttentionItem& item) {
            return item.fingerprint.paneID == pane && item.kind == AttentionKind::asking;
        });
    };
    std::vector<MachineSnapshot> lines = snapshotsUntil(pump, asks);
    ASSERT_TRUE(!lines.empty() && asks(lines.back())) << "the asking screen was never told";
    EXPECT_EQ(lines.size(), 1u) << "the change sent " << lines.size() << " snapshot lines";
    // Two reconcile refreshes and more: the same session, nothing to send.
    const std::vector<MachineSnapshot> after = snapshotsUntil(
        pump, [](const MachineSnapshot&) { return false; }, std::chrono::seconds(5));
    EXPECT_TRUE(after.empty()) << after.size() << " lines after the change";
}
