#pragma once
// Chooses the side and alignment of every self-loop label block of a node and its position along
// that side; the router places it across the side once the routing slots are known.

#include "layoutkernel/core/Value.hpp"

namespace layout {

class SelfLoopHolder;

// Its own namespace: the node micro layout has a label placer of the same name.
namespace selfloops {

class LabelPlacer {
public:
    /// Sides and alignments, then (with a label manager given, after measuring each block again)
    /// the position along the side.
    void placeLabels(SelfLoopHolder& holder, const Value& labelManager) const;
    /// Only the sides and alignments.
    void assignSidesAndAlignment(SelfLoopHolder& holder) const;
    /// Only the positions along the sides, from the alignments.
    void placeAlongSides(SelfLoopHolder& holder, const Value& labelManager) const;
};

} // namespace selfloops

} // namespace layout
