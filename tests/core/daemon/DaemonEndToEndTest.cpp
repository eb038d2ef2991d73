// tolvand against the stand-in multiplexer with its scripted agents: the socket protocol and its
// errors, subscriptions, durable answer commands, the one-daemon rule and the bridge verb.

#include "DaemonProcess.hpp"
#include "agentkit/RecordLines.hpp"
#include "core/attention/StubPanex.hpp"
#include "core/commands/Command.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/daemon/relays/PanexShellRelay.hpp"
#include "core/daemon/relays/PanexSnapshotWatch.hpp"
#include "core/records/ClaudeReader.hpp"
#include "e2e/ProcessReports.hpp"
#include "panex-sim/SimProcess.hpp"
#include "panexkit/PanexError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

class DaemonEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tvdt.XXXXXX";
        work_ = new std::string(::mkdtemp(tmpl));
        sim_ = new simtest::SimProcess(
            {"--layout", std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/layouts/demo.json",
             "--cols", "120", "--rows", "40"},
            {{"PANEX_SIM_DEMO_DIR", *work_}});
        daemon_ = new DaemonProcess(*work_, sim_->socket(), sim_->dir() + "/records");
    }
    static void TearDownTestSuite() {
        delete daemon_;
        delete sim_;
        std::string cmd = "rm -rf '" + *work_ + "'";
        (void)!std::system(cmd.c_str());
        delete work_;
    }

    /// A Claude Code agent's pane and its record file, found by its session; empty when none.
    static std::pair<std::string, std::string> claudeRecord() {
        DaemonClient client(daemon_->socket());
        for (const PanexAgent& agent : client.snapshot().agents)
            if (agent.agent == "claude" && agent.sessionID)
                for (const auto& entry :
                     std::filesystem::recursive_directory_iterator(sim_->dir() + "/records"))
                    if (entry.is_regular_file() && entry.path().filename().string().find(
                                                       *agent.sessionID) != std::string::npos)
                        return {agent.paneID, entry.path().string()};
        return {};
    }

    /// A subscribed connection (request 1) that watches the pane's newest 50 entries (request 5).
    static std::shared_ptr<LineSocket> watching(const std::string& pane) {
        auto socket = LineSocket::connect(daemon_->socket());
        socket->setReadTimeout(20);
        socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        socket->writeJSON(JSON::Object{{"id", 5},
                                       {"method", "conversation.watch"},
                                       {"params", JSON::Object{{"pane", pane}, {"limit", "50"}}}});
        return socket;
    }

    /// A scripted Claude Code agent's pane and record that its agent no longer writes; empty
    /// when none is found within a minute. The scripted agents write for a while after they
    /// start: the first record that has not grown for two seconds.
    static std::pair<std::string, std::string> quietClaudeRecord() {
        DaemonClient client(daemon_->socket());
        std::map<std::string, std::string> records;
        for (const PanexAgent& agent : client.snapshot().agents)
            if (agent.agent == "claude" && agent.sessionID)
                for (const auto& entry :
                     std::filesystem::recursive_directory_iterator(sim_->dir() + "/records"))
                    if (entry.is_regular_file() && entry.path().filename().string().find(
                                                       *agent.sessionID) != std::string::npos)
                        records[agent.paneID] = entry.path().string();
        std::map<std::string, std::pair<std::uintmax_t, int>> seen; // size, seconds unchanged
        for (int second = 0; second < 60; ++second) {
            for (const auto& [candidate, path] : records) {
                const std::uintmax_t size = std::filesystem::file_size(path);
                auto& [last, still] = seen[candidate];
                still = size == last ? still + 1 : 0;
                last = size;
                if (still >= 2)
                    return {candidate, path};
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return {};
    }

    /// One raw line exchange on a fresh connection.
    static JSON exchange(const std::string& line) {
        auto socket = LineSocket::connect(daemon_->socket());
        socket->setReadTimeout(20);
        socket->writeLine(line);
        auto reply = socket->readJSON();
        return reply ? *reply : JSON();
    }

    static std::string* work_;
    static simtest::SimProcess* sim_;
    static DaemonProcess* daemon_;
};

std::string* DaemonEndToEnd::work_ = nullptr;
simtest::SimProcess* DaemonEndToEnd::sim_ = nullptr;
DaemonProcess* DaemonEndToEnd::daemon_ = nullptr;

/// The next pushed snapshot that passes the test, within `seconds`; nothing when none does or
/// the feed ends.
std::optional<MachineSnapshot> nextPushed(DaemonSubscription& feed,
                                          const std::function<bool(const MachineSnapshot&)>& wanted,
                                          double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end) {
        std::optional<JSON> line = feed.next();
        if (!line)
            break;
        const auto* event = line->stringMember("event");
        if (!event || *event != "snapshot" || !line->member("snapshot"))
            continue;
        MachineSnapshot snapshot = MachineSnapshot::decode(*line->member("snapshot"));
        if (wanted(snapshot))
            return snapshot;
    }
    return std::nullopt;
}

/// The multiplexer's event for a change of the agent's status in the pane.
panex::PanexJSON statusEvent(const char* pane, const char* status, const char* workspace = "w1") {
    return panex::PanexJSON::object({{"type", "pane_agent_status_changed"},
                                     {"agent", "claude"},
                                     {"agent_status", status},
                                     {"pane_id", pane},
                                     {"workspace_id", workspace}});
}

} // namespace

