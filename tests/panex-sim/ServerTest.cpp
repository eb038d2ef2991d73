// End to end through the project's own client: a real panex-sim server on a private socket.

#include "SimProcess.hpp"

#include "core/panex/TabLayout.hpp"
#include "panexkit/PanexEndpointConnection.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <sys/wait.h>

using namespace panex;
using simtest::SimProcess;
using simtest::waitUntil;

namespace {

// Opens a workspace in the simulator's own folder and gives back the id of the pane that comes
// with it. Tests that need a pane call this first, as a server started without a layout has no
// workspace. Ids count up from one, so the first call on a new server yields "w1:p1".
std::string createWorkspaceRootPane(SimProcess& sim) {
    WorkspaceCreateRequest request{};
    request.params.label = "tests";
    request.params.cwd = sim.dir();
    auto created = sim.connection().call(request, 10.0);
    return created.rootPane.paneId;
}

// Reads only the rows now on the pane's screen, so text that has scrolled off is not found. The
// program in the pane draws in its own time, so a test that looks for output has to poll this
// through waitUntil.
std::string readVisible(SimProcess& sim, const std::string& pane) {
    PaneReadRequest read{};
    read.params.paneId = pane;
    read.params.source = ReadSource(ReadSource::Case::visible);
    return sim.connection().call(read, 10.0).read.text;
}

} // namespace

TEST(PanexSimServer, ShellPaneRunsTypedTextAndShowsItOnScreen) {
    // Naming the shell keeps the typed lines independent of the shell set for whoever runs the
    // tests.
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    EXPECT_EQ(pane, "w1:p1");

    PaneSendTextRequest send{};
    send.params.paneId = pane;
    // The terminal echoes the typed line as "sum-$((40+2))", so "sum-42" can appear only once the
    // shell has worked out the sum. Searching for text that stands in the command itself would
    // prove nothing.
    send.params.text = "echo sum-$((40+2))";
    sim.connection().call(send, 10.0);
    // Sent text carries no line end of its own, so the shell runs nothing until Enter arrives.
    // Other tests append "\r" to the text, which does both in one call.
    PaneSendKeysRequest enter{};
    enter.params.paneId = pane;
    enter.params.keys = {"enter"};
    sim.connection().call(enter, 10.0);

    EXPECT_TRUE(
        waitUntil([&] { return readVisible(sim, pane).find("sum-42") != std::string::npos; }));
}

TEST(PanexSimServer, UnwrappedReadJoinsOnlyWhatThePaneWrapped) {
    // A rule exactly as wide as the pane, a prompt below it, and a line two and a half panes
    // long: read unwrapped, the rule and the prompt are lines of their own and the long line is
    // whole again.
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    PaneSendTextRequest send{};
    send.params.paneId = pane;
    send.params.text = "c=$(stty size | cut -d' ' -f2); printf \"%${c}s\\n\" | tr ' ' =; "
                       "echo '> hello there'; printf \"%$((c*2+c/2))s\\n\" | tr ' ' x";
    sim.connection().call(send, 10.0);
    PaneSendKeysRequest enter{};
    enter.params.paneId = pane;
    enter.params.keys = {"enter"};
    sim.connection().call(enter, 10.0);

    // The source matters here: a visible read would give the rows as the screen shows them, while
    // this one joins the rows that the pane itself broke.
    auto unwrappedLines = [&] {
        PaneReadRequest read{};
        read.params.paneId = pane;
        read.params.source = ReadSource(ReadSource::Case::recentUnwrapped);
        std::vector<std::string> lines;
        std::istringstream text(sim.connection().call(read, 10.0).read.text);
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    };
    // Counts a line only if it consists of c alone, so the echoed command, which mixes many
    // characters, is not taken for the rule or the long line. Gives 0 when no such line exists,
    // which the wait below uses as "not drawn yet". A rule joined to the prompt under it would
    // also not count, and the wait would fail.
    auto longest = [](const std::vector<std::string>& lines, char c) {
        std::size_t best = 0;
        for (const auto& line : lines) {
            if (!line.empty() && line.find_first_not_of(c) == std::string::npos)
                best = std::max(best, line.size());
        }
        return best;
    };
    std::vector<std::string> lines;
    // Each poll stores what it read in lines, so the checks below judge the same read that ended
    // the wait, and a failure prints it.
    ASSERT_TRUE(waitUntil([&] {
        lines = unwrappedLines();
        return longest(lines, '=') > 0 && longest(lines, 'x') > 0;
    })) << ::testing::PrintToString(lines);
    const std::size_t cols = longest(lines, '=');
    // 20 is also the least width the server's --cols accepts. A tiny rule would make the
    // comparison with two and a half widths say little.
    EXPECT_GE(cols, 20u);
    // Integer division rounds down here just as in the shell's arithmetic, so odd widths agree
    // too: 81 columns give 162+40 = 202 on both sides.
    EXPECT_EQ(longest(lines, 'x'), cols * 2 + cols / 2) << ::testing::PrintToString(lines);
    // The rule fills its row to the last cell, just as a wrapped row does. Joining rows merely
    // because they are full would glue this line to the rule, and it would not be found on its
    // own.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> hello there"), lines.end())
        << ::testing::PrintToString(lines);
}

