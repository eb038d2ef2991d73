#include "panexkit/PanexConnection.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "panexkit/PanexSocketError.hpp"
#include "panexkit/generated/PanexCodersEvents.hpp"
#include "panexkit/generated/PanexCodersLayoutSession.hpp"
#include "panexkit/generated/PanexCodersResults.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace panex {

struct PanexConnection::Core {
    std::string socketPath;
    std::mutex lock;
    std::int64_t counter = 0; // guarded by lock

    std::string nextIdentifier() {
        std::lock_guard guard(lock);
        return "panexkit-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

PanexError errorFromReply(const PanexJSON& error) {
    const PanexString* code = error.member("code") ? error.member("code")->asString() : nullptr;
    const PanexString* message =
        error.member("message") ? error.member("message")->asString() : nullptr;
    return PanexError(code ? code->str() : "error", message ? message->str() : error.serialized());
}

std::optional<Clock::time_point> deadlineFor(double timeout) {
    if (!(timeout > 0) || !std::isfinite(timeout))
        return std::nullopt;
    constexpr double longest = 365.0 * 24 * 3600;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::min(timeout, longest)));
}

/// One request line ready to send, with its identifier.
struct Request {
    std::string identifier;
    std::string line;
};

/// Builds the request line before any socket is opened: parameters that cannot be written
/// (a NaN, an infinity) fail here and nothing is sent.
Request makeRequest(PanexConnection::Core& core, std::string_view method, const PanexJSON& params) {
    Request request{core.nextIdentifier(), {}};
    PanexJSON::Object object;
    object.emplace("id", request.identifier);
    object.emplace("method", std::string(method));
    object.emplace("params", params);
    request.line = PanexJSON(std::move(object)).serializedForSending();
    return request;
}

/// Writes one request on `socket` and reads until the reply with its identifier; `deadline`
/// bounds the write and every read.
PanexJSON exchangeOn(PanexLineSocket& socket, const Request& request,
                     std::optional<Clock::time_point> deadline) {
    const std::string& identifier = request.identifier;
    socket.writeLine(request.line, deadline);
    for (;;) {
        // The deadline bounds the whole call: a peer that keeps sending unrelated lines cannot
        // hold it beyond its time-out.
        std::optional<PanexJSON> line = socket.readJSON(deadline);
        if (!line)
            throw PanexSocketError::closed();
        const PanexJSON* id = line->member("id");
        if (!id || !id->asString() || *id->asString() != identifier)
            continue;
        if (const PanexJSON* error = line->member("error"))
            throw errorFromReply(*error);
        const PanexJSON* result = line->member("result");
        return result ? *result : PanexJSON();
    }
}

