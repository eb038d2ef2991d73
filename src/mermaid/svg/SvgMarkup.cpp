/*
 * Turns untrimmed text, numbers and style values into strings that the SVG writers paste into
 * their markup. Each function works on its arguments alone and shares no state, so the only order
 * that matters is the caller's: xmlCharacters runs on the source text before parsing, and escaping
 * happens later, when a value is written. The style lookups return a value only after a syntax
 * check, so a caller sees an unsuitable value and a missing one alike, as nullopt.
 */
#include "mermaid/svg/SvgMarkup.hpp"

#include "mermaid/parse/LabelText.hpp"
#include "mermaid/theme/Theme.hpp"

#include <array>

namespace mermaid::svg {

// Every source character is looked at once, so the ampersand of an inserted entity is not escaped
// again. A second call on the result would do that: "&" becomes "&amp;" and then "&amp;amp;".
std::string escapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string number(double value) {
    return formatNumber(value);
}

std::string labelText(std::string_view label, double x, double y, double fontSize,
                      std::string_view attrs) {
    return renderMultilineText(label, x, y, fontSize, attrs, 0.35);
}

std::string xmlCharacters(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            if (lead == '\r') {
                // CR LF and a lone CR both end a line.
                out.push_back('\n');
                // The line feed of a CR LF pair is skipped here, or the pair would count as two
                // line ends.
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else if (lead == '\t') {
                out.push_back(' ');
            } else if (lead < 0x20 && lead != '\n') {
                out += replacement;
            } else {
                out.push_back(static_cast<char>(lead));
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        // Lead bytes outside these three ranges, such as a stray continuation byte or 0xC0, leave
        // length at 0 and so count as invalid.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07, minimum = 0x10000;
        }
        // The length is compared with what is left before byte(i + k) reads ahead, so a sequence
        // cut off at the end of the text is refused without reading past it.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = byte(i + k);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80
        // passes the lead byte test but decodes to 0x110000, above the last code point.
        valid = valid && value >= minimum && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF) && value != 0xFFFE && value != 0xFFFF;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // One replacement per offending byte keeps the scan moving forward.
            out += replacement;
            // The bytes after a bad lead are read again on their own: E2 82 41 gives two
            // replacements and then "A".
            ++i;
        }
    }
    return out;
}

std::string joinLines(const std::vector<std::string>& pieces) {
    // One extra byte per piece covers the line feeds between them; an empty list gives an empty
    // text.
    std::size_t size = pieces.size();
    for (const std::string& piece : pieces)
        size += piece.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += pieces[i];
    }
    return out;
}

// The first line gets no indent, since only a line feed triggers it, and a line feed at the very
// end leaves a trailing indent.
std::string indentLines(std::string_view text, std::string_view indent) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '\n')
            out += indent;
    }
    return out;
}

// The scan stops at the first character that cannot continue the number, and the whole rest must
// equal a listed unit. So "1.5em", ".5" and "5." pass, while "-1px", "1.2.3" and "1e3" fail, the
// last because "e3" is no unit.
bool isLengthSyntax(std::string_view text) {
    if (text.empty() || text.size() > 32)
        return false;
    std::size_t i = 0;
    std::size_t digits = 0;
    bool dot = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    // A lone "." or a bare unit such as "px" ends here.
    if (digits == 0)
        return false;
    const std::string_view unit = text.substr(i);
    static constexpr std::array<std::string_view, 10> units = {"",   "px", "pt", "em", "rem",
                                                               "ex", "ch", "vw", "vh", "%"};
    for (std::string_view allowed : units)
        if (unit == allowed)
            return true;
    return false;
}

std::optional<std::string> styleColor(const std::map<std::string, std::string>& style,
                                      std::string_view key) {
    auto found = style.find(std::string(key));
    if (found == style.end() || !isColorSyntax(found->second))
        return std::nullopt;
    return found->second;
}

std::optional<std::string> styleLength(const std::map<std::string, std::string>& style,
                                       std::string_view key) {
    auto found = style.find(std::string(key));
    if (found == style.end() || !isLengthSyntax(found->second))
        return std::nullopt;
    return found->second;
}

} // namespace mermaid::svg
