// The whole road at scale in the real app: the `tolvan` program of this build tree itself (its
// event loop, timers, render loop, archive and prompt mirror; offscreen platform; its data,
// configuration and control socket in a scratch folder, as scripts/demo-scene starts it) over
// M tolvand instances on this machine, each with its own panex-sim holding its share of N
// scripted agents. The first machine is the app's own (TOLVAND_SOCKET); the others it reaches as
// it reaches other machines: `panex machine list` (the stand-in lists them with
// PANEX_SIM_MACHINES) with machines.follow_panex on, and the app's own ssh tunnels to a real sshd
// on loopback (scripts/ci-sshd), one port per machine, whose session HOME holds that machine's
// .config/tolvan/tolvand.sock. The app runs /usr/bin/ssh by its path; in a mount namespace of the
// app's own, a wrapper that gives ssh this run's config, key and known hosts stands there (root
// only; without it, or without sshd, a configuration of several machines is reported and
// skipped).
//
// The drawn frame is read from the app's own activity log (TOLVAN_ACTIVITY_LOG): a "frame" line
// per frame its window swapped, a "machines" line each time its fleet took in a snapshot, both
// stamped with CLOCK_MONOTONIC, as this bench stamps the status change. For each change:
//   change → frame   the first frame swapped after the first "machines" line after the change,
//                    less the time of the change (the agent's status report to its
//                    multiplexer); the "machines" line alone is the change taken in. Only the log
//                    is read while a change is on its way, so nothing but the file's reader
//                    touches the app; once the frame is there the control socket's read-only
//                    `state` confirms the pane shows the new status (a change it does not show
//                    within 20 s is counted lost).
//   floor            the model-only figure of the same run: this bench's own fleet (the app's
//                    Fleet driven by a ManualMainQueue, no window) linked directly to the same
//                    tolvand, from the change until it holds a snapshot showing it. Changes
//                    alternate between the app and the floor; both take every change in (each
//                    daemon has both as subscribers), the one not measured meanwhile on its own.
//   per change       bytes on a link: read on the floor's own link to that tolvand (it
//                    subscribes as the app does), and, for the machines reached over SSH, written
//                    by the app's ssh into the app's socket for that link (/proc/PID/io).
// At rest, before the changes: CPU of the app and of each tolvand from /proc over the window,
// resident memory of each, and the frames and timers the activity log shows meanwhile.
// Configurations run one after another; a configuration whose systems do not start (a
// multiplexer that does not answer, a daemon that does not) is reported and skipped.
//
// Not a Google Benchmark program:
//   real_fleet_bench [--configs=200x2,2000x10,2000x1] [--changes=40] [--rest=20] [--no-ssh]
//                    [--ssh-delay=MS] [--tolvand=PATH,PATH...] [--app=PATH,PATH...]
//                    [--sample=S]
// --tolvand runs each configuration over each of those tolvand programs in turn (the one built
// beside the bench without it), so that two builds compare in one run; --app does the same with
// the app's program (a copy of an older build, or a script that execs a profiler on one).
// --sample prints the app's resident memory every S seconds of changes, as a soak's series.
// --ssh-delay puts a relay between the app's ssh and each sshd that holds every byte MS
// milliseconds each way: the SSH links then have a round trip of twice that.

#include "DaemonRuns.hpp"
#include "LeaveNothing.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/daemon/LineSocket.hpp"
#include "e2e/Rig.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvan;

namespace {

using bench::loadAverage;
using bench::percentile;

long long monotonicMicros() {
    timespec clock{};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    return static_cast<long long>(clock.tv_sec) * 1000000 + clock.tv_nsec / 1000;
}

/// What /proc tells of a process: CPU seconds (user and system), resident MB, bytes written.
struct ProcessSample {
    double cpu = 0;
    double residentMB = 0;
    long long written = 0;
};

ProcessSample sample(pid_t pid) {
    ProcessSample s;
    const std::string base = "/proc/" + std::to_string(pid);
    s.cpu = bench::cpuSeconds(std::to_string(pid));
    std::istringstream status(e2e::readFile(base + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            s.residentMB = std::atof(line.c_str() + 6) / 1024;
    std::istringstream io(e2e::readFile(base + "/io"));
    for (std::string line; std::getline(io, line);)
        if (line.rfind("wchar:", 0) == 0)
            s.written = std::atoll(line.c_str() + 6);
    return s;
}

/// How often each thread of a process has been put to sleep and woken again so far (its
/// voluntary and involuntary context switches), by thread id, with the thread's name.
std::map<std::string, std::pair<std::string, long long>> threadSwitches(pid_t pid) {
    std::map<std::string, std::pair<std::string, long long>> found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ignored)) {
        std::istringstream status(e2e::readFile(entry.path().string() + "/status"));
        std::string name;
        long long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.find("ctxt_switches:") != std::string::npos)
                switches += std::atoll(line.c_str() + line.find(':') + 1);
        }
        found[entry.path().filename().string()] = {name, switches};
    }
    return found;
}

