/*
 * Serves one Unix-domain socket path and gives the helpers for connecting to such sockets and
 * moving bytes over them. start() claims the path and launches acceptLoop(), which puts an
 * admitted connection in both open_ and queue_; work() takes it from queue_, runs the handler
 * without the lock, then drops it from open_. mutex_ ties these containers to the counts of
 * running and idle workers. stop() depends on its order: the flag, the accept thread, the open
 * connections, then a wait until running_ is zero.
 */
#include "SocketServer.hpp"

#include "SimError.hpp"
#include "ThreadStart.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace panexsim {

namespace {

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating zero needs room too: on Linux sun_path holds 108 bytes, so 107 characters
    // fit and a longer path is turned down instead of being cut to a different one.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Makes every prefix of the folder part in turn: "/a/b/s.sock" gives "/a", then "/a/b". A bare
// name or a file directly under the root needs no folder.
void makeParentFolders(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    std::string dir = path.substr(0, slash);
    std::string partial;
    std::size_t start = 0;
    while (start <= dir.size()) {
        auto next = dir.find('/', start);
        if (next == std::string::npos)
            next = dir.size();
        partial = dir.substr(0, next);
        // The result is ignored because an existing folder is an expected failure; the mode
        // applies only to folders made here.
        if (!partial.empty())
            mkdir(partial.c_str(), 0700);
        start = next + 1;
    }
}

} // namespace

// On success the caller owns the descriptor and must close it. start() uses this as a probe,
// taking -1 to mean that nobody answers.
int connectUnix(const std::string& path) {
    sockaddr_un addr{};
    if (!fillAddress(path, addr))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

SocketServer::SocketServer(std::string path, Handler handler, Refuser refuse,
                           std::size_t maxConnections)
    : path_(std::move(path)), handler_(std::move(handler)), refuser_(std::move(refuse)),
      maxConnections_(maxConnections) {}

SocketServer::~SocketServer() {
    stop();
}

void SocketServer::start() {
    makeParentFolders(path_);
    // The client's listener removes a stale socket file; a live server keeps its socket.
    int probe = connectUnix(path_);
    if (probe >= 0) {
        close(probe);
        throw SimError("listen_failed", "a server is already answering on " + path_);
    }
    // Only a stale socket is replaced; anything else at the path is the user's and stays.
    struct stat info {};
    // lstat does not follow links, so a symbolic link counts as being in the way even when it
    // points at a socket.
    if (::lstat(path_.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode))
        throw SimError("listen_failed", "cannot listen on " + path_ +
                                            ": something that is not a socket is in the way "
                                            "(remove it or choose another path)");
    try {
        listener_ = panex::PanexLineSocket::listen(path_);
    } catch (const std::exception& e) {
        throw SimError("listen_failed", std::string("cannot listen: ") + e.what());
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// acceptLoop() calls this with mutex_ held, so a refuser that called stop() would deadlock.
void SocketServer::refuse(const std::shared_ptr<panex::PanexLineSocket>& client,
                          const std::string& code, const std::string& message) {
    if (refuser_)
        refuser_(client->fd(), code, message);
    client->close();
}

void SocketServer::acceptLoop() {
    // accept4 is called here rather than through the listener's accept() so that every failure
    // is an errno to weigh, not an exception built while the process may be out of descriptors.
    // The descriptor stays valid until this thread is joined (stop() only shuts it down first).
    const int listenFd = listener_->fd();
    int lastError = 0; // logged once per run of the same failure
    while (!stopping_) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (stopping_)
                break;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            // Out of descriptors (EMFILE, ENFILE) or memory: the waiting client stays queued;
            // once connections end there is room again, so wait a little and try again rather
            // than stop answering for good.
            if (error != lastError) {
                std::cerr << "panex-sim: cannot accept a connection on " << path_ << ": "
                          << std::strerror(error) << "; trying again\n";
                lastError = error;
            }
            std::unique_lock lock(mutex_);
            // stop() notifies idle_ to cut this pause short. Ending connections notify it too, but
            // the predicate looks only at stopping_, so they do not shorten the wait.
            idle_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_.load(); });
            continue;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // Only the server's own effective user passes, so root is turned away as well unless the
        // server runs as root.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            ::close(fd); // another user reached the socket: turned away
            continue;
        }
        auto client = std::make_shared<panex::PanexLineSocket>(fd);
        if (lastError != 0) {
            std::cerr << "panex-sim: accepting connections on " << path_ << " again\n";
            lastError = 0;
        }
        std::lock_guard lock(mutex_);
        // Checked again under the lock, since stop() may have set the flag after accept4 returned.
        if (stopping_) {
            client->close();
            break;
        }
        // open_ holds queued connections as well as those in a handler, so both count: with a cap
        // of 256, the 257th at once is refused.
        if (open_.size() >= maxConnections_) {
            refuse(client, "too_many_connections",
                   "panex-sim serves at most " + std::to_string(maxConnections_) +
                       " connections at once; close one and try again");
            continue;
        }
        open_.insert(client);
        queue_.push_back(client);
        // A woken worker still counts as idle until it gets the lock, so the whole queue is
        // compared. With one idle worker, the first connection makes the queue 1 and wakes it; a
        // second arriving before that worker runs makes the queue 2, and a new thread is started.
        if (idleWorkers_ >= static_cast<int>(queue_.size())) {
            ready_.notify_one();
            continue;
        }
        // Workers are detached, so stop() waits on this count instead of joining. It rises before
        // the thread exists, so a worker that has not begun to run is waited for too.
        ++running_;
        try {
            startThread([this] { work(); }).detach();
        } catch (const std::exception& e) {
            --running_;
            // The lock has been held since the push, so the last entry is still this client and no
            // worker has taken it.
            queue_.pop_back();
            open_.erase(client);
            refuse(client, "server_busy",
                   std::string("panex-sim cannot start a thread for this connection: ") + e.what());
        }
    }
}