TEST_F(DaemonEndToEnd, FramingAndMethodErrors) {
    struct Case {
        std::string line;
        std::string reply;
    };
    std::vector<Case> cases{
        {"hello", R"({"error":{"code":"bad_request","message":"not JSON"}})"},
        {"[1,2]", R"({"error":{"code":"failed","message":"unknown method "},"id":null})"},
        {R"({"id":3,"method":"nope"})",
         R"({"error":{"code":"failed","message":"unknown method nope"},"id":3})"},
        {R"({"id":"x","method":"conversation"})",
         R"({"error":{"code":"failed","message":"missing parameter: pane"},"id":"x"})"},
        {R"({"id":1,"method":"keys","params":{"pane":"w1:p1"}})",
         R"({"error":{"code":"failed","message":"missing parameter: pane, keys"},"id":1})"},
        {R"({"id":1,"method":"prompt","params":{"text":"hi"}})",
         R"({"error":{"code":"failed","message":"missing parameter: pane, text"},"id":1})"},
        {R"({"id":1,"method":"search","params":{"query":7}})",
         R"({"error":{"code":"failed","message":"missing parameter: query"},"id":1})"},
        {R"({"id":1,"method":"panex","params":{}})",
         R"({"error":{"code":"failed","message":"missing parameter: method"},"id":1})"},
        {R"({"id":1,"method":"run_command","params":{"command":"make"}})",
         R"({"error":{"code":"failed","message":"not a shell command in this machine's panex config: make"},"id":1})"},
        {R"({"id":1,"method":"conversation.watch","params":{"pane":"w1:p1"}})",
         R"({"error":{"code":"bad_request","message":"watch a pane on a subscribed connection"},"id":1})"},
        {R"({"id":1,"method":"presence","params":{"device":{"id":"x"}}})",
         R"({"error":{"code":"bad_request","message":"not a device"},"id":1})"},
        {R"({"id":1,"method":"command","params":{"id":"c"}})",
         R"({"error":{"code":"bad_request","message":"not a command"},"id":1})"},
        {R"({"id":1,"method":"ssh_agent.register","params":{}})",
         R"({"error":{"code":"failed","message":"missing parameter: socket_path"},"id":1})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exchange(c.line).serialized(), c.reply) << c.line;
    // Without an id the reply carries a null one. (The device list itself depends on what other
    // tests of the shared daemon registered, in whatever order they ran.)
    JSON devices = exchange(R"({"method":"devices"})");
    EXPECT_TRUE(devices.member("id") && devices.member("id")->isNull()) << devices.serialized();
    EXPECT_NE(devices.arrayMember("result"), nullptr) << devices.serialized();

    // A bad line does not end the connection.
    auto socket = LineSocket::connect(daemon_->socket());
    socket->writeLine("hello");
    socket->writeLine(R"({"id":2,"method":"counters"})");
    EXPECT_EQ(socket->readJSON()->stringMember("id"), nullptr);
    EXPECT_EQ(socket->readJSON()->intMember("id"), 2);
}

TEST_F(DaemonEndToEnd, PingAndQueries) {
    DaemonClient client(daemon_->socket());
    JSON ping = client.call("ping", {}, 10);
    EXPECT_EQ(*ping.stringMember("machine"), "testbox");
    EXPECT_EQ(*ping.stringMember("version"), "0.1.0");
    EXPECT_NE(ping.member("panex")->asObject(), nullptr);
    EXPECT_EQ(ping.objectMember("file_limits")->find("max_files_per_send")->asInt(), 10);
    EXPECT_TRUE(ping.member("binary")->asString() != nullptr);

    MachineSnapshot snapshot = client.snapshot();
    EXPECT_EQ(snapshot.machine, "testbox");
    EXPECT_EQ(snapshot.agents.size(), 3u);
    JSON screen = client.call("screen", {{"pane", snapshot.agents.at(0).paneID}}, 10);
    EXPECT_NE(screen.asString(), nullptr);
    JSON conversation = client.call("conversation", {{"pane", "w9:p9"}}, 10);
    EXPECT_EQ(conversation.arrayMember("entries")->size(), 0u);
    try {
        client.call("answer", {}, 10);
        FAIL();
    } catch (const panex::PanexError& error) {
        EXPECT_EQ(error.code(), "failed");
    }
}

TEST_F(DaemonEndToEnd, SubscriptionReceivesSnapshotsDevicesAndCommandReplies) {
    DaemonClient client(daemon_->socket());
    auto plain = client.subscribe(std::nullopt);
    EXPECT_EQ(plain->grant().boolMember("recoverable_agent_swap"), true);
    auto first = plain->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first->stringMember("event"), "snapshot");
    // The device list follows; a change the agents made meanwhile may come first as a snapshot
    // of its own.
    std::optional<JSON> devices;
    while ((devices = plain->next()) && *devices->stringMember("event") == "snapshot") {
    }
    ASSERT_TRUE(devices);
    EXPECT_EQ(*devices->stringMember("event"), "devices");

    // A second device says hello: every subscriber gets the new list.
    JSON presence = JSON::parse(
        R"({"build":"1","cloudStore":"off","id":"phone","kind":"mac","links":[],"name":"Desk"})");
    auto withDevice = client.subscribe(presence);
    std::optional<JSON> listed;
    while ((listed = plain->next()) && *listed->stringMember("event") != "devices") {
    }
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->arrayMember("devices")->size(), 1u);

    // Answer every waiting question through durable commands; the replies come as events.
    std::set<std::string> waitingFor;
    std::optional<MachineSnapshot> current;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            current = client.snapshot();
            int asking = 0;
            for (const auto& item : current->queue)
                asking += item.choices.empty() ? 0 : 1;
            return asking >= 2;
        },
        std::chrono::seconds(20)));
    int n = 0;
    for (const auto& item : current->queue) {
        if (item.choices.empty())
            continue;
        AnswerRequest request;
        request.fingerprint = item.fingerprint;
        request.choice = item.choices.front();
        request.idempotencyKey = item.id();
        Command command{"e2e-" + std::to_string(++n), CommandActions::Answer{request, {}},
                        std::nullopt};
        waitingFor.insert(command.id);
        withDevice->send("command", *command.encode().asObject());
    }
    while (!waitingFor.empty()) {
        auto event = withDevice->next();
        ASSERT_TRUE(event);
        if (*event->stringMember("event") != "command")
            continue;
        CommandReply reply = CommandReply::decode(*event->member("reply"));
        EXPECT_EQ(reply.status, CommandReply::Status::done) << event->serialized();
        EXPECT_NE(reply.result->member("applied"), nullptr) << event->serialized();
        waitingFor.erase(reply.id);
    }
    EXPECT_NE(daemon_->log().find("command answer "), std::string::npos);

    // The same command again gets its first reply, not a second delivery.
    withDevice->close();
    ASSERT_TRUE(simtest::waitUntil([&] {
        JSON list = client.call("devices", {}, 5);
        return list.asArray()->size() == 1 &&
               list.asArray()->front().boolMember("connected") == false;
    }));
}

