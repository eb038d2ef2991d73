#include "core/daemon/DaemonClient.hpp"

#include "panexkit/PanexError.hpp"

#include <algorithm>
#include <chrono>

namespace tolvan {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwReplyError(const JSON& error) {
    const std::string* code = error.stringMember("code");
    const std::string* message = error.stringMember("message");
    throw panex::PanexError(code ? *code : "error", message ? *message : "");
}

} // namespace

std::optional<JSON> DaemonSubscription::next() {
    for (;;) {
        std::optional<JSON> line = channel_->readJSON();
        if (!line)
            return std::nullopt;
        if (line->asObject())
            return line;
    }
}

void DaemonSubscription::send(const std::string& method, const JSON::Object& params) {
    channel_->writeJSON(JSON::Object{{"id", 0}, {"method", method}, {"params", params}});
}

DaemonClient::DaemonClient(std::string socketPath)
    : opener_(std::make_shared<SocketOpener>(std::move(socketPath))) {}

DaemonClient::DaemonClient(std::shared_ptr<const LineChannelOpener> opener)
    : opener_(std::move(opener)) {}

JSON DaemonClient::call(const std::string& method, const JSON::Object& params, double timeout) {
    timeout = std::max(0.0, timeout);
    auto end = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    // A zero read timeout would mean "no limit"; an expired deadline still waits a moment.
    std::shared_ptr<LineChannel> channel = opener_->open(std::max(timeout, 0.001));
    std::int64_t id;
    {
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
            auto replyID = line->intMember("id");
            if (!replyID || *replyID != id || !line->member("id")->asDouble())
                continue;
            if (expired())
                throw SocketError::timedOut();
            channel->close();
            if (const JSON* error = line->member("error"))
                throwReplyError(*error);
            const JSON* result = line->member("result");
            return result ? *result : JSON();
        }
    } catch (const panex::PanexError&) {
        throw;
    } catch (const std::exception&) {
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

} // namespace tolvan
