#include "core/daemon/TolvanDaemon.hpp"

#include "agentkit/PerfCounters.hpp"
#include "core/daemon/DaemonClient.hpp"
#include "core/daemon/PanexShellRelay.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/editor/DaemonError.hpp"
#include "core/panex/AgentStatusRules.hpp"
#include "core/plugins/AgentInputPlugin.hpp"
#include "core/plugins/AgentPromptText.hpp"
#include "core/records/Attachments.hpp"
#include "core/review/RepositoryReview.hpp"
#include "core/terminal/LiveReply.hpp"
#include "panexkit/PanexCLI.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Process.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace tolvan {

namespace {

using Clock = std::chrono::steady_clock;

JSON errorReply(const JSON& id, std::string_view code, std::string_view message) {
    return JSON::Object{{"error", JSON::Object{{"code", code}, {"message", message}}}, {"id", id}};
}

JSON fileLimits() {
    return JSON::Object{{"cache_bytes", 536870912},
                        {"max_file_bytes", 104857600},
                        {"max_files_per_send", 10},
                        {"max_staged_bytes", 1073741824},
                        {"max_transfer_chunk_bytes", 4194304}};
}

std::optional<std::string> executablePath() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(path, static_cast<std::size_t>(n));
}

/// The 23 multiplexer event kinds that change what a snapshot shows.
const std::vector<std::string>& eventKinds() {
    static const std::vector<std::string> kinds{"pane.agent_detected",
                                                "pane.created",
                                                "pane.closed",
                                                "pane.exited",
                                                "pane.focused",
                                                "tab.focused",
                                                "workspace.focused",
                                                "layout.updated",
                                                "pane.moved",
                                                "tab.created",
                                                "tab.closed",
                                                "tab.renamed",
                                                "tab.moved",
                                                "workspace.created",
                                                "workspace.closed",
                                                "workspace.renamed",
                                                "workspace.metadata_updated",
                                                "workspace.reordered",
                                                "workspace.moved",
                                                "workspace.updated",
                                                "worktree.created",
                                                "worktree.opened",
                                                "worktree.removed"};
    return kinds;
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

/// Starts a detached thread; false when the system refuses one.
template <typename F> bool detach(F&& work) {
    try {
        std::thread(std::forward<F>(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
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
                self->conversationChanged(pane);
                SerialQueue::shared().async([keep = std::move(self)] {});
            }
        },
        [weak](const std::string&) {
            // The agent may have replaced the file: follow the new one once it is in place.
            if (auto self = weak.lock()) {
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

    auto listener = LineSocket::listen(socketPath_);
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
        // Idle connections make room: only clients that wait for something can fill the daemon.
        const std::size_t limit = connectionLimit.load();
        if (connections_.fetch_add(1) >= limit && !closeIdlest()) {
            connections_.fetch_sub(1);
            try {
                client->writeJSON(errorReply(
                    nullptr, "failed", fmt::format("too many connections (at most {})", limit)));
            } catch (const std::exception&) {
            }
            client->close();
            continue;
        }
        // Known from the moment it is counted, so that the next client finds it idle and can
        // take its place even before its own thread has started.
        {
            std::lock_guard guard(lock_);
            clients_[client.get()] = Client{client};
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

// ---- refresh ----

void TolvanDaemon::scheduleRefresh(double delay) {
    {
        std::lock_guard guard(lock_);
        if (refreshScheduled_)
            return;
        refreshScheduled_ = true;
    }
    onRefreshQueue(delay, [](TolvanDaemon& self) {
        {
            std::lock_guard guard(self.lock_);
            self.refreshScheduled_ = false;
        }
        self.refresh();
    });
}

void TolvanDaemon::schedulePaneRefresh(const std::string& pane, double delay) {
    {
        std::lock_guard guard(lock_);
        namedPanes_.insert(pane);
        if (paneRefreshScheduled_)
            return;
        paneRefreshScheduled_ = true;
    }
    onRefreshQueue(delay, [](TolvanDaemon& self) { self.refreshNamedPanes(); });
}

void TolvanDaemon::onRefreshQueue(double delay, std::function<void(TolvanDaemon&)> work) {
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(std::max(0.0, delay)));
    refreshQueue_->asyncAt(when, [weak, work = std::move(work)] {
        auto self = weak.lock();
        if (!self)
            return;
        work(*self);
        // The last reference must not be released on the refresh queue's own thread.
        SerialQueue::shared().async([keep = std::move(self)] {});
    });
}

void TolvanDaemon::refreshNamedPanes() {
    std::optional<MachineSnapshot> snapshot;
    {
        std::lock_guard refreshing(refreshLock_);
        std::set<std::string> panes;
        bool down = false;
        {
            std::lock_guard guard(lock_);
            paneRefreshScheduled_ = false;
            panes.swap(namedPanes_);
            down = !current_ || current_->panexDownSince;
        }
        if (panes.empty())
            return; // a full refresh took them
        if (!down)
            snapshot = engine_->refreshPanes(panes);
        if (snapshot) {
            PerfCounters::shared().add("snapshot.panes", 1);
            publish(*snapshot, &panes);
            return;
        }
    }
    refresh();
}

std::optional<MachineSnapshot> TolvanDaemon::refresh() {
    std::lock_guard refreshing(refreshLock_);
    {
        // What the panes named so far wait for, this refresh reads.
        std::lock_guard guard(lock_);
        namedPanes_.clear();
    }
    MachineSnapshot snapshot;
    const auto began = PaneReadMemo::Clock::now();
    try {
        snapshot = engine_->snapshot();
    } catch (const std::exception&) {
        polledReads_.clear();
        return panexUnreachable();
    }
    PerfCounters::shared().add("snapshot.pull", 1);
    // Every row of a full look is read afresh: it confirms or drops what was read before it.
    polledReads_.look(began, snapshot.agents);
    publish(snapshot);
    return snapshot;
}

void TolvanDaemon::publish(MachineSnapshot snapshot, const std::set<std::string>* lookedAt) {
    {
        // A status event patches the current rows at once and names its pane for a later look.
        // A row this look did not read afresh, or one whose pane was named while it ran, is no
        // newer than the current one: keep the current one rather than step back in time.
        std::lock_guard guard(lock_);
        if (current_ && !current_->panexDownSince) {
            std::unordered_map<std::string_view, const PanexAgent*> rows;
            for (const PanexAgent& agent : std::as_const(current_->agents))
                rows.emplace(agent.paneID, &agent);
            for (std::size_t i = 0; i < snapshot.agents.size(); ++i) {
                const PanexAgent& agent = std::as_const(snapshot.agents)[i];
                const bool stale = (lookedAt && !lookedAt->contains(agent.paneID)) ||
                                   namedPanes_.contains(agent.paneID);
                if (!stale)
                    continue;
                if (auto found = rows.find(agent.paneID); found != rows.end()) {
                    const PanexAgent& row = *found->second;
                    // Events bring a status, never a place: where the pane lies is this look's,
                    // as its layouts show. A row that is the current one already stays shared.
                    if (row.workspaceID == agent.workspaceID && row.tabID == agent.tabID) {
                        if (!(row == agent))
                            snapshot.agents.edit(i) = row;
                        continue;
                    }
                    PanexAgent kept = row;
                    kept.workspaceID = agent.workspaceID;
                    kept.tabID = agent.tabID;
                    snapshot.agents.set(i, std::move(kept));
                }
            }
        }
    }
    std::map<std::string, panex::AgentStatus> statuses;
    for (const PanexAgent& agent : std::as_const(snapshot).agents)
        statuses.emplace(agent.paneID, agent.status);
    commands().agentsChanged(statuses);

    bool changed;
    {
        std::lock_guard guard(lock_);
        changed = !current_ || !sameContent(snapshot, *current_);
        current_ = snapshot;
    }
    bool resubscribe = false;
    {
        std::lock_guard guard(lock_);
        resubscribe = panexEventSocket_ && agentPanes(snapshot) != watchedPanes_;
    }
    if (resubscribe) {
        std::shared_ptr<panex::PanexLineSocket> events;
        {
            std::lock_guard guard(lock_);
            events = panexEventSocket_;
        }
        if (events)
            events->close();
    }
    if (changed)
        schedulePush();
    scheduleArming();
    mirror_->update(snapshot);
}

void TolvanDaemon::schedulePush() {
    {
        std::lock_guard guard(lock_);
        if (pushScheduled_)
            return;
        pushScheduled_ = true;
    }
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    pushQueue_->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->pushCurrent();
        // The last reference must not be released on the push queue's own thread.
        SerialQueue::shared().async([keep = std::move(self)] {});
    });
}

void TolvanDaemon::pushCurrent() {
    std::shared_ptr<const MachineSnapshot> snapshot;
    std::vector<std::shared_ptr<SubscriberFeed>> feeds;
    {
        std::lock_guard guard(lock_);
        // Changes from here on schedule another push, which sends them.
        pushScheduled_ = false;
        if (!current_ || (pushed_ && sameContent(*current_, *pushed_)))
            return;
        // One copy, shared by the line encoded below and the next push's comparison.
        snapshot = std::make_shared<const MachineSnapshot>(*current_);
        pushed_ = snapshot;
        for (const auto& [key, feed] : subscribers_)
            feeds.push_back(feed);
    }
    PerfCounters::shared().add("snapshot.push", 1);
    // Encoded from what changed since the last push: one change costs its agent's text, not
    // the whole fleet's.
    std::string line = encoder_.eventLine(*snapshot);
    for (const auto& feed : feeds)
        feed->send(line);
}

void TolvanDaemon::scheduleArming(double delay) {
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(std::max(0.0, delay)));
    watchQueue_->asyncAt(when, [weak] {
        if (auto self = weak.lock()) {
            self->armRecordWatches();
            SerialQueue::shared().async([keep = std::move(self)] {});
        }
    });
}

std::set<std::string> TolvanDaemon::watchedConversations() {
    std::set<std::string> panes;
    for (const auto& [key, watches] : watches_)
        panes.merge(watches->panes());
    return panes;
}

void TolvanDaemon::armRecordWatches() {
    std::set<std::string> panes;
    SharedList<PanexAgent> agents;
    {
        std::lock_guard guard(lock_);
        panes = watchedConversations();
        if (current_)
            agents = current_->agents;
    }
    std::set<std::string> streamed;
    // Read through a const view: a list's non-const access copies what it shares, which would
    // race with the other threads that read the same snapshot.
    for (const PanexAgent& agent : std::as_const(agents))
        if (panes.contains(agent.paneID) && agent.status == panex::AgentStatus::Case::working)
            streamed.insert(agent.paneID);
    if (liveReplyStreams_)
        liveReplyStreams_->update(streamed);
    std::vector<std::string> stale;
    {
        std::lock_guard guard(lock_);
        for (const auto& [pane, text] : liveReplies_)
            if (!streamed.contains(pane))
                stale.push_back(pane);
        for (const auto& [pane, text] : liveStatuses_)
            if (!streamed.contains(pane) && !liveReplies_.contains(pane))
                stale.push_back(pane);
        for (const std::string& pane : stale) {
            liveReplies_.erase(pane);
            liveStatuses_.erase(pane);
        }
    }
    // The client sees the live reply go away.
    for (const std::string& pane : stale)
        conversationChanged(pane);

    std::map<std::string, std::string> records;
    for (const std::string& pane : panes) {
        auto agent = std::find_if(agents.begin(), agents.end(),
                                  [&](const PanexAgent& a) { return a.paneID == pane; });
        if (agent == agents.end())
            continue;
        try {
            if (auto path = engine_->recordPath(*agent))
                records.emplace(pane, *path);
        } catch (const std::exception&) {
        }
    }
    std::map<std::string, std::string> before = recordWatches_->armed();
    std::map<std::string, std::string> armed = recordWatches_->arm(records);
    for (const auto& [pane, path] : before) {
        auto now = armed.find(pane);
        // A pane that lost its record is pushed without it; one whose record moved on (a new
        // conversation) is pushed afresh.
        if (now == armed.end() || now->second != path)
            conversationChanged(pane);
    }
    for (const auto& [pane, path] : armed)
        if (!before.contains(pane))
            conversationChanged(pane);
}

void TolvanDaemon::conversationChanged(const std::string& pane) {
    std::vector<std::shared_ptr<SubscriberFeed>> feeds;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, watches] : watches_) {
            if (!watches->watches(pane))
                continue;
            if (auto found = subscribers_.find(key); found != subscribers_.end())
                feeds.push_back(found->second);
        }
    }
    for (const auto& feed : feeds)
        feed->sendConversation(pane);
}

