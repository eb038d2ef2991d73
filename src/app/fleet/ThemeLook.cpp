#include "app/fleet/ThemeLook.hpp"

#include "core/config/TolvanConfig.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tolvan::ThemeLook {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::array<double, 3> blend(const std::array<double, 3>& a, const std::array<double, 3>& b,
                            double w) {
    return {w * a[0] + (1 - w) * b[0], w * a[1] + (1 - w) * b[1], w * a[2] + (1 - w) * b[2]};
}

constexpr double fullWash = 0.18;
constexpr int bisectionSteps = 12;

} // namespace

ThemeColour colour(std::string_view hex) {
    while (!hex.empty() && hex.front() == '#')
        hex.remove_prefix(1);
    while (!hex.empty() && hex.back() == '#')
        hex.remove_suffix(1);
    const std::size_t length = hex.size();
    std::string_view rest = hex;
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
        hexDigit(rest[2]) >= 0)
        rest.remove_prefix(2);
    // More than 16 digits wrap around; no stored colour is that long.
    std::uint64_t value = 0;
    for (char c : rest) {
        int digit = hexDigit(c);
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xff) / 255.0; };
    if (length == 8)
        return {byte(24), byte(16), byte(8), byte(0)};
    return {byte(16), byte(8), byte(0), 1};
}

