/*
 * Prints the record as one line and writes null for a missing node or an unset barycenter, so
 * neither case is dereferenced.
 */
#include "layoutkernel/layered/ordering/BarycenterState.hpp"

#include <fmt/format.h>

namespace layout {

std::string BarycenterState::toString() const {
    return fmt::format("BarycenterState [node={}, summedWeight={}, degree={}, barycenter={}, "
                       "visited={}]",
                       node ? node->toString() : "null", summedWeight, degree,
                       barycenter ? fmt::format("{}", *barycenter) : "null",
                       visited ? "true" : "false");
}

} // namespace layout
