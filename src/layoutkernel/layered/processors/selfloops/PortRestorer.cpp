/*
 * Collects the hidden ports of a node's self loops in buckets, one for the start, middle and end
 * of each side, then merges these buckets with the ports still on the node. The loops are first
 * grouped by type; the process methods then fill the buckets through addToTargetArea, and
 * rebuildPortList writes the merged list. Buckets grow at their front or back, so the order of the
 * process calls decides which loop lies nearest a corner. The hidden flags steer both filling and
 * merging and are cleared only afterwards.
 */
#include "layoutkernel/layered/processors/selfloops/PortRestorer.hpp"

#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

constexpr std::array<PortSide, 5> allSides{PortSide::UNDEFINED, PortSide::NORTH, PortSide::EAST,
                                           PortSide::SOUTH, PortSide::WEST};

// Sorts a copy, so the loop's own order stays as it is; ports of equal net flow keep that order.
std::vector<SelfLoopPort*> sortedByNetFlow(const SelfHyperLoop& loop) {
    std::vector<SelfLoopPort*> ports = loop.slPorts;
    std::stable_sort(ports.begin(), ports.end(), [](const SelfLoopPort* a, const SelfLoopPort* b) {
        return a->getSLNetFlow() < b->getSLNetFlow();
    });
    return ports;
}

// Whether the port's north/south dummy carries the port's edges on the given side of the dummy.
bool connectedTowards(const LPort& port, PortSide side) {
    LNode* dummy = elementIn<LNode>(valueOf(port, InternalProperties::PORT_DUMMY));
    if (!dummy)
        return false;
    for (const auto& dummyPort : dummy->ports)
        if (elementIn<LPort>(valueOf(*dummyPort, InternalProperties::ORIGIN)) == &port &&
            dummyPort->getDegree() > 0 && dummyPort->side == side)
            return true;
    return false;
}

} // namespace

std::vector<PortSide> PortRestorer::sortedTwoSideLoopPortSides(const SelfHyperLoop& loop) {
    std::vector<PortSide> sides;
    if (loop.slPortsBySide)
        for (const auto& [side, ports] : *loop.slPortsBySide)
            sides.push_back(side);
    std::sort(sides.begin(), sides.end(),
              [](PortSide a, PortSide b) { return ordinal(a) < ordinal(b); });
    // The clockwise order wraps here: a loop on north and west starts on west, so its ports meet
    // at the corner between west's end and north's start.
    if (sides.size() == 2 && sides[0] == PortSide::NORTH && sides[1] == PortSide::WEST)
        std::swap(sides[0], sides[1]);
    return sides;
}

std::vector<SelfLoopPort*>& PortRestorer::area(PortSide side, PortSideArea a) {
    return targetAreas[static_cast<std::size_t>(ordinal(side))][static_cast<std::size_t>(a)];
}

// Takes just the hidden ports, reverses them and inserts them as one block. With p1, p2, p3 of
// which p2 is not hidden, prepending to [q] gives [p3, p1, q] and appending gives [q, p3, p1].
void PortRestorer::addToTargetArea(const std::vector<SelfLoopPort*>& ports, PortSide side,
                                   PortSideArea a, Mode mode) {
    std::vector<SelfLoopPort*> hidden;
    for (SelfLoopPort* port : ports)
        if (port->isHidden())
            hidden.push_back(port);
    std::reverse(hidden.begin(), hidden.end());
    auto& list = area(side, a);
    list.insert(mode == Mode::APPEND ? list.end() : list.begin(), hidden.begin(), hidden.end());
}

