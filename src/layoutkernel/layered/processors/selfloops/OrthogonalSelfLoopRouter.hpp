#pragma once
// Turns the routes and routing slots of a node's self loops into bend points on tracks around the
// node, places the label blocks across their sides, and grows the node's margin to hold both.
// Every coordinate is relative to the node's upper left corner.

#include "layoutkernel/core/math/KVectorChain.hpp"

#include <array>
#include <vector>

namespace layout {

class SelfLoopEdge;
class SelfLoopHolder;

/// The base of the self-loop routers; routes nothing.
class AbstractSelfLoopRouter {
public:
    virtual ~AbstractSelfLoopRouter() = default;
    virtual void routeSelfLoops(SelfLoopHolder&) {}
};

/// Routes self loops with right angles only.
class OrthogonalSelfLoopRouter : public AbstractSelfLoopRouter {
public:
    enum class EdgeRoutingDirection { CLOCKWISE, COUNTER_CLOCKWISE };

    void routeSelfLoops(SelfLoopHolder& holder) override;
    /// The points to store for an edge, given its orthogonal route; unchanged here.
    virtual KVectorChain modifyBendPoints(const SelfLoopEdge& edge, EdgeRoutingDirection direction,
                                          KVectorChain bendPoints);

    static EdgeRoutingDirection routingDirection(const SelfLoopEdge& edge);
};

/// Cuts the corners of the orthogonal routes.
class PolylineSelfLoopRouter : public OrthogonalSelfLoopRouter {
public:
    static constexpr double DISTANCE = 10;

    KVectorChain modifyBendPoints(const SelfLoopEdge& edge, EdgeRoutingDirection direction,
                                  KVectorChain bendPoints) override;
    /// Two points per inner point of the chain, at most distance away from it along its two
    /// segments; the chain needs at least two points.
    static KVectorChain cutCorners(const KVectorChain& chain, double distance);
};

} // namespace layout
