// The machine manager's SSH tunnels: for each machine reached over SSH, the forward of its
// daemon's socket to one of this app's (or, for a key that runs a command of its own there, a
// relay that carries every connection through a session of that command), supervised on a thread
// of its own, started again when it ends, and what ssh said of it kept in the tunnel's log.

#include "app/shell/MachineManager.hpp"

#include "core/daemon/TolvanPaths.hpp"
#include "platform/Files.hpp"
#include "platform/ThreadName.hpp"

#include "app/ssh/SSHChild.hpp"
#include "app/ssh/TunnelOpener.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tolvan {

namespace MachineManagerParts {

/// A tunnel's log as ssh's standard error fills it: emptied at the first bytes, then the first
/// headBytes as they come and only the latest tailBytes after them (rewritten at most once a
/// second), so that a far side that floods standard error cannot fill the disk, while the closing
/// lines, which say why the tunnel ended, are always at its end.
class TunnelLog {
public:
    static constexpr std::size_t headBytes = 16 * 1024;
    static constexpr std::size_t tailBytes = 16 * 1024;

    explicit TunnelLog(std::string path) : path_(std::move(path)) {}
    ~TunnelLog() {
        if (dirty_)
            flush();
        if (fd_ >= 0)
            ::close(fd_);
    }
    TunnelLog(const TunnelLog&) = delete;
    TunnelLog& operator=(const TunnelLog&) = delete;

    void append(std::string_view bytes) {
        if (bytes.empty())
            return;
        if (!opened_) {
            opened_ = true;
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(path_).parent_path(),
                                                ignored);
            fd_ =
                ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        }
        if (head_ < headBytes) {
            std::string_view first = bytes.substr(0, headBytes - head_);
            if (fd_ >= 0) {
                [[maybe_unused]] ssize_t n =
                    ::pwrite(fd_, first.data(), first.size(), static_cast<off_t>(head_));
            }
            head_ += first.size();
            headEndsLine_ = first.back() == '\n';
            bytes.remove_prefix(first.size());
        }
        if (bytes.empty())
            return;
        tail_.append(bytes);
        if (tail_.size() > tailBytes) {
            std::size_t cut = tail_.size() - tailBytes;
            // The kept part starts at a line's start.
            std::size_t line = tail_.find('\n', cut);
            cut = line == std::string::npos ? cut : line + 1;
            dropped_ += cut;
            tail_.erase(0, cut);
        }
        dirty_ = true;
        auto now = std::chrono::steady_clock::now();
        if (now - flushed_ >= std::chrono::seconds(1))
            flush();
    }
    /// Whether some of what was appended has not reached the file yet.
    bool unsaid() const { return dirty_; }
    /// Called when ssh has been quiet a while: what it said last reaches the file.
    void quiet() {
        if (dirty_)
            flush();
    }

private:
    void flush() {
        dirty_ = false;
        flushed_ = std::chrono::steady_clock::now();
        if (fd_ < 0)
            return;
        std::string after = headEndsLine_ ? "" : "\n";
        if (dropped_ > 0)
            after += "[" + std::to_string(dropped_) + " bytes of ssh's messages left out]\n";
        after += tail_;
        [[maybe_unused]] int truncated = ::ftruncate(fd_, static_cast<off_t>(head_));
        [[maybe_unused]] ssize_t n =
            ::pwrite(fd_, after.data(), after.size(), static_cast<off_t>(head_));
    }

    std::string path_;
    int fd_ = -1;
    bool opened_ = false;
    std::size_t head_ = 0;
    bool headEndsLine_ = true;
    std::string tail_;
    std::size_t dropped_ = 0;
    bool dirty_ = false;
    std::chrono::steady_clock::time_point flushed_{};
};

