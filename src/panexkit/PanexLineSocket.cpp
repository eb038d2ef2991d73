#include "panexkit/PanexLineSocket.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/PanexSocketError.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace panex {
namespace {

constexpr std::size_t readChunk = 65536;
// The bytes the JSON parser may read past the end of a text (simdjson's padding).
constexpr std::size_t parsePadding = 64;

/// Fills `address` for `path`; false when the path does not fit.
bool makeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() > PanexLineSocket::maximumPathSize)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

PanexError oversizedFrame(std::int64_t maximumSize) {
    return PanexError("oversized_frame",
                      "Client-shell frame exceeds " + std::to_string(maximumSize) + " bytes");
}

/// Removes the file at `path` only when it is a socket: a stale socket from an earlier run is
/// ours to replace, but a regular file or folder someone put there is not ours to delete.
void removeStaleSocket(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.c_str());
}

} // namespace

PanexLineSocket::PanexLineSocket(int fd) : fd_(fd) {
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead, so writing to a vanished
    // peer fails with EPIPE rather than ending the process.
}

PanexLineSocket::~PanexLineSocket() {
    close();
}

std::shared_ptr<PanexLineSocket> PanexLineSocket::connect(const std::string& path,
                                                          std::optional<Clock::time_point> deadline,
                                                          const OnCreated& onCreated) {
    // Non-blocking, so a full listen queue gives EAGAIN at once instead of an unbounded wait.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw PanexSocketError::io(errno);
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        ::close(fd);
        throw PanexSocketError::pathTooLong(path);
    }
    auto socket = std::make_shared<PanexLineSocket>(fd);
    if (onCreated)
        onCreated(socket);
    socket->connectTo(path, &address, sizeof address, deadline);
    return socket;
}

void PanexLineSocket::connectTo(const std::string& path, const void* address,
                                std::size_t addressSize,
                                std::optional<Clock::time_point> deadline) {
    using namespace std::chrono_literals;
    // Held throughout, so close() releases the descriptor only after this attempt gave up.
    std::lock_guard write(writeLock_);
    std::chrono::milliseconds pause = 1ms;
    for (;;) {
        if (isClosed())
            throw PanexSocketError::closed();
        int result = ::connect(fd_, static_cast<const sockaddr*>(address),
                               static_cast<socklen_t>(addressSize));
        int error = errno;
        if (result == 0 || error == EISCONN)
            break;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EINPROGRESS && error != EALREADY) {
            if (isClosed())
                throw PanexSocketError::closed();
            throw PanexSocketError::connect(path, error);
        }
        // The listener's queue is full: its server has stopped accepting (stopped, stuck or just
        // busy). Nothing announces room in the queue, so try again after a short pause, which
        // the deadline bounds and close() cuts short.
        std::chrono::milliseconds wait = pause;
        if (deadline) {
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (remaining.count() <= 0)
                throw PanexSocketError::connect(path, EAGAIN);
            wait = std::min(wait, remaining);
        }
        {
            std::unique_lock guard(closeLock_);
            closeCondition_.wait_for(guard, wait, [&] { return closed_; });
        }
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    if (isClosed())
        throw PanexSocketError::closed();
    // Reads and writes block (bounded by their own time-outs and deadlines) from here on.
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw PanexSocketError::io(errno);
}

std::shared_ptr<PanexLineSocket> PanexLineSocket::listen(const std::string& path) {
    removeStaleSocket(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw PanexSocketError::io(errno);
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        ::close(fd);
        throw PanexSocketError::pathTooLong(path);
    }
    int bindResult;
    int bindError = 0;
    {
        // bind() creates the file with 0777 & ~umask; with group and other bits masked the
        // socket is private from the instant it exists, before the chmod below.
        tolvan::ScopedUmask mask(0077);
        bindResult = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        bindError = errno;
    }
    if (bindResult != 0 || ::listen(fd, 32) != 0) {
        int error = bindResult != 0 ? bindError : errno;
        ::close(fd);
        throw PanexSocketError::bind(path, error);
    }
    ::chmod(path.c_str(), 0600);
    return std::make_shared<PanexLineSocket>(fd);
}

std::shared_ptr<PanexLineSocket> PanexLineSocket::accept() {
    std::lock_guard read(readLock_);
    for (;;) {
        if (isClosed())
            throw PanexSocketError::closed();
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (isClosed())
                throw PanexSocketError::closed();
            throw PanexSocketError::io(error);
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            // Another user reached the socket (a loose folder mode, a shared /tmp): drop them.
            ::close(client);
            continue;
        }
        return std::make_shared<PanexLineSocket>(client);
    }
}

void PanexLineSocket::setReadTimeout(double seconds) {
    timeval value{};
    if (std::isfinite(seconds) && seconds > 0) {
        double whole = std::floor(seconds);
        constexpr double maximumSeconds = 1e9; // about 31 years: plenty, and fits time_t
        if (whole > maximumSeconds)
            whole = maximumSeconds;
        value.tv_sec = static_cast<time_t>(whole);
        value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1'000'000);
        if (value.tv_sec == 0 && value.tv_usec == 0)
            value.tv_usec = 1; // 0 would mean "never"
    }
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

