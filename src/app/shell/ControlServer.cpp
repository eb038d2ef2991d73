#include "app/shell/ControlServer.hpp"

#include "core/editor/DaemonError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvan {

std::string controlErrorText(const std::exception& error) {
    if (const auto* daemon = dynamic_cast<const DaemonError*>(&error))
        return daemon->message();
    if (const auto* control = dynamic_cast<const ControlError*>(&error))
        return control->message();
    return error.what();
}

namespace ControlServerParts {

using Clock = std::chrono::steady_clock;

/// The socket's folder exists with mode 0700 (created so, or narrowed when this user owns it).
bool privateFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

bool nonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, value)));
}

std::string errorLine(const std::string& code, const std::string& message) {
    return JSON(JSON::Object{{"error", JSON::Object{{"code", code}, {"message", message}}}})
        .serialized();
}

std::string secondsText(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

} // namespace ControlServerParts

using ControlServerParts::Clock;

struct ControlServer::Shared {
    Handle handle;
    RunOnMain runOnMain;
    OnConnection onConnection;
    Limits limits;
    std::function<void(const std::string&)> log = [](const std::string& text) {
        std::fprintf(stderr, "tolvan: control socket: %s\n", text.c_str());
    };
    std::shared_ptr<LineSocket> listener; // the I/O thread's once started
    /// Wakes the I/O thread: a reply is ready or the server closes. Written to only under `lock`
    /// while the server is open, and closed by close() once the I/O thread, its reader, has
    /// ended, so a worker never writes to a descriptor another part reused.
    int wake[2] = {-1, -1};
    std::atomic<std::size_t> open{0};

    struct Job {
        std::uint64_t connection;
        std::string line;
    };
    struct Done {
        std::uint64_t connection;
        std::string reply;
        /// No reply: the connection ends (its line was no JSON).
        bool close = false;
    };
    std::mutex lock;
    bool closed = false;       // lock
    std::deque<Job> jobs;      // lock
    std::deque<Done> finished; // lock
    std::condition_variable jobReady;

    void poke() {
        char byte = 1;
        (void)!::write(wake[1], &byte, 1);
    }
    ~Shared() {
        for (int fd : wake)
            if (fd >= 0)
                ::close(fd);
    }
};

ControlServer::ControlServer(std::string path, Handle handle, RunOnMain runOnMain,
                             OnConnection onConnection)
    : path_(std::move(path)), shared_(std::make_shared<Shared>()) {
    shared_->handle = std::move(handle);
    shared_->runOnMain = std::move(runOnMain);
    shared_->onConnection = std::move(onConnection);
}

ControlServer::~ControlServer() {
    close();
}

void ControlServer::setLimits(const Limits& limits) {
    shared_->limits = limits;
}

void ControlServer::setLog(std::function<void(const std::string&)> log) {
    shared_->log = std::move(log);
}

std::size_t ControlServer::connections() const {
    return shared_->open.load();
}

