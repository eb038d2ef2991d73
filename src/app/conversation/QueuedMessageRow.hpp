#pragma once
// The line under a message the daemon has not delivered yet: "Queued" while it waits, and "Send
// now" while it is held for the end of the agent's turn.

#include "app/fleet/conversations/FleetMessages.hpp"

#include <optional>

namespace tolvan {

struct QueuedMessageRow {
    bool queued = false;
    bool sendNow = false;
    bool operator==(const QueuedMessageRow&) const = default;

    static QueuedMessageRow of(const std::optional<CommandReply::Status>& status);
};

} // namespace tolvan
