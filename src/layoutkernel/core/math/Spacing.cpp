/*
 * Writes the four distances as text in the order top, left, bottom, right, unlike the
 * constructor's order.
 */
#include "layoutkernel/core/math/Spacing.hpp"

namespace layout {

std::string Spacing::toString() const {
    return "[top=" + formatDouble(top) + ",left=" + formatDouble(left) +
           ",bottom=" + formatDouble(bottom) + ",right=" + formatDouble(right) + "]";
}

} // namespace layout