// Each case types a command into a new pane, waits until the snapshot shows a working claude
// there, and then expects that status to go once the program has ended. The records folder has to
// be set for the first case, as a scripted agent refuses to start without one.
TEST(PanexSimServer, AReportLastsAsLongAsTheAgentProcessInThePane) {
    // An agent that reported "working" and then ended without a last report (killed, crashed,
    // or run once from a shell that goes on) is no longer the pane's agent; a report sent by a
    // hook the agent ran holds while the agent runs, though the hook's own process has ended.
    SimProcess sim({}, {{"SHELL", "/bin/sh"}, {"TOLVAN_RECORDS_HOME", "/tmp"}});
    const std::string sim_bin = PANEX_SIM_BIN;
    {
        // The enclosing block closes the stream, so the whole scenario is on disk before a shell
        // starts the agent. Its work step is far longer than the 4 seconds the first case allows,
        // so the agent is cut off in the middle of its work and makes no last report.
        std::ofstream scenario(sim.dir() + "/long.json");
        scenario << R"({"agent":"claude","steps":[{"do":"user","text":"go"},)"
                 << R"({"do":"work","seconds":900,"activity":"Thinking"}]})";
    }
    // As the daemon sees it: through the session snapshot it polls.
    auto statusOf = [&](const std::string& pane) {
        PanexJSON snapshot = sim.call("session.snapshot", PanexJSON::object({}));
        for (const auto& p : *snapshot.member("snapshot")->member("panes")->asArray()) {
            if (*p.member("pane_id")->asString() != pane)
                continue;
            // Agent and status are joined by one space, as in "claude working". A pane without an
            // agent gives an empty first part, so the result then starts with the space, and a
            // pane missing from the snapshot gives "gone". Both members are checked before use
            // because either may be absent or not a string.
            const PanexJSON* agent = p.member("agent");
            const PanexJSON* status = p.member("agent_status");
            return (agent && agent->asString() ? std::string(*agent->asString()) : "") + " " +
                   (status && status->asString() ? std::string(*status->asString()) : "");
        }
        return std::string("gone");
    };
    struct Case {
        const char* what;
        std::string typed;     // into the pane's shell
        std::string heldUntil; // shown on the screen once the report is in and the agent runs
    };
    // With --foreground, timeout leaves the agent in the terminal's foreground group, so the agent
    // can still use the terminal. In the second case the backslash keeps the outer shell from
    // expanding the pane id inside the double quotes; the inner sh expands it. That sh then waits
    // in read after the reporting process has already exited, which is the situation the case is
    // about.
    const std::vector<Case> cases = {
        {"an agent killed while it works",
         "timeout --foreground 4 '" + sim_bin + "' agent --scenario '" + sim.dir() +
             "/long.json'; echo agent-ended",
         "Thinking"},
        {"a hook's report for the program that ran it",
         "sh -c \"'" + sim_bin +
             "' pane report-agent --source hook --agent claude --state "
             "working \\$PANEX_PANE_ID && echo hook-reported && read line\"; echo agent-ended",
         "hook-reported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a workspace of its own, so nothing left on the screen or in the state of
        // the case before can satisfy its waits. The pane's id therefore differs from case to case
        // and must be taken from the reply.
        std::string pane = createWorkspaceRootPane(sim);
        PaneSendTextRequest send{};
        send.params.paneId = pane;
        send.params.text = c.typed;
        sim.connection().call(send, 10.0);
        PaneSendKeysRequest enter{};
        enter.params.paneId = pane;
        enter.params.keys = {"enter"};
        sim.connection().call(enter, 10.0);
        ASSERT_TRUE(waitUntil([&] {
            return statusOf(pane) == "claude working" &&
                   readVisible(sim, pane).find(c.heldUntil) != std::string::npos;
        })) << statusOf(pane);
        // While the agent's process runs its report holds, across several looks at the pane.
        const auto watched = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < watched &&
               readVisible(sim, pane).find("agent-ended") == std::string::npos)
            ASSERT_EQ(statusOf(pane), "claude working");
        sim.connection().call(enter, 10.0); // ends the hook's program
        EXPECT_TRUE(waitUntil([&] {
            return readVisible(sim, pane).find("agent-ended") != std::string::npos &&
                   statusOf(pane).find("working") == std::string::npos;
        })) << statusOf(pane);
    }
}