std::optional<MachineSnapshot> TolvanDaemon::panexUnreachable() {
    MachineSnapshot marked;
    {
        std::lock_guard guard(lock_);
        if (!current_)
            return std::nullopt;
        if (current_->panexDownSince)
            return current_;
        current_->panexDownSince = engine_->now();
        marked = *current_;
    }
    log("panex is not answering");
    schedulePush();
    return marked;
}

std::optional<MachineSnapshot> TolvanDaemon::snapshot() {
    std::lock_guard guard(lock_);
    return current_;
}

std::string TolvanDaemon::snapshotEvent(const MachineSnapshot& snapshot) {
    return JSON(JSON::Object{{"event", "snapshot"}, {"snapshot", snapshot.encode()}}).serialized();
}

bool TolvanDaemon::sameContent(const MachineSnapshot& a, const MachineSnapshot& b) {
    return a.machine == b.machine && a.workspaces == b.workspaces && a.agents == b.agents &&
           a.queue == b.queue && a.tabs == b.tabs && a.layouts == b.layouts &&
           a.statusLines == b.statusLines && a.watches == b.watches &&
           a.panexDownSince == b.panexDownSince;
}

// ---- multiplexer event watch ----

std::set<std::string> TolvanDaemon::agentPanes(const std::optional<MachineSnapshot>& snapshot) {
    std::set<std::string> panes;
    if (snapshot)
        for (const PanexAgent& agent : snapshot->agents)
            if (agent.shell != true)
                panes.insert(agent.paneID);
    return panes;
}

