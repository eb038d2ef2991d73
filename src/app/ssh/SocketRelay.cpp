/*
 * Opens loopback TCP listeners and relays what they accept to Unix sockets from one poll loop.
 * Callers queue listeners in `adds_` and `stops_` under `lock_` and write to the wake pipe; the
 * thread takes the queues over at the start of its next round. Each accepted connection becomes a
 * Pair with a buffer per direction, read and then written in the same round until both directions
 * have ended or one fails. The listener and pair containers belong to the thread and need no lock.
 */
#include "app/ssh/SocketRelay.hpp"

#include "platform/ThreadName.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tolvan {

namespace {
int listenOnce(int port, int socketFlags) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
    if (fd < 0)
        return -1;
    // Has to be set before bind, which is where the option takes effect.
    int one = 1; // a connection of an earlier forward in TIME_WAIT must not hold the port
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        int code = errno;
        ::close(fd);
        // close() may overwrite errno, so the code from bind or listen is put back for the caller.
        errno = code;
        return -1;
    }
    return fd;
}
} // namespace

int listenOnLoopback(int port, int socketFlags) {
    int fd = listenOnce(port, socketFlags);
    // Whatever made the wanted port fail, the second try lets the kernel choose. A failed try with
    // port 0 is not repeated, as it would be the same request.
    return fd >= 0 || port == 0 ? fd : listenOnce(0, socketFlags);
}

int loopbackPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::optional<uid_t> loopbackPeerUser(int fd) {
    sockaddr_in peer{}, self{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET)
        return std::nullopt;
    size = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) != 0)
        return std::nullopt;
    auto hex = [](const sockaddr_in& a) {
        char text[32];
        std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
        return std::string(text);
    };
    // The peer's socket is the row whose local address is our peer and whose remote one is us.
    std::string local = hex(peer), remote = hex(self);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds column titles, not a socket.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, l, r, state, queues, timer, retransmits;
        uid_t uid;
        if (fields >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid &&
            l == local && r == remote)
            return uid;
    }
    return std::nullopt;
}

/// One relayed connection: the accepted TCP side and the Unix socket side, with what each
/// direction holds for the other.
struct SocketRelay::Pair {
    struct Side {
        int fd = -1;
        std::string pending;    // read from the other side, not yet written here
        bool readEnded = false; // the peer finished sending on this side
        bool writeShut = false; // our sending half on this side is shut
    };
    // Index 0 is the accepted TCP socket, index 1 the Unix socket; `1 - i` therefore names the
    // opposite side.
    Side side[2];
    // Ends the pair at once, dropping whatever is still pending in either direction.
    bool failed = false;

    ~Pair() {
        for (Side& s : side)
            if (s.fd >= 0)
                ::close(s.fd);
    }
    bool done() const { return failed || (side[0].writeShut && side[1].writeShut); }
};

SocketRelay::SocketRelay() {
    // Non-blocking at both ends: the thread can drain until the pipe is empty, and a writer never
    // waits on a full pipe, which is readable anyway.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "relay wake-up pipe");
    thread_ = std::thread(&SocketRelay::run, this);
}

SocketRelay::~SocketRelay() {
    {
        // Released before the join, because run() takes the same lock to see `ending_`.
        std::lock_guard lock(lock_);
        ending_ = true;
    }
    wake();
    thread_.join();
    // Listeners queued after the thread's last takeover are still owned here; run() closes those
    // it had taken.
    for (auto& [fd, path] : adds_)
        ::close(fd);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SocketRelay::wake() {
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
}

void SocketRelay::serve(int listener, const std::string& path) {
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(lock_);
        adds_[listener] = path;
    }
    wake();
}

void SocketRelay::stop(int listener) {
    {
        std::lock_guard lock(lock_);
        // Not taken over yet, so the thread has never polled it and it can be closed here without
        // waiting.
        if (auto found = adds_.find(listener); found != adds_.end()) {
            ::close(listener);
            adds_.erase(found);
            return;
        }
        stops_.push_back(listener);
    }
    wake();
    std::unique_lock lock(lock_);
    // Waits for run() to empty the queue, so calling this from the relay's own thread would wait
    // for itself.
    stopped_.wait(lock, [&] {
        return ending_ || std::find(stops_.begin(), stops_.end(), listener) == stops_.end();
    });
}

