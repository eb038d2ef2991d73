#include "app/ssh/SystemSSHTunnels.hpp"

#include "agentkit/JSON.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHChild.hpp"
#include "app/ssh/SocketRelay.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "platform/Random.hpp"
#include "platform/ThreadName.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tolvan {

namespace SystemSSHTunnelsText {
constexpr const char* tooOld = "the machine's Tolvan is too old to list servers; update it there";

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// True when `path` is a Unix socket of this user's that accepts a connection: the forward's
/// ssh has bound it (nobody else can create files in the private folder) and listens.
bool socketAnswers(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return false;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

/// True when `folder` is a directory (not a link) of this user's that nobody else may enter;
/// one of this user's with a wider mode is narrowed first.
bool privateFolder(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

std::string randomHex(std::size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : randomBytes(bytes)) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

/// The host as ssh's -L argument needs it: an IPv6 address in brackets.
std::string forwardHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

/// The options that make ssh's Unix socket forwards private and replace a stale socket file.
void addSocketOptions(std::vector<std::string>& to) {
    for (const char* word : {"-o", "StreamLocalBindMask=0177", "-o", "StreamLocalBindUnlink=yes"})
        to.emplace_back(word);
}
} // namespace SystemSSHTunnelsText

SystemSSHTunnels::SystemSSHTunnels(std::vector<std::string> hops)
    : sshExecutable(SystemSSH::executable), hops_(std::move(hops)) {
    if (hops_.empty())
        throw SSHBridgeError::channel("no ssh destination given");
    for (const std::string& hop : hops_)
        SystemSSH::checkDestination(hop);
}

SystemSSHTunnels::~SystemSSHTunnels() {
    {
        std::lock_guard lock(lock_);
        stopping_.store(true);
    }
    wake_.notify_all();
    if (keeper_.joinable())
        keeper_.join();
    std::lock_guard lock(lock_);
    for (auto& [key, tunnel] : tunnels_)
        end(tunnel);
    relay_.reset();
    if (ownFolder_)
        ::rmdir(folder_.c_str());
}

void SystemSSHTunnels::end(Tunnel& tunnel) {
    if (tunnel.listener >= 0 && relay_)
        relay_->stop(tunnel.listener);
    tunnel.listener = -1;
    tunnel.process.reset(); // terminates ssh
    if (!tunnel.socket.empty())
        ::unlink(tunnel.socket.c_str());
}

const std::string& SystemSSHTunnels::socketFolder() {
    if (!folder_.empty())
        return folder_;
    // The data folder's "ssh" folder, unless its path is too long for a socket address or holds
    // a colon (where ssh would split its -L argument): a fresh private folder then.
    std::string folder = TolvanPaths::directory() + "/ssh";
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    constexpr std::size_t longest = sizeof(sockaddr_un::sun_path) - 32;
    if (folder.size() <= longest && folder.find(':') == std::string::npos &&
        SystemSSHTunnelsText::privateFolder(folder)) {
        folder_ = folder;
        return folder_;
    }
    std::string pattern = "/tmp/tolvan-ssh-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw SSHBridgeError::channel("no private folder for the forward's socket");
    folder_ = pattern;
    ownFolder_ = true;
    return folder_;
}

std::optional<std::string> SystemSSHTunnels::socketOf(const std::string& host, int port) {
    std::lock_guard lock(lock_);
    auto found = tunnels_.find(host + ":" + std::to_string(port));
    if (found == tunnels_.end() || !found->second.process->running())
        return std::nullopt;
    return found->second.socket;
}

std::vector<std::string> SystemSSHTunnels::sshOptions() {
    return {"-o", "BatchMode=yes",
            "-o", "ConnectTimeout=8",
            "-o", "ServerAliveInterval=15",
            "-o", "ServerAliveCountMax=3",
            "-o", "ExitOnForwardFailure=yes",
            "-o", "ControlPath=none"};
}

std::vector<std::string> SystemSSHTunnels::forwardArguments(const std::string& host, int port,
                                                            const std::string& socket,
                                                            const std::string& middle) const {
    std::vector<std::string> out;
    auto add = [](std::vector<std::string>& to, std::vector<std::string> words) {
        for (std::string& word : words)
            to.push_back(std::move(word));
    };
    std::string far = SystemSSHTunnelsText::forwardHost(host) + ":" + std::to_string(port);
    if (hops_.size() < 2) {
        out.push_back("-N");
        add(out, sshOptions());
        SystemSSHTunnelsText::addSocketOptions(out);
        add(out, {"-L", socket + ":" + far, "--", hops_[0]});
        return out;
    }
    std::vector<std::string> words = {"ssh", "-N"};
    add(words, sshOptions());
    SystemSSHTunnelsText::addSocketOptions(words);
    add(words, {"-L", middle + ":" + far, "--", hops_[1]});
    // The first hop's ssh lives as long as this session: when the session's input ends (the
    // local ssh is gone) it is ended and its socket removed, and when it fails the session ends
    // with its status, its error on the way.
    std::string script = "exec 3<&0; " + SystemSSH::quoteWords(words) +
                         " & pid=$!; (read line <&3; kill $pid) >/dev/null 2>&1 & wait $pid; "
                         "status=$?; rm -f " +
                         SystemSSH::quote(middle) + "; exit $status";
    out.push_back("-T");
    add(out, sshOptions());
    SystemSSHTunnelsText::addSocketOptions(out);
    add(out,
        {"-L", socket + ":" + middle, "--", hops_[0], SystemSSH::quoteWords({"sh", "-c", script})});
    return out;
}

std::vector<std::string> SystemSSHTunnels::serverArguments() const {
    std::string remote = ".local/bin/tolvand servers";
    if (hops_.size() >= 2) {
        std::vector<std::string> words = {"ssh"};
        for (std::string& option : sshOptions())
            words.push_back(std::move(option));
        words.push_back("--");
        words.push_back(hops_[1]);
        words.push_back(remote);
        remote = SystemSSH::quoteWords(words);
    }
    std::vector<std::string> out = {"-T"};
    for (std::string& option : sshOptions())
        out.push_back(std::move(option));
    out.push_back("--");
    out.push_back(hops_[0]);
    out.push_back(remote);
    return out;
}

int SystemSSHTunnels::freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SSHBridgeError::channel("no free port");
    sockaddr_in address = SystemSSHTunnelsText::loopback(0);
    socklen_t size = sizeof address;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    if (!ok)
        throw SSHBridgeError::channel("no free port");
    return ntohs(address.sin_port);
}

std::unique_ptr<SSHChild> SystemSSHTunnels::launch(const std::string& host, int port,
                                                   const std::string& socket) {
    // On the first hop the socket lives in its /tmp under a name nobody can guess (taking it
    // first fails the forward, never redirects it); its mode keeps other users out.
    std::string middle = hops_.size() >= 2 ? middleFolder + "/tolvan-" +
                                                 SystemSSHTunnelsText::randomHex(16) + ".sock"
                                           : "";
    // With two hops the standard input stays open for the forward's life: its end tells the
    // first hop to end its part.
    auto process =
        std::make_unique<SSHChild>(sshExecutable, forwardArguments(host, port, socket, middle),
                                   hops_.size() >= 2, nullptr, SSHChild::Stream::null);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(forwardDeadline));
    while (process->running()) {
        if (SystemSSHTunnelsText::socketAnswers(socket) ||
            std::chrono::steady_clock::now() >= deadline || stopping_.load())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (process->running() && hops_.size() >= 2)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!process->running()) {
        ::unlink(socket.c_str());
        process->waitForOutputEnd(1);
        if (auto line = SystemSSH::lastErrorLine(process->errors()))
            throw SSHBridgeError::channel(*line);
        throw SSHBridgeError::channel("ssh exited with status " +
                                      std::to_string(process->status().value_or(-1)));
    }
    if (!SystemSSHTunnelsText::socketAnswers(socket)) {
        process.reset();
        ::unlink(socket.c_str());
        throw SSHBridgeError::timeout();
    }
    return process;
}

