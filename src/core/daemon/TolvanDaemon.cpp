// The daemon made and started: its data lock, its listener and accept loop, its workers, and
// the threads of its output watches. The rest of its work lives beside it, a file a concern.

#include "core/daemon/TolvanDaemon.hpp"

#include "core/daemon/TolvanDaemonParts.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/editor/DaemonError.hpp"
#include "core/records/Attachments.hpp"
#include "panexkit/PanexCLI.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tolvan {

using TolvanDaemonParts::detach;
using TolvanDaemonParts::errorReply;

namespace {

std::optional<std::string> executablePath() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(path, static_cast<std::size_t>(n));
}

/// Removes what writers killed mid-write left in the data folder and the folders below it (two
/// levels: the attachment store's folders), so such files do not wait for the next write of the
/// same file. Runs under the data lock, so no other daemon writes there; a sibling some other
/// program still writes is locked and kept.
void sweepStaleTemporaries(const std::string& dataDir) {
    std::vector<std::string> folders{
        dataDir, Attachments::directory(), Attachments::stagingDirectory(),
        Attachments::artifactDirectory(), Attachments::cacheDirectory()};
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(dataDir, error), end; !error && it != end;
         it.increment(error)) {
        if (it.depth() >= 1)
            it.disable_recursion_pending();
        if (it->is_directory(error) && !it->is_symlink(error))
            folders.push_back(it->path().string());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders)
        removeStaleTemporaries(folder);
}

} // namespace

std::shared_ptr<TolvanDaemon> TolvanDaemon::make(std::shared_ptr<AttentionEngine> engine,
                                                 std::string socketPath) {
    std::shared_ptr<TolvanDaemon> daemon(
        new TolvanDaemon(std::move(engine), std::move(socketPath)));
    std::weak_ptr<TolvanDaemon> weak = daemon;
    daemon->recordWatches_ = std::make_unique<RecordWatches>(
        [weak](const std::string& pane) {
            if (auto self = weak.lock()) {
                // Whatever happened to the file, the next arming looks at the pane's file again:
                // one renamed over it may have come without a word the watch could read.
                self->touchRecord(pane);
                self->conversationChanged(pane);
                SerialQueue::shared().async([keep = std::move(self)] {});
            }
        },
        [weak](const std::string& pane) {
            // The agent may have replaced the file: follow the new one once it is in place.
            if (auto self = weak.lock()) {
                self->touchRecord(pane);
                self->scheduleArming(0.2);
                SerialQueue::shared().async([keep = std::move(self)] {});
            }
        });
    std::string panexSocket = daemon->engine_->panex().socketPath();
    daemon->liveReplyStreams_ = LiveReplyStreams::make(
        [panexSocket](const std::string& pane) {
            return panex::PanexCLI::observeProcess(pane, std::nullopt, std::nullopt, panexSocket,
                                                   std::nullopt);
        },
        [weak](const std::string& pane) {
            if (auto self = weak.lock()) {
                self->refreshLiveReply(pane);
                SerialQueue::shared().async([keep = std::move(self)] {});
            }
        });
    return daemon;
}