TEST_F(DaemonEndToEnd, ConversationWatchPushesWhenTheRecordChanges) {
    const std::pair<std::string, std::string> found = claudeRecord();
    const std::string& pane = found.first;
    const std::string& record = found.second;
    ASSERT_FALSE(record.empty());
    auto socket = watching(pane);
    auto nextConversation = [&](bool* replied) -> std::optional<JSON> {
        while (auto event = socket->readJSON()) {
            if (replied && event->intMember("id") == 5) {
                EXPECT_EQ(event->member("result")->boolMember("watching"), true);
                *replied = true;
            }
            const auto* kind = event->stringMember("event");
            if (kind && *kind == "conversation")
                return event;
        }
        return std::nullopt;
    };
    bool replied = false;
    auto first = nextConversation(&replied);
    ASSERT_TRUE(first);
    EXPECT_TRUE(replied);
    EXPECT_EQ(*first->stringMember("pane"), pane);
    EXPECT_GT(first->member("transcript")->arrayMember("entries")->size(), 0u);

    // A new message in the pane's record file is pushed. The record watch is armed on the
    // daemon's record queue after the watch was set, so keep adding messages (each a user's
    // new one: a copy of the record's last line would be the same message written again, which
    // adds no entry) until a push arrives.
    std::atomic<bool> pushed{false};
    std::thread toucher([&] {
        for (int i = 0; i < 100 && !pushed; ++i) {
            {
                std::ofstream out(record, std::ios::app);
                out << R"({"type":"user","timestamp":"2026-01-02T03:04:05Z","uuid":"added-)" << i
                    << R"(","message":{"role":"user","content":"added message )" << i << "\"}}\n";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Other pushes (the agent's own writes) may come first.
    std::optional<JSON> second;
    try {
        while ((second = nextConversation(nullptr)) &&
               second->serialized().find("added message ") == std::string::npos)
            EXPECT_EQ(*second->stringMember("pane"), pane);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    pushed = true;
    toucher.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second->stringMember("pane"), pane);
}

TEST_F(DaemonEndToEnd, ASecondDaemonRefusesToStart) {
    int status = -1;
    std::string output =
        simtest::runProgram({TOLVAND_BIN, "--socket", daemon_->socket(), "--machine", "other"},
                            daemon_->environment(sim_->socket()), &status, true);
    EXPECT_EQ(status, 1);
    EXPECT_NE(
        output.find("tolvand: a tolvand for testbox is already answering on " + daemon_->socket()),
        std::string::npos)
        << output;

    // Another socket on the same data folder is refused too, before it binds.
    std::string other = *work_ + "/other.sock";
    output = simtest::runProgram({TOLVAND_BIN, "--socket", other},
                                 daemon_->environment(sim_->socket()), &status, true);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("already answering on " + daemon_->socket()), std::string::npos)
        << output;
    EXPECT_EQ(::access(other.c_str(), F_OK), -1);
    EXPECT_NO_THROW(DaemonClient(daemon_->socket()).call("ping", {}, 5));
}

TEST_F(DaemonEndToEnd, ACommandSentJustBeforeTheClientStopsSendingIsStillAnswered) {
    // As the bridge does: the last request goes out, then the sending side closes. The command
    // runs on its lane after that, and its reply must still arrive before the daemon hangs up.
    auto socket = LineSocket::connect(daemon_->socket());
    socket->setReadTimeout(30);
    AnswerRequest request;
    request.fingerprint = Fingerprint{"testbox", "w9:p9", 1, AttentionKind::question, "00"};
    request.choice = "1";
    request.idempotencyKey = "eof-key";
    Command command{"eof-command-" + std::to_string(::getpid()),
                    CommandActions::Answer{request, {}}, std::nullopt};
    socket->writeJSON(JSON::Object{{"id", 1}, {"method", "command"}, {"params", command.encode()}});
    socket->shutdownWrite();
    std::vector<std::string> lines;
    while (auto line = socket->readLine())
        lines.push_back(*line);
    ASSERT_EQ(lines.size(), 1u);
    JSON event = JSON::parse(lines[0]);
    EXPECT_EQ(*event.stringMember("event"), "command") << lines[0];
    EXPECT_EQ(*event.member("reply")->stringMember("id"), command.id) << lines[0];
}

TEST_F(DaemonEndToEnd, StartingRemovesTemporaryFilesOfKilledWriters) {
    // A writer killed between writing its temporary sibling and renaming it leaves the sibling;
    // the next daemon removes it when it starts, whatever file it was for.
    std::string dir = *work_ + "/sweep";
    std::string data = dir + "/data";
    std::string staging = data + "/attachments/staging";
    ASSERT_EQ(std::system(("mkdir -p '" + staging + "'").c_str()), 0);
    const std::string uuid = "0b8f5a9e-3c1d-4e2f-9a7b-6c5d4e3f2a1b";
    std::vector<std::string> stale{data + "/answers-00ff00ff00ff00ff.json.tmp-" + uuid,
                                   staging + "/u1.json.tmp-" + uuid};
    std::string kept = data + "/notes.tmp-not-a-uuid";
    for (const std::string& path : stale)
        std::ofstream(path) << "{";
    std::ofstream(kept) << "mine";
    {
        // The sweep comes before the socket: wait for the daemon to answer, however slow its
        // start on a busy machine.
        DaemonProcess second(dir, sim_->socket(), sim_->dir() + "/records", "sweep", "sweepbox");
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                try {
                    DaemonClient(second.socket()).call("ping", {}, 2);
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            std::chrono::seconds(120)));
        for (const std::string& path : stale)
            EXPECT_EQ(::access(path.c_str(), F_OK), -1) << path;
        EXPECT_EQ(::access(kept.c_str(), F_OK), 0);
    }
}

TEST_F(DaemonEndToEnd, BridgeRelaysASession) {
    std::string input = *work_ + "/bridge-in";
    {
        std::ofstream out(input);
        out << R"({"id":7,"method":"ping"})"
            << "\n"
            << R"({"id":8,"method":"devices"})"
            << "\n";
    }
    // The daemon's socket named by the flag, or by the configuration; the bridge runs as an SSH
    // forced command and never takes the socket from its environment.
    const std::string config = *work_ + "/bridge-config.toml";
    std::ofstream(config) << "[advanced]\ndaemon_socket = \"" << daemon_->socket() << "\"\n";
    struct Case {
        const char* what;
        bool flag;
        std::optional<std::string> variable; // TOLVAND_SOCKET
    };
    const Case cases[] = {
        {"the flag", true, std::nullopt},
        {"the flag, the variable elsewhere", true, *work_ + "/nobody.sock"},
        {"the configuration", false, std::nullopt},
        {"the configuration, the variable elsewhere", false, *work_ + "/nobody.sock"},
        {"the configuration, the variable empty", false, std::string()},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string script = std::string("exec '") + TOLVAND_BIN + "' bridge" +
                             (c.flag ? " --socket '" + daemon_->socket() + "'" : "") + " < '" +
                             input + "'";
        auto env = daemon_->environment(sim_->socket());
        env["SSH_CONNECTION"] = "";
        env["TOLVAN_CONFIG"] = config;
        if (c.variable)
            env["TOLVAND_SOCKET"] = *c.variable;
        std::string output = simtest::runProgram({"/bin/sh", "-c", script}, env, &status);
        EXPECT_EQ(status, 0) << c.what;
        std::istringstream lines(output);
        std::string line;
        std::vector<JSON> replies;
        while (std::getline(lines, line))
            replies.push_back(JSON::parse(line));
        ASSERT_EQ(replies.size(), 2u) << c.what << ": " << output;
        EXPECT_EQ(*replies[0].member("result")->stringMember("machine"), "testbox");
        EXPECT_EQ(replies[1].intMember("id"), 8);
    }
}

// A bridge that cannot reach its daemon says why in one line and exits with status 1, so that
// the far side's client tells the user to start tolvand: no daemon socket there (an install whose
// daemon never ran), a socket nothing answers on (a daemon that stopped), none set at all.
TEST_F(DaemonEndToEnd, ABridgeThatCannotReachItsDaemonSaysWhyInOneLine) {
    const std::string stale = *work_ + "/stale.sock";
    ASSERT_TRUE(simtest::leaveStaleSocket(stale)); // as by a daemon that was killed
    std::ofstream(*work_ + "/a-file") << "";
    const struct {
        const char* what;
        std::string socket;
        std::string line;
    } cases[] = {
        {"no daemon socket", *work_ + "/never.sock",
         "tolvand bridge: cannot reach " + *work_ +
             "/never.sock: no daemon socket there; tolvand is not running here"},
        {"a folder that is a file", *work_ + "/a-file/tolvand.sock",
         "tolvand bridge: cannot reach " + *work_ +
             "/a-file/tolvand.sock: no daemon socket there; tolvand is not running here"},
        {"a socket nothing answers on", stale,
         "tolvand bridge: cannot reach " + stale +
             ": nothing answers on its socket; tolvand is not running here"},
        {"no socket set", "",
         "tolvand bridge: cannot reach the daemon: no daemon socket is set "
         "(advanced.daemon_socket is empty); tolvand is not running here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string config = *work_ + "/unreachable.toml";
        std::ofstream(config) << "[advanced]\ndaemon_socket = \"" << c.socket << "\"\n";
        auto env = daemon_->environment(sim_->socket());
        env["SSH_CONNECTION"] = "";
        env["TOLVAN_CONFIG"] = config;
        int status = -1;
        std::string output = simtest::runProgram(
            {"/bin/sh", "-c", std::string("exec '") + TOLVAND_BIN + "' bridge </dev/null"}, env,
            &status, true);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, c.line + "\n");
    }
}

// TOLVAND_SOCKET in the environment, even empty, puts the daemon on its data folder's socket
// rather than the configured one; a value names the socket itself.
TEST_F(DaemonEndToEnd, TheSocketVariableEvenEmptyChoosesTheDataFoldersSocket) {
    struct Case {
        const char* what;
        std::optional<std::string> variable;
        std::string expected; // under the case's folder
    };
    const Case cases[] = {
        {"empty", std::string(), "data/tolvand.sock"},
        {"a path", "named.sock", "named.sock"},
        {"absent", std::nullopt, "configured.sock"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = *work_ + "/socket-choice-" + std::to_string(n++);
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/config.toml")
            << "[advanced]\ndaemon_socket = \"" << dir << "/configured.sock\"\n";
        std::map<std::string, std::string> env{{"PANEX_SOCKET_PATH", sim_->socket()},
                                               {"PANEX_BIN_PATH", PANEX_SIM_BIN},
                                               {"TOLVAN_DATA_DIR", dir + "/data"},
                                               {"TOLVAN_CONFIG", dir + "/config.toml"},
                                               {"TOLVAN_RECORDS_HOME", sim_->dir() + "/records"}};
        if (c.variable)
            env["TOLVAND_SOCKET"] = c.variable->empty() ? "" : dir + "/" + *c.variable;
        pid_t pid = simtest::spawnProcess(
            {TOLVAND_BIN, "--machine", "choice", "--log", dir + "/d.log"}, env);
        const std::string expected = dir + "/" + c.expected;
        const bool answered = simtest::waitUntil(
            [&] {
                try {
                    DaemonClient(expected).call("ping", {}, 2);
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            std::chrono::seconds(120));
        simtest::endProcess(pid);
        EXPECT_TRUE(answered) << c.what << ": nothing answers on " << expected;
        for (const char* other : {"data/tolvand.sock", "named.sock", "configured.sock"})
            if (c.expected != other)
                EXPECT_NE(::access((dir + "/" + other).c_str(), F_OK), 0)
                    << c.what << ": " << other;
    }
}

TEST_F(DaemonEndToEnd, AWatchThatSaysWhatItHasGetsOnlyWhatItLacks) {
    DaemonClient client(daemon_->socket());
    std::string pane = client.snapshot().agents.at(0).paneID;
    auto firstPush = [&](const JSON::Object& watchParams) -> std::optional<JSON> {
        auto socket = LineSocket::connect(daemon_->socket());
        socket->setReadTimeout(20);
        socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        socket->writeJSON(
            JSON::Object{{"id", 2}, {"method", "conversation.watch"}, {"params", watchParams}});
        while (auto event = socket->readJSON()) {
            const auto* kind = event->stringMember("event");
            if (kind && *kind == "conversation")
                return event;
        }
        return std::nullopt;
    };
    auto full = firstPush({{"pane", pane}, {"limit", 2}});
    ASSERT_TRUE(full);
    EXPECT_EQ(*full->stringMember("kind"), "full");
    const JSON& window = *full->member("transcript");
    ASSERT_NE(window.stringMember("generation"), nullptr) << full->serialized();
    EXPECT_LE(window.arrayMember("entries")->size(), 2u);
    std::int64_t end = *window.intMember("entryStart") +
                       static_cast<std::int64_t>(window.arrayMember("entries")->size());

    // A client that reconnects holding all of it is sent no entry again: the push starts
    // where its copy ends (the scripted agent may have written more since, and only those
    // may come).
    auto caughtUp = firstPush(
        {{"pane", pane},
         {"have", JSON::Object{{"generation", *window.stringMember("generation")}, {"end", end}}}});
    ASSERT_TRUE(caughtUp);
    EXPECT_EQ(*caughtUp->stringMember("kind"), "append");
    EXPECT_EQ(caughtUp->member("transcript")->intMember("entryStart"), end);

    // One that holds another generation gets the whole window.
    auto stale = firstPush(
        {{"pane", pane}, {"have", JSON::Object{{"generation", "elsewhere"}, {"end", end}}}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(*stale->stringMember("kind"), "full");
}

// A long message written again under its id goes out in many pieces: the watch's push and the
// "conversation" reply are written as they are made, and each reads as the same JSON as before,
// in the writer's own form, holding the newest form of the message only.
TEST_F(DaemonEndToEnd, ALongMessageWrittenAgainReadsAlikeInItsPushAndItsReply) {
    // The scripted Claude Code agent names its session once it has started.
    std::pair<std::string, std::string> found;
    simtest::waitUntil([&] { return !(found = claudeRecord()).second.empty(); },
                       std::chrono::seconds(20));
    const std::string& pane = found.first;
    ASSERT_FALSE(found.second.empty());
    auto socket = watching(pane);
    // Escapes, characters of two to four bytes and a control fall on every place of a piece's
    // cut. No white space at its ends, which the reader trims. Each form carries the one before
    // it on, as a message written again as it grows does; its last row's number marks it.
    auto rows = [](std::size_t k) { return k * 300000 / 32; };
    auto row = [](std::size_t n) {
        return "| row " + std::to_string(n) + " \"q\" \\ \xC3\xA9 \xF0\x9F\x98\x80 \t \x01 |";
    };
    auto form = [&](std::size_t k) {
        std::string text = "long form";
        for (std::size_t n = 1; n <= rows(k); ++n)
            text += "\n" + row(n);
        return text;
    };
    const std::string newest = "| row " + std::to_string(rows(3)) + " ";
    std::string lines;
    for (std::size_t k = 1; k <= 3; ++k) {
        JSON block = JSON::object({{"type", "text"}, {"text", form(k)}});
        JSON message = JSON::object(
            {{"id", "msg_long_pieces"}, {"role", "assistant"}, {"content", JSON::array({block})}});
        lines += JSON(JSON::object({{"type", "assistant"},
                                    {"uuid", "long-pieces-" + std::to_string(k)},
                                    {"timestamp", "2026-01-02T03:04:05Z"},
                                    {"message", message}}))
                     .serialized() +
                 "\n";
    }
    // One append, so that no line the scripted agent writes comes between the forms.
    const int fd = ::open(found.second.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);

    // The long forms an entry list holds, checked against the newest; and a raw line read
    // as the writer's own form of what it says.
    auto longForms = [&](const Transcript& transcript) {
        std::size_t count = 0;
        for (const TranscriptEntry& entry : transcript.entries)
            if (entry.text.starts_with("long form")) {
                ++count;
                // Compared whole but not printed whole: a diff of megabytes takes minutes.
                EXPECT_TRUE(entry.text == form(3)) << entry.text.substr(0, 12);
            }
        if (!transcript.entries.empty() && transcript.entries.back().text.starts_with("long form"))
            EXPECT_TRUE(transcript.lastAssistantMessage == SharedString(form(3)));
        return count;
    };
    auto readAsWritten = [](const std::string& line) {
        JSON value = JSON::parse(line);
        EXPECT_TRUE(line == value.serialized()) << line.substr(0, 200);
        return value;
    };
    std::optional<Transcript> pushed;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    try {
        while (std::chrono::steady_clock::now() < patience) {
            std::optional<std::string> line = socket->readLine();
            if (!line)
                break;
            if (line->find(newest) == std::string::npos ||
                line->find(R"("event":"conversation")") == std::string::npos)
                continue;
            pushed = Transcript::decode(*readAsWritten(*line).member("transcript"));
            break;
        }
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    ASSERT_TRUE(pushed);
    EXPECT_EQ(longForms(*pushed), 1u);

    auto asking = LineSocket::connect(daemon_->socket());
    asking->setReadTimeout(20);
    asking->writeJSON(JSON::Object{{"id", 7},
                                   {"method", "conversation"},
                                   {"params", JSON::Object{{"pane", pane}, {"limit", 50}}}});
    std::optional<std::string> line = asking->readLine();
    ASSERT_TRUE(line);
    JSON reply = readAsWritten(*line);
    EXPECT_EQ(reply.intMember("id"), 7);
    ASSERT_NE(reply.member("result"), nullptr) << line->substr(0, 200);
    EXPECT_EQ(longForms(Transcript::decode(*reply.member("result"))), 1u);
}

namespace {

/// A daemon counter ("counters"); 0 before it first counts.
std::int64_t counted(const std::string& socketPath, const std::string& name) {
    auto socket = LineSocket::connect(socketPath);
    socket->setReadTimeout(20);
    socket->writeLine(R"({"id":3,"method":"counters"})");
    auto reply = socket->readJSON();
    const JSON* counters = reply ? reply->member("result") : nullptr;
    return counters ? counters->intMember(name).value_or(0) : 0;
}

/// The next conversation push on the socket whose line holds `needle`, as read; nothing when
/// none comes before the socket's read timeout.
std::optional<std::string> nextPushHolding(LineSocket& socket, std::string_view needle) {
    try {
        while (std::optional<std::string> line = socket.readLine())
            if (line->find(R"("event":"conversation")") != std::string::npos &&
                line->find(needle) != std::string::npos)
                return line;
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    return std::nullopt;
}

/// A text of about `bytes` bytes, named at its start, longer than a socket holds: escapes and
/// characters of two to four bytes on every row. No white space at its end, which the reader trims.
std::string longTable(const std::string& name, std::size_t bytes) {
    std::string text = name + "\n";
    for (int row = 0; text.size() < bytes; ++row)
        text += "| " + std::to_string(row) + " \"q\" \\ \xC3\xA9 \xF0\x9F\x98\x80 \t |\n";
    return text + "end";
}

/// Appends the assistant's message `id` (its record line `uuid`) with the one text block.
void appendReply(const std::string& record, const std::string& uuid, const std::string& id,
                 const std::string& text) {
    JSON block = JSON::object({{"type", "text"}, {"text", text}});
    JSON message =
        JSON::object({{"id", id}, {"role", "assistant"}, {"content", JSON::array({block})}});
    std::ofstream(record, std::ios::app)
        << JSON(JSON::object({{"type", "assistant"},
                              {"uuid", uuid},
                              {"timestamp", "2026-01-02T03:04:05Z"},
                              {"message", message}}))
               .serialized()
        << "\n";
}

/// The last message of a pushed line, which must read as the writer's own form of what it says.
std::optional<SharedString> pushedLastMessage(const std::string& line) {
    JSON value = JSON::parse(line);
    EXPECT_TRUE(line == value.serialized()) << line.substr(0, 200);
    const JSON* transcript = value.member("transcript");
    const auto* last = transcript ? transcript->stringMember("lastAssistantMessage") : nullptr;
    return last ? std::optional(*last) : std::nullopt;
}

} // namespace

// A message's blocks, each on a line of its own as Claude Code writes them (two texts; a text, a
// thinking block, a text), are each an entry of the conversation the daemon serves, and a
// message written again as it grows is one entry, its newest form.
TEST_F(DaemonEndToEnd, EveryTextOfAMessageIsServedAndAMessageWrittenAgainOnce) {
    const std::pair<std::string, std::string> found = quietClaudeRecord();
    const std::string& pane = found.first;
    ASSERT_FALSE(found.second.empty());
    std::string lines;
    std::string parent = "blocks-prompt";
    auto line = [&](const std::string& uuid, JSON value) {
        JSON::Object& record = *value.asObject();
        record["uuid"] = uuid;
        record["parentUuid"] = parent;
        record["sessionId"] = "blocks";
        record["timestamp"] = "2026-01-02T03:04:05Z";
        lines += value.serialized() + "\n";
        parent = uuid;
    };
    auto assistant = [&](const std::string& uuid, const std::string& id, JSON block) {
        line(uuid, JSON::object({{"type", "assistant"},
                                 {"message", JSON::object({{"id", id},
                                                           {"type", "message"},
                                                           {"role", "assistant"},
                                                           {"model", "claude-sonnet-4-5"},
                                                           {"content", JSON::array({block})},
                                                           {"stop_reason", JSON()}})}}));
    };
    auto text = [](const std::string& words) {
        return JSON::object({{"type", "text"}, {"text", words}});
    };
    line("blocks-prompt",
         JSON::object({{"type", "user"},
                       {"message",
                        JSON::object({{"role", "user"}, {"content", "Write it in two parts"}})}}));
    // Two texts, one line each, nothing between them; then a text, a thinking block, a text.
    assistant("blocks-1", "msg_blocks", text("Part one."));
    assistant("blocks-2", "msg_blocks", text("Part two."));
    assistant("thinking-1", "msg_thinking", text("Part three."));
    assistant(
        "thinking-2", "msg_thinking",
        JSON::object(
            {{"type", "thinking"}, {"thinking", "Now the last part."}, {"signature", "c2ln"}}));
    assistant("thinking-3", "msg_thinking", text("Part four."));
    std::string table = "| n | square |";
    for (int form = 1; form <= 5; ++form) {
        table += "\n| " + std::to_string(form) + " | " + std::to_string(form * form) + " |";
        assistant("again-" + std::to_string(form), "msg_again", text(table));
    }
    // One append, so that no line the scripted agent writes comes between them.
    const int fd = ::open(found.second.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);

    // The replies after the prompt, as the daemon serves them once it has read the lines.
    std::vector<std::string> replies;
    std::optional<std::string> last;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            const JSON reply =
                exchange(JSON(JSON::Object{{"id", 8},
                                           {"method", "conversation"},
                                           {"params", JSON::Object{{"pane", pane}, {"limit", 50}}}})
                             .serialized());
            const JSON* result = reply.member("result");
            if (!result)
                return false;
            const Transcript transcript = Transcript::decode(*result);
            replies.clear();
            bool prompted = false;
            for (const TranscriptEntry& entry : transcript.entries) {
                if (entry.role == EntryRole::user && entry.text == "Write it in two parts")
                    prompted = true;
                else if (prompted && entry.role == EntryRole::assistant)
                    replies.push_back(entry.text);
            }
            last = transcript.lastAssistantMessage
                       ? std::optional<std::string>(*transcript.lastAssistantMessage)
                       : std::nullopt;
            return prompted && !replies.empty() && replies.back() == table;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(replies, (std::vector<std::string>{"Part one.", "Part two.", "Part three.",
                                                 "Part four.", table}));
    EXPECT_EQ(last, table);
}

// Two watchers of a pane owed the same bytes are written one push, made once: the daemon shares
// the push still being written to the one with the other, and their lines are the same bytes.
TEST_F(DaemonEndToEnd, WatchersOfAPaneOwedTheSameBytesShareOnePush) {
    const std::pair<std::string, std::string> quiet = quietClaudeRecord();
    const std::string& pane = quiet.first;
    const std::string& record = quiet.second;
    ASSERT_FALSE(record.empty());
    auto first = watching(pane);
    auto second = watching(pane);
    // Each has the window before the record grows, so both are owed the same append.
    ASSERT_TRUE(nextPushHolding(*first, pane));
    ASSERT_TRUE(nextPushHolding(*second, pane));
    const std::int64_t sharedBefore = counted(daemon_->socket(), "push.conversation.shared");
    const std::int64_t madeBefore = counted(daemon_->socket(), "push.conversation:" + pane);
    const std::string text = longTable("shared form", 1 << 20);
    appendReply(record, "shared-1", "msg_shared", text);
    // Neither reads until both pushes are made: the first made is still being written (it is
    // longer than a socket holds) when the second is.
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return counted(daemon_->socket(), "push.conversation:" + pane) >= madeBefore + 2; },
        std::chrono::seconds(60)));
    std::optional<std::string> firstLine = nextPushHolding(*first, "shared form");
    std::optional<std::string> secondLine = nextPushHolding(*second, "shared form");
    ASSERT_TRUE(firstLine && secondLine);
    EXPECT_TRUE(*firstLine == *secondLine);
    EXPECT_TRUE(pushedLastMessage(*firstLine) == SharedString(text));
    // The long push made for one watcher is shared with the other. A record an earlier test
    // wrote to may bring short pushes of its own beside it, a round for each watcher, which are
    // written whole before the other's is made and so are not shared: the long one still is.
    const std::int64_t made = counted(daemon_->socket(), "push.conversation:" + pane) - madeBefore;
    const std::int64_t shared =
        counted(daemon_->socket(), "push.conversation.shared") - sharedBefore;
    if (made == 2)
        EXPECT_EQ(shared, 1);
    else
        EXPECT_GE(shared, 1) << made << " pushes made";
}

// A watcher too slow to take a long push lets go of the form it is being written as soon as a
// newer form of the message that goes on from it is read: the line it reads is still the older
// form's, byte for byte, and it is then sent the newest.
TEST_F(DaemonEndToEnd, ASlowWatcherLetsGoOfAnOlderFormAndStillReadsEveryForm) {
    const std::pair<std::string, std::string> quiet = quietClaudeRecord();
    const std::string& pane = quiet.first;
    const std::string& record = quiet.second;
    ASSERT_FALSE(record.empty());
    auto slow = watching(pane);
    ASSERT_TRUE(nextPushHolding(*slow, pane));
    const std::int64_t madeBefore = counted(daemon_->socket(), "push.conversation:" + pane);
    const std::int64_t chasedBefore = counted(daemon_->socket(), "push.conversation.chased");
    const std::string older = longTable("chased form", 1 << 20);
    appendReply(record, "chased-1", "msg_chased", older);
    // Its push is being written, and the watcher reads none of it.
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return counted(daemon_->socket(), "push.conversation:" + pane) >= madeBefore + 1; },
        std::chrono::seconds(60)));
    const std::string newer = older + "\n| and one more row |";
    appendReply(record, "chased-2", "msg_chased", newer);
    // The entry's text and the last message both move onto the newer form.
    EXPECT_TRUE(simtest::waitUntil(
        [&] { return counted(daemon_->socket(), "push.conversation.chased") >= chasedBefore + 2; },
        std::chrono::seconds(60)));
    std::optional<std::string> line = nextPushHolding(*slow, "chased form");
    ASSERT_TRUE(line);
    EXPECT_TRUE(pushedLastMessage(*line) == SharedString(older));
    line = nextPushHolding(*slow, "and one more row");
    ASSERT_TRUE(line);
    EXPECT_TRUE(pushedLastMessage(*line) == SharedString(newer));
}

// A record longer than the window: "conversation" with any limit and "search" answer what the
// whole window holds, read from the record as it is, also after it grew.
TEST_F(DaemonEndToEnd, ALongRecordAnswersEveryLimitAndSearchFromItsWholeWindow) {
    DaemonClient client(daemon_->socket());
    const std::pair<std::string, std::string> quiet = quietClaudeRecord();
    const std::string& pane = quiet.first;
    const std::string& record = quiet.second;
    ASSERT_FALSE(record.empty());
    auto grow = [&](int from, int count) {
        std::ofstream out(record, std::ios::app);
        for (int i = from; i < from + count; ++i)
            if (i % 50 == 0)
                out << R"({"type":"user","timestamp":"2025-01-02T03:04:05Z","message":{"content":"ask )"
                    << i << R"( please"}})"
                    << "\n";
            else
                out << R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","uuid":"long-)"
                    << i << R"(","message":{"content":[{"type":"text","text":"entry )" << i
                    << R"( of the long record"}]}})"
                    << "\n";
    };
    // The record as the daemon has read it since it began, line by line: whole. (A first reading
    // of a record keeps only its head and tail, and the suite's other tests may already have
    // made this one longer than those with replies of a megabyte each.)
    auto wholeRecord = [&] {
        return ClaudeReader::parse(
                   readJSONLines(record, std::numeric_limits<std::int32_t>::max(), 0))
            .entries;
    };
    // What a reading of the whole record keeps: its newest 2000 entries.
    auto expectWindow = [&](std::int64_t limit) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const EntryList all = wholeRecord();
        const std::size_t window = std::min<std::size_t>(all.size(), 2000);
        const std::size_t wanted = std::min<std::size_t>(window, static_cast<std::size_t>(limit));
        const std::size_t start = all.size() - wanted;
        std::int64_t users = 0;
        for (std::size_t i = 0; i < start; ++i)
            users += all[i].role == EntryRole::user ? 1 : 0;
        Transcript got =
            Transcript::decode(client.call("conversation", {{"pane", pane}, {"limit", limit}}, 20));
        ASSERT_EQ(got.entries.size(), wanted);
        EXPECT_EQ(got.entryStart, static_cast<std::int64_t>(start));
        EXPECT_EQ(got.userEntriesBefore, users);
        for (std::size_t i = 0; i < wanted; ++i) {
            EXPECT_EQ(got.entries[i].role, all[start + i].role) << i;
            EXPECT_EQ(got.entries[i].text, all[start + i].text) << i;
        }
    };
    auto hitOf = [&](const std::string& query) -> std::optional<std::string> {
        JSON hits = client.call("search", {{"query", query}}, 20);
        for (const JSON& hit : *hits.asArray())
            if (hit.stringMember("pane") && *hit.stringMember("pane") == pane)
                return std::string(*hit.stringMember("snippet"));
        return std::nullopt;
    };
    grow(0, 2100);
    for (std::int64_t limit : {1, 16, 17, 200, 1999, 2000, 2500})
        expectWindow(limit);
    EXPECT_EQ(hitOf("entry 151 of"), "entry 151 of the long record");
    EXPECT_EQ(hitOf("ENTRY 2099 OF"), "entry 2099 of the long record");
    EXPECT_EQ(hitOf("entry 21 of"), std::nullopt); // older than the window
    // Every message that matches is a hit, newest first and at most 50 a pane, each naming its
    // entry as "conversation" numbers it.
    {
        const EntryList all = wholeRecord();
        std::vector<std::int64_t> entries;
        JSON hits = client.call("search", {{"query", "of the long record"}}, 20);
        for (const JSON& hit : *hits.asArray())
            if (hit.stringMember("pane") && *hit.stringMember("pane") == pane) {
                ASSERT_TRUE(hit.member("entry") && hit.member("entry")->asInt());
                entries.push_back(*hit.member("entry")->asInt());
            }
        ASSERT_EQ(entries.size(), 50u);
        EXPECT_EQ(all[static_cast<std::size_t>(entries.front())].text,
                  "entry 2099 of the long record");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ASSERT_LT(entries[i], static_cast<std::int64_t>(all.size()));
            EXPECT_TRUE(
                all[static_cast<std::size_t>(entries[i])].text.ends_with(" of the long record"))
                << i;
            if (i > 0)
                EXPECT_LT(entries[i], entries[i - 1]);
        }
    }
    grow(2100, 30);
    for (std::int64_t limit : {17, 2000})
        expectWindow(limit);
    EXPECT_EQ(hitOf("entry 141 of"), "entry 141 of the long record");
}

