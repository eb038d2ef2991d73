#pragma once
// A Unix-domain stream server: one thread accepts, and a pool of worker threads runs the handler,
// one connection per worker at a time. A worker that finishes a connection waits for the next
// one instead of ending, so a client that opens a connection per request (as the multiplexer's
// clients do) costs a wake-up, not a thread start; a new worker is started only when every
// worker is busy, and at most `keptIdle` workers wait idle.
// stop() closes the listener, shuts every open connection down and waits for the workers.
// The server stays up whatever its clients do: connections are capped (the one past the cap is
// refused with a reason), a thread that cannot be started refuses only its connection, and the
// accept loop waits and tries again when the process runs out of descriptors.

#include "panexkit/PanexLineSocket.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace panexsim {

class SocketServer {
public:
    using Handler = std::function<void(int fd)>;
    /// Tells a client it is turned away (`code`, `message`) in the protocol of the socket; it
    /// must not block (the accept thread calls it).
    using Refuser =
        std::function<void(int fd, const std::string& code, const std::string& message)>;

    SocketServer(std::string path, Handler handler, Refuser refuse,
                 std::size_t maxConnections = 256);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    /// Listens (folders made with mode 0700, a stale socket file replaced) and starts accepting;
    /// throws SimError("listen_failed") when a server answers there or the path is unusable.
    void start();
    void stop();
    const std::string& path() const { return path_; }

private:
    void acceptLoop();

    void refuse(const std::shared_ptr<panex::PanexLineSocket>& client, const std::string& code,
                const std::string& message);
    void work();

    static constexpr int keptIdle = 32;

    std::string path_;
    Handler handler_;
    Refuser refuser_;
    std::size_t maxConnections_;
    std::shared_ptr<panex::PanexLineSocket> listener_;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::condition_variable ready_;
    std::set<std::shared_ptr<panex::PanexLineSocket>> open_;    // guarded by mutex_
    std::deque<std::shared_ptr<panex::PanexLineSocket>> queue_; // guarded by mutex_; not taken yet
    int running_ = 0;     // guarded by mutex_; worker threads still running
    int idleWorkers_ = 0; // guarded by mutex_; workers waiting for a connection
};

/// Buffered line reading and whole writes on a socket descriptor.
class LineChannel {
public:
    explicit LineChannel(int fd) : fd_(fd) {}
    enum class Status { line, end, tooLong, error, idle };
    /// Reads one line (without its newline) of at most `limit` bytes; `idle` when nothing
    /// arrives for `idleMs` (negative: waits for ever).
    Status readLine(std::string& line, std::size_t limit, int idleMs = -1);
    /// Writes the text and a newline; false when the peer is gone.
    bool writeLine(std::string_view text);
    /// True when the peer has closed its side (checked without blocking).
    bool peerClosed();
    int fd() const { return fd_; }

private:
    int fd_;
    std::string buffer_;
};

/// Sends a short message without waiting (refusals from the accept thread); false on failure.
bool sendNow(int fd, std::string_view bytes);
/// Writes every byte; false on failure.
bool sendAll(int fd, const void* data, std::size_t size);
/// Reads exactly `size` bytes; false at the end of the stream or on failure.
bool recvAll(int fd, void* data, std::size_t size);

/// Connects to a Unix socket; -1 on failure.
int connectUnix(const std::string& path);

/// Standard Base64 with padding.
std::string base64(std::string_view bytes);

} // namespace panexsim
