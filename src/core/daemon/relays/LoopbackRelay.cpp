#include "core/daemon/relays/LoopbackRelay.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvan::LoopbackRelay {

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address{};
    // Numeric dotted addresses only: "127.evil.example" must never reach the resolver.
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void pump(int from, int to) {
    std::vector<char> buffer(65536);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n <= 0)
            return;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            ssize_t w =
                ::send(to, buffer.data() + done, static_cast<std::size_t>(n) - done, MSG_NOSIGNAL);
            if (w < 0 && errno == ENOTSOCK)
                w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n) - done);
            if (w <= 0)
                return;
            done += static_cast<std::size_t>(w);
        }
    }
}

} // namespace

std::optional<std::pair<std::string, int>> request(const std::string& text) {
    std::vector<std::string> pieces = words(text);
    if (pieces.size() != 3 || pieces[0] != command)
        return std::nullopt;
    const std::string& portText = pieces[2];
    std::size_t i = portText[0] == '+' || portText[0] == '-' ? 1 : 0;
    if (i == portText.size() || portText.size() - i > 6)
        return std::nullopt;
    long port = 0;
    for (std::size_t j = i; j < portText.size(); ++j) {
        if (portText[j] < '0' || portText[j] > '9')
            return std::nullopt;
        port = port * 10 + (portText[j] - '0');
    }
    if (portText[0] == '-')
        port = -port;
    if (port < 1 || port > 65535 || !isLoopbackHost(pieces[1]))
        return std::nullopt;
    return std::pair{pieces[1], static_cast<int>(port)};
}

std::variant<int, std::string> open(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return "cannot resolve " + host;
    for (addrinfo* a = found; a; a = a->ai_next)
        if (!isLoopback(a->ai_addr)) {
            ::freeaddrinfo(found);
            return host + " is not a loopback address";
        }
    int lastError = 0;
    bool attempted = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        attempted = true;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ::freeaddrinfo(found);
            return fd;
        }
        lastError = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (!attempted || lastError == ECONNREFUSED)
        return "nothing is listening on port " + std::to_string(port) + " there";
    return std::string(std::strerror(lastError));
}

int run(const std::string& host, int port, int in, int out) {
    std::signal(SIGPIPE, SIG_IGN);
    auto opened = open(host, port);
    if (auto* error = std::get_if<std::string>(&opened)) {
        writeAll(out, "error: " + *error + "\n");
        return 1;
    }
    int fd = std::get<int>(opened);
    writeAll(out, "ok\n");
    std::thread([in, fd] {
        pump(in, fd);
        ::shutdown(fd, SHUT_WR);
    }).detach();
    pump(fd, out);
    ::close(fd);
    return 0;
}

} // namespace tolvan::LoopbackRelay
