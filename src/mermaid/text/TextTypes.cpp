/*
 * Converts the drawing enums to and from their texts through one constant table per enum, read by
 * position in one direction and searched by text in the other, and formats grid cells as text.
 */
#include "mermaid/text/TextTypes.hpp"

#include <array>
#include <utility>

namespace mermaid::text {

namespace text_types_cpp {

template <typename T, std::size_t N>
std::optional<T> fromRaw(const std::array<std::pair<std::string_view, T>, N>& table,
                         std::string_view raw) {
    // A linear scan in which the first equal text wins, so the texts within a table must stay
    // distinct.
    for (const auto& [text, value] : table)
        if (text == raw)
            return value;
    return std::nullopt;
}

// Row order must follow the declaration order of CharRole, because rawValue indexes by the
// enumerator's number: arrow is 3, so row 3 holds "arrow". The same holds for the two tables
// below.
constexpr std::array<std::pair<std::string_view, CharRole>, 6> kRoles = {{
    {"text", CharRole::text},
    {"border", CharRole::border},
    {"line", CharRole::line},
    {"arrow", CharRole::arrow},
    {"corner", CharRole::corner},
    {"junction", CharRole::junction},
}};

constexpr std::array<std::pair<std::string_view, ColorMode>, 5> kModes = {{
    {"none", ColorMode::none},
    {"ansi16", ColorMode::ansi16},
    {"ansi256", ColorMode::ansi256},
    {"truecolor", ColorMode::truecolor},
    {"html", ColorMode::html},
}};

constexpr std::array<std::pair<std::string_view, AsciiEdgeStyle>, 3> kStyles = {{
    {"solid", AsciiEdgeStyle::solid},
    {"dotted", AsciiEdgeStyle::dotted},
    {"thick", AsciiEdgeStyle::thick},
}};

} // namespace text_types_cpp

// The comma keeps cells apart: (1, 23) gives "1,23" and (12, 3) gives "12,3".
std::string gridKey(GridCoord coord) {
    return std::to_string(coord.x) + "," + std::to_string(coord.y);
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view rawValue(CharRole role) {
    return text_types_cpp::kRoles[static_cast<std::size_t>(role)].first;
}

std::string_view rawValue(ColorMode mode) {
    return text_types_cpp::kModes[static_cast<std::size_t>(mode)].first;
}

std::string_view rawValue(AsciiEdgeStyle style) {
    return text_types_cpp::kStyles[static_cast<std::size_t>(style)].first;
}

std::optional<CharRole> charRoleFromRaw(std::string_view raw) {
    return text_types_cpp::fromRaw(text_types_cpp::kRoles, raw);
}

std::optional<ColorMode> colorModeFromRaw(std::string_view raw) {
    return text_types_cpp::fromRaw(text_types_cpp::kModes, raw);
}

std::optional<AsciiEdgeStyle> edgeStyleFromRaw(std::string_view raw) {
    return text_types_cpp::fromRaw(text_types_cpp::kStyles, raw);
}

} // namespace mermaid::text
