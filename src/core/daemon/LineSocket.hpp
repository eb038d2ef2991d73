#pragma once
// The system's own sockets carry one compact JSON message per line. `LineSocket` is the
// Unix-domain stream socket that frames them; `LineChannel` is what the daemon client talks
// over (a local socket here, an SSH channel elsewhere); `LineChannelOpener` makes channels to
// one daemon.
//
// Threads: one reader and one writer may work at once (each under its own lock, so lines never
// interleave); close() may come from any thread and wakes a blocked reader or writer.

#include "agentkit/JSON.hpp"

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tolvan {

/// The error of all socket work and daemon calls.
class SocketError : public std::exception {
public:
    enum class Kind { pathTooLong, connect, bind, io, closed, timedOut };

    static SocketError pathTooLong(const std::string& path);
    static SocketError connect(const std::string& path, int code);
    static SocketError bind(const std::string& path, int code);
    static SocketError io(int code);
    static SocketError closed();
    static SocketError timedOut();

    Kind kind() const { return kind_; }
    /// The system error number for connect, bind and io; 0 otherwise.
    int code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    SocketError(Kind kind, int code, std::string message)
        : kind_(kind), code_(code), message_(std::move(message)) {}
    Kind kind_;
    int code_;
    std::string message_;
};

/// A two-way stream of lines.
class LineChannel {
public:
    virtual ~LineChannel() = default;
    /// Sends the bytes and one newline.
    virtual void writeLine(const std::string& bytes) = 0;
    /// The next line without its newline; nothing at the end of the stream.
    virtual std::optional<std::string> readLine() = 0;
    /// Ends the channel; any thread, any number of times.
    virtual void close() = 0;

    void writeJSON(const JSON& value) { writeLine(value.serialized()); }
    /// The next line as JSON; nothing at the end; a line that is not JSON throws.
    std::optional<JSON> readJSON();
};

/// Opens channels to one daemon.
class LineChannelOpener {
public:
    virtual ~LineChannelOpener() = default;
    virtual std::shared_ptr<LineChannel> open(double timeout) const = 0;
    virtual std::string label() const = 0;
};

class LineSocket : public LineChannel {
public:
    /// The longest line a socket buffers; a longer one fails the read (EMSGSIZE) so that a
    /// client cannot make the daemon hold unbounded memory.
    static constexpr std::size_t maxLineBytes = 64u << 20;

    /// Owns a connected or listening stream socket descriptor.
    explicit LineSocket(int fd);
    ~LineSocket() override;
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;

    /// Connects; with a positive `timeout` (seconds) a listener whose queue stays full fails
    /// with timedOut instead of blocking for ever.
    static std::shared_ptr<LineSocket> connect(const std::string& path, double timeout = 0);
    /// Replaces whatever is at the path; the socket file is reachable by this user only (it is
    /// created under a 0077 umask and then set to 0600).
    static std::shared_ptr<LineSocket> listen(const std::string& path);
    /// The next client of a listening socket.
    std::shared_ptr<LineSocket> accept();

    int fd() const { return fd_; }
    /// The user id of the connected peer; nothing when the system cannot tell.
    std::optional<uid_t> peerUser() const;

    void writeLine(const std::string& bytes) override;
    std::optional<std::string> readLine() override;
    void close() override;

    /// Limits how long one read may block (0: no limit).
    void setReadTimeout(double seconds);
    /// Limits how long one write may block (0: no limit).
    void setWriteTimeout(double seconds);
    /// Shuts down the sending direction only.
    void shutdownWrite();

private:
    int fd_;
    std::string buffer_; // readLock_
    std::mutex writeLock_;
    std::mutex readLock_;
    std::mutex closeLock_;
    bool closed_ = false; // closeLock_
    bool isClosed();
};

/// Opens channels on a daemon's local socket.
class SocketOpener : public LineChannelOpener {
public:
    /// The longest wait for the daemon to take a connection, and for it to take one line.
    static constexpr double connectTimeout = 10;
    static constexpr double writeTimeout = 30;

    explicit SocketOpener(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<LineChannel> open(double timeout) const override;
    std::string label() const override { return path_; }

private:
    std::string path_;
};

} // namespace tolvan
