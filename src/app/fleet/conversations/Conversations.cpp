/*
 * Keeps one box per pane and tells the observers when a box changes. The writers finish with the
 * box before they call changed(), so an observer that reads the pane back sees the new state. A
 * write through setTranscript() or setLog() also clears the load-failure flag and raises the box's
 * revision.
 */
#include "app/fleet/conversations/Conversations.hpp"

namespace tolvan {

Conversations::Box& Conversations::box(const AgentRef& ref) {
    return boxes_[ref];
}

std::optional<Transcript> Conversations::transcript(const AgentRef& ref) {
    // box() makes a missing box, so asking for an unknown pane leaves an empty one behind; find()
    // does not.
    const Box& found = box(ref);
    if (!found.log)
        return std::nullopt;
    return found.log->transcript();
}

void Conversations::setTranscript(const std::optional<Transcript>& transcript,
                                  const AgentRef& ref) {
    Box& found = box(ref);
    found.loadFailed = false;
    ++found.revision;
    if (!transcript) {
        found.log.reset();
        changed(ref);
        return;
    }
    // A log at epoch 4 gives way to one at epoch 5, with its mode and capacity carried over.
    if (found.log)
        found.log = ConversationLog(*transcript, found.log->epoch + 1, found.log->mode,
                                    found.log->capacity);
    else
        found.log = ConversationLog(*transcript, 0, ConversationLog::ToolMode::grouped, 400);
    changed(ref);
}

void Conversations::setLog(ConversationLog log, const AgentRef& ref) {
    Box& found = box(ref);
    found.loadFailed = false;
    found.log = std::move(log);
    ++found.revision;
    ++changes_;
    changed(ref);
}

void Conversations::setLoadFailed(const AgentRef& ref, bool failed) {
    Box& found = box(ref);
    if (found.loadFailed == failed)
        return;
    found.loadFailed = failed;
    changed(ref);
}

std::int64_t Conversations::addObserver(Observer observer) {
    std::int64_t id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void Conversations::changed(const AgentRef& ref) {
    // A copy: an observer may remove itself while it is told.
    std::map<std::int64_t, Observer> observers = observers_;
    for (const auto& [id, observer] : observers)
        observer(ref);
}

} // namespace tolvan
