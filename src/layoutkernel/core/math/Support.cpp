/*
 * Integer division and remainder behind one shared check, and a clamping conversion from double to
 * integer.
 */
#include "layoutkernel/core/math/Support.hpp"

#include "platform/Numbers.hpp"

#include <limits>

namespace layout {

namespace {
void checkDivision(std::int64_t a, std::int64_t b) {
    if (b == 0)
        throw IllegalArgumentException("division by zero");
    // The quotient would be 2^63, one above the largest value; C++ leaves % undefined here as well
    // as /, so intMod throws too.
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1)
        throw IllegalArgumentException("quotient outside the 64-bit range");
}
} // namespace

std::int64_t NumberConversions::intDiv(std::int64_t a, std::int64_t b) {
    checkDivision(a, b);
    return a / b;
}

std::int64_t NumberConversions::intMod(std::int64_t a, std::int64_t b) {
    checkDivision(a, b);
    return a % b;
}

std::int64_t NumberConversions::toInt(double x) {
    return tolvan::clampToInteger<std::int64_t>(x);
}

} // namespace layout
