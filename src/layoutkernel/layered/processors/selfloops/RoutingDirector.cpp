/*
 * Picks the first and last port of a hyper loop's clockwise route, then marks the sides from one
 * to the other as occupied. determineLoopRoutes numbers the node's ports first, since the sorting,
 * the choice of ends and the penalties all work on these ids. Where the loop's shape allows
 * several routes, computeEdgePenalty weighs the ports that a stretch would pass. Loops without a
 * type or without ports are left alone.
 */
#include "layoutkernel/layered/processors/selfloops/RoutingDirector.hpp"

#include "layoutkernel/layered/processors/selfloops/PortRestorer.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include <algorithm>

namespace layout {

namespace {

std::int64_t indexOf(const SelfLoopPort& port) {
    return port.getLPort().id;
}

SelfLoopPort* smallestIndexOn(const SelfHyperLoop& loop, PortSide side) {
    const auto& ports = loop.getSLPortsBySide(side);
    auto it = std::min_element(ports.begin(), ports.end(),
                               [](auto* a, auto* b) { return indexOf(*a) < indexOf(*b); });
    return it == ports.end() ? nullptr : *it;
}

SelfLoopPort* largestIndexOn(const SelfHyperLoop& loop, PortSide side) {
    const auto& ports = loop.getSLPortsBySide(side);
    // The first of equal maxima, as a forward scan keeping strict improvements finds it.
    SelfLoopPort* best = nullptr;
    for (SelfLoopPort* p : ports)
        if (!best || indexOf(*p) > indexOf(*best))
            best = p;
    return best;
}

void setEnds(SelfHyperLoop& loop, SelfLoopPort* left, SelfLoopPort* right) {
    if (!left || !right)
        return;
    loop.setLeftmostPort(*left);
    loop.setRightmostPort(*right);
}

void computeOccupiedSides(SelfHyperLoop& loop) {
    SelfLoopPort* left = loop.getLeftmostPort();
    SelfLoopPort* right = loop.getRightmostPort();
    if (!left || !right)
        return;
    PortSide from = left->getLPort().side, to = right->getLPort().side;
    if (from == PortSide::UNDEFINED || to == PortSide::UNDEFINED)
        return;
    // With both ends on one side, the index order tells a route within that side from one that
    // leaves it and comes back.
    if (from == to && indexOf(*left) > indexOf(*right)) {
        // The route wraps around the whole node.
        for (PortSide s : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST})
            loop.addOccupiedPortSide(s);
        return;
    }
    // Steps clockwise, so a route from west to east marks west, north and east. UNDEFINED is ruled
    // out above because the walk stops only on reaching the last side.
    PortSide current = from;
    while (current != to) {
        loop.addOccupiedPortSide(current);
        current = layout::right(current);
    }
    loop.addOccupiedPortSide(to);
}

} // namespace

// Adds up the ports strictly between start and end, going clockwise, by means of running sums.
// Weights 1, 3, 1, 3 give the sums 1, 4, 5, 8. From port 0 to port 3 costs 5 - 1 = 4; from port 3
// to port 1 wraps past port 0 and costs 8 - 8 + 1 = 1. An index outside the list makes the cost 0.
std::int64_t RoutingDirector::computeEdgePenalty(const SelfLoopHolder& holder,
                                                 const SelfLoopPort& start,
                                                 const SelfLoopPort& end) {
    LNode* node = holder.getLNode();
    if (!portPenalties) {
        std::vector<std::int64_t> sums;
        std::int64_t sum = 0;
        if (node)
            for (const auto& port : node->ports) {
                sum += port->getDegree() > 0 ? 3 : 1;
                sums.push_back(sum);
            }
        portPenalties = std::move(sums);
    }
    const auto& p = *portPenalties;
    auto n = static_cast<std::int64_t>(p.size());
    std::int64_t s = indexOf(start), e = indexOf(end);
    if (n == 0 || s < 0 || s >= n || e < 0 || e >= n)
        return 0;
    std::int64_t c = e == 0 ? n - 1 : e - 1;
    auto at = [&](std::int64_t i) { return p[static_cast<std::size_t>(i)]; };
    return c < s ? at(n - 1) - at(s) + at(c) : at(c) - at(s);
}

