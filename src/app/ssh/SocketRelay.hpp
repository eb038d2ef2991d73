#pragma once
// Carries TCP connections accepted on 127.0.0.1 to a Unix socket, for this user only. The system
// ssh's forwards listen on Unix sockets in a private folder, which other local users cannot
// reach; callers that need a TCP port (a web view opens http://127.0.0.1:port) get one of these
// listeners in front, which closes every connection whose other end belongs to another user.
//
// Threads: one thread of the relay's own serves every listener and connection; callers add and
// remove listeners under `lock_` and wake it through a pipe. Nothing blocks in the thread.

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan {

/// The uid that owns the other end of a TCP connection accepted on 127.0.0.1, read from the
/// kernel's socket table; nothing when it cannot be told.
std::optional<uid_t> loopbackPeerUser(int fd);

/// A socket listening on 127.0.0.1: on `port` when it is free here, else on any free port; -1 and
/// errno when neither can be had. `socketFlags` go to socket(2) beside SOCK_CLOEXEC.
int listenOnLoopback(int port, int socketFlags = 0);
/// The local port a socket is bound to; 0 when it cannot be read.
int loopbackPort(int fd);

class SocketRelay {
public:
    /// The most bytes held for each direction of a connection before its reader is paused.
    static constexpr std::size_t window = 256 * 1024;

    /// Starts the relay's thread; throws std::system_error when it cannot.
    SocketRelay();
    /// Closes every listener and connection and joins the thread.
    ~SocketRelay();
    SocketRelay(const SocketRelay&) = delete;
    SocketRelay& operator=(const SocketRelay&) = delete;

    /// Serves a bound, listening TCP socket: every connection it accepts from this user is joined
    /// to a new connection to the Unix socket at `path`; others are closed at once. The relay
    /// owns the descriptor from now on. With an empty path every connection is closed at once:
    /// the port stays taken, and nothing answers on it.
    void serve(int listener, const std::string& path);
    /// Closes a listener given to serve() (its connections in flight go on); returns once it is
    /// closed, so that its port can be bound again.
    void stop(int listener);

private:
    struct Pair;
    void run();
    void wake();
    void accept(int listener, const std::string& path);

    int wake_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable stopped_;          // signalled when stops_ was emptied
    bool ending_ = false;                      // guarded by lock_
    std::map<int, std::string> adds_;          // guarded by lock_: listeners to take over
    std::vector<int> stops_;                   // guarded by lock_: listeners to close
    std::map<int, std::string> listeners_;     // the thread's own
    std::vector<std::unique_ptr<Pair>> pairs_; // the thread's own
    std::thread thread_;
};

} // namespace tolvan