std::vector<JSON> TolvanDaemon::eventSubscriptions(const std::set<std::string>& panes) {
    std::vector<JSON> subscriptions;
    for (const std::string& kind : eventKinds())
        subscriptions.push_back(JSON::Object{{"type", kind}});
    for (const std::string& pane : panes)
        subscriptions.push_back(
            JSON::Object{{"pane_id", pane}, {"type", "pane.agent_status_changed"}});
    return subscriptions;
}

std::optional<MachineSnapshot>
TolvanDaemon::patchedStatus(const MachineSnapshot& snapshot,
                            const panex::PaneAgentStatusChangedEventPayload& change) {
    auto found =
        std::find_if(snapshot.agents.begin(), snapshot.agents.end(),
                     [&](const PanexAgent& agent) { return agent.paneID == change.paneId; });
    if (found == snapshot.agents.end())
        return std::nullopt;
    PanexAgent patched = *found;
    std::optional<std::string> title =
        change.title ? std::optional<std::string>(change.title) : found->terminalTitle;
    patched.status = reconciledAgentStatus(std::string(change.agentStatus.text()), title);
    patched.terminalTitle = title;
    if (change.displayAgent)
        patched.displayAgent = change.displayAgent;
    if (change.stateLabels)
        patched.stateLabels = change.stateLabels;
    if (patched == *found)
        return std::nullopt;
    MachineSnapshot next = snapshot;
    next.agents.set(static_cast<std::size_t>(found - snapshot.agents.begin()), std::move(patched));
    return next;
}

void TolvanDaemon::applyStatusChange(const panex::PaneAgentStatusChangedEventPayload& change) {
    // The screen moves with the status; the snapshot's revision learns of it only at the pane's
    // next look.
    polledReads_.forget(std::string(change.paneId));
    std::map<std::string, panex::AgentStatus> statuses;
    bool same = false;
    {
        std::lock_guard guard(lock_);
        if (!current_)
            return;
        auto patched = patchedStatus(*current_, change);
        if (!patched)
            return;
        same = sameContent(*patched, *current_);
        current_ = std::move(*patched);
        for (const PanexAgent& agent : std::as_const(current_->agents))
            statuses.emplace(agent.paneID, agent.status);
    }
    commands().agentsChanged(statuses);
    // The push is made at once on its own queue; changes arriving while one is being made go
    // out together in the next, so a storm of events never queues a snapshot per event.
    if (!same)
        schedulePush();
    scheduleArming();
}

