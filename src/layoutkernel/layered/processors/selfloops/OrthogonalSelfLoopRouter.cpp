/*
 * Turns the routing slots of a node's self loops into bend points and finishes the position of
 * their label blocks. routeSelfLoops first computes a coordinate for every track, then leads each
 * edge from its source port out to its track, round the corners in the chosen direction and back
 * to the target port. The result passes through modifyBendPoints, which the polyline router
 * overrides to cut the corners. Slots, label sides and port ids that ascend clockwise must be in
 * place beforehand. All coordinates are relative to the node, and its margin grows to enclose the
 * routes and labels.
 */
#include "layoutkernel/layered/processors/selfloops/OrthogonalSelfLoopRouter.hpp"

#include "layoutkernel/layered/graph/LGraphUtil.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace layout {

namespace {

using Direction_ = OrthogonalSelfLoopRouter::EdgeRoutingDirection;
using SlotPositions = std::array<std::vector<double>, 5>;

KVector anchorOf(const LPort& port) {
    return {port.getPosition().x + port.getAnchor().x, port.getPosition().y + port.getAnchor().y};
}

// The outer array is indexed by the side's ordinal. A side without tracks yields 0.
double slotPosition(const SlotPositions& positions, PortSide side, std::int64_t slot) {
    const auto& list = positions[static_cast<std::size_t>(ordinal(side))];
    if (list.empty())
        return 0;
    // A slot beyond the side's count cannot come from the slot assignment; the outermost track
    // stands in for it rather than reading past the list.
    auto index = static_cast<std::size_t>(
        std::clamp<std::int64_t>(slot, 0, static_cast<std::int64_t>(list.size()) - 1));
    return list[index];
}

// Tells how an edge leaves the port, not how the track runs: on north and south the edge goes out
// vertically and the track is horizontal, so the track's coordinate is a y.
bool vertical(PortSide side) {
    return side == PortSide::NORTH || side == PortSide::SOUTH;
}

// Where an edge end meets its track: straight out from the port.
KVector endPoint(const SlotPositions& positions, const SelfHyperLoop* loop, const LPort& port) {
    PortSide side = port.side;
    if (side == PortSide::UNDEFINED || !loop)
        return {0, 0};
    // A north port with its anchor at x 30 and a track at -20 meets it at (30, -20).
    KVector p = anchorOf(port);
    double t = slotPosition(positions, side, loop->getRoutingSlot(side));
    return vertical(side) ? KVector(p.x, t) : KVector(t, p.y);
}

// The point of a side's track that a corner takes its coordinate from.
KVector trackPoint(const SlotPositions& positions, const SelfHyperLoop& loop, PortSide side) {
    // The other coordinate stays 0, so adding the points of two neighbouring sides gives their
    // corner: north (0, -20) plus east (120, 0) is (120, -20).
    double t = slotPosition(positions, side, loop.getRoutingSlot(side));
    return vertical(side) ? KVector(0, t) : KVector(t, 0);
}

// The margin can only grow. On a node of width 100, a point at x -15 asks for 15 on the left and
// one at 112 for 12 on the right.
void growBy(LMargin& margin, const KVector& p, const KVector& size) {
    margin.left = std::max(margin.left, -p.x);
    margin.right = std::max(margin.right, p.x - size.x);
    margin.top = std::max(margin.top, -p.y);
    margin.bottom = std::max(margin.bottom, p.y - size.y);
}

bool anyInlineLabel(const SelfHyperLoopLabels& labels) {
    return std::any_of(labels.lLabels.begin(), labels.lLabels.end(), [](const LLabelRef& label) {
        return label->getProperty(LayeredOptions::EDGE_LABELS_INLINE).value_or(false);
    });
}

} // namespace

