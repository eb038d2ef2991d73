// The machine manager against real programs: it starts tolvand as its child when nothing answers
// on the daemon socket (the multiplexer already runs), reports a hub that cannot start, restarts
// the multiplexer on the fleet's socket, reaps what it started, and leaves the multiplexer running
// when it stops.

#ifdef TOLVAN_WITH_APP

#include "app/shell/MachineManager.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/ssh/SystemSSHTunnels.hpp"
#include "app/ssh/TunnelOpener.hpp"
#include "core/daemon/LineSocket.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include "core/panex/PanexClient.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

/// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::optional<std::string> startHub(MachineManager& manager, std::optional<std::string> panex) {
    std::promise<std::optional<std::string>> done;
    manager.startHub(std::move(panex),
                     [&](std::optional<std::string> error) { done.set_value(error); });
    return done.get_future().get();
}

/// One process as /proc tells it.
struct Child {
    pid_t pid;
    pid_t parent;
    std::string name;
    char state;
};

/// Every process /proc lists: its pid, parent, program name and state ('Z' for a zombie).
std::vector<Child> processes() {
    std::vector<Child> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end while its file is read, which the stream reports by throwing.
        std::string stat;
        try {
            std::ifstream in(entry.path() / "stat");
            stat.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::exception&) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        found.push_back({static_cast<pid_t>(std::stol(pid)),
                         static_cast<pid_t>(std::atol(stat.c_str() + close + 4)),
                         stat.substr(open + 1, close - open - 1), stat[close + 2]});
    }
    return found;
}

/// This process's children.
std::vector<Child> children() {
    std::vector<Child> found;
    for (Child& process : processes())
        if (process.parent == ::getpid())
            found.push_back(std::move(process));
    return found;
}

std::optional<Child> child(const std::string& name) {
    for (const Child& c : children())
        if (c.name == name)
            return c;
    return std::nullopt;
}

/// The program names of every live process below `ancestor`.
std::multiset<std::string> programsBelow(pid_t ancestor) {
    std::map<pid_t, std::pair<pid_t, std::string>> parents;
    for (const Child& process : processes())
        if (process.state != 'Z')
            parents[process.pid] = {process.parent, process.name};
    std::multiset<std::string> found;
    for (const auto& [pid, entry] : parents)
        for (pid_t up = entry.first; up > 1;) {
            if (up == ancestor) {
                found.insert(entry.second);
                break;
            }
            auto next = parents.find(up);
            up = next == parents.end() ? 0 : next->second.first;
        }
    return found;
}

