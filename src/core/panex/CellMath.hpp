#pragma once
// Cell arithmetic that never overflows. The multiplexer's rectangles come from outside, so sums
// saturate instead of wrapping, and every real-to-cell conversion goes through the one clamping
// helper. Results stay within -2^53..2^53, where a JSON number (a double) holds every integer
// exactly, so whatever is read or computed here survives the system's own JSON form unchanged.

#include "platform/Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvan::cells {

/// 2^53: up to here every integer is exact as a double.
inline constexpr std::int64_t largest = std::int64_t{1} << 53;
inline constexpr std::int64_t smallest = -largest;

/// A whole number as a cell count: truncated toward zero and clamped into [smallest, largest]
/// (NaN gives 0).
inline std::int64_t fromReal(double value) {
    return std::clamp(clampToInteger<std::int64_t>(value), smallest, largest);
}

/// a + b, saturated.
inline std::int64_t add(std::int64_t a, std::int64_t b) {
    __int128 sum = static_cast<__int128>(a) + b;
    return static_cast<std::int64_t>(std::clamp<__int128>(sum, smallest, largest));
}

/// a - b, saturated.
inline std::int64_t subtract(std::int64_t a, std::int64_t b) {
    __int128 difference = static_cast<__int128>(a) - b;
    return static_cast<std::int64_t>(std::clamp<__int128>(difference, smallest, largest));
}

/// a - b as a real (exact enough for geometry, never overflows).
inline double difference(std::int64_t a, std::int64_t b) {
    return static_cast<double>(a) - static_cast<double>(b);
}

/// The integer nearest to v, halves away from zero, clamped like fromReal.
inline std::int64_t nearest(double v) {
    return fromReal(std::round(v));
}

} // namespace tolvan::cells
