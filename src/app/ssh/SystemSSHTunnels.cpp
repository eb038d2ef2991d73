#include "app/ssh/SystemSSHTunnels.hpp"

#include "agentkit/JSON.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHChild.hpp"
#include "platform/Random.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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

bool canBind(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = loopback(port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

/// True when the socket listening on 127.0.0.1:port is one of the process's own descriptors:
/// the forward is ssh's, not another program's that took the port first.
bool listenerBelongsTo(int port, pid_t pid) {
    char local[32];
    std::snprintf(local, sizeof local, "%08X:%04X", htonl(INADDR_LOOPBACK), port);
    std::ifstream table("/proc/net/tcp");
    std::string line, inode;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, node;
        if (fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> node &&
            address == local && state == "0A")
            inode = node;
    }
    if (inode.empty())
        return false;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds)
        return false;
    bool found = false;
    std::string wanted = "socket:[" + inode + "]";
    while (dirent* entry = ::readdir(fds)) {
        char target[64];
        ssize_t n = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

/// A uniform port from 20000 to 60000 from the system's random source.
int middlePort() {
    std::string bytes = randomBytes(4);
    std::uint32_t value = 0;
    for (char c : bytes)
        value = (value << 8) | static_cast<unsigned char>(c);
    return 20000 + static_cast<int>(value % 40001);
}
} // namespace SystemSSHTunnelsText

SystemSSHTunnels::SystemSSHTunnels(std::vector<std::string> hops)
    : sshExecutable(SystemSSH::executable), hops_(std::move(hops)) {
    if (hops_.empty())
        throw SSHBridgeError::channel("no ssh destination given");
    for (const std::string& hop : hops_)
        SystemSSH::checkDestination(hop);
}

SystemSSHTunnels::~SystemSSHTunnels() = default;

std::vector<std::string> SystemSSHTunnels::sshOptions() {
    return {"-o", "BatchMode=yes",
            "-o", "ConnectTimeout=8",
            "-o", "ServerAliveInterval=15",
            "-o", "ServerAliveCountMax=3",
            "-o", "ExitOnForwardFailure=yes",
            "-o", "ControlPath=none"};
}

std::vector<std::string> SystemSSHTunnels::forwardArguments(const std::string& host, int port,
                                                            int localPort, int middle) const {
    std::vector<std::string> out;
    auto add = [](std::vector<std::string>& to, std::vector<std::string> words) {
        for (std::string& word : words)
            to.push_back(std::move(word));
    };
    std::string far = host + ":" + std::to_string(port);
    if (hops_.size() < 2) {
        out.push_back("-N");
        add(out, sshOptions());
        add(out, {"-L", "127.0.0.1:" + std::to_string(localPort) + ":" + far, "--", hops_[0]});
        return out;
    }
    std::vector<std::string> words = {"ssh", "-N"};
    add(words, sshOptions());
    add(words, {"-L", "127.0.0.1:" + std::to_string(middle) + ":" + far, "--", hops_[1]});
    out.push_back("-T");
    add(out, sshOptions());
    add(out,
        {"-L", "127.0.0.1:" + std::to_string(localPort) + ":127.0.0.1:" + std::to_string(middle),
         "--", hops_[0], SystemSSH::quoteWords(words)});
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

int SystemSSHTunnels::forward(const std::string& host, int port) {
    if (port < 1 || port > 65535)
        throw SSHBridgeError::channel("port " + std::to_string(port) + " is out of range");
    SystemSSH::checkDestination(host);
    std::lock_guard lock(lock_);
    std::string key = host + ":" + std::to_string(port);
    if (auto found = tunnels_.find(key);
        found != tunnels_.end() && found->second.process->running())
        return found->second.port;
    int local = SystemSSHTunnelsText::canBind(port) ? port : freePort();
    int middle = hops_.size() >= 2 ? SystemSSHTunnelsText::middlePort() : 0;
    auto process =
        std::make_unique<SSHChild>(sshExecutable, forwardArguments(host, port, local, middle),
                                   false, nullptr, SSHChild::Stream::null);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(forwardDeadline));
    while (process->running()) {
        if (SystemSSHTunnelsText::answers(local) || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (process->running() && hops_.size() >= 2)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    if (process->running()) {
        if (!SystemSSHTunnelsText::answers(local)) {
            process->terminate();
            throw SSHBridgeError::timeout();
        }
        // Something answering on the port is not enough: it must be this ssh's own listener.
        if (!SystemSSHTunnelsText::listenerBelongsTo(local, process->pid())) {
            process->terminate();
            throw SSHBridgeError::channel("port " + std::to_string(local) +
                                          " was taken by another program; try again");
        }
        tunnels_[key] = Tunnel{std::move(process), local};
        return local;
    }
    process->waitForOutputEnd();
    if (auto line = SystemSSH::lastErrorLine(process->errors()))
        throw SSHBridgeError::channel(*line);
    throw SSHBridgeError::channel("ssh exited with status " +
                                  std::to_string(process->status().value_or(-1)));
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
        process.waitForOutputEnd();
        process.wait();
    }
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
