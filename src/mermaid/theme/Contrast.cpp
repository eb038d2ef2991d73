/*
 * Measures how well colours stand out from each other and shifts a text colour towards black or
 * white until it reads on all its backgrounds. Each candidate is judged by its worst ratio over
 * the list, and a bisection looks for a small shift that still passes.
 */
#include "mermaid/theme/Contrast.hpp"

#include "mermaid/theme/SeriesColors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mermaid {

namespace {

double luminance(std::string_view hex) {
    const RGB rgb = hexToRgb(hex);
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb.r) + 0.7152 * linear(rgb.g) + 0.0722 * linear(rgb.b);
}

// Masking keeps each channel to two digits, so the text and its terminator exactly fill the 8
// bytes.
std::string upper(const std::string& hex) {
    const RGB rgb = hexToRgb(hex);
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", rgb.r & 0xFF, rgb.g & 0xFF, rgb.b & 0xFF);
    return buffer;
}

} // namespace

double contrastRatio(std::string_view a, std::string_view b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string readableTextColor(std::string_view text, const std::vector<std::string>& backgrounds,
                              double minimum) {
    const auto worst = [&](const std::string& colour) {
        double least = 21;
        for (const std::string& background : backgrounds)
            least = std::min(least, contrastRatio(colour, background));
        return least;
    };
    const std::string original = upper(std::string(text));
    // The empty list must return here, because front() is read below.
    if (backgrounds.empty() || worst(original) >= minimum)
        return std::string(text);
    // Light backgrounds take darker text, dark ones lighter: the direction is the one the first
    // background (the diagram's own) leaves most room in.
    const double bgLuminance = luminance(backgrounds.front());
    // Black and white contrast equally where (L + 0.05) squared is 1.05 * 0.05, at a luminance of
    // about 0.179; above that black has more room.
    const std::string extreme = (bgLuminance + 0.05) * (bgLuminance + 0.05) > 1.05 * 0.05
                                    ? std::string("#000000")
                                    : std::string("#FFFFFF");
    if (worst(extreme) < minimum)
        return extreme;
    // `high` stays a mix that passed, starting from the extreme just tested, while `low` moves up
    // on each failure.
    double low = 0, high = 1;
    for (int step = 0; step < 24; ++step) {
        const double mid = (low + high) / 2;
        if (worst(upper(mixHexColors(original, extreme, mid))) >= minimum)
            high = mid;
        else
            low = mid;
    }
    // Rounding to whole channels may land a hair short: step on until the ratio holds.
    std::string result = upper(mixHexColors(original, extreme, high));
    for (double t = high; worst(result) < minimum && t < 1; t = std::min(1.0, t + 0.01))
        result = upper(mixHexColors(original, extreme, t));
    return worst(result) >= minimum ? result : extreme;
}

// The plain background must stay first, since readableTextColor takes its direction from the front
// entry.
std::vector<std::string> textBackgrounds(std::string_view background, std::string_view foreground,
                                         const std::string* surface) {
    const std::string bg(background), fg(foreground);
    return {bg, surface ? *surface : mixHexColors(bg, fg, 0.03), mixHexColors(bg, fg, 0.05),
            mixHexColors(bg, fg, 0.10)};
}

} // namespace mermaid
