#pragma once
// The derived values of the appearance that every view draws with: colours read from their hex
// texts, the message bubbles' legibility rule, the sizes that follow the text size and the row
// density. Plain values, no toolkit, kept with the fleet since every feature draws with them: the
// window's theme object hands them to the views, and the conversation mixes its user bubble with
// them.

#include <array>
#include <string>
#include <string_view>

namespace tolvan {

struct TolvanConfig;

/// A colour as sRGB components and opacity, each 0 to 1.
struct ThemeColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const ThemeColour&) const = default;
    std::array<double, 3> rgb() const { return {red, green, blue}; }
};

namespace ThemeLook {

/// A colour text: every "#" at either end is dropped, the rest is read as a hexadecimal number
/// (leading blanks and a "0x" allowed, stopping at the first non-digit, 0 when nothing reads).
/// Exactly eight characters are RRGGBBAA; anything else uses the low 24 bits as RRGGBB, opaque.
/// So "#abc" is the number 0xabc, and a text without digits is opaque black.
ThemeColour colour(std::string_view hex);

/// The colour as the window's colour names read it: "#rrggbb" when opaque, else "#aarrggbb",
/// the opacity first as Qt takes it (so a stored "#56b6c280" comes out "#8056b6c2").
std::string colourName(const ThemeColour& colour);

/// WCAG 2 relative luminance of sRGB components.
double relativeLuminance(const std::array<double, 3>& rgb);
/// (lighter + 0.05) / (darker + 0.05).
double contrastRatio(double first, double second);

/// The few theme values the legibility rule reads.
struct BubbleInputs {
    ThemeColour text;
    ThemeColour background;
    ThemeColour accent;
    bool matrix = false;
    double windowOpacity = 0.6;
    double messageTint = 0.82;
};

/// How solid a message bubble must be so that its text stays readable (contrast 4.5) over a
/// white and over a black desktop seen through the window, and how far the accent wash of the
/// user's own bubbles must be weakened for the same.
class BubbleContrast {
public:
    explicit BubbleContrast(const BubbleInputs& inputs);
    /// The bubble's base opacity: the configured tint, raised as far as readability demands.
    double opacity() const { return opacity_; }
    /// The lowest opacity (to 1/4096) readable over both desktops with this accent wash; 1 when
    /// even an opaque bubble is not.
    double legibleOpacity(double tint) const;
    /// Readable at the base opacity with this wash, over white and then black.
    bool isReadable(double tint) const;
    /// How much of the 0.18 wash must go: 0 keeps it whole, 1 removes it.
    double washReduction() const;

private:
    bool readable(const std::array<double, 3>& desktop, double bubble, double tint) const;
    std::array<double, 3> text_, background_, accent_;
    double windowTint_ = 0;
    double opacity_ = 0;
};

/// How much of the window is the background colour: 1 for "matrix", else opacity × 0.85.
double windowTint(bool matrix, double windowOpacity);
/// The plain bubble's fill opacity over the background colour ("matrix" draws the text colour at
/// 0.07 instead, see `messageFillIsText`); 0 when the tint is 0.
double messageFillOpacity(const BubbleInputs& inputs);
inline bool messageFillIsText(const BubbleInputs& inputs) {
    return inputs.matrix;
}
/// The opacity of the accent wash over the user's own bubbles: 0.18, weakened as the contrast
/// demands; 0.18 whatever the contrast when the tint is 0.
double yoursWashOpacity(const BubbleInputs& inputs);
/// The side panels' fill opacity over the background colour.
double panelFillOpacity(bool matrix, double windowOpacity);

/// The row density's lengths.
struct DensityMetrics {
    double rowPadding = 6;
    double paneGap = 8;
    double stripPadding = 5;
    bool ultracompact = false;
    bool operator==(const DensityMetrics&) const = default;
};
DensityMetrics density(std::string_view name);

enum class ControlSize { small, regular, large, extraLarge };
ControlSize controlSize(double textSize);
/// A length given for the 13-point base, at the current size.
inline double space(double length, double textSize) {
    return length * textSize / 13;
}
/// Changes whenever laid-out rows must be measured again: the size printed as a double always is
/// (13 as "13.0"), then the mono font, the glyph font and the density, joined by "|".
std::string layoutSignature(double textSize, std::string_view monoFont, std::string_view glyphFont,
                            std::string_view density);

/// The colour at `opacity` times its own opacity.
inline ThemeColour faded(ThemeColour colour, double opacity) {
    colour.alpha *= opacity;
    return colour;
}

/// The values drawn over the palette's own colours: the ink that contrasts with every fill (the
/// text colour for "matrix", black on a light palette, else white, the colour of the bubbles'
/// hairline too), the faint code and row fills, the bubbles' hairline and corner radius, the
/// mono font and the picture behind the window.
struct Surfaces {
    ThemeColour ink;
    ThemeColour codeFill;
    ThemeColour rowFill;
    /// The hairline's gradient from the top edge to the bottom edge; both clear when the
    /// hairline is off, which draws no stroke at all.
    bool messageEdge = true;
    ThemeColour edgeTop;
    ThemeColour edgeBottom;
    double edgeWidth = 0.5;
    double messageCornerRadius = 12;
    std::string monoFont;
    /// The picture's path with a leading "~" made the home folder; empty for none.
    std::string backgroundImage;
    /// Whether the picture may show behind the window: never for "matrix", never without a path.
    bool showsPicture = false;
    bool operator==(const Surfaces&) const = default;
};

/// "~" alone or before a "/" becomes `home`; any other path (also "~name") is kept as it is.
std::string expandHome(std::string_view path, std::string_view home);

Surfaces surfaces(const TolvanConfig& config, std::string_view home);

/// The bubble inputs of a configuration (the six colour keys as the configuration gives them,
/// the palette's text colour, the window and message opacities).
BubbleInputs bubbleInputs(const TolvanConfig& config);

} // namespace ThemeLook

} // namespace tolvan
