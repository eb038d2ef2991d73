/*
 * Exchanges JSON messages with the daemon, one per line, over channels that the client's opener
 * supplies. A one-shot call opens a channel, writes a request, waits for the reply with the same
 * id and closes the channel. Subscriptions and terminal streams keep theirs open and read pushed
 * events from it. The handler-driven subscription reads on the caller's thread while other threads
 * may write through its link, so the link's locks cover writing and closing but not reading. Error
 * replies become PanexError; a connection that ends before an awaited reply becomes SocketError.
 */
#include "core/daemon/client/DaemonClient.hpp"

#include "core/daemon/client/SnapshotLineReader.hpp"

#include "panexkit/PanexError.hpp"
#include "platform/Base64.hpp"

#include <algorithm>
#include <chrono>

namespace tolvan {

namespace {

using Clock = std::chrono::steady_clock;

// Both members are optional on the wire: an error of {"message": "no pane"} throws code "error"
// with that message, and one with only a code throws an empty message.
[[noreturn]] void throwReplyError(const JSON& error) {
    const auto* code = error.stringMember("code");
    const auto* message = error.stringMember("message");
    throw panex::PanexError(code ? *code : "error", message ? *message : "");
}

} // namespace

// Blocks until a JSON object arrives. A line holding another JSON value, such as a bare 5 or an
// array, is passed over, so callers can look up members without checking the type first.
std::optional<JSON> DaemonSubscription::next() {
    for (;;) {
        std::optional<JSON> line = channel_->readJSON();
        if (!line)
            return std::nullopt;
        if (line->asObject())
            return line;
    }
}

// The id is the same for each message, so a reply could not be matched to one of them by id.
void DaemonSubscription::send(const std::string& method, const JSON::Object& params) {
    channel_->writeJSON(JSON::Object{{"id", 0}, {"method", method}, {"params", params}});
}

DaemonClient::DaemonClient(std::string socketPath)
    : opener_(std::make_shared<SocketOpener>(std::move(socketPath))) {}

DaemonClient::DaemonClient(std::shared_ptr<const LineChannelOpener> opener)
    : opener_(std::move(opener)) {}

// The deadline covers connecting, writing and waiting together. A negative timeout counts as zero:
// with -5 the deadline is already now, the channel opens with 0.001 s, and a reply that still
// arrives is reported as timed out.
JSON DaemonClient::call(const std::string& method, const JSON::Object& params, double timeout) {
    timeout = std::max(0.0, timeout);
    // The steady clock keeps the deadline in place when the system time is changed.
    auto end = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    // A zero read timeout would mean "no limit"; an expired deadline still waits a moment.
    std::shared_ptr<LineChannel> channel = opener_->open(std::max(timeout, 0.001));
    std::int64_t id;
    {
        // Calls may run on several threads at once; the lock gives each its own id and is released
        // before any blocking I/O.
        std::lock_guard guard(lock_);
        id = ++counter_;
    }
    auto expired = [&] { return Clock::now() >= end; };
    try {
        channel->writeJSON(JSON::Object{{"id", id}, {"method", method}, {"params", params}});
        for (;;) {
            std::optional<JSON> line = channel->readJSON();
            if (!line)
                throw SocketError::closed();
            // Passes over lines that are not the answer to this request: those with no id, another
            // id, or an id that does not read as a number.
            auto replyID = line->intMember("id");
            if (!replyID || *replyID != id || !line->member("id")->asDouble())
                continue;
            // A matching reply that comes after the deadline is discarded, even if it succeeded,
            // so the daemon may have carried out a request that the caller sees time out.
            if (expired())
                throw SocketError::timedOut();
            // Closing before the reply is examined covers both ways out below, the thrown error
            // and the returned result.
            channel->close();
            if (const JSON* error = line->member("error"))
                throwReplyError(*error);
            // A reply with neither "error" nor "result" counts as success and yields JSON null.
            const JSON* result = line->member("result");
            return result ? *result : JSON();
        }
    } catch (const panex::PanexError&) {
        // The daemon's own error goes out unchanged and is never turned into a timeout, since the
        // daemon did answer.
        throw;
    } catch (const std::exception&) {
        // Whatever failed, the deadline decides the report: once it has passed, a read or write
        // failure is thrown as a timeout; before that, the original exception goes on.
        channel->close();
        if (expired())
            throw SocketError::timedOut();
        throw;
    }
}

MachineSnapshot DaemonClient::snapshot() {
    return MachineSnapshot::decode(call("snapshot", {}, 15));
}

AnswerOutcome DaemonClient::answer(const AnswerRequest& request) {
    JSON value = request.encode();
    // Points into `value`, which therefore has to stay alive until the call has its parameters.
    const JSON::Object* params = value.asObject();
    return AnswerOutcome::decode(call("answer", params ? *params : JSON::Object{}, 30));
}

std::unique_ptr<DaemonSubscription> DaemonClient::subscribe(const std::optional<JSON>& device,
                                                            double timeout) {
    std::shared_ptr<LineChannel> channel = opener_->open(timeout);
    JSON::Object params;
    if (device)
        params.insert_or_assign("device", *device);
    channel->writeJSON(JSON::Object{{"id", 1}, {"method", "subscribe"}, {"params", params}});
    // Waits for the grant, the line with id 1 and a "result". Other lines arriving earlier are
    // dropped, while an "error" on any of them ends the attempt, whatever its id.
    for (;;) {
        std::optional<JSON> line = channel->readJSON();
        if (!line)
            throw SocketError::closed();
        if (const JSON* error = line->member("error"))
            throwReplyError(*error);
        if (line->intMember("id") == 1 && line->member("result")) {
            // Events may be far apart: from here on reads wait without limit.
            if (auto socket = std::dynamic_pointer_cast<LineSocket>(channel))
                socket->setReadTimeout(0);
            return std::make_unique<DaemonSubscription>(channel, *line->member("result"));
        }
    }
}

// Only "bytes" is required. {"bytes": "aGk=", "width": 80} decodes to the two bytes "hi" with
// width 80, height 0 and full false.
std::optional<TerminalFrame> TerminalFrame::decode(const JSON& record) {
    const auto* text = record.stringMember("bytes");
    std::optional<std::string> bytes = text ? base64Decode(*text) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    TerminalFrame frame;
    frame.bytes = std::move(*bytes);
    frame.full = record.boolMember("full").value_or(false);
    auto size = [&](const char* key) {
        const JSON* value = record.member(key);
        return value ? value->asInt().value_or(0) : 0;
    };
    frame.width = size("width");
    frame.height = size("height");
    return frame;
}

// Frames that do not decode and events of other kinds are skipped. As observe() does not wait for
// a reply, a refusal by the daemon surfaces here, on the first read.
std::optional<TerminalFrame> TerminalStream::next() {
    for (;;) {
        std::optional<JSON> line = channel_->readJSON();
        if (!line)
            return std::nullopt;
        if (const JSON* error = line->member("error"))
            throwReplyError(*error);
        const auto* event = line->stringMember("event");
        if (event && *event == "closed")
            return std::nullopt;
        if (event && *event == "frame")
            if (auto frame = TerminalFrame::decode(*line))
                return frame;
    }
}

std::unique_ptr<TerminalStream>
DaemonClient::observe(const std::string& pane, std::optional<int> cols, std::optional<int> rows) {
    std::shared_ptr<LineChannel> channel = opener_->open(subscriptionTimeout);
    JSON::Object params{{"pane", pane}};
    // One dimension alone is not sent: 80 columns without rows leaves only the pane in the
    // request.
    if (cols && rows) {
        params.insert_or_assign("cols", *cols);
        params.insert_or_assign("rows", *rows);
    }
    try {
        channel->writeJSON(JSON::Object{{"id", 1}, {"method", "observe"}, {"params", params}});
    } catch (...) {
        channel->close();
        throw;
    }
    return std::make_unique<TerminalStream>(channel);
}

// Writes the fields without a lock, so it has to run before other threads can see the link;
// subscribe() calls it ahead of onOpen. A capability absent from the grant is set to false, not
// left as it was.
void DaemonLink::granted(const JSON& grant) {
    auto flag = [&](const char* name) { return grant.boolMember(name) == true; };
    takesCommands_ = flag("commands");
    takesDurableCommands_ = flag("durable_commands");
    takesConversations_ = flag("conversations");
    takesAgentSwap_ = flag("agent_swap");
    takesRecoverableAgentSwap_ = flag("recoverable_agent_swap");
    takesFiles_ = flag("files");
    takesArtifacts_ = flag("artifacts");
    takesExactPromptEditor_ = flag("exact_prompt_editor");
    takesRepositoryReview_ = flag("repository_review");
    const JSON* limits = grant.member("file_limits");
    fileLimits_ = limits ? *limits : JSON();
}

// The write lock is held throughout so that lines from different senders cannot mix. The state
// lock is released before the channel write, which may block, so close() can still get through
// meanwhile.
void DaemonLink::write(const JSON& value) {
    std::lock_guard writing(writeLock_);
    {
        std::lock_guard guard(lock_);
        if (closed_)
            throw SocketError::closed();
    }
    channel_->writeLine(value.serialized());
}

void DaemonLink::close() {
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        // Set under the lock, so just one caller goes on to close the channel and later ones
        // return early.
        closed_ = true;
    }
    channel_->close();
}