void RoutingDirector::determineLoopRoutes(SelfLoopHolder& holder) {
    if (LNode* node = holder.getLNode())
        for (std::size_t i = 0; i < node->ports.size(); ++i)
            node->ports[i]->id = static_cast<std::int64_t>(i);

    // Needs the ids set above. The four-side case below relies on this order when it takes
    // successive entries as the ends of a gap.
    for (const auto& loop : holder.slHyperLoops)
        loop->sortSLPorts(
            [](const SelfLoopPort* a, const SelfLoopPort* b) { return indexOf(*a) < indexOf(*b); });

    for (const auto& loopRef : holder.slHyperLoops) {
        SelfHyperLoop& loop = *loopRef;
        if (!loop.selfLoopType || loop.slPorts.empty())
            continue;
        switch (*loop.selfLoopType) {
        case SelfLoopType::ONE_SIDE: {
            PortSide side = loop.slPorts.front()->getLPort().side;
            setEnds(loop, smallestIndexOn(loop, side), largestIndexOn(loop, side));
            break;
        }
        case SelfLoopType::TWO_SIDES_CORNER: {
            auto sides = PortRestorer::sortedTwoSideLoopPortSides(loop);
            if (sides.size() == 2)
                setEnds(loop, smallestIndexOn(loop, sides[0]), largestIndexOn(loop, sides[1]));
            break;
        }
        case SelfLoopType::TWO_SIDES_OPPOSING: {
            std::vector<PortSide> sides;
            for (const auto& [side, ports] : loop.getSLPortsBySide())
                sides.push_back(side);
            if (sides.size() != 2)
                break;
            SelfLoopPort* start1 = smallestIndexOn(loop, sides[0]);
            SelfLoopPort* end1 = largestIndexOn(loop, sides[1]);
            SelfLoopPort* start2 = smallestIndexOn(loop, sides[1]);
            SelfLoopPort* end2 = largestIndexOn(loop, sides[0]);
            if (!start1 || !end1 || !start2 || !end2)
                break;
            // For north and south, one route passes the east side and the other the west side; the
            // cheaper one wins, and a tie keeps the first.
            if (computeEdgePenalty(holder, *start2, *end2) <
                computeEdgePenalty(holder, *start1, *end1))
                setEnds(loop, start2, end2);
            else
                setEnds(loop, start1, end1);
            break;
        }
        case SelfLoopType::THREE_SIDES: {
            PortSide missing = PortSide::UNDEFINED;
            for (PortSide s : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST})
                if (!loop.hasSLPortsOnSide(s)) {
                    missing = s;
                    break;
                }
            if (missing == PortSide::UNDEFINED)
                break;
            // With south free, the route starts on west, passes north and ends on east.
            setEnds(loop, smallestIndexOn(loop, layout::right(missing)),
                    largestIndexOn(loop, layout::left(missing)));
            break;
        }
        case SelfLoopType::FOUR_SIDES: {
            // Leave out the gap between consecutive ports that is most expensive to pass.
            const auto& ports = loop.slPorts;
            std::size_t n = ports.size();
            std::size_t keptAfter = 0; // the kept gap ends at ports[keptAfter]
            // The gap from the last port back to the first is the initial choice; a later gap must
            // cost strictly more to replace it.
            std::int64_t best = computeEdgePenalty(holder, *ports[n - 1], *ports[0]);
            for (std::size_t i = 0; i + 1 < n; ++i) {
                std::int64_t penalty = computeEdgePenalty(holder, *ports[i], *ports[i + 1]);
                if (penalty > best) {
                    best = penalty;
                    keptAfter = i + 1;
                }
            }
            // With four ports and keptAfter = 2, the gap between ports[1] and ports[2] stays open:
            // the route starts at ports[2], wraps around and ends at ports[1].
            setEnds(loop, ports[keptAfter], ports[(keptAfter + n - 1) % n]);
            break;
        }
        }
        computeOccupiedSides(loop);
    }
    // The sums belong to this node's port list and would be wrong for the next holder.
    portPenalties.reset();
}

} // namespace layout
