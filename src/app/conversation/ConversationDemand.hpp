#pragma once
// How much the app wants a pane's conversation, and the holder through which a view says so.
// A view of a pane's conversation keeps one `ConversationDemandHolder`: while it shows a pane it
// registers visible demand (on screen) or hidden demand (off screen) with the pane's feed, under
// an identity of its own, and releases it when it shows another pane or goes away. A change
// registers the new demand before it releases the old, so a pane shown on and off screen in turn
// never drops to no demand in between. Background demand for every agent pane is the feeds' own.
//
// Threads: main thread only.

#include "app/fleet/FleetTypes.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tolvan {

class Fleet;
class ConversationFeeds;

/// hidden < synced < visible. Hidden demand keeps a pane's holder counted without feeding it.
enum class ConversationDemand { hidden = 0, synced = 1, visible = 2 };

/// Synced or visible: the pane's conversation is kept current.
inline bool feeds(std::optional<ConversationDemand> demand) {
    return demand && *demand != ConversationDemand::hidden;
}

class ConversationDemandHolder {
public:
    /// Registers nothing until `show`; while the fleet has no feeds every call only records the
    /// pane. The feeds are looked up at each registration: a window's views are made before
    /// the app installs them.
    explicit ConversationDemandHolder(Fleet& fleet);
    ~ConversationDemandHolder();
    ConversationDemandHolder(const ConversationDemandHolder&) = delete;
    ConversationDemandHolder& operator=(const ConversationDemandHolder&) = delete;

    /// The pane shown (nothing: none) and whether it is on screen. The same pane and flag again
    /// change nothing; anything else registers anew under a new identity, then releases the old.
    void show(const std::optional<AgentRef>& ref, bool onScreen);
    void release() { show(std::nullopt, false); }

    const std::optional<AgentRef>& pane() const { return ref_; }
    bool onScreen() const { return onScreen_; }

private:
    Fleet& fleet_;
    /// The feeds the current registration went to, which its release goes back to.
    std::weak_ptr<ConversationFeeds> feeds_;
    std::optional<AgentRef> ref_;
    bool onScreen_ = false;
    std::string holder_;
};

} // namespace tolvan
