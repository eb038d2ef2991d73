#pragma once
// One subscribed client's outbound queue. Producers (refreshes, command replies, device lists,
// conversation changes) only queue; the feed's own serial queue is the only writer, so a slow or
// stalled client never blocks the daemon or other clients. Only the newest pending snapshot is
// written, conversation pushes are made when they are about to be written, and a client that
// lets too many lines pile up loses its feed.

#include "core/daemon/LineSocket.hpp"
#include "platform/SerialQueue.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

class SubscriberFeed : public std::enable_shared_from_this<SubscriberFeed> {
public:
    /// Lines (and their bytes) a feed may hold unwritten before its client is given up.
    static constexpr std::size_t maxPendingLines = 4096;
    static constexpr std::size_t maxPendingBytes = 256u << 20;

    /// The push for a pane as what writes it (it is written a piece at a time, never held as
    /// one line); nothing when there is none to send.
    using Conversation = std::function<std::optional<JSONWriter::Write>(const std::string& pane)>;

    SubscriberFeed(std::shared_ptr<LineSocket> socket, std::function<void()> onFailure);

    /// The newest snapshot event line; replaces one not yet written. Every subscriber's feed
    /// holds the one line, not a copy of its own.
    void send(std::shared_ptr<const SharedLine> updateLine);
    void send(std::string updateLine) {
        auto line = std::make_shared<SharedLine>();
        line->append(std::move(updateLine));
        send(std::move(line));
    }
    /// A ready-made line, written in order.
    void sendLine(std::string line);
    /// A conversation push for the pane, made when it is written.
    void sendConversation(const std::string& pane);
    void setConversation(Conversation conversation);

    const std::shared_ptr<LineSocket>& socket() const { return socket_; }
    bool failed();

private:
    struct Item {
        enum class Kind { line, conversation, update };
        Kind kind;
        std::string value;
    };

    void startWriting(std::unique_lock<std::mutex>& guard);
    void fail(std::unique_lock<std::mutex>& guard);
    void drain();

    std::shared_ptr<LineSocket> socket_;
    std::function<void()> onFailure_;
    std::mutex lock_;
    std::deque<Item> items_;                   // lock_
    std::size_t pendingBytes_ = 0;             // lock_
    std::shared_ptr<const SharedLine> update_; // lock_
    Conversation conversation_;                // lock_
    bool writing_ = false;                     // lock_
    bool failed_ = false;                      // lock_
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace tolvan
