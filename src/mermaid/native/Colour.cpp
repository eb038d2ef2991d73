/*
 * Turns colour texts into QColor values and back, and does the arithmetic that derived colours
 * rest on. A style text enters through styleColour, which tries cssColour for anything without a
 * leading "#" and otherwise falls back to colorFromHex, so it always yields some colour. Results
 * may be held as HSL, which is why the writers, the mixing and the comparison convert to RGB
 * before reading components. Lightening and darkening are mixes towards a fixed end colour. The
 * functions keep no state between calls.
 */
#include "mermaid/native/Colour.hpp"

#include "mermaid/theme/Theme.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace mermaid::native {

namespace {

// Compares characters directly, so a negative char needs no cast, as std::isspace would require.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Gives -1 for a character that is no hex digit; callers test for >= 0 before using the value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string formatHex(int r, int g, int b) {
    // "#", six digits and the terminating zero fill the eight bytes exactly; the masks below keep
    // each component to two digits, so nothing is cut off.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", r & 0xFF, g & 0xFF, b & 0xFF);
    return buffer;
}

} // namespace

QColor colorFromHex(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text)
        if (c != '#')
            cleaned.push_back(c);
    // The number is read from the start and stops at the first non-digit; an overlong run keeps
    // its low 32 bits, as a 32-bit reader would overflow into nothing useful anyway.
    std::size_t at = 0;
    if (cleaned.size() > 2 && cleaned[0] == '0' && (cleaned[1] == 'x' || cleaned[1] == 'X') &&
        hexDigit(cleaned[2]) >= 0)
        at = 2;
    // Each digit shifts the earlier ones up by four bits: "1F" goes from 1 to 1 * 16 + 15 = 31.
    // The 64-bit type leaves room for the shift before the mask cuts the result to 32 bits.
    std::uint64_t value = 0;
    for (; at < cleaned.size() && hexDigit(cleaned[at]) >= 0; ++at)
        value = ((value << 4) | static_cast<std::uint64_t>(hexDigit(cleaned[at]))) & 0xFFFFFFFFu;
    double r = 0, g = 0, b = 0, a = 1;
    // Diagrams write the CSS short forms (#fff, #333, #0f08) all the time: each digit stands for
    // itself twice, as CSS reads it. Taken as black they drew white boxes black.
    const bool shortForm =
        (cleaned.size() == 3 || cleaned.size() == 4) &&
        std::all_of(cleaned.begin(), cleaned.end(), [](char c) { return hexDigit(c) >= 0; });
    if (shortForm) {
        // Multiplying by 17 doubles a hex digit: f is 15 * 17 = 255 (ff), 8 is 136 (88). So
        // "#0f08" gives green 1 and alpha 136 / 255, about 0.53.
        const auto channel = [&](std::size_t i) { return double(hexDigit(cleaned[i]) * 17) / 255; };
        r = channel(0);
        g = channel(1);
        b = channel(2);
        if (cleaned.size() == 4)
            a = channel(3);
    } else if (cleaned.size() == 8) {
        // Alpha sits in the lowest byte: "#FF800080" gives red 255, green 128, blue 0 and alpha
        // 128, each divided by 255.
        r = double((value >> 24) & 0xFF) / 255;
        g = double((value >> 16) & 0xFF) / 255;
        b = double((value >> 8) & 0xFF) / 255;
        a = double(value & 0xFF) / 255;
    } else if (cleaned.size() == 6) {
        r = double((value >> 16) & 0xFF) / 255;
        g = double((value >> 8) & 0xFF) / 255;
        b = double(value & 0xFF) / 255;
    }
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

std::string hexString(const QColor& color) {
    if (!color.isValid())
        return "#000000";
    const QColor rgb = color.toRgb();
    // The cast drops the fraction, so a component of 0.5 becomes 127 (7F), where cssHexColor
    // rounds 127.5 up to 128 (80). The two are not interchangeable when texts are compared.
    return formatHex(int(rgb.redF() * 255), int(rgb.greenF() * 255), int(rgb.blueF() * 255));
}