bool PanexLineSocket::isClosed() {
    std::lock_guard guard(closeLock_);
    return closed_;
}

bool PanexLineSocket::closeWasRequested() {
    std::lock_guard guard(closeLock_);
    return closeStarted_;
}

void PanexLineSocket::waitReady(short events, Clock::time_point deadline) {
    for (;;) {
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            throw PanexSocketError::io(EAGAIN);
        pollfd entry{fd_, events, 0};
        int ready =
            ::poll(&entry, 1, static_cast<int>(std::min<long long>(remaining.count(), 60'000)));
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw PanexSocketError::io(errno);
    }
}

std::optional<std::string> PanexLineSocket::readLine(std::optional<Clock::time_point> deadline) {
    std::lock_guard read(readLock_);
    return readLineLocked(deadline);
}

std::optional<std::string>
PanexLineSocket::readLineUnlessSame(std::span<const std::string_view> expected, bool& same,
                                    std::optional<Clock::time_point> deadline) {
    std::lock_guard read(readLock_);
    same = false;
    if (isClosed())
        throw PanexSocketError::closed();
    std::size_t total = 0;
    for (std::string_view piece : expected)
        total += piece.size();
    // Bytes read before belong to a line begun earlier: that line is read as any other.
    if (!buffer_.empty() || total == 0 || total > maximumLineSize)
        return readLineLocked(deadline);
    // The expected bytes from `from` on compared with `bytes`: how many agree.
    auto agreeing = [&](std::size_t from, std::string_view bytes) {
        std::size_t agreed = 0;
        std::size_t start = 0;
        for (std::string_view piece : expected) {
            if (agreed == bytes.size())
                break;
            if (from >= start + piece.size()) {
                start += piece.size();
                continue;
            }
            const std::size_t offset = from + agreed - start;
            const std::size_t n = std::min(piece.size() - offset, bytes.size() - agreed);
            const char* a = piece.data() + offset;
            const char* b = bytes.data() + agreed;
            if (std::memcmp(a, b, n) != 0) {
                std::size_t k = 0;
                while (a[k] == b[k])
                    ++k;
                return agreed + k;
            }
            agreed += n;
            start += piece.size();
        }
        return agreed;
    };
    // The bytes that agreed so far are the expected ones: a line that parts from them is made
    // of them and what came after.
    auto keepAgreed = [&](std::size_t matched) {
        buffer_.reserve(matched + readChunk);
        for (std::string_view piece : expected) {
            if (matched == 0)
                break;
            const std::size_t n = std::min(matched, piece.size());
            buffer_.append(piece.data(), n);
            matched -= n;
        }
    };
    // One chunk of the line at a time, kept for the thread rather than made at each call.
    constexpr std::size_t chunkSize = 4 * readChunk;
    thread_local std::unique_ptr<char[]> chunk;
    if (!chunk)
        chunk = std::make_unique<char[]>(chunkSize);
    std::size_t matched = 0;
    for (;;) {
        if (deadline)
            waitReady(POLLIN, *deadline);
        const ssize_t count = ::recv(fd_, chunk.get(), chunkSize, 0);
        const int error = errno;
        if (count < 0) {
            if (error == EINTR)
                continue;
            throw PanexSocketError::io(error);
        }
        if (count == 0) {
            // The stream ended: what agreed is a last unterminated line, as readLine gives it.
            keepAgreed(matched);
            return readLineLocked(deadline);
        }
        const std::string_view bytes(chunk.get(), static_cast<std::size_t>(count));
        const std::size_t agreed = agreeing(matched, bytes);
        if (matched + agreed == total && agreed < bytes.size() && bytes[agreed] == '\n') {
            same = true;
            buffer_.assign(bytes.substr(agreed + 1));
            return std::nullopt;
        }
        if (agreed == bytes.size()) {
            matched += agreed;
            continue;
        }
        keepAgreed(matched);
        buffer_.append(bytes);
        return readLineLocked(deadline);
    }
}

std::optional<std::string>
PanexLineSocket::readLineLocked(std::optional<Clock::time_point> deadline) {
    if (isClosed())
        throw PanexSocketError::closed();
    for (;;) {
        if (auto newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
            // Room after the bytes lets the JSON parser read the line where it is instead of
            // copying it into a padded buffer first.
            std::string line;
            scanned_ = 0;
            if (newline + 1 == buffer_.size()) {
                // The line is all that was read (a reply, usually): it is taken, not copied,
                // which at megabytes costs more than the rest of reading it.
                line = std::move(buffer_);
                buffer_ = std::string();
                line.resize(newline);
                line.reserve(newline + parsePadding);
                return line;
            }
            line.reserve(newline + parsePadding);
            line.assign(buffer_, 0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        scanned_ = buffer_.size();
        if (buffer_.size() > maximumLineSize) {
            buffer_.clear();
            buffer_.shrink_to_fit();
            scanned_ = 0;
            {
                std::lock_guard guard(closeLock_);
                closed_ = true;
            }
            // The descriptor itself is released by close() or the destructor, which need the
            // read lock we hold; shutting down ends the conversation for the peer right now.
            ::shutdown(fd_, SHUT_RDWR);
            throw PanexError("oversized_line", "Line exceeds the limit of " +
                                                   std::to_string(maximumLineSize) +
                                                   " bytes; connection closed");
        }
        if (deadline)
            waitReady(POLLIN, *deadline);
        // A long line is read in chunks that grow with it: fewer calls, and the buffer grows
        // once per chunk instead of once per 64 KiB.
        const std::size_t old = buffer_.size();
        const std::size_t chunk = std::max(readChunk, std::min(old, std::size_t(1) << 20));
        buffer_.resize(old + chunk);
        ssize_t count = ::recv(fd_, buffer_.data() + old, chunk, 0);
        int error = errno;
        buffer_.resize(old + (count > 0 ? static_cast<std::size_t>(count) : 0));
        if (count > 0)
            continue;
        if (count == 0) {
            if (buffer_.empty())
                return std::nullopt;
            std::string line = std::move(buffer_);
            buffer_.clear();
            scanned_ = 0;
            return line;
        }
        if (error == EINTR)
            continue;
        throw PanexSocketError::io(error);
    }
}

std::optional<PanexJSON> PanexLineSocket::readJSON(std::optional<Clock::time_point> deadline) {
    std::optional<std::string> line = readLine(deadline);
    if (!line)
        return std::nullopt;
    return PanexJSON::parse(*line);
}

void PanexLineSocket::writeAll(std::string_view bytes, std::optional<Clock::time_point> deadline) {
    std::lock_guard write(writeLock_);
    if (isClosed())
        throw PanexSocketError::closed();
    // With a deadline each send takes only what fits now, and the wait for room is bounded: a
    // peer that stopped reading (stopped with SIGSTOP, stuck) cannot hold the write for ever.
    int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
    while (!bytes.empty()) {
        ssize_t count = ::send(fd_, bytes.data(), bytes.size(), flags);
        if (count < 0) {
            int error = errno;
            if (error == EINTR)
                continue;
            if (deadline && (error == EAGAIN || error == EWOULDBLOCK)) {
                waitReady(POLLOUT, *deadline);
                continue;
            }
            throw PanexSocketError::io(error);
        }
        if (count == 0)
            throw PanexSocketError::closed();
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

void PanexLineSocket::writeLine(std::string_view bytes, std::optional<Clock::time_point> deadline) {
    std::string line;
    line.reserve(bytes.size() + 1);
    line.append(bytes);
    line.push_back('\n');
    writeAll(line, deadline);
}

void PanexLineSocket::writeJSON(const PanexJSON& value, std::optional<Clock::time_point> deadline) {
    std::string line = value.serialized();
    line.push_back('\n');
    writeAll(line, deadline);
}

void PanexLineSocket::writeFrame(std::string_view payload, std::int64_t maximumSize,
                                 std::optional<Clock::time_point> deadline) {
    if (maximumSize < 0 || payload.size() > static_cast<std::uint64_t>(maximumSize) ||
        payload.size() > 0xFFFF'FFFFull)
        throw oversizedFrame(maximumSize);
    std::string frame;
    frame.reserve(payload.size() + 4);
    auto length = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    frame.append(payload);
    writeAll(frame, deadline);
}

bool PanexLineSocket::readExactly(char* out, std::size_t n, bool allowEnd) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t count = ::recv(fd_, out + done, n - done, 0);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0) {
            if (done == 0 && allowEnd)
                return false;
            throw PanexError("truncated_frame", "Client-shell peer closed mid-frame");
        }
        if (errno == EINTR)
            continue;
        throw PanexSocketError::io(errno);
    }
    return true;
}

std::optional<std::string> PanexLineSocket::readFrame(std::int64_t maximumSize) {
    std::lock_guard read(readLock_);
    if (isClosed())
        throw PanexSocketError::closed();
    unsigned char prefix[4];
    if (!readExactly(reinterpret_cast<char*>(prefix), 4, true))
        return std::nullopt;
    std::uint32_t length = std::uint32_t(prefix[0]) | std::uint32_t(prefix[1]) << 8 |
                           std::uint32_t(prefix[2]) << 16 | std::uint32_t(prefix[3]) << 24;
    if (maximumSize < 0 || length > static_cast<std::uint64_t>(maximumSize))
        throw oversizedFrame(maximumSize);
    std::string payload(length, '\0');
    if (length > 0)
        readExactly(payload.data(), length, false);
    return payload;
}

void PanexLineSocket::shutdownWrite() {
    if (!isClosed())
        ::shutdown(fd_, SHUT_WR);
}

void PanexLineSocket::close() {
    {
        std::lock_guard guard(closeLock_);
        if (closeStarted_)
            return;
        closeStarted_ = true;
        closed_ = true;
    }
    closeCondition_.notify_all(); // ends a connect's pause
    // Wakes a thread blocked in recv, send, poll or accept on this descriptor.
    ::shutdown(fd_, SHUT_RDWR);
    std::lock_guard write(writeLock_);
    std::lock_guard read(readLock_);
    ::close(fd_);
    fd_ = -1;
}

} // namespace panex
