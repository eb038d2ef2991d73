#pragma once
// Name tables of the option enumerations: a case's name is its position in the table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace layout::enumnames {

/// The case's name, or its number when the table has no such case.
template <std::size_t N>
std::string caseName(const std::array<const char*, N>& names, std::int64_t raw) {
    if (raw < 0 || static_cast<std::size_t>(raw) >= N)
        return std::to_string(raw);
    return names[static_cast<std::size_t>(raw)];
}

/// The case the name stands for, matched exactly; nothing for an unknown name.
template <typename E, std::size_t N>
std::optional<E> fromName(const std::array<const char*, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i])
            return static_cast<E>(i);
    return std::nullopt;
}

} // namespace layout::enumnames