/// As exchangeOn, but reads the reply as text and hands its "result" to `decodeResult` as a view
/// into that text: a typed call builds no PanexJSON of the reply. Lines that are not JSON fail
/// as they do there; lines that are not the reply are skipped alike.
/// With `memo`, a reply line that is the one it holds but for the identifier is not parsed:
/// false is returned.
bool exchangeDecodingOn(PanexLineSocket& socket, const Request& request,
                        std::optional<Clock::time_point> deadline,
                        void (*decodeResult)(JSONRef, void*), void* out,
                        PanexConnection::ReplyMemo* memo) {
    socket.writeLine(request.line, deadline);
    // One parser per thread keeps its buffers between calls; a nested use (a decoder that calls
    // again) gets its own. After a very large reply the thread's parser is dropped rather than
    // kept at that size.
    thread_local std::unique_ptr<PanexParsedText> kept;
    thread_local bool keptInUse = false;
    std::unique_ptr<PanexParsedText> own;
    PanexParsedText* parsed = nullptr;
    if (keptInUse) {
        own = std::make_unique<PanexParsedText>();
        parsed = own.get();
    } else {
        if (!kept)
            kept = std::make_unique<PanexParsedText>();
        parsed = kept.get();
        keptInUse = true;
    }
    std::size_t largest = 0;
    struct Release {
        bool owned;
        const std::size_t& largest;
        ~Release() {
            if (!owned)
                return;
            keptInUse = false;
            if (largest > (4u << 20))
                kept.reset();
        }
    } release{parsed == kept.get(), largest};
    static const PanexJSON none;
    // The identifier as it is written in the reply; a line that is the memo's with it in its
    // place was a reply to this request already, and read then.
    std::string idText;
    if (memo)
        idText = "\"id\":" + PanexJSON(request.identifier).serialized();
    for (;;) {
        std::optional<std::string> line;
        if (memo && !memo->empty() && memo->idAt <= memo->text.size()) {
            // Compared as it arrives: a reply that says the same again is never held whole.
            const std::string_view said(memo->text);
            const std::string_view expected[] = {said.substr(0, memo->idAt), idText,
                                                 said.substr(memo->idAt)};
            bool same = false;
            line = socket.readLineUnlessSame(expected, same, deadline);
            if (same)
                return false;
        } else {
            line = socket.readLine(deadline);
        }
        if (!line)
            throw PanexSocketError::closed();
        largest = std::max(largest, line->size());
        std::size_t idAt = std::string::npos;
        if (memo)
            idAt = line->find(idText);
        const JSONRef reply = parsed->parse(*line);
        if (reply.kind() != PanexJSON::Kind::object)
            continue;
        // Sorted, as the member reader wants them.
        static constexpr std::string_view keys[] = {"error", "id", "result"};
        JSONRef slots[3];
        decoding::members(reply, "reply", keys, 3, slots);
        const std::optional<std::string_view> id = slots[1].string();
        if (!id || *id != request.identifier)
            continue;
        if (!slots[0].isAbsent())
            throw errorFromReply(slots[0].materialized());
        // The result's strings share a few blocks instead of one heap block each.
        decoding::TextScope texts;
        decodeResult(slots[2].isAbsent() ? JSONRef(none) : slots[2], out);
        if (memo) {
            // Kept only from a reply read whole: another that matches it says the same.
            memo->text.clear();
            if (idAt != std::string::npos) {
                memo->text.reserve(line->size() - idText.size());
                memo->text.append(*line, 0, idAt);
                memo->text.append(*line, idAt + idText.size());
                memo->idAt = idAt;
            }
        }
        return true;
    }
}

/// One call on its own connection. The time-out bounds the whole of it: connecting (a stuck
/// multiplexer's full listen queue), sending (a multiplexer that stopped reading) and reading.
/// With `decodeResult` the reply's result goes to it (see exchangeDecodingOn) and null is
/// returned. `onCreated` gets the socket before it connects (the registration keeper's way to
/// let close() end any of those waits).
PanexJSON exchange(PanexConnection::Core& core, std::string_view method, const PanexJSON& params,
                   double timeout, void (*decodeResult)(JSONRef, void*) = nullptr,
                   void* out = nullptr, const PanexLineSocket::OnCreated& onCreated = {},
                   PanexConnection::ReplyMemo* memo = nullptr, bool* decoded = nullptr) {
    if (method == "server.ssh_agent.register")
        // The multiplexer keeps a registration only while its connection lives; a call closes
        // its connection at once.
        throw PanexError("connection_scoped_method",
                         "Use registerSSHAgent to keep the SSH agent's connection open");
    auto deadline = deadlineFor(timeout);
    Request request = makeRequest(core, method, params);
    std::shared_ptr<PanexLineSocket> socket =
        PanexLineSocket::connect(core.socketPath, deadline, onCreated);
    socket->setReadTimeout(timeout);
    try {
        PanexJSON result;
        if (decodeResult) {
            const bool read =
                exchangeDecodingOn(*socket, request, deadline, decodeResult, out, memo);
            if (decoded)
                *decoded = read;
        } else
            result = exchangeOn(*socket, request, deadline);
        socket->close();
        return result;
    } catch (...) {
        socket->close();
        throw;
    }
}

/// Pings, and when the multiplexer offers registration opens a connection that holds it. Each of
/// the two exchanges is bounded by the time-out; `onCreated` gets each socket before it connects.
std::shared_ptr<PanexLineSocket> openRegistration(PanexConnection::Core& core,
                                                  const std::string& agentSocketPath,
                                                  double timeout,
                                                  const PanexLineSocket::OnCreated& onCreated) {
    PongResult pong{};
    exchange(
        core, rawValue(PanexMethod::ping), PanexJSON::object({}), timeout,
        [](JSONRef result, void* out) { decode(result, *static_cast<PongResult*>(out)); }, &pong,
        onCreated);
    if (!pong.capabilities || pong.capabilities->sshAgentRegistration != true)
        return nullptr;

    Request request = makeRequest(core, rawValue(PanexMethod::serverSshAgentRegister),
                                  encode(ServerSshAgentRegisterParams{agentSocketPath}));
    auto deadline = deadlineFor(timeout);
    std::shared_ptr<PanexLineSocket> socket =
        PanexLineSocket::connect(core.socketPath, deadline, onCreated);
    socket->setReadTimeout(timeout);
    try {
        exchangeOn(*socket, request, deadline);
    } catch (...) {
        socket->close();
        throw;
    }
    socket->setReadTimeout(0);
    return socket;
}

} // namespace

