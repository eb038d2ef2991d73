#pragma once
// A Unix-domain stream server: one thread accepts, one thread per connection runs a handler.
// stop() closes the listener, shuts every open connection down and waits for their threads.

#include "panexkit/PanexLineSocket.hpp"

#include <atomic>
#include <condition_variable>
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

    SocketServer(std::string path, Handler handler);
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

    std::string path_;
    Handler handler_;
    std::shared_ptr<panex::PanexLineSocket> listener_;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<std::shared_ptr<panex::PanexLineSocket>> open_; // guarded by mutex_
    int running_ = 0; // guarded by mutex_; connection threads still running
};

/// Buffered line reading and whole writes on a socket descriptor.
class LineChannel {
public:
    explicit LineChannel(int fd) : fd_(fd) {}
    enum class Status { line, end, tooLong, error };
    /// Reads one line (without its newline) of at most `limit` bytes.
    Status readLine(std::string& line, std::size_t limit);
    /// Writes the text and a newline; false when the peer is gone.
    bool writeLine(std::string_view text);
    /// True when the peer has closed its side (checked without blocking).
    bool peerClosed();
    int fd() const { return fd_; }

private:
    int fd_;
    std::string buffer_;
};

/// Writes every byte; false on failure.
bool sendAll(int fd, const void* data, std::size_t size);
/// Reads exactly `size` bytes; false at the end of the stream or on failure.
bool recvAll(int fd, void* data, std::size_t size);

/// Connects to a Unix socket; -1 on failure.
int connectUnix(const std::string& path);

/// Standard Base64 with padding.
std::string base64(std::string_view bytes);

} // namespace panexsim
