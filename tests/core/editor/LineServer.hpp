/*
 * One thread accepts connections and gives each its own worker, which reads a line, runs the
 * handler and writes the reply before reading the next. Requests on one connection are therefore
 * answered in order, while those on different connections may run the handler at the same time, so
 * the handler does its own locking. Stopping goes from the listener to the acceptor, then to the
 * clients and their workers.
 */
#pragma once
// A small JSON-lines server on a Unix socket for the editor tests: it stands in for the
// multiplexer (session and pane requests) and for tolvand's socket (the editor methods), both of
// which answer {"id","result"} or {"id","error":{"code","message"}}.

#include "agentkit/JSON.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLineSocket.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::testing {

class LineServer {
public:
    using Handler = std::function<JSON(const std::string& method, const JSON& params)>;

    // The socket is listening before the constructor returns, so a client can connect at once. The
    // thread starts in the body, when the mutex and the lists that it uses exist.
    LineServer(std::string path, Handler handler)
        : path_(std::move(path)), handler_(std::move(handler)),
          listener_(panex::PanexLineSocket::listen(path_)) {
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LineServer() { stop(); }

    /// Stops accepting and closes every open connection.
    void stop() {
        // The order matters: once the listener is closed and the acceptor joined, no new client
        // can appear behind the loop that closes them. A handler must not call this, since its
        // worker would then join itself.
        listener_->close();
        // A test may stop the server before the destructor does, and the second call then finds no
        // thread to join.
        if (acceptor_.joinable())
            acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto& client : clients_)
                client->close();
            // The threads are moved out so that they are joined without holding the mutex, and a
            // second call finds none left.
            workers.swap(workers_);
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    const std::string& path() const { return path_; }

private:
    void acceptLoop() {
        for (;;) {
            std::shared_ptr<panex::PanexLineSocket> client;
            try {
                client = listener_->accept();
            } catch (...) {
                return;
            }
            if (!client)
                return;
            std::lock_guard<std::mutex> guard(mutex_);
            clients_.push_back(client);
            // The worker holds its own reference to the socket, while the copy in clients_ lets
            // stop close it and end the read.
            workers_.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(const std::shared_ptr<panex::PanexLineSocket>& client) {
        // A line that isn't JSON or a socket that fails ends this connection without a reply. An
        // exception that left the thread would end the whole test program.
        try {
            while (auto line = client->readLine()) {
                JSON request = JSON::parse(*line);
                // The request's id is sent back so that the caller can match the reply; a request
                // without one gets null.
                JSON::Object reply{{"id", request.member("id") ? *request.member("id") : JSON()}};
                // Errors from the handler are caught inside the loop, so a failed request gets an
                // answer and the connection stays open.
                try {
                    const auto* method = request.stringMember("method");
                    const JSON* params = request.member("params");
                    reply.insert_or_assign(
                        "result", handler_(method ? *method : "", params ? *params : JSON()));
                } catch (const panex::PanexError& error) {
                    // The error keeps its own code, such as pane_not_found; other exceptions share
                    // the code "failed".
                    reply.insert_or_assign("error", JSON::object({{"code", error.code()},
                                                                  {"message", error.message()}}));
                } catch (const std::exception& error) {
                    reply.insert_or_assign(
                        "error", JSON::object({{"code", "failed"}, {"message", error.what()}}));
                }
                client->writeLine(JSON(std::move(reply)).serialized());
            }
        } catch (...) {
        }
    }

    std::string path_;
    Handler handler_;
    std::shared_ptr<panex::PanexLineSocket> listener_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<panex::PanexLineSocket>> clients_; // guarded by mutex_
    std::vector<std::thread> workers_;                             // guarded by mutex_
};

} // namespace tolvan::testing