TEST(PanexSimServer, ResultsDecodeAsTheirDeclaredTypes) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    auto conn = sim.connection();
    auto pong = conn.call(PingRequest{}, 10.0);
    // The same protocol number is expected wherever these tests ping, so a change of protocol has
    // to be made in each of those places.
    EXPECT_EQ(pong.protocol, 22);
    ASSERT_TRUE(pong.capabilities.has_value());
    EXPECT_EQ(pong.capabilities->sshAgentRegistration, true);

    std::string pane = createWorkspaceRootPane(sim);
    PaneSplitRequest split{};
    split.params.targetPaneId = pane;
    split.params.direction = SplitDirection(SplitDirection::Case::right);
    auto added = conn.call(split, 10.0);
    // Panes are numbered through the whole workspace and not per tab: the split makes p2 in the
    // first tab, and the root pane of the second tab below is p3. Tabs have a count of their own.
    EXPECT_EQ(added.pane.paneId, "w1:p2");
    EXPECT_EQ(added.pane.tabId, "w1:t1");

    TabCreateRequest tab{};
    tab.params.label = "second";
    auto tabCreated = conn.call(tab, 10.0);
    EXPECT_EQ(tabCreated.tab.tabId, "w1:t2");
    EXPECT_EQ(tabCreated.rootPane.paneId, "w1:p3");

    auto snapshot = conn.call(SessionSnapshotRequest{}, 10.0).snapshot;
    // Two panes in the split tab and one in the second make three. There is one layout for each
    // tab, and a tab with two panes has exactly one split.
    EXPECT_EQ(snapshot.panes.size(), 3u);
    EXPECT_EQ(snapshot.tabs.size(), 2u);
    ASSERT_EQ(snapshot.layouts.size(), 2u);
    EXPECT_EQ(snapshot.layouts[0].panes.size(), 2u);
    EXPECT_EQ(snapshot.layouts[0].splits.size(), 1u);
    // The two panes of the split share the tab's width.
    EXPECT_EQ(snapshot.layouts[0].panes[0].rect.width + snapshot.layouts[0].panes[1].rect.width,
              snapshot.layouts[0].area.width);

    LayoutExportRequest exported{};
    exported.params.tabId = "w1:t1";
    auto layout = conn.call(exported, 10.0).layout;
    EXPECT_EQ(layout.tabId, "w1:t1");
    // The root is a variant. It holds a split node here because the first tab was divided above;
    // the two panes are the children of that node.
    EXPECT_TRUE(std::holds_alternative<SplitLayoutNode>(layout.root));

    PaneProcessInfoRequest info{};
    info.params.paneId = pane;
    auto processes = conn.call(info, 10.0).processInfo;
    // The pid is optional in the reply, so the test must stop here when it is absent and not go on
    // to dereference it.
    ASSERT_TRUE(processes.shellPid.has_value());
    EXPECT_GT(*processes.shellPid, 0);

    auto workspaces = conn.call(WorkspaceListRequest{}, 10.0).workspaces;
    ASSERT_EQ(workspaces.size(), 1u);
    EXPECT_EQ(workspaces[0].paneCount, 3);
    EXPECT_EQ(workspaces[0].tabCount, 2);

    PaneCloseRequest close{};
    close.params.paneId = "w1:p2";
    conn.call(close, 10.0);
    EXPECT_EQ(conn.call(PaneListRequest{}, 10.0).panes.size(), 2u);
    auto afterClose = conn.call(SessionSnapshotRequest{}, 10.0).snapshot;
    // Closing one side removes the split itself and leaves the other pane as the whole tab. The
    // first layout is still that of the first tab, since w1:p1 keeps it open.
    EXPECT_TRUE(afterClose.layouts[0].splits.empty());
}

// The lines go out raw, because the typed client could not produce most of them. What is compared
// is the error code, which clients can act on; of the message the test asks only that it is a
// string.
TEST(PanexSimServer, BadInputGetsErrorRepliesAndTheServerGoesOn) {
    SimProcess sim;
    struct Case {
        std::string line;
        std::string code;
    };
    // The cases run from text that is no JSON, through a wrong request shape and a wrong method,
    // to wrong parameters. A method that is known but not offered has a code different from that
    // of an unknown one. The send_keys case expects its bad key to be reported although this test
    // opened no pane, so keys are judged before the pane is looked up. The last line is 5*1048576
    // = 5242880 characters long.
    std::vector<Case> cases = {
        {"this is not json\n", "invalid_json"},
        {"[1,2,3]\n", "invalid_request"},
        {R"({"id":"a","params":{}})"
         "\n",
         "invalid_request"},
        {R"({"id":"a","method":"no.such_method","params":{}})"
         "\n",
         "method_not_found"},
        {R"({"id":"a","method":"worktree.list","params":{}})"
         "\n",
         "unsupported_method"},
        {R"({"id":"a","method":"pane.get","params":{"pane_id":7}})"
         "\n",
         "invalid_params"},
        {R"({"id":"a","method":"pane.get","params":[]})"
         "\n",
         "invalid_params"},
        {R"({"id":"a","method":"pane.get","params":{"pane_id":"w9:p9"}})"
         "\n",
         "not_found"},
        {R"({"id":"a","method":"pane.send_keys","params":{"pane_id":"w1:p1","keys":["hyper+q"]}})"
         "\n",
         "invalid_params"},
        {std::string(5u << 20, 'x') + "\n", "line_too_long"},
    };
    for (const auto& c : cases) {
        std::string reply = sim.rawExchange(c.line);
        // Stops before parsing, so that a connection closed without an answer is reported with the
        // code that was expected.
        ASSERT_FALSE(reply.empty()) << c.code;
        PanexJSON json = PanexJSON::parse(reply);
        const PanexJSON* error = json.member("error");
        ASSERT_NE(error, nullptr) << reply;
        EXPECT_EQ(*error->member("code")->asString(), c.code) << reply;
        EXPECT_TRUE(error->member("message")->asString() != nullptr);
    }
    // The id is echoed on errors as on results.
    PanexJSON echoed = PanexJSON::parse(sim.rawExchange(R"({"id":42,"method":"nope"})"
                                                        "\n"));
    // The id comes back with its JSON type kept: the number 42, not the string "42". This holds
    // even though the method is unknown.
    EXPECT_EQ(*echoed.member("id"), PanexJSON(42));
    // An ordinary ping after all the bad lines shows that none of them ended the server.
    EXPECT_NO_THROW(sim.call("ping", PanexJSON::Object{}));
}