TEST_F(DaemonEndToEnd, ShellRelayCarriesTheEndpointAndReportsBadRequests) {
    DaemonClient client(daemon_->socket());
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        try {
            client.openPanexShell(bad);
            ADD_FAILURE() << bad;
        } catch (const panex::PanexError& error) {
            EXPECT_EQ(error.code(), "invalid_timeout");
        }
    }

    auto link = client.openPanexShell(10);
    EXPECT_NO_THROW(link->welcome().validate());
    bool snapshot = false;
    while (!snapshot) {
        auto message = link->read();
        ASSERT_TRUE(message);
        if (auto* control = std::get_if<panex::PanexEndpointControl>(&*message))
            snapshot = control->kind == "shell.snapshot.v1";
    }
    try {
        link->send("r1", "b1", panex::PanexMethod::worktreeRemove, JSON::Object{});
        if (std::find(link->welcome().methods.begin(), link->welcome().methods.end(),
                      "worktree.remove") == link->welcome().methods.end())
            ADD_FAILURE() << "sent a method the endpoint did not advertise";
    } catch (const panex::PanexError& error) {
        EXPECT_EQ(error.code(), "unsupported_endpoint_command");
    }

    // A malformed request is answered with an error event carrying its id; the relay goes on.
    auto raw = LineSocket::connect(daemon_->socket());
    raw->setReadTimeout(20);
    raw->writeLine(R"({"id":"panex-shell-open","method":"panex.shell"})");
    ASSERT_TRUE(raw->readJSON()->member("result"));
    raw->writeLine(R"({"id":7,"boot_id":"b","method":"ping"})");
    raw->writeLine(R"({"id":"x","boot_id":"b","method":"no.such_method"})");
    std::vector<JSON> errors;
    while (errors.size() < 2) {
        auto line = raw->readJSON();
        ASSERT_TRUE(line);
        if (*line->stringMember("event") == "panex.shell.error")
            errors.push_back(*line);
    }
    EXPECT_EQ(errors[0].intMember("id"), 7);
    EXPECT_EQ(*errors[0].member("error")->stringMember("code"), "invalid_request");
    EXPECT_EQ(*errors[1].stringMember("id"), "x");

    // A line that is not JSON ends the relay with an error, then the connection closes (what the
    // multiplexer sent meanwhile may still be forwarded beside it).
    raw->writeLine("not json");
    bool ended = false;
    while (auto line = raw->readJSON()) {
        const auto* event = line->stringMember("event");
        ended = ended || (event && *event == "panex.shell.error" && !line->member("id"));
    }
    EXPECT_TRUE(ended);
}

