/*
 * Keeps one conversation log per pane and tells the registered observers after each store,
 * replacement or clearing, when the box already holds its new state.
 */
#include "app/fleet/Conversations.hpp"

namespace tolvan {

// Any look-up makes the box, even the one in transcript(). References to it stay valid because a
// std::map does not move its elements when others are added.
Conversations::Box& Conversations::box(const AgentRef& ref) {
    return boxes_[ref];
}

std::optional<Transcript> Conversations::transcript(const AgentRef& ref) {
    const Box& found = box(ref);
    if (!found.log)
        return std::nullopt;
    return found.log->transcript();
}

void Conversations::setTranscript(const std::optional<Transcript>& transcript,
                                  const AgentRef& ref) {
    Box& found = box(ref);
    found.loadFailed = false;
    if (!transcript) {
        found.log.reset();
        changed(ref);
        return;
    }
    // A log at epoch 3 is replaced by one at epoch 4, so what was built from the old log can be
    // told apart from the new.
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
    ++changes_;
    changed(ref);
}

std::size_t Conversations::observe(std::function<void(const AgentRef&)> observer) {
    observers_[++nextToken_] = std::move(observer);
    return nextToken_;
}

void Conversations::forget(std::size_t token) {
    observers_.erase(token);
}

void Conversations::changed(const AgentRef& ref) {
    // An observer may forget itself while it is told.
    auto observers = observers_;
    // The copy keeps the loop valid, and the check skips an observer that an earlier one forgot in
    // this same round.
    for (const auto& [token, observer] : observers)
        if (observers_.contains(token))
            observer(ref);
}

} // namespace tolvan
