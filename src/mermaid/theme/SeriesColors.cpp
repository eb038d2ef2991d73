/*
 * Turns hex colour text into numbers and back, and builds a row of related series colours from one
 * accent. getSeriesColor reads the accent through hexToRgb and hexToHsl, shifts hue and lightness
 * by a step that grows with the index, and writes the result with hslToHex. Parsing is lenient and
 * reads bad digits as 0, so isValidHex has to run first wherever bad text must be told apart from
 * black. The functions share no state.
 */
#include "mermaid/theme/SeriesColors.hpp"

#include "mermaid/parse/LineText.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace mermaid {

namespace series_colors {

// One channel from up to two characters; an empty or non-hexadecimal pair reads as 0.
int channel(const std::vector<char32_t>& chars, std::size_t at) {
    if (at >= chars.size())
        return 0;
    int value = 0;
    for (std::size_t i = at; i < std::min(at + 2, chars.size()); ++i) {
        const int digit = tolvan::hexDigitValue(chars[i]);
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

std::string hexByte(double value) {
    // The clamp keeps the text at two digits, which fill the buffer together with the terminator;
    // 127.5 rounds to 128 and gives 80.
    const long rounded = std::lround(std::clamp(value, 0.0, 255.0));
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02lx", static_cast<unsigned long>(rounded));
    return buffer;
}

} // namespace series_colors

bool isValidHex(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return tolvan::hexDigitValue(static_cast<unsigned char>(c)) >= 0;
    });
}

RGB hexToRgb(std::string_view text) {
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < text.size() && chars.size() < 6;) {
        const auto cp = linetext::decodeAt(text, i);
        if (cp.value != '#')
            chars.push_back(cp.value);
        i += cp.length;
    }
    return {series_colors::channel(chars, 0), series_colors::channel(chars, 2),
            series_colors::channel(chars, 4)};
}

HSL hexToHsl(std::string_view text) {
    const RGB rgb = hexToRgb(text);
    const double r = rgb.r / 255.0;
    const double g = rgb.g / 255.0;
    const double b = rgb.b / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double l = (max + min) / 2;
    // Greys leave here, because d would be 0 and the divisions below need it.
    if (max == min)
        return {0, 0, l * 100};
    const double d = max - min;
    const double s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    double h = 0;
    // With red the largest and g below b the quotient is negative, so 6 is added: #ff0080 gives
    // about 5.5, which is 330 degrees.
    if (max == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (max == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return {h * 60, s * 100, l * 100};
}

std::string hslToHex(double h, double s, double l) {
    const double S = s / 100;
    const double L = l / 100;
    const double c = (1 - std::fabs(2 * L - 1)) * S;
    // This is h / 60 reduced to the range 0 up to 2: h = 210 gives 3.5 - 2 = 1.5, so x becomes
    // half of c.
    const double sector = h / 60 - 2 * std::trunc(h / 120);
    const double x = c * (1 - std::fabs(sector - 1));
    const double m = L - c / 2;
    double r = 0, g = 0, b = 0;
    if (h < 60) {
        r = c, g = x;
    } else if (h < 120) {
        r = x, g = c;
    } else if (h < 180) {
        g = c, b = x;
    } else if (h < 240) {
        g = x, b = c;
    } else if (h < 300) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    return "#" + series_colors::hexByte((r + m) * 255) + series_colors::hexByte((g + m) * 255) +
           series_colors::hexByte((b + m) * 255);
}

std::string mixHexColors(std::string_view a, std::string_view b, double t) {
    const RGB x = hexToRgb(a);
    const RGB y = hexToRgb(b);
    const auto mix = [&](int p, int q) { return series_colors::hexByte((1 - t) * p + t * q); };
    return "#" + mix(x.r, y.r) + mix(x.g, y.g) + mix(x.b, y.b);
}

bool isDarkBackground(std::string_view color) {
    return hexToHsl(color).l < 50;
}

std::string getSeriesColor(long long index, std::string_view accent,
                           const std::optional<std::string>& background) {
    // The accent goes back exactly as given, even when it is not valid hex; the fallback serves
    // the other indices.
    if (index == 0)
        return std::string(accent);
    const std::string_view base = isValidHex(accent) ? accent : CHART_ACCENT_FALLBACK;
    const bool hasBackground = background && isValidHex(*background);
    const HSL hsl = hexToHsl(base);
    // ceil(index / 2) without overflow for the largest indices.
    const double k = std::ceil(static_cast<double>(index) / 2);
    const double saturation = std::clamp(hsl.s, 55.0, 85.0);
    const bool odd = index % 2 != 0;
    // Without a usable background the odd indices are darker; on a dark one the even indices are.
    const bool darker = hasBackground ? odd != isDarkBackground(*background) : odd;
    double hue = darker ? hsl.h - 8 * k : hsl.h + 12 * k;
    // Without a background, index 3 has k = 2 and its 22 is raised to 25, while index 4 gets 77.
    const double lightness = darker ? std::max(48 - 13 * k, 25.0) : std::min(55 + 11 * k, 78.0);
    // fmod keeps the sign, so -8 needs the added 360 to become 352.
    hue = std::fmod(std::fmod(hue, 360) + 360, 360);
    return hslToHex(hue, saturation, lightness);
}

} // namespace mermaid
