#include "core/daemon/LineSocket.hpp"

#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tolvan {

namespace {

std::string systemMessage(int code) {
    return std::strerror(code);
}

/// The address of a path, or nothing when it does not fit.
std::optional<sockaddr_un> address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return std::nullopt;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

timeval timeValue(double seconds) {
    timeval tv{};
    if (!std::isfinite(seconds) || seconds <= 0)
        return tv;
    double whole = std::floor(seconds);
    tv.tv_sec = whole > 1e9 ? static_cast<time_t>(1000000000) : static_cast<time_t>(whole);
    tv.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
    return tv;
}

} // namespace

SocketError SocketError::pathTooLong(const std::string& path) {
    return {Kind::pathTooLong, 0, "socket path too long: " + path};
}
SocketError SocketError::connect(const std::string& path, int code) {
    return {Kind::connect, code, "cannot connect to " + path + ": " + systemMessage(code)};
}
SocketError SocketError::bind(const std::string& path, int code) {
    return {Kind::bind, code, "cannot listen on " + path + ": " + systemMessage(code)};
}
SocketError SocketError::io(int code) {
    return {Kind::io, code, "socket error: " + systemMessage(code)};
}
SocketError SocketError::closed() {
    return {Kind::closed, 0, "socket closed"};
}
SocketError SocketError::timedOut() {
    return {Kind::timedOut, 0, "request timed out"};
}

std::optional<JSON> LineChannel::readJSON() {
    std::optional<std::string> line = readLine();
    if (!line)
        return std::nullopt;
    return JSON::parse(*line);
}

bool LineBudget::take(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
        if (bytes > limit_.load() || used > limit_.load() - bytes)
            return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void LineBudget::give(std::size_t bytes) {
    used_.fetch_sub(bytes);
    room_.notify_all();
}

void LineBudget::join(LineSocket* socket) {
    std::lock_guard guard(membersLock_);
    if (std::find(members_.begin(), members_.end(), socket) == members_.end())
        members_.push_back(socket);
}

void LineBudget::leave(LineSocket* socket) {
    std::lock_guard guard(membersLock_);
    std::erase(members_, socket);
}

bool LineBudget::takeForReader(LineSocket& asker, std::size_t bytes) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(roomPatience));
    for (;;) {
        if (take(bytes))
            return true;
        if (asker.endedByBudget_.load())
            return false;
        bool wait = false;
        {
            std::lock_guard guard(membersLock_);
            if (asker.endedByBudget_.load())
                return false; // ended by another reader while this one waited for the lock
            // Bytes of lines already ended whose reads have not given them back yet.
            std::size_t coming = 0;
            LineSocket* largest = nullptr;
            const std::size_t mine = asker.held_.load();
            for (LineSocket* member : members_) {
                if (member == &asker)
                    continue;
                const std::size_t held = member->held_.load();
                if (member->endedByBudget_.load())
                    coming += held;
                else if (held > mine && (!largest || held > largest->held_.load()))
                    largest = member;
            }
            const std::size_t used = used_.load();
            const std::size_t limit = limit_.load();
            const std::size_t free = used < limit ? limit - used : 0;
            if (coming > 0 && free + coming >= bytes)
                wait = true;
            else if (largest)
                largest->endLineForBudget(); // and look again: its bytes may be back already
            else if (coming > 0)
                wait = true;
            else
                return false; // the asker holds the most
        }
        if (wait) {
            if (Clock::now() >= until)
                return take(bytes);
            // Woken by every give; the slice bounds a wake that came between look and wait.
            std::unique_lock lock(roomLock_);
            room_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
}

LineSocket::LineSocket(int fd)
    : fd_(fd), received_(std::chrono::steady_clock::now().time_since_epoch().count()),
      sent_(received_.load()) {}

std::chrono::steady_clock::time_point LineSocket::lastSent() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(sent_.load()));
}

std::chrono::steady_clock::time_point LineSocket::lastReceived() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(received_.load()));
}

void LineSocket::setBudget(std::shared_ptr<LineBudget> budget) {
    std::shared_ptr<LineBudget> before;
    {
        std::lock_guard guard(readLock_);
        before = std::exchange(budget_, budget);
    }
    // Joined without the read lock: the budget takes its members' lock before a reader's.
    if (before)
        before->leave(this);
    if (budget && !isClosed())
        budget->join(this);
}

bool LineSocket::endLineForBudget() {
    endedByBudget_.store(true);
    bool freed = false;
    if (readLock_.try_lock()) {
        // No read is under way (or it is this very thread's, which never asks for itself).
        buffer_.clear();
        settle();
        readLock_.unlock();
        freed = true;
    }
    // Wakes a read that waits for bytes; a reply written to the socket still goes out, so its
    // server can tell the client why it is closed.
    std::lock_guard guard(closeLock_);
    if (!closed_)
        ::shutdown(fd_, SHUT_RD);
    return freed;
}

