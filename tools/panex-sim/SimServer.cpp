#include "SimServer.hpp"

#include "SimError.hpp"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>

namespace panexsim {

SimServer::SimServer(ModelOptions options)
    : options_(std::move(options)), model_(std::make_unique<Model>(options_)),
      handler_(std::make_unique<RequestHandler>(*model_)) {}

SimServer::~SimServer() {
    stop();
}

std::string SimServer::endpointPath(const std::string& apiPath) {
    auto slash = apiPath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : apiPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? apiPath : apiPath.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    return dir + name + "-client.sock";
}

void SimServer::start() {
    // The client-shell endpoint listens first: a client that finds the API answering may go
    // straight on to the endpoint, which must be there by then.
    endpoint_ = std::make_unique<SocketServer>(
        endpointPath(options_.socketPath), [this](int fd) { serveEndpoint(fd); },
        [](int fd, const std::string& code, const std::string& message) {
            refuseEndpoint(fd, code, message);
        },
        options_.maxConnections);
    endpoint_->start();
    api_ = std::make_unique<SocketServer>(
        options_.socketPath, [this](int fd) { serveApi(fd); },
        [](int fd, const std::string& code, const std::string& message) {
            sendNow(fd, RequestHandler::errorLine(nullptr, code, message).serialized() + "\n");
        },
        options_.maxConnections);
    try {
        api_->start();
    } catch (...) {
        endpoint_->stop();
        throw;
    }
}

void SimServer::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    stopCv_.notify_all();
}

void SimServer::runUntilStopped() {
    {
        std::unique_lock lock(mutex_);
        stopCv_.wait(lock, [&] { return stopRequested_; });
    }
    stop();
}

void SimServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        stopRequested_ = true;
    }
    stopCv_.notify_all();
    // Programs and waits first: that ends every blocked request and stream, then the sockets.
    model_->shutdown();
    if (api_)
        api_->stop();
    if (endpoint_)
        endpoint_->stop();
}

PanexJSON wireLine(PanexJSON line) {
    if (auto* o = line.asObject()) {
        auto raw = o->find("raw");
        if (raw != o->end() && raw->second.asString()) {
            std::string bytes = base64(*raw->second.asString());
            o->erase(raw);
            (*o)["bytes"] = bytes;
        }
    }
    return line;
}

void SimServer::serveApi(int fd) {
    LineChannel channel(fd);
    std::string line;
    auto status = channel.readLine(line, RequestHandler::maxLineBytes, options_.idleTimeoutMs);
    if (status == LineChannel::Status::idle) {
        // A connection that never asks holds a thread and a descriptor; let it go.
        channel.writeLine(RequestHandler::errorLine(nullptr, "idle_timeout",
                                                    "no request arrived within " +
                                                        std::to_string(options_.idleTimeoutMs) +
                                                        " ms")
                              .serialized());
        return;
    }
    if (status == LineChannel::Status::tooLong) {
        channel.writeLine(
            RequestHandler::errorLine(nullptr, "line_too_long",
                                      "request line exceeds " +
                                          std::to_string(RequestHandler::maxLineBytes) + " bytes")
                .serialized());
        return;
    }
    if (status != LineChannel::Status::line)
        return;
    // Who calls: a report from an agent's own process holds only while that process runs.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    const pid_t caller =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 ? peer.pid : 0;
    Reply reply = handler_->handleLine(line, caller);
    bool written = channel.writeLine(reply.line.serialized());
    if (reply.stopServer)
        requestStop();
    if (written && reply.stream) {
        while (!model_->stopping()) {
            auto next = reply.stream->pop(std::chrono::steady_clock::now() +
                                          std::chrono::milliseconds(200));
            if (next) {
                if (!channel.writeLine(wireLine(std::move(*next)).serialized()))
                    break;
                continue;
            }
            bool closed;
            {
                std::lock_guard lock(reply.stream->m);
                closed = reply.stream->closed && reply.stream->queue.empty();
            }
            if (closed || channel.peerClosed())
                break;
        }
    } else if (written && reply.holdOpen) {
        while (!model_->stopping() && !channel.peerClosed()) {
            pollfd pfd{fd, POLLRDHUP, 0};
            poll(&pfd, 1, 200);
        }
    }
    if (reply.onClose)
        reply.onClose();
}

} // namespace panexsim

#include "LayoutFile.hpp"

namespace panexsim {

void SimServer::loadLayout(const std::string& path) {
    openLayout(*model_, readLayoutFile(path, options_.selfPath));
}

} // namespace panexsim
