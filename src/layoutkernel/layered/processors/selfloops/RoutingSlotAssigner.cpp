/*
 * Works out which ports each loop's route passes, compares the loops in pairs to build a
 * dependency graph of segments, and numbers that graph into raw slots. The raw slots then give the
 * order in which the last pass packs the loops onto tracks, side by side. Loops, segments and
 * activity vectors share one index. Port ids must equal the ports' positions in node->ports when
 * this runs.
 */
#include "layoutkernel/layered/processors/selfloops/RoutingSlotAssigner.hpp"

#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"
#include "layoutkernel/layered/routing/OrthogonalRoutingGenerator.hpp"

#include <algorithm>
#include <deque>

namespace layout {

namespace {

// Only the x ranges are compared, and the bounds are inclusive, so blocks that merely touch also
// overlap: x 0 with width 10 against x 10 gives true. Blocks on the east or west side never clash
// here.
bool labelsOverlap(SelfHyperLoopLabels& a, SelfHyperLoopLabels& b) {
    if (a.side != b.side || a.side == PortSide::EAST || a.side == PortSide::WEST)
        return false;
    double x1 = a.position.x, w1 = a.size.x, x2 = b.position.x, w2 = b.size.x;
    return x1 <= x2 + w2 && x2 <= x1 + w1;
}

bool validIndex(std::int64_t index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

} // namespace

void RoutingSlotAssigner::assignRoutingSlots(SelfLoopHolder& holder) {
    LNode* node = holder.getLNode();
    if (!node)
        return;
    const auto& loops = holder.slHyperLoops;
    const std::size_t portCount = node->ports.size();

    // Label blocks and which of them overlap.
    std::size_t blocks = 0;
    // The ids run without gaps over the labelled loops, because they index both overlaps and
    // labelSlots.
    for (const auto& loop : loops)
        if (loop->slLabels)
            loop->slLabels->id = static_cast<std::int64_t>(blocks++);
    std::vector<std::vector<bool>> overlaps(blocks, std::vector<bool>(blocks, false));
    for (std::size_t i = 0; i < loops.size(); ++i)
        for (std::size_t j = i + 1; j < loops.size(); ++j) {
            SelfHyperLoopLabels* a = loops[i]->slLabels.get();
            SelfHyperLoopLabels* b = loops[j]->slLabels.get();
            if (!a || !b)
                continue;
            bool overlap = labelsOverlap(*a, *b);
            overlaps[static_cast<std::size_t>(a->id)][static_cast<std::size_t>(b->id)] = overlap;
            overlaps[static_cast<std::size_t>(b->id)][static_cast<std::size_t>(a->id)] = overlap;
        }

    for (std::size_t i = 0; i < loops.size(); ++i)
        hyperEdgeSegments.push_back(std::make_unique<HyperEdgeSegment>());

    // Activity: the ports from the leftmost port forward, wrapping around, to the rightmost.
    slLoopActivityOverPorts.assign(loops.size(), std::nullopt);
    for (std::size_t i = 0; i < loops.size(); ++i) {
        SelfLoopPort* left = loops[i]->leftmostPort;
        SelfLoopPort* right = loops[i]->rightmostPort;
        // A loop without usable end ports keeps an empty activity: it encloses nothing below, and
        // on a side that has ports it keeps its raw slot.
        if (!left || !right || !validIndex(left->getLPort().id, portCount) ||
            !validIndex(right->getLPort().id, portCount))
            continue;
        std::vector<bool> active(portCount, false);
        auto at = static_cast<std::size_t>(left->getLPort().id);
        auto end = static_cast<std::size_t>(right->getLPort().id);
        // With 6 ports, left 4 and right 1, this marks 4, 5, 0 and 1. Both ends were checked to be
        // in range, so the walk is sure to meet end.
        while (true) {
            active[at] = true;
            if (at == end)
                break;
            at = (at + 1) % portCount;
        }
        slLoopActivityOverPorts[i] = std::move(active);
    }

    // Dependencies: the loop that encloses more of the other runs outside.
    auto portsInside = [&](const SelfHyperLoop& loop, std::size_t other) {
        const auto& activity = slLoopActivityOverPorts[other];
        if (!activity)
            return std::int64_t{0};
        return static_cast<std::int64_t>(
            std::count_if(loop.slPorts.begin(), loop.slPorts.end(), [&](const SelfLoopPort* p) {
                return validIndex(p->getLPort().id, portCount) &&
                       (*activity)[static_cast<std::size_t>(p->getLPort().id)];
            }));
    };
    for (std::size_t a = 0; a < loops.size(); ++a)
        for (std::size_t b = a + 1; b < loops.size(); ++b) {
            HyperEdgeSegment& segA = *hyperEdgeSegments[a];
            HyperEdgeSegment& segB = *hyperEdgeSegments[b];
            std::int64_t nA = portsInside(*loops[a], b);
            std::int64_t nB = portsInside(*loops[b], a);
            // The segment passed first ends up further out. If loop a has ports 0 and 3 and loop b
            // has ports 1 and 2, then nA is 0 and nB is 2, so a depends on b with weight 2; b gets
            // raw slot 0 and a gets 1.
            if (nA < nB) {
                HyperEdgeSegmentDependency::createAndAddRegular(segA, segB, nB - nA);
            } else if (nB < nA) {
                HyperEdgeSegmentDependency::createAndAddRegular(segB, segA, nA - nB);
            } else {
                // Equal counts above zero mean that the routes interleave: ports 0 and 2 against 1
                // and 3 give 1 and 1. Equal counts of zero leave the pair independent unless their
                // labels clash.
                bool crossing = nA > 0;
                SelfHyperLoopLabels* la = loops[a]->slLabels.get();
                SelfHyperLoopLabels* lb = loops[b]->slLabels.get();
                bool labelClash =
                    !crossing && la && lb &&
                    overlaps[static_cast<std::size_t>(la->id)][static_cast<std::size_t>(lb->id)];
                if (crossing || labelClash) {
                    // Either loop may run outside, but they must not share a raw slot, so the pair
                    // gets a dependency in both directions.
                    HyperEdgeSegmentDependency::createAndAddRegular(segA, segB, 0);
                    HyperEdgeSegmentDependency::createAndAddRegular(segB, segA, 0);
                }
            }
        }
    // The numbering below needs a graph without cycles: a segment on a cycle would never reach
    // outDepWeight 0 and so would never be queued.
    OrthogonalRoutingGenerator::breakNonCriticalCycles(hyperEdgeSegments);

    // Raw slots, numbered from the innermost loops outwards.
    std::deque<HyperEdgeSegment*> queue;
    for (const auto& segment : hyperEdgeSegments) {
        segment->inDepWeight = static_cast<std::int64_t>(segment->incomingSegmentDeps.size());
        segment->outDepWeight = static_cast<std::int64_t>(segment->outgoingSegmentDeps.size());
        if (segment->outDepWeight == 0) {
            segment->routingSlot = 0;
            queue.push_back(segment.get());
        }
    }
    while (!queue.empty()) {
        HyperEdgeSegment* q = queue.front();
        queue.pop_front();
        for (const auto& dependency : q->incomingSegmentDeps) {
            HyperEdgeSegment* source = dependency->getSource();
            if (!source)
                continue;
            // The maximum puts a segment one above the highest segment it depends on. It is queued
            // only after its last dependency is settled, so the slot it passes on is final.
            source->routingSlot = std::max(source->routingSlot, q->routingSlot + 1);
            if (--source->outDepWeight == 0)
                queue.push_back(source);
        }
    }
    for (std::size_t i = 0; i < loops.size(); ++i)
        for (PortSide side : loops[i]->occupiedPortSides)
            loops[i]->setRoutingSlot(side, hyperEdgeSegments[i]->routingSlot);

    // Final slots per side: a loop takes the lowest track free over all ports it passes there.
    std::vector<std::int64_t> nextFreeSlot(portCount, 0);
    for (PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST}) {
        std::vector<std::size_t> onSide;
        for (std::size_t i = 0; i < loops.size(); ++i)
            if (loops[i]->occupiedPortSides.count(side))
                onSide.push_back(i);
        // Inner loops must be placed first, as each placed loop pushes later ones outwards. Ties
        // keep the holder's order.
        std::stable_sort(onSide.begin(), onSide.end(), [&](std::size_t a, std::size_t b) {
            return loops[a]->getRoutingSlot(side) < loops[b]->getRoutingSlot(side);
        });

        // The ports of one side are treated as one contiguous run of node->ports, from first to
        // last.
        std::optional<std::size_t> first, last;
        for (std::size_t p = 0; p < portCount; ++p)
            if (node->ports[p]->side == side) {
                if (!first)
                    first = p;
                last = p;
            }
        // With no ports here there is nothing to pack against, so each loop passing the side gets
        // its own track: three loops get 0, 1 and 2.
        if (!first) {
            for (std::size_t k = 0; k < onSide.size(); ++k)
                loops[onSide[k]]->setRoutingSlot(side, static_cast<std::int64_t>(k));
            continue;
        }

        std::vector<std::int64_t> labelSlots(blocks, -1);
        for (std::size_t index : onSide) {
            const auto& activity = slLoopActivityOverPorts[index];
            if (!activity)
                continue;
            std::int64_t slot = 0;
            for (std::size_t p = *first; p <= *last; ++p)
                if ((*activity)[p])
                    slot = std::max(slot, nextFreeSlot[p]);
            SelfHyperLoopLabels* labels = loops[index]->slLabels.get();
            if (labels) {
                auto id = static_cast<std::size_t>(labels->id);
                std::vector<std::int64_t> taken;
                for (std::size_t other = 0; other < blocks; ++other)
                    if (overlaps[id][other])
                        taken.push_back(labelSlots[other]);
                // Blocks not yet placed on this side hold -1, which no slot can equal. With slot 0
                // and taken slots 0 and 1, the loop moves to 2; moving outwards keeps it clear of
                // the ports' used tracks.
                while (std::find(taken.begin(), taken.end(), slot) != taken.end())
                    ++slot;
            }
            loops[index]->setRoutingSlot(side, slot);
            for (std::size_t p = *first; p <= *last; ++p)
                if ((*activity)[p])
                    nextFreeSlot[p] = slot + 1;
            if (labels)
                labelSlots[static_cast<std::size_t>(labels->id)] = slot;
        }
    }

    // The next call appends its segments to this member, so leftovers would shift them out of step
    // with that node's loops.
    hyperEdgeSegments.clear();
    slLoopActivityOverPorts.clear();
}

} // namespace layout
