// A ping round trip through PanexConnection against an in-process stub server, next to a raw
// connect/write/read/close loop on the same kind of socket and the same server.

#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexLineSocket.hpp"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace {

/// Answers one ping per connection with a pong carrying the request's identifier.
class StubServer {
public:
    // The constructor returns only once the socket is listening and the thread has started, so a
    // benchmark can connect as soon as it has the path.
    StubServer() {
        char pattern[] = "/tmp/tvbXXXXXX";
        // mkdtemp fills in the X characters of pattern itself, so it must be a writable array. The
        // full path has 23 characters, which fits easily in sun_path.
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ + "/api.sock";
        listener_ = panex::PanexLineSocket::listen(path_);
        thread_ = std::thread([this] {
            for (;;) {
                // Declared inside the loop, so each pass drops its reference to the previous
                // client before it waits for the next one.
                std::shared_ptr<panex::PanexLineSocket> client;
                try {
                    client = listener_->accept();
                    auto request = client->readJSON();
                    if (!request)
                        continue;
                    // Requests need an id member, as its value goes back in the pong.
                    client->writeJSON(panex::PanexJSON::object(
                        {{"id", *request->member("id")},
                         {"result",
                          panex::PanexJSON::object({{"protocol", 22}, {"version", "0.9.5"}})}}));
                } catch (const panex::PanexJSONSyntaxError&) {
                } catch (const std::exception&) {
                    // The way out of the loop: a syntax error only drops that client, while any
                    // other standard exception ends the thread, which lets the destructor's join()
                    // return.
                    return;
                }
            }
        });
    }
    // The order matters: the listener is closed before the join, because the thread may be waiting
    // in accept(), and the folder goes last, when nothing serves the socket in it any more.
    ~StubServer() {
        listener_->close();
        thread_.join();
        std::filesystem::remove_all(folder_);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
    std::shared_ptr<panex::PanexLineSocket> listener_;
    std::thread thread_;
};

// Built on first use and shared by both benchmarks, so they measure against the same thread and
// socket path; destroyed at program exit.
StubServer& server() {
    static StubServer instance;
    return instance;
}

void PanexConnectionPing(benchmark::State& state) {
    panex::PanexConnection connection(server().path());
    const panex::PanexJSON params = panex::PanexJSON::object({});
    for (auto _ : state) {
        panex::PanexJSON result = connection.call("ping", params, 5);
        benchmark::DoNotOptimize(&result);
    }
}
BENCHMARK(PanexConnectionPing)->Unit(benchmark::kMicrosecond);

void RawSocketPing(benchmark::State& state) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, and address starts zeroed, so the path stays
    // zero-terminated.
    std::strncpy(address.sun_path, server().path().c_str(), sizeof address.sun_path - 1);
    const std::string request = R"({"id":"raw-1","method":"ping","params":{}})"
                                "\n";
    char buffer[4096];
    for (auto _ : state) {
        // A new socket for each ping, since the server reads a single request from a client and
        // then accepts the next one.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("connect failed");
            ::close(fd);
            break;
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // A stream socket may deliver the pong in pieces, so reading goes on until a chunk holds
        // the newline, or until the peer closes or an error occurs.
        for (;;) {
            ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(count)))
                break;
        }
        ::close(fd);
    }
}
BENCHMARK(RawSocketPing)->Unit(benchmark::kMicrosecond);

} // namespace
