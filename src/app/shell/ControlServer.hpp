#pragma once
// The app's control socket: newline-delimited JSON requests from outside tools ({id, method,
// params}), one reply line each ({id, result} or {id, error: {code "failed", message}}).
//
// The socket file is 0600 in a folder of mode 0700, and a connection whose peer is another user
// is closed unanswered. Every process of the user can reach it (every agent among them), so it
// holds up against any client: its connections are capped, the lines they have not finished
// share one byte budget (over it, the connection holding the most is told and closed, so
// another's short line is still read), a line must end within a time limit, a silent connection
// is closed, and an accept that fails for want of descriptors is tried again after a pause.
//
// Threads: one I/O thread accepts, reads and writes every connection (non-blocking, through
// poll), so an idle connection costs no thread. A connection's request runs on one of a few
// workers while its connection waits (one request at a time per connection, replies in order).
// A method the connection handler answers ("screenshot", "capture", the intents, which can wait
// on the user or a daemon) runs on the worker; every other method runs on the main thread through
// `runOnMain` (the worker waits for it). The threads hold the server's shared state, never the
// server itself. Closing waits for the I/O thread alone, which never waits on a client (every
// socket is non-blocking): once close() returns, the listener, every connection and the wake pipe
// are closed and the log is not called again, so a descriptor the server held is never freed
// later under the owner. A worker still inside a request finishes it unanswered: whatever a
// method's handler uses must outlive that request, not just the server.

#include "agentkit/JSON.hpp"
#include "core/daemon/LineSocket.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>

namespace tolvan {

/// A control method's refusal, with a message that names what was wrong, kept whole past a NUL
/// that a client's text put into it.
class ControlError : public std::exception {
public:
    explicit ControlError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

/// The whole message of a refusal: a client's text inside it may hold a NUL, where what() ends.
std::string controlErrorText(const std::exception& error);

class ControlServer {
public:
    /// Runs one method on the main thread: its result, or a thrown error.
    using Handle = std::function<JSON(const std::string& method, const JSON& params)>;
    /// Runs `work` on the main thread and returns when it has run.
    using RunOnMain = std::function<void(const std::function<void()>& work)>;
    /// Builds the whole reply of a method that runs on the connection's worker; nothing for a
    /// method that runs on the main thread.
    using OnConnection = std::function<std::optional<JSON>(const std::string& method,
                                                           const JSON& id, const JSON& params)>;

    /// Connections served at once; one more takes the place of the idlest, or is told and closed.
    /// A connection whose request waits unread, or that was opened or answered within
    /// answeredInUse seconds, is not idle.
    static constexpr std::size_t maxConnections = 64;
    static constexpr double answeredInUse = 1;
    /// Requests that run at once; more wait their turn.
    static constexpr std::size_t workerCount = 4;
    /// What unfinished request lines may hold across all connections together. No control
    /// request comes near it (every text parameter is bounded far below).
    static constexpr std::size_t unfinishedLineBytes = 4u << 20;
    /// How long a reply may wait for its client to read it before the client is given up.
    static constexpr double writeTimeout = 30;

    /// The limits a server keeps; set before start().
    struct Limits {
        /// Connections served at once.
        std::size_t connections = maxConnections;
        /// Seconds after which a connection with no request in flight that sent nothing since
        /// is closed.
        double idleTimeout = 60;
        /// Seconds within which a line, once begun, must end; a client over it is told and
        /// closed.
        double lineTimeout = 30;
        /// The bytes unfinished lines may hold across all connections together.
        std::size_t unfinishedLineBytes = ControlServer::unfinishedLineBytes;
        /// The pause before an accept that failed for want of descriptors is tried again.
        double acceptBackOff = 0.1;
    };

    ControlServer(std::string path, Handle handle, RunOnMain runOnMain, OnConnection onConnection);
    ~ControlServer();

    /// Opens the socket and starts serving; false (and no socket) when it cannot listen, or when
    /// another server already answers on the path (which stays that server's).
    bool start();
    /// Replaces the limits; before start() only.
    void setLimits(const Limits& limits);
    /// Where the server says what went wrong (by default standard error).
    void setLog(std::function<void(const std::string&)> log);
    /// Closes the listener and every connection and removes the socket file (only while it is
    /// still the one this server made: another server may have taken the path since), and
    /// returns once they are closed; a request still running finishes unanswered.
    void close();
    const std::string& path() const { return path_; }
    /// Connections open now (for tests and diagnostics).
    std::size_t connections() const;

    /// The reply of one request line, as the server writes it (tests and the server share it).
    static JSON reply(const JSON& request, const Handle& handle, const RunOnMain& runOnMain,
                      const OnConnection& onConnection);
    /// The reply of one received line; none for a line that is no JSON, whose connection then
    /// ends without a reply (JSON that is no object names the empty method).
    static std::optional<JSON> replyToLine(const std::string& line, const Handle& handle,
                                           const RunOnMain& runOnMain,
                                           const OnConnection& onConnection);

private:
    struct Shared;
    class IoLoop;
    static void ioLoop(std::shared_ptr<Shared> shared);
    static void work(std::shared_ptr<Shared> shared);

    std::string path_;
    std::shared_ptr<Shared> shared_;
    std::thread io_;
    // The socket file this server bound, so close() removes that one and no other.
    std::optional<std::pair<dev_t, ino_t>> bound_;
};

} // namespace tolvan