/// The wake-ups of a process's threads between two readings, per second, summed by thread name
/// (a name that many threads share, one per machine, counts them all), busiest first.
std::vector<std::pair<std::string, double>>
wakeUpsByName(const std::map<std::string, std::pair<std::string, long long>>& before,
              const std::map<std::string, std::pair<std::string, long long>>& after,
              double seconds) {
    std::map<std::string, double> byName;
    for (const auto& [id, thread] : after) {
        auto was = before.find(id);
        const long long from = was == before.end() ? 0 : was->second.second;
        byName[thread.first] += static_cast<double>(thread.second - from) / seconds;
    }
    std::vector<std::pair<std::string, double>> out(byName.begin(), byName.end());
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

/// A process's resident memory by kind, in MB: the QML engine's garbage-collected heap (which
/// grows between its collections and gives chunks back after them), malloc's heaps (the main
/// one and the threads' arenas: anonymous memory outside the JS heap), and what files map.
struct ResidentParts {
    double jsHeap = 0;
    double anonymous = 0;
    double files = 0;
};

ResidentParts residentParts(pid_t pid) {
    ResidentParts parts;
    std::istringstream maps(e2e::readFile("/proc/" + std::to_string(pid) + "/smaps"));
    std::string name;
    for (std::string line; std::getline(maps, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode [name]": the name is the sixth field.
            std::istringstream fields(line);
            std::string skip;
            for (int i = 0; i < 5; ++i)
                fields >> skip;
            name.clear();
            std::getline(fields >> std::ws, name);
        } else if (line.rfind("Rss:", 0) == 0) {
            const double mb = std::atof(line.c_str() + 4) / 1024;
            if (name.find("JSGCHeap") != std::string::npos)
                parts.jsHeap += mb;
            else if (name.empty() || name[0] == '[' || name.rfind("/memfd:", 0) == 0)
                parts.anonymous += mb;
            else
                parts.files += mb;
        }
    }
    return parts;
}

/// The app's activity log read as it grows: only whole lines, each once.
class ActivityTail {
public:
    explicit ActivityTail(std::string path) : path_(std::move(path)) {}

    void read() {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(offset_);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = chunk.rfind('\n');
        if (end == std::string::npos)
            return;
        offset_ += static_cast<std::streamoff>(end + 1);
        std::istringstream lines(chunk.substr(0, end + 1));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string kind;
            long long at = 0;
            if (!(fields >> kind >> at))
                continue;
            if (kind == "frame")
                frames.push_back(at);
            else if (kind == "machines")
                machines.push_back(at);
            else if (kind == "timer" || kind == "posted") {
                std::string what;
                std::getline(fields >> std::ws, what);
                (kind == "timer" ? timers : posted).emplace_back(at, what);
            }
        }
    }

    /// The first stamp in `list` after `at`.
    static std::optional<long long> firstAfter(const std::vector<long long>& list, long long at) {
        auto found = std::upper_bound(list.begin(), list.end(), at);
        return found == list.end() ? std::nullopt : std::optional<long long>(*found);
    }
    static long long countBetween(const std::vector<long long>& list, long long from,
                                  long long to) {
        return std::count_if(list.begin(), list.end(),
                             [&](long long at) { return at >= from && at < to; });
    }

    std::vector<long long> frames, machines;
    std::vector<std::pair<long long, std::string>> timers;
    /// The work of the app's one-shot timers, by the function that made it.
    std::vector<std::pair<long long, std::string>> posted;

private:
    std::string path_;
    std::streamoff offset_ = 0;
};

/// The floor's links count the bytes they read: what a change moves on a link to its tolvand
/// (the app's own link carries the same lines).
class CountedChannel final : public LineChannel {
public:
    CountedChannel(std::shared_ptr<LineChannel> inner, std::shared_ptr<std::atomic<long long>> read)
        : inner_(std::move(inner)), read_(std::move(read)) {}
    void writeLine(const std::string& bytes) override { inner_->writeLine(bytes); }
    std::optional<std::string> readLine() override {
        std::optional<std::string> line = inner_->readLine();
        *read_ += line ? static_cast<long long>(line->size()) + 1 : 0;
        return line;
    }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<LineChannel> inner_;
    std::shared_ptr<std::atomic<long long>> read_;
};

class CountedOpener final : public LineChannelOpener {
public:
    CountedOpener(const std::string& socket, std::shared_ptr<std::atomic<long long>> read)
        : socket_(socket), read_(std::move(read)) {}
    std::shared_ptr<LineChannel> open(double timeout) const override {
        return std::make_shared<CountedChannel>(socket_.open(timeout), read_);
    }
    std::string label() const override { return socket_.label(); }

private:
    SocketOpener socket_;
    std::shared_ptr<std::atomic<long long>> read_;
};

/// Polls `condition` every `step` until it holds or `seconds` pass.
bool pollUntil(const std::function<bool()>& condition, double seconds,
               std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

/// A TCP relay on loopback that holds every byte `delay` before passing it on, each way: put
/// between the app's ssh and sshd it stands for a link of that one-way delay, without root or
/// the kernel's traffic shaping. One relay a port; each connection has a thread for each way,
/// which reads what comes, stamps it and writes it once its time is due.
class DelayRelay {
public:
    DelayRelay(int target, std::chrono::microseconds delay) : target_(target), delay_(delay) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept(); });
    }
    ~DelayRelay() {
        if (listener_ >= 0)
            ::shutdown(listener_, SHUT_RDWR); // wakes the accepting thread
        if (accepting_.joinable())
            accepting_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    /// The port the relay listens on (0 when it could not).
    int port() const { return port_; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }

    /// Both ends of one relayed connection, closed once both ways ended.
    struct Ends {
        int client = -1;
        int server = -1;
        ~Ends() {
            ::close(client);
            ::close(server);
        }
    };

    void accept() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // the listener was shut
            }
            auto ends = std::make_shared<Ends>();
            ends->client = client;
            ends->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(target_);
            if (ends->server < 0 ||
                ::connect(ends->server, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address) != 0)
                continue;
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(ends->server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::thread([ends, delay = delay_] {
                pass(ends->client, ends->server, delay);
            }).detach();
            std::thread([ends, delay = delay_] {
                pass(ends->server, ends->client, delay);
            }).detach();
        }
    }

    /// One way of a connection: what `from` sends reaches `to` `delay` later, in order.
    static void pass(int from, int to, std::chrono::microseconds delay) {
        using Clock = std::chrono::steady_clock;
        std::deque<std::pair<Clock::time_point, std::string>> held;
        bool ended = false;
        char buffer[64 * 1024];
        for (;;) {
            const auto now = Clock::now();
            while (!held.empty() && held.front().first <= now) {
                const std::string& bytes = held.front().second;
                for (std::size_t sent = 0; sent < bytes.size();) {
                    const ssize_t n =
                        ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        ::shutdown(from, SHUT_RD);
                        return;
                    }
                    sent += static_cast<std::size_t>(n);
                }
                held.pop_front();
            }
            if (ended && held.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            timespec wait{};
            timespec* timeout = nullptr;
            if (!held.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    held.front().first - Clock::now());
                const long long ns = std::max<long long>(0, left.count());
                wait.tv_sec = static_cast<time_t>(ns / 1000000000);
                wait.tv_nsec = static_cast<long>(ns % 1000000000);
                timeout = &wait;
            }
            if (ended) {
                ::nanosleep(&wait, nullptr);
                continue;
            }
            pollfd readable{from, POLLIN, 0};
            if (::ppoll(&readable, 1, timeout, nullptr) <= 0)
                continue;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ended = true;
            else
                held.emplace_back(Clock::now() + delay,
                                  std::string(buffer, static_cast<std::size_t>(n)));
        }
    }

    int target_;
    std::chrono::microseconds delay_;
    int listener_ = -1;
    int port_ = 0;
    std::thread accepting_;
};