void LineSocket::checkEndedByBudget() {
    if (!endedByBudget_.load())
        return;
    buffer_.clear();
    settle();
    throw SocketError::io(ENOBUFS);
}

std::optional<std::chrono::steady_clock::time_point> LineSocket::pendingSince() {
    if (pending_.load() == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(since_.load()));
}

bool LineSocket::account(std::size_t bytes) {
    if (budget_) {
        if (bytes < charged_)
            budget_->give(charged_ - bytes);
        else if (bytes > charged_ && !budget_->take(bytes - charged_))
            return false;
    }
    charged_ = bytes;
    held_.store(bytes);
    return true;
}

void LineSocket::settle() {
    // Memory is what counts, so the budget is charged with the buffer's capacity; a buffer
    // that held a long line and now holds little gives its memory back.
    if (buffer_.empty() && buffer_.capacity() > sizeof(std::string))
        std::string().swap(buffer_);
    else if (buffer_.capacity() > (1u << 20) && buffer_.size() < buffer_.capacity() / 4)
        buffer_.shrink_to_fit();
    if (pending_.load() == 0 && !buffer_.empty())
        since_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    pending_.store(buffer_.size());
    account(buffer_.empty() ? 0 : buffer_.capacity());
}

LineSocket::~LineSocket() {
    close();
    if (budget_)
        budget_->leave(this);
}

std::shared_ptr<LineSocket> LineSocket::connect(const std::string& path, double timeout) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (timeout > 0 ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        throw SocketError::io(errno);
    auto addr = address(path);
    if (!addr) {
        ::close(fd);
        throw SocketError::pathTooLong(path);
    }
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(std::max(timeout, 0.0)));
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0)
            break;
        int code = errno;
        if (code == EINTR)
            continue;
        // A daemon whose listen queue is full (stopped or stuck) gives no sign when room
        // appears: try again after a short pause until the time-out.
        if (timeout > 0 && (code == EAGAIN || code == EINPROGRESS || code == EALREADY) &&
            Clock::now() < deadline) {
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
            continue;
        }
        ::close(fd);
        if (timeout > 0 && code == EAGAIN)
            throw SocketError::timedOut();
        throw SocketError::connect(path, code);
    }
    if (timeout > 0) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            int code = errno;
            ::close(fd);
            throw SocketError::io(code);
        }
    }
    return std::make_shared<LineSocket>(fd);
}

std::shared_ptr<LineSocket> LineSocket::listen(const std::string& path) {
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SocketError::io(errno);
    auto addr = address(path);
    if (!addr) {
        ::close(fd);
        throw SocketError::pathTooLong(path);
    }
    {
        // The socket file must never exist with wider permissions, not even for a moment.
        ScopedUmask mask(0077);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
            ::listen(fd, 32) != 0) {
            int code = errno;
            ::close(fd);
            throw SocketError::bind(path, code);
        }
    }
    ::chmod(path.c_str(), 0600);
    return std::make_shared<LineSocket>(fd);
}

std::shared_ptr<LineSocket> LineSocket::accept() {
    if (isClosed())
        throw SocketError::closed();
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        throw SocketError::io(errno);
    return std::make_shared<LineSocket>(fd);
}

std::optional<uid_t> LineSocket::peerUser() const {
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return std::nullopt;
    return cred.uid;
}

std::optional<pid_t> LineSocket::peerProcess() const {
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.pid <= 0)
        return std::nullopt;
    return cred.pid;
}