namespace {

// A loop around all four sides leaves out one gap between its ports, chosen as the one most
// expensive to pass. Its edges keep to the rest of the outline: an edge runs clockwise when its
// target comes after its source in the loop's clockwise run from the leftmost port, even when
// the short way to a neighbouring side, or along one side, would cross the gap. Otherwise the
// edge would lie on tracks that the slot assignment gave to the loops in the gap.
std::optional<Direction_> fourSidesDirection(const SelfLoopEdge& edge) {
    const SelfHyperLoop* loop = edge.getSLHyperLoop();
    if (!loop || loop->selfLoopType != SelfLoopType::FOUR_SIDES || !loop->leftmostPort ||
        !loop->rightmostPort)
        return std::nullopt;
    const LNode* node = edge.getSLSource().getLPort().getNode();
    // An empty port list would make the modulo below divide by zero.
    if (!node || node->ports.empty())
        return std::nullopt;
    auto n = static_cast<std::int64_t>(node->ports.size());
    std::int64_t start = loop->leftmostPort->getLPort().id;
    // Steps clockwise from the leftmost port. C++ keeps the sign in %, hence the added n. With 8
    // ports and start 6, port 7 is at 1 and port 2 at 4, so an edge from 7 to 2 runs clockwise.
    auto runPosition = [&](const LPort& port) { return ((port.id - start) % n + n) % n; };
    std::int64_t from = runPosition(edge.getSLSource().getLPort());
    std::int64_t to = runPosition(edge.getSLTarget().getLPort());
    if (from == to)
        return std::nullopt;
    return from < to ? Direction_::CLOCKWISE : Direction_::COUNTER_CLOCKWISE;
}

// Whether an edge between two ports of one side must go round the whole node.
bool wrapsAround(const SelfLoopEdge& edge, Direction_ direction) {
    // Along one side the short way is clockwise when the source id is smaller. An edge from id 2
    // to id 5 that must run counter-clockwise therefore goes round. This arises only for
    // four-sided loops, as routingDirection otherwise takes the short way.
    const LPort& source = edge.getSLSource().getLPort();
    const LPort& target = edge.getSLTarget().getLPort();
    if (source.side != target.side || source.id == target.id)
        return false;
    return (direction == Direction_::CLOCKWISE) != (source.id < target.id);
}

} // namespace

// The rule for four-sided loops comes first, because the short way could lead through the gap they
// leave out. After that, ports on one side go by id, neighbouring sides take their shared corner,
// and opposite sides go past whichever side between them the loop occupies.
OrthogonalSelfLoopRouter::EdgeRoutingDirection
OrthogonalSelfLoopRouter::routingDirection(const SelfLoopEdge& edge) {
    if (auto direction = fourSidesDirection(edge))
        return *direction;
    const LPort& source = edge.getSLSource().getLPort();
    const LPort& target = edge.getSLTarget().getLPort();
    PortSide a = source.side, b = target.side;
    if (a == b)
        return source.id >= target.id ? Direction_::COUNTER_CLOCKWISE : Direction_::CLOCKWISE;
    if (b == right(a))
        return Direction_::CLOCKWISE;
    if (b == left(a))
        return Direction_::COUNTER_CLOCKWISE;
    const SelfHyperLoop* loop = edge.getSLHyperLoop();
    if (!loop)
        return Direction_::CLOCKWISE;
    return loop->occupiedPortSides.count(right(a)) ? Direction_::CLOCKWISE
                                                   : Direction_::COUNTER_CLOCKWISE;
}

// Hook for other routing styles; the orthogonal route is used as it is.
KVectorChain OrthogonalSelfLoopRouter::modifyBendPoints(const SelfLoopEdge&, EdgeRoutingDirection,
                                                        KVectorChain bendPoints) {
    return bendPoints;
}

