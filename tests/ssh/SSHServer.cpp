/*
 * Builds a test's SSH setup in a scratch folder and runs sshd through the scripts/ci-sshd script,
 * with an echo server and a connect helper for forwards. The SSHServer constructor works in a
 * fixed order: ports and daemons, keys, the server files that name them, start(), and last the
 * client files, which need the host key read after the start. Static objects register with
 * GoogleTest before main, so that all tests share one data folder path that is emptied as each
 * test begins.
 */
#include "SSHServer.hpp"

#include "app/ssh/SystemSSHTunnels.hpp"
#include "panex-sim/Scenarios.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace sshtest {

namespace SSHServerText {
int run(const std::string& command) {
    return std::system(command.c_str());
}

class DataDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override { dataDir(); }
};
// The variable exists only so that its initialiser runs before main; GoogleTest takes ownership of
// the pointer and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DataDirEnvironment);

/// Every test starts without a data folder, as on a computer that never ran Tolvan: nothing an
/// earlier test made there (a device key, damaged on purpose or not; trusted host keys) reaches
/// it, whatever the order.
class FreshDataDir : public ::testing::EmptyTestEventListener {
public:
    // GoogleTest fires this before it constructs the fixture, so a fixture's own setup can already
    // create files in the folder. The path itself stays the same.
    void OnTestStart(const ::testing::TestInfo&) override {
        // The error_code overload does not throw, and a folder that is already missing counts as
        // nothing removed.
        std::error_code ignored;
        std::filesystem::remove_all(dataDir(), ignored);
    }
};
[[maybe_unused]] const bool freshDataDir = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataDir);
    return true;
}();
} // namespace SSHServerText

const std::string& dataDir() {
    // Static, so the scratch folder outlives every test; only its "data" subfolder is named here,
    // not created.
    static e2e::Scratch scratch;
    static const std::string path = [] {
        std::string data = scratch.path() + "/data";
        ::setenv("TOLVAN_DATA_DIR", data.c_str(), 1);
        return data;
    }();
    return path;
}

SSHServer::SSHServer(const SSHServerSetup& setup) {
    const bool machines = setup.machines;
    dataDir();
    if (passwd* entry = ::getpwuid(::getuid()))
        user_ = entry->pw_name;
    // Both ports are reserved even without machines, so target() and alias() work for 0 and 1,
    // while machine() then throws std::out_of_range.
    for (int i = 0; i < 2; ++i) {
        ports_.push_back(tolvan::SystemSSHTunnels::freePort());
        if (machines) {
            machines_.push_back(
                std::make_unique<e2e::System>(std::vector<e2e::PaneSpec>{e2e::agentPane(
                                                  "asker", simtest::scenario("question.json"))},
                                              4, 1));
            // The daemon's socket path goes into the config file written further down.
            machines_.back()->daemon().start();
        }
    }
    deviceKey_ = tolvan::DeviceIdentity::key();
    std::string d = dir();
    if (SSHServerText::run("ssh-keygen -q -t ed25519 -N '' -f " + d + "/client") != 0)
        throw std::runtime_error("ssh-keygen failed");
    // Without address randomisation, as the sanitizer lanes run everything: an instrumented
    // tolvand started by sshd does not inherit the test's own setting.
    std::string bridge = setup.plainLogin        ? ""
                         : setup.command.empty() ? "command=\"setarch $(uname -m) -R " +
                                                       std::string(TOLVAND_BIN) + " bridge\" "
                                                 : "command=\"" + setup.command + "\" ";
    // sshd gives its sessions a clean environment; the sanitizers' settings are passed on.
    std::string sanitizerOptions;
    // Each entry starts with a space because it is appended to the SetEnv line: TSAN_OPTIONS set
    // to "x=1" adds " TSAN_OPTIONS=x=1". Unset and empty variables are left out.
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name); value && *value)
            sanitizerOptions += std::string(" ") + name + "=" + value;
    std::string extra;
    for (int i = 0; i < 2; ++i) {
        std::string socket = machines ? machines_[i]->daemon().socket() : d + "/none.sock";
        std::string config = d + "/m" + std::to_string(i) + ".toml";
        e2e::writeFile(config, "[advanced]\ndaemon_socket = \"" + socket + "\"\n");
        // sshd applies a Match block up to the next Match or the end of the file, so the port a
        // client connects to selects the config path its session sees.
        extra += "Match LocalPort " + std::to_string(ports_[i]) +
                 "\n    SetEnv TOLVAN_CONFIG=" + config + " SHLVL=1" + sanitizerOptions +
                 (setup.plainLogin ? " PATH=" + d + ":/usr/bin:/bin" : "") + "\n";
        // Has to follow the second port's Match line directly, so that these settings fall inside
        // that block and the first port still accepts keys.
        if (i == 1 && setup.secondPortPasswordOnly)
            extra += "    PubkeyAuthentication no\n    PasswordAuthentication yes\n";
    }
    e2e::writeFile(d + "/sshd_extra.conf", extra);
    std::string client = e2e::readFile(d + "/client.pub");
    // The options prefix is repeated because it applies to one key line only. The text of
    // client.pub already ends in a newline, which puts the device key on its own line.
    e2e::writeFile(d + "/authorized_keys",
                   bridge + client + bridge +
                       tolvan::DeviceIdentity::publicKeyLine(deviceKey_, "device") + "\n");
    if (!start())
        throw std::runtime_error("sshd did not start: " + log());
    std::string host = e2e::readFile(d + "/host_ed25519.pub");
    // Cuts at the second space to drop the key's comment: in "ssh-ed25519 AAAA me" the spaces are
    // at 11 and 16, so the first 16 characters remain.
    hostKey_ = host.substr(0, host.find(' ', host.find(' ') + 1));
    std::string known, config;
    for (int i = 0; i < 2; ++i) {
        // ssh looks up a port other than 22 in the "[host]:port" form. One server answers on both
        // ports, so both lines carry the same key.
        known += "[127.0.0.1]:" + std::to_string(ports_[i]) + " " + hostKey_ + "\n";
        config += "Host " + alias(i) + "\n    HostName 127.0.0.1\n    Port " +
                  std::to_string(ports_[i]) + "\n    User " + user_ + "\n    IdentityFile " + d +
                  "/client\n    IdentitiesOnly yes\n    UserKnownHostsFile " + d +
                  "/known_hosts\n    StrictHostKeyChecking yes\n    LogLevel ERROR\n";
    }
    e2e::writeFile(d + "/known_hosts", known);
    e2e::writeFile(d + "/ssh_config", config);
    // The absolute path keeps the wrapper from finding itself when its folder is first on PATH.
    // exec hands signals and the exit status straight to ssh.
    e2e::writeFile(sshWrapper(), "#!/bin/sh\nexec /usr/bin/ssh -F " + d + "/ssh_config \"$@\"\n");
    ::chmod(sshWrapper().c_str(), 0700);
}