namespace watchpanex {

// The multiplexer's answer to a request it will not take as asked; to a subscription that names
// agent panes, most likely its size.
bool refusedAsAsked(const std::exception& error) {
    const auto* panexError = dynamic_cast<const panex::PanexError*>(&error);
    return panexError &&
           (panexError->code() == "invalid_params" || panexError->code() == "too_large" ||
            panexError->code() == "too_many_subscriptions");
}

} // namespace watchpanex

void TolvanDaemon::watchPanex() {
    double delay = 0.5;
    // The size of the smallest subscription the multiplexer refused. A subscription at least as
    // large names no pane: the pane-independent kinds still bring their events, and agent status
    // changes are left to the reconcile loop's refreshes.
    std::optional<std::size_t> refusedSize;
    bool loggedRefusal = false;
    for (;;) {
        std::set<std::string> panes;
        {
            std::lock_guard guard(lock_);
            panes = agentPanes(current_);
        }
        std::vector<JSON> subscriptions = eventSubscriptions(panes);
        const bool namesPanes =
            !panes.empty() && !(refusedSize && subscriptions.size() >= *refusedSize);
        if (!namesPanes)
            subscriptions = eventSubscriptions({});
        bool skipLog = false;
        bool refused = false;
        try {
            engine_->panex().subscribeTyped(
                subscriptions,
                [&](const std::shared_ptr<panex::PanexLineSocket>& socket) {
                    {
                        std::lock_guard guard(lock_);
                        panexEventSocket_ = socket;
                        watchedPanes_ = panes;
                    }
                    // The multiplexer may have started again, its revisions with it.
                    polledReads_.clear();
                    // Whatever changed while no subscription was open is picked up now.
                    scheduleRefresh(0);
                },
                [this](const panex::PanexEvent& event) {
                    // A status change is pushed at once and then looked at in its pane alone;
                    // anything else may have changed the panes themselves.
                    if (const auto* change = std::get_if<panex::PaneAgentStatusChangedEventPayload>(
                            static_cast<const panex::PanexEvent::Base*>(&event))) {
                        applyStatusChange(*change);
                        schedulePaneRefresh(std::string(change->paneId), 0.008);
                    } else {
                        scheduleRefresh(0.008);
                    }
                });
            delay = 0.5;
        } catch (const std::exception& error) {
            {
                std::lock_guard guard(lock_);
                // A refresh closed the connection because the agent panes changed: not a
                // failure worth a log line.
                skipLog = panexEventSocket_ && watchedPanes_ != agentPanes(current_);
            }
            if (!skipLog && namesPanes && watchpanex::refusedAsAsked(error)) {
                refused = true;
                refusedSize =
                    std::min(refusedSize.value_or(subscriptions.size()), subscriptions.size());
                if (!loggedRefusal)
                    log(fmt::format("panex events: a subscription of {} entries was refused ({}); "
                                    "agent status changes are read on each refresh instead",
                                    subscriptions.size(), error.what()));
                loggedRefusal = true;
            } else if (!skipLog) {
                log(fmt::format("panex events: {}; retrying in {:.1f}s", error.what(), delay));
            }
        }
        bool panesChanged = false;
        {
            std::lock_guard guard(lock_);
            if (panexEventSocket_) {
                panesChanged = watchedPanes_ != agentPanes(current_);
                panexEventSocket_.reset();
            }
        }
        if (panesChanged || refused)
            continue; // at once: the next subscription names no pane
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        delay = std::min(delay * 2, 30.0);
    }
}

// ---- live replies ----

void TolvanDaemon::watchLiveReplies() {
    std::set<std::string> watched;
    SharedList<PanexAgent> agents;
    {
        std::lock_guard guard(lock_);
        watched = watchedConversations();
        if (current_)
            agents = current_->agents;
    }
    for (const std::string& pane : watched) {
        bool working = std::any_of(agents.begin(), agents.end(), [&](const PanexAgent& agent) {
            return agent.paneID == pane && agent.status == panex::AgentStatus::Case::working;
        });
        if (working && !liveReplyStreams_->streaming(pane))
            refreshLiveReply(pane);
    }
}

namespace {

const PanexAgent* firstAgent(const std::optional<MachineSnapshot>& snapshot,
                             const std::string& pane) {
    if (!snapshot)
        return nullptr;
    for (const PanexAgent& agent : snapshot->agents)
        if (agent.paneID == pane)
            return &agent;
    return nullptr;
}

} // namespace

