#pragma once
// Deterministic text measuring from per-character width classes: no font engine takes part, so a
// layout is the same on every machine.

#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

/// A line height of 1.3 times the font size.
inline constexpr double LINE_HEIGHT_RATIO = 1.3;

/// A measured, possibly multi-line label.
struct MultilineMetrics {
    double width = 0;               ///< the widest line
    double height = 0;              ///< all lines
    std::vector<std::string> lines; ///< the lines as split, tags not removed
    double lineHeight = 0;          ///< the height of one line
    bool operator==(const MultilineMetrics&) const = default;
};

/// The width in em of one character (an extended grapheme cluster, given as UTF-8).
double getCharWidth(std::string_view character);

/// The estimated width in pixels: fontSize × 0.15 + ratio(weight) × fontSize × Σ character widths.
double measureTextWidth(std::string_view text, double fontSize, int fontWeight);

/// Splits at line feeds, measures each line without its inline formatting tags.
MultilineMetrics measureMultilineText(std::string_view text, double fontSize, int fontWeight);

/// True when the text holds an emoji (Emoji_Presentation or Extended_Pictographic).
bool containsEmoji(std::string_view text);

/// True when the code point lies in one of the wide (two-column) ranges.
bool isFullWidthCodePoint(char32_t codePoint);

/// The number of extended grapheme clusters of the text.
std::size_t characterCount(std::string_view text);

} // namespace mermaid
