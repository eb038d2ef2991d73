#pragma once
// Small helpers for the transport tests: a private temporary folder with a short path (socket
// paths must stay under 108 bytes) and a one-connection server thread.

#include "panexkit/PanexLineSocket.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

/// Listens on `path` and runs `serve` on every accepted connection, each on its own thread,
/// until stopped. Stopping closes the listener and every open connection, then joins.
class TestServer {
public:
    using Handler = std::function<void(PanexLineSocket&)>;

    TestServer(const std::string& path, Handler serve)
        : listener_(PanexLineSocket::listen(path)), serve_(std::move(serve)) {
        acceptor_ = std::thread([this] {
            for (;;) {
                std::shared_ptr<PanexLineSocket> client;
                try {
                    client = listener_->accept();
                } catch (const std::exception&) {
                    return;
                }
                std::lock_guard guard(mutex_);
                clients_.push_back(client);
                workers_.emplace_back([this, client] {
                    try {
                        serve_(*client);
                    } catch (const std::exception&) {
                    }
                    client->close();
                });
            }
        });
    }
    ~TestServer() { stop(); }
    void stop() {
        listener_->close();
        if (acceptor_.joinable())
            acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard guard(mutex_);
            for (auto& client : clients_)
                client->close();
            workers.swap(workers_);
        }
        for (auto& worker : workers)
            worker.join();
    }
    /// How many connections were accepted so far.
    std::size_t connections() {
        std::lock_guard guard(mutex_);
        return clients_.size();
    }

private:
    std::shared_ptr<PanexLineSocket> listener_;
    Handler serve_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<PanexLineSocket>> clients_; // guarded by mutex_
    std::vector<std::thread> workers_;                      // guarded by mutex_
};

/// Waits up to `seconds` for `condition`, checking every 10 ms.
template <typename Condition> bool eventually(Condition condition, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace panex::testing