struct PanexSSHAgentRegistration::State {
    std::mutex mutex;
    std::condition_variable condition;
    // guarded by mutex: the registration connection, or while the keeper reconnects the
    // connection it is opening, so that close() can end whatever that is waiting for
    std::shared_ptr<PanexLineSocket> socket;
    bool stopped = false; // guarded by mutex
    std::function<std::shared_ptr<PanexLineSocket>(const PanexLineSocket::OnCreated&)> reconnect;
    // The keeper's thread, joined by close(). It holds the state too, but drops its hold when it
    // ends, so the state (and this object) always goes with the registration, never on the
    // keeper's own thread.
    std::thread keeper;
    std::mutex joinLock; // held while joining keeper, so two close() calls never both join
};

namespace {

void keep(const std::shared_ptr<PanexSSHAgentRegistration::State>& state) {
    using namespace std::chrono_literals;
    std::chrono::milliseconds delay = 100ms;
    std::shared_ptr<PanexLineSocket> socket;
    {
        std::lock_guard guard(state->mutex);
        if (state->stopped)
            return;
        socket = state->socket;
    }
    // Every socket a reconnection opens is handed to close() before it connects; one made after
    // close() is closed at once, so the reconnection fails instead of waiting.
    PanexLineSocket::OnCreated track = [&state](const std::shared_ptr<PanexLineSocket>& opening) {
        bool stopped;
        {
            std::lock_guard guard(state->mutex);
            stopped = state->stopped;
            if (!stopped)
                state->socket = opening;
        }
        if (stopped)
            opening->close();
    };
    for (;;) {
        if (socket) {
            // The multiplexer drops the registration by ending this connection (it stopped or
            // restarted); until then there is nothing to read.
            try {
                while (socket->readLine()) {
                }
            } catch (const std::exception&) {
            }
            socket->close();
            socket = nullptr;
        }
        {
            std::unique_lock lock(state->mutex);
            if (state->stopped)
                return;
            state->condition.wait_for(lock, delay, [&] { return state->stopped; });
            if (state->stopped)
                return;
            state->socket = nullptr;
        }
        std::shared_ptr<PanexLineSocket> fresh;
        try {
            fresh = state->reconnect(track);
        } catch (const std::exception&) {
        }
        {
            std::lock_guard guard(state->mutex);
            if (state->stopped) {
                if (fresh)
                    fresh->close();
                return;
            }
            state->socket = fresh;
        }
        delay = fresh ? 100ms : PanexSSHAgentRegistration::nextReconnectDelay(delay);
        socket = fresh;
    }
}

} // namespace

PanexSSHAgentRegistration::PanexSSHAgentRegistration(std::shared_ptr<State> state)
    : state_(std::move(state)) {
    state_->keeper = std::thread([state = state_] { keep(state); });
}

PanexSSHAgentRegistration::~PanexSSHAgentRegistration() {
    close();
}

void PanexSSHAgentRegistration::close() {
    std::shared_ptr<PanexLineSocket> socket;
    {
        std::lock_guard guard(state_->mutex);
        if (!state_->stopped) {
            state_->stopped = true;
            socket = std::move(state_->socket);
        }
    }
    state_->condition.notify_all();
    if (socket)
        socket->close(); // ends the keeper's blocked connect, write or read
    // Every wait of the keeper ends at the close above or at its stop flag, so this is prompt.
    std::lock_guard join(state_->joinLock);
    if (state_->keeper.joinable() && state_->keeper.get_id() != std::this_thread::get_id())
        state_->keeper.join();
}

std::chrono::milliseconds
PanexSSHAgentRegistration::nextReconnectDelay(std::chrono::milliseconds current) {
    return std::min(current * 2, std::chrono::milliseconds(5000));
}

