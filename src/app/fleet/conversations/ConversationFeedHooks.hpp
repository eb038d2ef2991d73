#pragma once
// The fleet's side of the conversation feeds: what the fleet tells them as machines link, lose
// their link, push conversations, start new lives of panes or change the set of agent panes.
// The feeds themselves are the conversation feature's (`ConversationFeeds`), which installs them
// in the fleet once; a fleet without them keeps only the selected pane's watch.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/FleetTypes.hpp"

#include <set>
#include <string>
#include <vector>

namespace tolvan {

struct ConversationPush;

class ConversationFeedHooks {
public:
    virtual ~ConversationFeedHooks() = default;
    /// The machine's new link is stored: every demanded pane of it is watched again.
    virtual void linkOpened(const std::string& machine) = 0;
    /// The machine's link is gone (already cleared): its demanded panes' conversations failed.
    virtual void linkLost(const std::string& machine) = 0;
    /// A conversation the machine's daemon pushed.
    virtual void pushed(const ConversationPush& push, const std::string& machine) = 0;
    /// The pane started a new life (a new pane, agent session or agent kind).
    virtual void paneRestarted(const AgentRef& ref) = 0;
    /// Every agent pane that is not a plain shell, after each rebuild of the pane index.
    virtual void agentPanes(const std::set<AgentRef>& panes) = 0;
    /// The machine left the fleet; `dropped` are the panes its snapshot showed.
    virtual void machineRemoved(const std::string& machine,
                                const std::vector<AgentRef>& dropped) = 0;
    /// Something the user did changed the pane's conversation (an answer went through): bring
    /// it up to date now.
    virtual void catchUp(const AgentRef& ref) = 0;
    /// The panes a view shows on screen now.
    virtual std::vector<AgentRef> visiblePanes() const = 0;
};

} // namespace tolvan
