#include "app/shell/ControlServer.hpp"

#include "core/daemon/DaemonError.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tolvan {

namespace ControlServerParts {

/// The socket's folder exists with mode 0700 (created so, or narrowed when this user owns it).
bool privateFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace ControlServerParts

ControlServer::ControlServer(std::string path, Handle handle, RunOnMain runOnMain,
                             OnConnection onConnection)
    : path_(std::move(path)), shared_(std::make_shared<Shared>()) {
    shared_->handle = std::move(handle);
    shared_->runOnMain = std::move(runOnMain);
    shared_->onConnection = std::move(onConnection);
}

ControlServer::~ControlServer() {
    close();
}

bool ControlServer::start() {
    if (!ControlServerParts::privateFolder(std::filesystem::path(path_).parent_path().string()))
        return false;
    try {
        listener_ = LineSocket::listen(path_);
    } catch (const std::exception&) {
        return false;
    }
    std::thread(&ControlServer::acceptLoop, listener_, shared_).detach();
    return true;
}

void ControlServer::close() {
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->closed = true;
    }
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void ControlServer::acceptLoop(std::shared_ptr<LineSocket> listener,
                               std::shared_ptr<Shared> shared) {
    for (;;) {
        std::shared_ptr<LineSocket> client;
        try {
            client = listener->accept();
        } catch (const std::exception&) {
            return;
        }
        std::thread(&ControlServer::serve, client, shared).detach();
    }
}

JSON ControlServer::reply(const JSON& request, const Handle& handle, const RunOnMain& runOnMain,
                          const OnConnection& onConnection) {
    const JSON* idMember = request.member("id");
    JSON id = idMember ? *idMember : JSON();
    const auto* methodText = request.stringMember("method");
    std::string method = methodText ? std::string(*methodText) : std::string();
    const JSON* paramsMember = request.member("params");
    JSON params = paramsMember ? *paramsMember : JSON(JSON::Object{});
    if (std::optional<JSON> whole = onConnection(method, id, params))
        return *whole;
    JSON result;
    std::optional<std::string> failure;
    runOnMain([&] {
        try {
            result = handle(method, params);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    if (failure)
        return JSON::Object{{"id", id},
                            {"error", JSON::Object{{"code", "failed"}, {"message", *failure}}}};
    return JSON::Object{{"id", id}, {"result", result}};
}

void ControlServer::serve(std::shared_ptr<LineSocket> client, std::shared_ptr<Shared> shared) {
    // Only this user may drive the app.
    std::optional<uid_t> peer = client->peerUser();
    if (!peer || *peer != getuid()) {
        client->close();
        return;
    }
    try {
        while (std::optional<JSON> request = client->readJSON()) {
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                if (shared->closed)
                    break;
            }
            JSON answer = reply(*request, shared->handle, shared->runOnMain, shared->onConnection);
            client->writeJSON(answer);
        }
    } catch (const std::exception&) {
        // A line that is not JSON, a read or a write that failed: the connection ends.
    }
    client->close();
}

} // namespace tolvan
