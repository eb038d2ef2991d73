// Subscriptions and waits, end to end.

#include "SimProcess.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace panex;
using simtest::SimProcess;
using simtest::waitUntil;

namespace {

// Asks for a workspace whose working directory is the simulator's own and returns the id of its
// root pane, the one pane the tests below type into and watch.
std::string newPane(SimProcess& sim) {
    WorkspaceCreateRequest request{};
    request.params.cwd = sim.dir();
    return sim.connection().call(request, 10.0).rootPane.paneId;
}

// The agent and source are fixed, so repeated reports for a pane speak for the same agent and
// differ only in the state they give.
void report(SimProcess& sim, const std::string& pane, const char* state) {
    sim.call("pane.report_agent", PanexJSON::object({{"pane_id", pane},
                                                     {"agent", "claude"},
                                                     {"source", "panex:claude"},
                                                     {"state", state}}));
}

// The carriage return stands for the Enter key: without it the shell would hold the text on its
// input line and run nothing. Callers pass the command without a line ending.
void type(SimProcess& sim, const std::string& pane, const std::string& text) {
    sim.call("pane.send_text", PanexJSON::object({{"pane_id", pane}, {"text", text + "\r"}}));
}

} // namespace

// The subscription runs on a thread of its own while this thread causes the events. Callbacks
// append to a shared list that the checks poll, and closing the socket at the end is what lets the
// thread finish.
TEST(PanexSimEvents, SubscriptionDeliversOutputMatchesAndAgentStatusChanges) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = newPane(sim);

    // Guards both events and socket: the subscription's callbacks write them while this thread
    // reads them.
    std::mutex mutex;
    std::vector<PanexEvent> events;
    // Filled in by the first callback, so that this thread has a handle with which to end the
    // subscription.
    std::shared_ptr<PanexLineSocket> socket;
    std::vector<PanexJSON> subscriptions = {
        PanexJSON::object({{"type", "pane.agent_status_changed"}, {"pane_id", pane}}),
        PanexJSON::object(
            {{"type", "pane.output_matched"},
             {"pane_id", pane},
             {"source", "visible"},
             {"match", PanexJSON::object({{"type", "substring"}, {"value", "ding-dong"}})}}),
    };
    // The subscribe call occupies its thread for as long as the subscription lasts. However it
    // ends, an exception must not leave the thread's function, since that would terminate the
    // whole test program; hence the catch of everything.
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
    // Counts the events received so far that give this pane the wanted status. It takes the mutex
    // itself, so it must not be called with the mutex held.
    auto statusEvents = [&](AgentStatus::Case status) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& e : events) {
            // Gives null for the other kinds of event in the list, such as output matches, which
            // are passed over.
            if (auto* s = std::get_if<PaneAgentStatusChangedEventPayload>(&e)) {
                n += s->paneId == pane && s->agentStatus.kind == status ? 1 : 0;
            }
        }
        return n;
    };
    // The subscription starts asynchronously: report until the first change comes through.
    bool flip = false;
    // The state alternates (working, blocked, working and so on) so that each try is a change from
    // the last one; the same state sent twice might produce no event. Which report comes through
    // first depends on timing, so either status ends the loop.
    ASSERT_TRUE(waitUntil([&] {
        report(sim, pane, (flip = !flip) ? "working" : "blocked");
        return statusEvents(AgentStatus::Case::working) + statusEvents(AgentStatus::Case::blocked) >
               0;
    }));
    // The loop may have stopped on either state. Reporting working here makes sure that the idle
    // report after it ends a spell of work.
    report(sim, pane, "working");
    report(sim, pane, "idle");
    // An agent that goes from working to idle is announced as done, although no report ever used
    // that word.
    EXPECT_TRUE(waitUntil([&] { return statusEvents(AgentStatus::Case::done) == 1; }));

    // The word is in the typed command as well as in its output, so the watch may fire on the
    // echoed input line or on the printed one. The check below accepts both.
    type(sim, pane, "echo ding-dong");
    EXPECT_TRUE(waitUntil([&] {
        // Held for the whole walk, because an event appended meanwhile could move the vector's
        // storage.
        std::lock_guard lock(mutex);
        for (const auto& e : events) {
            // An output match has no typed payload here: it arrives as an unknown event and is
            // read from its raw JSON. The event's name uses an underscore where the subscription's
            // type has a dot.
            auto* unknown = std::get_if<PanexEventUnknown>(&e);
            if (unknown && unknown->name == "pane_output_matched") {
                const PanexJSON* line = unknown->raw.member("matched_line");
                // A missing or non-text line counts as no match, so that nothing null is
                // dereferenced.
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
    // The thread's lambda holds references to the locals above, so it has to be finished before
    // they go out of scope.
    subscriber.join();
}

// Goes through the kinds of wait on one pane: for output that is there, that comes later and that
// never comes, then for an event by revision and for an agent's status.
TEST(PanexSimEvents, WaitsReturnWhenTheirEventOrOutputArrives) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = newPane(sim);

    // Output already on screen matches at once.
    type(sim, pane, "echo first-mark");
    PaneWaitForOutputRequest present{};
    present.params.paneId = pane;
    present.params.source = ReadSource(ReadSource::Case::visible);
    present.params.match = SubstringOutputMatch{"first-mark"};
    // The shell may not have run the command yet when the request arrives; the wait then has ten
    // seconds for the text to show up.
    present.params.timeoutMs = 10000;
    auto matched = sim.connection().call(present, 15.0);
    EXPECT_NE(matched.read.text.find("first-mark"), std::string::npos);

    // A regular expression on output that comes later.
    auto later = std::async(std::launch::async, [&] {
        // Started with the async policy so that it truly runs in parallel. A deferred task would
        // never report ready to the polling below.
        PaneWaitForOutputRequest wait{};
        wait.params.paneId = pane;
        wait.params.source = ReadSource(ReadSource::Case::recent);
        // The command typed below cannot satisfy this by its echo: there "late-" is followed by
        // "$", not by three digits. Only the shell's result matches, as 100+23 gives late-123.
        wait.params.match = RegexOutputMatch{"late-([0-9]{3})"};
        wait.params.timeoutMs = 10000;
        return sim.connection().call(wait, 15.0);
    });
    // Output printed before the wait has begun might not count for it, so the command is repeated
    // until the wait returns. The 50 ms spent on the future also sets the pace of the typing.
    ASSERT_TRUE(waitUntil([&] {
        type(sim, pane, "echo late-$((100+23))");
        return later.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
    }));
    // Rethrows here whatever the call threw on the other thread, so a timeout would fail the test
    // instead of being lost.
    auto lateMatch = later.get();
    ASSERT_TRUE(lateMatch.matchedLine.has_value());
    EXPECT_NE(lateMatch.matchedLine->find("late-123"), std::string::npos);

    // Nothing arrives: the wait ends with a timeout error.
    PaneWaitForOutputRequest never{};
    never.params.paneId = pane;
    never.params.source = ReadSource(ReadSource::Case::visible);
    // This text is not typed into the pane either, so no echo can match it.
    never.params.match = SubstringOutputMatch{"never-printed-text"};
    never.params.timeoutMs = 100;
    try {
        sim.connection().call(never, 10.0);
        // Returns from the test at once if the wait succeeds. It throws nothing, so the handler
        // below does not see it.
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
    // Asks for a revision above the one just read: if the pane stood at 7, the wait needs at least
    // 8, and output already counted cannot end it.
    auto eventWait = std::async(std::launch::async, [&] {
        return sim.call(
            "events.wait",
            PanexJSON::object({{"match_event", PanexJSON::object({{"event", "pane_output_changed"},
                                                                  {"pane_id", pane},
                                                                  {"min_revision", revision + 1}})},
                               {"timeout_ms", 10000}}));
    });
    ASSERT_TRUE(waitUntil([&] {
        // The command prints nothing itself; the typed line and the prompt after it are what
        // change the pane's output.
        type(sim, pane, "true");
        return eventWait.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
    }));
    PanexJSON waited = eventWait.get();
    // The reply nests two members of the same name: the outer one is the event object, the inner
    // one its name beside the data.
    EXPECT_EQ(*waited.member("event")->member("event")->asString(), "pane_output_changed");
    EXPECT_EQ(*waited.member("event")->member("data")->member("pane_id")->asString(), pane);

    // agent.wait returns at once for a status already reached.
    report(sim, pane, "blocked");
    AgentWaitRequest agentWait{};
    agentWait.params.target = pane;
    agentWait.params.until = std::vector<AgentStatus>{AgentStatus(AgentStatus::Case::blocked)};
    agentWait.params.timeoutMs = 5000;
    auto result = sim.connection().call(agentWait, 10.0);
    // The reply carries a status event even though the status was reached before the wait began.
    EXPECT_EQ(result.event.event.kind, EventKind::Case::paneAgentStatusChanged);
}

namespace {

/// Sends one request line on a new connection, reads the reply line and keeps the connection
/// open (a subscription lives as long as it); the caller closes the descriptor.
int openStream(SimProcess& sim, const PanexJSON& request, std::string& reply) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and one byte is left over, so the path stays null-terminated; a
    // longer path would be cut short.
    std::strncpy(addr.sun_path, sim.socket().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // The newline ends the request for the server, as it ends the reply below.
    std::string line = request.serialized() + "\n";
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    // Reading byte by byte stops exactly at the newline, so events sent after the reply stay in
    // the socket. A closed connection or an error ends the loop too, leaving the reply empty or
    // partial.
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
        reply.push_back(c);
    return fd;
}

} // namespace

TEST(PanexSimEvents, AHostilePatternNeverStallsOtherRequests) {
    // A pattern that backtracks catastrophically on every line of a long scrollback: matching it
    // must cost only its own watch, never the requests of other clients.
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = newPane(sim);
    std::string reply;
    // A raw stream keeps the subscription alive without a thread to serve it; the test needs only
    // that it exists, and reads no events from it.
    int stream = openStream(
        sim,
        PanexJSON::object(
            {{"id", 1},
             {"method", "events.subscribe"},
             {"params", PanexJSON::object(
                            {{"subscriptions",
                              PanexJSON::array({PanexJSON::object(
                                  {{"type", "pane.output_matched"},
                                   {"pane_id", pane},
                                   {"source", "recent"},
                                   {"match", PanexJSON::object({{"type", "regex"},
                                                                {"value", "^(a+)+$"}})}})})}})}}),
        reply);
    ASSERT_GE(stream, 0);
    ASSERT_NE(reply.find("subscription_started"), std::string::npos) << reply;
    // The closing "!" keeps each line from matching, which is the costly outcome: a backtracking
    // matcher tries all the ways to divide the run of letters between the two plus signs. Three
    // letters divide in 4 ways, and each further letter doubles that.
    type(sim, pane,
         "i=0; while [ $i -lt 2000 ]; do echo aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!; "
         "i=$((i+1)); done; echo printed-all");
    // Ten requests with 200 ms after each cover at least two seconds, so that they fall while
    // lines are being printed and matched and not only before.
    for (int i = 0; i < 10; ++i) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(
            sim.connection().call(std::string_view("pane.list"), PanexJSON::Object{}, 3.0));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The output itself still gets through.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto read = sim.call("pane.read",
                                 PanexJSON::object({{"pane_id", pane}, {"source", "visible"}}));
            const PanexJSON* text =
                read.member("read") ? read.member("read")->member("text") : nullptr;
            // A reply without the text counts as not there yet and is asked for again.
            return text && text->asString() &&
                   text->asString()->find("printed-all") != std::string::npos;
        },
        std::chrono::seconds(30)));
    ::close(stream);
}

// The refused requests come first and the largest accepted set last, so that anything a refusal
// had left registered would make the last request fail.
TEST(PanexSimEvents, WatchesAndSubscriptionsAreBounded) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = newPane(sim);
    PanexJSON watch =
        PanexJSON::object({{"type", "pane.output_matched"},
                           {"pane_id", pane},
                           {"source", "visible"},
                           {"match", PanexJSON::object({{"type", "substring"}, {"value", "x"}})}});
    // The copies are identical and still count one by one: 65 are refused where the 64 at the end
    // are taken.
    PanexJSON::Array many(65, watch);
    try {
        sim.call("events.subscribe", PanexJSON::object({{"subscriptions", many}}));
        // Records the failure but lets the test go on to the other limits.
        ADD_FAILURE() << "65 watches on one pane were taken";
    } catch (const PanexError& e) {
        EXPECT_EQ(e.code(), "too_many_watches");
    }
    // These entries carry no pattern, so it is the length of the list that is refused, with a
    // different code from the one for watches.
    PanexJSON::Array kinds(8193, PanexJSON::object({{"type", "pane.created"}}));
    try {
        sim.call("events.subscribe", PanexJSON::object({{"subscriptions", kinds}}));
        ADD_FAILURE() << "8193 subscriptions were taken";
    } catch (const PanexError& e) {
        EXPECT_EQ(e.code(), "invalid_params");
    }
    // The refused subscription left no watch behind: a full set still fits.
    std::string reply;
    // If the connection fails, the reply stays empty and the check below reports it.
    int stream = openStream(
        sim,
        PanexJSON::object(
            {{"id", 1},
             {"method", "events.subscribe"},
             {"params", PanexJSON::object({{"subscriptions", PanexJSON::Array(64, watch)}})}}),
        reply);
    EXPECT_NE(reply.find("subscription_started"), std::string::npos) << reply;
    ::close(stream);
}
