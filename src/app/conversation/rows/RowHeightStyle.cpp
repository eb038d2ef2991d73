/*
 * Joins the settings into one string key; to_chars writes the number, so the locale cannot change
 * its decimal point.
 */
#include "app/conversation/rows/RowHeightStyle.hpp"

#include <charconv>

namespace tolvan::RowHeightStyle {

std::string layout(double textSize, const std::string& monoFont, const std::string& glyphFont,
                   const std::string& density, bool diffs) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, textSize).ptr;
    std::string size(buffer, end);
    // An exponent, "inf" or "nan" is left as written: 1e22 stays "1e+22", while "13" becomes
    // "13.0".
    if (size.find_first_of(".eEn") == std::string::npos)
        size += ".0";
    std::string out = size + "|" + monoFont + "|" + glyphFont + "|" + density;
    if (diffs)
        out += "|diffs";
    return out;
}

} // namespace tolvan::RowHeightStyle