/// Real sshd servers on loopback in front of the machines beyond the first: one port each, whose
/// sessions' HOME is that machine's home; and the client side the app's ssh is given (config with
/// an alias per machine, key, known hosts, a wrapper standing for /usr/bin/ssh).
class LoopbackSSH {
public:
    /// With a `delay`, the app's ssh reaches each sshd through a DelayRelay of that delay.
    LoopbackSSH(const std::string& dir, const std::vector<std::string>& homes,
                std::chrono::microseconds delay = {})
        : dir_(dir) {
        for (std::size_t i = 0; i < homes.size(); ++i)
            ports_.push_back(freePort());
        auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
        if (!run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/client"))
            return;
        // An sshd listens on 16 sockets at most: each group of machines has a server of its own.
        std::string known;
        for (std::size_t first = 0; first < homes.size(); first += portsPerServer) {
            const std::size_t last = std::min(homes.size(), first + portsPerServer);
            const std::string server = dir + "/server" + std::to_string(servers_.size());
            std::filesystem::create_directories(server);
            std::string extra;
            for (std::size_t i = first; i < last; ++i)
                extra += "Match LocalPort " + std::to_string(ports_[i]) +
                         "\n    SetEnv HOME=" + homes[i] + " SHLVL=1\n";
            e2e::writeFile(server + "/sshd_extra.conf", extra);
            e2e::writeFile(server + "/authorized_keys", e2e::readFile(dir + "/client.pub"));
            std::string start = std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd start " + server;
            for (std::size_t i = first; i < last; ++i)
                start += " " + std::to_string(ports_[i]);
            servers_.push_back(server);
            if (!run(start + " >>" + dir + "/ci-sshd.log 2>&1"))
                return;
            // The server outlives the script that started it: a bench stopped by a signal runs
            // no destructor, and the server would stay listening.
            if (const pid_t pid = std::atoi(e2e::readFile(server + "/sshd.pid.launch").c_str());
                pid > 0) {
                bench::LeaveNothing::instance().process(pid);
                pids_.push_back(pid);
            }
            const std::string hostKey = e2e::readFile(server + "/host_ed25519.pub");
            const std::string key = hostKey.substr(0, hostKey.find(' ', hostKey.find(' ') + 1));
            for (std::size_t i = first; i < last; ++i) {
                known += "[127.0.0.1]:" + std::to_string(ports_[i]) + " " + key + "\n";
                hostKeys_.push_back(key);
            }
        }
        // The port the app's ssh dials: the server's, or its relay's, whose host key is the
        // server's.
        std::vector<int> dialled = ports_;
        if (delay.count() > 0)
            for (std::size_t i = 0; i < homes.size(); ++i) {
                relays_.push_back(std::make_unique<DelayRelay>(ports_[i], delay));
                if (relays_.back()->port() == 0)
                    return;
                dialled[i] = relays_.back()->port();
                known += "[127.0.0.1]:" + std::to_string(dialled[i]) + " " + hostKeys_[i] + "\n";
            }
        started_ = true;
        std::string config;
        for (std::size_t i = 0; i < homes.size(); ++i) {
            config += "Host " + alias(i) + "\n    HostName 127.0.0.1\n    Port " +
                      std::to_string(dialled[i]) + "\n    User root\n    IdentityFile " + dir +
                      "/client\n    IdentitiesOnly yes\n    UserKnownHostsFile " + dir +
                      "/known_hosts\n    StrictHostKeyChecking yes\n    LogLevel ERROR\n";
        }
        e2e::writeFile(dir + "/known_hosts", known);
        e2e::writeFile(dir + "/ssh_config", config);
        // The wrapper stands at /usr/bin/ssh in the app's namespace: it runs a copy of ssh.
        std::filesystem::copy_file("/usr/bin/ssh", dir + "/ssh-real");
        ::chmod((dir + "/ssh-real").c_str(), 0755);
        e2e::writeFile(wrapper(),
                       "#!/bin/sh\nexec " + dir + "/ssh-real -F " + dir + "/ssh_config \"$@\"\n");
        ::chmod(wrapper().c_str(), 0755);
    }
    ~LoopbackSSH() {
        for (pid_t pid : pids_)
            bench::LeaveNothing::instance().forget(pid);
        for (const std::string& server : servers_) {
            [[maybe_unused]] int status = std::system(
                (std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd stop " + server).c_str());
        }
    }
    LoopbackSSH(const LoopbackSSH&) = delete;
    LoopbackSSH& operator=(const LoopbackSSH&) = delete;

    bool started() const { return started_; }
    std::string wrapper() const { return dir_ + "/ssh"; }
    /// The ssh alias of the i-th machine beyond the first ("m1" for the second machine).
    static std::string alias(std::size_t i) { return "m" + std::to_string(i + 1); }

    /// Whether this machine can run the road: root (the mount namespace), sshd and ssh.
    static bool possible() {
        return ::geteuid() == 0 && ::access("/usr/sbin/sshd", X_OK) == 0 &&
               ::access("/usr/bin/ssh", X_OK) == 0 && ::access("/usr/bin/unshare", X_OK) == 0;
    }

private:
    static int freePort() {
        // A port the kernel hands out is free now; sshd takes it a moment later.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    /// sshd's own bound on its listening sockets (MAX_LISTEN_SOCKS).
    static constexpr std::size_t portsPerServer = 16;

    std::string dir_;
    std::vector<int> ports_;
    std::vector<std::string> servers_;
    std::vector<pid_t> pids_;
    std::vector<std::string> hostKeys_; // each machine's server's host key
    std::vector<std::unique_ptr<DelayRelay>> relays_;
    bool started_ = false;
};

/// The pid of the process whose command line holds `needle`, or -1.
pid_t processWith(const std::string& needle) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return -1;
    pid_t found = -1;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string line = e2e::readFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(needle) != std::string::npos) {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

struct Config {
    int agents = 0;
    int machines = 0;
};

struct Options {
    std::vector<Config> configs = {{200, 2}, {2000, 10}, {2000, 1}};
    int changes = 40;
    double rest = 20;
    bool ssh = true;
    /// Added to the SSH links each way, by a relay between the app's ssh and sshd.
    std::chrono::microseconds sshDelay{};
    /// The tolvand programs each configuration runs over in turn; the one built beside the bench
    /// when empty.
    std::vector<std::string> daemons;
    /// The app programs each configuration runs in turn; the one built beside the bench when
    /// empty.
    std::vector<std::string> apps;
    /// Seconds between two samples of the app's resident memory over the changes; none when 0.
    double sampleEvery = 0;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The text after `--name=`, when the argument is that option.
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg.substr(0, name.size()) != name)
                return std::nullopt;
            return std::string(arg.substr(name.size()));
        };
        if (std::optional<std::string> list = value("--configs=")) {
            options.configs.clear();
            std::replace(list->begin(), list->end(), ',', ' ');
            std::istringstream entries(*list);
            for (std::string entry; entries >> entry;) {
                Config c;
                char by = 0;
                std::istringstream sizes(entry);
                if (!(sizes >> c.agents >> by >> c.machines) || by != 'x' || c.machines < 1 ||
                    c.machines > c.agents)
                    return std::nullopt;
                options.configs.push_back(c);
            }
        } else if (std::optional<std::string> changes = value("--changes=")) {
            options.changes = std::max(2, std::atoi(changes->c_str()));
        } else if (std::optional<std::string> rest = value("--rest=")) {
            options.rest = std::max(1.0, std::atof(rest->c_str()));
        } else if (std::optional<std::string> delay = value("--ssh-delay=")) {
            options.sshDelay = std::chrono::microseconds(
                static_cast<long long>(std::max(0.0, std::atof(delay->c_str())) * 1000));
        } else if (std::optional<std::string> list = value("--tolvand=")) {
            std::replace(list->begin(), list->end(), ',', ' ');
            std::istringstream entries(*list);
            for (std::string entry; entries >> entry;)
                options.daemons.push_back(entry);
        } else if (std::optional<std::string> list = value("--app=")) {
            std::replace(list->begin(), list->end(), ',', ' ');
            std::istringstream entries(*list);
            for (std::string entry; entries >> entry;)
                options.apps.push_back(entry);
        } else if (std::optional<std::string> every = value("--sample=")) {
            options.sampleEvery = std::max(1.0, std::atof(every->c_str()));
        } else if (arg == "--no-ssh") {
            options.ssh = false;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

/// One machine's multiplexer and tolvand in a folder of their own, as e2e::System starts them but
/// with the patience a multiplexer of thousands of agents needs on a loaded machine (the rig's
/// own gives it a minute).
class MachineSystem {
public:
    MachineSystem(const std::vector<e2e::PaneSpec>& panes, std::chrono::seconds patience,
                  const std::optional<std::string>& program) {
        const std::string layout = dir() + "/layout.json";
        std::filesystem::create_directories(dir() + "/work");
        std::filesystem::create_directories(dir() + "/input");
        e2e::writeFile(layout, e2e::layoutJSON(panes, dir() + "/work", 8));
        bench::LeaveNothing::instance().folder(dir());
        sim_ = simtest::spawnProcess(
            {PANEX_SIM_BIN, "server", "--layout", layout, "--cols", "200", "--rows", "60"},
            {{"PANEX_SOCKET_PATH", simSocket()},
             {"TOLVAN_RECORDS_HOME", recordsHome()},
             {"PANEX_SIM_SPEED", "4"},
             {"PANEX_SIM_INPUT_LOG", dir() + "/input"}});
        bench::LeaveNothing::instance().process(sim_);
        const auto started = std::chrono::steady_clock::now();
        try {
            const bool up = simtest::waitUntil(
                [&] {
                    if (::waitpid(sim_, nullptr, WNOHANG) == sim_)
                        throw std::runtime_error("panex-sim exited at start");
                    try {
                        call("ping", panex::PanexJSON::Object{}, 2);
                        return true;
                    } catch (const std::exception&) {
                        return false;
                    }
                },
                patience);
            if (!up)
                throw std::runtime_error("panex-sim did not answer within " +
                                         std::to_string(patience.count()) + " s");
            simSeconds_ =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            daemon_ = std::make_unique<e2e::Daemon>(dir(), simSocket(), recordsHome());
            daemon_->program = program;
            daemon_->start(patience);
            bench::LeaveNothing::instance().process(daemon_->pid());
        } catch (...) {
            // No destructor runs for a machine that did not start: a multiplexer left behind
            // with its thousands of agents loaded the configurations after it.
            end();
            throw;
        }
    }
    ~MachineSystem() { end(); }
    MachineSystem(const MachineSystem&) = delete;
    MachineSystem& operator=(const MachineSystem&) = delete;

    const std::string& dir() const { return scratch_.path(); }
    std::string simSocket() const { return dir() + "/panex.sock"; }
    std::string recordsHome() const { return dir() + "/records"; }
    e2e::Daemon& daemon() { return *daemon_; }
    const e2e::Daemon& daemon() const { return *daemon_; }
    /// How long the multiplexer took to answer its first ping.
    double simSeconds() const { return simSeconds_; }
    panex::PanexJSON call(const std::string& method, const panex::PanexJSON& params,
                          double timeout = 30) const {
        return simtest::SimConnection(simSocket()).call(method, params, timeout);
    }

private:
    void end() {
        if (daemon_) {
            bench::LeaveNothing::instance().forget(daemon_->pid());
            daemon_.reset();
        }
        simtest::endProcess(sim_, std::chrono::seconds(120));
        bench::LeaveNothing::instance().forget(sim_);
    }

    e2e::Scratch scratch_;
    pid_t sim_ = -1;
    std::unique_ptr<e2e::Daemon> daemon_;
    double simSeconds_ = 0;
};

/// One machine of a configuration: its system, the app's name for it and its agents' panes.
struct Machine {
    std::unique_ptr<MachineSystem> system;
    std::string name;
    std::vector<std::string> panes;
    /// Each pane's agent session as its agent reports it, which the bench's reports carry too.
    std::vector<std::optional<std::string>> sessions;
    std::vector<bool> working;
    pid_t tunnel = -1; // the app's ssh for it, when reached over SSH
    std::shared_ptr<std::atomic<long long>> floorRead = std::make_shared<std::atomic<long long>>(0);
};

/// The app's process, ended and reaped with it.
struct AppProcess {
    pid_t pid = -1;
    ~AppProcess() {
        if (pid > 0) {
            simtest::endProcess(pid);
            bench::LeaveNothing::instance().forget(pid);
        }
    }
};

/// A member's text ("" when it has none).
std::string textOf(const JSON& object, std::string_view key) {
    const SharedString* text = object.stringMember(key);
    return text ? text->str() : std::string();
}

/// How many of the app's agents show a settled status, and how many machines it links.
std::pair<int, int> appSettled(const std::string& socket) {
    std::optional<JSON> reply = e2e::controlRequest(socket, "state", JSON::Object{});
    const JSON* state = reply ? reply->member("result") : nullptr;
    if (!state)
        return {0, 0};
    int settled = 0, connected = 0;
    if (const JSON* agents = state->member("agents"); agents && agents->asArray())
        for (const JSON& agent : *agents->asArray())
            settled += textOf(agent, "status") == "idle" || textOf(agent, "status") == "done";
    if (const JSON* machines = state->member("machines"); machines && machines->asArray())
        for (const JSON& machine : *machines->asArray())
            connected += machine.member("connected") && *machine.member("connected") == JSON(true);
    return {settled, connected};
}

/// The status the app shows for the pane ("" when it shows none).
std::string appStatus(const std::string& socket, const std::string& machine,
                      const std::string& pane) {
    std::optional<JSON> reply = e2e::controlRequest(socket, "state", JSON::Object{});
    const JSON* state = reply ? reply->member("result") : nullptr;
    const JSON* agents = state ? state->member("agents") : nullptr;
    if (!agents || !agents->asArray())
        return "";
    for (const JSON& agent : *agents->asArray())
        if (textOf(agent, "machine") == machine && textOf(agent, "pane_id") == pane)
            return textOf(agent, "status");
    return "";
}

/// One configuration: its systems, the app and the floor's fleet linking them, its figures
/// printed. False when it could not start or lost changes.
bool run(const Config& config, const Options& options, const std::string& scenario,
         const std::optional<std::string>& program, const std::optional<std::string>& appProgram) {
    std::printf("\n== %d agents on %d tolvand (load %.1f, %ld CPUs)%s%s\n", config.agents,
                config.machines, loadAverage(), ::sysconf(_SC_NPROCESSORS_ONLN),
                program ? (", tolvand " + *program).c_str() : "",
                appProgram ? (", app " + *appProgram).c_str() : "");
    const std::string appBinary = appProgram ? *appProgram : std::string(TOLVAN_APP_BIN);
    const auto setUp = std::chrono::steady_clock::now();
    const bool overSSH = config.machines > 1;
    if (overSSH && !(options.ssh && LoopbackSSH::possible())) {
        std::printf("skipped: the machines beyond the first need the SSH road (root, sshd, ssh "
                    "and unshare here%s)\n",
                    options.ssh ? "" : "; --no-ssh was given");
        return false;
    }
    e2e::Scratch scratch;
    bench::LeaveNothing::instance().folder(scratch.path());
    std::vector<Machine> machines(static_cast<std::size_t>(config.machines));
    for (int m = 0; m < config.machines; ++m) {
        const int count =
            config.agents / config.machines + (m < config.agents % config.machines ? 1 : 0);
        std::vector<e2e::PaneSpec> panes;
        for (int i = 0; i < count; ++i)
            panes.push_back(e2e::agentPane("agent " + std::to_string(i), scenario));
        Machine& machine = machines[static_cast<std::size_t>(m)];
        machine.name = "m" + std::to_string(m);
        try {
            machine.system =
                std::make_unique<MachineSystem>(panes, std::chrono::seconds(600), program);
        } catch (const std::exception& error) {
            std::printf("skipped: machine %d did not start: %s (load %.1f)\n", m, error.what(),
                        loadAverage());
            return false;
        }
    }
    double slowest = 0;
    for (const Machine& machine : machines)
        slowest = std::max(slowest, machine.system->simSeconds());
    std::printf("the slowest panex-sim answered %.0f s after its start\n", slowest);

    // The machines beyond the first behind sshd, each home holding its daemon's socket.
    std::unique_ptr<LoopbackSSH> ssh;
    std::string listed;
    if (overSSH) {
        std::vector<std::string> homes;
        for (std::size_t m = 1; m < machines.size(); ++m) {
            const std::string home = machines[m].system->dir() + "/home";
            std::filesystem::create_directories(home + "/.config/tolvan");
            std::filesystem::create_symlink(machines[m].system->daemon().socket(),
                                            home + "/.config/tolvan/tolvand.sock");
            homes.push_back(home);
            listed +=
                (listed.empty() ? "" : ",") + machines[m].name + "=" + LoopbackSSH::alias(m - 1);
        }
        std::filesystem::create_directories(scratch.path() + "/sshd");
        ssh = std::make_unique<LoopbackSSH>(scratch.path() + "/sshd", homes, options.sshDelay);
        if (!ssh->started()) {
            std::printf("skipped: sshd did not start (%s)\n",
                        e2e::readFile(scratch.path() + "/sshd/ci-sshd.log").c_str());
            return false;
        }
    }

    // The app, as scripts/demo-scene starts it, linked to the first machine's tolvand.
    const std::string app = scratch.path() + "/app";
    std::filesystem::create_directories(app + "/runtime");
    std::filesystem::create_directories(app + "/home");
    ::chmod((app + "/runtime").c_str(), 0700);
    e2e::writeFile(app + "/config.toml", overSSH ? "[machines]\nfollow_panex = true\n" : "");
    const std::string control = app + "/app.sock";
    const std::string logPath = app + "/activity.log";
    e2e::writeFile(logPath, "");
    const Machine& first = machines.front();
    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"},
                                           {"XDG_RUNTIME_DIR", app + "/runtime"},
                                           {"HOME", app + "/home"},
                                           {"TOLVAN_BACKGROUND_CONTROL", "1"},
                                           {"TOLVAN_ACTIVITY_LOG", logPath},
                                           {"TOLVAND_SOCKET", first.system->daemon().socket()},
                                           {"TOLVAN_MACHINE", first.name},
                                           {"PANEX_BIN_PATH", PANEX_SIM_BIN},
                                           {"PANEX_SOCKET_PATH", first.system->simSocket()},
                                           {"TOLVAN_RECORDS_HOME", first.system->recordsHome()},
                                           {"TOLVAN_CONFIG", app + "/config.toml"},
                                           {"TOLVAN_DATA_DIR", app + "/data"},
                                           {"TOLVAN_APP_SOCKET", control},
                                           {"PANEX_SIM_MACHINES", listed}};
    std::vector<std::string> argv{appBinary};
    if (ssh)
        argv = {"/usr/bin/unshare",
                "--mount",
                "--propagation",
                "private",
                "/bin/sh",
                "-c",
                "mount --bind \"$0\" /usr/bin/ssh && exec \"$@\"",
                ssh->wrapper(),
                appBinary};
    posix_spawn_file_actions_t output;
    ::posix_spawn_file_actions_init(&output);
    const std::string appLog = app + "/output.log";
    ::posix_spawn_file_actions_addopen(&output, 1, appLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&output, 1, 2);
    AppProcess process;
    process.pid = simtest::spawnProcess(argv, env, &output);
    ::posix_spawn_file_actions_destroy(&output);
    bench::LeaveNothing::instance().process(process.pid);

    // The floor's fleet: this process's own, linked straight to every tolvand.
    const std::string floorDir = scratch.path() + "/floor";
    std::filesystem::create_directories(floorDir);
    e2e::writeFile(floorDir + "/config.toml", "");
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(floorDir + "/config.toml"), main, "floor");
    fleet.presence.linksOutput = [](const std::string&) {};
    fleet.openerFactory = [&](const Endpoint& endpoint) -> std::shared_ptr<LineChannelOpener> {
        for (const Machine& machine : machines)
            if (endpoint.socketPath() == machine.system->daemon().socket())
                return std::make_shared<CountedOpener>(endpoint.socketPath(), machine.floorRead);
        return std::make_shared<SocketOpener>(endpoint.socketPath());
    };
    for (const Machine& machine : machines)
        fleet.add(machine.name, Endpoint::local(machine.system->daemon().socket()));

    // Settled: the app shows every agent idle on every machine, and so does the floor's fleet.
    std::pair<int, int> shown{0, 0};
    const bool appReady = pollUntil(
        [&] {
            main->runFor(0.5);
            shown = appSettled(control);
            return shown.first == config.agents && shown.second == config.machines;
        },
        1200, std::chrono::milliseconds(1500));
    auto floorSettled = [&] {
        int idle = 0;
        for (const Machine& machine : machines)
            if (MachineState* state = fleet.machine(machine.name); state && state->snapshot())
                for (const PanexAgent& agent : state->snapshot()->agents)
                    idle +=
                        agent.isAgent() && (agent.status.kind == panex::AgentStatus::Case::idle ||
                                            agent.status.kind == panex::AgentStatus::Case::done);
        return idle;
    };
    if (!appReady || !main->runUntil([&] { return floorSettled() == config.agents; }, 300)) {
        std::printf("skipped: the app showed %d of %d agents settled on %d of %d machines, the "
                    "floor's fleet %d (the app's output: %s)\n",
                    shown.first, config.agents, shown.second, config.machines, floorSettled(),
                    app.c_str());
        std::fflush(stdout);
        [[maybe_unused]] int shown = std::system(("tail -n 20 " + appLog).c_str());
        return false;
    }
    for (Machine& machine : machines) {
        for (const PanexAgent& agent : fleet.machine(machine.name)->snapshot()->agents)
            if (agent.isAgent()) {
                machine.panes.push_back(agent.paneID);
                machine.sessions.push_back(agent.sessionID);
            }
        machine.working.assign(machine.panes.size(), false);
        if (ssh && &machine != &machines.front())
            machine.tunnel = processWith(app + "/data/machines/" + machine.name + ".sock:");
    }
    // The home screen in front, as the user opens the app.
    e2e::controlRequest(control, "show", JSON::Object{{"screen", "home"}});
    std::printf("set up in %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - setUp).count());

    ActivityTail log(logPath);
    // Quiet: no frame for two seconds (bounded); what the start set going has ended.
    auto quietFor = [&](double seconds, double bound) {
        return pollUntil(
            [&] {
                main->runFor(0.05);
                log.read();
                const long long last = log.frames.empty() ? 0 : log.frames.back();
                return monotonicMicros() - last >= static_cast<long long>(seconds * 1e6);
            },
            bound, std::chrono::milliseconds(20));
    };
    quietFor(2, 60);
    // And every tolvand done with its start (the records it reads first): under 5% of a core over
    // five seconds, bounded by three minutes.
    const auto settling = std::chrono::steady_clock::now();
    for (bool busy = true;
         busy && std::chrono::steady_clock::now() - settling < std::chrono::minutes(3);) {
        std::vector<double> before;
        for (const Machine& machine : machines)
            before.push_back(sample(machine.system->daemon().pid()).cpu);
        main->runFor(5);
        busy = false;
        for (std::size_t m = 0; m < machines.size(); ++m)
            busy = busy || sample(machines[m].system->daemon().pid()).cpu - before[m] > 0.25;
    }
    std::printf("tolvand settled %.0f s after the app\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - settling).count());
    quietFor(2, 60);

    // At rest.
    const ProcessSample appBefore = sample(process.pid);
    std::vector<ProcessSample> daemonsBefore;
    for (const Machine& machine : machines)
        daemonsBefore.push_back(sample(machine.system->daemon().pid()));
    const auto switchesBefore = threadSwitches(process.pid);
    const long long restFrom = monotonicMicros();
    main->runFor(options.rest);
    log.read();
    const long long restTo = monotonicMicros();
    const double restSeconds = static_cast<double>(restTo - restFrom) / 1e6;
    const ProcessSample appAfter = sample(process.pid);
    const auto switchesAfter = threadSwitches(process.pid);
    double daemonMean = 0, daemonMax = 0, daemonRSS = 0;
    for (std::size_t m = 0; m < machines.size(); ++m) {
        const ProcessSample after = sample(machines[m].system->daemon().pid());
        const double share = (after.cpu - daemonsBefore[m].cpu) / restSeconds * 100;
        daemonMean += share / static_cast<double>(machines.size());
        daemonMax = std::max(daemonMax, share);
        daemonRSS = std::max(daemonRSS, after.residentMB);
    }
    std::map<std::string, int> timers;
    int timersWoken = 0;
    for (const auto& [at, what] : log.timers)
        if (at >= restFrom && at < restTo) {
            ++timersWoken;
            ++timers[what];
        }
    std::printf("at rest %.0f s: app %.2f%% of a core, %lld frames drawn, %d timers woken; "
                "tolvand %.2f%% mean, %.2f%% max\n",
                restSeconds, (appAfter.cpu - appBefore.cpu) / restSeconds * 100,
                ActivityTail::countBetween(log.frames, restFrom, restTo), timersWoken, daemonMean,
                daemonMax);
    for (const auto& [what, count] : timers)
        std::printf("  timer %d x %s\n", count, what.c_str());
    // What wakes the app at rest, thread by thread: at rest it should not grow with machines.
    const auto wakeUps = wakeUpsByName(switchesBefore, switchesAfter, restSeconds);
    double wakeUpsTotal = 0;
    for (const auto& [name, perSecond] : wakeUps)
        wakeUpsTotal += perSecond;
    std::printf("app threads: %zu, %.1f wake-ups a second at rest; busiest:", switchesAfter.size(),
                wakeUpsTotal);
    for (std::size_t i = 0; i < wakeUps.size() && i < 6; ++i)
        std::printf(" %s %.1f/s", wakeUps[i].first.c_str(), wakeUps[i].second);
    std::printf("\n");
    std::map<std::string, int> posted;
    for (const auto& [at, what] : log.posted)
        if (at >= restFrom && at < restTo)
            ++posted[what];
    for (const auto& [what, count] : posted)
        std::printf("  of them %d x the work of %s\n", count, what.c_str());
    std::printf("resident: app %.0f MB to %.0f MB over the rest; tolvand %.0f MB at most\n",
                appBefore.residentMB, appAfter.residentMB, daemonRSS);

    // Changes: the app's and the floor's in turn, the machines in turn. The line names the app's
    // process for a profiler to attach to meanwhile.
    std::printf("changes begin (the app is pid %d)\n", static_cast<int>(process.pid));
    std::vector<double> drawn, takenIn, floor, linkBytes, tunnelBytes, machinesLines;
    // The soak's series: the app's resident memory as the changes begin and every
    // `sampleEvery` seconds on, with the changes made by then.
    struct Resident {
        int made = 0;
        double total = 0;
        ResidentParts parts;
    };
    std::vector<Resident> resident;
    const long long changesFrom = monotonicMicros();
    auto sampleResident = [&](int made) {
        if (options.sampleEvery <= 0)
            return;
        const long long due =
            changesFrom + static_cast<long long>(options.sampleEvery * 1e6 *
                                                 static_cast<double>(resident.size()));
        if (monotonicMicros() >= due)
            resident.push_back({made, sample(process.pid).residentMB, residentParts(process.pid)});
    };
    int lost = 0;
    std::int64_t seq = 1000000;
    for (int c = 0; c < options.changes; ++c) {
        sampleResident(c);
        Machine& machine = machines[static_cast<std::size_t>(c / 2) % machines.size()];
        const bool measuresApp = c % 2 == 0;
        const std::size_t p = (static_cast<std::size_t>(c) * 37 + 11) % machine.panes.size();
        const bool toWorking = !machine.working[p];
        machine.working[p] = toWorking;
        const panex::AgentStatus::Case want =
            toWorking ? panex::AgentStatus::Case::working : panex::AgentStatus::Case::blocked;
        const std::string& pane = machine.panes[p];
        if (machine.tunnel > 0 && ::kill(machine.tunnel, 0) != 0)
            machine.tunnel = processWith(app + "/data/machines/" + machine.name + ".sock:");
        const long long floorRead = *machine.floorRead;
        const long long tunnelWritten = machine.tunnel > 0 ? sample(machine.tunnel).written : 0;
        auto floorShows = [&] {
            MachineState* state = fleet.machine(machine.name);
            if (!state || !state->snapshot())
                return false;
            for (const PanexAgent& agent : state->snapshot()->agents)
                if (agent.paneID == pane)
                    return agent.status.kind == want;
            return false;
        };
        // The report an agent makes of a new status names its session: one without it tells
        // the multiplexer the pane's session ended, which no status change of an agent does.
        panex::PanexJSON::Object report{{"pane_id", pane},
                                        {"source", "panex:claude"},
                                        {"agent", "claude"},
                                        {"state", toWorking ? "working" : "blocked"},
                                        {"seq", ++seq}};
        if (machine.sessions[p])
            report["agent_session_id"] = *machine.sessions[p];
        const long long changed = monotonicMicros();
        machine.system->call("pane.report_agent", panex::PanexJSON(std::move(report)));
        if (measuresApp) {
            std::optional<long long> in, frame;
            const bool seen = pollUntil(
                [&] {
                    log.read();
                    in = ActivityTail::firstAfter(log.machines, changed);
                    frame = in ? ActivityTail::firstAfter(log.frames, *in) : std::nullopt;
                    return frame.has_value();
                },
                30);
            const std::string want = toWorking ? "working" : "blocked";
            if (!seen || !pollUntil([&] { return appStatus(control, machine.name, pane) == want; },
                                    20, std::chrono::milliseconds(100))) {
                ++lost;
            } else {
                drawn.push_back(static_cast<double>(*frame - changed) / 1000);
                takenIn.push_back(static_cast<double>(*in - changed) / 1000);
            }
        } else if (main->runUntil(floorShows, 30)) {
            floor.push_back(static_cast<double>(monotonicMicros() - changed) / 1000);
        } else {
            ++lost;
        }
        // What else the change brings (the archive's write half a second on), then quiet.
        main->runFor(1.0);
        quietFor(0.3, 10);
        log.read();
        machinesLines.push_back(static_cast<double>(
            ActivityTail::countBetween(log.machines, changed, monotonicMicros())));
        linkBytes.push_back(static_cast<double>(*machine.floorRead - floorRead));
        if (machine.tunnel > 0)
            tunnelBytes.push_back(
                static_cast<double>(sample(machine.tunnel).written - tunnelWritten));
    }
    std::printf("change → drawn frame (the app): p50 %.1f ms, p90 %.1f ms, p99 %.1f ms; taken in "
                "(\"machines\"): p50 %.1f ms, p99 %.1f ms; %zu changes%s\n",
                percentile(drawn, 0.5), percentile(drawn, 0.9), percentile(drawn, 0.99),
                percentile(takenIn, 0.5), percentile(takenIn, 0.99), drawn.size(),
                lost ? (", " + std::to_string(lost) + " lost").c_str() : "");
    std::printf("floor, change → model (the bench's own fleet, no window): p50 %.1f ms, p99 %.1f "
                "ms; %zu changes\n",
                percentile(floor, 0.5), percentile(floor, 0.99), floor.size());
    std::printf("per change (median): %.0f B on a link (the floor's)%s; %.0f \"machines\" lines "
                "in the app (%.0f at most)\n",
                percentile(linkBytes, 0.5),
                tunnelBytes.empty()
                    ? ""
                    : (", " + std::to_string(static_cast<long long>(percentile(tunnelBytes, 0.5))) +
                       " B on the app's SSH link")
                          .c_str(),
                percentile(machinesLines, 0.5), percentile(machinesLines, 1.0));
    if (!resident.empty()) {
        std::printf("resident over the changes, every %.0f s (changes made: MB in all = the "
                    "QML engine's heap + other anonymous + files mapped):\n",
                    options.sampleEvery);
        for (const Resident& at : resident)
            std::printf("  %4d: %6.1f = %5.1f + %6.1f + %5.1f\n", at.made, at.total,
                        at.parts.jsHeap, at.parts.anonymous, at.parts.files);
    }
    std::printf("resident at the end: app %.0f MB (load %.1f)\n", sample(process.pid).residentMB,
                loadAverage());
    return lost == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: real_fleet_bench [--configs=200x2,2000x10,2000x1] "
                             "[--changes=40] [--rest=20] [--no-ssh] [--ssh-delay=MS] "
                             "[--tolvand=PATH,PATH...] [--app=PATH,PATH...] [--sample=S]\n");
        return 2;
    }
    // Thousands of panes: every file the system lets this process open (its children inherit it).
    bench::raiseOpenFiles();
    e2e::Scratch shared;
    bench::LeaveNothing::instance().folder(shared.path());
    // The floor's fleet keeps its archive here, not in the user's data folder.
    ::setenv("TOLVAN_DATA_DIR", (shared.path() + "/data").c_str(), 1);
    // Every agent has finished its turn and waits: changes come from the bench alone.
    const std::string scenario = shared.path() + "/waiting.json";
    e2e::writeFile(scenario, R"({"agent":"claude","title":"Waiting","steps":[{"do":"finish"}]})");
    std::printf("real fleet: the tolvan program, %d changes per configuration (half the app's, "
                "half the floor's), %.0f s at rest, %ld CPUs, load %.1f\n",
                options->changes, options->rest, ::sysconf(_SC_NPROCESSORS_ONLN), loadAverage());
    if (options->sshDelay.count() > 0)
        std::printf("SSH links +%.1f ms each way (a delaying relay between the app's ssh and "
                    "sshd)\n",
                    static_cast<double>(options->sshDelay.count()) / 1000);
    bool ok = true;
    std::vector<std::optional<std::string>> daemons(options->daemons.begin(),
                                                    options->daemons.end());
    if (daemons.empty())
        daemons.emplace_back();
    std::vector<std::optional<std::string>> apps(options->apps.begin(), options->apps.end());
    if (apps.empty())
        apps.emplace_back();
    for (const Config& config : options->configs)
        for (const std::optional<std::string>& program : daemons)
            for (const std::optional<std::string>& app : apps)
                ok = run(config, *options, scenario, program, app) && ok;
    return ok ? 0 : 1;
}
