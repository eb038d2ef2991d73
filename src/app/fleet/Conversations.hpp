#pragma once
// The fleet's cache of conversations: one box per pane with the pane's conversation log and
// whether loading it failed, and a counter of the logs stored, by which the conversation archive
// knows whether anything is new to save. A box, once made, lives as long as the cache, so views
// may keep a reference to their pane's box.
//
// Threads: main thread only.

#include "app/fleet/ConversationLog.hpp"
#include "app/fleet/FleetTypes.hpp"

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
    };

    /// The pane's box, made empty when absent.
    Box& box(const AgentRef& ref);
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
    /// Calls `observer` with the pane whenever a pane's log is stored, replaced or cleared, until
    /// the returned token is forgotten: the views of a pane redraw from its box.
    std::size_t observe(std::function<void(const AgentRef&)> observer);
    void forget(std::size_t token);

private:
    void changed(const AgentRef& ref);
    std::map<std::size_t, std::function<void(const AgentRef&)>> observers_;
    std::size_t nextToken_ = 0;
    std::map<AgentRef, Box> boxes_;
    std::int64_t changes_ = 0;
};

} // namespace tolvan
