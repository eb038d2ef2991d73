#pragma once
// The machine manager's tests' rig: real programs started and found by name, a real OpenSSH
// server (scripts/ci-sshd) with keys of the tests' own in front of far machines, and the fleet
// road that links machines through the manager's tunnels.

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/ssh/SystemSSHTunnels.hpp"
#include "app/ssh/TunnelOpener.hpp"
#include "core/daemon/LineSocket.hpp"
#include "panex-sim/SimProcess.hpp"
#include "support/HeldProcesses.hpp"

#include <gtest/gtest.h>

#include "core/panex/PanexClient.hpp"

#include "app/shell/MachineManager.hpp"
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

namespace machinerig {

using namespace tolvan;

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

inline std::optional<std::string> startHub(MachineManager& manager,
                                           std::optional<std::string> panex) {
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
inline std::vector<Child> processes() {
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
inline std::vector<Child> children() {
    std::vector<Child> found;
    for (Child& process : processes())
        if (process.parent == ::getpid())
            found.push_back(std::move(process));
    return found;
}

inline std::optional<Child> child(const std::string& name) {
    for (const Child& c : children())
        if (c.name == name)
            return c;
    return std::nullopt;
}

/// The program names of every live process below `ancestor`.
inline std::multiset<std::string> programsBelow(pid_t ancestor) {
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
    testsupport::HeldProcesses sessionProcesses() const {
        pid_t listener = 0;
        std::ifstream(dir_ + "/sshd.pid.launch") >> listener;
        return testsupport::HeldProcesses::below(listener, "sshd");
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
inline std::unique_ptr<apptest::ScriptedDaemon> farDaemon(const FarServer& server) {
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

inline bool panexAnswers(const std::string& socket) {
    try {
        PanexClient(socket).request("ping", JSON::Object{}, 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace machinerig
