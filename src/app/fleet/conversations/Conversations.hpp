#pragma once
// The fleet's cache of conversations: one box per pane with the pane's conversation log and
// whether loading it failed, and a counter of the logs stored, by which the conversation archive
// knows whether anything is new to save (and each box's own, by which it knows which panes). A box,
// once made, lives as long as the cache, so views may keep a reference to their pane's box.
// Observers hear of every stored log and of every change of a box's load-failure flag.
//
// Threads: main thread only.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace tolvan {

class Conversations {
public:
    struct Box {
        std::optional<ConversationLog> log;
        bool loadFailed = false;
        /// Raised whenever the log is replaced or cleared: equal numbers, the same log.
        std::int64_t revision = 0;
    };

    /// The pane's box, made empty when absent.
    Box& box(const AgentRef& ref);
    /// The pane's box when it has one; nothing made.
    const Box* find(const AgentRef& ref) const {
        auto found = boxes_.find(ref);
        return found == boxes_.end() ? nullptr : &found->second;
    }
    /// The pane's conversation as a transcript; nothing without a log.
    std::optional<Transcript> transcript(const AgentRef& ref);
    /// Replaces the pane's log with one made from the transcript (the next epoch, the old mode
    /// and capacity; epoch 0, grouped and 400 for a pane without one), or clears it. Not counted
    /// as a change.
    void setTranscript(const std::optional<Transcript>& transcript, const AgentRef& ref);
    /// Stores a finished log for the pane and counts the change.
    void setLog(ConversationLog log, const AgentRef& ref);
    /// How many logs were stored with setLog.
    std::int64_t changes() const { return changes_; }
    /// Sets the box's load-failure flag; observers hear only of a change.
    void setLoadFailed(const AgentRef& ref, bool failed);

    /// Hears the pane of every log written (always) and of every changed load-failure flag; the
    /// returned number removes it.
    using Observer = std::function<void(const AgentRef&)>;
    std::int64_t addObserver(Observer observer);
    void removeObserver(std::int64_t id) { observers_.erase(id); }

private:
    void changed(const AgentRef& ref);

    std::map<AgentRef, Box> boxes_;
    std::int64_t changes_ = 0;
    std::map<std::int64_t, Observer> observers_;
    std::int64_t nextObserver_ = 0;
};

} // namespace tolvan
