#include "layoutkernel/layered/ordering/modelorder/ModelOrderPortComparator.hpp"

namespace layout {

int ModelOrderPortComparator::compare(const LPort& p1, const LPort& p2) {
    if (&p1 == &p2)
        return 0;
    if (p1.side != p2.side)
        return static_cast<int>(p1.side) < static_cast<int>(p2.side) ? -1 : 1;
    return p1.creationIndex < p2.creationIndex ? -1 : 1;
}

int ModelOrderPortComparator::sideOrder(PortSide side) {
    switch (side) {
    case PortSide::NORTH:
        return 0;
    case PortSide::EAST:
        return 1;
    case PortSide::SOUTH:
        return 2;
    case PortSide::WEST:
        return 3;
    case PortSide::UNDEFINED:
        break;
    }
    return -1;
}

} // namespace layout
