/*
 * Gathers connected ports into segments, links the segments by dependencies, splits them where
 * asked and turns their routing slots into bend points. The direction strategy supplies port
 * positions, which fill two sorted coordinate lists; the extent is derived from those lists and
 * must be recomputed when they change. Bend points are computed from routingSlot, so slots have to
 * be final by then. Segments that share a strategy also share its set of created junction points.
 */
#include "layoutkernel/layered/routing/HyperEdgeSegment.hpp"

#include "layoutkernel/core/math/KVectorChain.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace layout {

namespace {

// Positions no further apart than this count as aligned: an edge from 50.0 to 50.0005 stays
// straight and gets no bend points.
constexpr double kSegmentTolerance = 0.001;
// Marks an extent that has no position yet. NaN compares false with every number, so it has to be
// tested with std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double absoluteY(const LPort* port) {
    return port && port->getNode() ? port->getAbsoluteAnchor().y : 0.0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Direction strategies

std::shared_ptr<BaseRoutingDirectionStrategy>
BaseRoutingDirectionStrategy::forRoutingDirection(RoutingDirection d) {
    switch (d) {
    case RoutingDirection::WEST_TO_EAST:
        return std::make_shared<WestToEastRoutingStrategy>();
    case RoutingDirection::NORTH_TO_SOUTH:
        return std::make_shared<NorthToSouthRoutingStrategy>();
    case RoutingDirection::SOUTH_TO_NORTH:
        return std::make_shared<SouthToNorthRoutingStrategy>();
    }
    return std::make_shared<BaseRoutingDirectionStrategy>();
}

double BaseRoutingDirectionStrategy::getPortPositionOnHyperNode(const LPort&) const {
    return 0.0;
}

void BaseRoutingDirectionStrategy::calculateBendPoints(const HyperEdgeSegment&, double, double) {}

// A junction belongs where the segment continues past the point or where edges meet its end from
// both sides. Take incoming {10} and outgoing {10, 50}: 10 is the first position of both lists, so
// it is a junction although it lies on the boundary; 50 is a plain corner and gets none; a point
// at 30 would lie inside and get one.
void BaseRoutingDirectionStrategy::addJunctionPointIfNecessary(LEdge& edge,
                                                               const HyperEdgeSegment& segment,
                                                               const KVector& point,
                                                               bool vertical) {
    double p = vertical ? point.y : point.x;
    // The first edge to reach a point records it and later edges skip it. The comparison is exact,
    // without the tolerance used below.
    if (createdJunctionPoints.count({point.x, point.y}))
        return;
    bool inside = p > segment.startPosition && p < segment.endPosition;
    bool atBoundary = false;
    const auto& in = segment.incomingConnectionCoordinates;
    const auto& out = segment.outgoingConnectionCoordinates;
    if (!in.empty() && !out.empty())
        atBoundary = (std::abs(p - in.front()) < kSegmentTolerance &&
                      std::abs(p - out.front()) < kSegmentTolerance) ||
                     (std::abs(p - in.back()) < kSegmentTolerance &&
                      std::abs(p - out.back()) < kSegmentTolerance);
    if (!inside && !atBoundary)
        return;
    std::shared_ptr<KVectorChain> chain;
    // A chain already on the edge is extended, which keeps junctions from gaps routed earlier. The
    // property holds a shared pointer, so adding to the chain after storing it still reaches the
    // edge.
    if (const Value* v = edge.find(LayeredOptions::JUNCTION_POINTS.id()))
        if (auto stored = v->as<std::shared_ptr<KVectorChain>>())
            chain = *stored;
    if (!chain) {
        chain = std::make_shared<KVectorChain>();
        edge.setProperty(LayeredOptions::JUNCTION_POINTS, chain);
    }
    chain->add(point.x, point.y);
    createdJunctionPoints.insert({point.x, point.y});
}

double WestToEastRoutingStrategy::getPortPositionOnHyperNode(const LPort& port) const {
    return absoluteY(&port);
}

namespace {

double absoluteX(const LPort* port) {
    return port && port->getNode() ? port->getAbsoluteAnchor().x : 0.0;
}

/// The bend points of a segment in the gap between two layers: each edge leaves its source to
/// the slot's line (slots step by `step` from startPos across the gap), runs along it and turns
/// to its target. `gapAlongX` says the layers sit side by side (west to east), so slots are x
/// positions and ports are placed by y; otherwise the layers are stacked and the axes swap.
void slotBendPoints(BaseRoutingDirectionStrategy& strategy, const HyperEdgeSegment& segment,
                    double startPos, double step, bool gapAlongX) {
    // The first half of a split draws the route across both slots, so the second half must write
    // nothing.
    if (segment.isDummy())
        return;
    auto portPos = [gapAlongX](const LPort* port) {
        return gapAlongX ? absoluteY(port) : absoluteX(port);
    };
    // With startPos 100 and step 10, slot 2 lies at 120; a negative step of the same size puts it
    // at 80.
    double slot = startPos + step * static_cast<double>(segment.routingSlot);
    for (LPort* port : segment.ports) {
        double sourcePos = portPos(port);
        // The segment holds the ports at both ends of its edges. Following outgoing edges alone
        // routes each edge once, from its source.
        for (const auto& edge : port->outgoingEdges) {
            LPort* target = edge->getTarget();
            if (!target)
                continue;
            LNode* from = port->getNode();
            LNode* to = target->getNode();
            // An edge that returns to its own node does not cross the gap.
            if (from && to && from == to)
                continue;
            double targetPos = portPos(target);
            if (std::abs(sourcePos - targetPos) <= kSegmentTolerance)
                continue;
            // Points go to the end of the edge's list, so they must be produced in order from
            // source to target. Each is checked against the half of the split it lies on, because
            // the two halves have different extents.
            auto append = [&](double slotPos, double pos, const HyperEdgeSegment& against) {
                KVector point = gapAlongX ? KVector(slotPos, pos) : KVector(pos, slotPos);
                edge->getBendPoints().add(point.x, point.y);
                strategy.addJunctionPointIfNecessary(*edge, against, point, gapAlongX);
            };
            append(slot, sourcePos, segment);
            double slotTarget = slot;
            const HyperEdgeSegment* partner = segment.splitPartner;
            // Without a split, a west-to-east edge from y 20 to y 60 on slot x 120 bends at (120,
            // 20) and (120, 60). With a split at 45 and the partner on x 140 it bends at (120,
            // 20), (120, 45), (140, 45) and (140, 60).
            if (partner) {
                // An empty partner list cannot come from a split; keep the route on this slot.
                double splitPos = partner->incomingConnectionCoordinates.empty()
                                      ? targetPos
                                      : partner->incomingConnectionCoordinates.front();
                append(slot, splitPos, segment);
                slotTarget = startPos + step * static_cast<double>(partner->routingSlot);
                append(slotTarget, splitPos, *partner);
            }
            append(slotTarget, targetPos, partner ? *partner : segment);
        }
    }
}

} // namespace

void WestToEastRoutingStrategy::calculateBendPoints(const HyperEdgeSegment& segment,
                                                    double startPos, double edgeSpacing) {
    slotBendPoints(*this, segment, startPos, edgeSpacing, true);
}

double NorthToSouthRoutingStrategy::getPortPositionOnHyperNode(const LPort& port) const {
    return absoluteX(&port);
}

void NorthToSouthRoutingStrategy::calculateBendPoints(const HyperEdgeSegment& segment,
                                                      double startPos, double edgeSpacing) {
    slotBendPoints(*this, segment, startPos, edgeSpacing, false);
}

double SouthToNorthRoutingStrategy::getPortPositionOnHyperNode(const LPort& port) const {
    return absoluteX(&port);
}

void SouthToNorthRoutingStrategy::calculateBendPoints(const HyperEdgeSegment& segment,
                                                      double startPos, double edgeSpacing) {
    // The negated spacing makes higher slots lie further up: from 200 with spacing 10, slot 3 is
    // at 170.
    slotBendPoints(*this, segment, startPos, -edgeSpacing, false);
}

// ---------------------------------------------------------------------------------------------
// Dependencies

std::string_view rawValue(DependencyType t) {
    return t == DependencyType::REGULAR ? "REGULAR" : "CRITICAL";
}

// The match is exact and case-sensitive, so "regular" yields nullopt.
std::optional<DependencyType> dependencyTypeFromRawValue(std::string_view text) {
    if (text == "REGULAR")
        return DependencyType::REGULAR;
    if (text == "CRITICAL")
        return DependencyType::CRITICAL;
    return std::nullopt;
}

DependencyRef HyperEdgeSegmentDependency::createAndAddRegular(HyperEdgeSegment& source,
                                                              HyperEdgeSegment& target,
                                                              std::int64_t weight) {
    // Both segments' lists take a share of ownership, so the dependency lives on when the caller
    // drops the returned pointer.
    auto d = std::make_shared<HyperEdgeSegmentDependency>(DependencyType::REGULAR, weight);
    d->source = &source;
    d->target = &target;
    source.appendOutgoingSegmentDependency(d);
    target.appendIncomingSegmentDependency(d);
    return d;
}

DependencyRef HyperEdgeSegmentDependency::createAndAddCritical(HyperEdgeSegment& source,
                                                               HyperEdgeSegment& target) {
    auto d = std::make_shared<HyperEdgeSegmentDependency>(DependencyType::CRITICAL,
                                                          CRITICAL_DEPENDENCY_WEIGHT);
    d->source = &source;
    d->target = &target;
    source.appendOutgoingSegmentDependency(d);
    target.appendIncomingSegmentDependency(d);
    return d;
}

// The segments' lists hold the dependency; it keeps itself alive while it leaves them.
void HyperEdgeSegmentDependency::setSource(HyperEdgeSegment* newSource) {
    DependencyRef self = weak_from_this().lock();
    if (source)
        source->removeOutgoingSegmentDependency(this);
    source = newSource;
    // Entering a list takes a shared pointer, so a dependency that no shared pointer owns changes
    // its end without being listed. A null newSource merely takes it out of the old list.
    if (source && self)
        source->appendOutgoingSegmentDependency(self);
}

void HyperEdgeSegmentDependency::setTarget(HyperEdgeSegment* newTarget) {
    DependencyRef self = weak_from_this().lock();
    if (target)
        target->removeIncomingSegmentDependency(this);
    target = newTarget;
    if (target && self)
        target->appendIncomingSegmentDependency(self);
}

void HyperEdgeSegmentDependency::remove() {
    // Leaving the second list could release the last reference while the end pointers are still
    // being cleared; self prevents that until the method returns.
    DependencyRef self = weak_from_this().lock();
    if (source)
        source->removeOutgoingSegmentDependency(this);
    source = nullptr;
    if (target)
        target->removeIncomingSegmentDependency(this);
    target = nullptr;
}

void HyperEdgeSegmentDependency::reverse() {
    DependencyRef self = weak_from_this().lock();
    // Both ends are saved first because setSource overwrites one of them. Reversing A->B passes
    // through B->B and ends at B->A, with the segment lists following each step; type and weight
    // stay as they were.
    HyperEdgeSegment* oldSource = source;
    HyperEdgeSegment* oldTarget = target;
    setSource(oldTarget);
    setTarget(oldSource);
}

std::string HyperEdgeSegmentDependency::toString() const {
    return (source ? source->toString() : std::string("null")) + "->" +
           (target ? target->toString() : std::string("null")) + " (" +
           std::string(rawValue(type)) + ")";
}

// ---------------------------------------------------------------------------------------------
// Segments

HyperEdgeSegment::HyperEdgeSegment(std::shared_ptr<BaseRoutingDirectionStrategy> strategy)
    : routingStrategy(strategy ? std::move(strategy)
                               : std::make_shared<BaseRoutingDirectionStrategy>()),
      startPosition(nan), endPosition(nan) {}

HyperEdgeSegment::HyperEdgeSegment()
    : HyperEdgeSegment(std::make_shared<BaseRoutingDirectionStrategy>()) {}

// Edges are followed in both directions, so one call collects the whole connected group. The start
// port is entered without a lookup, so callers must check that it is not in the map yet, or it
// would be added to a second segment.
void HyperEdgeSegment::addPortPositions(LPort& start, PortMap& portToSegment) {
    // Walks the component of ports reachable through edges; an explicit stack visits them in the
    // order a recursive walk would, without deep recursion on long chains.
    struct Frame {
        LPort* port;
        std::vector<LPort*> connected;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](LPort& port) {
        // Registering the port before its neighbours are visited ends the walk on cycles and keeps
        // a port from being entered twice.
        portToSegment[&port] = this;
        ports.push_back(&port);
        double position = routingStrategy->getPortPositionOnHyperNode(port);
        // A port on the strategy's source side feeds the segment from the near layer; a port on
        // any other side counts as an outgoing connection.
        if (port.getSide() == routingStrategy->getSourcePortSide())
            insertSorted(incomingConnectionCoordinates, position);
        else
            insertSorted(outgoingConnectionCoordinates, position);
        recomputeExtent();
        Frame f{&port, {}};
        for (const auto& e : port.incomingEdges)
            if (LPort* s = e->getSource())
                f.connected.push_back(s);
        for (const auto& e : port.outgoingEdges)
            if (LPort* t = e->getTarget())
                f.connected.push_back(t);
        stack.push_back(std::move(f));
    };
    enter(start);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.connected.size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before enter is called, because enter pushes onto the stack and may
        // reallocate it, leaving f dangling. Do not use f after that call.
        LPort* other = f.connected[f.next++];
        if (!portToSegment.count(other))
            enter(*other);
    }
}