void OrthogonalSelfLoopRouter::routeSelfLoops(SelfLoopHolder& holder) {
    LNode* node = holder.getLNode();
    if (!node)
        return;
    double edgeEdge =
        LGraphUtil::getIndividualOrInheritedDouble(*node, LayeredOptions::SPACING_EDGE_EDGE);
    double edgeLabel =
        LGraphUtil::getIndividualOrInheritedDouble(*node, LayeredOptions::SPACING_EDGE_LABEL);
    double nodeLoop =
        LGraphUtil::getIndividualOrInheritedDouble(*node, LayeredOptions::SPACING_NODE_SELF_LOOP);
    const KVector size = node->getSize();
    LMargin margin;
    // Tracks are laid out from the margin as it was on entry. The loops routed below enlarge this
    // copy, which no longer moves any track.
    margin.set(node->getMargin());

    // Track coordinates per side and slot; a slot with a label block on it leaves room for it.
    SlotPositions positions;
    for (PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST}) {
        std::int64_t count = holder.routingSlotCountArray[ordinal(side)];
        std::vector<double> heights(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        // Only north and south tracks reserve room for labels. Loops sharing a slot reserve the
        // tallest block among them.
        if (vertical(side))
            for (const auto& loop : holder.slHyperLoops) {
                SelfHyperLoopLabels* labels = loop->slLabels.get();
                std::int64_t slot = loop->getRoutingSlot(side);
                if (labels && labels->side == side && slot >= 0 &&
                    static_cast<std::size_t>(slot) < heights.size())
                    heights[static_cast<std::size_t>(slot)] =
                        std::max(heights[static_cast<std::size_t>(slot)], labels->size.y);
            }
        // The first track lies outside the existing margin by the self-loop spacing. With a top
        // margin of 10 and a spacing of 10 it is at -20. With an edge spacing of 10, a label
        // spacing of 5 and a block of height 12 on it, the next one is at -47, and without the
        // block at -30.
        double position = side == PortSide::NORTH   ? -(margin.top + nodeLoop)
                          : side == PortSide::SOUTH ? size.y + margin.bottom + nodeLoop
                          : side == PortSide::EAST  ? size.x + margin.right + nodeLoop
                                                    : -(margin.left + nodeLoop);
        double outwards = side == PortSide::NORTH || side == PortSide::WEST ? -1 : 1;
        auto& list = positions[static_cast<std::size_t>(ordinal(side))];
        for (double h : heights) {
            list.push_back(position);
            position += outwards * (h > 0 ? edgeEdge + edgeLabel + h : edgeEdge);
        }
    }

    for (const auto& loopRef : holder.slHyperLoops) {
        SelfHyperLoop& loop = *loopRef;
        SelfHyperLoopLabels* labels = loop.slLabels.get();
        for (SelfLoopEdge* edge : loop.slEdges) {
            EdgeRoutingDirection direction = routingDirection(*edge);
            const LPort& source = edge->getSLSource().getLPort();
            const LPort& target = edge->getSLTarget().getLPort();
            KVectorChain chain;
            KVector start = endPoint(positions, &loop, source);
            chain.add(start.x, start.y);

            PortSide from = source.side, to = target.side;
            bool around = wrapsAround(*edge, direction);
            // Two ports on one side without a way round need no corner: start and end already lie
            // on the same track.
            if ((from != to || around) && from != PortSide::UNDEFINED &&
                to != PortSide::UNDEFINED) {
                bool inlineAdjust = edge->isInline() && labels;
                // Step 0 always runs, so an edge that returns to its own side gets under way even
                // though from equals to. It then takes all four corners, the upper limit; north to
                // south takes two.
                for (int step = 0; step < 4 && (from != to || step == 0); ++step) {
                    PortSide next =
                        direction == EdgeRoutingDirection::CLOCKWISE ? right(from) : left(from);
                    KVector a = trackPoint(positions, loop, from);
                    KVector b = trackPoint(positions, loop, next);
                    // Moves the track outwards by half the block, so that an inline edge passes
                    // through its middle. With the track at -20 and a height of 12, the block
                    // spans -32 to -20 and the corner lies at -26.
                    if (inlineAdjust)
                        for (auto [side, point] : {std::pair{from, &a}, std::pair{next, &b}})
                            if (side == labels->side) {
                                if (side == PortSide::NORTH)
                                    point->y -= labels->size.y / 2;
                                else if (side == PortSide::SOUTH)
                                    point->y += labels->size.y / 2;
                                else if (side == PortSide::EAST)
                                    point->x += labels->size.x / 2;
                                else if (side == PortSide::WEST)
                                    point->x -= labels->size.x / 2;
                            }
                    chain.add(a.x + b.x, a.y + b.y);
                    from = next;
                }
            }

            KVector end = endPoint(positions, &loop, target);
            chain.add(end.x, end.y);
            KVectorChain route = modifyBendPoints(*edge, direction, std::move(chain));
            KVectorChain& bends = edge->getLEdge().getBendPoints();
            // Old bend points are dropped, so routing the same edge again does not add to them.
            bends.elements.clear();
            for (const auto& point : route.elements) {
                bends.add(point->x, point->y);
                growBy(margin, *point, size);
            }
        }

        if (labels) {
            PortSide side = labels->side;
            double t = side == PortSide::UNDEFINED
                           ? 0
                           : slotPosition(positions, side, loop.getRoutingSlot(side));
            // An inline block sits directly on the track, any other keeps its distance. In the
            // example of the tracks above, a north block of height 12 starts at -37, which leaves
            // the edge spacing of 10 to the next track at -47.
            double spacing = anyInlineLabel(*labels) ? 0 : edgeLabel;
            switch (side) {
            case PortSide::NORTH:
                labels->position.y = t - spacing - labels->size.y;
                break;
            case PortSide::SOUTH:
                labels->position.y = t + spacing;
                break;
            case PortSide::EAST:
                labels->position.x = t + spacing;
                break;
            case PortSide::WEST:
                labels->position.x = t - spacing - labels->size.x;
                break;
            case PortSide::UNDEFINED:
                break;
            }
            // Two opposite corners are enough to enclose the whole block.
            growBy(margin, labels->position, size);
            growBy(
                margin,
                KVector(labels->position.x + labels->size.x, labels->position.y + labels->size.y),
                size);
        }
    }
    // Written back once, after every route and label has been counted in.
    node->getMargin().set(margin);
}

