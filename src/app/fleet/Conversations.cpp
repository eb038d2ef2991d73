#include "app/fleet/Conversations.hpp"

namespace tolvan {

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
        return;
    }
    if (found.log)
        found.log = ConversationLog(*transcript, found.log->epoch + 1, found.log->mode,
                                    found.log->capacity);
    else
        found.log = ConversationLog(*transcript, 0, ConversationLog::ToolMode::grouped, 400);
}

void Conversations::setLog(ConversationLog log, const AgentRef& ref) {
    Box& found = box(ref);
    found.loadFailed = false;
    found.log = std::move(log);
    ++changes_;
}

} // namespace tolvan