TolvanDaemon::TolvanDaemon(std::shared_ptr<AttentionEngine> engine, std::string socketPath)
    : engine_(std::move(engine)), exactEditors_(0, 64, 64, 64), answers_(*engine_),
      socketPath_(std::move(socketPath)),
      refreshQueue_(std::make_unique<SerialQueue>("tolvand.refresh")),
      pushQueue_(std::make_unique<SerialQueue>("tolvand.push")),
      watchQueue_(std::make_unique<SerialQueue>("tolvand.records")),
      mirror_(std::make_unique<PanexMirror>(engine_->panex())) {
    if (auto path = executablePath())
        binary_ = binaryIdentity(*path);
    log = [](const std::string& text) {
        std::string line = "tolvand: " + text + "\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    };
}

TolvanDaemon::~TolvanDaemon() {
    {
        // The threads keep the daemon alive while they run, so by now each has ended or is
        // ending; the one that dropped the last reference runs this and cannot join itself.
        std::lock_guard guard(outputWatchLock_);
        for (OutputWatchThread& watch : outputWatchThreads_) {
            if (watch.thread.get_id() == std::this_thread::get_id())
                watch.thread.detach();
            else if (watch.thread.joinable())
                watch.thread.join();
        }
    }
    mirror_.reset();
    liveReplyStreams_.reset();
    recordWatches_.reset();
    watchQueue_.reset();
    refreshQueue_.reset();
    pushQueue_.reset();
    commands_.reset();
    if (dataLock_ >= 0)
        ::close(dataLock_);
}

CommandExecutor& TolvanDaemon::commands() {
    std::call_once(commandsOnce_, [this] {
        std::weak_ptr<TolvanDaemon> weak = weak_from_this();
        std::string dir = TolvanPaths::directory();
        auto run = [weak](const Command& command) {
            auto self = weak.lock();
            if (!self)
                throw std::runtime_error("tolvand is stopping");
            return self->runCommand(command);
        };
        auto deliver = [weak](const Command& command) {
            auto self = weak.lock();
            if (!self)
                throw std::runtime_error("tolvand is stopping");
            return self->deliverHeld(command);
        };
        auto publish = [weak] {
            if (auto self = weak.lock())
                self->refresh();
        };
        commands_ = std::make_unique<CommandExecutor>(
            run, deliver, publish,
            std::make_unique<ReviewSubmissionLedger>(dir + "/review-receipts"),
            std::make_unique<CommandJournal>(dir + "/command-receipts.sqlite"));
    });
    return *commands_;
}

DaemonEditorMethods& TolvanDaemon::editorMethods() {
    std::call_once(editorOnce_, [this] {
        DaemonEditorMethods::Services services;
        services.panex = &engine_->panex();
        services.editors = &exactEditors_;
        services.daemonSocketPath = socketPath_;
        services.executablePath = executablePath();
        services.settingsDirectory = TolvanPaths::directory() + "/editor";
        services.claudeInput = engine_->extensions().inputPlugins.plugin("claude");
        services.polledPaneGet = [this](const std::string& pane) { return polledPaneGet(pane); };
        services.polledScreen = [this](const std::string& pane) {
            return polledScreen(pane, "visible", std::nullopt);
        };
        editor_ = std::make_unique<DaemonEditorMethods>(std::move(services));
    });
    return *editor_;
}

// ---- output watch threads ----

bool TolvanDaemon::startOutputWatch(std::string watchID, std::function<void()> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::thread> finished;
    std::lock_guard guard(outputWatchLock_);
    // Threads that ended are joined as new ones start, so they never pile up.
    std::erase_if(outputWatchThreads_, [&](OutputWatchThread& watch) {
        if (!watch.done->load())
            return false;
        finished.push_back(std::move(watch.thread));
        return true;
    });
    for (std::thread& thread : finished)
        thread.join();
    try {
        std::thread thread([done, work = std::move(work)] {
            work();
            done->store(true);
        });
        outputWatchThreads_.push_back({std::move(watchID), done, std::move(thread)});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TolvanDaemon::joinOutputWatches() {
    std::vector<OutputWatchThread> running;
    {
        std::lock_guard guard(outputWatchLock_);
        running.swap(outputWatchThreads_);
    }
    // A removed watch ends its thread at the thread's next check.
    for (const OutputWatchThread& watch : running)
        if (!watch.done->load())
            engine_->outputWatches().remove(watch.watchID);
    for (OutputWatchThread& watch : running) {
        if (watch.thread.get_id() == std::this_thread::get_id())
            watch.thread.detach();
        else if (watch.thread.joinable())
            watch.thread.join();
    }
}

// ---- lifecycle ----

std::shared_ptr<LineSocket> TolvanDaemon::start() {
    std::string folder = parentOf(socketPath_);
    if (!folder.empty())
        createDirectories(folder, 0700);
    try {
        DaemonClient other(socketPath_);
        JSON reply = other.call("ping", {}, 2);
        const auto* machine = reply.stringMember("machine");
        throw DaemonError::alreadyRunning(socketPath_, machine ? *machine : "?");
    } catch (const DaemonError&) {
        throw;
    } catch (const std::exception&) {
        // Nothing answers: go on.
    }
    // One daemon per data folder: the lock is taken before the socket is bound, so a second
    // daemon never replaces the socket of one that is still starting.
    std::string dataDir = TolvanPaths::directory();
    createDirectories(dataDir, 0700);
    std::string lockPath = dataDir + "/tolvand.lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + lockPath);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string holder;
        try {
            holder = readFile(lockPath);
        } catch (const std::exception&) {
        }
        ::close(fd);
        JSON info = JSON::parse(holder, std::nothrow).value_or(JSON());
        const auto* machine = info.stringMember("machine");
        const auto* socket = info.stringMember("socket");
        throw DaemonError::alreadyRunning(socket ? std::string(*socket) : socketPath_,
                                          machine ? std::string(*machine) : "?");
    }
    std::string holder =
        JSON(JSON::Object{{"machine", engine_->machine()}, {"socket", socketPath_}}).serialized();
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, holder.data(), holder.size(), 0);
    dataLock_ = fd;
    sweepStaleTemporaries(dataDir);

    if (binding)
        binding(false);
    auto listener = LineSocket::listen(socketPath_);
    if (binding)
        binding(true);
    log("listening on " + socketPath_ + " for machine " + engine_->machine() + ", panex " +
        engine_->panex().socketPath());
    commands();
    refresh();
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    detach([weak] {
        if (auto self = weak.lock())
            self->watchPanex();
    });
    detach([weak] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            auto self = weak.lock();
            if (!self)
                return;
            self->watchLiveReplies();
            SerialQueue::shared().async([keep = std::move(self)] {});
        }
    });
    detach([weak] {
        for (;;) {
            double interval;
            {
                auto self = weak.lock();
                if (!self)
                    return;
                interval = self->reconcileInterval.load();
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(interval));
            auto self = weak.lock();
            if (!self)
                return;
            self->scheduleRefresh(0);
        }
    });
    return listener;
}

