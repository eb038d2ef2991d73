// The machine manager's tunnels telling why a machine cannot be reached, through a real OpenSSH
// server: one sentence per cause, with what to do, for as long as the cause lasts, and keys whose
// line changes while the app runs met as they are now.

#ifdef TOLVAN_WITH_APP

#include "MachineManagerRig.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using namespace machinerig;

namespace {

/// A port on 127.0.0.1 that takes every connection and drops it at once, as a relay whose far
/// side is gone does.
class DroppingPort {
public:
    DroppingPort() : port_(SystemSSHTunnels::freePort()) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen");
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0)
                    continue;
                int fd = ::accept(fd_, nullptr, nullptr);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    ~DroppingPort() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int port_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// The sentences of the causes a machine shows, for the machine `host`.
std::string notRunning(const std::string& host) {
    return "tolvand is not running on " + host +
           ": start it there (systemctl --user start tolvand, or run tolvand).";
}
std::string notInstalled(const std::string& host) {
    return "tolvand is not installed on " + host + " in ~/.local/bin: install it there.";
}
std::string forwardRefused(const std::string& host) {
    return "The key this computer uses for " + host +
           " may not forward a connection there: remove no-port-forwarding (or, after restrict, "
           "add port-forwarding) in the key's line of ~/.ssh/authorized_keys there, or make the "
           "key's command `tolvand bridge`.";
}
std::string ownCommand(const std::string& host) {
    return "The key this computer uses for " + host +
           " runs a command of its own there: make that command `tolvand bridge` in the key's "
           "line of ~/.ssh/authorized_keys there.";
}

} // namespace

