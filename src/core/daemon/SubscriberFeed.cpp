/*
 * Queues outgoing work for one client under a lock and writes it from a single drain job at a
 * time. The send methods append an item and hand their held lock to startWriting, which schedules
 * a drain unless one is pending or running. The drain pops items in order and writes with the lock
 * released, so producers can keep queuing. Too much pending work or a failed write ends the feed
 * for good, and later sends return at once.
 */
#include "core/daemon/SubscriberFeed.hpp"

#include <algorithm>

namespace tolvan {

SubscriberFeed::SubscriberFeed(std::shared_ptr<LineSocket> socket, std::function<void()> onFailure)
    : socket_(std::move(socket)), onFailure_(std::move(onFailure)),
      conversation_([](const std::string&) { return std::optional<JSONWriter::Write>(); }),
      queue_(std::make_unique<SerialQueue>("tolvand.feed")) {}

void SubscriberFeed::send(std::shared_ptr<const SharedLine> updateLine) {
    std::unique_lock guard(lock_);
    if (failed_)
        return;
    update_ = std::move(updateLine);
    // A waiting update keeps its place and only its content changes: with update A then a line
    // queued, sending B writes B, then the line.
    bool queued = std::any_of(items_.begin(), items_.end(),
                              [](const Item& item) { return item.kind == Item::Kind::update; });
    if (!queued)
        items_.push_back({Item::Kind::update, {}});
    startWriting(guard);
}

void SubscriberFeed::sendLine(std::string line) {
    std::unique_lock guard(lock_);
    if (failed_)
        return;
    pendingBytes_ += line.size();
    items_.push_back({Item::Kind::line, std::move(line)});
    // Exactly 4096 items are still accepted; the 4097th fails the feed. Only ready-made lines
    // count toward the bytes.
    if (items_.size() > maxPendingLines || pendingBytes_ > maxPendingBytes) {
        // The client stopped reading: give it up instead of holding memory for it.
        fail(guard);
        return;
    }
    startWriting(guard);
}

void SubscriberFeed::sendConversation(const std::string& pane) {
    std::unique_lock guard(lock_);
    if (failed_)
        return;
    bool queued = std::any_of(items_.begin(), items_.end(), [&](const Item& item) {
        return item.kind == Item::Kind::conversation && item.value == pane;
    });
    if (!queued)
        items_.push_back({Item::Kind::conversation, pane});
    if (items_.size() > maxPendingLines) {
        fail(guard);
        return;
    }
    startWriting(guard);
}

void SubscriberFeed::setConversation(Conversation conversation) {
    std::lock_guard guard(lock_);
    conversation_ = std::move(conversation);
}

bool SubscriberFeed::failed() {
    std::lock_guard guard(lock_);
    return failed_;
}

// Takes the lock held and returns with it released on both paths.
void SubscriberFeed::startWriting(std::unique_lock<std::mutex>& guard) {
    if (writing_ || failed_) {
        guard.unlock();
        return;
    }
    writing_ = true;
    guard.unlock();
    std::weak_ptr<SubscriberFeed> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->drain();
        // The feed may be dropped meanwhile; its queue must not be torn down on its own thread.
        SerialQueue::shared().async([keep = std::move(self)] {});
    });
}

// Callers check failed_ under this same lock first, so onFailure_ runs at most once. It runs
// unlocked because lock_ is not recursive and the callback may call back into the feed.
void SubscriberFeed::fail(std::unique_lock<std::mutex>& guard) {
    failed_ = true;
    items_.clear();
    pendingBytes_ = 0;
    update_.reset();
    writing_ = false;
    guard.unlock();
    // Closing wakes a write blocked on this client; the daemon then drops it.
    socket_->close();
    if (onFailure_)
        onFailure_();
}

void SubscriberFeed::drain() {
    std::unique_lock guard(lock_);
    while (!failed_ && !items_.empty()) {
        Item item = std::move(items_.front());
        items_.pop_front();
        std::optional<std::string> bytes;
        std::optional<JSONWriter::Write> push;
        std::shared_ptr<const SharedLine> update;
        switch (item.kind) {
        case Item::Kind::line:
            pendingBytes_ -= std::min(pendingBytes_, item.value.size());
            bytes = std::move(item.value);
            guard.unlock();
            break;
        case Item::Kind::conversation: {
            // Copied under the lock, so setConversation may replace the member while this copy
            // runs unlocked.
            Conversation make = conversation_;
            guard.unlock();
            push = make(item.value);
            break;
        }
        case Item::Kind::update:
            update = std::move(update_);
            update_.reset();
            guard.unlock();
            break;
        }
        if (bytes || push || update) {
            try {
                if (update)
                    socket_->writeLine(*update);
                else if (push)
                    socket_->writeLine(*push);
                else
                    socket_->writeLine(*bytes);
            } catch (const std::exception&) {
                guard.lock();
                // A producer may have failed the feed during the write, and its close can be what
                // made the write throw.
                if (failed_)
                    return;
                fail(guard);
                return;
            }
        }
        guard.lock();
    }
    // Cleared under the lock that saw the queue empty, so an item added later finds writing_ false
    // and starts a new drain.
    writing_ = false;
}

} // namespace tolvan
