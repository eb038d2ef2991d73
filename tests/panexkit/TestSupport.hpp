#pragma once
// Small helpers for the transport tests: a private temporary folder with a short path (socket
// paths must stay under 108 bytes) and a one-connection server thread.

#include "panexkit/PanexLineSocket.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace panex::testing {

/// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tvXXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// Listens on `path` and runs `serve` on every accepted connection, one at a time, on a
/// background thread, until destroyed.
class TestServer {
public:
    using Handler = std::function<void(PanexLineSocket&)>;

    TestServer(const std::string& path, Handler serve)
        : listener_(PanexLineSocket::listen(path)), serve_(std::move(serve)) {
        thread_ = std::thread([this] {
            for (;;) {
                std::shared_ptr<PanexLineSocket> client;
                try {
                    client = listener_->accept();
                } catch (const std::exception&) {
                    return;
                }
                try {
                    serve_(*client);
                } catch (const std::exception&) {
                }
                client->close();
            }
        });
    }
    ~TestServer() { stop(); }
    void stop() {
        listener_->close();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::shared_ptr<PanexLineSocket> listener_;
    Handler serve_;
    std::thread thread_;
};

} // namespace panex::testing