// While one cause lasts, a machine's row says that cause's one sentence, with what to do, from
// its first attempt on and at every attempt after (sampled over a minute, five or six attempts
// of the link): never a raw line of ssh or of the socket, never "connection closed", never
// another cause's sentence. One key per cause, each with the command its line forces; the last
// machine was linked and its tolvand went away.
TEST(MachineManagerTunnel, AMachineSaysOneReasonWhileItsCauseLasts) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    DroppingPort dropping;
    ASSERT_TRUE(server.start());
    const std::string bridge = std::string(TOLVAND_BIN) + " bridge --socket ";
    auto installedIn = [](const std::string& home) {
        std::filesystem::create_directories(home + "/.local/bin");
        std::ofstream(home + "/.local/bin/tolvand") << "#!/bin/sh\n";
        ::chmod((home + "/.local/bin/tolvand").c_str(), 0700);
    };
    const std::string stopped = dir.path() + "/stopped";
    installedIn(stopped);
    installedIn(dir.path() + "/gone");
    // Keys that may not forward, to machines whose tolvand runs and answers the check's bridge.
    std::vector<std::unique_ptr<apptest::ScriptedDaemon>> running;
    for (const char* name : {"restricted", "unforwarding"}) {
        const std::string home = dir.path() + "/" + name;
        std::filesystem::create_directories(home + "/.local/bin");
        std::filesystem::create_directories(home + "/.config/tolvan");
        std::filesystem::create_symlink(TOLVAND_BIN, home + "/.local/bin/tolvand");
        running.push_back(
            std::make_unique<apptest::ScriptedDaemon>(home + "/.config/tolvan/tolvand.sock"));
    }
    const struct {
        std::string machine;
        std::string options; // of its key's line
        std::string reason;
        int port = 0; // the server's when 0
    } causes[] = {
        {"stopped", server.plainLogin("stopped", stopped), notRunning("stopped")},
        {"bare", server.plainLogin("bare", dir.path() + "/bare"), notInstalled("bare")},
        {"bridged", "restrict,command=\"exec " + bridge + dir.path() + "/none.sock\"",
         notRunning("bridged")},
        {"unbridged", "restrict,command=\"exec /nonexistent-tolvan/.local/bin/tolvand bridge\"",
         notInstalled("unbridged")},
        {"greeter", "restrict,command=\"echo 'Welcome: this key runs the backups only.'\"",
         ownCommand("greeter")},
        {"silent", "command=\"/bin/true\"", ownCommand("silent")},
        {"dropped", "",
         "dropped closed the connection: check that its SSH server still runs there.",
         dropping.port()},
        {"gone", server.plainLogin("gone", dir.path() + "/gone"), notRunning("gone")},
        {"restricted", "restrict," + server.plainLogin("restricted", dir.path() + "/restricted"),
         forwardRefused("restricted")},
        {"unforwarding",
         "no-port-forwarding," + server.plainLogin("unforwarding", dir.path() + "/unforwarding"),
         forwardRefused("unforwarding")},
    };
    for (const auto& c : causes) {
        if (!c.options.empty())
            server.key("key-" + c.machine, c.options);
        server.host(c.machine, server.trusted(), c.options.empty() ? "client" : "key-" + c.machine,
                    c.port ? std::optional<int>(c.port) : std::nullopt);
    }
    auto daemon =
        std::make_unique<apptest::ScriptedDaemon>(dir.path() + "/gone/.config/tolvan/tolvand.sock");
    daemon->onSubscribe = [](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(MachineSnapshot{}.encode()));
    };
    daemon->start();
    for (auto& each : running)
        each->start();
    TunnelRoad road(dir.path(), server.wrapper());
    for (const auto& c : causes)
        road.add(c.machine);
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("gone"); }, 60))
        << road.reason("gone");
    daemon.reset();
    const auto from = std::chrono::steady_clock::now();
    const auto until = from + std::chrono::seconds(60);
    std::map<std::string, std::chrono::steady_clock::duration> firstSaid;
    std::map<std::string, std::set<std::string>> wrong;
    road.main->runUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            for (const auto& c : causes) {
                const std::string shown = road.reason(c.machine);
                if (shown == c.reason && !firstSaid.contains(c.machine))
                    firstSaid[c.machine] = now - from;
                // Nothing is said while the machine is still linked (the last one, a moment
                // after its daemon went) or before its first attempt ended.
                if (shown != c.reason && !(shown.empty() && !firstSaid.contains(c.machine)))
                    wrong[c.machine].insert(shown);
                if (c.machine != "gone" || firstSaid.contains(c.machine))
                    if (road.connected(c.machine))
                        wrong[c.machine].insert("(linked)");
            }
            return now >= until;
        },
        90);
    for (const auto& c : causes) {
        SCOPED_TRACE(c.machine);
        EXPECT_TRUE(firstSaid.contains(c.machine)) << road.reason(c.machine);
        if (firstSaid.contains(c.machine))
            EXPECT_LT(firstSaid[c.machine], std::chrono::seconds(20));
        for (const std::string& shown : wrong[c.machine])
            ADD_FAILURE() << "also said: " << shown;
    }
}

