#include "core/daemon/relays/PanexShellRelay.hpp"

#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Base64.hpp"
#include "platform/SerialQueue.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>

namespace tolvan {

namespace {

using Clock = std::chrono::steady_clock;

JSON errorEvent(const std::exception& error, const JSON* id = nullptr) {
    JSON::Object event{{"error", PanexShellRelay::errorValue(error)},
                       {"event", "panex.shell.error"}};
    if (id)
        event.insert_or_assign("id", *id);
    return event;
}

void writeQuietly(LineSocket& socket, const JSON& value) {
    try {
        socket.writeJSON(value);
    } catch (const std::exception&) {
    }
}

std::string textOr(const JSON* value, const char* key, const std::string& fallback) {
    const auto* text = value ? value->stringMember(key) : nullptr;
    return text ? std::string(*text) : fallback;
}

} // namespace

JSON PanexShellRelay::errorValue(const std::exception& error) {
    if (const auto* panexError = dynamic_cast<const panex::PanexError*>(&error))
        return JSON::Object{{"code", panexError->code()}, {"message", panexError->message()}};
    return JSON::Object{{"code", "endpoint_closed"}, {"message", error.what()}};
}

JSON PanexShellRelay::envelope(const panex::PanexEndpointMessage& message) {
    if (const auto* control = std::get_if<panex::PanexEndpointControl>(&message))
        return JSON::Object{
            {"data", control->data}, {"event", "panex.shell.control"}, {"kind", control->kind}};
    if (const auto* chunk = std::get_if<panex::PanexEndpointResponseChunk>(&message))
        return JSON::Object{{"boot_id", chunk->bootID},
                            {"bytes", base64Encode(chunk->data)},
                            {"event", "panex.shell.response"},
                            {"final", chunk->final},
                            {"id", chunk->requestID}};
    const auto& opaque = std::get<panex::PanexEndpointOpaque>(message);
    return JSON::Object{{"bytes", base64Encode(opaque.payload)},
                        {"event", "panex.shell.frame"},
                        {"tag", std::to_string(opaque.tag)}};
}

void PanexShellRelay::run(const std::shared_ptr<LineSocket>& socket,
                          const std::string& apiSocketPath, const JSON& id) {
    std::shared_ptr<panex::PanexEndpointConnection> endpoint;
    try {
        endpoint = panex::PanexEndpointConnection::connect(apiSocketPath, 5);
    } catch (const std::exception& error) {
        writeQuietly(*socket, JSON::Object{{"error", errorValue(error)}, {"id", id}});
        return;
    }
    try {
        socket->writeJSON(
            JSON::Object{{"id", id}, {"result", jsonFromPanex(encode(endpoint->welcome()))}});
    } catch (const std::exception&) {
        endpoint->close();
        socket->close();
        return;
    }
    auto reader = [socket, endpoint] {
        try {
            while (auto message = endpoint->read())
                socket->writeJSON(envelope(*message));
        } catch (const std::exception& error) {
            writeQuietly(*socket, errorEvent(error));
        }
        endpoint->close();
        socket->close();
    };
    try {
        std::thread(reader).detach();
    } catch (const std::system_error& error) {
        writeQuietly(*socket, errorEvent(error));
        endpoint->close();
        socket->close();
        return;
    }
    for (;;) {
        std::optional<JSON> line;
        try {
            line = socket->readJSON();
        } catch (const std::exception& error) {
            writeQuietly(*socket, errorEvent(error));
            break;
        }
        if (!line)
            break;
        const JSON* lineID = line->member("id");
        JSON shownID = lineID ? *lineID : JSON();
        const auto* requestID = line->stringMember("id");
        const auto* bootID = line->stringMember("boot_id");
        const auto* method = line->stringMember("method");
        std::optional<panex::PanexMethod> known =
            method ? panex::panexMethodFromRawValue(*method) : std::nullopt;
        if (!requestID || !bootID || !known) {
            try {
                socket->writeJSON(errorEvent(
                    panex::PanexError("invalid_request",
                                      "Expected an endpoint id, boot_id, and declared method"),
                    &shownID));
            } catch (const std::exception& error) {
                writeQuietly(*socket, errorEvent(error));
                break;
            }
            continue;
        }
        const JSON* params = line->member("params");
        try {
            endpoint->send(*requestID, *bootID, *known,
                           toPanexJSON(params ? *params : JSON(JSON::Object{})));
        } catch (const std::exception& failure) {
            try {
                socket->writeJSON(errorEvent(failure, &shownID));
            } catch (const std::exception& error) {
                writeQuietly(*socket, errorEvent(error));
                break;
            }
        }
    }
    endpoint->close();
    socket->close();
}

std::optional<panex::PanexEndpointMessage> PanexShellLink::read() {
    std::optional<JSON> line = channel_->readJSON();
    if (!line)
        return std::nullopt;
    const auto* event = line->stringMember("event");
    auto malformed = [] {
        return panex::PanexError("malformed_endpoint_frame", "Invalid daemon shell envelope");
    };
    if (event == nullptr)
        throw malformed();
    if (*event == "panex.shell.error") {
        const JSON* error = line->member("error");
        throw panex::PanexError(textOr(error, "code", "endpoint_closed"),
                                textOr(error, "message", "Shell endpoint closed"));
    }
    const auto* bytesText = line->stringMember("bytes");
    std::optional<std::string> bytes = bytesText ? base64Decode(*bytesText) : std::nullopt;
    if (*event == "panex.shell.control") {
        const auto* kind = line->stringMember("kind");
        const auto* data = line->stringMember("data");
        if (kind && data)
            return panex::PanexEndpointControl{*kind, *data};
    } else if (*event == "panex.shell.response") {
        const auto* boot = line->stringMember("boot_id");
        const auto* id = line->stringMember("id");
        std::optional<bool> final = line->boolMember("final");
        if (boot && id && final && bytes)
            return panex::PanexEndpointResponseChunk{*boot, *id, *final, *bytes};
    } else if (*event == "panex.shell.frame") {
        const auto* tag = line->stringMember("tag");
        std::uint64_t value = 0;
        if (tag && bytes && !tag->empty()) {
            auto [end, code] = std::from_chars(tag->data(), tag->data() + tag->size(), value);
            if (code == std::errc() && end == tag->data() + tag->size())
                return panex::PanexEndpointOpaque{value, *bytes};
        }
    }
    throw malformed();
}

void PanexShellLink::send(const std::string& id, const std::string& bootID,
                          panex::PanexMethod method, const JSON& params) {
    std::string name(panex::rawValue(method));
    if (std::find(welcome_.methods.begin(), welcome_.methods.end(), name) == welcome_.methods.end())
        throw panex::PanexError("unsupported_endpoint_command",
                                "Endpoint did not advertise " + name);
    channel_->writeJSON(
        JSON::Object{{"boot_id", bootID}, {"id", id}, {"method", name}, {"params", params}});
}

std::unique_ptr<PanexShellLink> DaemonClient::openPanexShell(double timeout) {
    if (!(timeout > 0) || !std::isfinite(timeout))
        throw panex::PanexError("invalid_timeout",
                                "Shell handshake needs a positive finite deadline");
    std::shared_ptr<LineChannel> channel = opener_->open(std::max(timeout, 86400.0));
    // The handshake's deadline: a timer closes the channel, which ends a blocked read.
    auto expired = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    SerialQueue::shared().asyncAt(
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::min(timeout, 86400.0))),
        [channel, expired, finished] {
            if (finished->load())
                return;
            expired->store(true);
            channel->close();
        });
    auto finish = [&] {
        finished->store(true);
        return expired->load();
    };
    try {
        channel->writeJSON(JSON::Object{{"id", "panex-shell-open"}, {"method", "panex.shell"}});
        std::optional<JSON> reply = channel->readJSON();
        if (!reply)
            throw panex::PanexError("endpoint_closed", "No shell welcome");
        if (const JSON* error = reply->member("error"))
            throw panex::PanexError(textOr(error, "code", "endpoint_closed"),
                                    textOr(error, "message", "No shell welcome"));
        const auto* id = reply->stringMember("id");
        const JSON* result = reply->member("result");
        if (id == nullptr || *id != "panex-shell-open" || result == nullptr)
            throw panex::PanexError("invalid_welcome", "Unexpected daemon shell reply");
        panex::PanexEndpointWelcome welcome = panex::decodeWelcome(toPanexJSON(*result));
        welcome.validate();
        if (finish()) {
            channel->close();
            throw SocketError::timedOut();
        }
        return std::make_unique<PanexShellLink>(std::move(welcome), channel);
    } catch (const SocketError& error) {
        bool late = finish();
        channel->close();
        if (late)
            throw SocketError::timedOut();
        throw;
    } catch (const std::exception&) {
        bool late = finish();
        channel->close();
        if (late)
            throw SocketError::timedOut();
        throw;
    }
}

} // namespace tolvan