/// A real OpenSSH server on a loopback port (scripts/ci-sshd) whose logins run what the client
/// asks, and the system ssh set up to reach it as "box" (a wrapper with its own config).
class LoopbackServer {
public:
    explicit LoopbackServer(const std::string& dir)
        : dir_(dir), port_(SystemSSHTunnels::freePort()) {
        auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
        if (!run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/client"))
            throw std::runtime_error("ssh-keygen failed");
        std::filesystem::copy_file(dir + "/client.pub", dir + "/authorized_keys");
        if (!run(std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd start " + dir + " " +
                 std::to_string(port_)))
            throw std::runtime_error("sshd did not start");
        std::ifstream launched(dir + "/sshd.pid.launch");
        launched >> pid_;
        std::ifstream hostKey(dir + "/host_ed25519.pub");
        std::string type, key;
        hostKey >> type >> key;
        std::ofstream(dir + "/known_hosts")
            << "[127.0.0.1]:" << port_ << " " << type << " " << key << "\n";
        std::ofstream(dir + "/ssh_config")
            << "Host box\n    HostName 127.0.0.1\n    Port " << port_ << "\n    IdentityFile "
            << dir << "/client\n    IdentitiesOnly yes\n"
            << "    UserKnownHostsFile " << dir << "/known_hosts\n"
            << "    StrictHostKeyChecking yes\n    LogLevel ERROR\n";
        std::ofstream(wrapper()) << "#!/bin/sh\nexec /usr/bin/ssh -F " << dir
                                 << "/ssh_config \"$@\"\n";
        ::chmod(wrapper().c_str(), 0700);
    }
    ~LoopbackServer() {
        [[maybe_unused]] int status =
            std::system((std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd stop " + dir_).c_str());
    }
    std::string wrapper() const { return dir_ + "/ssh"; }
    pid_t pid() const { return pid_; }

private:
    std::string dir_;
    int port_;
    pid_t pid_ = 0;
};

/// A real OpenSSH server on a loopback port (scripts/ci-sshd) whose key answers the home lookup
/// with a folder of the test's and runs `session` (a shell script's text; empty: what the client
/// asks) for any other command, or for every command without `answersHome`; the system ssh
/// reaches it through a wrapper with its own config, where each machine is a Host entry that the
/// test writes.
class FarServer {
public:
    explicit FarServer(const std::string& dir, const std::string& session = "",
                       bool answersHome = true)
        : dir_(dir), port_(SystemSSHTunnels::freePort()) {
        auto keygen = [&](const std::string& name) { makeKey(name); };
        keygen("client");
        keygen("fresh"); // a key the server does not know
        keygen("other"); // another server's host key
        std::filesystem::create_directories(home() + "/.config/tolvan");
        std::ofstream login(dir + "/login");
        if (answersHome)
            login << "if [ \"$SSH_ORIGINAL_COMMAND\" = 'echo $HOME' ]; then echo " << home()
                  << "; exit 0; fi\n";
        login << (session.empty() ? "exec sh -c \"$SSH_ORIGINAL_COMMAND\"\n" : session + "\n");
        keys_["client"] = "command=\"sh " + dir + "/login\"";
        writeKeys();
        // The server's host key exists before the server first starts: ci-sshd keeps it.
        keygen("host_ed25519");
        std::ofstream(wrapper()) << "#!/bin/sh\nexec /usr/bin/ssh -F " << dir
                                 << "/ssh_config \"$@\"\n";
        ::chmod(wrapper().c_str(), 0700);
    }
    ~FarServer() { stop(); }
    bool start() {
        return std::system((std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd start " + dir_ +
                            " " + std::to_string(port_))
                               .c_str()) == 0;
    }
    void stop() {
        [[maybe_unused]] int status =
            std::system((std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd stop " + dir_).c_str());
    }
    /// A key of the test's own, `name` in the test's folder, whose line in the server's
    /// authorized keys starts with `options` (its forced command, `restrict`); given again, the
    /// line changes, as a user edits it while the app runs.
    void key(const std::string& name, const std::string& options) {
        if (!keys_.contains(name))
            makeKey(name);
        keys_[name] = options;
        writeKeys();
    }
    /// The options of a key that logs in as usual with its own home folder: what `echo $HOME`
    /// answers there, with the machine's daemon socket below it.
    std::string plainLogin(const std::string& name, const std::string& home) {
        std::filesystem::create_directories(home + "/.config/tolvan");
        std::ofstream(dir_ + "/login-" + name)
            << "if [ \"$SSH_ORIGINAL_COMMAND\" = 'echo $HOME' ]; then echo " << home
            << "; exit 0; fi\nexec sh -c \"$SSH_ORIGINAL_COMMAND\"\n";
        return "command=\"sh " + dir_ + "/login-" + name + "\"";
    }
    /// What `echo $HOME` answers there: the machine's daemon socket is below it.
    std::string home() const { return dir_ + "/home"; }
    std::string daemonSocket() const { return home() + "/.config/tolvan/tolvand.sock"; }
    std::string wrapper() const { return dir_ + "/ssh"; }
    int port() const { return port_; }
    /// The known hosts line for the server's address with the key of `publicKey` (a .pub file).
    std::string knownHost(const std::string& publicKey) const {
        std::string text = readFile(publicKey);
        return "[127.0.0.1]:" + std::to_string(port_) + " " +
               text.substr(0, text.find(' ', text.find(' ') + 1)) + "\n";
    }
    std::string trusted() const { return knownHost(dir_ + "/host_ed25519.pub"); }
    /// Sets the machine `alias`: its known hosts, its key, its port and its address.
    void host(const std::string& alias, const std::string& knownHosts,
              const std::string& key = "client", std::optional<int> port = std::nullopt,
              const std::string& hostName = "127.0.0.1") {
        std::ofstream(dir_ + "/known-" + alias) << knownHosts;
        hosts_[alias] = "Host " + alias + "\n    HostName " + hostName + "\n    Port " +
                        std::to_string(port.value_or(port_)) + "\n    IdentityFile " + dir_ + "/" +
                        key + "\n    IdentitiesOnly yes\n    UserKnownHostsFile " + dir_ +
                        "/known-" + alias + "\n    StrictHostKeyChecking yes\n";
        std::ofstream config(dir_ + "/ssh_config");
        for (const auto& [name, entry] : hosts_)
            config << entry;
    }
    /// The server's processes that serve sessions: every sshd below the listener.
    std::vector<pid_t> sessionProcesses() const {
        pid_t listener = 0;
        std::ifstream(dir_ + "/sshd.pid.launch") >> listener;
        std::map<pid_t, pid_t> parents;
        std::map<pid_t, std::string> names;
        for (const Child& process : processes()) {
            parents[process.pid] = process.parent;
            names[process.pid] = process.name;
        }
        std::vector<pid_t> found;
        for (const auto& [pid, parent] : parents) {
            if (names[pid] != "sshd" || pid == listener)
                continue;
            for (pid_t up = parent; up > 1; up = parents.contains(up) ? parents[up] : 0)
                if (up == listener) {
                    found.push_back(pid);
                    break;
                }
        }
        return found;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void makeKey(const std::string& name) {
        if (std::system(("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/" + name).c_str()) != 0)
            throw std::runtime_error("ssh-keygen failed");
    }
    void writeKeys() {
        std::ofstream out(dir_ + "/authorized_keys.new");
        for (const auto& [name, options] : keys_)
            out << options << " " << readFile(dir_ + "/" + name + ".pub");
        out.close();
        std::filesystem::rename(dir_ + "/authorized_keys.new", dir_ + "/authorized_keys");
    }

    std::string dir_;
    int port_;
    std::map<std::string, std::string> hosts_;
    std::map<std::string, std::string> keys_; // name: its options
};

/// The app's side of the panex machines' road: the machine manager's tunnels (run through the
/// server's wrapper) and a fleet that follows each machine through its tunnel's socket.
struct TunnelRoad {
    explicit TunnelRoad(const std::string& dir, const std::string& ssh)
        : environment({{"TOLVAN_DATA_DIR", dir + "/data"}}) {
        std::ofstream(dir + "/config.toml") << "";
        manager.setSSHProgram(ssh);
        fleet = std::make_unique<Fleet>(TolvanConfig(dir + "/config.toml"), main, "here");
    }
    ~TunnelRoad() {
        fleet.reset();
        manager.stop();
    }
    /// Starts the machine's tunnel (which blocks for its first home lookup) and follows it.
    void add(const std::string& name) {
        std::optional<Endpoint> endpoint =
            manager.startTunnel(MachineLink{"id-" + name, name, "ssh://" + name, "main", true});
        ASSERT_TRUE(endpoint);
        fleet->add(name, *endpoint);
    }
    bool connected(const std::string& name) { return fleet->machine(name)->connected(); }
    std::string reason(const std::string& name) { return fleet->reason(name).value_or(""); }

    ScopedEnvironment environment;
    MachineManager manager;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
};

/// A stand-in tolvand at the far machine's daemon socket: each subscriber gets a snapshot.
std::unique_ptr<apptest::ScriptedDaemon> farDaemon(const FarServer& server) {
    auto daemon = std::make_unique<apptest::ScriptedDaemon>(server.daemonSocket());
    MachineSnapshot snapshot;
    snapshot.machine = "far";
    JSON pushed = snapshot.encode();
    daemon->onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    daemon->start();
    return daemon;
}

bool panexAnswers(const std::string& socket) {
    try {
        PanexClient(socket).request("ping", JSON::Object{}, 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TEST(MachineManager, StartsTolvandAsItsChildAndStopsItAtTheEnd) {
    apptest::TempDir dir;
    simtest::SimProcess sim;
    std::ofstream(dir.path() + "/config.toml") << "";
    const std::string socket = dir.path() + "/d.sock";
    ScopedEnvironment environment({{"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAND_SOCKET", socket},
                                   {"TOLVAND_PATH", TOLVAND_BIN},
                                   {"PANEX_SOCKET_PATH", sim.socket()}});
    ASSERT_FALSE(MachineManager::pingDaemon(socket, 0.5));
    {
        MachineManager manager;
        // A slow machine may take longer than the start's own wait (about 4 s) for tolvand to
        // answer; the start then reports it, and the child keeps starting.
        std::optional<std::string> first = startHub(manager, std::string(PANEX_SIM_BIN));
        if (first) {
            EXPECT_EQ(*first, "Tolvan's local daemon did not start.");
        }
        EXPECT_TRUE(simtest::waitUntil([&] { return MachineManager::pingDaemon(socket, 2); },
                                       std::chrono::seconds(60)));
        // A second start finds everything running and starts nothing more.
        EXPECT_EQ(startHub(manager, std::string(PANEX_SIM_BIN)), std::nullopt);
        manager.stop();
        EXPECT_FALSE(MachineManager::pingDaemon(socket, 0.5));
        // Once stopped, a start is refused.
        EXPECT_EQ(startHub(manager, std::string(PANEX_SIM_BIN)), "cancelled");
    }
}

TEST(MachineManager, KeepsTheMultiplexerOnTheFleetsSocketReapsItsChildrenAndEndsThem) {
    apptest::TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    const std::string panexSocket = dir.path() + "/panex.sock";
    const std::string socket = dir.path() + "/d.sock";
    // HOME in the folder: a server put on the default session's socket lands there, not in the
    // user's own.
    ScopedEnvironment environment({{"HOME", dir.path()},
                                   {"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAN_RECORDS_HOME", dir.path() + "/records"},
                                   {"TOLVAND_SOCKET", socket},
                                   {"TOLVAND_PATH", TOLVAND_BIN},
                                   {"PANEX_SOCKET_PATH", panexSocket}});
    MachineManager manager;
    std::optional<std::string> first = startHub(manager, std::string(PANEX_SIM_BIN));
    if (first) {
        EXPECT_EQ(*first, "Tolvan's local daemon did not start.");
    }
    ASSERT_TRUE(panexAnswers(panexSocket));
    ASSERT_TRUE(simtest::waitUntil([&] { return MachineManager::pingDaemon(socket, 2); },
                                   std::chrono::seconds(60)));
    std::optional<Child> server = child("panex-sim");
    std::optional<Child> daemon = child("tolvand");
    ASSERT_TRUE(server && daemon);

    // The multiplexer killed: the watchdog brings a new one up where the fleet looks for it,
    // and the old one is reaped.
    ::kill(server->pid, SIGKILL);
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<Child> now = child("panex-sim");
            return now && now->pid != server->pid && now->state != 'Z' && panexAnswers(panexSocket);
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/.config/panex/panex.sock"));

    // Another daemon takes the socket and tolvand is killed: the watchdog finds a daemon
    // answering and starts nothing, and the dead child does not stay a zombie.
    std::filesystem::remove(socket);
    apptest::ScriptedDaemon other(socket);
    other.start();
    ::kill(daemon->pid, SIGKILL);
    EXPECT_TRUE(simtest::waitUntil([&] { return !child("tolvand"); }, std::chrono::seconds(60)));

    // The daemons end with the app; the multiplexer outlives it, so its agents go on working.
    std::optional<Child> last = child("panex-sim");
    manager.stop();
    EXPECT_TRUE(panexAnswers(panexSocket));
    EXPECT_FALSE(child("tolvand"));
    if (last) {
        ::kill(last->pid, SIGKILL);
        ::waitpid(last->pid, nullptr, 0);
    }
}

TEST(MachineManager, AHubWhoseMultiplexerCannotStartReportsWhy) {
    apptest::TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    ScopedEnvironment environment({{"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAND_SOCKET", dir.path() + "/d.sock"},
                                   {"PANEX_SOCKET_PATH", dir.path() + "/panex.sock"}});
    MachineManager manager;
    std::optional<std::string> error = startHub(manager, dir.path() + "/no-such-panex");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(MachineManager::pingDaemon(dir.path() + "/d.sock", 0.5));
}

TEST(MachineManager, ARefusedHubOrTunnelSaysWhatRefusedIt) {
    apptest::TempDir dir;
    ScopedEnvironment environment({{"TOLVAN_DATA_DIR", dir.path() + "/data"}});
    // The app's own refusal of a destination ssh would read as an option.
    std::string refusal;
    EXPECT_EQ(MachineManager::hubMachines("-oProxyCommand=touch " + dir.path() + "/ran", &refusal),
              std::nullopt);
    EXPECT_EQ(refusal, "the ssh destination \"-oProxyCommand=touch " + dir.path() +
                           "/ran\" starts with \"-\"; refused");
    // ssh's own words when the hub cannot be reached (nothing listens on port 1 here).
    refusal.clear();
    EXPECT_EQ(MachineManager::hubMachines("ssh://127.0.0.1:1", &refusal), std::nullopt);
    EXPECT_NE(refusal.find("port 1: Connection refused"), std::string::npos) << refusal;

    // A tunnel that ssh could not make (the tunnel's target is a host name, where "127.0.0.1:1"
    // names none): the machine's error is ssh's, not the missing socket's.
    MachineManager manager;
    std::optional<Endpoint> endpoint =
        manager.startTunnel(MachineLink{"m1", "box", "ssh://127.0.0.1:1", "main", true});
    ASSERT_TRUE(endpoint);
    const auto* ssh = std::get_if<Endpoints::Ssh>(&endpoint->value);
    ASSERT_TRUE(ssh);
    TunnelOpener opener(ssh->localSocket, TunnelOpener::logPath(ssh->localSocket));
    std::string shown;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            try {
                opener.open(1);
            } catch (const std::exception& error) {
                shown = error.what();
            }
            return shown.find("cannot find the name box") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << shown;
    EXPECT_EQ(shown.find("cannot connect to"), std::string::npos) << shown;
    manager.stop();
}

TEST(MachineManagerLinks, HubListingsReadTheHostNameThenTheMachineList) {
    using Listing = MachineManager::HubListing;
    MachineLink box{"m1", "box", "ssh://me@Box.lan", "main", true};
    struct Case {
        std::string output;
        std::optional<Listing> listing;
    };
    for (const Case& c : std::vector<Case>{
             {"", std::nullopt},
             {"\n", std::nullopt},
             {"Hub.example.com\n", Listing{"hub", {}}},
             {" Hub \nm1\tbox\tssh://me@Box.lan\tmain\tenabled\nshort\tline\n",
              Listing{"hub", {box}}},
             {"...\n", Listing{"...", {}}},
         })
        EXPECT_EQ(MachineManager::parseHubListing(c.output), c.listing) << c.output;
}

TEST(MachineManagerLinks, OnlyEnabledIncludedOtherMachinesAreAdded) {
    auto link = [](std::string label, std::string target, bool enabled = true) {
        return MachineLink{"id-" + label, label, target, "main", enabled};
    };
    struct Case {
        MachineLink link;
        bool here;
    };
    const std::optional<std::string> tailnet = "100.101.1.2";
    for (const Case& c : std::vector<Case>{
             {link("Desk", "elsewhere"), true},          // the label names this computer
             {link("a", "ssh://me@DESK"), true},         // the host after the last "@"
             {link("b", "me@desk.tail.net"), true},      // the name with a domain
             {link("c", "me@desktop"), false},           // another name that starts alike
             {link("d", "ssh://x@y@100.101.1.2"), true}, // the tailnet address
             {link("e", "100.101.1.3"), false},
         })
        EXPECT_EQ(MachineManager::isThisMac(c.link, "desk", tailnet), c.here) << c.link.label;
    EXPECT_FALSE(MachineManager::isThisMac(link("f", "100.101.1.2"), "desk", std::nullopt));

    std::vector<MachineLink> links{link("one", "a"), link("off", "b", false), link("two", "c"),
                                   link("skip", "d"), link("here", "e")};
    std::vector<MachineLink> kept = MachineManager::linksToAdd(
        links, {"skip", "TWO"}, [](const MachineLink& l) { return l.label == "here"; });
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].label, "one");
    EXPECT_EQ(kept[1].label, "two");

    EXPECT_EQ(MachineManager::sshTarget("ssh://me@box"), "me@box");
    EXPECT_EQ(MachineManager::sshTarget("me@box"), "me@box");
    for (const char* bad : {"", "-oProxyCommand=x", "me@box x", "me@box\n"})
        EXPECT_FALSE(MachineManager::usableTarget(bad)) << bad;
    EXPECT_TRUE(MachineManager::usableTarget("me@box.lan"));
}

TEST(MachineManagerLinks, OnlyAPlainHomeFolderIsKeptForTheForward) {
    struct Case {
        std::optional<std::string> output, home;
    };
    const Case cases[] = {
        {"/home/ann\n", "/home/ann"},
        {"  /srv/users/b o b \n", "/srv/users/b o b"},
        {std::nullopt, std::nullopt}, // ssh failed: asked again at the next start
        {"", std::nullopt},
        {"~\n", std::nullopt},
        {"relative/home\n", std::nullopt},
        {"/home/a:b\n", std::nullopt}, // would end the forward's path
        {"/home/a\x01b\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MachineManager::remoteHomeOf(c.output), c.home) << c.output.value_or("(none)");
}

TEST(MachineManagerLinks, WaitsAndTunnelSocketNames) {
    std::vector<double> listing;
    std::optional<double> delay;
    for (int i = 0; i < 7; ++i)
        listing.push_back(*(delay = MachineManager::nextListingDelay(delay)));
    // At most 10 s apart, as the tunnels' restarts: a hub back is asked again within 10 s.
    EXPECT_EQ(listing, (std::vector<double>{5, 10, 10, 10, 10, 10, 10}));
    std::vector<double> restarts;
    std::optional<double> previous;
    for (double ran : {1.0, 1.0, 1.0, 90.0, 1.0, 1.0})
        restarts.push_back(*(previous = MachineManager::tunnelRestartDelay(ran, previous)));
    // At most 10 s apart: a machine back is linked within 30 s however long it was away.
    EXPECT_EQ(restarts, (std::vector<double>{4, 8, 10, 2, 4, 8}));
    EXPECT_EQ(MachineManager::tunnelRestartDelay(1, 10), 10);

    apptest::TempDir dir;
    ScopedEnvironment environment({{"TOLVAN_DATA_DIR", dir.path()}});
    for (const auto& [label, file] : std::vector<std::pair<std::string, std::string>>{
             {"my box", "my_box"}, {"../../etc/x", "_.._.._etc_x"}, {".hidden", "_.hidden"}})
        EXPECT_EQ(MachineManager::tunnelSocket(label), dir.path() + "/machines/" + file + ".sock");
}

namespace hubasks {

/// Asks the hub through `ssh` with awaitHubMachines on a thread of its own, from its making to
/// its end; `linked` as the app's watch of the hub's own link tells it, when given.
struct HubAsker {
    HubAsker(const std::string& ssh, std::function<bool()> linked = nullptr)
        : thread([this, ssh, linked] {
              auto got = MachineManager::awaitHubMachines(
                  "hub", [this] { return running.load(); },
                  [this](const std::string& said) {
                      std::lock_guard guard(lock);
                      refusal = said;
                      changed.notify_all();
                  },
                  ssh, linked);
              std::lock_guard guard(lock);
              listing = std::move(got);
              done = true;
              changed.notify_all();
          }) {}
    ~HubAsker() {
        running = false;
        thread.join();
    }

    /// The first refusal, once told (nothing after `seconds`).
    std::optional<std::string> refused(int seconds) {
        std::unique_lock held(lock);
        changed.wait_for(held, std::chrono::seconds(seconds), [&] { return refusal.has_value(); });
        return refusal;
    }
    /// Whether the asks ended within `seconds`.
    bool ended(int seconds) {
        std::unique_lock held(lock);
        return changed.wait_for(held, std::chrono::seconds(seconds), [&] { return done; });
    }
    /// The hub's name and the one machine it lists, once the asks ended.
    void expectKiln() {
        std::lock_guard guard(lock);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->name, "hubbox");
        ASSERT_EQ(listing->machines.size(), 1u);
        EXPECT_EQ(listing->machines[0].label, "kiln");
    }

    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::string> refusal;                // guarded by lock
    std::optional<MachineManager::HubListing> listing; // guarded by lock
    bool done = false;                                 // guarded by lock
    std::atomic<bool> running{true};
    std::thread thread; // last: it runs on everything above
};

/// The hub's server, not started yet: it answers as a hub named hubbox listing kiln.
struct LateHub {
    explicit LateHub(const std::string& dir)
        : server(dir, "echo hubbox.lan; printf 'm1\\tkiln\\tssh://kiln\\tmain\\tenabled\\n'",
                 false),
          environment({{"TOLVAN_DATA_DIR", dir + "/data"}}) {
        server.host("hub", server.trusted());
    }
    FarServer server;
    ScopedEnvironment environment;
};

} // namespace hubasks

// A hub whose SSH server starts later than the app, once the asks are as far apart as they get:
// the machines it lists are known within one ask (10 s) of its coming back, so that with their
// links' first try they are linked within 30 s.
TEST(MachineManagerHub, AHubWhoseSSHServerStartsLaterListsItsMachinesWithinOneAsk) {
    using namespace hubasks;
    apptest::TempDir dir;
    LateHub hub(dir.path());
    HubAsker asker(hub.server.wrapper());
    std::optional<std::string> refusal = asker.refused(60);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("Connection refused"), std::string::npos) << *refusal;
    // The server starts 38 s after the first ask, when the asks have reached their longest wait.
    EXPECT_FALSE(asker.ended(38));
    ASSERT_TRUE(hub.server.start());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(asker.ended(120));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    asker.expectKiln();
}

// The same hub, whose own link connects (over the same server) between two asks: its machines
// are asked for then and there, and known within seconds rather than at the next ask, 10 s on.
TEST(MachineManagerHub, AHubWhoseOwnLinkConnectsIsAskedForItsMachinesAtOnce) {
    using namespace hubasks;
    apptest::TempDir dir;
    LateHub hub(dir.path());
    // The hub as the app shows it meanwhile: a machine of its own, whose link the fleet follows.
    std::ofstream(dir.path() + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    const std::function<bool()> linked = MachineManager::watchHubLink(fleet, "hub");
    EXPECT_FALSE(linked());
    fleet.add("hub", Endpoint::local("unused"));
    EXPECT_FALSE(linked());
    // Each ask leaves a line, so that the test knows when one has just been made.
    const std::string asks = dir.path() + "/asks";
    const std::string ssh = dir.path() + "/counting-ssh";
    std::ofstream(ssh) << "#!/bin/sh\necho ask >> '" << asks << "'\nexec '" << hub.server.wrapper()
                       << "' \"$@\"\n";
    ::chmod(ssh.c_str(), 0700);
    auto asked = [&] {
        std::ifstream in(asks);
        return static_cast<int>(
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    HubAsker asker(ssh, linked);
    ASSERT_TRUE(asker.refused(60));
    // The second ask, 5 s after the first, has just been made: the next one is 10 s away.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         asked() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(asked(), 2);
    ASSERT_TRUE(hub.server.start());
    const auto back = std::chrono::steady_clock::now();
    // Its link reaches the hub's daemon over the server now up.
    fleet.machine("hub")->setConnected(true);
    EXPECT_TRUE(linked());
    ASSERT_TRUE(asker.ended(120));
    EXPECT_LT(std::chrono::steady_clock::now() - back, std::chrono::seconds(5));
    asker.expectKiln();
}

// A machine's tunnel through a real sshd: it carries the daemon's lines both ways, inside a
// session (on a bare forward the server held the last part of each line for the client's
// delayed acknowledgement), and the session's command ends with the tunnel, whether the tunnel
// is ended or the app holding it is gone without ending it.
TEST(MachineManagerTunnel, ForwardsInsideASessionWhoseCommandEndsWithTheTunnel) {
    apptest::TempDir dir;
    LoopbackServer server(dir.path());
    auto daemon = LineSocket::listen(dir.path() + "/far.sock");
    auto sessionCommands = [&] { return programsBelow(server.pid()).count("cat"); };
    for (bool holderGone : {false, true}) {
        SCOPED_TRACE(holderGone ? "the app gone" : "the tunnel ended");
        const std::string near = dir.path() + "/near.sock";
        pid_t ssh = -1;
        {
            Process tunnel(server.wrapper(),
                           MachineManager::tunnelArguments(near, dir.path() + "/far.sock", "box"));
            tunnel.setStandardOutput(Process::Output::null);
            tunnel.setStandardError(Process::Output::null);
            tunnel.setStandardInput(Process::Input::held);
            tunnel.start();
            ssh = tunnel.pid();
            std::shared_ptr<LineSocket> app;
            ASSERT_TRUE(simtest::waitUntil(
                [&] {
                    try {
                        app = LineSocket::connect(near, 1);
                        return true;
                    } catch (const std::exception&) {
                        return false;
                    }
                },
                std::chrono::seconds(30)));
            std::shared_ptr<LineSocket> far = daemon->accept();
            app->writeLine("{\"hello\":1}");
            EXPECT_EQ(far->readLine(), "{\"hello\":1}");
            const std::string line(300'000, 'x');
            far->writeLine(line);
            EXPECT_EQ(app->readLine(), line);
            EXPECT_TRUE(simtest::waitUntil([&] { return sessionCommands() == 1; },
                                           std::chrono::seconds(20)));
            if (holderGone)
                tunnel.detach(); // its held input closes with it; nothing signals ssh
        }
        EXPECT_TRUE(
            simtest::waitUntil([&] { return sessionCommands() == 0; }, std::chrono::seconds(20)));
        if (holderGone) {
            // ssh saw its input end and left by itself.
            EXPECT_TRUE(simtest::waitUntil([&] { return ::waitpid(ssh, nullptr, WNOHANG) == ssh; },
                                           std::chrono::seconds(20)));
        }
    }
}
/// Runs the fleet's main queue for `seconds`, checking that `machine` stays away meanwhile.
void stayAway(TunnelRoad& road, const std::string& machine, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    road.main->runUntil(
        [&] {
            EXPECT_FALSE(road.connected(machine));
            return std::chrono::steady_clock::now() >= until;
        },
        seconds + 30);
}

// A machine away when the app starts, because its SSH server starts half a minute later (long
// enough for the retries to reach their longest wait): it says why meanwhile, and once the
// server is up it is linked within one retry of the tunnel and one of the link (10 s each).
TEST(MachineManagerTunnel, AMachineWhoseSSHServerStartsLaterIsLinkedWithinOneRetry) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    server.host("late", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("late");
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            return road.reason("late") ==
                   "late refused the connection: check that its SSH server runs and that the "
                   "port is right.";
        },
        60))
        << road.reason("late");
    stayAway(road, "late", 30);
    ASSERT_TRUE(server.start());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("late"); }, 60))
        << road.reason("late");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(road.reason("late"), "");
}

// A machine whose host key this computer does not trust yet says so with what to do; once the
// user accepts the key (half a minute later) it is linked within one retry, as it would be after
// a restart of the app.
TEST(MachineManagerTunnel, AMachineWhoseHostKeyIsAcceptedLaterIsLinkedWithinOneRetry) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("kiln", "");
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("kiln");
    const std::string untrusted = "The host key of kiln is not trusted yet: run `ssh kiln` once in "
                                  "a terminal, check the key it shows and accept it.";
    EXPECT_TRUE(road.main->runUntil([&] { return road.reason("kiln") == untrusted; }, 60))
        << road.reason("kiln");
    stayAway(road, "kiln", 30);
    EXPECT_EQ(road.reason("kiln"), untrusted);
    std::ofstream(dir.path() + "/known-kiln") << server.trusted();
    const auto accepted = std::chrono::steady_clock::now();
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("kiln"); }, 60))
        << road.reason("kiln");
    EXPECT_LT(std::chrono::steady_clock::now() - accepted, std::chrono::seconds(30));
    EXPECT_EQ(road.reason("kiln"), "");
}

// Every reason a machine on the panex machines' road cannot be reached, from the line that ended
// its tunnel's ssh, as one sentence with what to do; a cause that changes shows the new reason,
// never the last attempt's.
TEST(MachineManagerTunnel, AMachineThatCannotBeReachedSaysWhyInOneSentenceWithWhatToDo) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    ASSERT_TRUE(server.start());
    const int nobody = SystemSSHTunnels::freePort();
    server.host("fresh", "");
    server.host("changed", server.knownHost(dir.path() + "/other.pub"));
    server.host("refused", server.trusted(), "fresh");
    server.host("down", server.trusted(), "client", nobody);
    server.host("nodaemon", server.trusted());
    server.host("lost", server.trusted(), "client", std::nullopt, "nowhere.invalid");
    // tolvand is installed there and not running; later it is gone, and the machine says so.
    const std::string installed = server.home() + "/.local/bin/tolvand";
    std::filesystem::create_directories(server.home() + "/.local/bin");
    std::ofstream(installed) << "#!/bin/sh\n";
    ::chmod(installed.c_str(), 0700);
    const struct {
        const char* machine;
        std::string reason;
    } cases[] = {
        {"fresh", "The host key of fresh is not trusted yet: run `ssh fresh` once in a terminal, "
                  "check the key it shows and accept it."},
        {"changed", "The host key of changed has changed since this computer last trusted it: "
                    "check with whoever runs it that the new key is right before you remove the "
                    "old one (ssh-keygen -R [127.0.0.1]:" +
                        std::to_string(server.port()) + ")."},
        {"refused", "@127.0.0.1 refused this computer's SSH keys (those in ~/.ssh and any "
                    "IdentityFile set for refused in ~/.ssh/config): add the public key to "
                    "~/.ssh/authorized_keys there."},
        {"down", "down refused the connection: check that its SSH server runs and that the port "
                 "is right."},
        {"nodaemon", "tolvand is not running on nodaemon: start it there (systemctl --user start "
                     "tolvand, or run tolvand)."},
        {"lost", "This computer cannot find the name lost: check it in the settings or in "
                 "~/.ssh/config."},
    };
    TunnelRoad road(dir.path(), server.wrapper());
    for (const auto& c : cases)
        road.add(c.machine);
    auto shows = [&](const std::string& machine, const std::string& reason) {
        // The user's name starts a refusal; the rest is the same for everyone.
        std::string shown = road.reason(machine);
        return reason.front() == '@' ? shown.size() > reason.size() && shown.ends_with(reason)
                                     : shown == reason;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        EXPECT_TRUE(road.main->runUntil([&] { return shows(c.machine, c.reason); }, 60))
            << road.reason(c.machine);
        EXPECT_FALSE(road.connected(c.machine));
    }
    // The refused key fixed, the host key forgotten: the machine says the new reason.
    std::ofstream(dir.path() + "/known-refused") << "";
    server.host("refused", "", "client");
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            return road.reason("refused") ==
                   "The host key of refused is not trusted yet: run `ssh refused` once in a "
                   "terminal, check the key it shows and accept it.";
        },
        60))
        << road.reason("refused");
    // Not installed there: a reason of its own, with its own remedy, and never the last one's.
    std::filesystem::remove(installed);
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            return road.reason("nodaemon") ==
                   "tolvand is not installed on nodaemon in ~/.local/bin: install it there.";
        },
        60))
        << road.reason("nodaemon");
    EXPECT_FALSE(road.connected("nodaemon"));
}

