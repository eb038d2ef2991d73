/*
 * Plays the daemon's side of a line-based JSON socket for tests. The constructor opens the
 * listener, start() runs acceptLoop() on its own thread, and that loop gives each accepted client
 * a thread running serve(), which either answers calls or keeps a subscription going. The received
 * lines, subscription times, clients and threads are shared between these threads and the test, so
 * they are touched under lock_. The handlers and the grant are read without it and must be set
 * before start().
 */
#include "app/ScriptedDaemon.hpp"

#include <cstdlib>
#include <filesystem>

using namespace tolvan;

namespace apptest {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer and not a literal.
    std::string pattern = "/tmp/tolvan-app-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScriptedDaemon::ScriptedDaemon(std::string socket)
    : grant(JSON::Object{{"commands", true}, {"durable_commands", true}}),
      socket_(std::move(socket)), started_(std::chrono::steady_clock::now()) {
    listener_ = LineSocket::listen(socket_);
}

void ScriptedDaemon::start() {
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedDaemon::~ScriptedDaemon() {
    // The acceptor ends before the lists are emptied, so no client or thread can be added behind
    // this point. It is not joinable when start() was never called.
    listener_->close();
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& client : clients_)
            client->close();
        // The threads are moved out and joined after the lock is released: serve() takes lock_
        // itself, so joining while holding it could deadlock.
        threads = std::move(threads_);
    }
    for (auto& thread : threads)
        thread.join();
}

void ScriptedDaemon::acceptLoop() {
    for (;;) {
        std::shared_ptr<LineSocket> client;
        try {
            client = listener_->accept();
        } catch (const std::exception&) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        clients_.push_back(client);
        threads_.emplace_back([this, client] { serve(client); });
    }
}

void ScriptedDaemon::serve(std::shared_ptr<LineSocket> client) {
    auto answer = [&](const JSON& request) {
        if (onRequest)
            client->writeJSON(onRequest(request));
        else
            client->writeJSON(JSON::Object{{"id", *request.member("id")},
                                           {"result", onCall ? onCall(request) : JSON()}});
    };
    // An exception that left a thread's function would end the whole test process, so a failed
    // read, write or handler ends just this connection.
    try {
        std::optional<JSON> request = client->readJSON();
        if (!request) {
            // As tolvand does, a connection is closed once its caller's side ended: a bridge
            // relaying it then ends too.
            client->close();
            return;
        }
        const auto* method = request->stringMember("method");
        if (method == nullptr || *method != "subscribe") {
            // As tolvand does, a connection of calls is served until the caller closes it: a
            // caller that keeps its connection for its next call finds it open.
            answer(*request);
            while (std::optional<JSON> next = client->readJSON())
                answer(*next);
            client->close();
            return;
        }
        // The reply's id is fixed at 1. Later lines with id 2 or more therefore count as requests
        // and are answered, while id 1 or no id is recorded.
        client->writeJSON(JSON::Object{{"id", 1}, {"result", grant}});
        {
            std::lock_guard<std::mutex> guard(lock_);
            subscribeTimes_.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count());
        }
        if (onSubscribe)
            onSubscribe(*this, *client);
        if (closeAfterGrant) {
            client->close();
            return;
        }
        while (std::optional<JSON> line = client->readJSON()) {
            // A request with an id of its own is answered on the link as a call would be.
            if (line->intMember("id").value_or(0) > 1) {
                answer(*line);
                continue;
            }
            {
                // The lock is released before onLine runs, so the handler may call received()
                // without deadlocking.
                std::lock_guard<std::mutex> guard(lock_);
                received_.push_back(*line);
            }
            if (onLine)
                onLine(*this, *client, *line);
        }
    } catch (const std::exception&) {
    }
}

std::vector<JSON> ScriptedDaemon::received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

std::vector<double> ScriptedDaemon::subscribeTimes() {
    std::lock_guard<std::mutex> guard(lock_);
    return subscribeTimes_;
}

JSON snapshotEvent(const JSON& snapshot) {
    return JSON::Object{{"event", "snapshot"}, {"snapshot", snapshot}};
}

} // namespace apptest
