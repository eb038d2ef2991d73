#pragma once
// Readable text colours: the contrast ratio of two colours as accessibility guidelines define it,
// and a text colour moved just far enough towards black or white to reach a ratio on every
// background it is set on. A theme's own text colours (a muted grey, a soft foreground) may be
// too faint on its background and fills; the diagrams draw them at the nearest readable shade.

#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

/// The least contrast body text needs against what it stands on.
inline constexpr double minimumTextContrast = 4.5;

/// The contrast ratio (1 to 21) of two "#rrggbb" colours, from their relative luminances.
double contrastRatio(std::string_view a, std::string_view b);

/// The text colour as given when it reaches `minimum` against every background, else ("#RRGGBB")
/// the least mix of it with black (light backgrounds) or white (dark ones) that does, or the
/// extreme itself when no mix does. Colours are "#rrggbb" texts.
std::string readableTextColor(std::string_view text, const std::vector<std::string>& backgrounds,
                              double minimum = minimumTextContrast);

/// What diagram text stands on in a theme of this background and foreground: the background,
/// the node fill (the surface colour when given, else 3 % of the foreground), the group header
/// and note fill (5 %) and the key badge (10 %).
std::vector<std::string> textBackgrounds(std::string_view background, std::string_view foreground,
                                         const std::string* surface = nullptr);

} // namespace mermaid
