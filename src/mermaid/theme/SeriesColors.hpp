#pragma once
// Colours of xy-chart series, derived from the diagram's accent colour, and the small colour
// operations behind them.

#include <optional>
#include <string>
#include <string_view>

namespace mermaid {

/// The accent used when the given one is not "#" and six hexadecimal digits.
inline constexpr std::string_view CHART_ACCENT_FALLBACK = "#3b82f6";

struct RGB {
    int r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};

/// Hue in degrees (0 up to 360), saturation and lightness in percent.
struct HSL {
    double h = 0, s = 0, l = 0;
};

/// The colour of series `index`: the accent itself for 0, then alternately darker and lighter
/// shades around the accent's hue; on a dark background the alternation is swapped.
std::string getSeriesColor(long long index, std::string_view accent,
                           const std::optional<std::string>& background);

/// True for "#" followed by exactly six hexadecimal digits.
bool isValidHex(std::string_view text);
/// True when the colour's lightness is below 50 %.
bool isDarkBackground(std::string_view color);
/// Each channel (1 − t) × a + t × b, limited to 0…255.
std::string mixHexColors(std::string_view a, std::string_view b, double t);

/// The channels of a "#rrggbb" text; a missing or unreadable pair reads as 0.
RGB hexToRgb(std::string_view text);
HSL hexToHsl(std::string_view text);
/// "#rrggbb" in lower case.
std::string hslToHex(double h, double s, double l);

} // namespace mermaid