// Putting 20 into {10, 30} stops at 30 and gives {10, 20, 30}; a value above all others goes to
// the end. Since equal positions are stored once, the lists count distinct positions, not ports.
void HyperEdgeSegment::insertSorted(std::vector<double>& list, double value) {
    auto single = static_cast<float>(value);
    auto at = list.end();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (static_cast<float>(*it) == single)
            return;
        if (value < static_cast<double>(static_cast<float>(*it))) {
            at = it;
            break;
        }
    }
    list.insert(at, value);
}

bool HyperEdgeSegment::representsHyperedge() const {
    // A simple edge has one position on each side, which makes 2. A second target at a new
    // position makes 3 and thus a hyperedge; a second target at the same position does not.
    return incomingConnectionCoordinates.size() + outgoingConnectionCoordinates.size() > 2;
}

void HyperEdgeSegment::recomputeExtent() {
    // The old extent is dropped first, since merging alone could only widen it and a split has to
    // shrink it. If both lists are empty the extent stays NaN, and so does the length.
    startPosition = nan;
    endPosition = nan;
    recomputeExtentFromPositions(incomingConnectionCoordinates);
    recomputeExtentFromPositions(outgoingConnectionCoordinates);
}

// Reads just the first and last entry, so the list must be sorted. Incoming {20, 40} and outgoing
// {10, 30} together give the extent 10 to 40.
void HyperEdgeSegment::recomputeExtentFromPositions(const std::vector<double>& positions) {
    if (positions.empty())
        return;
    if (std::isnan(startPosition) || positions.front() < startPosition)
        startPosition = positions.front();
    if (std::isnan(endPosition) || !(endPosition > positions.back()))
        endPosition = positions.back();
}

