/*
 * Decides where each label block of a node's self loops goes, in two steps that must run in order.
 * The first picks a side, an alignment and, where needed, a reference port from the loop's type
 * and stores them in the label block; the second turns the alignment into one coordinate. The
 * other coordinate depends on the routing slots and is left to the router. One-sided north and
 * south loops in sequenced ordering are collected first, because their alignment depends on their
 * place among the others.
 */
#include "layoutkernel/layered/processors/selfloops/LabelPlacer.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include <algorithm>

namespace layout {

namespace {

using LabelAlignment = SelfHyperLoopLabels::Alignment;

// Writes an empty value over the inline setting, for loop shapes whose labels sit beside the edge.
// The router later reads the setting again to decide on label spacing.
void removeInline(SelfHyperLoopLabels& labels) {
    for (const auto& label : labels.lLabels)
        label->setProperty(LayeredOptions::EDGE_LABELS_INLINE, Value{});
}

bool anyInline(const SelfHyperLoopLabels& labels) {
    return std::any_of(labels.lLabels.begin(), labels.lLabels.end(), [](const LLabelRef& label) {
        return label->getProperty(CoreOptions::EDGE_LABELS_INLINE).value_or(false);
    });
}

// Sets all three together, so no reference port from an earlier choice survives a change of
// alignment.
void set(SelfHyperLoopLabels& labels, PortSide side, LabelAlignment alignment,
         SelfLoopPort* reference) {
    labels.setSide(side);
    labels.setAlignment(alignment);
    labels.setAlignmentReferenceSLPort(reference);
}

// A missing port gives UNDEFINED, which matches none of the sides the callers test for.
PortSide labelSideOf(const SelfLoopPort* port) {
    return port ? port->getLPort().side : PortSide::UNDEFINED;
}

void oneSide(SelfHyperLoop& loop, SelfHyperLoopLabels& labels) {
    removeInline(labels);
    // The set must not be empty; assignSidesAndAlignment checks that before calling.
    PortSide side = *loop.occupiedPortSides.begin();
    if (side == PortSide::NORTH || side == PortSide::SOUTH) {
        set(labels, side, LabelAlignment::CENTER, nullptr);
    } else if (side == PortSide::EAST || side == PortSide::WEST) {
        SelfLoopPort* left = loop.leftmostPort;
        SelfLoopPort* right = loop.rightmostPort;
        if (!left)
            return;
        // y grows downwards, so the smaller y is the upper port: with left at 40 and right at 10,
        // the block starts at the right one.
        SelfLoopPort* upper =
            right && right->getLPort().getPosition().y < left->getLPort().getPosition().y ? right
                                                                                          : left;
        set(labels, side, LabelAlignment::TOP, upper);
    }
}

// The block goes on the north or south part of the corner, starting at the port there and reaching
// towards the corner. A loop from north to east has its leftmost port on the north, so the block
// begins at that port and extends to the right. On the south side the clockwise run goes from
// right to left, which is why LEFT and RIGHT swap there.
void twoSidesCorner(SelfHyperLoop& loop, SelfHyperLoopLabels& labels) {
    SelfLoopPort* left = loop.leftmostPort;
    SelfLoopPort* right = loop.rightmostPort;
    if (!left || !right)
        return;
    removeInline(labels);
    if (labelSideOf(left) == PortSide::NORTH)
        set(labels, PortSide::NORTH, LabelAlignment::LEFT, left);
    else if (labelSideOf(right) == PortSide::NORTH)
        set(labels, PortSide::NORTH, LabelAlignment::RIGHT, right);
    else if (labelSideOf(left) == PortSide::SOUTH)
        set(labels, PortSide::SOUTH, LabelAlignment::RIGHT, left);
    else if (labelSideOf(right) == PortSide::SOUTH)
        set(labels, PortSide::SOUTH, LabelAlignment::LEFT, right);
}

// A loop that misses north or south gets a centred block on the other of the two. If it touches
// both and runs along one vertical side, an inline label goes on that side, and any other starts
// at the north port and reaches towards the corner the loop turns around.
void opposingOrThreeSides(SelfHyperLoop& loop, SelfHyperLoopLabels& labels) {
    bool inlined = anyInline(labels);
    const auto& o = loop.occupiedPortSides;
    bool north = o.count(PortSide::NORTH), south = o.count(PortSide::SOUTH);
    bool west = o.count(PortSide::WEST), east = o.count(PortSide::EAST);
    if (!north) {
        set(labels, PortSide::SOUTH, LabelAlignment::CENTER, nullptr);
    } else if (!south) {
        set(labels, PortSide::NORTH, LabelAlignment::CENTER, nullptr);
    } else if (west && east) {
        // Runs all the way round: the block stays where it is.
    } else if (west) {
        if (inlined)
            set(labels, PortSide::WEST, LabelAlignment::CENTER, nullptr);
        else
            set(labels, PortSide::NORTH, LabelAlignment::RIGHT, loop.rightmostPort);
    } else {
        if (inlined)
            set(labels, PortSide::EAST, LabelAlignment::CENTER, nullptr);
        else
            set(labels, PortSide::NORTH, LabelAlignment::LEFT, loop.leftmostPort);
    }
}

void fourSides(SelfHyperLoop& loop, SelfHyperLoopLabels& labels) {
    removeInline(labels);
    if (!loop.leftmostPort)
        return;
    // Of north and south, takes the one where the loop does not start.
    PortSide side =
        labelSideOf(loop.leftmostPort) == PortSide::NORTH ? PortSide::SOUTH : PortSide::NORTH;
    set(labels, side, LabelAlignment::CENTER, nullptr);
}

// Loops in sequence along one side: their blocks pair up from both ends towards the middle.
void sequenced(LNode& node, std::vector<SelfHyperLoop*> loops, PortSide side) {
    // Needed before the size is lowered by one below, which would wrap around for an empty list.
    if (loops.empty())
        return;
    // Overwrites the port ids with list positions, so that loops can be compared by where they
    // start.
    for (std::size_t i = 0; i < node.ports.size(); ++i)
        node.ports[i]->id = static_cast<std::int64_t>(i);
    auto key = [](const SelfHyperLoop* loop) {
        return loop->leftmostPort ? loop->leftmostPort->getLPort().id : 0;
    };
    std::stable_sort(loops.begin(), loops.end(), [&](const auto* a, const auto* b) {
        // Ports are listed clockwise, so the south side runs from right to left. Descending order
        // there puts the loops from left to right, as on the north side.
        return side == PortSide::NORTH ? key(a) < key(b) : key(a) > key(b);
    });
    // With five loops the pairs are 0 and 4, then 1 and 3, and loop 2 is left for the centre. With
    // four, front and back pass each other and nothing is centred.
    std::size_t front = 0, back = loops.size() - 1;
    bool north = side == PortSide::NORTH;
    for (; front < back; ++front, --back) {
        SelfHyperLoop* f = loops[front];
        SelfHyperLoop* b = loops[back];
        // The front loop's block ends at its right end and the back loop's block starts at its
        // left end, so both reach outwards from the middle. On the south side the right end is the
        // leftmost port in clockwise terms.
        SelfLoopPort* frontRef = north ? f->rightmostPort : f->leftmostPort;
        SelfLoopPort* backRef = north ? b->leftmostPort : b->rightmostPort;
        if (!frontRef || !backRef)
            continue;
        set(*f->slLabels, side, LabelAlignment::RIGHT, frontRef);
        set(*b->slLabels, side, LabelAlignment::LEFT, backRef);
    }
    if (front == back)
        set(*loops[front]->slLabels, side, LabelAlignment::CENTER, nullptr);
}

} // namespace

void selfloops::LabelPlacer::assignSidesAndAlignment(SelfLoopHolder& holder) const {
    LNode* node = holder.getLNode();
    if (!node)
        return;
    bool sequencedOrdering = node->getProperty(LayeredOptions::EDGE_ROUTING_SELF_LOOP_ORDERING) ==
                             SelfLoopOrderingStrategy::SEQUENCED;
    std::vector<SelfHyperLoop*> northList, southList;
    for (const auto& loopRef : holder.slHyperLoops) {
        SelfHyperLoop& loop = *loopRef;
        SelfHyperLoopLabels* labels = loop.slLabels.get();
        // Loops without labels or without a known type keep whatever their block held before.
        if (!labels || labels->lLabels.empty() || !loop.selfLoopType)
            continue;
        switch (*loop.selfLoopType) {
        case SelfLoopType::ONE_SIDE: {
            if (loop.occupiedPortSides.empty())
                break;
            PortSide side = *loop.occupiedPortSides.begin();
            if (sequencedOrdering && side == PortSide::NORTH)
                northList.push_back(&loop);
            else if (sequencedOrdering && side == PortSide::SOUTH)
                southList.push_back(&loop);
            else
                oneSide(loop, *labels);
            break;
        }
        case SelfLoopType::TWO_SIDES_CORNER:
            twoSidesCorner(loop, *labels);
            break;
        case SelfLoopType::TWO_SIDES_OPPOSING:
        case SelfLoopType::THREE_SIDES:
            opposingOrThreeSides(loop, *labels);
            break;
        case SelfLoopType::FOUR_SIDES:
            fourSides(loop, *labels);
            break;
        }
    }
    // Runs after the walk, since pairing needs the complete list of each side.
    sequenced(*node, northList, PortSide::NORTH);
    sequenced(*node, southList, PortSide::SOUTH);
}

void selfloops::LabelPlacer::placeAlongSides(SelfLoopHolder& holder,
                                             const Value& labelManager) const {
    LNode* node = holder.getLNode();
    if (!node)
        return;
    for (const auto& loop : holder.slHyperLoops) {
        SelfHyperLoopLabels* labels = loop->slLabels.get();
        if (!labels)
            continue;
        // Has to come before the alignment, as it may change the block size used below.
        if (!labelManager.isAbsent())
            labels->applyLabelManagement(labelManager, 0.0);
        SelfLoopPort* reference = labels->alignmentReferenceSLPort;
        std::optional<KVector> point;
        if (reference) {
            const LPort& port = reference->getLPort();
            // The port's anchor in node coordinates. Without a reference port the LEFT, RIGHT and
            // TOP cases leave the position unchanged.
            point = KVector(port.getPosition().x + port.getAnchor().x,
                            port.getPosition().y + port.getAnchor().y);
        }
        switch (labels->alignment) {
        case LabelAlignment::CENTER:
            // A block of width 40 on a node of width 100 starts at 30; one of width 140 starts at
            // -20 and sticks out equally on both sides.
            labels->position.x = (node->getSize().x - labels->size.x) / 2;
            break;
        case LabelAlignment::LEFT:
            if (point)
                labels->position.x = point->x;
            break;
        case LabelAlignment::RIGHT:
            if (point)
                labels->position.x = point->x - labels->size.x;
            break;
        case LabelAlignment::TOP:
            // The only case that sets y; the router fills in x for blocks on the east and west
            // sides.
            if (point)
                labels->position.y = point->y;
            break;
        }
    }
}

void selfloops::LabelPlacer::placeLabels(SelfLoopHolder& holder, const Value& labelManager) const {
    assignSidesAndAlignment(holder);
    placeAlongSides(holder, labelManager);
}

} // namespace layout
