#pragma once
// The multiplexer's identifier scheme, used to name panes, tabs and spaces before the
// multiplexer reports them: a kind letter and a number in Crockford base 32 ("w1:p1A" is pane
// 42 of space w1).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::PanexID {

inline constexpr std::string_view digits = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

/// The number's digits, most significant first; "0" for 0 and for negative numbers, which have
/// no text of their own.
std::string text(std::int64_t number);
/// The number of the last ":"-separated piece after its kind letter; nothing when it has none,
/// holds a character that is no digit (case matters) or does not fit 64 bits.
std::optional<std::int64_t> number(std::string_view identifier);

} // namespace tolvan::PanexID