/// Adds the line that says the link ended and the machine is asked again to a tunnel's log.
void noteAskedAgain(const std::string& log) {
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    const std::string line = std::string(SystemSSH::askedAgainLine) + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

/// A pipe that wakes the threads that poll its reading end: once a byte is written, for good
/// (the byte is never read), or each time when `drain` is called after the wake.
class WakePipe {
public:
    WakePipe() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~WakePipe() {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    int fd() const { return fds_[0]; }
    void wake() {
        if (fds_[1] < 0)
            return;
        [[maybe_unused]] ssize_t n = ::write(fds_[1], "x", 1);
    }
    void drain() {
        char bytes[64];
        while (fds_[0] >= 0 && ::read(fds_[0], bytes, sizeof bytes) > 0) {
        }
    }

private:
    int fds_[2] = {-1, -1};
};

/// The tunnel of a machine whose key runs a command of its own there (`tolvand bridge`, as the
/// key for this app usually does), which answers nothing to the home lookup: no forward can be
/// aimed at a daemon socket whose folder is not known, so the tunnel's socket is served here, and
/// every connection to it is carried by an ssh session of its own, whose command the key decides
/// (each session logs in anew: a key changed meanwhile is met as it is now).
/// Why a session that did not link ended goes to the tunnel's log before its connection is
/// closed, so the link that ended reads it at once: ssh's words, or, for a command that printed
/// something else than a daemon's lines or nothing at all, that the key's command is not the
/// bridge. Nothing polls: the threads sleep until a connection, bytes, a session's end or the
/// relay's end wakes them.
class BridgeRelay {
public:
    /// `failed` is called, on a thread of the relay's, for each session that ended without
    /// linking while its link was still there.
    BridgeRelay(std::string socket, std::string ssh, std::string target,
                std::function<void()> failed)
        : socket_(std::move(socket)), ssh_(std::move(ssh)), target_(std::move(target)),
          stop_(std::make_shared<Stop>()) {
        stop_->failed = std::move(failed);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (listener_ < 0 || socket_.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
        ::unlink(socket_.c_str());
        const mode_t old = ::umask(0177); // this user's only
        const bool bound =
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0;
        ::umask(old);
        if (!bound) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        thread_ = std::thread(&BridgeRelay::run, this);
    }
    ~BridgeRelay() {
        stop_->stopping.store(true);
        stop_->pipe.wake();
        if (thread_.joinable())
            thread_.join();
        // The carrying sessions see the end at once and end their ssh: none is left running
        // past the relay, nor touching what the process does next.
        std::unique_lock<std::mutex> guard(stop_->lock);
        stop_->carriersDone.wait_for(guard, std::chrono::seconds(10),
                                     [&] { return stop_->carriers == 0; });
        if (listener_ >= 0) {
            ::close(listener_);
            ::unlink(socket_.c_str());
        }
    }
    BridgeRelay(const BridgeRelay&) = delete;
    BridgeRelay& operator=(const BridgeRelay&) = delete;

private:
    /// The relay's end, which its carrying threads may outlive by a moment.
    struct Stop {
        std::atomic<bool> stopping{false};
        WakePipe pipe; // written once, at the end
        std::function<void()> failed;
        /// When a session that carried a link was last closed under it (steady clock ticks).
        std::atomic<std::chrono::steady_clock::rep> cut{0};
        std::mutex lock;
        std::condition_variable carriersDone;
        int carriers = 0; // lock: carrying threads not yet ended
    };

    /// Counts a carrying thread for as long as it lives.
    class Carrier {
    public:
        explicit Carrier(std::shared_ptr<Stop> stop) : stop_(std::move(stop)) {}
        ~Carrier() {
            {
                std::lock_guard<std::mutex> guard(stop_->lock);
                --stop_->carriers;
            }
            stop_->carriersDone.notify_all();
        }
        Carrier(const Carrier&) = delete;
        Carrier& operator=(const Carrier&) = delete;

    private:
        std::shared_ptr<Stop> stop_;
    };

    void run() {
        nameThisThread("tolvan.relay");
        while (!stop_->stopping.load()) {
            pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_->pipe.fd(), POLLIN, 0}};
            if (::poll(ready, 2, -1) <= 0 || ready[1].revents != 0)
                continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(stop_->lock);
                ++stop_->carriers;
            }
            try {
                std::thread(carry, fd, socket_, ssh_, target_, stop_).detach();
            } catch (const std::system_error&) {
                Carrier uncounted(stop_);
                ::close(fd);
            }
        }
    }

    /// Carries one connection through an ssh session until either side ends it.
    static void carry(int fd, std::string socket, std::string ssh, std::string target,
                      std::shared_ptr<Stop> stop) {
        Carrier counted(stop);
        nameThisThread("tolvan.carry");
        // A daemon's lines start with "{": anything else is what another command printed, which
        // the link is not given.
        std::atomic<int> first{-1};
        std::atomic<bool> refused{false};
        WakePipe ended; // the session's output ended, or it printed something else
        std::optional<SSHChild> child;
        try {
            child.emplace(ssh,
                          std::vector<std::string>{
                              "-T", "-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "-o",
                              SystemSSH::aliveInterval, "-o", SystemSSH::aliveCountMax, "--",
                              target, ".local/bin/tolvand bridge"},
                          true, [&](std::string_view bytes) {
                              if (bytes.empty()) {
                                  ended.wake();
                                  return;
                              }
                              if (first.load() < 0)
                                  first.store(static_cast<unsigned char>(bytes.front()));
                              if (first.load() != '{') {
                                  if (!refused.exchange(true))
                                      ended.wake();
                                  return;
                              }
                              while (!bytes.empty()) {
                                  ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                                  if (n < 0 && errno == EINTR)
                                      continue;
                                  if (n <= 0)
                                      return;
                                  bytes.remove_prefix(static_cast<std::size_t>(n));
                              }
                          });
        } catch (const std::exception&) {
            ::close(fd);
            return;
        }
        char buffer[16384];
        bool inputOpen = true;
        std::chrono::steady_clock::time_point closed;
        for (;;) {
            // The session ends with its input; a command that goes on once the link went (a
            // bridge whose daemon keeps the connection) is ended after a while, so none are left
            // behind.
            int wait = -1;
            if (!inputOpen) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    closed + std::chrono::seconds(5) - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    child->terminate();
                    break;
                }
                wait = static_cast<int>(left.count());
            }
            pollfd ready[3] = {{inputOpen ? fd : -1, POLLIN, 0},
                               {ended.fd(), POLLIN, 0},
                               {stop->pipe.fd(), POLLIN, 0}};
            int n = ::poll(ready, 3, wait);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || ready[1].revents != 0 || ready[2].revents != 0)
                break;
            if (n == 0 || ready[0].revents == 0)
                continue;
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            try {
                if (got > 0) {
                    child->write(std::string_view(buffer, static_cast<std::size_t>(got)));
                    continue;
                }
            } catch (const std::exception&) {
            }
            // The link went: so does the session.
            inputOpen = false;
            closed = std::chrono::steady_clock::now();
            child->closeInput();
        }
        const bool stopping = stop->stopping.load();
        if (stopping || refused.load())
            child->terminate();
        // The output has ended: the session goes within moments (ssh leaves with its channel).
        for (int i = 0; i < 500 && child->running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child->terminate();
        child->wait();
        child->waitForOutputEnd(5);
        std::string errors = child->errors();
        child.reset();
        if (!stopping && first.load() != '{' && inputOpen) {
            // The session ended before the link did, and carried none of a daemon's lines: a
            // command that printed something else, or nothing at all, is not the bridge, unless
            // ssh said why (a refused key, a bridge that cannot reach its daemon).
            std::vector<std::string> lines = SystemSSH::closingLines(errors, 2);
            const bool said =
                !lines.empty() &&
                SystemSSH::sentence(lines.back(), lines.size() > 1 ? lines.front() : "", target);
            if (refused.load() || !said)
                errors += std::string(SystemSSH::ownCommandLine) + "\n";
        }
        // A session that carried the link and whose connection was closed under it says how
        // the link ended, not why the machine cannot be reached now: the next session finds
        // that.
        // So does, for a few seconds after, a session the server dropped as it was made: the
        // server going away drops a session or two before it stops taking them.
        if (!stopping && inputOpen) {
            std::vector<std::string> lines = SystemSSH::closingLines(errors, 1);
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            const bool linked = first.load() == '{';
            if (!lines.empty() && linked && SystemSSH::saysLinkCut(lines.back())) {
                stop->cut.store(now);
                errors += std::string(SystemSSH::askedAgainLine) + "\n";
            } else if (!lines.empty() && !linked && SystemSSH::saysConnectionClosed(lines.back()) &&
                       stop->cut.load() != 0 &&
                       std::chrono::steady_clock::duration(now - stop->cut.load()) <
                           std::chrono::seconds(10)) {
                errors += std::string(SystemSSH::askedAgainLine) + "\n";
            }
        }
        // The link that ended reads why from the log, written before the link is closed. No end
        // is noted: the link ended with the session, and an end noted would have it try again at
        // once, and again.
        if (!stopping && errors.find_first_not_of(" \t\r\n") != std::string::npos) {
            TunnelLog written(TunnelOpener::logPath(socket));
            written.append(errors);
        }
        ::close(fd);
        if (!stopping && first.load() != '{' && inputOpen && stop->failed)
            stop->failed();
    }

    std::string socket_;
    std::string ssh_;
    std::string target_;
    std::shared_ptr<Stop> stop_;
    int listener_ = -1;
    std::thread thread_;
};
} // namespace MachineManagerParts