TEST(PanexSimServer, ErrorRepliesReachTheClientAsPanexError) {
    SimProcess sim;
    PaneGetRequest get{};
    get.params.paneId = "w1:p9";
    try {
        sim.connection().call(get, 10.0);
        // Without this, a call that wrongly succeeded would never reach the catch and the test
        // would pass. An exception of another type is not caught here, and the test framework
        // reports it as a failure.
        FAIL() << "expected an error";
    } catch (const PanexError& e) {
        EXPECT_EQ(e.code(), "not_found");
    }
}

// A test that waited in vain must say it timed out, and on which call.
TEST(PanexSimServer, ACallWithoutAnAnswerSaysItTimedOut) {
    SimProcess sim;
    // A stopped process keeps its listening socket, and the kernel goes on accepting connections
    // into the queue. The client can therefore connect and send, and only the answer is missing,
    // which is what makes this a timeout and not a refused connection.
    ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
    // kill() returns before every thread of the simulator has stopped; a thread still running
    // could answer the call. The stop is reported only once the whole process has stopped.
    int status = 0;
    // WUNTRACED makes the wait return for a stop; without it waitpid would wait for the process to
    // end. It works only because the simulator is a child of the test process.
    ASSERT_EQ(::waitpid(sim.pid(), &status, WUNTRACED), sim.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    std::string message;
    try {
        // No answer can come while the server is stopped, so a short limit is enough. If nothing
        // were thrown, message would stay empty and the check at the end would fail.
        sim.connection().call(PingRequest{}, 0.5);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    // A stopped server ends only by SIGKILL, and then its queued connection is reset: say so,
    // since that kill came from outside this test (peeked at, so the server is still reaped).
    siginfo_t ended{};
    // With WNOHANG the call also succeeds when no child has ended, and then leaves si_pid at zero.
    // Success alone therefore proves nothing, and the pid has to be compared as well.
    if (::waitid(P_PID, static_cast<id_t>(sim.pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == sim.pid())
        message += " (panex-sim ended while stopped: code " + std::to_string(ended.si_code) +
                   ", status " + std::to_string(ended.si_status) + ")";
    ::kill(sim.pid(), SIGCONT);
    // Checked after SIGCONT, so the server can run and handle signals again by the time sim is
    // torn down.
    EXPECT_NE(message.find("panex-sim call ping timed out"), std::string::npos) << message;
}

TEST(PanexSimServer, StopsOnSigtermWithoutLeavingChildren) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    PaneSplitRequest split{};
    split.params.targetPaneId = pane;
    split.params.direction = SplitDirection(SplitDirection::Case::down);
    sim.connection().call(split, 10.0);
    // The pids have to be collected while the server still answers; after the stop there is nobody
    // left to ask.
    std::vector<std::int64_t> pids;
    for (const char* id : {"w1:p1", "w1:p2"}) {
        PaneProcessInfoRequest info{};
        info.params.paneId = id;
        pids.push_back(*sim.connection().call(info, 10.0).processInfo.shellPid);
    }
    EXPECT_EQ(sim.stop(), 0);
    for (auto pid : pids) {
        // Signal 0 sends nothing and only asks whether the pid exists. ESRCH is the one answer
        // that means no such process: a zombie would still let the call succeed, and a process of
        // another user would give EPERM.
        EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_NE(access(sim.socket().c_str(), F_OK), 0) << "the socket file is removed";
}

TEST(PanexSimServer, ClientShellEndpointWelcomesGenerationOne) {
    SimProcess sim;
    auto endpoint = PanexEndpointConnection::connect(sim.socket(), 5.0);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->welcome().generation, 1u);
    // The server sends this snapshot unasked, right after the welcome. It has to be read before
    // the first request, or it would be taken for that request's reply. The rest of the test
    // depends on the order of reads in the same way.
    auto snapshot = endpoint->read();
    ASSERT_TRUE(snapshot.has_value());
    auto* control = std::get_if<PanexEndpointControl>(&*snapshot);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->kind, "shell.snapshot.v1");

    endpoint->send("r1", "boot-1", PanexMethod::ping, PanexJSON::Object{});
    auto response = endpoint->read();
    ASSERT_TRUE(response.has_value());
    auto* chunk = std::get_if<PanexEndpointResponseChunk>(&*response);
    ASSERT_NE(chunk, nullptr);
    // The reply carries the id given to send, which is how a client tells the replies on one
    // connection apart.
    EXPECT_EQ(chunk->requestID, "r1");
    // A reply may be spread over several chunks. As the first one is also the last here, its data
    // is a complete JSON text and can be parsed alone.
    EXPECT_TRUE(chunk->final);
    PanexJSON reply = PanexJSON::parse(chunk->data);
    EXPECT_EQ(*reply.member("result")->member("type")->asString(), "pong");

    // A subscription over the endpoint streams its events as control messages.
    endpoint->send("r2", "boot-1", PanexMethod::eventsSubscribe,
                   PanexJSON::object({{"subscriptions", PanexJSON::array({PanexJSON::object(
                                                            {{"type", "workspace.created"}})})}}));
    // Reading the reply first makes sure that the subscription is in place before the workspace is
    // created, and that the next message is the event.
    auto started = endpoint->read();
    ASSERT_TRUE(started.has_value());
    ASSERT_NE(std::get_if<PanexEndpointResponseChunk>(&*started), nullptr);
    // The workspace is created through another connection than the endpoint's, so the event
    // reports what a different client did. Its pane also provides the terminal whose frames are
    // read further down.
    createWorkspaceRootPane(sim);
    auto event = endpoint->read();
    ASSERT_TRUE(event.has_value());
    auto* eventControl = std::get_if<PanexEndpointControl>(&*event);
    ASSERT_NE(eventControl, nullptr);
    PanexJSON data = PanexJSON::parse(eventControl->data);
    // The two names differ on purpose in this check: the event's name has a dot, while the type
    // inside its data has an underscore.
    EXPECT_EQ(*data.member("event")->asString(), "workspace.created");
    EXPECT_EQ(*data.member("data")->member("type")->asString(), "workspace_created");

    // An active surface streams the focused pane's terminal frames.
    endpoint->send("r3", "boot-1", PanexMethod::clientShellSurfaceSet,
                   PanexJSON::object({{"active", true}}));
    bool sawFrame = false;
    // The reply to r3 and other messages may come before the first frame, so messages that are not
    // frames are passed over, up to five in all. The bound ends the test if other messages keep
    // coming.
    for (int i = 0; i < 5 && !sawFrame; ++i) {
        auto message = endpoint->read();
        ASSERT_TRUE(message.has_value());
        if (auto* c = std::get_if<PanexEndpointControl>(&*message)) {
            sawFrame =
                c->kind == "terminal.frame" && PanexJSON::parse(c->data).member("bytes") != nullptr;
        }
    }
    EXPECT_TRUE(sawFrame);
}

TEST(PanexSimServer, CommandLineVerbsReachTheServer) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    // The command line finds its server through this variable, so the verbs reach this test's
    // server and not another one on the machine.
    std::map<std::string, std::string> env{{"PANEX_SOCKET_PATH", sim.socket()}};
    // Starting at -1 means that a 0 below can only have come from the finished program.
    int status = -1;
    simtest::runProgram({PANEX_SIM_BIN, "pane", "report-agent", "--source", "panex:codex",
                         "--agent", "codex", "--state", "working", "--agent-session-id", "s-1",
                         pane},
                        env, &status);
    EXPECT_EQ(status, 0);
    auto agents = sim.connection().call(AgentListRequest{}, 10.0).agents;
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].agent, "codex");
    EXPECT_EQ(agents[0].agentStatus.kind, AgentStatus::Case::working);
    ASSERT_TRUE(agents[0].agentSession.has_value());
    EXPECT_EQ(agents[0].agentSession->value, "s-1");
    AgentExplainRequest explain{};
    explain.params.target = pane;
    auto explained = sim.connection().call(explain, 10.0).explain;
    // Explaining an agent names where its status came from: the same source that was given to
    // report-agent above.
    EXPECT_EQ(*explained.member("source")->asString(), "panex:codex");

    // Printing the schema is asked for without a socket path, unlike the verbs that talk to the
    // server.
    std::string schema =
        simtest::runProgram({PANEX_SIM_BIN, "api", "schema", "--json"}, {}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NO_THROW(PanexJSON::parse(schema));

    std::string statusText = simtest::runProgram({PANEX_SIM_BIN, "status"}, env, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(statusText.find("running"), std::string::npos);
}

TEST(PanexSimServer, PaneWhoseProgramExitsClosesWithItsTabAndWorkspace) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    PaneSplitRequest split{};
    split.params.targetPaneId = pane;
    split.params.direction = SplitDirection(SplitDirection::Case::right);
    std::string second = sim.connection().call(split, 10.0).pane.paneId;
    // The added pane goes first and the root pane last. After the first round the tab still has a
    // pane; the second round takes away the last one, and the tab and workspace with it.
    for (const auto& id : {second, pane}) {
        PaneSendTextRequest exit{};
        exit.params.paneId = id;
        exit.params.text = "exit\r";
        sim.connection().call(exit, 10.0);
        EXPECT_TRUE(waitUntil([&] {
            for (const auto& p : sim.connection().call(PaneListRequest{}, 10.0).panes) {
                if (p.paneId == id)
                    return false;
            }
            return true;
        }));
    }
    // Asked once and not polled: the workspace must already be gone when the pane list no longer
    // shows its last pane.
    EXPECT_TRUE(sim.connection().call(WorkspaceListRequest{}, 10.0).workspaces.empty());
    // The server outlives its last workspace and still answers.
    EXPECT_EQ(sim.connection().call(PingRequest{}, 10.0).protocol, 22);
}

