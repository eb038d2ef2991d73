// The fleet over SSH against the real thing: an OpenSSH server in front of two machines (each a
// panex-sim with an agent that asks a question, and a tolvand). Both roads, the system ssh and
// the app's own client, see what the local socket sees; one fleet holds both machines in one
// queue, and an answer to each reaches the right agent once; when the server dies the machines
// go down, and they come back with it.

#include "SSHServer.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "app/review/ReviewController.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "app/ssh/HostKeyCheck.hpp"
#include "app/ssh/HubOpener.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHBridgeOpener.hpp"
#include "app/ssh/SSHConnection.hpp"
#include "app/ssh/SystemSSHTunnels.hpp"
#include "panex-sim/SimProcess.hpp"
#include "platform/Process.hpp"
#include "support/HeldProcesses.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

using namespace tolvan;

namespace {

/// The fingerprints of the snapshot's queue, in order.
std::vector<std::string> queueIDs(const MachineSnapshot& snapshot) {
    std::vector<std::string> out;
    for (const AttentionItem& item : snapshot.queue)
        out.push_back(item.fingerprint.description());
    return out;
}

/// The local snapshot once its queue holds the question.
MachineSnapshot askedSnapshot(e2e::System& machine) {
    DaemonClient local(machine.daemon().socket());
    for (int i = 0; i < 900; ++i) {
        MachineSnapshot snapshot = local.snapshot();
        if (!snapshot.queue.empty())
            return snapshot;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no question in time";
    return {};
}

/// A fleet on an empty configuration in the server's folder, its main queue run by the test,
/// with the server's first machine added as "m0" on the app's own client.
struct OwnClientFleet {
    explicit OwnClientFleet(const sshtest::SSHServer& server)
        : fleet(TolvanConfig(emptyConfig(server.dir())), main, "here") {
        BridgeTarget t = server.target(0);
        fleet.add("m0", Endpoint{Endpoints::Bridge{t.host, t.port, t.user, t.command, t.hostKey}});
    }
    static std::string emptyConfig(const std::string& dir) {
        std::ofstream(dir + "/config.toml") << "";
        return dir + "/config.toml";
    }
    /// Whether m0 linked within 90 s; when not, why it says it did not.
    testing::AssertionResult linked() {
        if (main->runUntil([&] { return fleet.machine("m0")->connected(); }, 90))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << fleet.machine("m0")->lastError().value_or("");
    }

    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    Fleet fleet;
};

/// Every road gives the same snapshot as the local socket, and the same reply to a command.
void expectSameAsLocal(e2e::System& machine, const std::shared_ptr<const LineChannelOpener>& road) {
    MachineSnapshot local = askedSnapshot(machine);
    DaemonClient remote(road);
    MachineSnapshot far = remote.snapshot();
    EXPECT_EQ(far.machine, local.machine);
    EXPECT_EQ(queueIDs(far), queueIDs(local));
    EXPECT_EQ(far.agents.size(), local.agents.size());
    JSON::Object params{{"pane", local.queue.front().card.paneID}};
    EXPECT_EQ(remote.call("commands", params, 15).serialized(),
              DaemonClient(machine.daemon().socket()).call("commands", params, 15).serialized());
}

/// One fleet over the given openers: both questions in one queue, each answered once, the
/// machines down while the server is, and back with it.
void runFleet(sshtest::SSHServer& server, const Fleet::OpenerFactory& factory,
              const std::vector<Endpoint>& endpoints) {
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(server.dir() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(server.dir() + "/config.toml"), main, "here");
    fleet.commands.keepCommands(server.dir() + "/command-outbox.sqlite");
    fleet.openerFactory = factory;
    fleet.add("m0", endpoints[0]);
    fleet.add("m1", endpoints[1]);

    auto question = [&](const std::string& machine) -> std::optional<AttentionEntry> {
        for (const AttentionEntry& entry : fleet.queue())
            if (entry.machine == machine && entry.item.kind == AttentionKind::question)
                return entry;
        return std::nullopt;
    };
    ASSERT_TRUE(main->runUntil([&] { return question("m0") && question("m1"); }, 90))
        << fleet.machine("m0")->lastError().value_or("") << " / "
        << fleet.machine("m1")->lastError().value_or("");
    // A request sent on each machine's link comes back on it by its id.
    for (const char* name : {"m0", "m1"}) {
        std::optional<CallResult> pong;
        FleetCalls(fleet).linkRequest(name, "ping", {}, 30,
                                      [&](const CallResult& result) { pong = result; });
        ASSERT_TRUE(main->runUntil([&] { return pong.has_value(); }, 60)) << name;
        EXPECT_EQ(callFailure(*pong), nullptr) << name << ": " << callFailure(*pong)->description;
    }
    for (int i = 0; i < 2; ++i) {
        std::string name = "m" + std::to_string(i);
        SCOPED_TRACE(name);
        std::optional<AnswerOutcome> outcome;
        for (int attempt = 0; attempt < 3; ++attempt) {
            AttentionEntry entry = *question(name);
            outcome.reset();
            fleet.answer(entry, std::string("Postgres"), std::nullopt, {}, std::nullopt,
                         [&](const AnswerOutcome& o) { outcome = o; });
            ASSERT_TRUE(main->runUntil([&] { return outcome.has_value(); }, 60));
            // A menu read before it caught up is refused as stale; the user answers again.
            if (!outcome->isFailure())
                break;
            ASSERT_TRUE(main->runUntil([&] { return question(name).has_value(); }, 30));
        }
        EXPECT_TRUE(outcome->succeeded()) << outcome->message();
        ASSERT_TRUE(main->runUntil([&] { return !question(name).has_value(); }, 30));
    }
    // Each agent read exactly one Enter: its own answer, and not the other machine's.
    for (int i = 0; i < 2; ++i) {
        MachineSnapshot snapshot = DaemonClient(server.machine(i).daemon().socket()).snapshot();
        ASSERT_EQ(snapshot.agents.size(), 1u);
        EXPECT_EQ(e2e::occurrences(server.machine(i).keysReadBy(snapshot.agents[0].paneID), "\r"),
                  1u)
            << i;
    }

    // The server dies mid-session: both machines go down, and come back with it.
    server.stop();
    ASSERT_TRUE(main->runUntil(
        [&] { return !fleet.machine("m0")->connected() && !fleet.machine("m1")->connected(); },
        30));
    // Why is said once the next attempt finds it (a cut link says nothing wrong before).
    EXPECT_TRUE(main->runUntil([&] { return fleet.machine("m0")->lastError().has_value(); }, 60));
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(main->runUntil(
        [&] { return fleet.machine("m0")->connected() && fleet.machine("m1")->connected(); }, 60))
        << fleet.machine("m0")->lastError().value_or("");
}

std::string sshFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const SSHBridgeError& error) {
        return error.description();
    }
    return "";
}

