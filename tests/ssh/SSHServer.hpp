#pragma once
// A real OpenSSH server on two loopback ports (scripts/ci-sshd) in front of two machines: each a
// stand-in multiplexer with a scripted agent that asks a question, and a tolvand. A key logs in
// only to run `tolvand bridge`; the port decides which machine's daemon the bridge reaches. The
// system ssh gets a config file, a known-hosts file and a key of its own in the test's folder,
// and a wrapper program that the system-ssh roads run in place of /usr/bin/ssh.

#include "app/ssh/BridgeTarget.hpp"
#include "app/ssh/DeviceIdentity.hpp"
#include "e2e/Rig.hpp"

#include <memory>
#include <string>
#include <vector>

namespace sshtest {

/// The data folder (TOLVAN_DATA_DIR) of the whole test program, set once before any test runs:
/// the environment is never changed while threads of earlier tests may still read it. It is
/// removed before each test, so each starts without one.
const std::string& dataDir();

/// How a test's server differs from the usual one.
struct SSHServerSetup {
    /// Two machines behind the server; without, the server alone (its bridge then finds no
    /// daemon).
    bool machines = true;
    /// The forced command of every key in place of `tolvand bridge` (a shell command line).
    std::string command;
    /// The second port takes passwords only, as a server that has not authorised any key.
    bool secondPortPasswordOnly = false;
    /// Keys log in as usual and run what the client asks, with this test's ssh wrapper first on
    /// the path: a hop on the way to another machine.
    bool plainLogin = false;
};

class SSHServer {
public:
    explicit SSHServer(bool machines = true)
        : SSHServer(SSHServerSetup{machines, "", false, false}) {}
    explicit SSHServer(const SSHServerSetup& setup);
    /// Stops the server and every session it serves.
    ~SSHServer();

    /// Starts the server (again) on the same ports and host key; false when it did not start.
    bool start();
    void stop();

    const std::string& dir() const { return scratch_.path(); }
    int port(int machine) const { return ports_.at(machine); }
    /// "ssh-ed25519 <Base64>" of the server.
    const std::string& hostKey() const { return hostKey_; }
    /// The wrapper that runs the system ssh with this test's config ("m0" and "m1" are its
    /// aliases for the two ports).
    std::string sshWrapper() const { return dir() + "/ssh"; }
    std::string alias(int machine) const { return "m" + std::to_string(machine); }
    /// The app's own client's target for a machine, expecting the server's host key.
    tolvan::BridgeTarget target(int machine) const;
    const tolvan::DeviceKey& deviceKey() const { return deviceKey_; }
    e2e::System& machine(int index) { return *machines_.at(index); }
    /// Everything the server logged.
    std::string log() const;

private:
    e2e::Scratch scratch_;
    std::vector<int> ports_;
    std::string hostKey_;
    std::string user_;
    tolvan::DeviceKey deviceKey_;
    std::vector<std::unique_ptr<e2e::System>> machines_;
};

/// A TCP server on 127.0.0.1 for forwards: echoes what it reads; a connection that starts with
/// "B" instead gets `bulk` bytes of a known pattern and is then closed.
class EchoServer {
public:
    explicit EchoServer(std::size_t bulk = 0);
    ~EchoServer();
    int port() const { return port_; }
    /// The pattern's byte at offset i.
    static char pattern(std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 13) % 26); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::size_t bulk_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
};

/// A client connection to 127.0.0.1:port; -1 when refused.
int connectTo(int port);

} // namespace sshtest