TEST(PanexSimServer, ObserveStreamsFramesUntilThePaneCloses) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    std::string out = sim.dir() + "/frames";
    // The observer runs until its pane closes, so it needs a thread of its own while the test
    // types and closes. The future's destructor waits for that thread and runs before those of
    // out, pane and sim, so the references it captured stay valid.
    auto observed = std::async(std::launch::async, [&] {
        return simtest::runProgram({"/bin/sh", "-c",
                                    std::string("exec '") + PANEX_SIM_BIN +
                                        "' terminal session observe " + pane +
                                        " --cols 80 --rows 24 > " + out},
                                   {{"PANEX_SOCKET_PATH", sim.socket()}});
    });
    // Reads the whole file anew at each call, one JSON object to a line, so the result grows as
    // the observer writes.
    auto frames = [&] {
        std::ifstream in(out);
        std::vector<PanexJSON> parsed;
        std::string line;
        while (std::getline(in, line)) {
            try {
                parsed.push_back(PanexJSON::parse(line));
            } catch (const PanexJSONSyntaxError&) {
                // a line still being written
            }
        }
        return parsed;
    };
    // The observer is attached once its first (full) frame is out.
    ASSERT_TRUE(waitUntil([&] { return !frames().empty(); }));
    PaneSendTextRequest send{};
    send.params.paneId = pane;
    send.params.text = "echo observed\r";
    sim.connection().call(send, 10.0);
    // The second frame has to be out before the pane is closed, or the stream might go straight
    // from the first frame to its end.
    ASSERT_TRUE(waitUntil([&] { return frames().size() >= 2; }));
    PaneCloseRequest close{};
    close.params.paneId = pane;
    sim.connection().call(close, 10.0);
    ASSERT_EQ(observed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto all = frames();
    // At least the full first frame, one frame for the typed line and the closing message. There
    // may be more, as the shell's output can be drawn in several steps.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(*all.front().member("type")->asString(), "terminal.frame");
    EXPECT_EQ(*all.front().member("full"), PanexJSON(true));
    EXPECT_TRUE(all.front().member("bytes")->asString() != nullptr);
    // Only the first frame is a full picture; the next carries changes to it, so a reader that
    // misses the first cannot rebuild the screen.
    EXPECT_EQ(*all[1].member("full"), PanexJSON(false));
    EXPECT_EQ(*all.back().member("type")->asString(), "terminal.closed");
}

