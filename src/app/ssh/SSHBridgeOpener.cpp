#include "app/ssh/SSHBridgeOpener.hpp"

#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHChild.hpp"
#include "app/ssh/SSHConnection.hpp"
#include "app/ssh/SSHTrace.hpp"
#include "app/ssh/SocketRelay.hpp"
#include "core/daemon/relays/LoopbackRelay.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvan {

namespace SSHBridgeOpenerText {
constexpr const char* tooOldForWeb =
    "the machine's Tolvan is too old to open web links; update it there";
constexpr const char* tooOldForServers =
    "the machine's Tolvan is too old to list servers; update it there";

/// The tolvand that a bridge command runs ("<path> bridge"), when it is a plain absolute path
/// that can be asked about; empty otherwise.
std::string programOf(const std::string& command) {
    constexpr std::string_view verb = " bridge";
    if (!command.ends_with(verb))
        return "";
    std::string program = command.substr(0, command.size() - verb.size());
    return SystemSSH::plainPath(program) ? program : "";
}

/// Asks the machine, on a channel of the connection's own, whether `program` is installed there.
/// Nothing when it cannot tell: a key whose server forces a command of its own runs that command
/// instead (`tolvand bridge` relays to the daemon, which is not there to answer).
std::optional<bool> installedThere(SSHConnection& connection, const std::string& program) {
    auto lines = std::make_shared<LineBuffer>();
    int channel = 0;
    try {
        std::future<int> opened = connection.openSession(SystemSSH::installCheck(program), lines);
        channel = waitFor(opened, 10, "check");
    } catch (const SSHBridgeError&) {
        return std::nullopt;
    }
    std::optional<bool> answer;
    try {
        if (std::optional<std::string> line = lines->next(5))
            answer = SystemSSH::installAnswer(*line);
    } catch (const SSHBridgeError&) {
    }
    connection.closeChannel(channel);
    sshDebug("check for " + program + ": " + SystemSSH::installLine(answer, program));
    return answer;
}

/// The exit statuses of a shell whose command could not be found or run.
bool notRun(const std::optional<int>& status) {
    return status && (*status == 126 || *status == 127);
}

} // namespace SSHBridgeOpenerText

SSHLineChannel::SSHLineChannel(std::shared_ptr<SSHConnection> connection, int channel,
                               std::shared_ptr<LineBuffer> lines, double timeout,
                               std::shared_ptr<SessionEnd> end, std::string host,
                               std::string program)
    : connection_(std::move(connection)), channel_(channel), lines_(std::move(lines)),
      timeout_(timeout), end_(std::move(end)), host_(std::move(host)),
      program_(std::move(program)) {}

SSHLineChannel::~SSHLineChannel() {
    close();
}

void SSHLineChannel::writeLine(const std::string& bytes) {
    std::string line;
    line.reserve(bytes.size() + 1);
    line.append(bytes).push_back('\n');
    std::future<void> done = connection_->write(channel_, std::move(line));
    try {
        waitFor(done, 15, "write");
    } catch (const SSHBridgeError&) {
        // A command that ended before the daemon said anything takes no more: why it ended is
        // the reason, not the write's.
        if (!answered_.load() && end_ && !closed_.load() && connection_->active())
            if (std::optional<SSHBridgeError> why = whyEnded())
                throw *why;
        throw;
    }
}

std::optional<std::string> SSHLineChannel::readLine() {
    std::optional<std::string> line = lines_->next(timeout_);
    if (line && !answered_.load() && end_ && !line->starts_with("{")) {
        // A daemon's lines start with "{": anything else is what another command printed, the
        // one the key runs there in place of the bridge.
        close();
        throw SSHBridgeError::channel(SystemSSH::ownCommandLine)
            .shownAs(SystemSSH::sentence(SystemSSH::ownCommandLine, "", host_).value_or(""));
    }
    if (line) {
        answered_.store(true);
        return line;
    }
    // A session that the daemon took ended as its daemon did, and one whose connection ended
    // says why through the connection; only a command that ended on its own is asked about.
    if (answered_.load() || !end_ || closed_.load() || !connection_->active())
        return std::nullopt;
    if (std::optional<SSHBridgeError> why = whyEnded())
        throw *why;
    return std::nullopt;
}

