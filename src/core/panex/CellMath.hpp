#pragma once
// Cell arithmetic that never overflows: the multiplexer's rectangles come from outside, so a sum
// of two 64-bit cell values saturates instead of wrapping, and every real-to-cell conversion
// goes through the one clamping helper.

#include "platform/Numbers.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvan::cells {

/// a + b, saturated at the 64-bit bounds.
inline std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

/// a - b, saturated at the 64-bit bounds.
inline std::int64_t subtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

/// a - b as a real (exact enough for geometry, never overflows).
inline double difference(std::int64_t a, std::int64_t b) {
    return static_cast<double>(a) - static_cast<double>(b);
}

/// The integer nearest to v, halves away from zero, clamped into 64 bits (NaN gives 0).
inline std::int64_t nearest(double v) { return clampToInteger<std::int64_t>(std::round(v)); }

} // namespace tolvan::cells
