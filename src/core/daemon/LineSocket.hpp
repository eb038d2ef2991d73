#pragma once
// The system's own sockets carry one compact JSON message per line. `LineSocket` is the
// Unix-domain stream socket that frames them; `LineChannel` is what the daemon client talks
// over (a local socket here, an SSH channel elsewhere); `LineChannelOpener` makes channels to
// one daemon.
//
// Threads: one reader and one writer may work at once (each under its own lock, so lines never
// interleave); close() may come from any thread and wakes a blocked reader or writer.

#include "agentkit/JSON.hpp"
#include "agentkit/JSONWriter.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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
    /// True for an accept that failed for want of descriptors or memory: a listener that
    /// pauses and tries again serves its clients once they come back.
    bool exhausted() const {
        return kind_ == Kind::io &&
               (code_ == EMFILE || code_ == ENFILE || code_ == ENOBUFS || code_ == ENOMEM);
    }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    SocketError(Kind kind, int code, std::string message)
        : kind_(kind), code_(code), message_(std::move(message)) {}
    Kind kind_;
    int code_;
    std::string message_;
};

/// A line kept as pieces shared with what made them (a pushed snapshot's kept texts), written
/// as one line without being joined first: a megabyte line costs its pieces' pointers to make
/// and its bytes to write, not a copy.
struct SharedLine {
    struct Piece {
        /// What holds the bytes (none for text of static storage).
        std::shared_ptr<const std::string> owner;
        std::string_view bytes;
    };
    std::vector<Piece> pieces;
    std::size_t size = 0;

    void append(std::shared_ptr<const std::string> owner, std::string_view bytes) {
        if (bytes.empty())
            return;
        size += bytes.size();
        pieces.push_back({std::move(owner), bytes});
    }
    /// A piece of the line's own.
    void append(std::string text) {
        auto owner = std::make_shared<const std::string>(std::move(text));
        append(owner, *owner);
    }
    /// The line as one string.
    std::string joined() const {
        std::string line;
        line.reserve(size);
        for (const Piece& piece : pieces)
            line += piece.bytes;
        return line;
    }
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

    virtual void writeJSON(const JSON& value) { writeLine(value.serialized()); }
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

class LineSocket;

/// The bytes that unfinished lines may hold across many sockets together, so many clients each
/// holding a long half-sent line cannot exhaust memory between them. When a socket's line needs
/// more than is left, the line of the socket that holds the most is ended (its read fails with
/// ENOBUFS, so its server tells it why and closes it) and the asker reads on; when the asker
/// itself holds the most, its own read fails so. A short line is therefore never refused for
/// what another client holds.
class LineBudget {
public:
    explicit LineBudget(std::size_t limit) : limit_(limit) {}
    /// Takes `bytes` from the budget; false (taking nothing) when they do not fit.
    bool take(std::size_t bytes);
    /// Gives back bytes taken before.
    void give(std::size_t bytes);
    std::size_t used() const { return used_.load(); }
    std::size_t limit() const { return limit_.load(); }
    void setLimit(std::size_t limit) { limit_.store(limit); }

    /// How long a reader waits for the bytes of a line it had ended to come back; their reader
    /// is woken at once, so this is only a bound for a reader that is far behind.
    static constexpr double roomPatience = 10;

private:
    friend class LineSocket;
    void join(LineSocket* socket);
    void leave(LineSocket* socket);
    /// Takes `bytes` more for `asker` (its read lock held), ending the lines of the sockets
    /// that hold more than it, the largest first, until they fit; false, taking nothing, when
    /// they still do not (then the asker holds the most) or the asker's own line was ended.
    bool takeForReader(LineSocket& asker, std::size_t bytes);