using MachineManagerParts::BridgeRelay;
using MachineManagerParts::TunnelLog;

/// The tunnels' shared state: their supervising threads hold it, never the manager.
struct MachineManager::Tunnels {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;                                      // lock
    std::map<std::string, std::shared_ptr<Process>> processes;  // lock
    std::map<std::string, double> retryDelay;                   // lock
    std::string ssh = "/usr/bin/ssh";                           // lock
    std::set<std::string> bare;                                 // lock: sessions end at once
    std::map<std::string, std::shared_ptr<BridgeRelay>> relays; // lock: keys with a command
    std::map<std::string, unsigned long> relayFailures;         // lock: sessions that did not link
};

std::shared_ptr<MachineManager::Tunnels> MachineManager::newTunnels() {
    return std::make_shared<Tunnels>();
}

void MachineManager::stopTunnels() {
    // Tunnels: their threads see the stop, reap their ssh and start nothing new.
    std::map<std::string, std::shared_ptr<Process>> tunnels;
    std::map<std::string, std::shared_ptr<BridgeRelay>> relays;
    {
        std::lock_guard<std::mutex> guard(tunnels_->lock);
        tunnels_->stopping = true;
        tunnels = std::move(tunnels_->processes);
        relays = std::move(tunnels_->relays);
    }
    tunnels_->wake.notify_all();
    for (auto& [label, process] : tunnels)
        process->terminate();
    relays.clear();
}