// Stacked loops nest because each later loop is put around the earlier ones. Loops A and B with
// two hidden ports each, numbered by net flow, give [b1, a1, a2, b2]; REVERSE_STACKED gives [a1,
// b1, b2, a2] and SEQUENCED gives [a2, a1, b2, b1].
void PortRestorer::processOneSideLoops(SelfLoopOrderingStrategy ordering) {
    std::vector<SelfHyperLoop*> loops = slLoopsByType[SelfLoopType::ONE_SIDE];
    if (ordering == SelfLoopOrderingStrategy::REVERSE_STACKED)
        std::reverse(loops.begin(), loops.end());
    for (SelfHyperLoop* loop : loops) {
        if (loop->slPorts.empty())
            continue;
        PortSide side = loop->slPorts.front()->getLPort().side;
        std::vector<SelfLoopPort*> sorted = sortedByNetFlow(*loop);
        if (ordering == SelfLoopOrderingStrategy::SEQUENCED) {
            addToTargetArea(sorted, side, PortSideArea::MIDDLE, Mode::APPEND);
            continue;
        }
        // Split where the targets begin, unless that leaves one half without ports.
        std::size_t n = sorted.size();
        // Net flows of -1, -1, 1, 1 split at index 2; without a positive net flow the count alone
        // decides.
        std::size_t split = n / 2;
        for (std::size_t i = 0; i < n; ++i)
            if (sorted[i]->getSLNetFlow() > 0) {
                if (i >= 1 && i + 2 <= n)
                    split = i;
                break;
            }
        auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(split);
        addToTargetArea({sorted.begin(), middle}, side, PortSideArea::MIDDLE, Mode::PREPEND);
        addToTargetArea({middle, sorted.end()}, side, PortSideArea::MIDDLE, Mode::APPEND);
    }
}

// Prepending on the first side and appending on the second both move away from the corner as more
// loops arrive, so a loop handled earlier lies closer to it, inside the later ones.
void PortRestorer::processTwoSideLoops(SelfLoopType type) {
    for (SelfHyperLoop* loop : slLoopsByType[type]) {
        std::vector<PortSide> sides = sortedTwoSideLoopPortSides(*loop);
        if (sides.size() != 2)
            continue;
        addToTargetArea(loop->getSLPortsBySide(sides[0]), sides[0], PortSideArea::END,
                        Mode::PREPEND);
        addToTargetArea(loop->getSLPortsBySide(sides[1]), sides[1], PortSideArea::START,
                        Mode::APPEND);
    }
}

void PortRestorer::processThreeSideLoops() {
    for (SelfHyperLoop* loop : slLoopsByType[SelfLoopType::THREE_SIDES]) {
        // The sides in clockwise order, starting after the side without ports.
        PortSide missing = !loop->hasSLPortsOnSide(PortSide::NORTH)   ? PortSide::NORTH
                           : !loop->hasSLPortsOnSide(PortSide::EAST)  ? PortSide::EAST
                           : !loop->hasSLPortsOnSide(PortSide::SOUTH) ? PortSide::SOUTH
                                                                      : PortSide::WEST;
        // With north free, s0 is east, s1 south and s2 west: east's ports go to its end and west's
        // to its start, next to the two lower corners.
        PortSide s0 = right(missing), s1 = right(s0), s2 = right(s1);
        addToTargetArea(loop->getSLPortsBySide(s0), s0, PortSideArea::END, Mode::PREPEND);
        addToTargetArea(loop->getSLPortsBySide(s1), s1, PortSideArea::MIDDLE, Mode::APPEND);
        addToTargetArea(loop->getSLPortsBySide(s2), s2, PortSideArea::START, Mode::APPEND);
    }
}

void PortRestorer::processFourSideLoops() {
    for (SelfHyperLoop* loop : slLoopsByType[SelfLoopType::FOUR_SIDES])
        for (PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST})
            addToTargetArea(loop->getSLPortsBySide(side), side, PortSideArea::MIDDLE, Mode::APPEND);
}

