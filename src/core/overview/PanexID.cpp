#include "core/overview/PanexID.hpp"

#include <limits>

namespace tolvan::PanexID {

std::string text(std::int64_t number) {
    if (number <= 0)
        return "0";
    std::string out;
    for (auto n = static_cast<std::uint64_t>(number); n > 0; n /= 32)
        out.insert(out.begin(), digits[n % 32]);
    return out;
}

std::optional<std::int64_t> number(std::string_view identifier) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= identifier.size()) {
        const std::size_t colon = identifier.find(':', start);
        const std::size_t end = colon == std::string_view::npos ? identifier.size() : colon;
        if (end > start)
            last = identifier.substr(start, end - start);
        start = end + 1;
    }
    if (last.size() < 2)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : last.substr(1)) {
        const std::size_t digit = digits.find(c);
        if (digit == std::string_view::npos)
            return std::nullopt;
        // Too many digits for 64 bits: no number rather than a wrapped one.
        if (value >
            (std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(digit)) / 32)
            return std::nullopt;
        value = value * 32 + static_cast<std::int64_t>(digit);
    }
    return value;
}

} // namespace tolvan::PanexID
