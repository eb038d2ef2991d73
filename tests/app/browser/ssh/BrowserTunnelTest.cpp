// A localhost link printed on a machine reached over ssh, opened for real: through a real OpenSSH
// server on loopback (the SSH tests' server) to a small HTTP server behind it, the page loads
// the forward's local address and an HTTP request there reaches the far server. Built into the
// SSH tests, whose program owns the data folder the server's keys live in.

#include "SSHServer.hpp"
#include "app/browser/LinkRouting.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/WebLinks.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace tolvan;

namespace browsertunnel {

/// Answers each request with a page that names the path it was asked for.
class HttpServer {
public:
    HttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("http server cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0 || stopping_) {
                    if (client >= 0)
                        ::close(client);
                    return;
                }
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                // A connection that only checks the port is open sends nothing.
                if (request.size() < 5) {
                    ::close(client);
                    continue;
                }
                std::string path = request.substr(4, request.find(' ', 4) - 4);
                std::string body = "far page " + path;
                std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                                    "Content-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
                ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~HttpServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// The body of GET `path` on 127.0.0.1:port; empty when nothing answered.
std::string get(int port, const std::string& path) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto body = reply.find("\r\n\r\n");
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

TEST(BrowserTunnel, ALocalhostLinkOfAnSshMachineOpensThroughItsForward) {
    sshtest::SSHServer server(false);
    HttpServer http;
    e2e::Scratch dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    fleet.add("far", Endpoint{Endpoints::Ssh{server.alias(0), "/r.sock", "/l.sock"}});
    LinkRouter router(fleet);
    router.makeForwarder = [&](std::vector<std::string> hops) {
        return systemSSHForwarder(std::move(hops), server.sshWrapper());
    };

    // The far server's port is taken here by the server itself, so the forward gets another.
    std::string printed = "http://0.0.0.0:" + std::to_string(http.port()) + "/shop?x=1";
    AgentRef from{"far", "%1"};
    router.openLink(printed, from, LinkDestination::inApp);
    ASSERT_TRUE(main->runUntil(
        [&] { return router.webPage() || !fleet.prompts.messageErrors().empty(); }, 60))
        << server.log();
    ASSERT_TRUE(router.webPage()) << fleet.prompts.messageErrors().begin()->second;
    const WebPage& page = *router.webPage();
    auto local = WebLinks::localTarget(page.url);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->first, "localhost");
    EXPECT_NE(local->second, http.port());
    EXPECT_EQ(page.original, printed);
    EXPECT_EQ(page.through, "far");
    EXPECT_EQ(get(local->second, "/shop?x=1"), "far page /shop?x=1");
    EXPECT_EQ(WebLinks::localTarget(page.agentAddress(page.url)),
              (std::pair<std::string, int>{"localhost", http.port()}));

    // A second link to the same server reuses the running forward.
    int first = local->second;
    router.setWebPage(std::nullopt);
    router.openLink("http://localhost:" + std::to_string(http.port()) + "/other", from,
                    LinkDestination::inApp);
    ASSERT_TRUE(main->runUntil([&] { return router.webPage().has_value(); }, 60));
    EXPECT_EQ(WebLinks::localTarget(router.webPage()->url)->second, first);
    EXPECT_EQ(router.webTunnels().size(), 1u);
}

TEST(BrowserTunnel, APageThroughAMachineLoadsAgainOnceItsLinkIsBack) {
    // The machine's SSH server stops under the page's forward (every session it served ends)
    // and starts again: the page's address is the same, and loading it again (Reload) reaches
    // the far server once the machine is back, without the link being opened anew.
    sshtest::SSHServer server(false);
    HttpServer http;
    e2e::Scratch dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
    };
    fleet.add("far", Endpoint{Endpoints::Ssh{server.alias(0), "/r.sock", "/l.sock"}});
    LinkRouter router(fleet);
    router.makeForwarder = [&](std::vector<std::string> hops) {
        return systemSSHForwarder(std::move(hops), server.sshWrapper());
    };
    router.openLink("http://localhost:" + std::to_string(http.port()) + "/shop", {"far", "%1"},
                    LinkDestination::inApp);
    ASSERT_TRUE(main->runUntil(
        [&] { return router.webPage() || !fleet.prompts.messageErrors().empty(); }, 60))
        << server.log();
    ASSERT_TRUE(router.webPage()) << fleet.prompts.messageErrors().begin()->second;
    const WebPage page = *router.webPage();
    const int local = WebLinks::localTarget(page.url)->second;
    ASSERT_EQ(get(local, "/shop"), "far page /shop");

    server.stop();
    EXPECT_TRUE(main->runUntil([&] { return get(local, "/shop").empty(); }, 30))
        << "the page still loads with the machine's SSH server stopped";
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(main->runUntil([&] { return get(local, "/shop") == "far page /shop"; }, 60))
        << server.log();
    EXPECT_EQ(router.webPage(), page);
}

} // namespace browsertunnel
