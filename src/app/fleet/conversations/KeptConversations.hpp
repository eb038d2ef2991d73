#pragma once
// What the conversation feature keeps of the panes' conversations across launches, held by the
// fleet because the fleet records when a pane's conversation is shown: the archive's folder once
// it is open, the remembered row heights, when each pane was last shown, and the saver's ticks.
// The archive and its saver are the conversation feature's (`ConversationController`).

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/conversations/RowHeightStore.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct KeptConversations {
    /// The archive's folder once the archive is open (once, at launch); nothing before.
    std::optional<std::string> archiveFolder;
    /// The remembered heights of conversation rows, by text style.
    RowHeightStore rowHeights;
    /// When each pane's conversation was last shown; the archive keeps the newest 30.
    std::map<AgentRef, Date> shownAt;
    /// What each pane's file holds, as far as this run wrote or read it: the box's revision and
    /// the heights. A save writes only the panes that differ from it.
    struct Written {
        std::int64_t revision = 0;
        std::vector<RowHeightStore::Saved> heights;
    };
    std::map<AgentRef, Written> written;
    /// How often the saver looks for changed conversations.
    double saveInterval = 60;
    /// The conversation changes the saver last saw; -1 before its first tick.
    std::int64_t savedChanges = -1;
    /// Raised to stop the running saver.
    long saver = 0;
};

} // namespace tolvan
