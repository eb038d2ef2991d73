#pragma once
// The one road from a JSON number (a double) to an integer: a NaN or an out-of-range value must
// never reach a plain cast, which would be undefined behaviour.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tolvan {

namespace detail {
/// 2^digits of T, the first value above T's range, exact as a double.
template <typename T> constexpr double integerLimitExclusive() {
    return static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
}
} // namespace detail

/// Truncates toward zero and clamps into the range of T; NaN gives 0.
template <typename T> constexpr T clampToInteger(double value) {
    static_assert(std::numeric_limits<T>::is_integer);
    if (std::isnan(value))
        return 0;
    if (value < static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value >= detail::integerLimitExclusive<T>())
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

/// The value as a T only when it is whole and T holds it exactly; otherwise nothing.
template <typename T> constexpr std::optional<T> exactInteger(double value) {
    static_assert(std::numeric_limits<T>::is_integer);
    if (!std::isfinite(value) || std::trunc(value) != value)
        return std::nullopt;
    if (value < static_cast<double>(std::numeric_limits<T>::min()) ||
        value >= detail::integerLimitExclusive<T>())
        return std::nullopt;
    return static_cast<T>(value);
}

/// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A') + 10;
    return -1;
}

} // namespace tolvan
