/*
 * Gives each hidden self-loop port a side chosen by the node's distribution strategy and leaves
 * the other ports where they are. NORTH puts all of them on one side, NORTH_SOUTH balances two
 * sides loop by loop, and EQUALLY takes the loops from largest to smallest through a fixed table
 * of sides and corners. A missing node or an unset option falls back to NORTH.
 */
#include "layoutkernel/layered/processors/selfloops/PortSideAssigner.hpp"

#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace layout {

namespace {

void assignHidden(const std::vector<SelfLoopPort*>& ports, PortSide side) {
    for (SelfLoopPort* port : ports)
        if (port->isHidden())
            port->getLPort().setSide(side);
}

std::size_t hiddenCount(const SelfHyperLoop& loop) {
    return static_cast<std::size_t>(
        std::count_if(loop.slPorts.begin(), loop.slPorts.end(),
                      [](const SelfLoopPort* p) { return p->isHidden(); }));
}

// Loops of equal size alternate around the node: first whole sides, then corners.
constexpr std::array<std::pair<PortSide, PortSide>, 8> equallyPatterns{{
    {PortSide::NORTH, PortSide::NORTH},
    {PortSide::SOUTH, PortSide::SOUTH},
    {PortSide::EAST, PortSide::EAST},
    {PortSide::WEST, PortSide::WEST},
    {PortSide::WEST, PortSide::NORTH},
    {PortSide::NORTH, PortSide::EAST},
    {PortSide::SOUTH, PortSide::WEST},
    {PortSide::EAST, PortSide::SOUTH},
}};

void assignEqually(SelfLoopHolder& holder) {
    std::vector<SelfHyperLoop*> loops;
    for (const auto& loop : holder.slHyperLoops)
        loops.push_back(loop.get());
    // Larger loops choose first and so get the whole sides; loops of equal size keep the holder's
    // order. From the ninth loop on, the table starts again at north.
    std::stable_sort(loops.begin(), loops.end(),
                     [](const SelfHyperLoop* a, const SelfHyperLoop* b) {
                         return a->slPorts.size() > b->slPorts.size();
                     });
    for (std::size_t i = 0; i < loops.size(); ++i) {
        auto [first, second] = equallyPatterns[i % equallyPatterns.size()];
        std::vector<SelfLoopPort*> ports = loops[i]->slPorts;
        if (first != second)
            std::stable_sort(ports.begin(), ports.end(),
                             [](const SelfLoopPort* a, const SelfLoopPort* b) {
                                 return a->getLPort().getNetFlow() < b->getLPort().getNetFlow();
                             });
        // All ports count towards the halves, hidden or not. A corner loop with three ports has
        // the one with the lowest net flow in the first side's half and the other two in the
        // second's.
        std::size_t half = ports.size() / 2;
        for (std::size_t p = 0; p < ports.size(); ++p)
            if (ports[p]->isHidden())
                ports[p]->getLPort().setSide(p < half ? first : second);
    }
}

} // namespace

void PortSideAssigner::assignPortSides(SelfLoopHolder& holder) const {
    LNode* node = holder.getLNode();
    SelfLoopDistributionStrategy strategy = SelfLoopDistributionStrategy::NORTH;
    if (node)
        strategy = node->getProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_DISTRIBUTION)
                       .value_or(SelfLoopDistributionStrategy::NORTH);
    switch (strategy) {
    case SelfLoopDistributionStrategy::NORTH:
        for (const auto& loop : holder.slHyperLoops)
            assignHidden(loop->slPorts, PortSide::NORTH);
        break;
    case SelfLoopDistributionStrategy::NORTH_SOUTH: {
        // Balances by hidden ports, not by loops, and a tie goes north. Loops with 3, 1, 1 and 2
        // hidden ports go north, south, south, south: the totals run 3:0, 3:1, 3:2, 3:4.
        std::size_t north = 0, south = 0;
        for (const auto& loop : holder.slHyperLoops) {
            std::size_t count = hiddenCount(*loop);
            if (south < north) {
                assignHidden(loop->slPorts, PortSide::SOUTH);
                south += count;
            } else {
                assignHidden(loop->slPorts, PortSide::NORTH);
                north += count;
            }
        }
        break;
    }
    case SelfLoopDistributionStrategy::EQUALLY:
        assignEqually(holder);
        break;
    }
}

} // namespace layout
