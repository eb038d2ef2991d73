// The machine manager against real programs: it starts tolvand as its child when nothing answers
// on the daemon socket (the multiplexer already runs), reports a hub that cannot start, restarts
// the multiplexer on the fleet's socket, reaps what it started, and leaves the multiplexer running
// when it stops.

#ifdef TOLVAN_WITH_APP

#include "app/shell/MachineManager.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/ssh/SystemSSHTunnels.hpp"
#include "app/ssh/TunnelOpener.hpp"
#include "core/daemon/LineSocket.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include "core/panex/PanexClient.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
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
            return shown.find("Could not resolve hostname 127.0.0.1:1") != std::string::npos;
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
    EXPECT_EQ(listing, (std::vector<double>{5, 10, 20, 40, 80, 120, 120}));
    std::vector<double> restarts;
    std::optional<double> previous;
    for (double ran : {1.0, 1.0, 1.0, 90.0, 1.0, 1.0})
        restarts.push_back(*(previous = MachineManager::tunnelRestartDelay(ran, previous)));
    EXPECT_EQ(restarts, (std::vector<double>{4, 8, 16, 2, 4, 8}));
    EXPECT_EQ(MachineManager::tunnelRestartDelay(1, 100), 120);

    apptest::TempDir dir;
    ScopedEnvironment environment({{"TOLVAN_DATA_DIR", dir.path()}});
    for (const auto& [label, file] : std::vector<std::pair<std::string, std::string>>{
             {"my box", "my_box"}, {"../../etc/x", "_.._.._etc_x"}, {".hidden", "_.hidden"}})
        EXPECT_EQ(MachineManager::tunnelSocket(label), dir.path() + "/machines/" + file + ".sock");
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
#endif