/// Runs `attempt` in a child process as another user (nobody); its verdict, or nothing when this
/// test is not run as root and cannot change its user.
std::optional<bool> asAnotherUser(const std::function<bool()>& attempt) {
    if (::getuid() != 0)
        return std::nullopt;
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(attempt() ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// True when a connection to the forward's TCP port is closed at once, before anything of the
/// far side reaches it.
bool closedAtOnce(int port) {
    int fd = sshtest::connectTo(port);
    if (fd < 0)
        return true;
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)!::send(fd, "ping\n", 5, MSG_NOSIGNAL);
    char byte;
    // An end of stream, or a reset when the ping was still unread.
    ssize_t n = ::recv(fd, &byte, 1, 0);
    ::close(fd);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

/// Sends `text` through the forward's port and expects it back from the echo server.
void expectEcho(int port, const std::string& text) {
    int fd = sshtest::connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    std::string reply(text.size(), '\0');
    EXPECT_EQ(::recv(fd, reply.data(), reply.size(), MSG_WAITALL), ssize_t(text.size()));
    EXPECT_EQ(reply, text);
    ::close(fd);
}

/// Asks the bulk echo server behind the forward for its bytes and reads them slowly at first:
/// everything arrives, in order, whole.
void expectBulk(int port, std::size_t bulk) {
    int fd = sshtest::connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "B", 1, MSG_NOSIGNAL), 1);
    std::size_t received = 0;
    bool intact = true;
    char chunk[65536];
    for (int round = 0;; ++round) {
        if (round < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && intact; ++i)
            intact =
                chunk[i] == sshtest::EchoServer::pattern(received + static_cast<std::size_t>(i));
        received += static_cast<std::size_t>(n);
    }
    ::close(fd);
    EXPECT_EQ(received, bulk);
    EXPECT_TRUE(intact);
}

} // namespace

TEST(FleetOverSSH, TheSystemSshRoadMatchesTheLocalSocketAndCarriesOneFleet) {
    sshtest::SSHServer server;
    auto hub = [&](const std::string& alias) {
        auto opener = std::make_shared<HubOpener>(alias);
        opener->sshExecutable = server.sshWrapper();
        return opener;
    };
    for (int i = 0; i < 2; ++i)
        expectSameAsLocal(server.machine(i), hub(server.alias(i)));

    // A web link through a system ssh forward, asked for twice, and under a second name.
    constexpr std::size_t bulk = 8u << 20;
    sshtest::EchoServer echo(bulk);
    SystemSSHTunnels tunnels({server.alias(0)});
    tunnels.sshExecutable = server.sshWrapper();
    int local = tunnels.forward("127.0.0.1", echo.port());
    EXPECT_NE(local, echo.port()); // taken here by the echo server itself
    EXPECT_EQ(tunnels.forward("127.0.0.1", echo.port()), local);
    expectEcho(local, "hello");
    int named = tunnels.forward("localhost", echo.port());
    EXPECT_NE(named, local);
    expectEcho(named, "named");

    // ssh listens on a socket only this user can reach; the TCP port in front of it lets only
    // this user's connections through.
    std::string socket = tunnels.socketOf("127.0.0.1", echo.port()).value_or("");
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0) << socket;
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());
    std::string folder = socket.substr(0, socket.rfind('/'));
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    std::optional<bool> keptOut = asAnotherUser([&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                       errno == EACCES;
        return refused && closedAtOnce(local);
    });
    EXPECT_NE(keptOut, false);
    expectBulk(local, bulk);

    runFleet(server,
             [&](const Endpoint& endpoint) -> std::shared_ptr<const LineChannelOpener> {
                 return hub(std::get<Endpoints::Hub>(endpoint.value).hub);
             },
             {Endpoint{Endpoints::Hub{"m0", std::nullopt}},
              Endpoint{Endpoints::Hub{"m1", std::nullopt}}});
}

TEST(FleetOverSSH, TheAppsOwnClientMatchesTheLocalSocketAndCarriesOneFleet) {
    sshtest::SSHServer server;
    for (int i = 0; i < 2; ++i)
        expectSameAsLocal(server.machine(i),
                          std::make_shared<SSHBridgeOpener>(server.target(i), server.deviceKey()));

    // The fleet's own hook makes the openers, with the device key of the data folder.
    std::vector<Endpoint> endpoints;
    for (int i = 0; i < 2; ++i) {
        BridgeTarget t = server.target(i);
        endpoints.push_back(
            Endpoint{Endpoints::Bridge{t.host, t.port, t.user, t.command, t.hostKey}});
    }
    auto made = Fleet::endpointOpener(endpoints[0]);
    EXPECT_EQ(made->label(), server.target(0).user + "@127.0.0.1");
    EXPECT_NE(dynamic_cast<const SSHBridgeOpener*>(made.get()), nullptr);
    runFleet(server, nullptr, endpoints);
}