std::optional<std::string> cssHexColor(const QColor& color) {
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    const auto channel = [](float value) {
        return std::clamp(static_cast<int>(std::round(double(value) * 255)), 0, 255);
    };
    return formatHex(channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
}

QColor mixed(const QColor& from, const QColor& to, double amount) {
    // NaN is handled apart because std::clamp would hand it through, and it would then spread into
    // every component.
    double t = std::isnan(amount) ? 1.0 : std::clamp(amount, 0.0, 1.0);
    // An invalid colour on either side gives fully transparent black, which is itself a valid
    // colour, so callers can't detect the case with isValid().
    if (!from.isValid() || !to.isValid())
        return QColor::fromRgbF(0, 0, 0, 0);
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    // Linear per component: red going from 255 to 39 with t = 0.2 lands at 255 - 0.2 * 216 =
    // 211.8. With t = 0 the first colour comes back, with t = 1 the second.
    const auto lerp = [t](float x, float y) {
        return float(double(x) + t * (double(y) - double(x)));
    };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

// The white end is opaque, so a translucent colour also grows more opaque: alpha 0.5 with amount
// 0.5 becomes 0.75. The same holds for darkened and its black.
QColor lightened(const QColor& color, double amount) {
    return mixed(color, QColor::fromRgbF(1, 1, 1, 1), amount);
}

QColor darkened(const QColor& color, double amount) {
    return mixed(color, QColor::fromRgbF(0, 0, 0, 1), amount);
}

bool colorEquals(const QColor& a, const QColor& b) {
    if (!a.isValid() || !b.isValid())
        return true;
    // Bringing both to RGB lets a colour made from HSL match one made from RGB. The comparison
    // after it is exact, without a tolerance.
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return x.redF() == y.redF() && x.greenF() == y.greenF() && x.blueF() == y.blueF() &&
           x.alphaF() == y.alphaF();
}

// The radius is an absolute length in the units of the rectangle, not a percentage of its sides.
// Zero or less gives plain corners.
QPainterPath roundedRectPath(const QRectF& rect, double radius) {
    QPainterPath path;
    if (radius <= 0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, radius, radius);
    return path;
}

QColor styleColour(std::string_view text) {
    // The trimmed view serves to pick the reader; colorFromHex gets the original text and strips
    // the blanks itself.
    std::string_view trimmed = text;
    while (!trimmed.empty() && isBlank(trimmed.front()))
        trimmed.remove_prefix(1);
    if (!trimmed.empty() && trimmed.front() != '#')
        if (const std::optional<QColor> css = cssColour(trimmed))
            return *css;
    return colorFromHex(text);
}

std::optional<QColor> cssColour(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!isColorSyntax(text))
        return std::nullopt;
    if (text.front() == '#') {
        // A string_view need not end in a zero, so the length is passed along. Qt decides whether
        // the digits form a colour, and an invalid result becomes none.
        const QColor colour(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
    }
    const std::size_t open = text.find('(');
    // Without a parenthesis the text can only be a name, which Qt looks up in its own table.
    if (open == std::string_view::npos) {
        const QColor named(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        return named.isValid() ? std::optional<QColor>(named) : std::nullopt;
    }
    // The arguments, separated by commas, blanks or "/", each a number with an optional unit.
    std::vector<std::pair<double, bool>> values; // value, written as a percentage
    std::string number;
    // Ends the number collected so far. The empty check matters because separators come in runs:
    // in "1, 2" both the comma and the blank call this, and the second call must add nothing.
    const auto flush = [&](bool percent) {
        if (number.empty())
            return;
        values.emplace_back(std::strtod(number.c_str(), nullptr), percent);
        number.clear();
    };
    // Takes what lies between the parenthesis and the last character: "rgb(1,2,3)" leaves "1,2,3".
    // Any character that can't belong to a number ends it, so "120deg" is read as 120 and the
    // letters add no value.
    for (char c : text.substr(open + 1, text.size() - open - 2)) {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')
            number.push_back(c);
        else
            flush(c == '%');
    }
    // The last argument has no separator after it, so it is still waiting in the buffer here.
    flush(false);
    if (values.size() < 3)
        return std::nullopt;
    // Brings an argument to 0..1, where whole is the plain number that counts as full: 50% gives
    // 0.5, 51 of 255 gives 0.2, and 300 of 255 is held at 1.
    const auto unit = [](std::pair<double, bool> v, double whole) {
        return std::clamp(v.second ? v.first / 100 : v.first / whole, 0.0, 1.0);
    };
    const double alpha = values.size() > 3 ? unit(values[3], 1) : 1.0;
    const bool hsl = text[0] == 'h' || text[0] == 'H';
    if (hsl) {
        // Wraps the angle into one turn, as fmod keeps the sign: 390 becomes 30, and -30 stays -30
        // until 360 is added, giving 330.
        double hue = std::fmod(values[0].first, 360);
        if (hue < 0)
            hue += 360;
        return QColor::fromHslF(
            static_cast<float>(hue / 360), static_cast<float>(unit(values[1], 100)),
            static_cast<float>(unit(values[2], 100)), static_cast<float>(alpha));
    }
    return QColor::fromRgbF(static_cast<float>(unit(values[0], 255)),
                            static_cast<float>(unit(values[1], 255)),
                            static_cast<float>(unit(values[2], 255)), static_cast<float>(alpha));
}

} // namespace mermaid::native
