// Hostile and broken input on the daemon's socket: every line gets its error, the connection
// that sent it keeps working where it can, and the daemon keeps serving everyone else.

#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvan;

namespace {

/// A raw connection, for bytes no well-behaved client would send.
int rawConnect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

class BadInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new e2e::Scratch;
        // No multiplexer answers: every method still checks its input first.
        daemon_ = new e2e::Daemon(scratch_->path(), scratch_->path() + "/no-panex.sock",
                                  scratch_->path() + "/records");
        daemon_->start();
    }
    static void TearDownTestSuite() {
        delete daemon_;
        delete scratch_;
    }
    void TearDown() override {
        // Whatever a test sent, the daemon is alive and answers a new client.
        int status = 0;
        ASSERT_EQ(::waitpid(daemon_->pid(), &status, WNOHANG), 0) << daemon_->log();
        EXPECT_NO_THROW(DaemonClient(daemon_->socket()).call("ping", {}, 20));
        for (const char* fault : {"ERROR: AddressSanitizer", "runtime error:"})
            EXPECT_EQ(daemon_->log().find(fault), std::string::npos) << daemon_->log();
    }

    static e2e::Scratch* scratch_;
    static e2e::Daemon* daemon_;
};

e2e::Scratch* BadInput::scratch_ = nullptr;
e2e::Daemon* BadInput::daemon_ = nullptr;

} // namespace

TEST_F(BadInput, EveryBrokenLineGetsItsErrorAndTheConnectionGoesOn) {
    struct Case {
        std::string line;
        std::string code;
    };
    const std::vector<Case> cases{
        {"", "bad_request"},
        {std::string("\0\x01\x02", 3), "bad_request"},
        {"\xff\xfe{\"id\":1}", "bad_request"},
        {std::string(100000, '['), "bad_request"},
        {"{\"id\":1,\"method\":\"ping\"", "bad_request"},
        {R"({"id":1,"method":"ping","id":2)", "bad_request"},
        {R"({"id":{"nested":[1,2]},"method":42})", "failed"},
        {R"({"id":1,"method":"screen","params":[1]})", "failed"},
        {R"({"id":1,"method":"command","params":{"id":"x","action":{"answer":7}}})", "bad_request"},
        {R"({"id":1,"method":")" + std::string(70000, 'm') + "\"}", "failed"},
        {"1e999999", "bad_request"},
    };
    auto socket = LineSocket::connect(daemon_->socket());
    socket->setReadTimeout(30);
    for (const Case& c : cases) {
        socket->writeLine(c.line);
        auto reply = socket->readJSON();
        ASSERT_TRUE(reply) << c.line.substr(0, 80);
        const auto* code =
            reply->member("error") ? reply->member("error")->stringMember("code") : nullptr;
        ASSERT_TRUE(code) << c.line.substr(0, 80) << " -> " << reply->serialized();
        EXPECT_EQ(*code, c.code) << c.line.substr(0, 80);
    }
    // The same connection still serves a good request.
    socket->writeLine(R"({"id":9,"method":"ping"})");
    auto pong = socket->readJSON();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->intMember("id"), 9);
    EXPECT_NE(pong->member("result"), nullptr);
}

TEST_F(BadInput, AnOversizedLineIsRefusedAndOnlyItsConnectionEnds) {
    // A client in the middle of a request keeps its own connection.
    auto bystander = LineSocket::connect(daemon_->socket());
    bystander->setReadTimeout(30);

    int fd = rawConnect(daemon_->socket());
    ASSERT_GE(fd, 0);
    sendAll(fd, std::string(LineSocket::maxLineBytes + 1, 'x'));
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        reply.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_EQ(reply, R"({"error":{"code":"bad_request","message":"line too long"}})"
                     "\n");

    bystander->writeLine(R"({"id":3,"method":"ping"})");
    auto pong = bystander->readJSON();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->intMember("id"), 3);
}

TEST_F(BadInput, ClientsThatVanishMidLineLeaveNothingBehind) {
    // Many connections dropped in the middle of a line, or right after a request they never
    // read the reply to.
    for (int i = 0; i < 50; ++i) {
        int fd = rawConnect(daemon_->socket());
        ASSERT_GE(fd, 0);
        sendAll(fd, i % 2 ? R"({"id":1,"method":"snap)"
                          : R"({"id":1,"method":"ping"})"
                            "\n");
        ::close(fd);
    }
    JSON counters = DaemonClient(daemon_->socket()).call("counters", {}, 20);
    EXPECT_NE(counters.asObject(), nullptr);
}