void TolvanDaemon::refreshLiveReply(const std::string& pane) {
    std::optional<PanexAgent> agent;
    {
        std::lock_guard guard(lock_);
        bool watched = std::any_of(watches_.begin(), watches_.end(),
                                   [&](const auto& entry) { return entry.second->watches(pane); });
        if (!watched)
            return;
        if (current_)
            for (const PanexAgent& candidate : std::as_const(current_->agents))
                if (candidate.paneID == pane &&
                    candidate.status == panex::AgentStatus::Case::working) {
                    agent = candidate;
                    break;
                }
    }
    if (!agent)
        return;
    std::string screen;
    try {
        panex::PaneReadRequest request;
        request.params.paneId = pane;
        request.params.source = panex::ReadSource::fromText("recent_unwrapped");
        request.params.lines = 200;
        request.params.format = panex::ReadFormat::fromText("text");
        screen = engine_->panex().send(request, 10).read.text;
    } catch (const std::exception&) {
        return;
    }
    std::optional<AgentRecordReading> reading;
    try {
        reading = engine_->recordReading(*agent);
    } catch (const std::exception&) {
    }
    std::optional<std::string> reply;
    std::optional<std::string> status;
    if (auto plugin = engine_->extensions().screenPlugins.plugin(agent->agent)) {
        reply = plugin->liveReply(screen);
        if (reply) {
            *reply = text::trimmed(*reply);
            if (reply->empty() ||
                LiveReply::recorded(*reply,
                                    reading ? std::optional(reading->transcript) : std::nullopt))
                reply.reset();
        }
        status = plugin->liveStatus(screen);
    }
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        const PanexAgent* now = firstAgent(current_, pane);
        // The screen belonged to another turn or session: keep nothing of it.
        if (now == nullptr || now->status != panex::AgentStatus::Case::working ||
            now->agent != agent->agent || now->sessionID != agent->sessionID)
            return;
        bool watched = std::any_of(watches_.begin(), watches_.end(),
                                   [&](const auto& entry) { return entry.second->watches(pane); });
        if (!watched)
            return;
        auto store = [&](std::map<std::string, std::string>& map,
                         const std::optional<std::string>& value) {
            auto found = map.find(pane);
            std::optional<std::string> before =
                found == map.end() ? std::nullopt : std::optional(found->second);
            if (before == value)
                return;
            changed = true;
            if (value)
                map[pane] = *value;
            else
                map.erase(pane);
        };
        store(liveReplies_, reply);
        store(liveStatuses_, status);
    }
    if (changed)
        conversationChanged(pane);
}

std::pair<std::optional<std::string>, std::optional<std::string>>
TolvanDaemon::liveReply(const std::string& pane) {
    std::lock_guard guard(lock_);
    auto reply = liveReplies_.find(pane);
    auto status = liveStatuses_.find(pane);
    return {reply == liveReplies_.end() ? std::nullopt : std::optional(reply->second),
            status == liveStatuses_.end() ? std::nullopt : std::optional(status->second)};
}

// ---- terminal observation ----

void TolvanDaemon::observe(const JSON& params, const JSON& id,
                           const std::shared_ptr<LineSocket>& socket) {
    std::string pane = *params.stringMember("pane");
    auto number = [&](const char* key) -> std::optional<int> {
        const JSON* value = params.member(key);
        auto whole = value ? value->asInt() : std::nullopt;
        if (!whole)
            return std::nullopt;
        return static_cast<int>(std::clamp<std::int64_t>(*whole, 0, 10000));
    };
    std::optional<int> cols = number("cols");
    std::optional<int> rows = number("rows");
    auto write = [&](const JSON& value) {
        try {
            socket->writeJSON(value);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::optional<std::string> executable = panex::PanexLocator::executable(processEnvironment());
    if (!executable) {
        write(errorReply(id, "failed", "panex is not installed on " + engine_->machine()));
        return;
    }
    if (!cols || !rows) {
        cols.reset();
        rows.reset();
        if (auto size = engine_->panex().paneSize(pane)) {
            cols = static_cast<int>(std::clamp<std::int64_t>(size->cols, 0, 10000));
            rows = static_cast<int>(std::clamp<std::int64_t>(size->rows, 0, 10000));
        }
    }
    std::shared_ptr<Process> process = panex::PanexCLI::observeProcess(
        pane, cols, rows, engine_->panex().socketPath(), executable);
    try {
        process->start();
    } catch (const std::exception& error) {
        write(errorReply(id, "failed", std::string("cannot run panex: ") + error.what()));
        return;
    }
    write(JSON::Object{{"id", id}, {"result", JSON::Object{{"observing", pane}}}});
    // Closing the connection is how a client stops the stream.
    bool watching = detach([socket, process] {
        try {
            while (socket->readLine()) {
            }
        } catch (const std::exception&) {
        }
        if (process->isRunning())
            process->terminate();
    });
    if (!watching) {
        process->terminate();
        write(JSON::Object{{"event", "closed"}});
        return;
    }
    std::string buffer;
    bool writing = true;
    while (writing && process->readOutput(buffer) != Process::ReadResult::ended) {
        std::size_t start = 0;
        for (std::size_t newline;
             writing && (newline = buffer.find('\n', start)) != std::string::npos;
             start = newline + 1) {
            auto record =
                JSON::parse(std::string_view(buffer).substr(start, newline - start), std::nothrow);
            if (!record || !record->asObject())
                continue;
            const auto* type = record->stringMember("type");
            record->asObject()->insert_or_assign(
                "event", type && *type == "terminal.closed" ? "closed" : "frame");
            writing = write(*record);
        }
        buffer.erase(0, start);
        // A line longer than any frame is not one: drop it rather than grow without end.
        if (buffer.size() > LineSocket::maxLineBytes)
            buffer.clear();
    }
    if (process->isRunning())
        process->terminate();
    write(JSON::Object{{"event", "closed"}});
}

// ---- feeds and devices ----

std::shared_ptr<SubscriberFeed> TolvanDaemon::feed(const LineSocket* socket) {
    std::lock_guard guard(lock_);
    auto found = subscribers_.find(socket);
    return found == subscribers_.end() ? nullptr : found->second;
}

void TolvanDaemon::drop(const std::shared_ptr<LineSocket>& socket) {
    bool hadWatches = false;
    {
        std::lock_guard guard(lock_);
        subscribers_.erase(socket.get());
        hadWatches = watches_.erase(socket.get()) > 0;
        clients_.erase(socket.get());
    }
    socket->close();
    if (devices_.left(socket.get(), engine_->now()))
        sendDevices();
    if (hadWatches)
        scheduleArming();
}

std::string TolvanDaemon::devicesEvent() {
    JSON::Array list;
    for (const ConnectedDevice& device : devices_.devices(engine_->now()))
        list.push_back(device.encode());
    return JSON(JSON::Object{{"devices", std::move(list)}, {"event", "devices"}}).serialized();
}

void TolvanDaemon::sendDevices() {
    std::vector<std::shared_ptr<SubscriberFeed>> feeds;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, feed] : subscribers_)
            feeds.push_back(feed);
    }
    std::string line = devicesEvent();
    for (const auto& feed : feeds)
        feed->sendLine(line);
}