bool ControlServer::start() {
    if (!ControlServerParts::privateFolder(std::filesystem::path(path_).parent_path().string()))
        return false;
    // A path another server still answers on is that server's: listening would take it over,
    // and the other server's clients would reach this one from then on.
    try {
        LineSocket::connect(path_, 1);
        if (shared_->log)
            shared_->log("control socket " + path_ + " is served by another process");
        return false;
    } catch (const std::exception&) {
    }
    if (::pipe2(shared_->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    try {
        shared_->listener = LineSocket::listen(path_);
        struct stat info {};
        if (::stat(path_.c_str(), &info) == 0)
            bound_ = std::pair{info.st_dev, info.st_ino};
    } catch (const std::exception&) {
        return false;
    }
    if (!ControlServerParts::nonBlocking(shared_->listener->fd())) {
        shared_->listener->close();
        return false;
    }
    for (std::size_t i = 0; i < workerCount; ++i)
        std::thread(&ControlServer::work, shared_).detach();
    io_ = std::thread(&ControlServer::ioLoop, shared_);
    return true;
}

void ControlServer::close() {
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (shared_->closed)
            return;
        shared_->closed = true;
        shared_->jobs.clear();
        if (shared_->wake[1] >= 0)
            shared_->poke();
    }
    shared_->jobReady.notify_all();
    // The I/O thread owns the listener and the connections and calls the log: it is waited for,
    // so none of them outlives close() (a descriptor closed later would turn up, freed or reused,
    // under whoever runs next, and a log call could reach an owner that is gone).
    bool ended = true;
    if (io_.joinable()) {
        if (io_.get_id() == std::this_thread::get_id()) {
            io_.detach(); // closed from the log: the thread ends at its next check
            ended = false;
        } else {
            io_.join();
        }
    } else if (shared_->listener) {
        shared_->listener->close();
    }
    if (ended) {
        std::lock_guard<std::mutex> guard(shared_->lock);
        for (int& fd : shared_->wake) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    struct stat info {};
    if (bound_ && ::stat(path_.c_str(), &info) == 0 && info.st_dev == bound_->first &&
        info.st_ino == bound_->second)
        ::unlink(path_.c_str());
    bound_.reset();
}

JSON ControlServer::reply(const JSON& request, const Handle& handle, const RunOnMain& runOnMain,
                          const OnConnection& onConnection) {
    const JSON* idMember = request.member("id");
    JSON id = idMember ? *idMember : JSON();
    const auto* methodText = request.stringMember("method");
    std::string method = methodText ? std::string(*methodText) : std::string();
    const JSON* paramsMember = request.member("params");
    JSON params = paramsMember && paramsMember->asObject() ? *paramsMember : JSON(JSON::Object{});
    std::optional<std::string> failure;
    auto failed = [&](const std::exception& error) { failure = controlErrorText(error); };
    try {
        if (std::optional<JSON> whole = onConnection(method, id, params))
            return *whole;
    } catch (const std::exception& error) {
        failed(error);
    }
    JSON result;
    if (!failure)
        runOnMain([&] {
            try {
                result = handle(method, params);
            } catch (const std::exception& error) {
                failed(error);
            }
        });
    if (failure)
        return JSON::Object{{"id", id},
                            {"error", JSON::Object{{"code", "failed"}, {"message", *failure}}}};
    return JSON::Object{{"id", id}, {"result", result}};
}

std::optional<JSON> ControlServer::replyToLine(const std::string& line, const Handle& handle,
                                               const RunOnMain& runOnMain,
                                               const OnConnection& onConnection) {
    // A line that is no JSON gets no reply: the connection ends. JSON that is no object names no
    // method, the empty one, which no method answers.
    std::optional<JSON> request = JSON::parse(line, std::nothrow);
    if (!request)
        return std::nullopt;
    return reply(*request, handle, runOnMain, onConnection);
}

void ControlServer::work(std::shared_ptr<Shared> shared) {
    for (;;) {
        Shared::Job job;
        {
            std::unique_lock<std::mutex> guard(shared->lock);
            shared->jobReady.wait(guard, [&] { return shared->closed || !shared->jobs.empty(); });
            if (shared->closed)
                return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        std::string answer;
        bool close = false;
        try {
            std::optional<JSON> replied =
                replyToLine(job.line, shared->handle, shared->runOnMain, shared->onConnection);
            if (replied)
                answer = replied->serialized();
            else
                close = true;
        } catch (const std::exception& error) {
            answer = ControlServerParts::errorLine("failed", error.what());
        }
        std::lock_guard<std::mutex> guard(shared->lock);
        if (shared->closed)
            return;
        shared->finished.push_back({job.connection, std::move(answer), close});
        shared->poke();
    }
}

/// The I/O thread's state and its steps: accepting, the limits, reading requests for the
/// workers and writing their replies. It lives on the I/O thread alone.
class ControlServer::IoLoop {
public:
    explicit IoLoop(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), limits_(shared_->limits), self_(::getuid()),
          budget_(std::make_shared<LineBudget>(limits_.unfinishedLineBytes)) {}

    /// Serves until the server closes, then closes every connection and the listener.
    void run() {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(shared_->lock);
                if (shared_->closed)
                    break;
            }
            const Clock::time_point now = Clock::now();
            if (acceptPausedUntil_ && now >= *acceptPausedUntil_)
                acceptPausedUntil_.reset();
            enforceLimits(now);
            const bool accepting = !acceptPausedUntil_;
            int ready = poll(now, accepting);
            if (ready < 0 && errno != EINTR) {
                shared_->log(std::string("poll: ") + std::strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (ready <= 0)
                continue;
            if (polled_[0].revents & POLLIN) {
                char bytes[256];
                while (::read(shared_->wake[0], bytes, sizeof(bytes)) > 0) {
                }
            }
            std::vector<std::uint64_t> answered = deliverReplies();
            serveReady(accepting, answered);
            // A client may send its next request before the reply to the last: what it sent
            // waits in the connection's buffer, where poll does not see it.
            for (std::uint64_t id : answered) {
                auto at = connections_.find(id);
                if (at != connections_.end() && !at->second.busy && at->second.out.empty() &&
                    !readRequest(id, at->second))
                    drop(at);
            }
            if (accepting && (polled_[1].revents & POLLIN))
                acceptClients();
        }
        for (auto& [id, c] : connections_)
            c.socket->close();
        connections_.clear();
        shared_->open.store(0);
        shared_->listener->close();
    }

private:
    struct Connection {
        std::shared_ptr<LineSocket> socket;
        bool busy = false;       // a request of it runs on a worker
        std::string out;         // the reply being written
        std::size_t written = 0; // of out
        Clock::time_point outSince;
        Clock::time_point active; // when it connected or was last answered
        bool asked = false;       // it sent a request
        bool closeAfterWrite = false;
    };
    using Connections = std::map<std::uint64_t, Connection>;

    void drop(Connections::iterator at) {
        at->second.socket->close();
        connections_.erase(at);
        shared_->open.store(connections_.size());
    }

    /// Writes what it can of the reply; false when the connection ended.
    static bool flush(Connection& connection) {
        while (connection.written < connection.out.size()) {
            ssize_t n =
                ::send(connection.socket->fd(), connection.out.data() + connection.written,
                       connection.out.size() - connection.written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n < 0)
                return false;
            connection.written += static_cast<std::size_t>(n);
        }
        connection.out.clear();
        connection.written = 0;
        connection.active = Clock::now();
        return !connection.closeAfterWrite;
    }

    static void tell(Connection& connection, const std::string& message) {
        // A line past a limit cannot be resynchronised (its rest would read as new lines), so
        // the connection ends; the client is told why instead of seeing a bare close.
        connection.out = ControlServerParts::errorLine("bad_request", message) + "\n";
        connection.written = 0;
        connection.outSince = Clock::now();
        connection.closeAfterWrite = true;
    }

    /// Reads the connection's next request, if a whole one has come; false when it ended.
    bool readRequest(std::uint64_t id, Connection& connection) {
        try {
            std::optional<std::string> line = connection.socket->readLine();
            if (!line)
                return false;
            connection.busy = true;
            connection.asked = true;
            {
                std::lock_guard<std::mutex> guard(shared_->lock);
                shared_->jobs.push_back({id, std::move(*line)});
            }
            shared_->jobReady.notify_one();
            return true;
        } catch (const SocketError& error) {
            if (error.kind() != SocketError::Kind::io)
                return false;
            switch (error.code()) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return true;
            case EMSGSIZE:
                tell(connection, "line too long");
                break;
            case ETIMEDOUT:
                tell(connection, "line not finished within " +
                                     ControlServerParts::secondsText(limits_.lineTimeout) +
                                     " seconds");
                break;
            case ENOBUFS:
                tell(connection, "too much unfinished input on the app's control connections; "
                                 "send the line again later");
                break;
            default:
                return false;
            }
            return flush(connection);
        } catch (const std::exception&) {
            return false;
        }
    }

    bool closeIdlest() {
        auto idlest = connections_.end();
        const Clock::time_point now = Clock::now();
        for (auto at = connections_.begin(); at != connections_.end(); ++at) {
            const Connection& c = at->second;
            if (c.busy || !c.out.empty() || c.socket->pendingBytes() > 0)
                continue;
            // A request already sent waits in the socket until this thread reads it: its
            // connection is not idle, and closing it would leave the client without a byte.
            int unread = 0;
            if (::ioctl(c.socket->fd(), FIONREAD, &unread) != 0 || unread > 0)
                continue;
            // A connection answered a moment ago is in use: in a burst, newcomers are told the
            // cap rather than each taking the place of the one answered before it. So is one
            // opened a moment ago: its client writes its request right after connecting, and
            // it may not have reached the socket yet.
            if (now - c.active < ControlServerParts::seconds(answeredInUse))
                continue;
            if (idlest == connections_.end() ||
                std::max(c.active, c.socket->lastReceived()) <
                    std::max(idlest->second.active, idlest->second.socket->lastReceived()))
                idlest = at;
        }
        if (idlest == connections_.end())
            return false;
        drop(idlest);
        return true;
    }

    void acceptClients() {
        using ControlServerParts::errorLine;
        for (;;) {
            std::shared_ptr<LineSocket> client;
            try {
                client = shared_->listener->accept();
            } catch (const SocketError& error) {
                if (error.exhausted()) {
                    // Out of descriptors: say so once per episode and leave the listener alone
                    // for a moment instead of spinning on the same failure; the connection waits
                    // in the backlog until descriptors come back.
                    if (!loggedExhaustion_)
                        shared_->log(std::string("accept: ") + error.what());
                    loggedExhaustion_ = true;
                    acceptPausedUntil_ =
                        Clock::now() + ControlServerParts::seconds(limits_.acceptBackOff);
                }
                return;
            }
            loggedExhaustion_ = false;
            if (client->peerUser() != self_ || !ControlServerParts::nonBlocking(client->fd())) {
                client->close();
                continue;
            }
            if (connections_.size() >= limits_.connections && !closeIdlest()) {
                std::string line =
                    errorLine("failed", "too many connections (at most " +
                                            std::to_string(limits_.connections) + ")") +
                    "\n";
                (void)!::send(client->fd(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                client->close();
                continue;
            }
            client->setBudget(budget_);
            client->setLineTimeLimit(limits_.lineTimeout);
            Connection connection;
            connection.socket = std::move(client);
            connection.active = Clock::now();
            connections_.emplace(nextID_++, std::move(connection));
            shared_->open.store(connections_.size());
        }
    }

    /// The limits, checked on every pass (a pass comes at least every quarter of the shortest
    /// one).
    void enforceLimits(Clock::time_point now) {
        using ControlServerParts::seconds;
        for (auto at = connections_.begin(); at != connections_.end();) {
            Connection& c = at->second;
            bool end = false;
            if (!c.out.empty()) {
                end = now - c.outSince > seconds(writeTimeout);
            } else if (!c.busy) {
                if (auto begun = c.socket->pendingSince()) {
                    if (now - *begun > seconds(limits_.lineTimeout)) {
                        tell(c, "line not finished within " +
                                    ControlServerParts::secondsText(limits_.lineTimeout) +
                                    " seconds");
                        end = !flush(c);
                    }
                } else if (now - std::max(c.active, c.socket->lastReceived()) >
                           seconds(limits_.idleTimeout)) {
                    end = true;
                }
            }
            if (end) {
                auto gone = at++;
                drop(gone);
            } else {
                ++at;
            }
        }
    }

    /// Waits for the wake pipe, the listener (while accepting) and each connection that has a
    /// reply to write or may send a request; poll's result.
    int poll(Clock::time_point now, bool accepting) {
        polled_.clear();
        polledIDs_.clear();
        polled_.push_back({shared_->wake[0], POLLIN, 0});
        polledIDs_.push_back(0);
        if (accepting) {
            polled_.push_back({shared_->listener->fd(), POLLIN, 0});
            polledIDs_.push_back(0);
        }
        for (const auto& [id, c] : connections_) {
            short events = !c.out.empty() ? POLLOUT : (c.busy ? 0 : POLLIN);
            if (events == 0)
                continue;
            polled_.push_back({c.socket->fd(), events, 0});
            polledIDs_.push_back(id);
        }
        double shortest = std::min({limits_.idleTimeout, limits_.lineTimeout, writeTimeout});
        int timeout = static_cast<int>(std::clamp(shortest / 4, 0.02, 1.0) * 1000);
        if (acceptPausedUntil_)
            timeout = std::min<int>(
                timeout, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              *acceptPausedUntil_ - now)
                                              .count()) +
                             1);
        return ::poll(polled_.data(), polled_.size(), std::max(timeout, 1));
    }

    /// Starts writing the replies the workers finished; the connections whose reply went out
    /// whole.
    std::vector<std::uint64_t> deliverReplies() {
        std::deque<Shared::Done> finished;
        {
            std::lock_guard<std::mutex> guard(shared_->lock);
            finished.swap(shared_->finished);
        }
        std::vector<std::uint64_t> answered;
        for (Shared::Done& done : finished) {
            auto at = connections_.find(done.connection);
            if (at == connections_.end())
                continue;
            Connection& c = at->second;
            c.busy = false;
            if (done.close) {
                drop(at);
                continue;
            }
            c.out = std::move(done.reply);
            c.out.push_back('\n');
            c.written = 0;
            c.outSince = Clock::now();
            if (!flush(c))
                drop(at);
            else if (c.out.empty())
                answered.push_back(done.connection);
        }
        return answered;
    }

    /// Writes to and reads from the connections poll found ready; adds those whose reply went
    /// out whole to `answered`.
    void serveReady(bool accepting, std::vector<std::uint64_t>& answered) {
        for (std::size_t i = accepting ? 2 : 1; i < polled_.size(); ++i) {
            if (polled_[i].revents == 0)
                continue;
            auto at = connections_.find(polledIDs_[i]);
            if (at == connections_.end())
                continue;
            Connection& c = at->second;
            bool alive = true;
            if (!c.out.empty()) {
                alive = flush(c);
                if (alive && c.out.empty())
                    answered.push_back(polledIDs_[i]);
            } else if (!c.busy) {
                alive = readRequest(polledIDs_[i], c);
            }
            if (!alive)
                drop(at);
        }
    }

    std::shared_ptr<Shared> shared_;
    const Limits limits_;
    const uid_t self_;
    Connections connections_;
    std::uint64_t nextID_ = 1;
    std::shared_ptr<LineBudget> budget_;
    std::optional<Clock::time_point> acceptPausedUntil_;
    bool loggedExhaustion_ = false;
    std::vector<pollfd> polled_;
    std::vector<std::uint64_t> polledIDs_;
};

void ControlServer::ioLoop(std::shared_ptr<Shared> shared) {
    IoLoop(std::move(shared)).run();
}

} // namespace tolvan