namespace {

/// The pane's width and height in cells as the server lays its tab out now.
std::pair<double, double> paneSize(SimProcess& sim, const std::string& pane) {
    // The size is worked out from a new snapshot with the client's own layout code, so it follows
    // each change that an observer causes.
    const auto snapshot = sim.connection().call(SessionSnapshotRequest{}, 10.0).snapshot;
    for (const auto& layout : snapshot.layouts)
        for (const tolvan::PaneFrame& frame : tolvan::TabLayout::fromSnapshot(layout).panes)
            if (frame.paneID == pane)
                return {frame.rect.width, frame.rect.height};
    // A pane that is in no layout has size zero, which the caller's check for a positive width
    // catches.
    return {0, 0};
}

/// Observes the pane as shown at that size until its first frame is out; that frame.
PanexJSON observeAt(SimProcess& sim, const std::string& pane, int cols, int rows) {
    // The file is named after the columns alone, so sizes observed within one test must differ in
    // their columns; otherwise the frame of an earlier observer could be read as the new one.
    const std::string out = sim.dir() + "/frames-" + std::to_string(cols);
    // The observer is left to its timeout: what it needs is copied, since the test (and the
    // server it ran against) may be gone by the time its thread starts.
    const std::string socket = sim.socket();
    // An observer may still be attached when the next one starts, since nothing ends it before its
    // 5 seconds are over. The test below thus expects the size asked for last to be the one that
    // counts.
    std::thread([socket, pane, cols, rows, out] {
        simtest::runProgram({"/bin/sh", "-c",
                             std::string("exec timeout 5 '") + PANEX_SIM_BIN +
                                 "' terminal session observe " + pane + " --cols " +
                                 std::to_string(cols) + " --rows " + std::to_string(rows) + " > " +
                                 out},
                            {{"PANEX_SOCKET_PATH", socket}});
    }).detach();
    std::optional<PanexJSON> first;
    waitUntil([&] {
        std::ifstream in(out);
        std::string line;
        // getline also returns a last line that has no line end yet, so the closing brace is taken
        // as the sign that the frame has been written in full.
        if (std::getline(in, line) && !line.empty() && line.back() == '}')
            first = PanexJSON::parse(line);
        return first.has_value();
    });
    // When no frame came in time the result is an empty value, so a caller has to check that a
    // member is there before using it.
    return first.value_or(PanexJSON());
}

} // namespace

TEST(PanexSimServer, AnObserverEndsWhenItsReaderGoesThoughThePaneStaysStill) {
    // The daemon that started an observer can end (the app that started the daemon quits): the
    // observer of a pane that draws nothing more must end too, not wait for a frame to fail.
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    // Waits for the shell's prompt, after which the pane has nothing more to draw and no further
    // frame would make the observer notice that its reader is gone.
    ASSERT_TRUE(waitUntil([&] { return !readVisible(sim, pane).empty(); }));
    // head takes the first frame and leaves, closing the pipe's reading end.
    auto observed = std::async(std::launch::async, [&] {
        return simtest::runProgram({"/bin/sh", "-c",
                                    std::string("'") + PANEX_SIM_BIN +
                                        "' terminal session observe " + pane +
                                        " | head -c 1; echo ended"},
                                   {{"PANEX_SOCKET_PATH", sim.socket()}});
    });
    const bool ended = observed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended)
        sim.stop(); // the server's end closes the observer, so the test can finish
    ASSERT_TRUE(ended) << "the observer kept running after its reader left";
    // The brace is the one byte head let through, the start of the first frame's JSON. The word
    // follows it directly because no line end was passed on.
    EXPECT_EQ(observed.get(), "{ended\n");
}

