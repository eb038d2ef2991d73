// One client's connection: its requests read line by line within their limits, the methods that
// keep the connection (subscriptions, streams, durable commands, the SSH agent registration),
// and the one-shot replies.

#include "core/daemon/TolvanDaemon.hpp"

#include "agentkit/PerfCounters.hpp"
#include "core/daemon/TolvanDaemonParts.hpp"
#include "core/daemon/relays/PanexShellRelay.hpp"
#include "core/editor/DaemonError.hpp"
#include "core/review/RepositoryReview.hpp"
#include "core/terminal/LiveReply.hpp"
#include "panexkit/PanexError.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvan {

namespace {

JSON fileLimits() {
    return JSON::Object{{"cache_bytes", 536870912},
                        {"max_file_bytes", 104857600},
                        {"max_files_per_send", 10},
                        {"max_staged_bytes", 1073741824},
                        {"max_transfer_chunk_bytes", 4194304}};
}

} // namespace

using TolvanDaemonParts::Clock;
using TolvanDaemonParts::errorReply;

/// One client's connection as the methods that keep it see it.
struct DaemonConnection {
    std::shared_ptr<LineSocket> socket;
    /// The SSH agent the client registered; it lives as long as the connection.
    std::unique_ptr<panex::PanexSSHAgentRegistration> registration;