void SocketRelay::accept(int listener, const std::string& path) {
    for (;;) {
        // Takes connections until accept4 fails, normally because none is left; this relies on
        // serve() having made the listener non-blocking.
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // The forward serves this user only: another local user must not reach the machine's
        // loopback servers through it.
        auto owner = loopbackPeerUser(fd);
        // An owner that cannot be determined is refused like a foreign one.
        if (!owner || *owner != ::getuid()) {
            ::close(fd);
            continue;
        }
        if (path.empty()) {
            ::close(fd);
            continue;
        }
        int unixFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, to leave room for the terminating null that the copy below includes.
        bool ok = unixFD >= 0 && path.size() < sizeof address.sun_path;
        if (ok) {
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            // A Unix socket connects at once or not at all (EAGAIN: its backlog is full).
            ok = ::connect(unixFD, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        if (!ok) {
            if (unixFD >= 0)
                ::close(unixFD);
            ::close(fd);
            continue;
        }
        auto pair = std::make_unique<Pair>();
        pair->side[0].fd = fd;
        pair->side[1].fd = unixFD;
        pairs_.push_back(std::move(pair));
    }
}

void SocketRelay::run() {
    nameThisThread("tolvan.forward");
    for (;;) {
        {
            std::lock_guard lock(lock_);
            if (ending_)
                break;
            for (auto& [fd, path] : adds_)
                listeners_[fd] = path;
            adds_.clear();
            // A number queued twice is closed once, since the second erase finds nothing.
            for (int fd : stops_)
                if (listeners_.erase(fd))
                    ::close(fd);
            stops_.clear();
            stopped_.notify_all();
        }
        // Rebuilt each round as the wake pipe, the listeners, then two entries per pair. With two
        // listeners `firstPair` is 3, and side 0 of the second pair sits at 3 + 2 * 1 + 0 = 5.
        std::vector<pollfd> fds;
        fds.push_back({wake_[0], POLLIN, 0});
        for (auto& [fd, path] : listeners_)
            fds.push_back({fd, POLLIN, 0});
        std::size_t firstPair = fds.size();
        for (auto& pair : pairs_)
            for (int i = 0; i < 2; ++i) {
                Pair::Side& here = pair->side[i];
                Pair::Side& there = pair->side[1 - i];
                short interest = 0;
                // Read only while the other side can take it: a slow reader holds the sender.
                if (!here.readEnded && there.pending.size() < window)
                    interest |= POLLIN;
                if (!here.pending.empty())
                    interest |= POLLOUT;
                // A side with nothing to wait for is left out: a socket shut both ways would
                // otherwise report a hang-up on every round.
                fds.push_back({interest ? here.fd : -1, interest, 0});
            }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char drain[64];
            // Emptied completely, or poll would return at once in every following round.
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        std::size_t index = 1;
        for (auto& [fd, path] : listeners_)
            if (fds[index++].revents)
                accept(fd, path);
        // Counted from `fds`, not `pairs_`: accept() may just have appended pairs that have no
        // poll entry yet.
        for (std::size_t p = 0; p < (fds.size() - firstPair) / 2; ++p) {
            Pair& pair = *pairs_[p];
            for (int i = 0; i < 2 && !pair.failed; ++i) {
                Pair::Side& here = pair.side[i];
                Pair::Side& there = pair.side[1 - i];
                short events = fds[firstPair + 2 * p + static_cast<std::size_t>(i)].revents;
                // Hang-ups and errors are reported without being asked for; recv then tells
                // remaining data, an orderly end and a failure apart.
                if (!here.readEnded && (events & (POLLIN | POLLHUP | POLLERR))) {
                    // One chunk per side and round, so a busy connection cannot hold up the
                    // others.
                    char chunk[32768];
                    ssize_t n = ::recv(here.fd, chunk, sizeof chunk, 0);
                    if (n > 0)
                        there.pending.append(chunk, static_cast<std::size_t>(n));
                    else if (n == 0)
                        here.readEnded = true;
                    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        pair.failed = true;
                }
            }
            // Runs after both reads, so bytes that just arrived are sent without another poll.
            for (int i = 0; i < 2 && !pair.failed; ++i) {
                Pair::Side& here = pair.side[i];
                Pair::Side& there = pair.side[1 - i];
                while (!here.pending.empty()) {
                    // Tried without checking for POLLOUT; what does not fit stays pending and
                    // makes the next round ask for it. MSG_NOSIGNAL turns a vanished peer into an
                    // error instead of a process-wide SIGPIPE.
                    ssize_t n = ::send(here.fd, here.pending.data(), here.pending.size(),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) {
                        here.pending.erase(0, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                        pair.failed = true;
                    break;
                }
                // The other side finished sending and all of it is here: pass the end on.
                if (!pair.failed && there.readEnded && here.pending.empty() && !here.writeShut) {
                    ::shutdown(here.fd, SHUT_WR);
                    // Keeps the shutdown from being repeated and counts towards done(), which
                    // needs both directions ended.
                    here.writeShut = true;
                }
            }
        }
        // Left until the end of the round, because erasing earlier would shift `pairs_` against
        // the indexes in `fds`. Pair's destructor closes both sockets.
        std::erase_if(pairs_, [](const std::unique_ptr<Pair>& pair) { return pair->done(); });
    }
    pairs_.clear();
    for (auto& [fd, path] : listeners_)
        ::close(fd);
    listeners_.clear();
}

} // namespace tolvan
