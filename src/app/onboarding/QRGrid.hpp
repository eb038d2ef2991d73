#pragma once
// A text as a QR code's grid of modules, the order in which its dark modules appear when the
// code draws itself from the centre out, and the dots of a partly drawn code as plain data.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// Rows top to bottom, each left to right; true is a dark module. All rows have one length.
using QRModules = std::vector<std::vector<bool>>;

/// One module's place in the grid.
struct QRCell {
    int row = 0;
    int col = 0;
    bool operator==(const QRCell&) const = default;
};

namespace QRGrid {
/// The QR symbol for the text's UTF-8 bytes at the correction level "L", "M", "Q" or "H", one
/// cell per module and no light margin around it. Nothing when the level is not one of those or
/// the text cannot be encoded (empty, or too long for the largest symbol).
std::optional<QRModules> modules(std::string_view text, std::string_view correctionLevel);

/// The dark modules nearest the grid's centre first; modules at equal distance keep row-major
/// order. Empty for a grid without rows or with an empty first row.
std::vector<QRCell> revealOrder(const QRModules& grid);
} // namespace QRGrid

/// A QR code that draws itself: dots for the dark modules nearest the centre first, the newest
/// few still fading in.
struct QRGlyph {
    std::string url;
    double reveal = 1; ///< how much of the code is shown, 0 to 1

    /// One dot: a circle whose bounding square starts at (x, y).
    struct Dot {
        QRCell cell;
        double x = 0;
        double y = 0;
        double diameter = 0;
        double opacity = 0;
        bool operator==(const Dot&) const = default;
    };

    /// The dots for a square `width` points across, in reveal order. None when the code cannot
    /// be made. The code is made afresh on each call: the glyph keeps no cache.
    std::vector<Dot> dots(double width) const;
    /// What a screen reader says: "QR code for " and the url.
    std::string accessibleName() const;
};

} // namespace tolvan