KVectorChain PolylineSelfLoopRouter::modifyBendPoints(const SelfLoopEdge& edge,
                                                      EdgeRoutingDirection,
                                                      KVectorChain bendPoints) {
    // The anchors are added because cutCorners needs a neighbour on both sides of each point. They
    // serve only as neighbours and do not appear in the result.
    KVector source = anchorOf(edge.getSLSource().getLPort());
    KVector target = anchorOf(edge.getSLTarget().getLPort());
    bendPoints.addFirst(source.x, source.y);
    bendPoints.add(target.x, target.y);
    return cutCorners(bendPoints, DISTANCE);
}

// Replaces every inner point by two, each moved by k towards one neighbour. With distance 10, the
// corner (120, -20) between (30, -20) and (120, 50) becomes (110, -20) and (120, -10). Fewer than
// three points give an empty chain.
KVectorChain PolylineSelfLoopRouter::cutCorners(const KVectorChain& chain, double distance) {
    KVectorChain result;
    const auto& points = chain.elements;
    // Rounding noise up to 0.01 counts as zero; otherwise sign would turn it into a full step
    // sideways.
    auto clean = [](double v) { return std::abs(v) <= 0.01 ? 0.0 : v; };
    auto sign = [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; };
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const KVector& c = *points[i];
        KVector vP(clean(points[i - 1]->x - c.x), clean(points[i - 1]->y - c.y));
        KVector vN(clean(points[i + 1]->x - c.x), clean(points[i + 1]->y - c.y));
        // Segments run parallel to an axis, so one of x and y is zero and the sum is the length.
        // Taking at most half of it keeps the cuts at both ends of a short segment from
        // overlapping.
        double k = std::min({std::abs(vN.x + vN.y) / 2, std::abs(vP.x + vP.y) / 2, distance});
        result.add(c.x + k * sign(vP.x), c.y + k * sign(vP.y));
        result.add(c.x + k * sign(vN.x), c.y + k * sign(vN.y));
    }
    return result;
}

} // namespace layout