SSHServer::~SSHServer() {
    stop();
}

bool SSHServer::start() {
    // The ports are kept in ports_, so a restart leaves known_hosts, ssh_config and earlier
    // targets valid.
    std::string command = std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd start " + dir();
    for (int port : ports_)
        command += " " + std::to_string(port);
    return SSHServerText::run(command) == 0;
}

void SSHServer::stop() {
    // The result is ignored, so stopping a server that is already down does not throw.
    SSHServerText::run(std::string(TOLVAN_SOURCE_DIR) + "/scripts/ci-sshd stop " + dir());
}

tolvan::BridgeTarget SSHServer::target(int machine) const {
    // Where the key has a forced command, sshd runs that instead of the command given here; only a
    // plain login runs this one.
    return {"127.0.0.1", ports_.at(machine), user_, std::string(TOLVAND_BIN) + " bridge", hostKey_};
}

std::string SSHServer::log() const {
    return e2e::readFile(dir() + "/sshd.log");
}

EchoServer::EchoServer(std::size_t bulk) : bulk_(bulk) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // sin_port stays 0, so the kernel picks a free port, which getsockname reads back below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("echo server cannot listen");
    port_ = ntohs(address.sin_port);
    threads_.emplace_back([this] {
        for (;;) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // The destructor's shutdown makes accept4 fail, which ends this loop.
            if (client < 0 || stopping_)
                break;
            // Captures copies rather than `this`, because the detached thread may outlive the
            // server object.
            std::thread([bulkSize = bulk_, client] {
                char buffer[65536];
                bool first = true;
                for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
                    // Only the first byte of the first read is tested; a later "B" is echoed like
                    // other data.
                    if (first && buffer[0] == 'B') {
                        std::string bulk(bulkSize, '\0');
                        // The i / 13 term shifts the sequence so that it does not repeat every 26
                        // bytes: offset 0 gives 'a', offset 26 gives 'c' (182 + 2 = 184, remainder
                        // 2).
                        for (std::size_t i = 0; i < bulkSize; ++i)
                            bulk[i] = pattern(i);
                        // send may accept only part of the buffer, so the loop continues from the
                        // bytes already sent.
                        for (std::size_t sent = 0; sent < bulk.size();) {
                            ssize_t m = ::send(client, bulk.data() + sent, bulk.size() - sent,
                                               MSG_NOSIGNAL);
                            if (m <= 0)
                                break;
                            sent += static_cast<std::size_t>(m);
                        }
                        break;
                    }
                    first = false;
                    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE
                    // that would kill the test program. A short send also ends the connection.
                    if (::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                        break;
                }
                ::close(client);
            }).detach();
        }
    });
}

EchoServer::~EchoServer() {
    // The order matters: the flag and shutdown release the accept thread, join waits for it, and
    // only then is the descriptor closed, so its number cannot be reused while accept4 may still
    // use it. Client threads are not waited for.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    for (std::thread& thread : threads_)
        thread.join();
    ::close(fd_);
}

// The caller owns the returned descriptor and has to close it.
int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace sshtest