std::pair<std::unique_ptr<HyperEdgeSegment>, std::unique_ptr<HyperEdgeSegment>>
HyperEdgeSegment::simulateSplit() const {
    // Builds both halves without touching this segment, its ports or its dependencies. No split
    // position is added: incoming {10, 20} and outgoing {40, 50} give extents 10 to 20 and 40 to
    // 50. The halves point at each other without ownership, so they should be kept and dropped
    // together.
    auto first = std::make_unique<HyperEdgeSegment>(routingStrategy);
    auto second = std::make_unique<HyperEdgeSegment>(routingStrategy);
    first->incomingConnectionCoordinates = incomingConnectionCoordinates;
    first->splitBy = splitBy;
    first->splitPartner = second.get();
    first->recomputeExtent();
    second->outgoingConnectionCoordinates = outgoingConnectionCoordinates;
    second->splitPartner = first.get();
    second->recomputeExtent();
    return {std::move(first), std::move(second)};
}

// Splitting incoming {10} and outgoing {40, 60} at 25 leaves this segment with 10 to 25 and gives
// the partner 25 to 60. The caller owns the partner and must keep it alive as long as this segment
// points to it. The caller also has to set splitBy on this segment: while it is null, isDummy
// holds for both halves and neither gets bend points.
std::unique_ptr<HyperEdgeSegment> HyperEdgeSegment::splitAt(double position) {
    auto partner = std::make_unique<HyperEdgeSegment>(routingStrategy);
    splitPartner = partner.get();
    partner->splitPartner = this;
    // The target side is copied before the next line replaces it with the split position.
    partner->outgoingConnectionCoordinates = outgoingConnectionCoordinates;
    outgoingConnectionCoordinates = {position};
    partner->incomingConnectionCoordinates.push_back(position);
    recomputeExtent();
    partner->recomputeExtent();
    // The old dependencies were made for the unsplit extent, so they go, and both halves start
    // without any. Each remove() shortens the list being read, hence the loop on front() instead
    // of an iterator.
    while (!incomingSegmentDeps.empty())
        incomingSegmentDeps.front()->remove();
    while (!outgoingSegmentDeps.empty())
        outgoingSegmentDeps.front()->remove();
    return partner;
}

// Matches by identity, so another dependency between the same two segments stays listed. If the
// dependency is not in the list, nothing happens.
void HyperEdgeSegment::removeOutgoingSegmentDependency(const HyperEdgeSegmentDependency* d) {
    std::erase_if(outgoingSegmentDeps, [d](const DependencyRef& x) { return x.get() == d; });
}

void HyperEdgeSegment::removeIncomingSegmentDependency(const HyperEdgeSegmentDependency* d) {
    std::erase_if(incomingSegmentDeps, [d](const DependencyRef& x) { return x.get() == d; });
}

std::string HyperEdgeSegment::toString() const {
    std::string text = "{";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i)
            text += ",";
        text += ports[i]->toString();
    }
    return text + "}";
}

} // namespace layout