TEST(PanexSimServer, AnObserverShowingAPaneAtASizeLaysItsTabOutForThatSize) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    const std::string left = createWorkspaceRootPane(sim);
    PaneSplitRequest split{};
    split.params.targetPaneId = left;
    split.params.direction = SplitDirection(SplitDirection::Case::right);
    const std::string right = sim.connection().call(split, 10.0).pane.paneId;
    PaneSendTextRequest lines{};
    lines.params.paneId = right;
    lines.params.text = "i=1; while [ $i -le 30 ]; do echo line$i; i=$((i+1)); done\r";
    sim.connection().call(lines, 10.0);
    // The typed loop contains "line$i" and a separate 30, so "line30" can only be output, and it
    // is the last line of it.
    ASSERT_TRUE(
        waitUntil([&] { return readVisible(sim, right).find("line30") != std::string::npos; }));
    // The size before any observer is kept, both to return to it at the end and to compare with it
    // there.
    const auto [halfCols, rows] = paneSize(sim, right);
    ASSERT_GT(halfCols, 0);

    // Smaller than the pane: the tab's area shrinks until the pane is that size (the split
    // keeps its ratio), and the first frame is drawn at it.
    struct Case {
        int cols, rows;
    };
    // The sizes go down, up and down again, so each step has to undo the one before it. The last
    // leaves only 5 rows, which pushes most of the thirty lines into the history.
    for (const Case c : {Case{57, 11}, Case{103, 40}, Case{21, 5}}) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        const PanexJSON frame = observeAt(sim, right, c.cols, c.rows);
        ASSERT_TRUE(frame.member("width")) << frame.serialized();
        EXPECT_EQ(paneSize(sim, right), (std::pair<double, double>(c.cols, c.rows)));
        EXPECT_EQ(*frame.member("width"), PanexJSON(c.cols));
        EXPECT_EQ(*frame.member("height"), PanexJSON(c.rows));
        // One cell of difference is allowed because an odd width cannot be halved evenly. For a
        // right pane of 57 columns the tab may be 113, 114 or 115 wide, which leaves 56, 57 or 58
        // for the left one.
        EXPECT_NEAR(paneSize(sim, left).first, c.cols, 1) << "the split keeps its ratio";
    }
    // Grown again, the pane takes back from its history the rows a smaller size pushed off.
    observeAt(sim, right, static_cast<int>(halfCols), static_cast<int>(rows));
    EXPECT_EQ(paneSize(sim, right), (std::pair<double, double>(halfCols, rows)));
    // Five rows cannot hold both line30 and line20, so finding line20 again shows that the rows
    // came back from the history and were not merely still on the screen.
    EXPECT_NE(readVisible(sim, right).find("line20"), std::string::npos) << readVisible(sim, right);
}

TEST(PanexSimServer, SessionDeleteStopsTheServer) {
    SimProcess sim;
    int status = -1;
    simtest::runProgram({PANEX_SIM_BIN, "--socket", sim.socket(), "session", "delete", "tests"}, {},
                        &status);
    EXPECT_EQ(status, 0);
    // The command may return before the server has finished, so the test waits for the socket file
    // to go.
    EXPECT_TRUE(waitUntil([&] { return access(sim.socket().c_str(), F_OK) != 0; }));
    // The exit status is still to be collected here, and 0 means that the server ended in order.
    EXPECT_EQ(sim.stop(), 0);
}

TEST(PanexSimServer, InputToAProgramThatDoesNotReadNeverBlocksTheServer) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string pane = createWorkspaceRootPane(sim);
    PaneSendTextRequest send{};
    send.params.paneId = pane;
    send.params.text = "sleep 30\r";
    sim.connection().call(send, 10.0);
    // Far more than a terminal's input buffer holds while nothing reads it, and yet short of
    // the queue's bound, so that the interrupt below is taken even when the terminal has not
    // been handed a byte of it yet.
    send.params.text = std::string(448 * 1024, 'x');
    // Two sends of 448 KiB make 917504 bytes, which leaves 131072 below the bound of 1048576 for
    // the interrupt and the command after it.
    sim.connection().call(send, 10.0);
    sim.connection().call(send, 10.0);
    // Had the server blocked while writing to the full terminal, this ping would run into its 3
    // second limit.
    EXPECT_EQ(sim.connection().call(PingRequest{}, 3.0).protocol, 22);
    // The queue is bounded: past a mebibyte waiting, more input is refused, not held.
    // A program in raw mode that does not read: the terminal's buffer fills and input waits.
    send.params.text = "\x03stty raw -echo; sleep 30\r";
    // The leading byte is Ctrl+C, which ends the first sleep so that the shell can read the new
    // command. A hex escape takes in every hex digit that follows; it ends here because "s" is
    // none, but a command starting with a digit or a letter from a to f would change the byte.
    sim.connection().call(send, 10.0);
    send.params.text = std::string(512 * 1024, 'x');
    std::string refusal;
    // Two sends of 512 KiB already make a whole mebibyte, so four are enough to pass the bound
    // whatever part the terminal takes. The loop ends at the first refusal.
    for (int i = 0; i < 4 && refusal.empty(); ++i) {
        try {
            sim.connection().call(send, 10.0);
        } catch (const PanexError& e) {
            refusal = e.code();
        }
    }
    EXPECT_EQ(refusal, "input_queue_full");
    PaneReadRequest read{};
    read.params.paneId = pane;
    read.params.source = ReadSource(ReadSource::Case::visible);
    EXPECT_NO_THROW(sim.connection().call(read, 3.0));
}