TEST(SSHBridgeOpener, ForwardsRelayThroughTheMachineAndHoldBackForASlowReader) {
    sshtest::SSHServer server(false);
    SSHBridgeOpener opener(server.target(0), server.deviceKey());
    constexpr std::size_t bulk = 8u << 20;
    sshtest::EchoServer echo(bulk);

    int local = opener.forward("127.0.0.1", echo.port());
    EXPECT_NE(local, echo.port()); // the echo server holds that port here
    EXPECT_EQ(opener.forward("127.0.0.1", echo.port()), local);
    expectEcho(local, "ping\n");
    // Under a second name the same port is a tunnel of its own, checked and bound anew.
    int named = opener.forward("localhost", echo.port());
    EXPECT_NE(named, local);
    expectEcho(named, "named");
    // Another user of this computer is not let through the forward.
    EXPECT_NE(asAnotherUser([&] { return closedAtOnce(local); }), false);

    // A busy forward and a slow reader: everything arrives, in order, whole.
    expectBulk(local, bulk);

    // A forward made on a connection that has since ended keeps its port, so that no other
    // program can take it, and closes what it accepts while the machine is away. Once the
    // machine is linked again (its link makes a new connection), the forward follows: it
    // listens on its port through the new connection, and what was loaded through it loads
    // again; the next call finds it there.
    auto ended = opener.connect();
    server.stop();
    for (int i = 0; i < 100 && ended->active(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(ended->active());
    ASSERT_TRUE(server.start());
    int late = sshtest::connectTo(local);
    ASSERT_GE(late, 0);
    ::close(late);
    EXPECT_TRUE(closedAtOnce(local));
    auto back = opener.connect();
    EXPECT_NE(back, ended);
    expectEcho(local, "back");
    int again = opener.forward("127.0.0.1", echo.port());
    EXPECT_EQ(again, local);
    expectEcho(again, "again");
    if (again != local) {
        EXPECT_LT(sshtest::connectTo(local), 0); // the old listener went with its tunnel
    }

    // The relay names what it could not reach; a non-loopback host is refused here.
    int closed = SystemSSHTunnels::freePort();
    EXPECT_EQ(sshFailure([&] { opener.forward("127.0.0.1", closed); }),
              "nothing is listening on port " + std::to_string(closed) + " there");
    EXPECT_NE(sshFailure([&] { opener.forward("example.com", 80); }), "");
    // The server list is the machine's (whatever serves there now).
    EXPECT_NO_THROW(opener.servers());
}

TEST(SSHBridgeOpener, HostKeysKeysAndHungServersFailClearlyAndInTime) {
    sshtest::SSHServer server(false);
    auto openError = [&](BridgeTarget target, DeviceKey key, HostKeyPins pins) {
        SSHBridgeOpener opener(target, key, pins);
        return sshFailure([&] { opener.open(5); });
    };
    HostKeyPins pins(server.dir() + "/pins.json");
    BridgeTarget target = server.target(0);

    BridgeTarget wrong = target;
    wrong.hostKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherKeyOtherKeyOtherKeyOtherKeyOtherKe";
    EXPECT_EQ(openError(wrong, server.deviceKey(), pins),
              "127.0.0.1 presented an unexpected host key");

    BridgeTarget unpinned = target;
    unpinned.hostKey.reset();
    EXPECT_EQ(openError(unpinned, server.deviceKey(), pins),
              "127.0.0.1:" + std::to_string(target.port) +
                  " presented a host key that is not trusted yet (" + server.hostKey() + ")");
    pins.pin("127.0.0.1", target.port, server.hostKey());
    EXPECT_EQ(openError(unpinned, server.deviceKey(), pins), "");
    pins.pin("127.0.0.1", target.port, wrong.hostKey.value());
    EXPECT_EQ(openError(unpinned, server.deviceKey(), pins),
              "127.0.0.1 presented an unexpected host key");

    EXPECT_EQ(openError(target, DeviceIdentity::generate(), pins),
              "the machine did not accept this device's key");

    // What the machine shows for each: one sentence that says what to do, as on every road.
    auto shown = [&](BridgeTarget to, DeviceKey key, HostKeyPins with) -> std::string {
        try {
            SSHBridgeOpener(to, key, with).open(5);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    };
    HostKeyPins none(server.dir() + "/no-pins.json");
    const struct {
        const char* what;
        std::string reason;
    } sentences[] = {
        {"a changed key", shown(wrong, server.deviceKey(), none)},
        {"an unknown key", shown(unpinned, server.deviceKey(), none)},
        {"a refused key", shown(target, DeviceIdentity::generate(), none)},
        {"no server", shown(BridgeTarget{"127.0.0.1", SystemSSHTunnels::freePort(), target.user,
                                         target.command, target.hostKey},
                            server.deviceKey(), none)},
    };
    const std::string expected[] = {
        "The host key of 127.0.0.1 has changed since this computer last trusted it: check with "
        "whoever runs it that the new key is right before you give it as the machine's host key.",
        "The host key of 127.0.0.1 is not trusted yet: check that the key in its /etc/ssh "
        "matches " +
            server.hostKey() + ", then give that key as the machine's host key.",
        "127.0.0.1 refused this device's key: add this device's public key to "
        "~/.ssh/authorized_keys there.",
        "127.0.0.1 refused the connection: check that its SSH server runs and that the port is "
        "right.",
    };
    for (std::size_t i = 0; i < std::size(sentences); ++i)
        EXPECT_EQ(sentences[i].reason, expected[i]) << sentences[i].what;

    // Two channels share one connection and one login; after the server drops it, the next
    // open connects and logs in again.
    SSHBridgeOpener opener(target, server.deviceKey(), pins);
    auto first = opener.open(5);
    auto second = opener.open(5);
    auto connection = opener.connect();
    EXPECT_EQ(connection->keyOffers(), 1);
    server.stop();
    ASSERT_TRUE(server.start());
    for (int i = 0; i < 100 && connection->active(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(connection->active());
    EXPECT_EQ(first->readLine(), std::nullopt);
    opener.open(5);
    EXPECT_NE(opener.connect(), connection);
    EXPECT_EQ(opener.connect()->keyOffers(), 1);

    // A server that takes the connection and never speaks: the open fails within its limits.
    int hung = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(hung, 4), 0);
    ::getsockname(hung, reinterpret_cast<sockaddr*>(&address), &size);
    BridgeTarget silent = target;
    silent.port = ntohs(address.sin_port);
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(openError(silent, server.deviceKey(), pins), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ::close(hung);
}

TEST(SSHRoads, AMachineThatCannotBeReachedSaysWhyInOneSentenceWithWhatToDo) {
    // No machines behind the server: once ssh gets through, the bridge finds no tolvand.
    sshtest::SSHServer server(false);
    const std::string d = server.dir();
    const std::string port = std::to_string(server.port(0));
    const std::string trusted = e2e::readFile(d + "/known_hosts");
    const std::string key = e2e::readFile(d + "/client");
    auto freshKey = [&](const std::string& name) {
        std::string path = d + "/" + name;
        ::unlink(path.c_str());
        ::unlink((path + ".pub").c_str());
        Process keygen("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", path});
        keygen.setStandardOutput(Process::Output::null);
        keygen.start();
        EXPECT_EQ(keygen.wait(), 0);
        return path;
    };
    // Another server's key in the known hosts: the type and the key, without the comment.
    std::string otherKey = e2e::readFile(freshKey("other") + ".pub");
    otherKey = otherKey.substr(0, otherKey.rfind(' '));
    const struct {
        const char* what;
        std::string knownHosts;
        std::string clientKey;
        std::string reason;
    } cases[] = {
        {"a host never seen", "", key,
         "The host key of m0 is not trusted yet: run `ssh m0` once in a terminal, check the key "
         "it shows and accept it."},
        {"a host key that changed", "[127.0.0.1]:" + port + " " + otherKey + "\n", key,
         "The host key of m0 has changed since this computer last trusted it: check with whoever "
         "runs it that the new key is right before you remove the old one (ssh-keygen -R "
         "[127.0.0.1]:" +
             port + ")."},
        {"a key the server does not know", trusted, e2e::readFile(freshKey("fresh")),
         "@127.0.0.1 refused this computer's SSH keys (those in ~/.ssh and any IdentityFile set "
         "for m0 in ~/.ssh/config): add the public key to ~/.ssh/authorized_keys there."},
        {"no tolvand behind the bridge", trusted, key,
         "tolvand is not running on m0: start it there (systemctl --user start tolvand, or run "
         "tolvand)."},
    };
    // Why a session to `alias`, through the ssh `wrapper`, ended.
    auto reasonFor = [](const std::string& alias, const std::string& wrapper) {
        auto opener = std::make_shared<HubOpener>(alias);
        opener->sshExecutable = wrapper;
        return sshFailure([&] {
            auto channel = opener->open(20);
            channel->writeLine(R"({"id":1,"method":"ping","params":{}})");
            while (channel->readLine()) {
            }
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::writeFile(d + "/known_hosts", c.knownHosts);
        e2e::writeFile(d + "/client", c.clientKey);
        ::chmod((d + "/client").c_str(), 0600);
        std::string reason = reasonFor(server.alias(0), server.sshWrapper());
        // The user's name starts the refusal; the rest is the same for everyone.
        if (c.reason.front() == '@')
            EXPECT_TRUE(
                reason.size() > c.reason.size() &&
                reason.compare(reason.size() - c.reason.size(), c.reason.size(), c.reason) == 0)
                << reason;
        else
            EXPECT_EQ(reason, c.reason);
        // One sentence: a single full stop at its end.
        EXPECT_EQ(reason.find(".."), std::string::npos) << reason;
    }
    // A host not reached: its name cannot be found.
    std::ofstream(d + "/ssh_config", std::ios::app) << "Host lost\n    HostName nowhere.invalid\n";
    EXPECT_EQ(reasonFor("lost", server.sshWrapper()),
              "This computer cannot find the name lost: check it in the settings or in "
              "~/.ssh/config.");
    // The SSH server down.
    server.stop();
    EXPECT_EQ(reasonFor(server.alias(0), server.sshWrapper()),
              "m0 refused the connection: check that its SSH server runs and that the port is "
              "right.");
    // tolvand not installed there: the login's shell finds no bridge to run.
    sshtest::SSHServer bare(sshtest::SSHServerSetup{false, "cd / && .local/bin/tolvand bridge"});
    EXPECT_EQ(reasonFor(bare.alias(0), bare.sshWrapper()),
              "tolvand is not installed on m0 in ~/.local/bin: install it there.");
}

/// One attempt of a machine on the app's own client: opens, asks and reads until the session
/// ends. What the machine then shows, and the far side's own line behind it.
std::pair<std::string, std::string> bridgeEnd(SSHBridgeOpener& opener) {
    try {
        auto channel = opener.open(20);
        channel->writeLine(R"({"id":1,"method":"ping","params":{}})");
        while (channel->readLine()) {
        }
    } catch (const SSHBridgeError& error) {
        return {error.what(), error.description()};
    }
    return {};
}

// The app's own client tells a tolvand that is not installed from one that is not running, each
// with its own remedy: a key that logs in as usual has the machine asked over the same
// connection, whatever its shell said; a key forced to run `tolvand bridge` has the bridge say
// it. Each attempt says the reason of its own end, never the one before.
TEST(SSHRoads, TheAppsOwnClientTellsATolvandNotInstalledFromOneNotRunning) {
    const std::string notRunning = "tolvand is not running on 127.0.0.1: start it there "
                                   "(systemctl --user start tolvand, or run tolvand).";
    const std::string notInstalled =
        "tolvand is not installed on 127.0.0.1 in ~/.local/bin: install it there.";
    const std::string ownCommand =
        "The key this computer uses for 127.0.0.1 runs a command of its own there: make that "
        "command `tolvand bridge` in the key's line of ~/.ssh/authorized_keys there.";
    struct Step {
        const char* what;
        std::function<void()> change; // on the far side, before the attempt
        std::string reason;
        std::string said; // found in the far side's own line; "" for any
    };
    {
        sshtest::SSHServer server(sshtest::SSHServerSetup{false, "", false, true});
        const std::string program = server.dir() + "/home/.local/bin/tolvand";
        std::filesystem::create_directories(server.dir() + "/home/.local/bin");
        BridgeTarget target = server.target(0);
        target.command = program + " bridge";
        SSHBridgeOpener opener(target, server.deviceKey());
        const std::string bridge =
            std::string("#!/bin/sh\nexec setarch $(uname -m) -R '") + TOLVAND_BIN + "' \"$@\"\n";
        const Step steps[] = {
            {"nothing there", [] {}, notInstalled, ""},
            // The shell's "Permission denied" names no missing program: the check does.
            {"a copy that cannot be run",
             [&] {
                 e2e::writeFile(program, bridge);
                 ::chmod(program.c_str(), 0600);
             },
             notInstalled, "Permission denied"},
            {"installed, its daemon never started", [&] { ::chmod(program.c_str(), 0700); },
             notRunning, "no daemon socket there"},
            {"installed, its daemon gone",
             [&] { ASSERT_TRUE(simtest::leaveStaleSocket(server.dir() + "/none.sock")); },
             notRunning, "nothing answers on its socket"},
            // A bridge that writes to a log of its own says nothing here: the check tells.
            {"installed, its bridge logging elsewhere",
             [&] {
                 e2e::writeFile(program, std::string("#!/bin/sh\nexec setarch $(uname -m) -R '") +
                                             TOLVAND_BIN + "' \"$@\" --log '" + server.dir() +
                                             "/bridge.log'\n");
             },
             notRunning, "exited with status 1"},
            {"removed again", [&] { std::filesystem::remove(program); }, notInstalled, ""},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            auto [reason, said] = bridgeEnd(opener);
            EXPECT_EQ(reason, step.reason);
            EXPECT_NE(said.find(step.said), std::string::npos) << said;
        }
        // All over one connection and one login.
        EXPECT_EQ(opener.connect()->keyOffers(), 1);

        // The machine's row says each as its attempt ends, and the new one once the far side
        // changed.
        auto main = std::make_shared<ManualMainQueue>();
        std::ofstream(server.dir() + "/config.toml") << "";
        Fleet fleet(TolvanConfig(server.dir() + "/config.toml"), main, "here");
        fleet.add("m0", Endpoint{Endpoints::Bridge{target.host, target.port, target.user,
                                                   target.command, target.hostKey}});
        EXPECT_TRUE(main->runUntil([&] { return fleet.reason("m0") == notInstalled; }, 60))
            << fleet.reason("m0").value_or("");
        e2e::writeFile(program, bridge);
        ::chmod(program.c_str(), 0700);
        EXPECT_TRUE(main->runUntil([&] { return fleet.reason("m0") == notRunning; }, 90))
            << fleet.reason("m0").value_or("");
        EXPECT_FALSE(fleet.machine("m0")->connected());
    }
    // Keys whose server forces a command: the check runs that command instead and learns
    // nothing, so what the command itself said decides.
    const struct {
        const char* what;
        std::string command; // "" for `tolvand bridge`
        bool staleSocket;
        std::string reason;
        std::string said;
    } forced[] = {
        {"the bridge, its daemon never started", "", false, notRunning, "no daemon socket there"},
        {"the bridge, its daemon gone", "", true, notRunning, "nothing answers on its socket"},
        {"a bridge not installed", "/nonexistent-tolvan/.local/bin/tolvand bridge", false,
         notInstalled, ""},
        {"a command that is not the bridge", "echo hello; cat >/dev/null", false, ownCommand, ""},
    };
    for (const auto& c : forced) {
        SCOPED_TRACE(c.what);
        sshtest::SSHServer server(sshtest::SSHServerSetup{false, c.command});
        if (c.staleSocket)
            ASSERT_TRUE(simtest::leaveStaleSocket(server.dir() + "/none.sock"));
        SSHBridgeOpener opener(server.target(0), server.deviceKey());
        auto [reason, said] = bridgeEnd(opener);
        EXPECT_EQ(reason, c.reason);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

/// The server's processes that serve sessions: every sshd below the one that listens, held so
/// that a signal never reaches a process that took the pid of one that ended.
testsupport::HeldProcesses sessionProcesses(const sshtest::SSHServer& server) {
    pid_t listener = 0;
    std::ifstream(server.dir() + "/sshd.pid.launch") >> listener;
    return testsupport::HeldProcesses::below(listener, "sshd");
}

// A machine on the hub road whose SSH server's session froze (its processes stopped: the
// connection stays open and nothing answers) ends its link within 20 s, so it shows as away
// rather than connected for the best part of a minute.
TEST(SSHRoads, AFrozenSessionEndsTheLinkWithin20Seconds) {
    sshtest::SSHServer server;
    auto opener = std::make_shared<HubOpener>(server.alias(0));
    opener->sshExecutable = server.sshWrapper();
    auto channel = opener->open(60);
    channel->writeLine(R"({"id":1,"method":"ping","params":{}})");
    ASSERT_TRUE(channel->readLine().has_value());
    testsupport::HeldProcesses frozen = sessionProcesses(server);
    ASSERT_FALSE(frozen.empty());
    frozen.signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    // The read ends, with an error or at the end of the stream, once ssh gives up.
    auto ended = std::async(std::launch::async, [&] {
        try {
            while (channel->readLine()) {
            }
        } catch (const std::exception&) {
        }
        return std::chrono::steady_clock::now() - stopped;
    });
    const bool done = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    frozen.signal(SIGCONT);
    if (!done)
        channel->close(); // the reader ends with its ssh
    ASSERT_TRUE(done);
    EXPECT_LT(ended.get(), std::chrono::seconds(20));
}

// The same on the app's own client, whose connection has no ssh of its own to give up: the
// machine is shown away within 20 s, and its row says why as soon as it is.
TEST(SSHRoads, AFrozenSessionOnTheAppsOwnClientShowsTheMachineAwayWithin20Seconds) {
    sshtest::SSHServer server;
    OwnClientFleet own(server);
    ASSERT_TRUE(own.linked());
    testsupport::HeldProcesses frozen = sessionProcesses(server);
    ASSERT_FALSE(frozen.empty());
    frozen.signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const bool away = own.main->runUntil([&] { return !own.fleet.machine("m0")->connected(); }, 60);
    const auto took = std::chrono::steady_clock::now() - stopped;
    const std::string reason = own.fleet.reason("m0").value_or("");
    frozen.signal(SIGCONT);
    ASSERT_TRUE(away);
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(reason, "127.0.0.1 stopped answering: check that it is on and reachable from here.");
}

// A machine on the app's own client whose SSH server stops under a link that was up: the
// connection the machine closed says how the link ended, not why the machine cannot be reached
// now. Its row reads away ("connecting", no reason) at once, not linked, and nothing wrong until
// the next attempt finds the cause (the server refuses the connection); "closed the connection"
// never. Back with its server, it is linked again.
TEST(SSHRoads, AMachineOnTheAppsOwnClientWhoseServerStopsSaysItsCauseOnceKnownAndNothingBefore) {
    sshtest::SSHServer server;
    OwnClientFleet own(server);
    ASSERT_TRUE(own.linked());
    const std::string refused = "127.0.0.1 refused the connection: check that its SSH server "
                                "runs and that the port is right.";
    auto heading = [&] {
        const MachineState& machine = *own.fleet.machine("m0");
        return MachineArrangement::headingStatus(machine.connected(),
                                                 machine.lastError().has_value());
    };
    server.stop();
    std::set<std::string> before; // what the row said before the cause
    bool awayQuietly = false;     // "connecting", with no reason, before the cause
    ASSERT_TRUE(own.main->runUntil(
        [&] {
            const std::string shown = own.fleet.reason("m0").value_or("");
            if (shown != refused && !shown.empty())
                before.insert(shown);
            if (shown.empty() && heading() == "connecting")
                awayQuietly = true;
            return shown == refused;
        },
        90))
        << own.fleet.reason("m0").value_or("");
    for (const std::string& shown : before)
        ADD_FAILURE() << "also said: " << shown;
    EXPECT_TRUE(awayQuietly) << "the row read linked until the cause was known";
    EXPECT_EQ(heading(), "offline");
    ASSERT_TRUE(server.start()) << server.log();
    EXPECT_TRUE(own.main->runUntil([&] { return own.fleet.machine("m0")->connected(); }, 60))
        << own.fleet.reason("m0").value_or("");
    EXPECT_EQ(heading(), "");
}

// The app's own client keeps a connection that is quiet but still answers its probes: a channel
// whose command says nothing for twice the time a frozen one is given stays open.
/// How often the threads of this process named `name` were woken so far (their context
/// switches), summed.
long long wakeUpsOf(const std::string& name) {
    long long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        std::getline(status, line);
        if (line != "Name:\t" + name)
            continue;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::atoll(line.c_str() + line.find(':') + 1);
    }
    return total;
}

// A quiet connection is probed and kept, and its thread sleeps meanwhile until there is
// something to decide (a probe due, its answer): not four times a second.
TEST(SSHBridgeOpener, AQuietConnectionThatStillAnswersIsKept) {
    sshtest::SSHServer server(sshtest::SSHServerSetup{false, "cat >/dev/null"});
    SSHBridgeOpener opener(server.target(0), server.deviceKey());
    auto channel = opener.open(1);
    auto connection = opener.connect();
    const long long woken = wakeUpsOf("tolvan.sshlink");
    EXPECT_GT(woken, 0); // the connection's thread, by its name
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(2 * SSHConnection::aliveLimit);
    while (std::chrono::steady_clock::now() < until) {
        // Each read waits a second and finds nothing: the channel is open and silent.
        EXPECT_THROW(channel->readLine(), SSHBridgeError);
        ASSERT_TRUE(connection->active()) << opener.failure().value_or("");
    }
    EXPECT_EQ(opener.connect(), connection);
    // A probe every 5 s and its answer: a few wake-ups each, 120 when it looked every 250 ms.
    EXPECT_LT(wakeUpsOf("tolvan.sshlink") - woken, 40);
}

TEST(SSHRoads, AMachineWhoseTolvandIsTooOldIsToldAfterItsWaits) {
    const std::string webText =
        "the machine's Tolvan is too old to open web links; update it there";
    const std::string listText = "the machine's Tolvan is too old to list servers; update it there";
    sshtest::EchoServer echo;
    {
        // A tolvand from before the relay and the server list: its bridge knows neither and
        // stays silent, so both wait for their answer's full limit before they say so.
        // It also never ends a command run with nothing to read: the system ssh's list is cut
        // off at its own limit.
        sshtest::SSHServer server(sshtest::SSHServerSetup{false, "cat >/dev/null; sleep 30"});
        SSHBridgeOpener opener(server.target(0), server.deviceKey());
        opener.connect();
        auto start = std::chrono::steady_clock::now();
        auto timed = [&](const std::function<void()>& call) {
            std::string error = sshFailure(call);
            return std::make_pair(error, std::chrono::steady_clock::now() - start);
        };
        auto web = std::async(std::launch::async, [&] {
            return timed([&] { opener.forward("127.0.0.1", echo.port()); });
        });
        auto list = timed([&] { opener.servers(); });
        for (auto [outcome, text] :
             {std::make_pair(web.get(), webText), std::make_pair(list, listText)}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(outcome.first, text);
            EXPECT_GE(outcome.second, std::chrono::milliseconds(9500));
            EXPECT_LT(outcome.second, std::chrono::seconds(30));
        }
        SystemSSHTunnels tunnels({server.alias(0)});
        tunnels.sshExecutable = server.sshWrapper();
        tunnels.serversDeadline = 3;
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(sshFailure([&] { tunnels.servers(); }), listText);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    {
        // One that answers something else is told at once.
        sshtest::SSHServer server(
            sshtest::SSHServerSetup{false, "echo old-bridge; cat >/dev/null"});
        SSHBridgeOpener opener(server.target(0), server.deviceKey());
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(sshFailure([&] { opener.forward("127.0.0.1", echo.port()); }), webText);
        EXPECT_EQ(sshFailure([&] { opener.servers(); }), listText);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        SystemSSHTunnels tunnels({server.alias(0)});
        tunnels.sshExecutable = server.sshWrapper();
        EXPECT_EQ(sshFailure([&] { tunnels.servers(); }), listText);
    }
}

TEST(SSHRoads, AServerThatTakesOnlyPasswordsIsRefusedClearlyAndNeverAsksForOne) {
    sshtest::SSHServer server(sshtest::SSHServerSetup{false, "", true});
    // An ssh that may ask would run this program for the password; it must never be asked.
    std::string asked = server.dir() + "/asked";
    std::string askpass = server.dir() + "/askpass";
    e2e::writeFile(askpass, "#!/bin/sh\ntouch " + asked + "\necho wrong\n");
    ::chmod(askpass.c_str(), 0700);
    std::string wrapper = server.dir() + "/ssh-that-may-ask";
    e2e::writeFile(wrapper, "#!/bin/sh\nSSH_ASKPASS=" + askpass +
                                " SSH_ASKPASS_REQUIRE=force DISPLAY=:0 exec " +
                                server.sshWrapper() + " \"$@\"\n");
    ::chmod(wrapper.c_str(), 0700);

    auto start = std::chrono::steady_clock::now();
    HubOpener hub(server.alias(1));
    hub.sshExecutable = wrapper;
    auto channel = hub.open(20);
    std::string bridge = sshFailure([&] { channel->readLine(); });
    // Said as what it means for the user: the server takes no key at all.
    EXPECT_NE(bridge.find("@127.0.0.1 takes no SSH key (it offers password): allow key logins "
                          "there"),
              std::string::npos)
        << bridge;
    SystemSSHTunnels tunnels({server.alias(1)});
    tunnels.sshExecutable = wrapper;
    std::string forward = sshFailure([&] { tunnels.forward("127.0.0.1", 80); });
    EXPECT_NE(forward.find("Permission denied"), std::string::npos) << forward;
    EXPECT_NE(::access(asked.c_str(), F_OK), 0);

    // The app's own client has no password to give: the device key is not even offered.
    SSHBridgeOpener opener(server.target(1), server.deviceKey());
    EXPECT_EQ(sshFailure([&] { opener.open(5); }), "the machine did not accept this device's key");
    EXPECT_EQ(opener.connect()->keyOffers(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(SSHBridgeOpener, OnePortUnderTwoHostNamesKeepsTwoPins) {
    sshtest::SSHServer server(false);
    HostKeyPins pins(server.dir() + "/pins.json");
    const int port = server.port(0);
    const std::string other =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherKeyOtherKeyOtherKeyOtherKeyOtherKe";
    auto openAs = [&](const std::string& host) {
        BridgeTarget target = server.target(0);
        target.host = host;
        target.hostKey.reset();
        SSHBridgeOpener opener(target, server.deviceKey(), pins);
        return sshFailure([&] { opener.open(5); });
    };
    // Trusted under one name, the key is still a stranger under the other.
    pins.pin("127.0.0.1", port, server.hostKey());
    EXPECT_EQ(openAs("127.0.0.1"), "");
    EXPECT_EQ(openAs("localhost"), "localhost:" + std::to_string(port) +
                                       " presented a host key that is not trusted yet (" +
                                       server.hostKey() + ")");
    EXPECT_EQ(pins.pinned("localhost", port), std::nullopt);
    // A key that changed under one name is refused there, and the other name is untouched.
    pins.pin("localhost", port, other);
    EXPECT_EQ(openAs("localhost"), "localhost presented an unexpected host key");
    EXPECT_EQ(openAs("127.0.0.1"), "");
    EXPECT_EQ(pins.pinned("localhost", port), other);
    EXPECT_EQ(pins.pinned("127.0.0.1", port), server.hostKey());
}

TEST(SystemSSHTunnels, TwoHopsMeetAtASocketOfThisUsersOnTheFirst) {
    sshtest::SSHServer server(sshtest::SSHServerSetup{false, "", false, true});
    e2e::Scratch middle;
    sshtest::EchoServer echo;
    auto sockets = [&] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(middle.path()))
            out.push_back(entry.path().string());
        return out;
    };
    {
        SystemSSHTunnels tunnels({server.alias(0), server.alias(1)});
        tunnels.sshExecutable = server.sshWrapper();
        tunnels.middleFolder = middle.path();
        int local = tunnels.forward("127.0.0.1", echo.port());
        expectEcho(local, "two hops");
        ASSERT_EQ(sockets().size(), 1u);
        struct stat info {};
        ASSERT_EQ(::lstat(sockets()[0].c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Ending the tunnels ends the first hop's part too, and removes its socket.
    auto running = [&] {
        std::string command = "ps -eo args | grep -v grep | grep -q " + middle.path();
        return std::system(command.c_str()) == 0;
    };
    for (int i = 0; i < 100 && (running() || !sockets().empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(running());
    EXPECT_EQ(sockets().size(), 0u);

    // A second hop that cannot be reached ends the forward with the first hop's report of it.
    SystemSSHTunnels unreachable({server.alias(0), "nohost.invalid"});
    unreachable.sshExecutable = server.sshWrapper();
    unreachable.middleFolder = middle.path();
    std::string error = sshFailure([&] { unreachable.forward("127.0.0.1", echo.port()); });
    EXPECT_NE(error.find("nohost.invalid"), std::string::npos) << error;
}

// A machine on the hub road is away for 90 s: review feedback sent as its session froze (the
// fleet still showed it linked, so nothing refused it) and an answer given once it was shown
// away both wait, saying "Will send when m0 is back", and each reaches the agent once when it is
// back. Long: it runs only here, beside the other real-server tests.
TEST(SSHRoads, WhatWaitsForAMachineAway90SecondsReachesItsAgentOnceWhenItIsBack) {
    sshtest::SSHServer server;
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(server.dir() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(server.dir() + "/config.toml"), main, "here");
    fleet.commands.keepCommands(server.dir() + "/command-outbox.sqlite");
    fleet.openerFactory =
        [&](const Endpoint& endpoint) -> std::shared_ptr<const LineChannelOpener> {
        auto opener = std::make_shared<HubOpener>(std::get<Endpoints::Hub>(endpoint.value).hub);
        opener->sshExecutable = server.sshWrapper();
        return opener;
    };
    fleet.add("m0", Endpoint{Endpoints::Hub{"m0", std::nullopt}});
    MachineState* state = fleet.machine("m0");
    auto question = [&]() -> std::optional<AttentionEntry> {
        for (const AttentionEntry& entry : fleet.queue())
            if (entry.item.kind == AttentionKind::question)
                return entry;
        return std::nullopt;
    };
    ASSERT_TRUE(main->runUntil([&] { return question() && fleet.agent(question()->ref()); }, 90))
        << state->lastError().value_or("");
    const AttentionEntry entry = *question();
    const AgentRef ref = entry.ref();
    const PanexAgent agent = *fleet.agent(ref);
    ASSERT_TRUE(agent.sessionID);

    testsupport::HeldProcesses frozen = sessionProcesses(server);
    ASSERT_FALSE(frozen.empty());
    frozen.signal(SIGSTOP);
    ReviewController::feedbackDeadline(fleet) = 5;
    ReviewFeedbackDraft draft;
    draft.id = "feedback-while-away";
    draft.machine = "m0";
    draft.target = ReviewTarget{ref.pane, *agent.sessionID, agent.agent};
    draft.comments.push_back(
        ReviewComment{"c1", "notes/Storage.cpp", "a line", "Name the table notes", std::nullopt});
    std::optional<CommandReply> feedback;
    ReviewController(fleet).submitReviewFeedback(draft,
                                                 [&](const CommandReply& r) { feedback = r; });
    ASSERT_TRUE(main->runUntil([&] { return !state->connected(); }, 60));
    frozen.signal(SIGKILL);
    server.stop();
    std::optional<AnswerOutcome> outcome;
    fleet.answer(entry, std::string("Postgres"), std::nullopt, {}, std::nullopt,
                 [&](const AnswerOutcome& o) { outcome = o; });

    // Away for 90 s: both wait, and say so, however long it takes.
    const std::string back = "Will send when m0 is back";
    auto waiting = [&] {
        auto messages = fleet.pendingMessages().find(ref);
        return fleet.waitingAnswers(ref).size() == 1 && messages != fleet.pendingMessages().end() &&
               messages->second.size() == 1 && fleet.waitingNote(ref, messages->second[0]) == back;
    };
    const auto away = std::chrono::steady_clock::now();
    EXPECT_TRUE(waiting());
    main->runUntil(
        [&] {
            EXPECT_FALSE(outcome.has_value()) << outcome->message();
            return std::chrono::steady_clock::now() - away > std::chrono::seconds(90);
        },
        150);
    EXPECT_TRUE(waiting());
    EXPECT_EQ(fleet.outbox().unfinished("m0").size(), 2u);
    ASSERT_TRUE(feedback); // its sender was told at its deadline that it may not have gone yet
    EXPECT_EQ(feedback->status, CommandReply::Status::failed);

    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(main->runUntil([&] { return outcome.has_value(); }, 90))
        << state->lastError().value_or("");
    EXPECT_TRUE(outcome->succeeded()) << outcome->message();
    // The feedback waits for the agent's turn to end, then goes.
    ASSERT_TRUE(main->runUntil([&] { return fleet.outbox().unfinished("m0").empty(); }, 90));
    e2e::System& machine = server.machine(0);
    const std::string words = "Name the table notes";
    ASSERT_TRUE(main->runUntil(
        [&] { return e2e::occurrences(machine.keysReadBy(ref.pane), words) == 1; }, 60));
    // The answer's keys once before the feedback (which starts with its comment's context), the
    // feedback once, and nothing typed a second time after it.
    main->runFor(5);
    const std::string keys = machine.keysReadBy(ref.pane);
    EXPECT_EQ(e2e::occurrences(keys.substr(0, keys.find("notes/Storage.cpp")), "\r"), 1u) << keys;
    EXPECT_EQ(e2e::occurrences(keys, words), 1u) << keys;
    EXPECT_EQ(e2e::occurrences(keys, "notes/Storage.cpp"), 1u) << keys;
}