// Keys whose line forces a command, given while the app runs as a user edits the line, each met
// as it is at the next attempt: the home folder and the road are found again. A `restrict` key
// forced to `tolvand bridge` links (through sessions of that command: it allows no forward); a
// key forced to any other command, one that talks or one that prints nothing, says so with what
// to do. From a plain key that linked, and from the start of the app alike.
TEST(MachineManagerTunnel, AKeyChangedWhileTheAppRunsIsMetAsItIsNow) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    const std::string home = server.home();
    const std::string bridge = "restrict,command=\"exec " + std::string(TOLVAND_BIN) +
                               " bridge --socket " + server.daemonSocket() + "\"";
    const std::string plain = server.plainLogin("plain", home);
    server.key("keyed", plain);
    server.host("keyed", server.trusted(), "keyed");
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("keyed");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("keyed"); }, 60))
        << road.reason("keyed");
    const struct {
        const char* what;
        std::string options;
        std::optional<std::string> reason; // nothing: linked
    } shapes[] = {
        {"restricted to the bridge", bridge, std::nullopt},
        {"restricted to a greeting",
         "restrict,command=\"echo 'Welcome: this key runs the backups only.'\"",
         ownCommand("keyed")},
        {"forced to a command that prints nothing", "command=\"/bin/true\"", ownCommand("keyed")},
        {"forced to end at once", "restrict,command=\"exit 0\"", ownCommand("keyed")},
        {"plain again", plain, std::nullopt},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        server.key("keyed", shape.options);
        // The server restarted: every session ends, and the next login meets the key as it is.
        server.stop();
        ASSERT_TRUE(server.start());
        const auto changed = std::chrono::steady_clock::now();
        if (!shape.reason) {
            ASSERT_TRUE(road.main->runUntil(
                [&] {
                    return road.connected("keyed") &&
                           std::chrono::steady_clock::now() - changed > std::chrono::seconds(1);
                },
                90))
                << road.reason("keyed");
            ASSERT_TRUE(road.fleet->machine("keyed")->snapshot());
            EXPECT_EQ(road.fleet->machine("keyed")->snapshot()->machine, "far");
        } else {
            EXPECT_TRUE(
                road.main->runUntil([&] { return road.reason("keyed") == *shape.reason; }, 90))
                << road.reason("keyed");
            EXPECT_FALSE(road.connected("keyed"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - changed, std::chrono::seconds(60));
    }
}
/// The threads of this process whose name starts with `prefix`: how often each was woken so far
/// (its context switches), by thread id.
std::map<std::string, long long> wakeUps(const std::string& prefix) {
    std::map<std::string, long long> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream status(entry.path() / "status");
        std::string name;
        long long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Name:"))
                name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.find("ctxt_switches:") != std::string::npos)
                switches += std::atoll(line.c_str() + line.find(':') + 1);
        }
        if (name.starts_with(prefix))
            found[entry.path().filename().string()] = switches;
    }
    return found;
}

// Machines linked and at rest wake none of the threads that watch their tunnels: each tunnel's
// watcher reads its ssh's standard error only when there are bytes or ssh ends, and a relay
// (a key forced to `tolvand bridge`) sleeps until a connection or bytes come. The threads carry
// names, as a look at the app's threads shows them.
TEST(MachineManagerTunnel, TunnelsAtRestWakeNoThread) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.key("keyed", "restrict,command=\"exec " + std::string(TOLVAND_BIN) +
                            " bridge --socket " + server.daemonSocket() + "\"");
    const std::vector<std::string> forwarded = {"one", "two", "three"};
    for (const std::string& name : forwarded)
        server.host(name, server.trusted());
    server.host("keyed", server.trusted(), "keyed");
    TunnelRoad road(dir.path(), server.wrapper());
    for (const std::string& name : forwarded)
        road.add(name);
    road.add("keyed");
    ASSERT_TRUE(road.main->runUntil(
        [&] {
            return road.connected("one") && road.connected("two") && road.connected("three") &&
                   road.connected("keyed");
        },
        90))
        << road.reason("one") << " / " << road.reason("keyed");
    // Settled: what linking wrote and said has gone by.
    road.main->runUntil([] { return false; }, 2);
    const auto before = wakeUps("tolvan.");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto after = wakeUps("tolvan.");
    std::map<std::string, int> named;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++named[name];
    }
    EXPECT_EQ(named["tolvan.tunnel"], 4); // the relay's too: it chooses the road again
    EXPECT_EQ(named["tolvan.relay"], 1);
    EXPECT_GE(named["tolvan.carry"], 1); // the subscription's
    for (const auto& [id, switches] : after) {
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "tolvan.tunnel" && name != "tolvan.relay" && name != "tolvan.carry")
            continue;
        auto was = before.find(id);
        if (was != before.end())
            EXPECT_LE(switches - was->second, 2) << name << " " << id;
    }
    EXPECT_TRUE(road.connected("keyed"));
}
#endif