TEST(PanexSimServer, ForegroundProgramNamedAfterAnAgentKindMakesThePaneAnAgent) {
    SimProcess sim({}, {{"SHELL", "/bin/sh"}});
    std::string link = sim.dir() + "/codex";
    // The link gives the sleep program the name of an agent kind. Nothing reports a status in this
    // test, so the name of the running program is all the server has to go by.
    ASSERT_EQ(symlink("/bin/sleep", link.c_str()), 0);
    std::string pane = createWorkspaceRootPane(sim);
    auto agentKinds = [&] {
        std::vector<std::string> kinds;
        for (const auto& a : sim.connection().call(AgentListRequest{}, 10.0).agents)
            kinds.push_back(a.agent.value_or(""));
        return kinds;
    };
    // The shell alone does not count as an agent, so what appears below is due to the program
    // started in it.
    EXPECT_TRUE(agentKinds().empty());
    PaneSendTextRequest send{};
    send.params.paneId = pane;
    send.params.text = link + " 30\r";
    sim.connection().call(send, 10.0);
    EXPECT_TRUE(waitUntil([&] { return agentKinds() == std::vector<std::string>{"codex"}; }));
    PaneSendKeysRequest interrupt{};
    interrupt.params.paneId = pane;
    interrupt.params.keys = {"ctrl+c"};
    sim.connection().call(interrupt, 10.0);
    // The interrupt ends the program and the shell is in the foreground again, which takes the
    // pane off the agent list without any report.
    EXPECT_TRUE(waitUntil([&] { return agentKinds().empty(); }));
}

TEST(PanexSimServer, CommandLineMistakesAreNamed) {
    char tmpl[] = "/tmp/pxcXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string notSocket = dir + "/plain-file";
    std::ofstream(notSocket) << "mine";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each text is only a part of the expected message. "80x" checks that a number followed by
    // other characters is refused as a whole and not read as 80. The --speed case names a scenario
    // file that this test never makes, and still expects the complaint to be about the speed.
    const Case cases[] = {
        {{"server", "--colz", "80"}, "unknown option --colz"},
        {{"server", "--cols"}, "option --cols needs a value"},
        {{"server", "--cols", "abc"}, "--cols must be a whole number from 20 to 1000, not \"abc\""},
        {{"server", "--rows", "100000"}, "--rows must be a whole number from 5 to 1000"},
        {{"server", "--cols", "80x"}, "not \"80x\""},
        {{"--session"}, "option --session needs a value"},
        {{"serve"}, "unknown command serve"},
        {{"pane", "report-agent", "--source", "s", "w1:p1"}, "needs --source, --agent, --state"},
        {{"agent", "--scenario", "x.json", "--speed", "fast"}, "not \"fast\""},
        {{"--socket", notSocket, "server"}, "not a socket is in the way"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PANEX_SIM_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int status = 0;
        // The records folder is set for every case, so the agent case fails on its own mistake and
        // not because the folder is missing.
        std::string out = simtest::runProgram(argv, {{"TOLVAN_RECORDS_HOME", dir}}, &status, true);
        EXPECT_NE(status, 0) << c.args.front();
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // The file in the way is left as it was.
    std::ifstream kept(notSocket);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "mine");
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
}

// An interactive bash ignores SIGTERM but ends on a hang-up, so how quickly it goes depends on the
// signal that closing a pane sends.
TEST(PanexSimServer, ClosingAPaneStopsItsProgramPromptly) {
    SimProcess sim({}, {{"SHELL", "/bin/bash"}});
    createWorkspaceRootPane(sim);
    // Each round splits the root pane and closes only the new one, so w1:p1 stays open as the
    // target of the next split.
    for (int i = 0; i < 3; ++i) {
        auto split = sim.call(
            "pane.split", PanexJSON::object({{"target_pane_id", "w1:p1"}, {"direction", "right"}}));
        std::string pane = *split.member("pane")->member("pane_id")->asString();
        auto info = sim.call("pane.process_info", PanexJSON::object({{"pane_id", pane}}));
        const PanexJSON* shell = info.member("process_info")->member("shell_pid");
        // The member may be missing or not a number, so both are checked before the pid is used.
        // It has to be read before the close, while the server still knows the pane.
        ASSERT_TRUE(shell && shell->asInt());
        pid_t pid = static_cast<pid_t>(*shell->asInt());

        PaneCloseRequest close{};
        close.params.paneId = pane;
        // Only the close call is timed, so the bound is on how long the server takes to answer it;
        // the wait for the pid to vanish has its own limit.
        auto started = std::chrono::steady_clock::now();
        sim.connection().call(close, 10.0);
        // Under the second a program that ignores its hang-up is given.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
        // Reaped by the server: no process, not even a zombie, keeps the pid.
        EXPECT_TRUE(waitUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; },
                              std::chrono::seconds(3)));
    }
}
