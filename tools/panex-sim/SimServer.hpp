#pragma once
// One running session of the stand-in multiplexer: the model, the API socket (JSON lines, one
// request per connection, subscriptions held open) and the client-shell endpoint beside it.

#include "Model.hpp"
#include "RequestHandler.hpp"
#include "SocketServer.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace panexsim {

class SimServer {
public:
    explicit SimServer(ModelOptions options);
    ~SimServer();

    /// Opens both sockets; throws SimError("listen_failed") when either cannot be opened.
    void start();
    /// Opens the scene of a layout file (see LayoutFile.hpp); throws SimError on a bad file.
    void loadLayout(const std::string& path);
    /// Asks the server to stop; returns at once. Safe from any thread.
    void requestStop();
    /// Blocks until requestStop(), then stops everything: programs, connections, sockets.
    void runUntilStopped();
    void stop();

    Model& model() { return *model_; }
    RequestHandler& handler() { return *handler_; }
    const std::string& socketPath() const { return options_.socketPath; }
    static std::string endpointPath(const std::string& apiPath);

private:
    void serveApi(int fd);
    void serveEndpoint(int fd);
    /// Turns a client-shell connection away with a welcome that carries the error.
    static void refuseEndpoint(int fd, const std::string& code, const std::string& message);

    ModelOptions options_;
    std::unique_ptr<Model> model_;
    std::unique_ptr<RequestHandler> handler_;
    std::unique_ptr<SocketServer> api_;
    std::unique_ptr<SocketServer> endpoint_;
    std::mutex mutex_;
    std::condition_variable stopCv_;
    bool stopRequested_ = false; // guarded by mutex_
    bool stopped_ = false;       // guarded by mutex_
};

/// Lines streamed to a client carry bytes as Base64 under "bytes" (held as "raw" internally).
PanexJSON wireLine(PanexJSON line);

} // namespace panexsim
