#pragma once
// The theme picker's gallery: the built-in palettes split into dark and light ones, which one is
// selected, and how each swatch's card and sizes follow the current appearance.

#include "core/config/ThemeCatalog.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct TolvanConfig;

/// One card of the gallery.
struct ThemeSwatchFace {
    const ThemePalette* palette = nullptr;
    bool selected = false;
    /// The card's fill: the palette's background, or black for "matrix".
    std::string fill;
    /// The fill's opacity: 1 for "matrix" and for a palette of the other family than the
    /// window's, else the current window tint within 0.4 to 0.85.
    double fillOpacity = 1;
    /// "theme-" and the palette's id.
    std::string identifier;
    /// The card's texts: the palette's name (in its text colour) and the sample code's pieces
    /// (its syntax colours), each at the nearest shade that reads 4.5:1 on the card's ground.
    struct Ink {
        std::string text, keyword, variable, string, comment, number;
        /// The selected card's check mark: the accent at a shade that stands 3:1 off the card.
        std::string check;
        bool operator==(const Ink&) const = default;
    } ink;
    bool operator==(const ThemeSwatchFace&) const = default;
};

/// A titled grid of the gallery.
struct ThemePickerSection {
    std::string title;
    std::vector<ThemeSwatchFace> swatches;
    bool operator==(const ThemePickerSection&) const = default;
};

namespace ThemePicker {

/// How much of the window is the background colour: 1 for the "matrix" palette, else the
/// window opacity times 0.85 (a stored value that is no number counts as 0).
double windowTint(const TolvanConfig& config);

/// "Dark" then "Light", each with the catalogue's palettes of that kind in catalogue order
/// (a section may be empty); `selected` marks the palette of that id, if any. `windowIsLight`
/// tells the family of the window the gallery stands in: its own family's cards take the
/// window's glass, the other family's are opaque. `windowGround` ("#rrggbb") is what the glass
/// shows through: the card's texts are made to read on the card's fill over it.
std::vector<ThemePickerSection> sections(const std::vector<ThemePalette>& catalogue,
                                         std::string_view selected, double windowTint,
                                         bool windowIsLight, std::string_view windowGround);

/// A length given for the 13-point text size, at the current size.
double scaled(double length, double textSize);

} // namespace ThemePicker

} // namespace tolvan