    std::atomic<std::size_t> limit_;
    std::atomic<std::size_t> used_{0};
    std::mutex membersLock_;
    std::vector<LineSocket*> members_; // membersLock_
    std::mutex roomLock_;
    std::condition_variable room_;
};

class LineSocket : public LineChannel {
public:
    /// The longest line a socket buffers; a longer one fails the read (EMSGSIZE) so that a
    /// client cannot make the daemon hold unbounded memory. It fits the largest file the daemon
    /// takes or gives in one line (104,857,600 bytes as Base64 in a request or reply), with room
    /// for the rest of the message.
    static constexpr std::size_t maxLineBytes = 140u << 20;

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
    /// The process id of the connected peer (as it was when it connected); nothing when the
    /// system cannot tell.
    std::optional<pid_t> peerProcess() const;
    /// Bytes written that the peer has not read yet (as the system counts them).
    std::size_t unreadBytes() const;
    /// When the last write ended (or the socket was made, when none has).
    std::chrono::steady_clock::time_point lastSent() const;

    void writeLine(const std::string& bytes) override;
    /// Writes the pieces and one newline, as writeLine does their joined bytes.
    void writeLine(const SharedLine& line);
    /// Writes the text `write` makes and one newline, a piece at a time as it is made: a reply
    /// holding a long message is never joined into one line first. Writing that fails midway
    /// leaves the line unfinished; the connection is then of no further use.
    void writeLine(const JSONWriter::Write& write);
    /// The value's text, written as it is made (the same bytes as writeJSON of a channel).
    void writeJSON(const JSON& value) override;
    std::optional<std::string> readLine() override;
    void close() override;

    /// Limits how long one read may block (0: no limit).
    void setReadTimeout(double seconds);
    /// Limits how long one write may block (0: no limit).
    void setWriteTimeout(double seconds);
    /// Shuts down the sending direction only.
    void shutdownWrite();

    /// Charges what this socket's unfinished line holds to a budget shared with other sockets;
    /// set before the first read.
    void setBudget(std::shared_ptr<LineBudget> budget);
    /// Limits how long a line may take from its first byte to its newline (0: no limit); a read
    /// that finds its line older fails (ETIMEDOUT) and drops the line, however steadily bytes
    /// arrive.
    void setLineTimeLimit(double seconds) { lineTimeLimit_.store(seconds); }
    /// The bytes received and not yet handed out as a line.
    std::size_t pendingBytes() const { return pending_.load(); }
    /// When the unfinished line's first byte arrived; nothing when none is waiting.
    std::optional<std::chrono::steady_clock::time_point> pendingSince();
    /// When bytes last arrived (or the socket was made, when none has).
    std::chrono::steady_clock::time_point lastReceived() const;

private:
    friend class LineBudget;
    /// Charges exactly `bytes` to the budget (read lock held); false, changing nothing, when
    /// the budget has no room for them.
    bool account(std::size_t bytes);
    /// Ends the unfinished line for the budget (its members' lock held): its bytes go back at
    /// once when no read is under way, else when the read, woken, sees it; every later read
    /// fails with ENOBUFS. True when the bytes are back already.
    bool endLineForBudget();
    /// Fails the read when the budget ended the line (read lock held).
    void checkEndedByBudget();
    /// Sends all of `bytes` (write lock held).
    void sendAll(std::string_view bytes);
    /// Brings the pending count, its clock and the budget in line with the buffer (read lock
    /// held).
    void settle();

    int fd_;
    std::string buffer_; // readLock_
    std::shared_ptr<LineBudget> budget_;
    std::size_t charged_ = 0;          // readLock_
    std::atomic<std::size_t> held_{0}; // mirrors charged_ for the budget
    std::atomic<bool> endedByBudget_{false};
    std::atomic<std::size_t> pending_{0};                  // mirrors buffer_.size()
    std::atomic<std::chrono::steady_clock::rep> since_{0}; // when the buffer last became non-empty
    std::atomic<std::chrono::steady_clock::rep> received_; // when bytes last arrived
    std::atomic<std::chrono::steady_clock::rep> sent_;     // when the last write ended
    std::atomic<double> lineTimeLimit_{0};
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