double MachineManager::tunnelRestartDelay(double ranSeconds, std::optional<double> previous) {
    if (ranSeconds > 60)
        return 2;
    return previous ? std::min(*previous * 2, maxRestartDelay) : 4.0;
}

std::string MachineManager::tunnelSocket(const std::string& label) {
    std::string name;
    for (unsigned char c : label)
        name += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return TolvanPaths::directory() + "/machines/" + name + ".sock";
}

std::vector<std::string> MachineManager::tunnelArguments(const std::string& socket,
                                                         const std::string& remoteSocket,
                                                         const std::string& target, bool session) {
    // A session rather than a bare forward (-N): ssh and sshd send at once (no Nagle) only on a
    // connection that carries a session. On a bare forward sshd held the last part of each
    // snapshot line until this end acknowledged the part before, which a delayed
    // acknowledgement put off by 40 ms on about half the changes. The command reads its input,
    // held by this app, to the end: it ends with the tunnel. A bare forward is left for a key
    // whose server forces a command of its own, which would end the tunnel with it.
    std::vector<std::string> arguments = {"-T",
                                          "-o",
                                          "BatchMode=yes",
                                          "-o",
                                          "ExitOnForwardFailure=yes",
                                          "-o",
                                          "StreamLocalBindUnlink=yes",
                                          "-o",
                                          SystemSSH::aliveInterval,
                                          "-o",
                                          SystemSSH::aliveCountMax,
                                          "-o",
                                          "ConnectTimeout=8",
                                          "-L",
                                          socket + ":" + remoteSocket,
                                          "--",
                                          target};
    if (session)
        arguments.push_back("cat >/dev/null");
    else
        arguments.insert(arguments.begin(), "-N");
    return arguments;
}

void MachineManager::killStaleTunnels() {
    // An earlier app's tunnels, bare forwards included.
    run("/usr/bin/pkill",
        {"-f", "^/usr/bin/ssh (-N )?-T .* -L " + TolvanPaths::directory() + "/machines/"});
}

