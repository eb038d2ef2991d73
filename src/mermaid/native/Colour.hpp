#pragma once
// Colours and paths of the native drawing: hex colour texts read and written, the mix of a
// foreground into a background that every derived theme colour is, and the rounded rectangle the
// shapes share.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string>
#include <string_view>

namespace mermaid::native {

/// The share of the foreground mixed into the background for each derived theme colour.
namespace ColorMix {
inline constexpr double text = 1.0;
inline constexpr double textSec = 0.6;
inline constexpr double textMuted = 0.4;
inline constexpr double textFaint = 0.25;
inline constexpr double line = 0.5;
inline constexpr double arrow = 0.85;
inline constexpr double nodeFill = 0.03;
inline constexpr double nodeStroke = 0.2;
inline constexpr double groupHeader = 0.05;
inline constexpr double innerStroke = 0.12;
inline constexpr double keyBadge = 0.1;
} // namespace ColorMix

/// "#RRGGBB" or "#RRGGBBAA" (blanks around and "#" anywhere ignored; an optional 0x prefix is
/// skipped by the number reader), or the CSS short forms "#RGB" and "#RGBA". The length of the
/// cleaned text decides the form: any other length gives opaque black, so an unreadable colour
/// is never an error.
QColor colorFromHex(std::string_view text);
/// A CSS colour as a style or a "rect" block writes it: hex, rgb()/rgba() (numbers or
/// percentages), hsl()/hsla() or a named colour; none when the text is no colour.
std::optional<QColor> cssColour(std::string_view text);
/// A colour a diagram writes in a style (node fill, stroke and text, link stroke): a CSS colour
/// other than hex ("red", "rgb(…)") as cssColour reads it, anything else by colorFromHex, so
/// "fill:red" is red and "#f96" or an unreadable text reads as it always did.
QColor styleColour(std::string_view text);
/// "#RRGGBB" with each component truncated; alpha is not written.
std::string hexString(const QColor& color);
/// "#RRGGBB" with each component rounded (halves away from zero); none for an invalid colour.
std::optional<std::string> cssHexColor(const QColor& color);
/// `from` moved towards `to` by `amount` (clamped to 0..1, NaN counting as 1), alpha included.
QColor mixed(const QColor& from, const QColor& to, double amount);
QColor lightened(const QColor& color, double amount);
QColor darkened(const QColor& color, double amount);
/// Component-wise equality of the RGB forms, alpha included.
bool colorEquals(const QColor& a, const QColor& b);

/// A closed rounded rectangle with one radius for both directions.
QPainterPath roundedRectPath(const QRectF& rect, double radius);

} // namespace mermaid::native