TEST_F(DaemonEndToEnd, SnapshotWatchesFollowTheMultiplexerThroughTheRelay) {
    DaemonClient client(daemon_->socket());
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<std::string>> keybindings;
    std::vector<PanexUpdatesSnapshot> updates;
    auto keys = watchPanexKeybindings(client, [&](const std::optional<std::string>& toml) {
        std::lock_guard guard(lock);
        keybindings.push_back(toml);
        changed.notify_all();
    });
    auto notes = watchPanexUpdates(client, [&](const PanexUpdatesSnapshot& snapshot) {
        std::lock_guard guard(lock);
        updates.push_back(snapshot);
        changed.notify_all();
    });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20),
                                     [&] { return !keybindings.empty() && !updates.empty(); }));
        EXPECT_EQ(keybindings.front(), "[keys]\nprefix = \"ctrl+b\"\n");
        // The stand-in's client shell carries its release notes and an announcement.
        const PanexUpdatesSnapshot& first = updates.front();
        EXPECT_FALSE(first.configDiagnostic);
        ASSERT_TRUE(first.releaseNotes);
        EXPECT_NE(first.releaseNotes->body.find("live hand-off"), std::string::npos);
        ASSERT_TRUE(first.announcement);
        EXPECT_EQ(first.announcement->id, "plugins-preview");
    }
    keys->close();
    notes->close();

    // A projection that fails interrupts the connection and nothing is delivered.
    std::atomic<int> interruptions{0};
    std::atomic<int> received{0};
    PanexSnapshotWatch<int> failing(
        client, [](const std::string&) -> int { throw JSONError("no"); },
        [&](const int&) { ++received; }, [&] { ++interruptions; });
    ASSERT_TRUE(simtest::waitUntil([&] { return interruptions >= 2; }));
    failing.close();
    EXPECT_EQ(received, 0);

    // Closing waits for a callback in flight, so what the callbacks use may go once it returns.
    struct Owner {
        std::mutex lock;
        std::condition_variable wake;
        bool inside = false;   // lock
        bool finished = false; // lock
        bool gone = false;     // lock
    };
    auto owner = std::make_unique<Owner>();
    PanexSnapshotWatch<int> slow(
        client, [](const std::string&) -> int { throw JSONError("no"); }, [](const int&) {},
        [owner = owner.get()] {
            std::unique_lock guard(owner->lock);
            owner->inside = true;
            owner->finished = false;
            owner->wake.notify_all();
            // Long enough for a close that does not wait to return and let the owner go first.
            owner->wake.wait_for(guard, std::chrono::seconds(1), [&] { return owner->gone; });
            owner->finished = true;
        });
    bool entered;
    {
        std::unique_lock guard(owner->lock);
        entered =
            owner->wake.wait_for(guard, std::chrono::seconds(20), [&] { return owner->inside; });
    }
    slow.close();
    ASSERT_TRUE(entered) << "the watch was never interrupted";
    {
        std::lock_guard guard(owner->lock);
        EXPECT_TRUE(owner->finished) << "closed while its callback was running";
        owner->gone = true;
    }
    owner->wake.notify_all();
    owner.reset();
}