std::string colourName(const ThemeColour& colour) {
    auto byte = [](double value) {
        return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    char out[10];
    if (byte(colour.alpha) == 255)
        std::snprintf(out, sizeof out, "#%02x%02x%02x", byte(colour.red), byte(colour.green),
                      byte(colour.blue));
    else
        std::snprintf(out, sizeof out, "#%02x%02x%02x%02x", byte(colour.alpha), byte(colour.red),
                      byte(colour.green), byte(colour.blue));
    return out;
}

double relativeLuminance(const std::array<double, 3>& rgb) {
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

double contrastRatio(double first, double second) {
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

double windowTint(bool matrix, double windowOpacity) {
    return matrix ? 1.0 : windowOpacity * 0.85;
}

BubbleContrast::BubbleContrast(const BubbleInputs& inputs)
    : text_(inputs.text.rgb()), background_(inputs.background.rgb()), accent_(inputs.accent.rgb()),
      windowTint_(windowTint(inputs.matrix, inputs.windowOpacity)) {
    double o = legibleOpacity(fullWash);
    if (!(o < 0.99))
        o = legibleOpacity(0);
    opacity_ = inputs.messageTint > o ? inputs.messageTint : o;
}

bool BubbleContrast::readable(const std::array<double, 3>& desktop, double bubble,
                              double tint) const {
    auto window = blend(background_, desktop, windowTint_);
    auto face = blend(background_, window, bubble);
    auto seen = blend(accent_, face, tint);
    return contrastRatio(relativeLuminance(text_), relativeLuminance(seen)) >= 4.5;
}

double BubbleContrast::legibleOpacity(double tint) const {
    double result = 0;
    for (const auto& desktop : {std::array<double, 3>{1, 1, 1}, std::array<double, 3>{0, 0, 0}}) {
        double found = 1;
        if (readable(desktop, 1, tint)) {
            double lo = 0, hi = 1;
            for (int i = 0; i < bisectionSteps; ++i) {
                double mid = (lo + hi) / 2;
                (readable(desktop, mid, tint) ? hi : lo) = mid;
            }
            found = hi;
        }
        result = std::max(result, found);
    }
    return result;
}

bool BubbleContrast::isReadable(double tint) const {
    return readable({1, 1, 1}, opacity_, tint) && readable({0, 0, 0}, opacity_, tint);
}

double BubbleContrast::washReduction() const {
    if (!isReadable(0))
        return 1;
    double lo = 0, hi = 1;
    for (int i = 0; i < bisectionSteps; ++i) {
        double mid = (lo + hi) / 2;
        (isReadable((1 - mid) * fullWash) ? hi : lo) = mid;
    }
    return hi;
}

double messageFillOpacity(const BubbleInputs& inputs) {
    if (inputs.matrix)
        return 0.07;
    if (inputs.messageTint == 0)
        return 0;
    return BubbleContrast(inputs).opacity();
}

double yoursWashOpacity(const BubbleInputs& inputs) {
    if (inputs.messageTint == 0)
        return fullWash;
    BubbleContrast contrast(inputs);
    if (contrast.isReadable(fullWash))
        return fullWash;
    return fullWash * (1 - contrast.washReduction());
}

double panelFillOpacity(bool matrix, double windowOpacity) {
    return matrix ? 1.0 : std::min(windowOpacity * 0.85 + 0.3, 0.92);
}

DensityMetrics density(std::string_view name) {
    if (name == "ultracompact")
        return {0, 6, 1, true};
    if (name == "compact")
        return {3, 8, 5, false};
    if (name == "roomy")
        return {9, 8, 5, false};
    return {6, 8, 5, false};
}

ControlSize controlSize(double textSize) {
    if (textSize < 12)
        return ControlSize::small;
    if (textSize < 16)
        return ControlSize::regular;
    if (textSize < 22)
        return ControlSize::large;
    return ControlSize::extraLarge;
}

std::string layoutSignature(double textSize, std::string_view monoFont, std::string_view glyphFont,
                            std::string_view density) {
    // A whole number keeps one decimal ("13.0"); others print in their shortest exact form.
    char size[64];
    if (std::isfinite(textSize) && textSize == std::floor(textSize) && std::fabs(textSize) < 1e15) {
        std::snprintf(size, sizeof size, "%.1f", textSize);
    } else {
        for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(size, sizeof size, "%.*g", precision, textSize);
            if (std::strtod(size, nullptr) == textSize)
                break;
        }
    }
    std::string out(size);
    out += '|';
    out += monoFont;
    out += '|';
    out += glyphFont;
    out += '|';
    out += density;
    return out;
}

std::string expandHome(std::string_view path, std::string_view home) {
    if (path == "~" || path.starts_with("~/")) {
        std::string out(home);
        // A home of "/" must not give "//x".
        std::string_view rest = path.substr(1);
        if (!out.empty() && out.back() == '/' && !rest.empty())
            rest.remove_prefix(1);
        out += rest;
        return out;
    }
    return std::string(path);
}

Surfaces surfaces(const TolvanConfig& config, std::string_view home) {
    const ThemePalette& palette = config.palette();
    const bool matrix = palette.id == "matrix";
    const ThemeColour text = colour(palette.text);
    Surfaces out;
    out.ink = matrix ? text : palette.isLight ? ThemeColour{0, 0, 0, 1} : ThemeColour{1, 1, 1, 1};
    out.codeFill = faded(text, 0.04);
    out.rowFill = faded(text, 0.07);
    out.messageEdge = config.boolValue("appearance.message_edge");
    out.edgeTop = out.messageEdge ? faded(out.ink, 0.14) : faded(out.ink, 0);
    out.edgeBottom = out.messageEdge ? faded(out.ink, 0.03) : faded(out.ink, 0);
    out.edgeWidth = out.messageEdge ? 0.5 : 0;
    out.messageCornerRadius = config.doubleValue("appearance.message_corner_radius");
    out.monoFont = config.stringValue("appearance.mono_font");
    out.backgroundImage = expandHome(config.stringValue("appearance.background_image"), home);
    out.showsPicture = !matrix && !out.backgroundImage.empty();
    return out;
}

BubbleInputs bubbleInputs(const TolvanConfig& config) {
    const ThemePalette& palette = config.palette();
    BubbleInputs inputs;
    inputs.text = colour(palette.text);
    // An unset colour key stands for the palette's colour, as everywhere in the window.
    auto key = [&](std::string_view name, const std::string& fallback) {
        std::string value = config.stringValue(name);
        return colour(value.empty() ? fallback : value);
    };
    inputs.background = key("appearance.background", palette.background);
    inputs.accent = key("appearance.accent", palette.accent);
    inputs.matrix = palette.id == "matrix";
    inputs.windowOpacity = config.doubleValue("appearance.window_opacity");
    inputs.messageTint = config.doubleValue("appearance.message_opacity");
    return inputs;
}

} // namespace tolvan::ThemeLook