std::optional<std::string> MachineManager::remoteHome(const std::shared_ptr<Tunnels>& tunnels,
                                                      const std::string& target,
                                                      const std::string& log, bool* ownCommand) {
    // Asked at every start, never kept: the key the machine takes may have changed since the
    // last (one forced to `tolvand bridge` now, where a plain one answered before), and the road
    // is chosen for the key as it is now.
    std::string ssh;
    {
        std::lock_guard<std::mutex> guard(tunnels->lock);
        ssh = tunnels->ssh;
    }
    std::string output;
    int status = -1;
    bool lingered = false;
    std::string errors;
    try {
        SSHChild lookup(
            ssh, {"-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "--", target, "echo $HOME"},
            false, [&output](std::string_view bytes) {
                if (output.size() < 4096)
                    output.append(bytes);
            });
        // `echo $HOME` ends at once; a lookup that goes on has logged in and runs something
        // else (a key's own command such as `tolvand bridge`, which waits for its daemon).
        const auto limit = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(homeLookupLimit));
        while (lookup.running() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lingered = lookup.running();
        if (lingered)
            lookup.terminate();
        status = lookup.wait();
        lookup.waitForOutputEnd(5);
        errors = lookup.errors();
    } catch (const std::exception& error) {
        errors = std::string("cannot run ssh: ") + error.what() + "\n";
    }
    // A lookup that failed (the machine asleep, its key not trusted yet) is not kept: the next
    // start asks again, and no tunnel is made meanwhile, since one forwarding to "~" would never
    // reach the daemon (sshd does not expand it). What ssh said is the machine's reason.
    std::optional<std::string> home =
        remoteHomeOf(status == 0 ? std::optional<std::string>(output) : std::nullopt);
    if (!home && (status == 0 || lingered) && ownCommand) {
        // The login worked and ran something else: the key's own command, which the tunnel
        // then uses. The log keeps what the relay's last session said, which is why the
        // machine is not linked while that holds.
        *ownCommand = true;
        return std::nullopt;
    }
    if (!home) {
        if (status == 0 && errors.find_first_not_of(" \t\r\n") == std::string::npos)
            errors = "the home folder on " + target +
                     " cannot be read: it answered `echo $HOME` with no folder\n";
        TunnelLog written(log);
        written.append(errors);
        return std::nullopt;
    }
    // The machine answered: an earlier attempt's reason no longer holds.
    ::truncate(log.c_str(), 0);
    return home;
}

std::string MachineManager::forwardCheck(const std::string& ssh, const std::string& target,
                                         const std::string& home) {
    const std::string command =
        SystemSSH::forwardCheck(home + "/.local/bin/tolvand", home + "/" + remoteSocket);
    std::string output;
    try {
        SSHChild asked(ssh,
                       {"-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "--", target, command},
                       false, [&output](std::string_view bytes) {
                           if (output.size() < 4096)
                               output.append(bytes);
                       });
        // A daemon that takes the bridge's connection and never lets it go answers nothing.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (asked.running() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (asked.running())
            asked.terminate();
        if (asked.wait() != 0)
            return TunnelOpener::checkLine(std::nullopt, home);
        asked.waitForOutputEnd(5);
    } catch (const std::exception&) {
        return TunnelOpener::checkLine(std::nullopt, home);
    }
    // A key whose server forces a command of its own answers something else: not known.
    return TunnelOpener::checkLine(SystemSSH::installAnswer(output), home,
                                   SystemSSH::forwardCheckAnswers(output));
}

std::optional<Endpoint> MachineManager::startTunnel(const MachineLink& link) {
    return startTunnel(tunnels_, link);
}

std::function<std::optional<Endpoint>(const MachineLink&)> MachineManager::tunnelStarter() const {
    return [tunnels = tunnels_](const MachineLink& link) { return startTunnel(tunnels, link); };
}

void MachineManager::setSSHProgram(std::string program) {
    std::lock_guard<std::mutex> guard(tunnels_->lock);
    tunnels_->ssh = std::move(program);
}

std::optional<Endpoint> MachineManager::startTunnel(const std::shared_ptr<Tunnels>& tunnels,
                                                    const MachineLink& link) {
    std::string target = sshTarget(link.target);
    {
        std::lock_guard<std::mutex> guard(tunnels->lock);
        if (tunnels->stopping)
            return std::nullopt;
    }
    if (!usableTarget(target))
        return std::nullopt;
    std::string socket = tunnelSocket(link.label);
    Endpoint endpoint{Endpoints::Ssh{target, remoteSocket, socket}};
    Launch launch = launchTunnel(tunnels, link);
    if (launch.retry)
        std::thread(superviseTunnel, tunnels, link, std::move(launch)).detach();
    return endpoint;
}

MachineManager::Launch MachineManager::launchTunnel(const std::shared_ptr<Tunnels>& tunnels,
                                                    const MachineLink& link) {
    std::string target = sshTarget(link.target);
    std::string socket = tunnelSocket(link.label);
    const std::string log = TunnelOpener::logPath(socket);
    Launch launch;
    launch.started = std::chrono::steady_clock::now();
    bool ownCommand = false;
    std::optional<std::string> home = remoteHome(tunnels, target, log, &ownCommand);
    if (ownCommand) {
        // The key's own command carries each link: the relay serves the socket until one of its
        // sessions fails to link, when the road is chosen again for the key as it is then.
        std::lock_guard<std::mutex> guard(tunnels->lock);
        if (tunnels->stopping) {
            launch.retry = false;
            return launch;
        }
        if (!tunnels->relays.contains(link.label)) {
            try {
                createDirectories(TolvanPaths::directory() + "/machines", 0700);
            } catch (const std::exception&) {
            }
            tunnels->relays[link.label] = std::make_shared<BridgeRelay>(
                socket, tunnels->ssh, target,
                [watched = std::weak_ptr<Tunnels>(tunnels), label = link.label] {
                    if (std::shared_ptr<Tunnels> tunnels = watched.lock()) {
                        {
                            std::lock_guard<std::mutex> guard(tunnels->lock);
                            ++tunnels->relayFailures[label];
                        }
                        tunnels->wake.notify_all();
                    }
                });
        }
        launch.relayed = true;
        launch.relayFailures = tunnels->relayFailures[link.label];
        return launch;
    }
    // The road is a forward now, or none yet: a relay of an earlier key goes.
    std::shared_ptr<BridgeRelay> relay;
    {
        std::lock_guard<std::mutex> guard(tunnels->lock);
        if (auto found = tunnels->relays.find(link.label); found != tunnels->relays.end()) {
            relay = std::move(found->second);
            tunnels->relays.erase(found);
        }
    }
    relay.reset();
    if (!home) {
        TunnelOpener::noteEnd(socket);
        return launch; // asked again at the next start
    }
    launch.home = *home;
    try {
        createDirectories(TolvanPaths::directory() + "/machines", 0700);
    } catch (const std::exception&) {
    }
    std::lock_guard<std::mutex> guard(tunnels->lock);
    if (tunnels->stopping) {
        launch.retry = false;
        return launch;
    }
    launch.session = !tunnels->bare.contains(link.label);
    std::vector<std::string> arguments =
        tunnelArguments(socket, *home + "/" + remoteSocket, target, launch.session);
    auto process = std::make_shared<Process>(tunnels->ssh, arguments);
    process->setStandardOutput(Process::Output::null);
    process->setStandardError(Process::Output::pipe);
    // The session's command reads this input to its end, which comes when the tunnel's ssh goes
    // (or this app, however it ends): the command never outlives the tunnel.
    process->setStandardInput(Process::Input::held);
    launch.started = std::chrono::steady_clock::now();
    try {
        process->start();
    } catch (const std::exception&) {
        launch.retry = false; // ssh cannot run: nothing to restart
        return launch;
    }
    tunnels->processes[link.label] = process;
    launch.process = std::move(process);
    return launch;
}

void MachineManager::superviseTunnel(std::shared_ptr<Tunnels> tunnels, MachineLink link,
                                     Launch launch) {
    nameThisThread("tolvan.tunnel");
    const std::string socket = tunnelSocket(link.label);
    const std::string log = TunnelOpener::logPath(socket);
    for (;;) {
        if (launch.relayed) {
            // The relay carries the links until one of its sessions fails to: the road is chosen
            // again then, at once, for the key as it is.
            std::unique_lock<std::mutex> guard(tunnels->lock);
            tunnels->wake.wait(guard, [&] {
                return tunnels->stopping ||
                       tunnels->relayFailures[link.label] != launch.relayFailures;
            });
            if (tunnels->stopping)
                return;
            guard.unlock();
            launch = launchTunnel(tunnels, link);
            if (!launch.retry)
                return;
            continue;
        }
        double ran = 0;
        bool sessionEndedAtOnce = false;
        if (launch.process) {
            // A refused forward (nothing listens on the machine's daemon socket) is followed by
            // a check there, on a thread of its own, whose finding goes to the log after it; the
            // check wakes this thread when it has found.
            struct Check {
                std::mutex lock;
                bool running = false;               // lock
                std::optional<std::string> finding; // lock
                MachineManagerParts::WakePipe found;
            };
            auto check = std::make_shared<Check>();
            std::string ssh;
            {
                std::lock_guard<std::mutex> guard(tunnels->lock);
                ssh = tunnels->ssh;
            }
            auto startCheck = [&] {
                std::lock_guard<std::mutex> guard(check->lock);
                if (check->running)
                    return;
                check->running = true;
                std::thread([check, ssh, target = sshTarget(link.target), home = launch.home] {
                    nameThisThread("tolvan.check");
                    std::string line = forwardCheck(ssh, target, home);
                    std::lock_guard<std::mutex> guard(check->lock);
                    check->running = false;
                    check->finding = line + "\n";
                    check->found.wake();
                }).detach();
            };
            auto takeFinding = [&]() -> std::optional<std::string> {
                check->found.drain();
                std::lock_guard<std::mutex> guard(check->lock);
                return std::exchange(check->finding, std::nullopt);
            };
            // ssh's complaints go to the tunnel's log until it ends. The log is emptied only
            // when this run has something to say: until then it keeps the last attempt's words,
            // which the machine shows as the reason it cannot be reached. Standard error is read
            // when it has bytes, or ends with ssh: a tunnel at rest wakes nobody.
            {
                TunnelLog written(log);
                char buffer[4096];
                for (;;) {
                    // A tenth of a second of quiet after ssh said something puts its last words
                    // in the log: a link that failed reads them from there at once (a flood is
                    // still written once a second).
                    pollfd ready[2] = {{launch.process->errorFD(), POLLIN, 0},
                                       {check->found.fd(), POLLIN, 0}};
                    const int polled = ::poll(ready, 2, written.unsaid() ? 100 : -1);
                    if (polled < 0 && errno == EINTR)
                        continue;
                    if (polled == 0) {
                        written.quiet();
                        continue;
                    }
                    if (ready[1].revents != 0) {
                        if (std::optional<std::string> finding = takeFinding())
                            written.append(*finding);
                        written.quiet();
                    }
                    if (polled > 0 && ready[0].revents == 0)
                        continue;
                    ssize_t n = ::read(launch.process->errorFD(), buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    std::string_view bytes(buffer, static_cast<std::size_t>(n));
                    written.append(bytes);
                    if (bytes.find("open failed") != std::string_view::npos)
                        startCheck();
                }
                // A finding that came as ssh ended still belongs to this run.
                if (std::optional<std::string> finding = takeFinding())
                    written.append(*finding);
            }
            const int status = launch.process->wait();
            ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - launch.started)
                      .count();
            // ssh ends with 255 when the connection failed or broke; any other status is the
            // session's command's own. A command that ended within moments is not the one the
            // tunnel asked for (a key whose server forces its own): a bare forward is not
            // ended by it.
            sessionEndedAtOnce = launch.session && status != 255 && ran < sessionGrace;
            // A connection that carried the link and was closed under it (the server restarted,
            // a relay on the way cut it, the network went) says how the link ended, not why the
            // machine cannot be reached now: the next attempt finds that, and until it does the
            // machine is not said to have closed the connection.
            if (status == 255)
                if (std::optional<std::string> last = TunnelOpener::lastComplaint(log);
                    last && SystemSSH::saysLinkCut(*last))
                    MachineManagerParts::noteAskedAgain(log);
            TunnelOpener::noteEnd(socket);
        }
        std::unique_lock<std::mutex> guard(tunnels->lock);
        if (tunnels->stopping)
            return;
        double delay = 0;
        if (sessionEndedAtOnce) {
            tunnels->bare.insert(link.label);
        } else {
            auto previous = tunnels->retryDelay.find(link.label);
            delay = tunnelRestartDelay(ran, previous == tunnels->retryDelay.end()
                                                ? std::nullopt
                                                : std::optional<double>(previous->second));
            tunnels->retryDelay[link.label] = delay;
        }
        tunnels->wake.wait_for(guard, std::chrono::duration<double>(delay),
                               [&] { return tunnels->stopping; });
        if (tunnels->stopping)
            return;
        guard.unlock();
        launch = launchTunnel(tunnels, link);
        if (!launch.retry)
            return;
    }
}

} // namespace tolvan