void PortRestorer::rebuildPortList(SelfLoopHolder& holder) {
    LNode* node = holder.getLNode();
    if (!node)
        return;
    std::vector<LPortRef> resident = node->ports;
    node->ports.clear();
    std::size_t cursor = 0;
    // Stops at the first port that fails the condition and never looks past it, so the merge needs
    // the resident ports grouped as north, east, south, west.
    auto takeWhile = [&](auto condition) {
        while (cursor < resident.size() && condition(*resident[cursor]))
            node->ports.push_back(resident[cursor++]);
    };
    auto onSide = [](PortSide side) { return [side](const LPort& p) { return p.side == side; }; };
    auto rejoin = [&](PortSide side, PortSideArea a) {
        for (SelfLoopPort* port : area(side, a))
            port->getLPort().setNode(node);
    };

    rejoin(PortSide::NORTH, PortSideArea::START);
    // Leading residents whose dummy has edges to the west go before the middle loops, the rest of
    // north after them. Residents n1 (west) and n2 with a middle port m give n1, m, n2.
    takeWhile([](const LPort& p) {
        return p.side == PortSide::NORTH && connectedTowards(p, PortSide::WEST);
    });
    rejoin(PortSide::NORTH, PortSideArea::MIDDLE);
    takeWhile(onSide(PortSide::NORTH));
    rejoin(PortSide::NORTH, PortSideArea::END);

    rejoin(PortSide::EAST, PortSideArea::START);
    // The list runs clockwise, down the east side and up the west side. Middle ports come before
    // east's residents but after west's, which puts them above the residents on both sides.
    rejoin(PortSide::EAST, PortSideArea::MIDDLE);
    takeWhile(onSide(PortSide::EAST));
    rejoin(PortSide::EAST, PortSideArea::END);

    rejoin(PortSide::SOUTH, PortSideArea::START);
    takeWhile([](const LPort& p) {
        return p.side == PortSide::SOUTH && connectedTowards(p, PortSide::EAST);
    });
    rejoin(PortSide::SOUTH, PortSideArea::MIDDLE);
    takeWhile(onSide(PortSide::SOUTH));
    rejoin(PortSide::SOUTH, PortSideArea::END);

    rejoin(PortSide::WEST, PortSideArea::START);
    takeWhile(onSide(PortSide::WEST));
    rejoin(PortSide::WEST, PortSideArea::MIDDLE);
    rejoin(PortSide::WEST, PortSideArea::END);

    // A list that was not grouped by side, or a port left on side UNDEFINED, would otherwise
    // lose the rest of the resident ports: they keep their order at the end.
    while (cursor < resident.size())
        node->ports.push_back(resident[cursor++]);
    // Hidden ports of loops without a type found no area; they rejoin the node all the same.
    for (const auto& port : holder.slPortsList)
        if (port->isHidden() && port->getLPort().getNode() != node)
            port->getLPort().setNode(node);
}

void PortRestorer::restorePorts(SelfLoopHolder& holder, IDavProgressMonitor&) {
    for (auto& areas : targetAreas)
        for (auto& list : areas)
            list.clear();
    for (const auto& loop : holder.slHyperLoops)
        if (loop->selfLoopType)
            slLoopsByType[*loop->selfLoopType].push_back(loop.get());

    SelfLoopOrderingStrategy ordering = SelfLoopOrderingStrategy::STACKED;
    if (LNode* node = holder.getLNode())
        ordering = node->getProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_ORDERING)
                       .value_or(SelfLoopOrderingStrategy::STACKED);

    // Corner loops come before three-side loops and opposing ones come last, so at a shared corner
    // the corner loops lie innermost and the opposing ones outermost.
    processOneSideLoops(ordering);
    processTwoSideLoops(SelfLoopType::TWO_SIDES_CORNER);
    processThreeSideLoops();
    processFourSideLoops();
    processTwoSideLoops(SelfLoopType::TWO_SIDES_OPPOSING);

    rebuildPortList(holder);

    // Must follow the merge, because the last loop of rebuildPortList finds ports that got no area
    // by their hidden flag.
    for (PortSide side : allSides)
        for (auto& list : targetAreas[static_cast<std::size_t>(ordinal(side))])
            for (SelfLoopPort* port : list)
                port->setHidden(false);
    for (const auto& port : holder.slPortsList)
        port->setHidden(false);
    holder.setPortsHidden(false);
    // The next call adds to this map without clearing it first, so loops left here would be
    // handled again.
    slLoopsByType.clear();
}

} // namespace layout
