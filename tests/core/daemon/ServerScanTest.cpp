/*
 * Checks how local web servers are found, named and reached, using real loopback sockets opened by
 * the test process itself. A small listener runs on its own thread: its reply decides whether the
 * scan counts it as a web server, and its port gives the relay something to connect to. The
 * parsing and naming tests need no sockets and run from tables of inputs and expected results.
 */
#include "core/daemon/ServerScan.hpp"
#include "core/daemon/relays/LoopbackRelay.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

/// A loopback TCP listener that answers each connection with `reply` once.
class TinyServer {
public:
    explicit TinyServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port 0, so the kernel picks a free one and several servers
        // can run side by side; getsockname then tells which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        socklen_t size = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 8);
        // Started last, once the descriptor and the reply are set, since the loop reads both
        // through this.
        thread_ = std::thread([this] {
            for (;;) {
                int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    return;
                // The content read is ignored, but the read waits until the client sends something
                // or closes. MSG_NOSIGNAL keeps a client that has already gone from ending the
                // test with SIGPIPE.
                char buffer[256];
                (void)!::read(client, buffer, sizeof(buffer));
                (void)!::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    // Shutdown makes the waiting accept fail, the loop's only way out, so the join has to come
    // last.
    ~TinyServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace

TEST(LoopbackRelay, AcceptsOnlyLoopbackRequests) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::string, int>> expected;
    };
    // A name that merely begins like a loopback address is refused, ports run from 1 to 65535 with
    // nothing after the digits, and extra spaces or a plus sign are accepted.
    std::vector<Case> cases{
        {"tolvan-web localhost 5173", std::pair<std::string, int>{"localhost", 5173}},
        {"  tolvan-web   ::1  +80 ", std::pair<std::string, int>{"::1", 80}},
        {"tolvan-web 127.0.0.2 65535", std::pair<std::string, int>{"127.0.0.2", 65535}},
        {"tolvan-web 127.evil.example 80", std::nullopt},
        {"tolvan-web 127.0.0.1.nip.io 80", std::nullopt},
        {"tolvan-web example.com 80", std::nullopt},
        {"tolvan-web localhost 0", std::nullopt},
        {"tolvan-web localhost 65536", std::nullopt},
        {"tolvan-web localhost 80x", std::nullopt},
        {"tolvan-web localhost", std::nullopt},
        {"tolvan-servers", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoopbackRelay::request(c.text), c.expected) << c.text;
}

TEST(LoopbackRelay, OpensLoopbackPortsAndSaysWhenNothingListens) {
    TinyServer server("HTTP/1.0 200 OK\r\n\r\n");
    // The test owns the returned descriptor. Closing it also ends the server's read, without which
    // the server's destructor would wait in join.
    auto opened = LoopbackRelay::open("127.0.0.1", server.port());
    ASSERT_TRUE(std::holds_alternative<int>(opened));
    ::close(std::get<int>(opened));
    // Taken from a server that is destroyed at the end of the block, so the number is a real port
    // whose listener has gone.
    int unused;
    {
        TinyServer closed("x");
        unused = closed.port();
    }
    auto refused = LoopbackRelay::open("127.0.0.1", unused);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused),
              "nothing is listening on port " + std::to_string(unused) + " there");
}

TEST(ServerScan, FindsThisProcessServingHTTPButNotOtherListeners) {
    TinyServer web("HTTP/1.0 200 OK\r\n\r\n");
    TinyServer other("SSH-2.0-x\r\n");
    EXPECT_TRUE(ServerScan::answersWeb(web.port()));
    EXPECT_FALSE(ServerScan::answersWeb(other.port()));
    auto servers = ServerScan::scan();
    auto found = std::find_if(servers.begin(), servers.end(),
                              [&](const LocalServer& s) { return s.port == web.port(); });
    ASSERT_NE(found, servers.end()) << ServerScan::json(servers);
    EXPECT_EQ(found->pid, ::getpid());
    EXPECT_FALSE(found->program.empty());
    EXPECT_TRUE(std::none_of(servers.begin(), servers.end(),
                             [&](const LocalServer& s) { return s.port == other.port(); }));
    EXPECT_TRUE(std::is_sorted(servers.begin(), servers.end(),
                               [](const auto& a, const auto& b) { return a.port < b.port; }));
    EXPECT_EQ(LocalServer::decode(JSON::parse(found->encode().serialized())), *found);
}

TEST(ServerScan, NamesProgramsAndFolders) {
    struct Case {
        std::string command;
        std::vector<std::string> args;
        std::string program;
    };
    // For an interpreter the name comes from its arguments: a flag such as -u is skipped, a path
    // under node_modules gives its package, and a scoped package gives way to a later plain one.
    std::vector<Case> cases{
        {"node", {"node", "/w/node_modules/.bin/vite", "dev"}, "vite dev"},
        {"node", {"node", "/w/node_modules/vite/bin/vite.js"}, "vite"},
        {"node", {"node", "/w/node_modules/@scope/x/cli.js", "/w/node_modules/pkg/run.js"}, "pkg"},
        {"ruby", {"ruby", "bin/rails", "server"}, "rails server"},
        {"node", {"node", "webpack-dev-server"}, "webpack"},
        {"python3", {"python3", "-m", "http.server"}, "python http.server"},
        {"python3", {"python3", "manage.py", "runserver"}, "django"},
        {"python3", {"python3", "-u", "app.py"}, "app.py"},
        {"com.docker.backend", {}, "docker"},
        {"myserver", {"myserver", "--port", "8080"}, "myserver"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerScan::program(c.command, c.args), c.program) << c.command;
    // At most the last two parts of the path are kept and a trailing slash is ignored, so /a/b/c/
    // gives b/c.
    EXPECT_EQ(ServerScan::folder(""), "");
    EXPECT_EQ(ServerScan::folder("/"), "");
    EXPECT_EQ(ServerScan::folder("/srv"), "srv");
    EXPECT_EQ(ServerScan::folder("/a/b/c/"), "b/c");
    EXPECT_TRUE(ServerScan::isSystem("/usr/sbin/cupsd"));
    EXPECT_FALSE(ServerScan::isSystem("/Applications/Docker.app/Contents/x"));
    EXPECT_FALSE(ServerScan::isSystem(""));
}
