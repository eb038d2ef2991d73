#pragma once
// One connected Unix-domain stream socket carrying either newline-delimited lines (the API socket)
// or length-prefixed frames (the client-shell endpoint).
//
// Used by the client and by small servers (tests, the stand-in multiplexer). The whole server
// surface is:
//
//     auto server = PanexLineSocket::listen(path);   // private socket file, stale socket removed
//     auto client = server->accept();                // only peers of this user get through
//     while (auto line = client->readLine()) { ... client->writeJSON(reply); }
//     server->close();                               // wakes a thread blocked in accept()
//
// Threads: one thread may read while another writes, and any thread may close() to wake both.
// Lock order: writeLock_ before readLock_; closeLock_ is never held across a blocking call (the
// one wait under it, connect's pause, releases it while waiting).

#include "panexkit/PanexJSON.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace panex {

class PanexLineSocket {
public:
    using Clock = std::chrono::steady_clock;
    using OnCreated = std::function<void(const std::shared_ptr<PanexLineSocket>&)>;

    /// The longest line readLine() accepts. A longer line closes the socket and throws
    /// PanexError("oversized_line"), so a runaway peer cannot grow our memory without bound.
    static constexpr std::size_t maximumLineSize = 64u * 1024 * 1024;
    /// The longest socket path, in bytes of UTF-8.
    static constexpr std::size_t maximumPathSize = 107;

    /// Wraps an open, connected stream socket; the object owns the descriptor from now on.
    explicit PanexLineSocket(int fd);
    ~PanexLineSocket();
    PanexLineSocket(const PanexLineSocket&) = delete;
    PanexLineSocket& operator=(const PanexLineSocket&) = delete;

    /// Connects to the socket at `path`. Throws PanexSocketError pathTooLong, connect or io. A
    /// listener whose queue is full (a stopped or stuck server) is waited for until `deadline`,
    /// then connect fails with EAGAIN (isTimeout()); without a deadline it is waited for as long
    /// as it takes. `onCreated` gets the socket before it connects, so that another thread may
    /// close() it to give up the wait (connect then throws closed).
    static std::shared_ptr<PanexLineSocket> connect(const std::string& path,
                                                    std::optional<Clock::time_point> deadline = {},
                                                    const OnCreated& onCreated = {});

    /// Listens on `path` (backlog 32). The file is created under a umask that keeps other users
    /// out from the first instant, then set to mode 0600. A stale socket at the path is removed;
    /// any other kind of file is left alone and makes this throw PanexSocketError bind.
    static std::shared_ptr<PanexLineSocket> listen(const std::string& path);

    /// Waits for the next connection on a listening socket. Peers running as another user
    /// (SO_PEERCRED) are dropped silently and the wait goes on. Throws io on failure, closed
    /// when the listening socket was closed.
    std::shared_ptr<PanexLineSocket> accept();

    /// The descriptor (-1 once closed).
    int fd() const { return fd_.load(); }

    /// Receive time-out for every later read; 0 (or a negative or non-finite value) means none.
    void setReadTimeout(double seconds);

    /// The next line without its newline; nothing at the end of the stream (a last unterminated
    /// line is returned first). When `deadline` is given the read also fails with an io EAGAIN
    /// error once it passes, however the bytes trickle in. Throws io, closed, or
    /// PanexError("oversized_line").
    std::optional<std::string> readLine(std::optional<Clock::time_point> deadline = std::nullopt);
    /// As readLine, unless the next line is `expected` (its pieces one after another): then
    /// nothing, and `same` is set. The bytes are compared as they arrive and not kept while they
    /// match, so a line of megabytes that says again what it said costs no buffer of its size;
    /// a line that differs is read on and returned whole. Throws as readLine.
    std::optional<std::string> readLineUnlessSame(std::span<const std::string_view> expected,
                                                  bool& same,
                                                  std::optional<Clock::time_point> deadline = {});
    /// The next line parsed as JSON; nothing at the end of the stream. Throws as readLine, and
    /// PanexJSONSyntaxError for a line that is not JSON.
    std::optional<PanexJSON> readJSON(std::optional<Clock::time_point> deadline = std::nullopt);

    /// Writes the bytes and one newline in one locked write. Throws io or closed. When
    /// `deadline` is given and the peer does not take the bytes by then (it stopped reading), the
    /// write fails with an io EAGAIN error, part of the line possibly sent.
    void writeLine(std::string_view bytes, std::optional<Clock::time_point> deadline = {});
    /// Writes the compact JSON text and one newline; `deadline` as for writeLine.
    void writeJSON(const PanexJSON& value, std::optional<Clock::time_point> deadline = {});

    /// Writes a frame: 32-bit little-endian length, then the payload. A payload over
    /// `maximumSize` (or a negative maximum) throws PanexError("oversized_frame"); `deadline` as
    /// for writeLine.
    void writeFrame(std::string_view payload, std::int64_t maximumSize,
                    std::optional<Clock::time_point> deadline = {});
    /// Reads one frame; nothing when the stream ends cleanly before it. Throws
    /// PanexError "oversized_frame" or "truncated_frame", io or closed.
    std::optional<std::string> readFrame(std::int64_t maximumSize);

    /// Half-closes for writing; reading goes on.
    void shutdownWrite();
    /// Closes the socket, waking threads blocked in it. Safe to repeat, from any thread.
    void close();
    /// True once close() was called (not when the socket closed itself over an oversized line):
    /// a failure seen after that may be the close's own doing.
    bool closeWasRequested();

private:
    bool isClosed();
    /// Connects the (non-blocking) descriptor, retrying while the listener's queue is full.
    void connectTo(const std::string& path, const void* address, std::size_t addressSize,
                   std::optional<Clock::time_point> deadline);
    void writeAll(std::string_view bytes, std::optional<Clock::time_point> deadline);
    /// Reads exactly n bytes; nothing when the stream ends before the first one and allowEnd.
    bool readExactly(char* out, std::size_t n, bool allowEnd);
    /// Waits until the descriptor is readable (or writable) or the deadline passes (then throws
    /// io EAGAIN).
    void waitReady(short events, Clock::time_point deadline);
    /// readLine's work, with readLock_ held.
    std::optional<std::string> readLineLocked(std::optional<Clock::time_point> deadline);

    std::atomic<int> fd_;
    std::string buffer_;      // guarded by readLock_
    std::size_t scanned_ = 0; // bytes of buffer_ already searched for a newline; readLock_
    std::mutex writeLock_;
    std::mutex readLock_;
    std::mutex closeLock_;
    std::condition_variable closeCondition_; // signalled by close(), which ends connect's pauses
    bool closed_ = false;       // guarded by closeLock_: reads and writes refuse from now on
    bool closeStarted_ = false; // guarded by closeLock_: close() was called
};

} // namespace panex
