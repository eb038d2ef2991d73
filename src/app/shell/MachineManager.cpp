#include "app/shell/MachineManager.hpp"

#include "app/shell/DaemonService.hpp"

#include "core/config/TolvanConfig.hpp"
#include "core/daemon/DaemonClient.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/panex/PanexClient.hpp"
#include "panexkit/PanexCLI.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Environment.hpp"

#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace tolvan {

namespace MachineManagerParts {

std::optional<std::string> panexSession() {
    std::string session =
        TolvanConfig(TolvanConfig::defaultPath()).stringValue("general.panex_session");
    if (session.empty())
        return std::nullopt;
    return session;
}

bool pingPanex(const std::string& socket) {
    try {
        PanexClient(socket).request("ping", JSON::Object{}, 0.5);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool isExecutable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

std::string selfDirectory() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

} // namespace MachineManagerParts

MachineManager::MachineManager() : hubQueue_("tolvan.local-hub") {}

MachineManager::~MachineManager() {
    stop();
}

bool MachineManager::stopping() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopping_;
}

std::string MachineManager::daemonSocket() {
    // TOLVAND_SOCKET names the socket the app and its tolvand child meet on; otherwise the
    // configuration's, else the data folder's default.
    std::string socket = TolvanConfig::expand(
        TolvanConfig(TolvanConfig::defaultPath()).stringValue("advanced.daemon_socket"));
    const char* env = std::getenv("TOLVAND_SOCKET");
    if (env && *env)
        return env;
    return socket.empty() ? TolvanPaths::daemonSocket() : socket;
}

bool MachineManager::pingDaemon(const std::string& socket, double timeout) {
    try {
        DaemonClient(socket).call("ping", JSON::Object{}, timeout);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string MachineManager::logFile(const std::string& name) {
    std::string folder = TolvanPaths::directory() + "/logs";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string path = folder + "/" + name + ".log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return path;
}

std::optional<std::string> MachineManager::daemonProgram() {
    std::string beside = MachineManagerParts::selfDirectory() + "/tolvand";
    if (MachineManagerParts::isExecutable(beside))
        return beside;
    // A build tree keeps the app and tolvand in sibling folders.
    std::string sibling = MachineManagerParts::selfDirectory() + "/../../tolvand/tolvand";
    if (MachineManagerParts::isExecutable(sibling))
        return std::filesystem::weakly_canonical(sibling).string();
    const char* named = std::getenv("TOLVAND_PATH");
    if (named && MachineManagerParts::isExecutable(named))
        return std::string(named);
    return std::nullopt;
}

void MachineManager::startHub(std::optional<std::string> panex,
                              std::function<void(std::optional<std::string>)> completion) {
    hubQueue_.async([this, panex, completion] {
        if (stopping()) {
            completion("cancelled");
            return;
        }
        try {
            ensurePanexServer(panex);
        } catch (const std::exception& error) {
            completion(std::string(error.what()));
            return;
        }
        ensureDaemon();
        if (!pingDaemon(daemonSocket(), 1)) {
            completion(std::string("Tolvan's local daemon did not start."));
            return;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!hubTimer_ && !stopping_) {
                hubTimer_ = std::make_unique<Timer>(hubQueue_, [this, panex] {
                    if (stopping())
                        return;
                    try {
                        ensurePanexServer(panex);
                    } catch (const std::exception&) {
                    }
                    ensureDaemon();
                });
                hubTimer_->scheduleRepeating(Timer::Clock::now() + std::chrono::seconds(5),
                                             std::chrono::seconds(5));
            }
        }
        completion(std::nullopt);
    });
}

void MachineManager::ensurePanexServer(const std::optional<std::string>& panex) {
    std::optional<std::string> session = MachineManagerParts::panexSession();
    Environment environment = processEnvironment();
    std::string socket = panex::PanexLocator::socketPath(session, environment);
    if (MachineManagerParts::pingPanex(socket))
        return;
    if (!panexServer_ || !panexServer_->isRunning()) {
        Environment sub = panex::PanexLocator::subprocessEnvironment(environment, socket, panex);
        std::string name = panex::PanexLocator::sessionName(session, sub);
        panexServer_ = panex::PanexCLI::startSession(name, sub, panex);
        // The server outlives the app.
        panexServer_->detach();
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (stopping())
            throw std::runtime_error("cancelled");
        if (MachineManagerParts::pingPanex(socket))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw panex::PanexError("panex_start",
                            "panex did not start. Check Tolvan's setup and try again.");
}

void MachineManager::ensureDaemon() {
    if (stopping())
        return;
    const std::string socket = daemonSocket();
    std::optional<std::string> program = daemonProgram();
    // The user's systemd service first: it keeps tolvand running after the app quits.
    if (DaemonService::usesService() && DaemonService::serviceInstalled()) {
        if (program)
            DaemonService::refreshIfStale(socket, *program);
        if (!pingDaemon(socket, 1))
            DaemonService::systemctl("start");
        for (int attempt = 0; attempt < 40 && !stopping(); ++attempt) {
            if (pingDaemon(socket, 1))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (pingDaemon(socket, 2))
        return;
    if (!program)
        return;
    // Its log goes to the data folder's logs/tolvand.log (tolvand appends there itself).
    auto child = std::make_unique<Process>(
        *program, std::vector<std::string>{"--log", logFile("tolvand"), "--socket", socket});
    child->setStandardOutput(Process::Output::null);
    child->setStandardError(Process::Output::null);
    try {
        child->start();
    } catch (const std::exception&) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        processes_["local"] = std::move(child);
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (stopping())
            return;
        if (pingDaemon(socket, 1))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void MachineManager::stop() {
    std::unique_ptr<Timer> timer;
    std::map<std::string, std::unique_ptr<Process>> processes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_ && processes_.empty() && !hubTimer_)
            return;
        stopping_ = true;
        timer = std::move(hubTimer_);
    }
    if (timer)
        timer->cancel();
    hubQueue_.sync([&] {
        std::lock_guard<std::mutex> guard(lock_);
        processes = std::move(processes_);
    });
    for (auto& [name, process] : processes)
        if (process->isRunning()) {
            process->terminate();
            process->wait();
        }
}

} // namespace tolvan