void TolvanDaemon::run() {
    auto listener = start();
    acceptLoop(listener);
}

void TolvanDaemon::refuse(const std::shared_ptr<LineSocket>& client, const std::string& why) {
    // A few refusals at once wait for their request on threads of their own, each a moment at
    // most; more than that, while the daemon is full, are told at once, without an id.
    constexpr std::size_t waitingAtMost = 16;
    constexpr double requestWait = 2;
    std::shared_ptr<std::atomic<std::size_t>> refusing = refusing_;
    auto tell = [why](const std::shared_ptr<LineSocket>& socket, const JSON& id) {
        try {
            socket->writeJSON(errorReply(id, "failed", why));
        } catch (const std::exception&) {
        }
        socket->close();
    };
    if (refusing->fetch_add(1) < waitingAtMost) {
        bool started = detach([client, refusing, tell] {
            JSON id;
            try {
                client->setReadTimeout(requestWait);
                client->setLineTimeLimit(requestWait);
                if (auto line = client->readLine())
                    if (auto request = JSON::parse(*line, std::nothrow))
                        if (const JSON* given = request->member("id"))
                            id = *given;
            } catch (const std::exception&) {
            }
            tell(client, id);
            refusing->fetch_sub(1);
        });
        if (started)
            return;
    }
    refusing->fetch_sub(1);
    tell(client, JSON());
}

void TolvanDaemon::acceptLoop(const std::shared_ptr<LineSocket>& listener) {
    uid_t self = ::geteuid();
    bool loggedExhaustion = false;
    for (;;) {
        std::shared_ptr<LineSocket> client;
        try {
            client = listener->accept();
        } catch (const SocketError& error) {
            if (error.kind() == SocketError::Kind::closed || error.code() == EBADF ||
                error.code() == EINVAL)
                return;
            if (error.exhausted()) {
                // Out of descriptors: say so once per episode and give clients time to leave
                // instead of spinning on the same failure.
                if (!loggedExhaustion)
                    log(std::string("accept: ") + error.what());
                loggedExhaustion = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        loggedExhaustion = false;
        if (client->peerUser() != self) {
            client->close();
            continue;
        }
        client->setWriteTimeout(clientWriteTimeout);
        client->setBudget(lineBudget_);
        const pid_t process = client->peerProcess().value_or(0);
        if (auto refusal = admit(process)) {
            refuse(client, *refusal);
            continue;
        }
        // Known from the moment it is counted, so that the next client finds it idle and can
        // take its place even before its own thread has started.
        {
            std::lock_guard guard(lock_);
            clients_[client.get()] = Client{client, 0, process};
        }
        std::weak_ptr<TolvanDaemon> weak = weak_from_this();
        bool started = detach([weak, client] {
            if (auto daemon = weak.lock()) {
                daemon->serve(client);
                daemon->connections_.fetch_sub(1);
            }
        });
        if (!started) {
            {
                std::lock_guard guard(lock_);
                clients_.erase(client.get());
            }
            connections_.fetch_sub(1);
            try {
                client->writeJSON(
                    errorReply(nullptr, "failed", "tolvand cannot serve more clients now"));
            } catch (const std::exception&) {
            }
            client->close();
        }
    }
}

} // namespace tolvan