int SystemSSHTunnels::forward(const std::string& host, int port) {
    if (port < 1 || port > 65535)
        throw SSHBridgeError::channel("port " + std::to_string(port) + " is out of range");
    SystemSSH::checkDestination(host);
    std::lock_guard lock(lock_);
    std::string key = host + ":" + std::to_string(port);
    if (auto found = tunnels_.find(key);
        found != tunnels_.end() && found->second.process->running())
        return found->second.port;
    std::string socket = socketFolder() + "/fwd-" + SystemSSHTunnelsText::randomHex(8) + ".sock";
    std::unique_ptr<SSHChild> process = launch(host, port, socket);
    // The stale entry's listener goes first, so that its port can be taken again.
    if (auto found = tunnels_.find(key); found != tunnels_.end()) {
        end(found->second);
        tunnels_.erase(found);
    }
    // The caller needs a TCP port: the same as the far one when it is free here.
    int listener = listenOnLoopback(port);
    if (listener < 0) {
        process.reset();
        ::unlink(socket.c_str());
        throw SSHBridgeError::channel("no free port");
    }
    int local = loopbackPort(listener);
    if (!relay_)
        relay_ = std::make_unique<SocketRelay>();
    relay_->serve(listener, socket);
    tunnels_[key] = Tunnel{std::move(process), local, listener, socket, host, port, {}};
    if (!keeper_.joinable())
        keeper_ = std::thread(&SystemSSHTunnels::keep, this);
    return local;
}

