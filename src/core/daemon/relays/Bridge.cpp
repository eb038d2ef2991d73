#include "core/daemon/relays/Bridge.hpp"

#include "core/daemon/LineSocket.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tolvan::Bridge {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::shared_ptr<LineSocket> connect(const std::string& socketPath, double timeout) {
    auto socket = LineSocket::connect(socketPath);
    std::string agent = environment("SSH_AUTH_SOCK");
    if (environment("SSH_CONNECTION").empty() || agent.empty())
        return socket;
    socket->setReadTimeout(timeout);
    try {
        socket->writeJSON(JSON::Object{{"id", agentRegistrationID},
                                       {"method", "ssh_agent.register"},
                                       {"params", JSON::Object{{"socket_path", agent}}}});
        std::optional<JSON> reply = socket->readJSON();
        const auto* id = reply ? reply->stringMember("id") : nullptr;
        if (!id || *id != agentRegistrationID)
            throw SocketError::closed();
        if (const JSON* error = reply->member("error")) {
            const auto* message = error->stringMember("message");
            std::cerr << "tolvand bridge: SSH agent unavailable: "
                      << (message ? *message : "registration failed") << "\n";
        }
        socket->setReadTimeout(0);
        return socket;
    } catch (const std::exception& error) {
        socket->close();
        std::cerr << "tolvand bridge: SSH agent unavailable: " << error.what() << "\n";
        return LineSocket::connect(socketPath);
    }
}

std::string unreachable(const std::string& socketPath, const std::exception& error) {
    std::string line = "tolvand bridge: cannot reach " + socketPath + ": ";
    const auto* socketError = dynamic_cast<const SocketError*>(&error);
    if (socketPath.empty())
        return "tolvand bridge: cannot reach the daemon: no daemon socket is set "
               "(advanced.daemon_socket is empty); tolvand is not running here";
    if (socketError && socketError->kind() == SocketError::Kind::connect) {
        switch (socketError->code()) {
        case ENOENT:
        case ENOTDIR:
            // Installed, and the daemon has never made its socket (or took it away).
            return line + "no daemon socket there; tolvand is not running here";
        case ECONNREFUSED:
            // A socket left behind by a daemon that stopped.
            return line + "nothing answers on its socket; tolvand is not running here";
        default:
            return line + std::strerror(socketError->code());
        }
    }
    return line + error.what();
}

int run(const std::string& socketPath, int in, int out) {
    std::shared_ptr<LineSocket> socket;
    try {
        socket = connect(socketPath, 5);
    } catch (const std::exception& error) {
        // One line, so that the far side's client says why its session ended.
        std::cerr << unreachable(socketPath, error) << "\n";
        return unreachableStatus;
    }
    // Client to daemon, line by line; the end of input only shuts down the sending side, so
    // the replies to what was sent still come back.
    std::thread([socket, in] {
        std::string buffer;
        char chunk[65536];
        auto flush = [&](bool all) {
            std::size_t newline;
            while ((newline = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, newline);
                buffer.erase(0, newline + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                socket->writeLine(line);
            }
            if (all && !buffer.empty()) {
                socket->writeLine(buffer);
                buffer.clear();
            }
        };
        try {
            for (;;) {
                ssize_t n = ::read(in, chunk, sizeof(chunk));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                buffer.append(chunk, static_cast<std::size_t>(n));
                if (buffer.size() > LineSocket::maxLineBytes)
                    break;
                flush(false);
            }
            flush(true);
        } catch (const std::exception&) {
        }
        socket->shutdownWrite();
    }).detach();
    // Daemon to client until the daemon's side ends.
    for (;;) {
        std::optional<std::string> line;
        try {
            line = socket->readLine();
        } catch (const std::exception&) {
            break;
        }
        if (!line)
            break;
        line->push_back('\n');
        if (!writeAll(out, line->data(), line->size()))
            break;
    }
    return 0;
}

} // namespace tolvan::Bridge
