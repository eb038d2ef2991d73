#pragma once
// Who a screenshot review can go to: the launched agents with a session on the page's machine (on
// every machine when the page names none), each with its space; and the one preselected: the
// agent the page came from (still offered or not), else the selected agent when it is offered,
// else the first offered.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/FleetTypes.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/commands/ReviewTarget.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

struct ReviewRecipient {
    AgentRef ref;
    std::string title;
    /// The label of the agent's space; empty when it has none.
    std::string space;
    ReviewTarget target;
    bool operator==(const ReviewRecipient&) const = default;
    /// The menu's text: the title, and " · " with the space when there is one.
    std::string menuText() const;
};

/// The machines in the fleet's order, each with its snapshot when it has one.
using RecipientMachines = std::vector<std::pair<std::string, const MachineSnapshot*>>;

std::vector<ReviewRecipient> reviewRecipients(const RecipientMachines& machines,
                                              const std::optional<std::string>& machine);

std::optional<ReviewRecipient> defaultRecipient(const std::vector<ReviewRecipient>& offered,
                                                const std::optional<AgentRef>& from,
                                                const std::optional<ReviewTarget>& sourceTarget,
                                                const std::optional<AgentRef>& selectedAgent,
                                                const std::optional<std::string>& machine);

} // namespace tolvan
