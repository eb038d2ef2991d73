/*
 * Connects to the daemon's socket and relays between it and two descriptors until the daemon's
 * side ends or `out` stops taking data. When the environment shows an SSH session with an agent
 * socket, one registration request goes out first. A second thread then copies raw bytes from `in`
 * to the socket, while the calling thread copies lines from the socket to `out` and drops the
 * registration's reply.
 */
#include "core/daemon/Bridge.hpp"

#include "core/daemon/LineSocket.hpp"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tolvan::Bridge {

namespace {

// An unset variable and an empty one both come back as the empty text, so callers need one test
// for both.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One write may take only part of the data, so this goes on from where it stopped; a call
// interrupted by a signal is repeated.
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

int run(const std::string& socketPath, int in, int out) {
    std::shared_ptr<LineSocket> socket;
    try {
        socket = LineSocket::connect(socketPath);
    } catch (const std::exception& error) {
        std::cerr << "tolvand: " << error.what() << "\n";
        return 1;
    }
    bool registering = false;
    std::string agent = environment("SSH_AUTH_SOCK");
    if (!environment("SSH_CONNECTION").empty() && !agent.empty()) {
        try {
            // Sent before the upstream thread starts, so this line cannot land in the middle of
            // the client's bytes. If it fails, the relay runs on without a registration and no
            // reply is filtered.
            socket->writeJSON(JSON::Object{{"id", agentRegistrationID},
                                           {"method", "ssh_agent.register"},
                                           {"params", JSON::Object{{"socket_path", agent}}}});
            registering = true;
        } catch (const std::exception&) {
        }
    }
    int fd = socket->fd();
    // Client to daemon: raw bytes; the end of input only shuts down the sending side, so the
    // replies to what was sent still come back.
    std::thread upstream([fd, in] {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(in, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(n)) {
                // MSG_NOSIGNAL turns a closed connection into an error return here, where SIGPIPE
                // would otherwise end the process.
                ssize_t w =
                    ::send(fd, buffer + done, static_cast<std::size_t>(n) - done, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return;
                done += static_cast<std::size_t>(w);
            }
        }
        ::shutdown(fd, SHUT_WR);
    });
    // Daemon to client: whole lines, so the registration's own reply can be left out.
    for (;;) {
        std::optional<std::string> line;
        try {
            line = socket->readLine();
        } catch (const std::exception&) {
            break;
        }
        if (!line)
            break;
        // Lines are parsed only until the reply is found; one that is not JSON is passed on
        // unchanged.
        if (registering) {
            auto value = JSON::parse(*line, std::nothrow);
            const std::string* id = value ? value->stringMember("id") : nullptr;
            if (id && *id == agentRegistrationID) {
                registering = false;
                continue;
            }
        }
        line->push_back('\n');
        if (!writeAll(out, line->data(), line->size()))
            break;
    }
    // The daemon's side ended: the relay is over even if the client still sends.
    upstream.detach();
    return 0;
}

} // namespace tolvan::Bridge
