// Subscriptions and waits, end to end.

#include "SimProcess.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using namespace panex;
using simtest::SimProcess;
using simtest::waitUntil;

namespace {

std::string newPane(SimProcess& sim) {
    WorkspaceCreateRequest request{};
    request.params.cwd = sim.dir();
    return sim.connection().call(request, 10.0).rootPane.paneId;
}

void report(SimProcess& sim, const std::string& pane, const char* state) {
    sim.call("pane.report_agent", PanexJSON::object({{"pane_id", pane},
                                                     {"agent", "claude"},
                                                     {"source", "panex:claude"},
                                                     {"state", state}}));
}

void type(SimProcess& sim, const std::string& pane, const std::string& text) {
    sim.call("pane.send_text", PanexJSON::object({{"pane_id", pane}, {"text", text + "\r"}}));
}

} // namespace

TEST(PanexSimEvents, SubscriptionDeliversOutputMatchesAndAgentStatusChanges) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = newPane(sim);

    std::mutex mutex;
    std::vector<PanexEvent> events;
    std::shared_ptr<PanexLineSocket> socket;
    std::vector<PanexJSON> subscriptions = {
        PanexJSON::object({{"type", "pane.agent_status_changed"}, {"pane_id", pane}}),
        PanexJSON::object(
            {{"type", "pane.output_matched"},
             {"pane_id", pane},
             {"source", "visible"},
             {"match", PanexJSON::object({{"type", "substring"}, {"value", "ding-dong"}})}}),
    };
    std::thread subscriber([&] {
        try {
            sim.connection().subscribe(
                subscriptions,
                [&](const std::shared_ptr<PanexLineSocket>& s) {
                    std::lock_guard lock(mutex);
                    socket = s;
                },
                [&](const PanexEvent& e) {
                    std::lock_guard lock(mutex);
                    events.push_back(e);
                });
        } catch (...) {
        }
    });
    auto statusEvents = [&](AgentStatus::Case status) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& e : events) {
            if (auto* s = std::get_if<PaneAgentStatusChangedEventPayload>(&e)) {
                n += s->paneId == pane && s->agentStatus.kind == status ? 1 : 0;
            }
        }
        return n;
    };
    // The subscription starts asynchronously: report until the first change comes through.
    bool flip = false;
    ASSERT_TRUE(waitUntil([&] {
        report(sim, pane, (flip = !flip) ? "working" : "blocked");
        return statusEvents(AgentStatus::Case::working) + statusEvents(AgentStatus::Case::blocked) >
               0;
    }));
    report(sim, pane, "working");
    report(sim, pane, "idle");
    EXPECT_TRUE(waitUntil([&] { return statusEvents(AgentStatus::Case::done) == 1; }));

    type(sim, pane, "echo ding-dong");
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        for (const auto& e : events) {
            auto* unknown = std::get_if<PanexEventUnknown>(&e);
            if (unknown && unknown->name == "pane_output_matched") {
                const PanexJSON* line = unknown->raw.member("matched_line");
                return line && line->asString() &&
                       line->asString()->find("ding-dong") != std::string::npos;
            }
        }
        return false;
    }));
    {
        std::lock_guard lock(mutex);
        socket->close();
    }
    subscriber.join();
}

TEST(PanexSimEvents, WaitsReturnWhenTheirEventOrOutputArrives) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = newPane(sim);

    // Output already on screen matches at once.
    type(sim, pane, "echo first-mark");
    PaneWaitForOutputRequest present{};
    present.params.paneId = pane;
    present.params.source = ReadSource(ReadSource::Case::visible);
    present.params.match = SubstringOutputMatch{"first-mark"};
    present.params.timeoutMs = 10000;
    auto matched = sim.connection().call(present, 15.0);
    EXPECT_NE(matched.read.text.find("first-mark"), std::string::npos);

    // A regular expression on output that comes later.
    auto later = std::async(std::launch::async, [&] {
        PaneWaitForOutputRequest wait{};
        wait.params.paneId = pane;
        wait.params.source = ReadSource(ReadSource::Case::recent);
        wait.params.match = RegexOutputMatch{"late-([0-9]{3})"};
        wait.params.timeoutMs = 10000;
        return sim.connection().call(wait, 15.0);
    });
    ASSERT_TRUE(waitUntil([&] {
        type(sim, pane, "echo late-$((100+23))");
        return later.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
    }));
    auto lateMatch = later.get();
    ASSERT_TRUE(lateMatch.matchedLine.has_value());
    EXPECT_NE(lateMatch.matchedLine->find("late-123"), std::string::npos);

    // Nothing arrives: the wait ends with a timeout error.
    PaneWaitForOutputRequest never{};
    never.params.paneId = pane;
    never.params.source = ReadSource(ReadSource::Case::visible);
    never.params.match = SubstringOutputMatch{"never-printed-text"};
    never.params.timeoutMs = 100;
    try {
        sim.connection().call(never, 10.0);
        FAIL() << "expected a timeout";
    } catch (const PanexError& e) {
        EXPECT_EQ(e.code(), "timeout");
    }

    // events.wait on the pane's output revision.
    auto revision = sim.call("pane.get", PanexJSON::object({{"pane_id", pane}}))
                        .member("pane")
                        ->member("revision")
                        ->asInt()
                        .value_or(0);
    auto eventWait = std::async(std::launch::async, [&] {
        return sim.call(
            "events.wait",
            PanexJSON::object({{"match_event", PanexJSON::object({{"event", "pane_output_changed"},
                                                                  {"pane_id", pane},
                                                                  {"min_revision", revision + 1}})},
                               {"timeout_ms", 10000}}));
    });
    ASSERT_TRUE(waitUntil([&] {
        type(sim, pane, "true");
        return eventWait.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
    }));
    PanexJSON waited = eventWait.get();
    EXPECT_EQ(*waited.member("event")->member("event")->asString(), "pane_output_changed");
    EXPECT_EQ(*waited.member("event")->member("data")->member("pane_id")->asString(), pane);

    // agent.wait returns at once for a status already reached.
    report(sim, pane, "blocked");
    AgentWaitRequest agentWait{};
    agentWait.params.target = pane;
    agentWait.params.until = std::vector<AgentStatus>{AgentStatus(AgentStatus::Case::blocked)};
    agentWait.params.timeoutMs = 5000;
    auto result = sim.connection().call(agentWait, 10.0);
    EXPECT_EQ(result.event.event.kind, EventKind::Case::paneAgentStatusChanged);
}