std::optional<SSHBridgeError> SSHLineChannel::whyEnded() const {
    // The exit status comes just after the end of the output.
    end_->waitClosed(2);
    const std::string errors = end_->errors();
    const std::optional<int> status = end_->status();
    const std::vector<std::string> closing = SystemSSH::closingLines(errors, 2);
    if (closing.empty() && (!status || *status == 0))
        return std::nullopt; // a clean end
    const std::string line =
        closing.empty() ? "tolvand bridge exited with status " + std::to_string(status.value_or(-1))
                        : closing.back();
    const std::optional<std::string> said =
        SystemSSH::sentence(line, closing.size() > 1 ? closing.front() : std::string(), host_);
    const std::optional<std::string> running =
        SystemSSH::sentence(SystemSSH::installLine(true, program_), "", host_);
    const std::optional<std::string> missing =
        SystemSSH::sentence(SystemSSH::installLine(false, program_), "", host_);
    auto shown = [&](const std::optional<std::string>& sentence) {
        return SSHBridgeError::channel(line).shownAs(sentence.value_or(line));
    };
    // The far side's words, when they give another reason, stand; so do they when the machine
    // cannot be asked.
    if ((said && said != running && said != missing) || program_.empty() || !connection_->active())
        return shown(said);
    // Its words need not say which (every shell says a missing program its own way, or says
    // nothing): the machine is asked, over the same connection.
    const std::optional<bool> there = SSHBridgeOpenerText::installedThere(*connection_, program_);
    const bool notRun = SSHBridgeOpenerText::notRun(status);
    if (there == false || (there == true && (notRun || said == missing)))
        return shown(missing);
    // Installed: its daemon is not running when the bridge said so or said nothing (its words
    // went to a log of its own); other words (an old tolvand's) stand as they are.
    if (there == true)
        return shown(said == running || closing.empty() ? running : said);
    // A key whose server forces a command of its own cannot be asked: what that command said
    // stands (`tolvand bridge` says when it cannot reach its daemon), and a command that could
    // not be run there is not installed.
    if (!said && notRun)
        return shown(missing);
    return shown(said);
}

void SSHLineChannel::close() {
    closed_.store(true);
    connection_->closeChannel(channel_);
}

SSHBridgeOpener::SSHBridgeOpener(BridgeTarget target, DeviceKey key, HostKeyPins pins)
    : target_(std::move(target)), key_(std::move(key)), pins_(std::move(pins)) {}

SSHBridgeOpener::~SSHBridgeOpener() {
    // The connection's thread would otherwise keep it (and its forwards) for as long as the
    // server does.
    if (connection_)
        connection_->close();
    for (auto& [key, tunnel] : tunnels_)
        ended_->release(tunnel.listener);
}

SSHBridgeOpener::EndedListeners::EndedListeners() = default;
SSHBridgeOpener::EndedListeners::~EndedListeners() = default;

void SSHBridgeOpener::EndedListeners::take(int fd) {
    std::lock_guard hold(lock);
    if (released.erase(fd)) {
        ::close(fd);
        return;
    }
    if (!refuser)
        refuser = std::make_unique<SocketRelay>();
    refuser->serve(fd, "");
    held.insert(fd);
}

bool SSHBridgeOpener::EndedListeners::reclaim(int fd) {
    std::lock_guard hold(lock);
    if (!held.erase(fd))
        return false;
    refuser->stop(fd);
    return true;
}

void SSHBridgeOpener::EndedListeners::release(int fd) {
    std::lock_guard hold(lock);
    if (held.erase(fd))
        refuser->stop(fd);
    else
        released.insert(fd);
}

std::string SSHBridgeOpener::label() const {
    return target_.user + "@" + target_.host;
}

std::shared_ptr<SSHConnection> SSHBridgeOpener::connect() const {
    std::lock_guard lock(lock_);
    if (connection_ && connection_->active())
        return connection_;
    connection_ = SSHConnection::start(target_, key_, pins_);
    followTunnels();
    return connection_;
}

void SSHBridgeOpener::followTunnels() const {
    for (auto& [key, tunnel] : tunnels_) {
        if (tunnel.connection.lock() == connection_ || !ended_->reclaim(tunnel.listener))
            continue;
        int fd = listenOnLoopback(tunnel.port, SOCK_NONBLOCK);
        if (fd < 0) {
            tunnel.listener = -1; // the port was taken meanwhile: the next forward makes one
            continue;
        }
        connection_->listen(fd, tunnel.request, key,
                            [ended = ended_](int listener) { ended->take(listener); });
        sshDebug("tunnel 127.0.0.1:" + std::to_string(tunnel.port) + " -> " + key + " again");
        tunnel.listener = fd;
        tunnel.connection = connection_;
    }
}

std::optional<std::string> SSHBridgeOpener::failure() const {
    std::shared_ptr<SSHConnection> connection;
    {
        std::lock_guard lock(lock_);
        connection = connection_;
    }
    if (!connection)
        return std::nullopt;
    std::optional<SSHBridgeError> failed = connection->failure();
    if (!failed)
        return std::nullopt;
    return SystemSSH::reason(*failed, target_.host);
}

bool SSHBridgeOpener::dropped() const {
    std::shared_ptr<SSHConnection> connection;
    {
        std::lock_guard lock(lock_);
        connection = connection_;
    }
    if (!connection)
        return false;
    std::optional<SSHBridgeError> failed = connection->failure();
    return failed && failed->kind() == SSHBridgeError::Kind::channel &&
           failed->description() == SSHConnection::closedByMachine;
}