PanexConnection::PanexConnection(std::optional<std::string> socketPath,
                                 std::optional<std::string> session,
                                 const tolvan::Environment& environment)
    : core_(std::make_shared<Core>()) {
    core_->socketPath =
        socketPath ? std::move(*socketPath) : PanexLocator::socketPath(session, environment);
}

const std::string& PanexConnection::socketPath() const {
    return core_->socketPath;
}

PanexJSON PanexConnection::call(std::string_view method, const PanexJSON& params, double timeout) {
    return exchange(*core_, method, params, timeout);
}

bool PanexConnection::callDecoding(std::string_view method, const PanexJSON& params, double timeout,
                                   void (*decodeResult)(JSONRef, void*), void* out,
                                   ReplyMemo* memo) {
    bool decoded = true;
    exchange(*core_, method, params, timeout, decodeResult, out, {}, memo, &decoded);
    return decoded;
}

void PanexConnection::subscribeMessages(const std::vector<PanexJSON>& subscriptions,
                                        const OnOpen& onOpen, const OnMessage& onMessage) {
    // Opening the stream and sending the request are bounded: a multiplexer that stopped
    // accepting or reading must not hold the subscriber for ever. The stream itself is not.
    auto opening = deadlineFor(subscribeTimeout);
    std::shared_ptr<PanexLineSocket> socket = PanexLineSocket::connect(core_->socketPath, opening);
    // A close the caller asked for ends the subscription quietly, whatever the close did to the
    // step it interrupted: a write or read refused as closed, a write to the shut-down socket,
    // or the half line the close cut off, which does not parse (or parses as something the
    // multiplexer never sent).
    auto closedByCaller = [&] { return socket->closeWasRequested(); };
    try {
        onOpen(socket);
        std::string identifier = core_->nextIdentifier();
        PanexJSON::Object request;
        request.emplace("id", identifier);
        request.emplace("method", "events.subscribe");
        request.emplace(
            "params",
            PanexJSON::object(
                {{"subscriptions", PanexJSON::Array(subscriptions.begin(), subscriptions.end())}}));
        bool ended = false;
        try {
            socket->writeLine(PanexJSON(std::move(request)).serializedForSending(), opening);
        } catch (const std::exception&) {
            if (!closedByCaller())
                throw;
            ended = true;
        }
        while (!ended) {
            std::optional<PanexJSON> line;
            try {
                line = socket->readJSON();
            } catch (const std::exception&) {
                if (!closedByCaller())
                    throw;
                break;
            }
            if (!line || closedByCaller())
                break;
            if (const PanexJSON* error = line->member("error"))
                throw errorFromReply(*error);
            const PanexJSON* id = line->member("id");
            if (id && id->asString() && *id->asString() == identifier)
                continue; // the ack
            onMessage(*line);
        }
    } catch (...) {
        socket->close();
        throw;
    }
    socket->close();
}

void PanexConnection::subscribe(const std::vector<PanexJSON>& subscriptions, const OnOpen& onOpen,
                                const std::function<void(const PanexEvent&)>& onEvent) {
    subscribeMessages(subscriptions, onOpen, [&](const PanexJSON& line) {
        const PanexJSON* data = line.member("data");
        if (!data)
            return;
        PanexEvent event{};
        try {
            decoding::TextScope texts;
            decode(*data, event);
        } catch (const std::exception&) {
            return; // not an event this client can read
        }
        onEvent(event);
    });
}

std::unique_ptr<PanexSSHAgentRegistration>
PanexConnection::registerSSHAgent(const std::string& agentSocketPath, double timeout) {
    std::shared_ptr<PanexLineSocket> socket =
        openRegistration(*core_, agentSocketPath, timeout, {});
    if (!socket)
        return nullptr;
    auto state = std::make_shared<PanexSSHAgentRegistration::State>();
    state->socket = socket;
    // The keeper holds only shared state and the connection's shared core, never this object.
    state->reconnect = [core = core_, agentSocketPath,
                        timeout](const PanexLineSocket::OnCreated& onCreated) {
        return openRegistration(*core, agentSocketPath, timeout, onCreated);
    };
    return std::make_unique<PanexSSHAgentRegistration>(std::move(state));
}

} // namespace panex