    /// Writes a line straight to the client; false once the client is gone.
    bool write(const JSON& value) {
        try {
            socket->writeJSON(value);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    /// Writes the reply to request `id` whose result `result` writes, as it is made.
    bool write(const JSON& id, const JSONWriter::Write& result) {
        try {
            socket->writeLine([&](JSONWriter& out) {
                out.objectWith(JSON::Object{{"id", id}}, "result", result);
            });
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

void TolvanDaemon::addConnectionMethods(DaemonMethodTable& table) {
    table.session("ssh_agent.register", [](TolvanDaemon& daemon, DaemonConnection& connection,
                                           const JSON& id, const JSON& params) {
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
            auto made = daemon.engine_->panex().registerSSHAgent(*path, 2);
            bool registered = made != nullptr;
            if (connection.registration)
                connection.registration->close();
            else if (made)
                daemon.busy(connection.socket.get(),
                            1); // the registration lives as long as the connection
            connection.registration = std::move(made);
            reply = JSON::Object{{"id", id}, {"result", JSON::Object{{"registered", registered}}}};
        } catch (const std::exception& error) {
            reply = errorReply(id, "failed", error.what());
        }
        return connection.write(reply);
    });
    table.session("panex.shell", [](TolvanDaemon& daemon, DaemonConnection& connection,
                                    const JSON& id, const JSON&) {
        // The connection belongs to the relay from here on, and reads as it needs.
        daemon.busy(connection.socket.get(), 1);
        connection.socket->setReadTimeout(0);
        connection.socket->setLineTimeLimit(0);
        PanexShellRelay::run(connection.socket, daemon.engine_->panex().socketPath(), id);
        return false;
    });
    table.session("subscribe", [](TolvanDaemon& daemon, DaemonConnection& connection,
                                  const JSON& id, const JSON& params) {
        daemon.subscribe(id, params, connection.socket);
        return true;
    });
    table.session("presence", [](TolvanDaemon& daemon, DaemonConnection& connection, const JSON& id,
                                 const JSON& params) {
        bool accepted = daemon.hello(params.member("device"), connection.socket);
        JSON reply =
            accepted ? JSON(JSON::Object{{"id", id}, {"result", JSON::Object{{"devices", true}}}})
                     : errorReply(id, "bad_request", "not a device");
        if (auto subscribed = daemon.feed(connection.socket.get()))
            subscribed->sendLine(reply.serialized());
        else
            connection.write(reply);
        return true;
    });
    for (const char* name : {"conversation.watch", "conversation.unwatch"})
        table.session(name,
                      [method = std::string(name)](TolvanDaemon& daemon,
                                                   DaemonConnection& connection, const JSON& id,
                                                   const JSON& params) {
                          daemon.watchConversation(method, id, params, connection.socket);
                          return true;
                      },
                      {"conversations"});
    table.session(
        "command",
        [](TolvanDaemon& daemon, DaemonConnection& connection, const JSON& id, const JSON& params) {
            daemon.submitCommand(id, params, connection.socket);
            return true;
        },
        {"agent_swap", "durable_commands"});
    table.session("observe", [](TolvanDaemon& daemon, DaemonConnection& connection, const JSON& id,
                                const JSON& params) {
        if (params.stringMember("pane") == nullptr)
            return connection.write(errorReply(id, "failed", "missing parameter: pane"));
        // The connection belongs to the terminal stream from here on; its reader waits for the
        // client to hang up, however long that takes.
        daemon.busy(connection.socket.get(), 1);
        connection.socket->setReadTimeout(0);
        connection.socket->setLineTimeLimit(0);
        daemon.observe(params, id, connection.socket);
        return false;
    });
}

void TolvanDaemon::serve(const std::shared_ptr<LineSocket>& socket) {
    DaemonConnection connection{socket, nullptr};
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
            connection.write(JSON::Object{
                {"error", JSON::Object{{"code", "bad_request"}, {"message", "not JSON"}}}});
            continue;
        }
        JSON id = request->member("id") ? *request->member("id") : JSON();
        const auto* methodText = request->stringMember("method");
        std::string method = methodText ? std::string(*methodText) : std::string();
        JSON params = request->member("params") ? *request->member("params") : JSON(JSON::Object{});
        if (!params.asObject())
            params = JSON::Object{};

        const DaemonMethod* entry = methods().find(method);
        if (entry && entry->session) {
            if (!entry->session(*this, connection, id, params))
                break;
            continue;
        }
        JSON reply;
        JSONWriter::Write written;
        try {
            if (entry && entry->written)
                written = handleWritten(method, params);
            else
                reply = JSON::Object{{"id", id}, {"result", handle(method, params)}};
        } catch (const panex::PanexError& error) {
            reply = entry && entry->keepsPanexCode ? errorReply(id, error.code(), error.message())
                                                   : errorReply(id, "failed", error.what());
        } catch (const DaemonError& error) {
            reply = errorReply(id, "failed", error.message());
        } catch (const RepositoryReviewError& error) {
            reply = errorReply(id, "failed", error.message());
        } catch (const std::exception& error) {
            reply = errorReply(id, "failed", error.what());
        }
        if (!(written ? connection.write(id, written) : connection.write(reply)))
            break;
    }
    if (connection.registration)
        connection.registration->close();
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

bool TolvanDaemon::closeIdlest(pid_t process) {
    const auto now = std::chrono::steady_clock::now();
    const auto stalledFor = std::chrono::duration<double>(stalledSubscriberTime.load());
    std::shared_ptr<LineSocket> idlest;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, client] : clients_) {
            if (client.busy != 0 || (process != 0 && client.process != process))
                continue;
            auto socket = client.socket.lock();
            if (!socket)
                continue;
            // A subscriber whose written lines have sat unread since its last write longer than
            // the bound has stopped reading: with nothing more to write it would never meet the
            // write time-out, and hundreds of them would shut every new client out.
            if (subscribers_.contains(key) &&
                (socket->unreadBytes() == 0 || now - socket->lastSent() < stalledFor))
                continue;
            if (!idlest || socket->lastReceived() < idlest->lastReceived())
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

std::optional<std::string> TolvanDaemon::admit(pid_t process) {
    const std::size_t limit = connectionLimit.load();
    const std::size_t perProcess = processConnectionLimit.load();
    // Counted as the daemon knows them: a connection closed to make room is gone at once, even
    // while its thread has yet to notice, so a burst of clients is not refused for it.
    std::size_t held = 0;
    std::size_t open = 0;
    {
        std::lock_guard guard(lock_);
        open = clients_.size();
        if (process != 0)
            for (const auto& entry : clients_)
                held += entry.second.process == process ? 1 : 0;
    }
    // A process at its own limit makes room among its own connections or is refused.
    if (process != 0 && held >= perProcess && !closeIdlest(process))
        return fmt::format("too many connections from one process (at most {})", perProcess);
    // The last few slots go only to processes that hold few: a flood from several processes
    // still leaves the app and the command line a way in.
    const std::size_t kept = std::min(reservedConnections.load(), limit);
    const std::size_t room = process == 0 || held >= fewConnections ? limit - kept : limit;
    // Idle connections make room: only clients that wait for something can fill the daemon.
    // Once none is idle, a process holding fewer than another takes one of that one's: however
    // the others are spread over processes (a hundred watchers of three subscriptions each), a
    // new client still gets in, and the clients that stay end up shared evenly.
    if (open >= room && !closeIdlest() && !(room == limit && closeFromBusiest(process, held)))
        return fmt::format("too many connections (at most {})", limit);
    connections_.fetch_add(1);
    return std::nullopt;
}

bool TolvanDaemon::closeFromBusiest(pid_t process, std::size_t held) {
    std::shared_ptr<LineSocket> chosen;
    {
        std::lock_guard guard(lock_);
        std::map<pid_t, std::size_t> holds;
        for (const auto& entry : clients_)
            ++holds[entry.second.process];
        // A process without a connection takes one from any that holds some; one that holds
        // some only from a process that would still hold more than it does, so that clients
        // that already have their share do not take turns closing each other.
        const std::size_t needed = held == 0 ? 1 : held + 2;
        std::size_t most = 0;
        for (const auto& [key, client] : clients_) {
            const std::size_t holding = holds[client.process];
            if (client.busy != 0 || client.process == process || holding < needed)
                continue;
            auto socket = client.socket.lock();
            if (!socket)
                continue;
            if (!chosen || holding > most ||
                (holding == most && socket->lastReceived() < chosen->lastReceived())) {
                chosen = std::move(socket);
                most = holding;
            }
        }
        if (chosen)
            clients_.erase(chosen.get());
    }
    if (!chosen)
        return false;
    chosen->close();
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
        [weak, weakWatches](const std::string& pane) -> std::optional<JSONWriter::Write> {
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
    // Bounded: a client cannot make the daemon follow more panes than the machine shows. The app
    // follows every agent pane; a fixed bound below that left each pane past it polled by the
    // app, one load every few seconds each, which at thousands of agents was most of what both
    // sides did at rest.
    std::size_t bound = conversationWatchFloor;
    {
        std::lock_guard guard(lock_);
        if (current_)
            bound = std::max(bound, std::as_const(current_->agents).size());
    }
    if (watches->count() >= bound && !watches->watches(*pane)) {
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

std::optional<JSONWriter::Write>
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
            reading = engine_->wholeRecordReading(*agent, true);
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
    // Watchers owed the same bytes write one push; and a slow watcher's push of an older form
    // moves onto this reading where it begins with the same bytes, rather than keep that form.
    bool shared = false;
    auto made = pushShelf_.share(pane, std::move(*push), &shared);
    if (shared)
        PerfCounters::shared().add("push.conversation.shared", 1);
    if (reading)
        if (std::size_t moved = pushShelf_.chase(pane, reading->entryBase, entries,
                                                 reading->transcript.lastAssistantMessage))
            PerfCounters::shared().add("push.conversation.chased",
                                       static_cast<std::int64_t>(moved));
    // Written as it is made: a push carrying a long message is never one string beside it.
    return [made = std::move(made)](JSONWriter& out) { made->write(out); };
}

void TolvanDaemon::chaseWrittenPushes(const std::string& pane) {
    if (!pushShelf_.holdsLongTexts(pane))
        return;
    {
        std::lock_guard guard(lock_);
        if (!chasesDue_.insert(pane).second)
            return;
    }
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    SerialQueue::shared().async([weak, pane] {
        auto self = weak.lock();
        if (!self)
            return;
        std::optional<PanexAgent> agent;
        {
            std::lock_guard guard(self->lock_);
            self->chasesDue_.erase(pane);
            if (self->current_)
                for (const PanexAgent& candidate : std::as_const(self->current_->agents))
                    if (candidate.paneID == pane) {
                        agent = candidate;
                        break;
                    }
        }
        if (!agent || !self->pushShelf_.holdsLongTexts(pane))
            return;
        std::optional<AgentRecordReading> reading;
        try {
            reading = self->engine_->wholeRecordReading(*agent, true);
        } catch (const std::exception&) {
        }
        if (!reading)
            return;
        if (std::size_t moved =
                self->pushShelf_.chase(pane, reading->entryBase, reading->transcript.entries,
                                       reading->transcript.lastAssistantMessage))
            PerfCounters::shared().add("push.conversation.chased",
                                       static_cast<std::int64_t>(moved));
    });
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
