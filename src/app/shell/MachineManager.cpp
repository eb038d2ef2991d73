#include "app/shell/MachineManager.hpp"

#include "app/shell/DaemonService.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"

#include "core/config/TolvanConfig.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "panexkit/PanexCLI.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Environment.hpp"

#include "app/ssh/HubOpener.hpp"
#include "app/ssh/SSHChild.hpp"
#include "app/ssh/TunnelOpener.hpp"
#include "platform/Files.hpp"
#include "platform/ThreadName.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tolvan {

namespace MachineManagerParts {

std::optional<std::string> panexSession() {
    std::string session =
        TolvanConfig(TolvanConfig::defaultPath()).stringValue("general.panex_session");
    if (session.empty())
        return std::nullopt;
    return session;
}

bool pingPanex(const std::string& socket) {
    try {
        PanexClient(socket).request("ping", JSON::Object{}, 0.5);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool isExecutable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

std::string selfDirectory() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

/// The text without leading and trailing spaces and tabs, and line ends too when `lines`.
std::string trimBlanks(std::string_view text, bool lines) {
    auto blank = [lines](char c) {
        return c == ' ' || c == '\t' || (lines && (c == '\n' || c == '\r'));
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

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
    };

    void run() {
        nameThisThread("tolvan.relay");
        while (!stop_->stopping.load()) {
            pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_->pipe.fd(), POLLIN, 0}};
            if (::poll(ready, 2, -1) <= 0 || ready[1].revents != 0)
                continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                std::thread(carry, fd, socket_, ssh_, target_, stop_).detach();
        }
    }

    /// Carries one connection through an ssh session until either side ends it.
    static void carry(int fd, std::string socket, std::string ssh, std::string target,
                      std::shared_ptr<Stop> stop) {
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

MachineManager::MachineManager()
    : tunnels_(std::make_shared<Tunnels>()), hubQueue_("tolvan.local-hub") {}

MachineManager::~MachineManager() {
    stop();
}

bool MachineManager::stopping() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopping_;
}

std::string MachineManager::daemonSocket() {
    // TOLVAND_SOCKET names the socket the app and its tolvand child meet on; otherwise the
    // configuration's, else the data folder's default.
    std::string socket = TolvanConfig::expand(
        TolvanConfig(TolvanConfig::defaultPath()).stringValue("advanced.daemon_socket"));
    const char* env = std::getenv("TOLVAND_SOCKET");
    if (env && *env)
        return env;
    return socket.empty() ? TolvanPaths::daemonSocket() : socket;
}

bool MachineManager::pingDaemon(const std::string& socket, double timeout) {
    try {
        DaemonClient(socket).call("ping", JSON::Object{}, timeout);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string MachineManager::logFile(const std::string& name) {
    std::string folder = TolvanPaths::directory() + "/logs";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string path = folder + "/" + name + ".log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return path;
}

std::optional<std::string> MachineManager::daemonProgram() {
    std::string beside = MachineManagerParts::selfDirectory() + "/tolvand";
    if (MachineManagerParts::isExecutable(beside))
        return beside;
    // A build tree keeps the app in src/app/shell/ui and tolvand in src/tolvand.
    std::string sibling = MachineManagerParts::selfDirectory() + "/../../../tolvand/tolvand";
    if (MachineManagerParts::isExecutable(sibling))
        return std::filesystem::weakly_canonical(sibling).string();
    const char* named = std::getenv("TOLVAND_PATH");
    if (named && MachineManagerParts::isExecutable(named))
        return std::string(named);
    return std::nullopt;
}

void MachineManager::startHub(std::optional<std::string> panex,
                              std::function<void(std::optional<std::string>)> completion) {
    hubQueue_.async([this, panex, completion] {
        if (stopping()) {
            completion("cancelled");
            return;
        }
        try {
            ensurePanexServer(panex);
        } catch (const std::exception& error) {
            completion(std::string(error.what()));
            return;
        }
        ensureDaemon();
        if (!pingDaemon(daemonSocket(), 1)) {
            completion(std::string("Tolvan's local daemon did not start."));
            return;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!hubTimer_ && !stopping_) {
                hubTimer_ = std::make_unique<Timer>(hubQueue_, [this, panex] {
                    if (stopping())
                        return;
                    try {
                        ensurePanexServer(panex);
                    } catch (const std::exception&) {
                    }
                    ensureDaemon();
                });
                hubTimer_->scheduleRepeating(Timer::Clock::now() + std::chrono::seconds(5),
                                             std::chrono::seconds(5));
            }
        }
        completion(std::nullopt);
    });
}

void MachineManager::ensurePanexServer(const std::optional<std::string>& panex) {
    std::optional<std::string> session = MachineManagerParts::panexSession();
    Environment environment = processEnvironment();
    std::string socket = panex::PanexLocator::socketPath(session, environment);
    // A server of ours that ended is reaped now, whether or not another one answers.
    bool ours = panexServer_ && panexServer_->isRunning();
    if (MachineManagerParts::pingPanex(socket))
        return;
    if (!ours) {
        Environment sub = panex::PanexLocator::subprocessEnvironment(environment, socket, panex);
        // The server comes up on the socket the fleet and tolvand use: a session name would
        // win over PANEX_SOCKET_PATH and put it on that session's socket instead.
        std::optional<std::string> name;
        auto named = environment.find("PANEX_SOCKET_PATH");
        if (session || named == environment.end() || named->second.empty())
            name = panex::PanexLocator::sessionName(session, sub);
        panexServer_ = panex::PanexCLI::startSession(name, sub, panex);
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (stopping())
            throw std::runtime_error("cancelled");
        if (MachineManagerParts::pingPanex(socket))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw panex::PanexError("panex_start",
                            "panex did not start. Check Tolvan's setup and try again.");
}

void MachineManager::ensureDaemon() {
    if (stopping())
        return;
    const std::string socket = daemonSocket();
    std::optional<std::string> program = daemonProgram();
    // The user's systemd service first: it keeps tolvand running after the app quits.
    if (DaemonService::usesService() && DaemonService::serviceInstalled()) {
        if (program)
            DaemonService::refreshIfStale(socket, *program);
        if (!pingDaemon(socket, 1))
            DaemonService::systemctl("start");
        for (int attempt = 0; attempt < 40 && !stopping(); ++attempt) {
            if (pingDaemon(socket, 1))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    reapEndedChildren();
    if (pingDaemon(socket, 2))
        return;
    if (!program)
        return;
    // Its log goes to the data folder's logs/tolvand.log (tolvand appends there itself).
    auto child = std::make_unique<Process>(
        *program, std::vector<std::string>{"--log", logFile("tolvand"), "--socket", socket});
    child->setStandardOutput(Process::Output::null);
    child->setStandardError(Process::Output::null);
    try {
        child->start();
    } catch (const std::exception&) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        processes_["local"] = std::move(child);
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (stopping())
            return;
        if (pingDaemon(socket, 1))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void MachineManager::reapEndedChildren() {
    std::lock_guard<std::mutex> guard(lock_);
    // isRunning() reaps a child that ended; one killed while another daemon answers the socket
    // would otherwise stay a zombie for the app's life.
    std::erase_if(processes_, [](const auto& entry) { return !entry.second->isRunning(); });
}

void MachineManager::stop() {
    std::unique_ptr<Timer> timer;
    std::map<std::string, std::unique_ptr<Process>> processes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_ && processes_.empty() && !hubTimer_)
            return;
        stopping_ = true;
        timer = std::move(hubTimer_);
    }
    if (timer)
        timer->cancel();
    std::unique_ptr<Process> panexServer;
    hubQueue_.sync([&] {
        std::lock_guard<std::mutex> guard(lock_);
        processes = std::move(processes_);
        panexServer = std::move(panexServer_);
    });
    // The multiplexer server outlives the app: the agents in its panes go on working after the
    // app quits. It stays a child until now only so that one that ends is reaped.
    if (panexServer)
        panexServer->detach();
    for (auto& [name, process] : processes)
        if (process->isRunning()) {
            process->terminate();
            process->wait();
        }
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

// Machines beyond this computer ---------------------------------------------------------------

std::optional<MachineManager::HubListing>
MachineManager::parseHubListing(const std::string& output) {
    std::vector<std::string> pieces;
    std::size_t end = output.find('\n');
    pieces.push_back(output.substr(0, end));
    if (end != std::string::npos)
        pieces.push_back(output.substr(end + 1));
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    if (pieces.empty())
        return std::nullopt;
    std::string first = MachineManagerParts::trimBlanks(pieces[0], false);
    HubListing listing;
    if (first.empty() || first.find_first_not_of('.') == std::string::npos) {
        listing.name = pieces[0];
    } else {
        listing.name = first.substr(0, first.find('.'));
        std::transform(listing.name.begin(), listing.name.end(), listing.name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    listing.machines = MachineLink::parse(pieces.size() > 1 ? pieces[1] : std::string());
    return listing;
}

std::optional<MachineManager::HubListing>
MachineManager::hubMachines(const std::string& hub, std::string* refusal, const std::string& ssh) {
    std::vector<std::string> arguments;
    try {
        arguments = HubOpener::arguments(
            hub, "hostname -s; " + panex::PanexLocator::remoteExecScript({"machine", "list"}));
    } catch (const std::exception& error) {
        if (refusal)
            *refusal = error.what();
        return std::nullopt;
    }
    Process process(ssh.empty() ? SystemSSH::executable : ssh, arguments);
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::pipe);
    try {
        process.start();
    } catch (const std::exception& error) {
        if (refusal)
            *refusal = std::string("cannot run ssh: ") + error.what();
        return std::nullopt;
    }
    // ssh's complaint (a host key that changed, a refused key) is read beside the output, so
    // that neither pipe can fill while the other is read.
    std::string complaint;
    std::thread errors([&] {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(process.errorFD(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            complaint.append(buffer, static_cast<std::size_t>(n));
            if (complaint.size() > 65536)
                complaint.erase(0, complaint.size() - 16384);
        }
    });
    std::string output = process.readAllOutput();
    errors.join();
    const int status = process.wait();
    if (status == 0) {
        std::optional<HubListing> listing = parseHubListing(output);
        if (!listing && refusal)
            *refusal = "the hub answered nothing";
        return listing;
    }
    if (refusal) {
        std::string last;
        std::size_t end = complaint.find_last_not_of(" \r\n");
        if (end != std::string::npos) {
            std::size_t start = complaint.rfind('\n', end);
            last = complaint.substr(start == std::string::npos ? 0 : start + 1,
                                    end + 1 - (start == std::string::npos ? 0 : start + 1));
            std::erase_if(last, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
        }
        *refusal = !last.empty()   ? last
                   : status == 255 ? "ssh could not connect"
                                   : "ssh exited with status " + std::to_string(status);
    }
    return std::nullopt;
}

std::optional<std::string> MachineManager::panexConfigText(const std::string& hub) {
    if (!hub.empty()) {
        try {
            return run("/usr/bin/ssh",
                       HubOpener::arguments(hub, panex::PanexLocator::remoteConfigScript()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    try {
        return readFile(panex::PanexLocator::configPath(processEnvironment()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<MachineManager::HubListing>
MachineManager::awaitHubMachines(const std::string& hub, const std::function<bool()>& alive,
                                 const std::function<void(const std::string& refusal)>& refused,
                                 const std::string& ssh, const std::function<bool()>& linked) {
    std::optional<double> delay;
    std::string refusal;
    while (alive()) {
        // Only a link that connects after an ask began cuts the wait after it short: one that
        // stayed up while the ask failed would otherwise have the hub asked without pause.
        const bool wasLinked = linked && linked();
        if (std::optional<HubListing> listing = hubMachines(hub, &refusal, ssh))
            return listing;
        if (!delay)
            refused(refusal);
        delay = nextListingDelay(delay);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(*delay);
        while (std::chrono::steady_clock::now() < until) {
            if (!alive())
                return std::nullopt;
            if (!wasLinked && linked && linked())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    return std::nullopt;
}

std::function<bool()> MachineManager::watchHubLink(Fleet& fleet, const std::string& hub) {
    auto linked = std::make_shared<std::atomic<bool>>(false);
    // The fleet keeps its observers for good: this one does nothing once nobody reads the flag.
    fleet.addObserver([&fleet, hub, watched = std::weak_ptr(linked)](FleetProperty property) {
        if (property != FleetProperty::machines)
            return;
        if (auto flag = watched.lock()) {
            const MachineState* state = fleet.machine(hub);
            *flag = state != nullptr && state->connected();
        }
    });
    return [linked] { return linked->load(); };
}

double MachineManager::nextListingDelay(std::optional<double> previous) {
    // As short as the tunnels' longest wait: with the ask itself and the links' first try, the
    // machines behind a hub that is back are linked within 30 s.
    return previous ? 10.0 : 5.0;
}

std::string MachineManager::sshTarget(const std::string& target) {
    return target.starts_with("ssh://") ? target.substr(6) : target;
}

bool MachineManager::usableTarget(const std::string& target) {
    if (target.empty() || target.front() == '-')
        return false;
    return std::none_of(target.begin(), target.end(),
                        [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

bool MachineManager::isThisMac(const MachineLink& link, const std::string& local,
                               const std::optional<std::string>& tailnet) {
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::string host = sshTarget(link.target);
    if (std::size_t at = host.rfind('@'); at != std::string::npos)
        host = host.substr(at + 1);
    host = lower(host);
    return lower(link.label) == local || host == local || host.starts_with(local + ".") ||
           (tailnet && host == *tailnet);
}

std::optional<std::string> MachineManager::tailnetAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        std::uint32_t value = ntohl(address->sin_addr.s_addr);
        if ((value >> 24) == 100 && ((value >> 16) & 0xff) >= 64 && ((value >> 16) & 0xff) <= 127) {
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                found = std::string(text);
        }
    }
    ::freeifaddrs(list);
    return found;
}

std::vector<MachineLink>
MachineManager::linksToAdd(const std::vector<MachineLink>& links,
                           const std::vector<std::string>& excluded,
                           const std::function<bool(const MachineLink&)>& here) {
    std::vector<MachineLink> out;
    for (const MachineLink& link : links)
        if (link.enabled &&
            std::find(excluded.begin(), excluded.end(), link.label) == excluded.end() &&
            !here(link))
            out.push_back(link);
    return out;
}

std::optional<std::string> MachineManager::run(const std::string& program,
                                               const std::vector<std::string>& arguments) {
    Process process(program, arguments);
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::null);
    try {
        process.start();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string output = process.readAllOutput();
    if (process.wait() != 0)
        return std::nullopt;
    return output;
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

std::optional<bool> MachineManager::daemonInstalled(const std::string& ssh,
                                                    const std::string& target,
                                                    const std::string& home) {
    const std::string command = SystemSSH::installCheck(home + "/.local/bin/tolvand");
    std::string output;
    try {
        SSHChild asked(ssh,
                       {"-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "--", target, command},
                       false, [&output](std::string_view bytes) {
                           if (output.size() < 4096)
                               output.append(bytes);
                       });
        if (asked.wait() != 0)
            return std::nullopt;
        asked.waitForOutputEnd(5);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A key whose server forces a command of its own answers something else: not known.
    return SystemSSH::installAnswer(output);
}

std::optional<std::string> MachineManager::remoteHomeOf(const std::optional<std::string>& output) {
    std::string home = output ? MachineManagerParts::trimBlanks(*output, true) : std::string();
    // Only a plain absolute path goes into the forward's argument.
    if (!SystemSSH::plainPath(home))
        return std::nullopt;
    return home;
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
                    std::string line =
                        TunnelOpener::checkLine(daemonInstalled(ssh, target, home), home);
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