// A linked machine whose SSH server stops says why as its session ends, and each new reason as
// soon as its tunnel's ssh has said it, not at the link's next try up to 10 s later.
// A machine whose SSH server stops under a link that was up: the connection closed under the
// tunnel says how the link ended, not why the machine cannot be reached now. The row says
// nothing wrong until the next attempt finds the cause (the server refuses the connection), and
// that cause from the moment the tunnel's log says it; "closed the connection" never.
TEST(MachineManagerTunnel, AMachineWhoseSessionEndsSaysItsCauseOnceKnownAndNothingBefore) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("box", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("box");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("box"); }, 60))
        << road.reason("box");
    server.stop();
    const std::string log = TunnelOpener::logPath(MachineManager::tunnelSocket("box"));
    const std::string refused =
        "box refused the connection: check that its SSH server runs and that the port is right.";
    std::set<std::string> before; // what the row said before the log said the cause
    std::optional<std::chrono::steady_clock::time_point> said;
    ASSERT_TRUE(road.main->runUntil(
        [&] {
            const std::string shown = road.reason("box");
            if (!said && TunnelOpener::lastComplaint(log).value_or("").find("Connection refused") !=
                             std::string::npos)
                said = std::chrono::steady_clock::now();
            if (shown != refused && !shown.empty())
                before.insert(shown);
            return shown == refused;
        },
        90))
        << road.reason("box") << " / " << TunnelOpener::lastComplaint(log).value_or("(no log)");
    for (const std::string& shown : before)
        ADD_FAILURE() << "also said: " << shown;
    ASSERT_TRUE(said);
    EXPECT_LT(std::chrono::steady_clock::now() - *said, std::chrono::milliseconds(2500));
    // The machine's SSH server back: linked again, nothing left said.
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(road.main->runUntil([&] { return road.connected("box"); }, 60))
        << road.reason("box");
}

