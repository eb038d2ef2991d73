#pragma once
// Gives every hyper loop of a node a routing slot on each side it runs along, so that a loop runs
// outside the loops whose ports it encloses, crossing loops do not share a track, and loops whose
// label blocks overlap keep apart. Slot 0 is the track nearest to the node.

#include "layoutkernel/layered/routing/HyperEdgeSegment.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace layout {

class SelfLoopHolder;

class RoutingSlotAssigner {
public:
    /// Needs the loop routes of RoutingDirector and placed label blocks; sets the blocks' ids,
    /// the loops' slots and the holder's slot counts.
    void assignRoutingSlots(SelfLoopHolder& holder);

private:
    // Per loop of the node, in holder order: its segment and the ports its route passes.
    std::vector<std::unique_ptr<HyperEdgeSegment>> hyperEdgeSegments;
    std::vector<std::optional<std::vector<bool>>> slLoopActivityOverPorts;
};

} // namespace layout
