#pragma once
// One SSH connection of the app's own client (libssh). A thread of its own owns the session: it
// connects, checks the host key, logs in with the device key and then runs one poll loop for
// every session channel on the connection (bridges, server lists, relay checks) and for the
// local listeners of port forwards and the connections they accept.
//
// Threads: callers hand requests to the I/O thread under `lock_` and a wake-up pipe, and wait for
// the answers with deadlines; nothing of libssh is touched outside the I/O thread.

#include "app/ssh/BridgeTarget.hpp"
#include "app/ssh/DeviceIdentity.hpp"
#include "app/ssh/HostKeyCheck.hpp"
#include "app/ssh/SSHBridgeError.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tolvan {

class LineBuffer;

/// Blocks until the future is ready or `seconds` pass; throws SSHBridgeError::channel
/// "<what> timed out" then (a later result is not used), or the future's own error.
template <class T> T waitFor(std::future<T>& future, double seconds, const std::string& what) {
    if (future.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready)
        throw SSHBridgeError::channel(what + " timed out");
    return future.get();
}

/// How the far side's command of a session channel ended: the tail of what it wrote to standard
/// error and its exit status, filled on the I/O thread as the channel goes.
struct SessionEnd {
    /// Waits up to `seconds` for the channel to be gone; false when it is not yet.
    bool waitClosed(double seconds);
    std::string errors();
    std::optional<int> status();

    std::mutex lock;
    std::condition_variable changed;
    std::string tail;          // guarded by lock: at most SystemSSH::errorTailBytes
    std::optional<int> exited; // guarded by lock
    bool closed = false;       // guarded by lock
};

class SSHConnection : public std::enable_shared_from_this<SSHConnection> {
public:
    /// How long the TCP connect and every blocking step of the login may take.
    static constexpr int loginTimeout = 10;
    /// The most bytes a relayed connection holds in each direction before it stops reading.
    static constexpr std::size_t relayWindow = 256 * 1024;
    /// The longest first line a relay may send before its data.
    static constexpr std::size_t relayAnswerLimit = 4096;
    /// The keep-alive: after this many quiet seconds (nothing received from the machine) a
    /// probe goes out, which a server that still runs answers at once...
    static constexpr double aliveInterval = 5;
    /// ...and after this many the connection is given up: a machine whose SSH server froze
    /// (or a network gone without a word) shows as away within 20 s rather than connected.
    static constexpr double aliveLimit = 15;
    /// Why a connection that was up ended when the server closed it (it stopped, a relay on the
    /// way cut it): how the link ended, not why the machine cannot be reached now.
    static constexpr const char* closedByMachine = "the machine closed the connection";

    /// A new connection whose I/O thread connects at once. The thread keeps the connection
    /// alive until it ends (close(), a failure, or the server leaving), so that dropping the last
    /// handle never waits for a login in progress.
    static std::shared_ptr<SSHConnection> start(BridgeTarget target, DeviceKey key,
                                                HostKeyPins pins);
    /// Use start().
    SSHConnection(BridgeTarget target, DeviceKey key, HostKeyPins pins);
    ~SSHConnection();
    SSHConnection(const SSHConnection&) = delete;
    SSHConnection& operator=(const SSHConnection&) = delete;

    /// False once the connection failed or closed.
    bool active() const;
    /// Why the connection ended, when it failed (not when it was closed from this side).
    std::optional<SSHBridgeError> failure() const;
    /// Asks the I/O thread to end the connection; does not wait.
    void close();
    /// How often the device key was offered on this connection (0 or 1).
    int keyOffers() const { return keyOffers_.load(); }

    /// Opens a session channel that runs `command`, whose standard output fills `lines` (and, when
    /// given, whose standard error and exit status fill `end`); the future gives the channel's id
    /// once the command was sent, or the connection's error.
    std::future<int> openSession(const std::string& command, std::shared_ptr<LineBuffer> lines,
                                 std::shared_ptr<SessionEnd> end = nullptr);
    /// Sends bytes on a channel; the future is ready when libssh took them all.
    std::future<void> write(int channel, std::string bytes);
    /// Closes a channel; does not wait.
    void closeChannel(int channel);
    /// Serves a bound, listening socket: every connection it accepts from this user is relayed
    /// through a new session channel running `command` (the far side's loopback relay); one
    /// from another user is closed at once. The connection owns the descriptor until it ends
    /// and then gives it to `ended` (on its I/O thread; closed when there is none), so that the
    /// port can stay taken.
    void listen(int fd, const std::string& command, const std::string& label,
                std::function<void(int)> ended = nullptr);

private:
    struct Channel;
    struct Request {
        std::function<void()> run;                    // on the I/O thread, once logged in
        std::function<void(std::exception_ptr)> fail; // when it never runs
    };
    static void run(std::shared_ptr<SSHConnection> self);
    void runSession();
    void post(Request request);
    void login();
    void serve();
    /// Sends a keep-alive probe when the machine was quiet too long; throws when it has not
    /// answered for aliveLimit. The milliseconds until it has something to decide again.
    int keepAlive(std::chrono::steady_clock::time_point& lastProbe);
    void step(Channel& channel);
    /// Writes what waits for the local socket until it would block; false when it failed.
    bool flushLocal(Channel& channel);
    void accept(int listener);
    void endChannel(Channel& channel, const std::string& why);

    BridgeTarget target_;
    DeviceKey key_;
    HostKeyPins pins_;
    int wake_[2] = {-1, -1};
    std::atomic<int> keyOffers_{0};

    mutable std::mutex lock_;
    bool ended_ = false;           // guarded by lock_
    bool closing_ = false;         // guarded by lock_
    std::exception_ptr failure_;   // guarded by lock_
    std::deque<Request> requests_; // guarded by lock_

    // The I/O thread's own state.
    void* session_ = nullptr;
    int nextID_ = 1;
    std::map<int, std::unique_ptr<Channel>> channels_;
    struct Listener {
        std::string command;
        std::string label;
        std::function<void(int)> ended;
    };
    std::map<int, Listener> listeners_;
};

} // namespace tolvan
