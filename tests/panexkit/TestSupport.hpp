#pragma once
// Small helpers for the transport tests: a private temporary folder with a short path (socket
// paths must stay under 108 bytes) and a one-connection server thread.

#include "panexkit/PanexLineSocket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

/// A server that stopped taking connections (stopped with SIGSTOP, stuck): it listens on `path`
/// and never accepts, and its listen queue is full, so the next connect has to wait.
class StuckServer {
public:
    explicit StuckServer(const std::string& path) : listener_(PanexLineSocket::listen(path)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        for (int i = 0; i < 1000; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd); // EAGAIN: the queue is full now
                break;
            }
            queued_.push_back(fd);
        }
    }
    ~StuckServer() { stop(); }
    /// Closes the listener, which also ends every connect still waiting for it.
    void stop() {
        listener_->close();
        for (int fd : queued_)
            ::close(fd);
        queued_.clear();
    }

private:
    std::shared_ptr<PanexLineSocket> listener_;
    std::vector<int> queued_;
};

/// Runs `action` on a thread of its own and waits up to `seconds` for it to finish. When it does
/// not, `unstick` is called to end it (so the thread can be joined) and the result is false.
inline bool finishesWithin(double seconds, const std::function<void()>& action,
                           const std::function<void()>& unstick) {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    std::thread runner([&] {
        action();
        std::lock_guard guard(mutex);
        done = true;
        condition.notify_all();
    });
    bool inTime;
    {
        std::unique_lock lock(mutex);
        inTime =
            condition.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; });
    }
    if (!inTime)
        unstick();
    runner.join();
    return inTime;
}

/// True once the thread `tid` of this process sleeps in the kernel (state S), checked for up to
/// five seconds: a thread that announced it is about to block is then really blocked.
inline bool eventuallySleeping(pid_t tid) {
    return eventually([tid] {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The state follows the command name, which is in parentheses and may hold spaces.
        auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
    });
}

/// The number of threads of this process.
inline std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
}

} // namespace panex::testing