void SocketServer::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idleWorkers_;
        // The queue decides, not stopping_: a worker woken during a stop still takes a connection
        // that is waiting.
        if (queue_.empty())
            break; // stopping
        std::shared_ptr<panex::PanexLineSocket> client = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            handler_(client->fd());
        } catch (...) {
            // A connection's failure ends only that connection.
        }
        client->close();
        lock.lock();
        open_.erase(client);
        idle_.notify_all();
        // This worker is not in idleWorkers_ now: with 32 others idle it ends, with 31 it goes
        // back to wait as the 32nd.
        if (stopping_ || idleWorkers_ >= keptIdle)
            break;
    }
    // The count and the notification both happen under the lock, so stop() cannot return, and the
    // object be destroyed, while this thread still uses idle_.
    --running_;
    idle_.notify_all();
}

// Does nothing before start() or when repeated, as listener_ is then empty. It must not be called
// from a handler, whose worker would be waiting for itself. stopping_ is never cleared, so an
// object serves one start.
void SocketServer::stop() {
    if (!listener_)
        return;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a worker between testing its predicate and falling asleep
        // cannot miss the notifications below.
        stopping_ = true;
    }
    idle_.notify_all();
    ready_.notify_all();
    // Shut down (not closed) first: that wakes the accept loop while its descriptor stays valid.
    shutdown(listener_->fd(), SHUT_RDWR);
    // Joined before open_ is walked, so no connection or worker can be added behind that walk. The
    // thread is not joinable when start() failed to create it.
    if (acceptThread_.joinable())
        acceptThread_.join();
    listener_->close();
    {
        std::unique_lock lock(mutex_);
        // Shutting down (not closing) wakes the handlers blocked on their sockets while the
        // descriptors stay theirs until they finish.
        for (const auto& client : open_)
            shutdown(client->fd(), SHUT_RDWR);
        idle_.wait(lock, [&] { return running_ == 0; });
        queue_.clear(); // connections no worker took: closed with their sockets
    }
    listener_.reset();
    unlink(path_.c_str());
}

// Bytes after a newline stay in buffer_, so lines that arrive together come out one call at a time
// without another read. The idle time starts afresh at each wait, and `tooLong` leaves the buffer
// as it was.
LineChannel::Status LineChannel::readLine(std::string& line, std::size_t limit, int idleMs) {
    while (true) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            // With a limit of 5, "hello" and its newline pass (newline at index 5), while six
            // bytes without a newline are already too long.
            if (nl > limit)
                return Status::tooLong;
            line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return Status::line;
        }
        if (buffer_.size() > limit)
            return Status::tooLong;
        if (idleMs >= 0) {
            pollfd pfd{fd_, POLLIN, 0};
            int ready = poll(&pfd, 1, idleMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return Status::idle;
        }
        char chunk[65536];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::error;
        if (n == 0) {
            if (buffer_.empty())
                return Status::end;
            // Bytes left without a newline at the end of the stream count as a last line; the next
            // call finds the buffer empty and returns `end`.
            line = std::move(buffer_);
            buffer_.clear();
            return Status::line;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool LineChannel::writeLine(std::string_view text) {
    std::string out(text);
    out.push_back('\n');
    return sendAll(fd_, out.data(), out.size());
}

bool LineChannel::peerClosed() {
    pollfd pfd{fd_, POLLIN | POLLRDHUP, 0};
    if (poll(&pfd, 1, 0) <= 0)
        return false;
    if (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP))
        return true;
    char c;
    // Peeking leaves the byte for the next real read; a result of 0 means the end of the stream,
    // while waiting data or an error counts as still open.
    ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0;
}

// A partial send counts as failure although some bytes have gone out, so the message must not
// simply be sent again.
bool sendNow(int fd, std::string_view bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(bytes.size());
}

// A single send may take only part of the data, so the loop moves on by what was accepted.
// MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE that would end the
// process.
bool sendAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// When this returns false, the start of `data` may already be overwritten.
bool recvAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string base64(std::string_view bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for an empty input. Each three
    // bytes give four 6-bit indexes: "Man" is 0x4D616E, indexes 19, 22, 5 and 46, so "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left gives two characters and two pads ("M" becomes "TQ=="); two bytes give three
    // and one ("Ma" becomes "TWE=").
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace panexsim
