/*
 * Conversations are handed out by key, and new ones are built on a timer. The first `take` for a
 * key queues a request and returns null. `makeNext` later builds it, stores it and emits `ready`,
 * and from then on `take` returns the stored object. `keepOnly` trims the queue and the store
 * together.
 */
#include "app/canvas/ui/PaneConversations.hpp"

#include <algorithm>

namespace tolvan {

PaneConversations::PaneConversations(QObject* parent) : QObject(parent) {
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] { makeNext(); });
}

PaneConversations::~PaneConversations() = default;

QObject* PaneConversations::take(const std::string& key, const AgentRef& ref,
                                 std::shared_ptr<ConversationGrowthGate> gate) {
    if (auto found = made_.find(key); found != made_.end())
        return found->second;
    if (!maker_.make)
        return nullptr;
    // Asking again before its turn keeps the first request, with its place, ref and gate.
    if (std::none_of(waiting_.begin(), waiting_.end(),
                     [&](const Request& r) { return r.key == key; }))
        waiting_.push_back({key, ref, std::move(gate)});
    if (!frames_.isActive())
        frames_.start();
    return nullptr;
}

void PaneConversations::makeNext() {
    // With A and B waiting, the ticks go: make A, skip, make B, skip, stop.
    if (holdFrame_) {
        holdFrame_ = false;
        return;
    }
    if (waiting_.empty() || !maker_.make) {
        frames_.stop();
        return;
    }
    Request next = std::move(waiting_.front());
    waiting_.pop_front();
    // Parented here: handed to the views, a conversation without a parent would be theirs to
    // collect.
    QObject* made = maker_.make(this, next.gate);
    // The request has already left the queue, so after a null it is tried again only if `take` is
    // called again.
    if (!made)
        return;
    made->setProperty("machine", QString::fromStdString(next.ref.machine));
    made->setProperty("pane", QString::fromStdString(next.ref.pane));
    // Stored before `ready` goes out, so a handler that calls `take` finds it.
    made_[next.key] = made;
    holdFrame_ = true;
    emit ready(QString::fromStdString(next.key));
}

void PaneConversations::keepOnly(const std::set<std::string>& keys) {
    std::erase_if(waiting_, [&](const Request& r) { return !keys.contains(r.key); });
    for (auto it = made_.begin(); it != made_.end();) {
        if (keys.contains(it->first)) {
            ++it;
            continue;
        }
        // Later: the cell that showed it goes in the same pass of the views.
        it->second->deleteLater();
        it = made_.erase(it);
    }
}

void PaneConversations::fleetChanged(FleetProperty property) {
    if (!maker_.changed)
        return;
    for (auto& [key, conversation] : made_)
        maker_.changed(conversation, property);
}

} // namespace tolvan

#include "moc_PaneConversations.cpp"
