/*
 * Compares two ports of one node for sorting, with a negative, zero or positive result. It first
 * rules out pairs without a fixed order, then tries the port indices, and finally compares
 * coordinates along the side.
 */
#include "layoutkernel/PortListSorter.hpp"

#include "layoutkernel/LayeredOptions.hpp"

namespace layout {

namespace {

// Reduces a difference to -1, 0 or 1. Converting the double straight to int would turn a gap of
// 0.4 into 0 and report a tie.
int sign(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

} // namespace

int PortListSorter::compareFixedOrderAndFixedPosition(const LPort& a, const LPort& b) {
    if (a.side != b.side)
        return 0;
    // Only the owner of a is consulted, so both ports are expected to belong to the same node.
    LNode* owner = a.getNode();
    if (!owner)
        return 0;
    auto constraints =
        owner->getProperty(static_cast<const IProperty&>(LayeredOptions::PORT_CONSTRAINTS))
            .as<PortConstraints>();
    if (!constraints ||
        (*constraints != PortConstraints::fixedOrder &&
         *constraints != PortConstraints::fixedRatio && *constraints != PortConstraints::fixedPos))
        return 0;
    // Indices count only under fixedOrder. If one is missing or both are equal, the positions
    // below decide.
    if (*constraints == PortConstraints::fixedOrder) {
        auto ia = a.getProperty(LayeredOptions::PORT_INDEX);
        auto ib = b.getProperty(LayeredOptions::PORT_INDEX);
        if (ia && ib && *ia != *ib)
            return *ia < *ib ? -1 : 1;
    }
    const KVector& pa = a.getPosition();
    const KVector& pb = b.getPosition();
    // North and east compare ascending, south and west descending. For x values 10 and 30, north
    // gives sign(-20) = -1 and puts a first, while south gives sign(20) = 1 and puts b first.
    switch (a.side) {
    case PortSide::NORTH:
        return sign(pa.x - pb.x);
    case PortSide::EAST:
        return sign(pa.y - pb.y);
    case PortSide::SOUTH:
        return sign(pb.x - pa.x);
    case PortSide::WEST:
        return sign(pb.y - pa.y);
    case PortSide::UNDEFINED:
        break;
    }
    return 0;
}

} // namespace layout
