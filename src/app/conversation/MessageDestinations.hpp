#pragma once
// The other agents a message's text can be handed to: every agent of the fleet in its order but
// the pane's own and the plain shells, named by their title and space.

#include "app/fleet/Fleet.hpp"

#include <string>
#include <vector>

namespace tolvan {

struct MessageDestination {
    AgentRef id;
    /// The agent's title, " · " and its space's name.
    std::string name;
    bool operator==(const MessageDestination&) const = default;
};

namespace MessageDestinations {
std::vector<MessageDestination> of(const Fleet& fleet, const AgentRef& own);
/// Puts the text into the destination's composer below what it holds; shows that pane only
/// while the home screen is up (the settings and the overview stay).
void send(Fleet& fleet, const AgentRef& destination, const std::string& text);
} // namespace MessageDestinations

} // namespace tolvan