TEST_F(DaemonEndToEnd, ObservingAPaneStreamsItsFramesUntilEitherSideEnds) {
    DaemonClient client(daemon_->socket());
    std::string pane = client.snapshot().agents.at(0).paneID;
    auto stream = client.observe(pane, 100, std::nullopt);
    auto frame = stream->next();
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->width, 0);
    EXPECT_GT(frame->height, 0);
    EXPECT_FALSE(frame->bytes.empty());
    stream->close();
    EXPECT_EQ(stream->next(), std::nullopt);

    // A pane the multiplexer does not have: its observer ends at once, and so does the stream.
    auto gone = client.observe("w9:p9", std::nullopt, std::nullopt);
    EXPECT_EQ(gone->next(), std::nullopt);

    auto unnamed = LineSocket::connect(daemon_->socket());
    unnamed->setReadTimeout(20);
    unnamed->writeLine(R"({"id":1,"method":"observe","params":{}})");
    EXPECT_EQ(unnamed->readJSON()->serialized(),
              R"({"error":{"code":"failed","message":"missing parameter: pane"},"id":1})");

    struct Case {
        const char* record;
        std::optional<TerminalFrame> frame;
    };
    std::vector<Case> cases{
        {R"({"bytes":"aGk=","full":true,"width":80.7,"height":24})",
         TerminalFrame{true, 80, 24, "hi"}},
        {R"({"bytes":"aGk=","full":"yes"})", TerminalFrame{false, 0, 0, "hi"}},
        {R"({"bytes":"aG k="})", std::nullopt},
        {R"({"bytes":7})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalFrame::decode(JSON::parse(c.record)), c.frame) << c.record;
}

TEST(DaemonEvents, ASubscriptionRefusedForItsSizeFallsBackToThePaneIndependentKinds) {
    // A multiplexer that takes at most 256 entries in one subscription, and 500 agent panes: the
    // 23 fixed kinds plus one status entry per pane are too many.
    tolvan::testing::StubPanex stub;
    stub.limitSubscriptions(256);
    std::vector<tolvan::testing::StubPane> panes;
    for (int i = 0; i < 500; ++i)
        panes.push_back({.id = "p" + std::to_string(i)});
    stub.setPanes(panes);
    char tmpl[] = "/tmp/tvdr.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    {
        DaemonProcess daemon(dir, stub.path(), dir + "/records");
        ASSERT_TRUE(simtest::waitUntil([&] { return stub.subscriptions().size() >= 2; },
                                       std::chrono::seconds(30)));
        std::vector<std::size_t> sizes = stub.subscriptions();
        EXPECT_EQ(sizes[0], 523u);
        EXPECT_EQ(sizes[1], 23u); // the pane-independent kinds, held open

        // A new agent pane: the daemon resubscribes at once, and does not ask for what was
        // refused again.
        panes.push_back({.id = "p500"});
        stub.setPanes(panes);
        ASSERT_TRUE(simtest::waitUntil([&] { return stub.subscriptions().size() >= 3; },
                                       std::chrono::seconds(30)));
        EXPECT_EQ(stub.subscriptions()[2], 23u);

        const std::string log = daemon.log();
        std::size_t lines = 0;
        for (std::size_t at = log.find("entries was refused"); at != std::string::npos;
             at = log.find("entries was refused", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << log;
        EXPECT_EQ(log.find("retrying in"), std::string::npos) << log;
    }
    std::filesystem::remove_all(dir);
}

TEST(DaemonEvents, AStatusEventLooksAtItsPaneAloneAndPushesWhatItShows) {
    tolvan::testing::StubPanex stub;
    stub.setPanes({{.id = "p1", .status = "idle"},
                   {.id = "p2", .status = "working", .stateChangeSeq = 4},
                   {.id = "p3", .status = "working"}});
    char tmpl[] = "/tmp/tvdp.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    {
        DaemonProcess daemon(dir, stub.path(), dir + "/records");
        DaemonClient client(daemon.socket());
        ASSERT_TRUE(simtest::waitUntil(
            [&] { return !stub.subscriptions().empty() && client.snapshot().agents.size() == 3; }));
        auto feed = client.subscribe(std::nullopt);
        auto pushed = [&](const std::function<bool(const MachineSnapshot&)>& wanted) {
            return nextPushed(*feed, wanted, 20);
        };

        // The listing stops moving (a "snapshot" request would read it afresh, so the test only
        // follows pushes): what changes in the pushed snapshot comes from the event's look.
        stub.holdListing(true);
        stub.update("p2", [](tolvan::testing::StubPane& pane) {
            pane.status = "done";
            pane.stateChangeSeq = 5;
            pane.revision = 2;
            pane.detection = "Do you want to proceed?\n 1. Yes\n 2. No";
        });
        stub.update("p3", [](tolvan::testing::StubPane& pane) { pane.status = "idle"; });
        const int looks = stub.count("agent.get");
        stub.emit(statusEvent("p2", "done"));
        std::optional<MachineSnapshot> seen =
            pushed([](const MachineSnapshot& snapshot) { return !snapshot.queue.empty(); });
        ASSERT_TRUE(seen) << daemon.log();
        EXPECT_EQ(stub.count("agent.get") - looks, 1);
        ASSERT_EQ(seen->queue.size(), 1u);
        EXPECT_EQ(seen->queue[0].card.paneID, "p2");
        EXPECT_EQ(seen->queue[0].kind, AttentionKind::asking);
        EXPECT_EQ(seen->agents.at(1).stateChangeSeq, 5);
        EXPECT_EQ(seen->agents.at(2).status.kind, panex::AgentStatus::Case::working);

        // The reconcile refresh reads the whole listing again and finds p3 moved on.
        stub.holdListing(false);
        seen = pushed([](const MachineSnapshot& snapshot) {
            return snapshot.agents.size() == 3 &&
                   snapshot.agents[2].status.kind == panex::AgentStatus::Case::idle;
        });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->queue.size(), 1u);
    }
    std::filesystem::remove_all(dir);
}

