#pragma once
// Reaching another machine's tolvand through the app's own SSH client, logged in with this
// device's key: one SSH connection per target, a new session channel running the target's
// command for every line channel, and on the same connection the machine's web links (port
// forwards through its loopback relay) and its list of development servers.
//
// Threads: every call blocks its caller (never the connection's I/O thread). `lock_` guards the
// connection and the tunnels; it is held while a connection is made, never while waiting for a
// channel or an answer.

#include "app/ssh/BridgeTarget.hpp"
#include "app/ssh/DeviceIdentity.hpp"
#include "app/ssh/HostKeyCheck.hpp"
#include "app/ssh/LineBuffer.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/ServerScan.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tolvan {

class SSHConnection;
class SocketRelay;

struct SessionEnd;

/// One session channel of an SSH connection seen as a line channel.
class SSHLineChannel : public LineChannel {
public:
    /// `end` is how the channel's command ends; `host` is the machine the reasons name and
    /// `program` the tolvand that the command runs there.
    SSHLineChannel(std::shared_ptr<SSHConnection> connection, int channel,
                   std::shared_ptr<LineBuffer> lines, double timeout,
                   std::shared_ptr<SessionEnd> end = nullptr, std::string host = "",
                   std::string program = "");
    /// Closes the channel (the connection stays).
    ~SSHLineChannel() override;
    /// Sends the bytes and a newline; throws SSHBridgeError "write timed out" after 15 s, or
    /// the connection's error, or why the command ended before the daemon said anything.
    void writeLine(const std::string& bytes) override;
    /// The next line; nothing at the end of the stream; SSHBridgeError::timeout. A command that
    /// ended before the daemon said anything throws why (SSHBridgeError::channel, shown as the
    /// sentence every road gives): the daemon is not running there or tolvand is not installed,
    /// as the far side said or as a check there tells, or the key runs a command of its own.
    std::optional<std::string> readLine() override;
    /// Closes the channel without waiting; the connection stays open for further channels.
    void close() override;

private:
    /// Why the command ended without a word from the daemon, when it failed; nothing for an end
    /// that is not a failure.
    std::optional<SSHBridgeError> whyEnded() const;

    std::shared_ptr<SSHConnection> connection_;
    int channel_;
    std::shared_ptr<LineBuffer> lines_;
    double timeout_;
    std::shared_ptr<SessionEnd> end_;
    std::string host_;
    std::string program_;
    std::atomic<bool> answered_{false};
    std::atomic<bool> closed_{false};
};

class SSHBridgeOpener : public LineChannelOpener, public PortForwarder, public ServerLister {
public:
    /// No network activity yet.
    SSHBridgeOpener(BridgeTarget target, DeviceKey key, HostKeyPins pins = HostKeyPins());
    /// Ends the connection (and with it the forwards) without waiting.
    ~SSHBridgeOpener() override;

    const BridgeTarget& target() const { return target_; }
    /// "user@host" (no port).
    std::string label() const override;
    /// A new session channel running the target's command; `timeout` bounds each read. Throws
    /// SSHBridgeError (the connection's failure, or "open channel timed out" after 15 s).
    std::shared_ptr<LineChannel> open(double timeout) const override;
    /// Ends the connection without waiting; port forwards are not touched.
    void close();
    /// The open connection, made first when there is none or it ended.
    std::shared_ptr<SSHConnection> connect() const;
    /// Why the last connection failed (the machine stopped answering, the server went), as the
    /// sentence every road gives for it; nothing while it is up, or when it was closed here.
    /// Its channels just end: this tells the machine's row why at once.
    std::optional<std::string> failure() const;
    /// Whether the last connection, once up, was closed by the machine: its channels' links
    /// were cut under them, and only the next connection finds why the machine is away.
    bool dropped() const;

    /// The local port that reaches host:port on the machine through its loopback relay.
    int forward(const std::string& host, int port) override;
    /// The machine's development servers.
    std::vector<LocalServer> servers() override;

private:
    struct Tunnel {
        std::weak_ptr<SSHConnection> connection;
        int port = 0;
        int listener = -1;
        std::string request; // the relay's command for the far host and port
    };
    /// Lock held, with a new connection: each tunnel whose connection ended and handed its
    /// listener over listens again on its port through the new one, so that a page loaded
    /// through it loads again once the machine is back.
    void followTunnels() const;
    /// Listeners whose connection ended: they stay bound (another program cannot take the port
    /// a web view still points at) and close what they accept, until their tunnel is replaced.
    /// Shared with the connections, which hand their listeners over when they end.
    struct EndedListeners {
        std::mutex lock;
        std::unique_ptr<SocketRelay> refuser; // guarded by lock
        std::set<int> held;                   // guarded by lock: served by refuser
        std::set<int> released;               // guarded by lock: to close once handed over
        EndedListeners();
        ~EndedListeners();
        /// Called by a connection that ends.
        void take(int fd);
        /// Closes a tunnel's listener now when it was handed over, or once it is.
        void release(int fd);
        /// Closes a listener that was handed over, so that its port can be bound again; false
        /// when it was not (its connection has not ended yet).
        bool reclaim(int fd);
    };
    /// Asks the relay whether host:port can be reached; throws SSHBridgeError when not.
    void checkTunnel(const std::string& host, int port,
                     const std::shared_ptr<SSHConnection>& connection);

    BridgeTarget target_;
    DeviceKey key_;
    HostKeyPins pins_;
    mutable std::mutex lock_;
    mutable std::shared_ptr<SSHConnection> connection_; // guarded by lock_
    mutable std::map<std::string, Tunnel> tunnels_;     // guarded by lock_
    std::shared_ptr<EndedListeners> ended_ = std::make_shared<EndedListeners>();
};

} // namespace tolvan