// A machine whose SSH server's session froze (its processes stopped: the connection stays open,
// nothing answers) is shown away within 20 s, not as connected for the best part of a minute.
TEST(MachineManagerTunnel, AFrozenMachineIsShownAwayWithin20Seconds) {
    apptest::TempDir dir;
    FarServer server(dir.path());
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("box", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("box");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("box"); }, 60))
        << road.reason("box");
    std::vector<pid_t> frozen = server.sessionProcesses();
    ASSERT_FALSE(frozen.empty());
    for (pid_t pid : frozen)
        ::kill(pid, SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const bool away = road.main->runUntil([&] { return !road.connected("box"); }, 60);
    const auto took = std::chrono::steady_clock::now() - stopped;
    for (pid_t pid : frozen)
        ::kill(pid, SIGCONT);
    ASSERT_TRUE(away);
    EXPECT_LT(took, std::chrono::seconds(20));
}

// A key whose server forces its own command ends the tunnel's session at once: the tunnel is made
// again as a bare forward, which the command does not end, and the machine is linked.
TEST(MachineManagerTunnel, AKeyWithAForcedCommandIsLinkedThroughABareForward) {
    apptest::TempDir dir;
    FarServer server(dir.path(), "echo 'Welcome: this key runs the backups only.'; exit 0");
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("backup", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("backup");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("backup"); }, 60))
        << road.reason("backup");
    // It stays linked: the bare forward has no session for the command to end.
    road.main->runUntil([] { return false; }, 3);
    EXPECT_TRUE(road.connected("backup"));
}