TEST(DaemonEvents, APaneKeptFromItsStatusEventLiesWhereTheLookFoundIt) {
    // p2 moved to another space, and its status event arrives while the full look that the move
    // asked for is under way: the look keeps p2's status from the event, but p2's place is the
    // look's (its layouts were read with it), never the row's from before the move.
    std::atomic<bool> armed{false}, raced{false};
    tolvan::testing::StubPanex stub;
    stub.setPanes(
        {{.id = "p1", .status = "idle"}, {.id = "p2", .status = "working", .stateChangeSeq = 4}});
    stub.beforeReply = [&](const std::string& method, const panex::PanexJSON&) {
        if (!armed || method != "session.snapshot" || raced.exchange(true))
            return;
        stub.update("p2", [](tolvan::testing::StubPane& pane) {
            pane.status = "idle";
            pane.stateChangeSeq = 5;
        });
        stub.emit(statusEvent("p2", "idle", "w2"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    char tmpl[] = "/tmp/tvdp.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    {
        DaemonProcess daemon(dir, stub.path(), dir + "/records");
        DaemonClient client(daemon.socket());
        ASSERT_TRUE(simtest::waitUntil(
            [&] { return !stub.subscriptions().empty() && client.snapshot().agents.size() == 2; }));
        auto feed = client.subscribe(std::nullopt);
        // p1 changes unannounced, so that a push shows what the full look read.
        stub.update("p1", [](tolvan::testing::StubPane& pane) {
            pane.status = "done";
            pane.stateChangeSeq = 7;
        });
        stub.update("p2", [](tolvan::testing::StubPane& pane) { pane.workspace = "w2"; });
        armed = true;
        stub.emit(panex::PanexJSON::object(
            {{"type", "pane_focused"}, {"pane_id", "p2"}, {"workspace_id", "w2"}}));

        int looked = 0;
        std::optional<MachineSnapshot> settled = nextPushed(*feed, [&](const MachineSnapshot& s) {
            EXPECT_EQ(s.agents.size(), 2u);
            if (s.agents.size() != 2 || s.agents[0].stateChangeSeq != 7)
                return false;
            ++looked;
            EXPECT_EQ(s.agents[1].workspaceID, "w2");
            return s.agents[1].stateChangeSeq == 5;
        });
        ASSERT_TRUE(settled) << daemon.log();
        EXPECT_TRUE(raced);
        EXPECT_GE(looked, 1);
    }
    std::filesystem::remove_all(dir);
}

TEST(DaemonEvents, ALookAtOnePaneNeverStepsAnotherPaneBackBehindItsStatusEvent) {
    // An event for p3 arrives while the look that p2's event asked for is reading p2: the look
    // still holds p3's older row, and publishing it must not undo what p3's event pushed.
    std::atomic<bool> armed{false}, raced{false};
    tolvan::testing::StubPanex stub;
    stub.setPanes({{.id = "p1", .status = "idle"},
                   {.id = "p2", .status = "working", .stateChangeSeq = 4},
                   {.id = "p3", .status = "working", .stateChangeSeq = 4}});
    stub.beforeReply = [&](const std::string& method, const panex::PanexJSON& params) {
        const panex::PanexJSON* target = params.member("target");
        if (!armed || method != "agent.get" || !target || !target->asString() ||
            *target->asString() != "p2" || raced.exchange(true))
            return;
        stub.update("p3", [](tolvan::testing::StubPane& pane) {
            pane.status = "idle";
            pane.stateChangeSeq = 5;
        });
        stub.emit(statusEvent("p3", "idle"));
        // The daemon takes p3's event before this look at p2 is published.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    char tmpl[] = "/tmp/tvdp.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    {
        DaemonProcess daemon(dir, stub.path(), dir + "/records");
        DaemonClient client(daemon.socket());
        ASSERT_TRUE(simtest::waitUntil(
            [&] { return !stub.subscriptions().empty() && client.snapshot().agents.size() == 3; }));
        auto feed = client.subscribe(std::nullopt);
        armed = true;
        stub.update("p2", [](tolvan::testing::StubPane& pane) {
            pane.status = "done";
            pane.stateChangeSeq = 5;
        });
        stub.emit(statusEvent("p2", "done"));

        // Every push from here on, until one shows both panes looked at afresh.
        std::vector<std::string> p3;
        std::optional<MachineSnapshot> settled = nextPushed(*feed, [&](const MachineSnapshot& s) {
            EXPECT_EQ(s.agents.size(), 3u);
            if (s.agents.size() != 3)
                return false;
            p3.emplace_back(s.agents[2].status.text());
            return s.agents[1].stateChangeSeq == 5 && s.agents[2].stateChangeSeq == 5;
        });
        ASSERT_TRUE(settled) << daemon.log();
        EXPECT_TRUE(raced);
        auto idle = std::find(p3.begin(), p3.end(), "idle");
        ASSERT_NE(idle, p3.end());
        EXPECT_EQ(std::count(idle, p3.end(), "working"), 0)
            << "p3 went back to working after its event was pushed";
    }
    std::filesystem::remove_all(dir);
}

// The ping tells the protocol warning the multiplexer's own protocol number gives (the words the
// app's checks show for it) and logs it once; a multiplexer of this daemon's protocol has none.
TEST(DaemonPing, TellsTheMultiplexersProtocolWarning) {
    struct Case {
        std::optional<int> protocol;
        JSON warning;
    };
    const std::vector<Case> cases{
        {21, "panex speaks protocol 21, older than the 22 this Tolvan knows -- some requests may "
             "not be supported"},
        {23, "panex speaks protocol 23; this Tolvan knows 22 -- run scripts/panex-sync.sh"},
        {std::nullopt, JSON()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol ? std::to_string(*c.protocol) : std::string("its own"));
        char tmpl[] = "/tmp/tvdp.XXXXXX";
        const std::string dir = ::mkdtemp(tmpl);
        {
            std::map<std::string, std::string> environment;
            if (c.protocol)
                environment["PANEX_SIM_PROTOCOL"] = std::to_string(*c.protocol);
            simtest::SimProcess sim({}, environment);
            DaemonProcess daemon(dir, sim.socket(), dir + "/records");
            for (int ping = 0; ping < 2; ++ping) {
                const JSON pong = DaemonClient(daemon.socket()).call("ping", {}, 10);
                ASSERT_NE(pong.member("panex")->asObject(), nullptr) << pong.serialized();
                EXPECT_EQ(pong.member("panex")->intMember("protocol"), c.protocol.value_or(22));
                ASSERT_NE(pong.member("panex_protocol_warning"), nullptr) << pong.serialized();
                EXPECT_EQ(*pong.member("panex_protocol_warning"), c.warning);
            }
            const std::string log = daemon.log();
            std::size_t told = 0;
            for (std::size_t at = log.find("panex speaks protocol"); at != std::string::npos;
                 at = log.find("panex speaks protocol", at + 1))
                ++told;
            EXPECT_EQ(told, c.protocol ? 1u : 0u) << log;
        }
        std::filesystem::remove_all(dir);
    }
}
