#pragma once
// Puts the hidden self-loop ports of a node back into its port list, each at a place chosen from
// the shape of its hyper loop: two-side loops next to the corners between their sides, three-side
// loops at the outer corners and the middle of the middle side, one-side loops in the middle of
// their side, stacked or in sequence as the node's self-loop ordering asks.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/layered/processors/selfloops/SelfLoopHolder.hpp"

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace layout {

class IDavProgressMonitor;

class PortRestorer {
public:
    enum class PortSideArea { START, MIDDLE, END };

    void restorePorts(SelfLoopHolder& holder, IDavProgressMonitor& monitor);

    /// The two sides of a two-side loop in the order its route runs clockwise: ascending, except
    /// that WEST comes before NORTH.
    static std::vector<PortSide> sortedTwoSideLoopPortSides(const SelfHyperLoop& loop);

private:
    using Areas = std::array<std::vector<SelfLoopPort*>, 3>;

    enum class Mode { APPEND, PREPEND };
    void addToTargetArea(const std::vector<SelfLoopPort*>& ports, PortSide side, PortSideArea area,
                         Mode mode);
    std::vector<SelfLoopPort*>& area(PortSide side, PortSideArea a);
    void processOneSideLoops(SelfLoopOrderingStrategy ordering);
    void processTwoSideLoops(SelfLoopType type);
    void processThreeSideLoops();
    void processFourSideLoops();
    void rebuildPortList(SelfLoopHolder& holder);

    std::map<SelfLoopType, std::vector<SelfHyperLoop*>> slLoopsByType;
    std::array<Areas, 5> targetAreas;
};

} // namespace layout
