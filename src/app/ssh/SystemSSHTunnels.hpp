#pragma once
// Web links and server lists of a machine reached through the system ssh: local port forwards
// made by ssh processes, and the machine's development servers read by running tolvand there.
// One instance per chain of hops (the first reached from here, the second from the first).
//
// A forward's ssh listens on a Unix socket (0600) in a folder of this user's (0700), never on a
// TCP port that any local user could use: the TCP port handed to the caller is this instance's
// own listener, which relays only this user's connections to that socket. With two hops the
// first hop's ssh listens on a Unix socket there too.
//
// A forward whose ssh ended (its machine's link went) keeps its TCP port, and a thread of the
// instance's own starts its ssh again, on the same socket, until the machine answers: what was
// loaded through the port loads again once the machine is back.
//
// Threads: forward() runs under `lock_` for its whole run (forwards of one instance are made one
// after another); servers() takes no lock. Both block their caller. The keeper thread starts an
// ended forward's ssh again without the lock and puts it in place under it.

#include "core/daemon/ServerScan.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan {

class SSHChild;
class SocketRelay;

class SystemSSHTunnels {
public:
    /// Throws SSHBridgeError::channel when there is no hop or a hop could be read as an option.
    explicit SystemSSHTunnels(std::vector<std::string> hops);
    /// Terminates every forward's ssh process.
    ~SystemSSHTunnels();

    const std::vector<std::string>& hops() const { return hops_; }
    /// The ssh program run; a test may put a wrapper in its place.
    std::string sshExecutable;
    /// How long a forward may take to answer (the second hop adds a second).
    double forwardDeadline = 15;
    /// Where the first hop's ssh puts its socket when there are two hops.
    std::string middleFolder = "/tmp";
    /// How long the server list may take: ssh's connect limit and the answer's.
    double serversDeadline = 20;

    /// The local port on 127.0.0.1 that reaches host:port as the last hop sees it: the same
    /// port when it is free here, another free one otherwise. Throws SSHBridgeError: the last
    /// line ssh printed when it ended, "ssh exited with status N", or timeout when the port
    /// never answered.
    int forward(const std::string& host, int port);
    /// The last hop's development servers. Throws SSHBridgeError::channel "the machine's Tolvan
    /// is too old to list servers; update it there" when the answer is not a list, or not all
    /// there within serversDeadline.
    std::vector<LocalServer> servers();

    /// The twelve options every tunnel and list uses.
    static std::vector<std::string> sshOptions();
    /// The arguments of the forward from the Unix socket `socket` (through the Unix socket
    /// `middle` on the first hop when there are two hops).
    std::vector<std::string> forwardArguments(const std::string& host, int port,
                                              const std::string& socket,
                                              const std::string& middle) const;
    std::vector<std::string> serverArguments() const;
    /// A free TCP port on 127.0.0.1; throws SSHBridgeError::channel "no free port".
    static int freePort();
    /// The Unix socket that the running forward of host:port listens on; nothing without one.
    std::optional<std::string> socketOf(const std::string& host, int port);

private:
    struct Tunnel {
        std::unique_ptr<SSHChild> process;
        int port = 0;
        int listener = -1; // served by relay_
        std::string socket;
        std::string host; // what it reaches, as the last hop sees it
        int farPort = 0;
        std::chrono::steady_clock::time_point retryAt{}; // when its ssh is started again
    };
    /// Starts the forward's ssh on `socket` and waits for the socket to answer; throws as
    /// forward() does.
    std::unique_ptr<SSHChild> launch(const std::string& host, int port, const std::string& socket);
    /// The keeper's loop: starts again the ssh of each forward whose ssh ended.
    void keep();
    /// The private folder for this instance's sockets, made on first use.
    const std::string& socketFolder(); // lock_ held
    void end(Tunnel& tunnel);          // lock_ held

    std::vector<std::string> hops_;
    std::mutex lock_;
    std::map<std::string, Tunnel> tunnels_; // guarded by lock_
    std::unique_ptr<SocketRelay> relay_;    // guarded by lock_; made on the first forward
    std::string folder_;                    // guarded by lock_
    bool ownFolder_ = false;                // guarded by lock_: made here, removed at the end
    std::atomic<bool> stopping_{false};     // written under lock_
    std::condition_variable wake_;
    std::thread keeper_; // started with the first forward
};

} // namespace tolvan