bool TolvanDaemon::hello(const JSON* presence, const std::shared_ptr<LineSocket>& socket) {
    if (presence == nullptr)
        return false;
    DevicePresence device;
    try {
        device = DevicePresence::decode(*presence);
    } catch (const std::exception&) {
        return false;
    }
    if (devices_.hello(device, socket.get(), engine_->now()))
        sendDevices();
    return true;
}

// ---- the connection ----

void TolvanDaemon::serve(const std::shared_ptr<LineSocket>& socket) {
    auto writeDirect = [&](const JSON& value) {
        try {
            socket->writeJSON(value);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::unique_ptr<panex::PanexSSHAgentRegistration> registration;
    for (;;) {
        std::optional<std::string> line = nextRequest(socket);
        if (!line)
            break;
        // A connection whose request is being answered is not idle.
        busy(socket.get(), 1);
        struct Answered {
            TolvanDaemon* daemon;
            const LineSocket* socket;
            ~Answered() { daemon->busy(socket, -1); }
        } answered{this, socket.get()};
        std::optional<JSON> request = JSON::parse(*line, std::nothrow);
        if (!request) {
            writeDirect(JSON::Object{
                {"error", JSON::Object{{"code", "bad_request"}, {"message", "not JSON"}}}});
            continue;
        }
        JSON id = request->member("id") ? *request->member("id") : JSON();
        const auto* methodText = request->stringMember("method");
        std::string method = methodText ? std::string(*methodText) : std::string();
        JSON params = request->member("params") ? *request->member("params") : JSON(JSON::Object{});
        if (!params.asObject())
            params = JSON::Object{};

        if (method == "ssh_agent.register") {
            JSON reply;
            try {
                const auto* path = params.stringMember("socket_path");
                if (path == nullptr)
                    throw DaemonError::missing("socket_path");
                // Only a socket of this daemon's own user may be handed to the multiplexer.
                struct stat info {};
                if (::lstat(path->c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
                    info.st_uid != ::geteuid())
                    throw std::runtime_error("not an SSH agent socket of this user: " + *path);
                auto made = engine_->panex().registerSSHAgent(*path, 2);
                bool registered = made != nullptr;
                if (registration)
                    registration->close();
                else if (made)
                    busy(socket.get(), 1); // the registration lives as long as the connection
                registration = std::move(made);
                reply =
                    JSON::Object{{"id", id}, {"result", JSON::Object{{"registered", registered}}}};
            } catch (const std::exception& error) {
                reply = errorReply(id, "failed", error.what());
            }
            if (!writeDirect(reply))
                break;
        } else if (method == "panex.shell") {
            // The connection belongs to the relay from here on, and reads as it needs.
            busy(socket.get(), 1);
            socket->setReadTimeout(0);
            socket->setLineTimeLimit(0);
            PanexShellRelay::run(socket, engine_->panex().socketPath(), id);
            break;
        } else if (method == "subscribe") {
            subscribe(id, params, socket);
        } else if (method == "presence") {
            bool accepted = hello(params.member("device"), socket);
            JSON reply =
                accepted
                    ? JSON(JSON::Object{{"id", id}, {"result", JSON::Object{{"devices", true}}}})
                    : errorReply(id, "bad_request", "not a device");
            if (auto subscribed = feed(socket.get()))
                subscribed->sendLine(reply.serialized());
            else
                writeDirect(reply);
        } else if (method == "conversation.watch" || method == "conversation.unwatch") {
            watchConversation(method, id, params, socket);
        } else if (method == "command") {
            submitCommand(id, params, socket);
        } else if (method == "observe") {
            if (params.stringMember("pane") == nullptr) {
                if (!writeDirect(errorReply(id, "failed", "missing parameter: pane")))
                    break;
                continue;
            }
            // The connection belongs to the terminal stream from here on; its reader waits for
            // the client to hang up, however long that takes.
            busy(socket.get(), 1);
            socket->setReadTimeout(0);
            socket->setLineTimeLimit(0);
            observe(params, id, socket);
            break;
        } else {
            JSON reply;
            try {
                reply = JSON::Object{{"id", id}, {"result", handle(method, params)}};
            } catch (const panex::PanexError& error) {
                // The pass-through keeps the multiplexer's own code, on which callers decide
                // (a pane whose shell is not ready yet is tried again).
                reply = method == "panex" ? errorReply(id, error.code(), error.message())
                                          : errorReply(id, "failed", error.what());
            } catch (const DaemonError& error) {
                reply = errorReply(id, "failed", error.message());
            } catch (const RepositoryReviewError& error) {
                reply = errorReply(id, "failed", error.message());
            } catch (const std::exception& error) {
                reply = errorReply(id, "failed", error.what());
            }
            if (!writeDirect(reply))
                break;
        }
    }
    if (registration)
        registration->close();
    {
        // A client may stop sending once its last request is out (the bridge does): every
        // command it sent still gets its first reply before the connection closes.
        std::unique_lock guard(lock_);
        answered_.wait_for(guard, std::chrono::seconds(60), [&] {
            auto found = clients_.find(socket.get());
            return found == clients_.end() || found->second.unanswered == 0;
        });
    }
    drop(socket);
}

std::optional<std::string> TolvanDaemon::nextRequest(const std::shared_ptr<LineSocket>& socket) {
    auto tell = [&](const std::string& message) {
        try {
            socket->writeJSON(JSON::Object{
                {"error", JSON::Object{{"code", "bad_request"}, {"message", message}}}});
        } catch (const std::exception&) {
        }
    };
    const Clock::time_point waitingSince = Clock::now();
    for (;;) {
        const double idleLimit = idleTimeout.load();
        const double lineLimit = unfinishedLineTimeout.load();
        // Reads wake now and then so that both limits are checked while nothing arrives.
        socket->setReadTimeout(std::clamp(std::min(idleLimit, lineLimit) / 4, 0.05, 5.0));
        socket->setLineTimeLimit(lineLimit);
        try {
            return socket->readLine();
        } catch (const SocketError& error) {
            // A line past a limit cannot be resynchronised (its rest would read as new lines),
            // so the connection ends; the client is told why instead of seeing a bare close.
            if (error.kind() != SocketError::Kind::io)
                return std::nullopt;
            if (error.code() == EMSGSIZE) {
                tell("line too long");
                return std::nullopt;
            }
            if (error.code() == ETIMEDOUT) {
                tell(fmt::format("line not finished within {} seconds", lineLimit));
                return std::nullopt;
            }
            if (error.code() == ENOBUFS) {
                tell("too much unfinished input on tolvand's connections; send the line again "
                     "later");
                return std::nullopt;
            }
            if (error.code() != EAGAIN && error.code() != EWOULDBLOCK)
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        const Clock::time_point now = Clock::now();
        auto over = [&](Clock::time_point since, double limit) {
            return now - since > std::chrono::duration<double>(limit);
        };
        if (auto begun = socket->pendingSince()) {
            // Checked here too, for a line whose bytes stopped coming.
            if (over(*begun, lineLimit)) {
                tell(fmt::format("line not finished within {} seconds", lineLimit));
                return std::nullopt;
            }
        } else if (over(std::max(waitingSince, socket->lastReceived()), idleLimit) &&
                   idle(socket.get())) {
            return std::nullopt;
        }
    }
}

void TolvanDaemon::busy(const LineSocket* socket, int change) {
    std::lock_guard guard(lock_);
    if (auto found = clients_.find(socket); found != clients_.end())
        found->second.busy += change;
}

bool TolvanDaemon::idle(const LineSocket* socket) {
    std::lock_guard guard(lock_);
    auto found = clients_.find(socket);
    return found != clients_.end() && found->second.busy == 0 && !subscribers_.contains(socket);
}

bool TolvanDaemon::closeIdlest() {
    std::shared_ptr<LineSocket> idlest;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, client] : clients_) {
            if (client.busy != 0 || subscribers_.contains(key))
                continue;
            auto socket = client.socket.lock();
            if (socket && (!idlest || socket->lastReceived() < idlest->lastReceived()))
                idlest = std::move(socket);
        }
        if (idlest)
            clients_.erase(idlest.get());
    }
    if (!idlest)
        return false;
    idlest->close();
    return true;
}

void TolvanDaemon::subscribe(const JSON& id, const JSON& params,
                             const std::shared_ptr<LineSocket>& socket) {
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    std::weak_ptr<LineSocket> weakSocket = socket;
    auto feed = std::make_shared<SubscriberFeed>(socket, [weak, weakSocket] {
        auto self = weak.lock();
        auto client = weakSocket.lock();
        if (self && client)
            self->drop(client);
    });
    auto watches = std::make_shared<ConversationWatches>();
    std::weak_ptr<ConversationWatches> weakWatches = watches;
    feed->setConversation(
        [weak, weakWatches](const std::string& pane) -> std::optional<std::string> {
            auto self = weak.lock();
            if (!self)
                return std::nullopt;
            return self->conversationPush(pane, weakWatches);
        });
    JSON grant = JSON::Object{{"agent_swap", true},
                              {"artifacts", true},
                              {"commands", true},
                              {"conversations", true},
                              {"durable_commands", true},
                              {"exact_prompt_editor", true},
                              {"file_limits", fileLimits()},
                              {"files", true},
                              {"recoverable_agent_swap", true},
                              {"repository_review", true},
                              {"subscribed", true}};
    feed->sendLine(JSON(JSON::Object{{"id", id}, {"result", grant}}).serialized());
    {
        std::lock_guard guard(lock_);
        if (current_)
            feed->send(snapshotEvent(*current_));
        subscribers_[socket.get()] = feed;
        watches_[socket.get()] = watches;
    }
    if (!hello(params.member("device"), socket))
        feed->sendLine(devicesEvent());
}

void TolvanDaemon::watchConversation(const std::string& method, const JSON& id, const JSON& params,
                                     const std::shared_ptr<LineSocket>& socket) {
    std::shared_ptr<SubscriberFeed> subscribed;
    std::shared_ptr<ConversationWatches> watches;
    {
        std::lock_guard guard(lock_);
        auto f = subscribers_.find(socket.get());
        auto w = watches_.find(socket.get());
        if (f != subscribers_.end() && w != watches_.end()) {
            subscribed = f->second;
            watches = w->second;
        }
    }
    const auto* pane = params.stringMember("pane");
    if (!subscribed || !watches || pane == nullptr) {
        try {
            socket->writeJSON(
                errorReply(id, "bad_request", "watch a pane on a subscribed connection"));
        } catch (const std::exception&) {
        }
        return;
    }
    if (method == "conversation.unwatch") {
        watches->unwatch(*pane);
        subscribed->sendLine(
            JSON(JSON::Object{{"id", id}, {"result", JSON::Object{{"watching", false}}}})
                .serialized());
        scheduleArming();
        return;
    }
    // Bounded: a client cannot make the daemon follow more panes than a machine shows.
    if (watches->count() >= maxConversationWatches && !watches->watches(*pane)) {
        try {
            socket->writeJSON(errorReply(id, "bad_request", "too many conversation watches"));
        } catch (const std::exception&) {
        }
        return;
    }
    const JSON* limit = params.member("limit");
    watches->watch(*pane, limit && limit->asInt() ? *limit->asInt() : 200,
                   ConversationHave::decode(params.member("have")));
    subscribed->sendLine(
        JSON(JSON::Object{{"id", id}, {"result", JSON::Object{{"watching", true}}}}).serialized());
    subscribed->sendConversation(*pane);
    scheduleArming();
}

std::optional<std::string>
TolvanDaemon::conversationPush(const std::string& pane,
                               const std::weak_ptr<ConversationWatches>& weakWatches) {
    auto watches = weakWatches.lock();
    if (!watches || !watches->watches(pane))
        return std::nullopt;
    std::optional<PanexAgent> agent;
    {
        std::lock_guard guard(lock_);
        if (current_)
            for (const PanexAgent& candidate : std::as_const(current_->agents))
                if (candidate.paneID == pane) {
                    agent = candidate;
                    break;
                }
    }
    std::optional<AgentRecordReading> reading;
    if (agent) {
        try {
            reading = engine_->recordReading(*agent);
        } catch (const std::exception&) {
        }
    }
    Transcript summary = reading ? reading->transcript : Transcript();
    EntryList entries = std::move(summary.entries);
    summary.entries.clear();
    summary.generation.reset();
    summary.entryStart.reset();
    summary.userEntriesBefore.reset();
    {
        std::lock_guard guard(lock_);
        auto reply = liveReplies_.find(pane);
        auto status = liveStatuses_.find(pane);
        summary.liveReply =
            reply == liveReplies_.end() ? std::nullopt : std::optional(reply->second);
        summary.liveStatus =
            status == liveStatuses_.end() ? std::nullopt : std::optional(status->second);
    }
    if (summary.liveReply &&
        LiveReply::recorded(*summary.liveReply,
                            reading ? std::optional(reading->transcript) : std::nullopt))
        summary.liveReply.reset();
    auto push = watches->push(pane, reading ? reading->generation : std::nullopt,
                              reading ? reading->entryBase : 0, entries,
                              reading ? reading->usersBeforeBase : 0, summary);
    if (!push)
        return std::nullopt;
    PerfCounters::shared().add("push.conversation", 1);
    PerfCounters::shared().add("push.conversation:" + pane, 1);
    return push->event().serialized();
}

void TolvanDaemon::submitCommand(const JSON& id, const JSON& params,
                                 const std::shared_ptr<LineSocket>& socket) {
    Command command;
    try {
        command = Command::decode(JSON::parse(params.serialized()));
    } catch (const std::exception&) {
        try {
            socket->writeJSON(errorReply(id, "bad_request", "not a command"));
        } catch (const std::exception&) {
        }
        return;
    }
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    std::weak_ptr<LineSocket> weakSocket = socket;
    // The connection waits for the command's last reply: it is not idle until then.
    {
        std::lock_guard guard(lock_);
        if (auto found = clients_.find(socket.get()); found != clients_.end()) {
            ++found->second.busy;
            ++found->second.unanswered;
        }
    }
    auto first = std::make_shared<std::atomic<bool>>(true);
    commands().submit(command, [weak, weakSocket, first](const CommandReply& reply) {
        auto self = weak.lock();
        auto client = weakSocket.lock();
        if (!self || !client)
            return;
        bool last = reply.status == CommandReply::Status::done ||
                    reply.status == CommandReply::Status::failed;
        bool answered = first->exchange(false);
        // Counted down only after the reply is written (below), so a connection waiting to
        // close sees it out first.
        struct Settle {
            TolvanDaemon* daemon;
            const LineSocket* socket;
            bool last, answered;
            ~Settle() {
                std::lock_guard guard(daemon->lock_);
                if (auto found = daemon->clients_.find(socket); found != daemon->clients_.end()) {
                    found->second.busy -= last ? 1 : 0;
                    found->second.unanswered -= answered ? 1 : 0;
                }
                daemon->answered_.notify_all();
            }
        } settle{self.get(), client.get(), last, answered};
        std::string line =
            JSON(JSON::Object{{"event", "command"}, {"reply", reply.encode()}}).serialized();
        if (auto subscribed = self->feed(client.get())) {
            subscribed->sendLine(line);
            return;
        }
        try {
            client->writeLine(line);
        } catch (const std::exception&) {
        }
    });
}

} // namespace tolvan
