/*
 * Sorts the ports of each node that already sits in a layer, so layering must have run before. The
 * node's port constraints pick the path: fixed order, ratio or position sort by side and then by
 * index or place, while fixed side only groups by side, turns two of the sides round and may then
 * sort by degree. Nodes with other constraints keep their port order. The comparators keep no
 * state, so other code can call them on their own.
 */
#include "layoutkernel/layered/graph/PortListSorter.hpp"

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include <algorithm>

namespace layout {

namespace {

// The sort must be stable: ports that compare equal keep their list order, and the fixed side path
// builds on that through several passes.
void sortPorts(LNode& node, PortListSorter::Comparator comparator) {
    std::stable_sort(
        node.ports.begin(), node.ports.end(),
        [comparator](const LPortRef& a, const LPortRef& b) { return comparator(*a, *b) < 0; });
}

/// Reverses the contiguous block of ports on side, when it has at least two ports.
void reverseBlock(LNode& node, PortSide side) {
    auto first = std::find_if(node.ports.begin(), node.ports.end(),
                              [side](const LPortRef& p) { return p->side == side; });
    // Only the first run of ports on the side is found, so the list must be grouped by side
    // beforehand. Without a port on that side both iterators are the end and nothing is reversed.
    auto end = std::find_if(first, node.ports.end(),
                            [side](const LPortRef& p) { return p->side != side; });
    std::reverse(first, end);
}

// An edge without the REVERSED property counts just like one where it is false.
int countingEdges(const std::vector<LEdgeRef>& edges) {
    int count = 0;
    for (const auto& edge : edges) {
        auto reversed = edge->getProperty(InternalProperties::REVERSED);
        if (!(reversed && *reversed))
            ++count;
    }
    return count;
}

} // namespace

int PortListSorter::compareDouble(double a, double b) {
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

int PortListSorter::comparePortSide(const LPort& a, const LPort& b) {
    return static_cast<int>(a.side) - static_cast<int>(b.side);
}

int PortListSorter::comparePortDegreeEastWest(const LPort& a, const LPort& b) {
    if (a.side != b.side)
        return 0;
    // With 1 edge on a and 3 on b the east result is 3 - 1 = 2, so b goes first. As the west side
    // runs bottom to top, both rules put the port with the most edges uppermost.
    if (a.side == PortSide::EAST)
        return countingEdges(b.outgoingEdges) - countingEdges(a.outgoingEdges);
    if (a.side == PortSide::WEST)
        return countingEdges(a.incomingEdges) - countingEdges(b.incomingEdges);
    return 0;
}

int PortListSorter::compareFixedOrderAndFixedPosition(const LPort& a, const LPort& b) {
    if (a.side != b.side)
        return 0;
    // Only the owner of a is asked, so both ports must belong to the same node.
    LNode* owner = a.getNode();
    if (!owner)
        return 0;
    auto constraints = valueOf(*owner, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
    if (!constraints ||
        (*constraints != PortConstraints::fixedOrder &&
         *constraints != PortConstraints::fixedRatio && *constraints != PortConstraints::fixedPos))
        return 0;
    // Only fixed order looks at the indices: 1 goes before 4 whatever the positions. Equal or
    // missing indices fall through to the positions.
    if (*constraints == PortConstraints::fixedOrder) {
        // Indices from JSON arrive as whole doubles.
        auto ia = readInt(a, LayeredOptions::PORT_INDEX);
        auto ib = readInt(b, LayeredOptions::PORT_INDEX);
        if (ia && ib && *ia != *ib)
            return *ia < *ib ? -1 : 1;
    }
    const KVector& pa = a.getPosition();
    const KVector& pb = b.getPosition();
    switch (a.side) {
    case PortSide::NORTH:
        return compareDouble(pa.x, pb.x);
    case PortSide::EAST:
        return compareDouble(pa.y, pb.y);
    // The operands are swapped because clockwise runs right to left here: with a at x 10 and b at
    // x 30 the result is 1, so b goes first.
    case PortSide::SOUTH:
        return compareDouble(pb.x, pa.x);
    case PortSide::WEST:
        return compareDouble(pb.y, pa.y);
    case PortSide::UNDEFINED:
        break;
    }
    return 0;
}

int PortListSorter::compareCombined(const LPort& a, const LPort& b) {
    int bySide = comparePortSide(a, b);
    return bySide != 0 ? bySide : compareFixedOrderAndFixedPosition(a, b);
}

void PortListSorter::process(LGraph& graph, IDavProgressMonitor& monitor) {
    monitor.begin("Port order processing", 1);
    bool byDegree =
        valueOf(graph, LayeredOptions::PORT_SORTING_STRATEGY).as<PortSortingStrategy>() ==
        PortSortingStrategy::PORT_DEGREE;
    for (const auto& layer : graph.layers)
        for (const auto& node : layer->nodes) {
            auto constraints =
                valueOf(*node, LayeredOptions::PORT_CONSTRAINTS).as<PortConstraints>();
            if (constraints == PortConstraints::fixedOrder ||
                constraints == PortConstraints::fixedRatio ||
                constraints == PortConstraints::fixedPos) {
                sortPorts(*node, CMP_COMBINED);
            } else if (constraints == PortConstraints::fixedSide) {
                sortPorts(*node, CMP_PORT_SIDE);
                if (node->ports.size() >= 2) {
                    // Clockwise: the south side runs right to left, the west side bottom to top.
                    reverseBlock(*node, PortSide::SOUTH);
                    reverseBlock(*node, PortSide::WEST);
                }
                // Runs last because its comparator gives 0 across sides and so relies on the
                // grouping made above. Ports of equal degree keep the clockwise order.
                if (byDegree)
                    sortPorts(*node, CMP_PORT_DEGREE_EAST_WEST);
            }
            // Comes after the last reordering, and also for nodes whose ports were not sorted.
            node->cachePortSides();
        }
    monitor.done();
}

} // namespace layout
