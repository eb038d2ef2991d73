#pragma once
// Colouring of drawn text by character role: ANSI 16, 256 or 24-bit colour sequences, or HTML
// spans. Colour texts are "#rrggbb"; a malformed one reads as black (ANSI) or is not written at
// all (HTML: only hexadecimal colours reach the markup).

#include "mermaid/text/TextTypes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {
struct DiagramColors;
}

namespace mermaid::text {

/// fg "#27272a", border "#a1a1aa", line "#71717a", arrow "#52525b", corner "#71717a",
/// junction "#a1a1aa".
const AsciiTheme& defaultAsciiTheme();

/// The colour mode the process environment asks for: none unless standard output is a terminal;
/// then COLORTERM truecolor/24bit, TERM with 256, any other TERM but dumb, else none.
ColorMode detectColorMode();

/// The text theme of a diagram theme: missing border, line and arrow colours mixed from fg and
/// bg (20, 50 and 85 per cent of fg).
AsciiTheme diagramColorsToAsciiTheme(const DiagramColors& colors);

/// The theme colour of a role (corner falls back to line, junction to border).
const std::string& roleColor(CharRole role, const AsciiTheme& theme);

/// The sequence that starts the role's colour; empty for none and html.
std::string getAnsiColor(CharRole role, const AsciiTheme& theme, ColorMode mode);
/// ESC[0m for every mode but none.
std::string getAnsiReset(ColorMode mode);

/// One character coloured by its role; spaces and role-less characters stay plain.
std::string colorizeChar(std::string_view ch, std::optional<CharRole> role, const AsciiTheme& theme,
                         ColorMode mode);
/// A line of characters coloured run by run (one sequence per run of one role).
std::string colorizeLine(const std::vector<std::string>& chars,
                         const std::vector<std::optional<CharRole>>& roles, const AsciiTheme& theme,
                         ColorMode mode);
/// A whole text in one colour.
std::string colorizeText(std::string_view text, std::string_view color, ColorMode mode);

/// The channels of a colour text ("#fff", "#rrggbb"; unreadable pairs read as 0).
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb parseHexRgb(std::string_view color);
/// p per cent of the first colour, the rest of the second, as "#rrggbb".
std::string blendHexColors(std::string_view first, std::string_view second, double percent);
/// "&", "<" and ">" escaped.
std::string escapeHtml(std::string_view text);

} // namespace mermaid::text
