#pragma once
// Decides where each hyper loop of a node starts and ends and which sides of the node its route
// runs along. Routes prefer to pass ports without edges, which weigh less than connected ones.

#include <cstdint>
#include <optional>
#include <vector>

namespace layout {

class SelfLoopHolder;
class SelfLoopPort;

class RoutingDirector {
public:
    /// Numbers the node's ports by list position (their ids), sorts every loop's ports by it,
    /// and sets every loop's end ports and occupied sides.
    void determineLoopRoutes(SelfLoopHolder& holder);

private:
    std::int64_t computeEdgePenalty(const SelfLoopHolder& holder, const SelfLoopPort& start,
                                    const SelfLoopPort& end);

    std::optional<std::vector<std::int64_t>> portPenalties;
};

} // namespace layout