void DaemonLink::send(const Command& command) {
    write(JSON::Object{{"id", 0}, {"method", "command"}, {"params", command.encode()}});
}

void DaemonLink::send(const DevicePresence& presence) {
    write(JSON::Object{{"id", 0},
                       {"method", "presence"},
                       {"params", JSON::Object{{"device", presence.encode()}}}});
}

void DaemonLink::watchConversation(const std::string& pane,
                                   const std::optional<ConversationHave>& have,
                                   std::int64_t limit) {
    JSON::Object params{{"limit", limit}, {"pane", pane}};
    if (have)
        params.insert_or_assign("have",
                                JSON::Object{{"end", have->end}, {"generation", have->generation}});
    write(JSON::Object{{"id", 0}, {"method", "conversation.watch"}, {"params", params}});
}

void DaemonLink::unwatchConversation(const std::string& pane) {
    write(JSON::Object{
        {"id", 0}, {"method", "conversation.unwatch"}, {"params", JSON::Object{{"pane", pane}}}});
}

// Handlers run between reads, so a slow one delays the next line. An exception from a handler is
// not swallowed like a decoding failure: it closes the link and reaches the caller.
void DaemonClient::subscribe(const DaemonSubscriptionHandlers& handlers,
                             const std::optional<DevicePresence>& presence) {
    std::shared_ptr<LineChannel> channel = opener_->open(subscriptionTimeout);
    auto link = std::make_shared<DaemonLink>(channel);
    JSON::Object params;
    if (presence)
        params.insert_or_assign("device", presence->encode());
    try {
        link->write(JSON::Object{{"id", 1}, {"method", "subscribe"}, {"params", params}});
    } catch (...) {
        link->close();
        throw;
    }
    try {
        SnapshotLineReader snapshots;
        while (std::optional<std::string> text = channel->readLine()) {
            SnapshotLineReader::Read read = snapshots.read(*text);
            // A line the snapshot reader takes goes no further, even when it yields no snapshot.
            if (read.taken) {
                if (read.snapshot && handlers.onSnapshot)
                    handlers.onSnapshot(*read.snapshot);
                continue;
            }
            std::optional<JSON> line = JSON::parse(*text);
            const JSON* id = line->member("id");
            const auto* event = line->stringMember("event");
            if (id && id->asDouble() == 1.0 && line->member("result")) {
                link->granted(*line->member("result"));
                if (handlers.onOpen)
                    handlers.onOpen(link);
            } else if (id && id->asDouble().value_or(0) > 1 && event == nullptr &&
                       (line->member("result") || line->member("error"))) {
                // {"id": 7, "error": {...}} without an "event" arrives here; failures are handed
                // over as data, not thrown.
                if (handlers.onAnswer)
                    handlers.onAnswer(*line);
            } else if (auto push = ConversationPush::decode(*line)) {
                if (handlers.onConversation)
                    handlers.onConversation(*push);
            } else if (event == nullptr) {
                // A line without an event that matched nothing above, such as a reply with id 0,
                // is ignored.
                continue;
            } else if (*event == "snapshot" && line->member("snapshot")) {
                std::optional<MachineSnapshot> snapshot;
                try {
                    snapshot = MachineSnapshot::decode(*line->member("snapshot"));
                } catch (const std::exception&) {
                }
                if (snapshot && handlers.onSnapshot)
                    handlers.onSnapshot(*snapshot);
            } else if (*event == "command" && line->member("reply")) {
                std::optional<CommandReply> reply;
                try {
                    reply = CommandReply::decode(*line->member("reply"));
                } catch (const std::exception&) {
                }
                if (reply && handlers.onReply)
                    handlers.onReply(*reply);
            } else if (*event == "devices" && line->member("devices")) {
                std::optional<std::vector<ConnectedDevice>> devices;
                try {
                    const JSON::Array* list = line->arrayMember("devices");
                    if (list == nullptr)
                        throw std::runtime_error("not a list");
                    devices.emplace();
                    for (const JSON& device : *list)
                        devices->push_back(ConnectedDevice::decode(device));
                } catch (const std::exception&) {
                    // The list is delivered whole or not at all: if the second of three devices
                    // fails to decode, the first, already added, is dropped too.
                    devices.reset();
                }
                if (devices && handlers.onDevices)
                    handlers.onDevices(*devices);
            }
        }
    } catch (...) {
        link->close();
        throw;
    }
    // Reached when the daemon ends the connection. Holders of the link from onOpen may outlive
    // this call; their writes then throw SocketError closed.
    link->close();
}

} // namespace tolvan
