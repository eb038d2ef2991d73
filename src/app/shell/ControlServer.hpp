#pragma once
// The app's control socket: newline-delimited JSON requests from outside tools ({id, method,
// params}), one reply line each ({id, result} or {id, error: {code "failed", message}}).
//
// The socket file is 0600 in a folder of mode 0700, and a connection whose peer is another user
// is closed unanswered.
//
// Threads: one accept thread and one thread per connection. A method the connection handler
// answers ("screenshot", and the intents, which can wait on the user or a daemon) runs on the
// connection's thread; every other method runs on the main thread through `runOnMain` (the
// connection's thread waits for it). The threads hold the server's shared state, never the server
// itself, so closing the server never waits for a client.

#include "agentkit/JSON.hpp"
#include "core/daemon/LineSocket.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

class ControlServer {
public:
    /// Runs one method on the main thread: its result, or a thrown error.
    using Handle = std::function<JSON(const std::string& method, const JSON& params)>;
    /// Runs `work` on the main thread and returns when it has run.
    using RunOnMain = std::function<void(const std::function<void()>& work)>;
    /// Builds the whole reply of a method that runs on the connection's thread; nothing for a
    /// method that runs on the main thread.
    using OnConnection =
        std::function<std::optional<JSON>(const std::string& method, const JSON& id,
                                          const JSON& params)>;

    ControlServer(std::string path, Handle handle, RunOnMain runOnMain, OnConnection onConnection);
    ~ControlServer();

    /// Opens the socket and starts accepting; false (and no socket) when it cannot listen.
    bool start();
    /// Closes the listener and removes the socket file.
    void close();
    const std::string& path() const { return path_; }

    /// The reply of one request line, as the server writes it (tests and the server share it).
    static JSON reply(const JSON& request, const Handle& handle, const RunOnMain& runOnMain,
                      const OnConnection& onConnection);

private:
    struct Shared {
        Handle handle;
        RunOnMain runOnMain;
        OnConnection onConnection;
        std::mutex lock;
        bool closed = false; // lock
    };
    static void acceptLoop(std::shared_ptr<LineSocket> listener, std::shared_ptr<Shared> shared);
    static void serve(std::shared_ptr<LineSocket> client, std::shared_ptr<Shared> shared);

    std::string path_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<LineSocket> listener_;
};

} // namespace tolvan