void SSHBridgeOpener::close() {
    std::lock_guard lock(lock_);
    if (connection_)
        connection_->close();
    connection_.reset();
}

std::shared_ptr<LineChannel> SSHBridgeOpener::open(double timeout) const {
    try {
        std::shared_ptr<SSHConnection> connection = connect();
        auto lines = std::make_shared<LineBuffer>();
        auto end = std::make_shared<SessionEnd>();
        std::future<int> opened = connection->openSession(target_.command, lines, end);
        int channel = waitFor(opened, 15, "open channel");
        return std::make_shared<SSHLineChannel>(connection, channel, lines, timeout, end,
                                                target_.host,
                                                SSHBridgeOpenerText::programOf(target_.command));
    } catch (const SSHBridgeError& error) {
        // A machine that cannot be reached says why in the words every road uses.
        throw error.shownAs(SystemSSH::reason(error, target_.host));
    }
}

void SSHBridgeOpener::checkTunnel(const std::string& host, int port,
                                  const std::shared_ptr<SSHConnection>& connection) {
    auto lines = std::make_shared<LineBuffer>();
    std::string command =
        std::string(LoopbackRelay::command) + " " + host + " " + std::to_string(port);
    std::future<int> opened = connection->openSession(command, lines);
    int channel = waitFor(opened, 10, "tunnel");
    std::optional<std::string> line;
    try {
        line = lines->next(10);
    } catch (const SSHBridgeError&) {
        connection->closeChannel(channel);
        throw SSHBridgeError::channel(SSHBridgeOpenerText::tooOldForWeb);
    }
    connection->closeChannel(channel);
    std::string answer = SystemSSH::validText(line.value_or(""));
    sshDebug("tunnel check to " + host + ":" + std::to_string(port) + ": " + answer);
    if (answer == "ok")
        return;
    if (answer.rfind("error: ", 0) == 0)
        throw SSHBridgeError::channel(answer.substr(7, SystemSSH::errorLineBytes));
    throw SSHBridgeError::channel(SSHBridgeOpenerText::tooOldForWeb);
}

int SSHBridgeOpener::forward(const std::string& host, int port) {
    // The relay on the far side reaches loopback addresses only; asking for anything else is
    // refused here too, before anything is sent.
    std::string request =
        std::string(LoopbackRelay::command) + " " + host + " " + std::to_string(port);
    if (!LoopbackRelay::request(request))
        throw SSHBridgeError::channel(host + ":" + std::to_string(port) +
                                      " is not a loopback address and port");
    std::shared_ptr<SSHConnection> connection = connect();
    std::string key = host + ":" + std::to_string(port);
    {
        std::lock_guard lock(lock_);
        if (auto found = tunnels_.find(key); found != tunnels_.end()) {
            if (found->second.connection.lock() == connection && connection->active())
                return found->second.port;
            // Its listener goes, so that its port can be taken again.
            ended_->release(found->second.listener);
            tunnels_.erase(found);
        }
    }
    checkTunnel(host, port, connection);
    int fd = listenOnLoopback(port, SOCK_NONBLOCK);
    if (fd < 0)
        throw SSHBridgeError::channel(std::string("cannot listen on 127.0.0.1: ") +
                                      std::strerror(errno));
    int local = loopbackPort(fd);
    if (local == 0)
        local = port;
    connection->listen(fd, request, key, [ended = ended_](int listener) { ended->take(listener); });
    sshDebug("tunnel 127.0.0.1:" + std::to_string(local) + " -> " + key);
    std::lock_guard lock(lock_);
    if (auto found = tunnels_.find(key); found != tunnels_.end())
        ended_->release(found->second.listener); // a forward for the key made meanwhile
    tunnels_[key] = Tunnel{connection, local, fd, request};
    return local;
}

std::vector<LocalServer> SSHBridgeOpener::servers() {
    std::shared_ptr<SSHConnection> connection = connect();
    auto lines = std::make_shared<LineBuffer>();
    std::future<int> opened = connection->openSession(ServerScan::command, lines);
    int channel = waitFor(opened, 10, "servers");
    std::optional<std::string> line;
    try {
        line = lines->next(10);
    } catch (const SSHBridgeError&) {
    }
    connection->closeChannel(channel);
    try {
        if (!line)
            throw SSHBridgeError::channel(SSHBridgeOpenerText::tooOldForServers);
        JSON json = JSON::parse(*line);
        const JSON::Array* items = json.asArray();
        if (!items)
            throw SSHBridgeError::channel(SSHBridgeOpenerText::tooOldForServers);
        std::vector<LocalServer> out;
        for (const JSON& item : *items)
            out.push_back(LocalServer::decode(item));
        return out;
    } catch (const std::exception&) {
        throw SSHBridgeError::channel(SSHBridgeOpenerText::tooOldForServers);
    }
}

} // namespace tolvan
