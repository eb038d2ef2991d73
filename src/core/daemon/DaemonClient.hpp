#pragma once
// The client side of a tolvand's socket: one-shot calls (each on a channel of its own, with a
// deadline fixed before the channel is opened) and a subscription that receives the daemon's
// pushed events.

#include "agentkit/JSON.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/daemon/LineSocket.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

/// What a subscription was granted and the events that follow.
class DaemonSubscription {
public:
    DaemonSubscription(std::shared_ptr<LineChannel> channel, JSON grant)
        : channel_(std::move(channel)), grant_(std::move(grant)) {}
    ~DaemonSubscription() { close(); }

    /// The capability grant of the "subscribe" reply.
    const JSON& grant() const { return grant_; }
    /// The next event or reply; nothing when the daemon ended the connection.
    std::optional<JSON> next();
    /// Sends one message on the subscription (id 0).
    void send(const std::string& method, const JSON::Object& params);
    void close() { channel_->close(); }

private:
    std::shared_ptr<LineChannel> channel_;
    JSON grant_;
};

class DaemonClient {
public:
    explicit DaemonClient(std::string socketPath);
    explicit DaemonClient(std::shared_ptr<const LineChannelOpener> opener);

    std::string socketPath() const { return opener_->label(); }

    /// One request; its result, or the daemon's error as PanexError, or SocketError (a failure
    /// after the deadline is always "request timed out").
    JSON call(const std::string& method, const JSON::Object& params, double timeout);
    MachineSnapshot snapshot();
    AnswerOutcome answer(const AnswerRequest& request);
    /// Subscribes with this device's presence (when given); waits up to `timeout` for the grant.
    std::unique_ptr<DaemonSubscription> subscribe(const std::optional<JSON>& device,
                                                  double timeout = 15);

private:
    std::shared_ptr<const LineChannelOpener> opener_;
    std::mutex lock_;
    std::int64_t counter_ = 0; // lock_
};

} // namespace tolvan
