#pragma once
// The client of the multiplexer's API socket: one fresh connection per call, plus the two
// exchanges that keep a connection open (event subscriptions and SSH-agent registrations).

#include "panexkit/PanexDecoding.hpp"
#include "panexkit/PanexJSON.hpp"
#include "panexkit/PanexLineSocket.hpp"
#include "panexkit/generated/PanexMethod.hpp"
#include "platform/Environment.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panex {

struct PanexEvent;

/// A live registration of an SSH agent socket with the multiplexer. A background keeper thread
/// holds the registering connection open and registers again after the multiplexer restarts.
class PanexSSHAgentRegistration {
public:
    struct State;
    /// Starts the keeper on `state`, whose socket is the open registration connection.
    explicit PanexSSHAgentRegistration(std::shared_ptr<State> state);
    /// Closes the registration.
    ~PanexSSHAgentRegistration();
    PanexSSHAgentRegistration(const PanexSSHAgentRegistration&) = delete;
    PanexSSHAgentRegistration& operator=(const PanexSSHAgentRegistration&) = delete;

    /// Ends the registration: the keeper stops without another attempt. Whatever the keeper is
    /// waiting for (the open connection, the pause before reconnecting, a reconnection's
    /// connect, write or read) is cut short, and close() returns once the keeper thread has
    /// ended. Safe to repeat, from any thread.
    void close();

    /// The keeper's wait after `current` when reconnecting failed: doubled, at most 5 s.
    static std::chrono::milliseconds nextReconnectDelay(std::chrono::milliseconds current);

private:
    std::shared_ptr<State> state_;
};

class PanexConnection {
public:
    using OnOpen = std::function<void(const std::shared_ptr<PanexLineSocket>&)>;
    using OnMessage = std::function<void(const PanexJSON&)>;

    /// Uses `socketPath` when given, else the locator's socket for `session` in `environment`.
    /// Opens nothing.
    explicit PanexConnection(std::optional<std::string> socketPath = std::nullopt,
                             std::optional<std::string> session = std::nullopt,
                             const tolvan::Environment& environment = tolvan::processEnvironment());

    /// The API socket path in use.
    const std::string& socketPath() const;

    /// Calls `method` (a wire name) with `params`; returns the reply's "result" (null when it has
    /// none). `timeout` seconds bound the whole call: connecting, sending and every read (0: no
    /// limit). Throws
    /// PanexError for an error reply or "connection_scoped_method", PanexSocketError for the
    /// transport (a time-out is an io EAGAIN error, or a connect EAGAIN error when the
    /// multiplexer took no connection in time; isTimeout() is true for both; a vanished peer
    /// gives "socket closed"), and
    /// PanexJSONSyntaxError for a line that is not JSON.
    PanexJSON call(std::string_view method, const PanexJSON& params, double timeout);
    /// The untyped call by method.
    PanexJSON call(PanexMethod method, const PanexJSON& params, double timeout) {
        return call(rawValue(method), params, timeout);
    }

    /// The typed call: encodes `request.params`, sends the request's method and decodes the
    /// result as `Request::Result`; decoding errors are passed on.
    template <typename Request>
    typename Request::Result call(const Request& request, double timeout) {
        // encode, rawValue and decode are found by argument-dependent lookup: the generated
        // coders, or any request type of the same shape with coders in its own namespace.
        // The result is decoded straight from the reply's text, without a PanexJSON of it.
        PanexJSON params = encode(request.params);
        typename Request::Result value{};
        callDecoding(
            std::string_view(rawValue(Request::method)), params, timeout,
            [](JSONRef result, void* out) {
                decode(result, *static_cast<typename Request::Result*>(out));
            },
            &value);
        return value;
    }

    /// The text of a reply kept to tell whether the next reply to the same request says the
    /// same: the whole line with the request's identifier taken out.
    struct ReplyMemo {
        std::string text;
        std::size_t idAt = 0; // where the identifier stood in the line
        bool empty() const { return text.empty(); }
    };

    /// As the typed call, but a reply whose text is the one `memo` holds (its identifier aside)
    /// is neither parsed nor decoded: then nothing is returned. Otherwise the decoded result,
    /// and `memo` holds its reply. A reply that cannot be told apart from the last one by its
    /// text says the same, so a caller that kept what it decoded last has it still.
    template <typename Request>
    std::optional<typename Request::Result> callUnlessSame(const Request& request, double timeout,
                                                           ReplyMemo& memo) {
        PanexJSON params = encode(request.params);
        typename Request::Result value{};
        if (!callDecoding(
                std::string_view(rawValue(Request::method)), params, timeout,
                [](JSONRef result, void* out) {
                    decode(result, *static_cast<typename Request::Result*>(out));
                },
                &value, &memo))
            return std::nullopt;
        return value;
    }

    /// Seconds a subscription may take to connect and send its request.
    static constexpr double subscribeTimeout = 10;

    /// Subscribes and blocks, calling `onMessage` with every event line until the stream ends
    /// (returns) or fails (throws); connecting and sending the request fail with a time-out
    /// after `subscribeTimeout`. `onOpen` gets the socket before anything is sent: closing it
    /// (from another thread, or from either callback) ends the subscription, which then returns
    /// without an error and delivers nothing more. An error line ends it with PanexError.
    void subscribeMessages(const std::vector<PanexJSON>& subscriptions, const OnOpen& onOpen,
                           const OnMessage& onMessage);

    /// As subscribeMessages, decoding each line's "data" member as a PanexEvent; lines without
    /// "data" or whose "data" does not decode are dropped and the subscription goes on.
    void subscribe(const std::vector<PanexJSON>& subscriptions, const OnOpen& onOpen,
                   const std::function<void(const PanexEvent&)>& onEvent);

    /// Registers the SSH agent socket at `agentSocketPath` and keeps it registered until the
    /// returned registration is closed; nothing when the multiplexer does not offer SSH agent
    /// registration. Errors of the first registration are passed on.
    std::unique_ptr<PanexSSHAgentRegistration> registerSSHAgent(const std::string& agentSocketPath,
                                                                double timeout);

    /// Shared with registration keepers, so they never depend on this object's lifetime.
    struct Core;

private:
    /// As call(), handing the reply's "result" (null when it has none) to `decodeResult` as a
    /// view into the reply's text, with `out`.
    /// With `memo`: false, and nothing decoded, when the reply is the one it holds.
    bool callDecoding(std::string_view method, const PanexJSON& params, double timeout,
                      void (*decodeResult)(JSONRef result, void* out), void* out,
                      ReplyMemo* memo = nullptr);

    std::shared_ptr<Core> core_;
};

} // namespace panex