void SystemSSHTunnels::keep() {
    nameThisThread("tolvan.forwards");
    std::unique_lock lock(lock_);
    while (!stopping_.load()) {
        // A forward whose ssh ended (the machine's link went: the server restarted, the network
        // or a relay on the way cut it) keeps its port, and its ssh is started again on the
        // same socket until the machine answers: a page loaded through the port loads again.
        // The start runs without the lock, so that forward() and the end are not held up.
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::pair<std::string, Tunnel*>> ended;
        for (auto& [key, tunnel] : tunnels_)
            if (!tunnel.process->running() && now >= tunnel.retryAt) {
                ended.emplace(key, &tunnel);
                break;
            }
        if (ended) {
            const std::string key = ended->first;
            const std::string host = ended->second->host;
            const int farPort = ended->second->farPort;
            const std::string socket = ended->second->socket;
            ended->second->retryAt = now + std::chrono::seconds(2);
            lock.unlock();
            std::unique_ptr<SSHChild> process;
            try {
                process = launch(host, farPort, socket);
            } catch (const std::exception&) {
            }
            lock.lock();
            // Kept only for the same forward, still there.
            if (auto found = tunnels_.find(key); process && found != tunnels_.end() &&
                                                 found->second.socket == socket &&
                                                 !stopping_.load())
                found->second.process = std::move(process);
            continue;
        }
        wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_.load(); });
    }
}

std::vector<LocalServer> SystemSSHTunnels::servers() {
    auto output = std::make_shared<std::string>();
    {
        SSHChild process(sshExecutable, serverArguments(), false, [output](std::string_view bytes) {
            // The answer is one short line; more than a few megabytes is
            // not an answer.
            if (output->size() < (4u << 20))
                output->append(bytes);
        });
        // A machine that never finishes its answer is cut off like one that never gives it;
        // what came by then decides. The exit status is not looked at.
        if (process.waitForOutputEnd(serversDeadline))
            for (int i = 0; i < 10 && process.running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } // ends ssh if it still runs
    try {
        JSON json = JSON::parse(*output);
        const JSON::Array* items = json.asArray();
        if (!items)
            throw SSHBridgeError::channel(SystemSSHTunnelsText::tooOld);
        std::vector<LocalServer> out;
        for (const JSON& item : *items)
            out.push_back(LocalServer::decode(item));
        return out;
    } catch (const std::exception&) {
        throw SSHBridgeError::channel(SystemSSHTunnelsText::tooOld);
    }
}

} // namespace tolvan