// A key whose server forces a command of its own that ignores the home lookup (`tolvand bridge`,
// as the key for this app usually has): no forward can be aimed at a folder nobody named, so the
// machine is linked through that command; a command that is not the bridge says so, with what
// to do, rather than leaving the machine without a tunnel.
TEST(MachineManagerTunnel, AKeyWhoseCommandIgnoresTheHomeLookupIsLinkedThroughIt) {
    const struct {
        const char* what;
        std::string command;               // with the daemon's socket for %s
        std::optional<std::string> reason; // nothing: linked
    } cases[] = {
        {"the bridge", std::string("exec ") + TOLVAND_BIN + " bridge --socket %s", std::nullopt},
        {"another command", "echo 'Welcome: this key runs the backups only.'; exit 0",
         "The key this computer uses for keyed runs a command of its own there: make that "
         "command `tolvand bridge` in the key's line of ~/.ssh/authorized_keys there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apptest::TempDir dir;
        std::string command = c.command;
        if (std::size_t at = command.find("%s"); at != std::string::npos)
            command.replace(at, 2, dir.path() + "/home/.config/tolvan/tolvand.sock");
        FarServer server(dir.path(), command, false);
        auto daemon = farDaemon(server);
        ASSERT_TRUE(server.start());
        server.host("keyed", server.trusted());
        TunnelRoad road(dir.path(), server.wrapper());
        road.add("keyed");
        if (!c.reason) {
            ASSERT_TRUE(road.main->runUntil([&] { return road.connected("keyed"); }, 60))
                << road.reason("keyed");
            // It stays linked, and what the daemon sent came through.
            road.main->runUntil([] { return false; }, 3);
            EXPECT_TRUE(road.connected("keyed"));
            ASSERT_TRUE(road.fleet->machine("keyed")->snapshot());
            EXPECT_EQ(road.fleet->machine("keyed")->snapshot()->machine, "far");
        } else {
            EXPECT_TRUE(road.main->runUntil([&] { return road.reason("keyed") == *c.reason; }, 60))
                << road.reason("keyed");
            EXPECT_FALSE(road.connected("keyed"));
        }
    }
}

// A far side that floods standard error (a chatty login file, a hostile host) is kept to a
// bounded head and tail in the tunnel's log, which still ends with the far side's last words,
// and the machine is linked all the same.
TEST(MachineManagerTunnel, AFloodOnStandardErrorKeepsTheLogSmall) {
    apptest::TempDir dir;
    FarServer server(dir.path(), "yes 'a line from a chatty login file' | head -c 5000000 >&2; "
                                 "echo 'the last words' >&2; exec cat >/dev/null");
    auto daemon = farDaemon(server);
    ASSERT_TRUE(server.start());
    server.host("chatty", server.trusted());
    TunnelRoad road(dir.path(), server.wrapper());
    road.add("chatty");
    ASSERT_TRUE(road.main->runUntil([&] { return road.connected("chatty"); }, 60))
        << road.reason("chatty");
    const std::string log = TunnelOpener::logPath(MachineManager::tunnelSocket("chatty"));
    std::uintmax_t largest = 0;
    EXPECT_TRUE(road.main->runUntil(
        [&] {
            // Not there yet (a slow machine's first look) is no size: file_size says so with
            // its largest value.
            std::error_code missing;
            if (const std::uintmax_t size = std::filesystem::file_size(log, missing); !missing)
                largest = std::max(largest, size);
            return TunnelOpener::lastComplaint(log) == "the last words";
        },
        60))
        << TunnelOpener::lastComplaint(log).value_or("(no log)");
    std::string text = FarServer::readFile(log);
    EXPECT_LT(std::max<std::uintmax_t>(largest, text.size()), 64u * 1024) << largest;
    EXPECT_TRUE(text.starts_with("a line from a chatty login file\n")) << text.substr(0, 100);
    EXPECT_NE(text.find(" bytes of ssh's messages left out]\na line from"), std::string::npos);
    EXPECT_TRUE(road.connected("chatty"));
}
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
