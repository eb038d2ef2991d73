#pragma once
// The small pieces every SVG writer of the module shares: attribute escaping, number and point
// texts, the label text element, and the checks that keep values from diagram text (style and
// classDef lines) to colour and length syntax before they reach markup.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid::svg {

/// "&", the double quote, "<" and ">" replaced, in that order, by their entities; the apostrophe
/// stays (attribute values are always written between double quotes).
std::string escapeAttribute(std::string_view text);

/// The shortest decimal text that reads back as the same double, with a fractional part (12.0).
std::string number(double value);

/// "x,y" pairs separated by single spaces.
template <typename Points> std::string pointList(const Points& points) {
    std::string out;
    for (const auto& point : points) {
        if (!out.empty())
            out += ' ';
        out += number(point.x);
        out += ',';
        out += number(point.y);
    }
    return out;
}

/// The label text element at (x, y) with font size `fontSize`: one line gets "dy" = size × 0.35,
/// several lines become tspans centred on y at a pitch of size × 1.3. `attrs` (already escaped)
/// follow "x" and "y". Each line goes through the inline formatting step, which escapes it.
std::string labelText(std::string_view label, double x, double y, double fontSize,
                      std::string_view attrs);

/// The text as characters XML allows, with plain line ends: CR LF and CR become LF, a tab a space,
/// and malformed UTF-8 (overlong forms and surrogates included), other C0 controls, U+FFFE and
/// U+FFFF each U+FFFD. Diagram text passes through this before anything of it can reach markup.
std::string xmlCharacters(std::string_view text);

/// The pieces joined with single line feeds, with none at the end.
std::string joinLines(const std::vector<std::string>& pieces);

/// Each line feed of `text` followed by `indent`.
std::string indentLines(std::string_view text, std::string_view indent);

/// True for a CSS length a viewer reads without fetching anything: an unsigned decimal number
/// (at most 32 characters) and optionally one of the units px, pt, em, rem, ex, ch, vw, vh, % .
bool isLengthSyntax(std::string_view text);

/// The value of `key` in a diagram's inline style when it is colour syntax (isColorSyntax);
/// anything else, url(...) included, is treated as absent.
std::optional<std::string> styleColor(const std::map<std::string, std::string>& style,
                                      std::string_view key);

/// The value of `key` when it is length syntax (isLengthSyntax); else absent.
std::optional<std::string> styleLength(const std::map<std::string, std::string>& style,
                                       std::string_view key);

} // namespace mermaid::svg
