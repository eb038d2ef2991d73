#pragma once
// A client that holds a server's shared budget of unfinished lines, and pings beside it: the
// sender writes a 10 MiB line on a connection, resting once its first 3 MiB are read by the
// server (so the budget is full while a ping comes), and starts again on a fresh connection each
// time the server ends the line; each ping is one request on a fresh connection while the sender
// rests. Shared by the tests of tolvand's socket and of the app's control socket, which keep
// the same budget.

#include "core/daemon/LineSocket.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace greedyline {

using Connect = std::function<std::shared_ptr<tolvan::LineSocket>()>;

class Sender {
public:
    static constexpr std::size_t lineBytes = 10u << 20;
    static constexpr std::size_t restAt = 3u << 20;

    explicit Sender(Connect connect) : connect_(std::move(connect)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Sender() { stop(); }
    void stop() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    /// Waits until the sender rests with its first 3 MiB read by the server.
    bool waitResting(double seconds) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::duration<double>(seconds),
                                 [&] { return resting_; });
    }
    /// Lets a resting sender go on with its line.
    void goOn() {
        {
            std::lock_guard guard(lock_);
            resting_ = false;
            goOn_ = true;
        }
        changed_.notify_all();
    }
    /// What the server said each time it ended the sender's line.
    std::vector<std::string> told() const {
        std::lock_guard guard(lock_);
        return told_;
    }

private:
    /// Sends all of `bytes`; false when the server hung up or shut its reading side.
    bool sendAll(tolvan::LineSocket& socket, const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            if (stopping())
                return false;
            ssize_t n = ::send(socket.fd(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0)
                at += static_cast<std::size_t>(n);
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue; // the write's short time-out, so that stop() is heard
            else
                return false;
        }
        return true;
    }
    bool stopping() {
        std::lock_guard guard(lock_);
        return stopping_;
    }
    void run() {
        const std::string head = R"({"id":1,"method":"ping","params":{"pad":")";
        const std::string chunk(64u << 10, 'x');
        while (!stopping()) {
            std::shared_ptr<tolvan::LineSocket> socket;
            try {
                socket = connect_();
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            socket->setWriteTimeout(0.2);
            bool alive = sendAll(*socket, head);
            std::size_t done = 0;
            for (; alive && done < restAt; done += chunk.size())
                alive = sendAll(*socket, chunk);
            // Rests once the server has read every byte sent: its budget holds them now.
            if (alive) {
                for (int i = 0; i < 4000 && socket->unreadBytes() > 0 && !stopping(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::unique_lock guard(lock_);
                resting_ = true;
                goOn_ = false;
                changed_.notify_all();
                changed_.wait(guard, [&] { return goOn_ || stopping_; });
            }
            for (; alive && done < lineBytes; done += chunk.size())
                alive = sendAll(*socket, chunk);
            if (alive)
                sendAll(*socket, "\"}}\n");
            // What the server said before it ended the line, if it said anything.
            socket->setReadTimeout(5);
            try {
                if (std::optional<tolvan::JSON> line = socket->readJSON())
                    if (const tolvan::JSON* error = line->member("error"))
                        if (const auto* message = error->stringMember("message")) {
                            std::lock_guard guard(lock_);
                            told_.emplace_back(*message);
                        }
            } catch (const std::exception&) {
            }
            socket->close();
        }
    }

    Connect connect_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;         // lock_
    bool resting_ = false;          // lock_
    bool goOn_ = false;             // lock_
    std::vector<std::string> told_; // lock_
    std::thread thread_;
};

/// `count` pings, each on a fresh connection while the sender rests with its line in the
/// budget; what came back in place of a result, in order.
inline std::vector<std::string> pingsBeside(const Connect& connect, Sender& sender, int count,
                                            double patience) {
    std::vector<std::string> refused;
    for (int i = 0; i < count; ++i) {
        if (!sender.waitResting(patience)) {
            refused.push_back("the sender never rested with its line read");
            break;
        }
        try {
            auto socket = connect();
            socket->writeLine(R"({"id":2,"method":"ping"})");
            std::optional<tolvan::JSON> reply = socket->readJSON();
            if (!reply)
                refused.push_back("no reply");
            else if (!reply->member("result"))
                refused.push_back(reply->serialized());
        } catch (const std::exception& error) {
            refused.push_back(error.what());
        }
        sender.goOn();
    }
    return refused;
}

} // namespace greedyline