std::size_t LineSocket::unreadBytes() const {
    // A Unix stream socket's output queue holds what the peer has not read: the bytes stay
    // charged to the sender until the reader takes them.
    int queued = 0;
    if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

bool LineSocket::isClosed() {
    std::lock_guard guard(closeLock_);
    return closed_;
}

void LineSocket::writeLine(const std::string& bytes) {
    SharedLine line;
    line.append(nullptr, bytes);
    writeLine(line);
}

void LineSocket::writeLine(const SharedLine& line) {
    std::lock_guard guard(writeLock_);
    if (isClosed())
        throw SocketError::closed();
    // The pieces and their newline go out together, without a copy of the line: a pushed
    // snapshot is one line of a megabyte for a large fleet, written to every subscriber.
    static constexpr char newline = '\n';
    std::vector<iovec> parts;
    parts.reserve(line.pieces.size() + 1);
    for (const SharedLine::Piece& piece : line.pieces)
        parts.push_back({const_cast<char*>(piece.bytes.data()), piece.bytes.size()});
    parts.push_back({const_cast<char*>(&newline), 1});
    // At most this many parts in one call (the system's limit is no smaller).
    constexpr std::size_t perCall = 1024;
    std::size_t next = 0;
    while (next < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + next;
        message.msg_iovlen = std::min(perCall, parts.size() - next);
        // MSG_NOSIGNAL: a peer that went away is an error here, never a signal.
        ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SocketError::io(errno);
        }
        // Past what was written; a part written in part goes on from where it stopped.
        auto written = static_cast<std::size_t>(n);
        while (next < parts.size() && written >= parts[next].iov_len)
            written -= parts[next++].iov_len;
        if (written > 0) {
            parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + written;
            parts[next].iov_len -= written;
        }
    }
    sent_.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void LineSocket::sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SocketError::io(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void LineSocket::writeLine(const JSONWriter::Write& write) {
    std::lock_guard guard(writeLock_);
    if (isClosed())
        throw SocketError::closed();
    JSONWriter out([this](std::string_view bytes) { sendAll(bytes); });
    write(out);
    out.flush();
    sendAll("\n");
    sent_.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void LineSocket::writeJSON(const JSON& value) {
    // serialized() gives "null" for a value it cannot write; so does this, before any byte.
    if (!value.writable()) {
        writeLine(std::string("null"));
        return;
    }
    writeLine([&](JSONWriter& out) { out.value(value); });
}

std::optional<std::string> LineSocket::readLine() {
    std::lock_guard guard(readLock_);
    if (isClosed())
        return std::nullopt;
    checkEndedByBudget();
    std::size_t searched = 0;
    for (;;) {
        std::size_t newline = buffer_.find('\n', searched);
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            // The next line's clock starts with its own first byte.
            pending_.store(0);
            settle();
            return line;
        }
        searched = buffer_.size();
        if (buffer_.size() > maxLineBytes) {
            buffer_.clear();
            settle();
            throw SocketError::io(EMSGSIZE);
        }
        char chunk[65536];
        ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        // A line the budget ended while this read waited: not one byte of it is handed out.
        checkEndedByBudget();
        if (n > 0) {
            received_.store(std::chrono::steady_clock::now().time_since_epoch().count());
            std::size_t need = buffer_.size() + static_cast<std::size_t>(n);
            if (need > buffer_.capacity()) {
                // Grown by doubling but never past the longest line, and paid for before the
                // memory is taken.
                std::size_t grown = std::min(std::max(need, buffer_.capacity() * 2),
                                             std::max(need, maxLineBytes + sizeof(chunk)));
                bool fits = account(grown);
                if (!fits && budget_ && budget_->takeForReader(*this, grown - charged_)) {
                    // Another socket held more, and its line was ended to make room.
                    charged_ = grown;
                    held_.store(grown);
                    fits = true;
                }
                if (!fits) {
                    // This socket holds the most: its line cannot be finished, so it is dropped.
                    buffer_.clear();
                    settle();
                    throw SocketError::io(ENOBUFS);
                }
                buffer_.reserve(grown);
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
            settle();
            double limit = lineTimeLimit_.load();
            if (limit > 0 && buffer_.find('\n', searched) == std::string::npos &&
                std::chrono::steady_clock::now() - *pendingSince() >
                    std::chrono::duration<double>(limit)) {
                buffer_.clear();
                settle();
                throw SocketError::io(ETIMEDOUT);
            }
            continue;
        }
        if (n == 0) {
            // A socket closed here is not its peer's end: a half line is dropped, not handed out.
            if (buffer_.empty() || isClosed()) {
                buffer_.clear();
                settle();
                return std::nullopt;
            }
            std::string rest;
            rest.swap(buffer_);
            settle();
            return rest;
        }
        if (errno == EINTR)
            continue;
        throw SocketError::io(errno);
    }
}

void LineSocket::close() {
    {
        std::lock_guard guard(closeLock_);
        if (closed_)
            return;
        closed_ = true;
    }
    // Out of the budget's sight before the descriptor goes: it may shut the reading side of a
    // member down at any time.
    if (budget_)
        budget_->leave(this);
    ::shutdown(fd_, SHUT_RDWR);
    std::lock_guard writing(writeLock_);
    std::lock_guard reading(readLock_);
    ::close(fd_);
    // What the unfinished line held goes back to the budget at once.
    buffer_.clear();
    settle();
}

void LineSocket::setReadTimeout(double seconds) {
    timeval tv = timeValue(seconds);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

void LineSocket::setWriteTimeout(double seconds) {
    timeval tv = timeValue(seconds);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

void LineSocket::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

std::shared_ptr<LineChannel> SocketOpener::open(double timeout) const {
    // Connecting and each write are bounded on their own: a daemon that stopped accepting or
    // reading must not hold a client for the day a subscription may stay silent.
    auto socket = LineSocket::connect(path_, std::min(timeout, connectTimeout));
    socket->setReadTimeout(timeout);
    socket->setWriteTimeout(std::min(timeout, writeTimeout));
    return socket;
}

} // namespace tolvan
