#include "app/settings/ControlPalette.hpp"

#include "app/fleet/ThemeLook.hpp"

#include "core/config/ThemeCatalog.hpp"
#include "core/config/TolvanConfig.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace tolvan {

namespace {

using Rgb = std::array<double, 3>;

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Rgb parse(std::string_view colour) {
    Rgb rgb{0, 0, 0};
    if (colour.size() != 7 || colour[0] != '#')
        return rgb;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        int high = hexDigit(colour[1 + 2 * channel]);
        int low = hexDigit(colour[2 + 2 * channel]);
        if (high < 0 || low < 0)
            return Rgb{0, 0, 0};
        rgb[channel] = (high * 16 + low) / 255.0;
    }
    return rgb;
}

std::string format(const Rgb& rgb) {
    char out[8];
    auto byte = [](double value) {
        return static_cast<unsigned>(std::lround(std::fmin(1.0, std::fmax(0.0, value)) * 255));
    };
    std::snprintf(out, sizeof out, "#%02x%02x%02x", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
    return out;
}

double luminance(std::string_view colour) {
    Rgb rgb = parse(colour);
    double sum = 0;
    constexpr std::array<double, 3> weights{0.2126, 0.7152, 0.0722};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        double c = rgb[channel];
        double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        sum += weights[channel] * linear;
    }
    return sum;
}

/// Black or white, whichever stands out more on `ground`.
std::string_view pole(std::string_view ground) {
    return ControlColour::contrast(ground, "#000000") >= ControlColour::contrast(ground, "#ffffff")
               ? "#000000"
               : "#ffffff";
}

/// A disabled label: `label` faded toward `face` until it stands only this far from it, which
/// still reads as a label but plainly weaker than an enabled one's 4.5.
constexpr double disabledContrast = 2.4;

std::string faded(std::string_view label, std::string_view face) {
    constexpr int steps = 50;
    for (int step = 0; step <= steps; ++step) {
        std::string candidate = ControlColour::mix(face, label, static_cast<double>(step) / steps);
        if (ControlColour::contrast(candidate, face) >= disabledContrast)
            return candidate;
    }
    return std::string(label);
}

ControlRole label(std::string_view colour, std::string_view face, std::string_view disabledFace) {
    std::string enabled = ControlColour::readable(colour, face, 4.5);
    return {enabled, faded(enabled, disabledFace)};
}

} // namespace

namespace ControlColour {

double contrast(std::string_view first, std::string_view second) {
    double a = luminance(first);
    double b = luminance(second);
    return (std::fmax(a, b) + 0.05) / (std::fmin(a, b) + 0.05);
}

std::string mix(std::string_view from, std::string_view to, double amount) {
    Rgb a = parse(from);
    Rgb b = parse(to);
    Rgb out{};
    for (std::size_t channel = 0; channel < 3; ++channel)
        out[channel] = a[channel] + (b[channel] - a[channel]) * amount;
    return format(out);
}

std::string readable(std::string_view colour, std::string_view ground, double ratio) {
    std::string start = format(parse(colour));
    if (contrast(start, ground) >= ratio)
        return start;
    std::string_view target = pole(ground);
    constexpr int steps = 100;
    for (int step = 1; step < steps; ++step) {
        std::string candidate = mix(start, target, static_cast<double>(step) / steps);
        if (contrast(candidate, ground) >= ratio)
            return candidate;
    }
    return std::string(target);
}

} // namespace ControlColour

ControlThemeColours ControlThemeColours::of(const TolvanConfig& config) {
    const ThemePalette& palette = config.palette();
    // The key read by the theme's rule; the controls' grounds are worked out opaque.
    auto colourOr = [&config](std::string_view key, const std::string& fallback) {
        std::string value = config.stringValue(key);
        if (value.empty())
            return fallback;
        ThemeColour opaque = ThemeLook::colour(value);
        opaque.alpha = 1;
        return ThemeLook::colourName(opaque);
    };
    return {colourOr("appearance.background", palette.background), palette.text, palette.secondary,
            colourOr("appearance.accent", palette.accent)};
}

std::vector<std::string> ControlPalette::linkGrounds(const ControlThemeColours& theme) {
    using ControlColour::mix;
    const std::string ground = format(parse(theme.background));
    const std::string themeInk = format(parse(theme.text));
    const std::string ink =
        ControlColour::contrast(themeInk, ground) >= 3 ? themeInk : std::string(pole(ground));
    return {ground, mix(ground, ink, 0.05), mix(ground, "#808080", 0.12),
            mix(ground, "#808080", 0.18)};
}

std::vector<std::string> ControlPalette::labelGrounds(const ControlThemeColours& theme) {
    std::vector<std::string> grounds = linkGrounds(theme);
    // A selected row and an offered reply's bubble are the accent at 0.3 (0.28) over the
    // ground; a reply's bubble under the pointer grey at 0.3.
    grounds.push_back(ControlColour::mix(grounds.front(), format(parse(theme.accent)), 0.3));
    grounds.push_back(ControlColour::mix(grounds.front(), "#808080", 0.3));
    return grounds;
}

std::string ControlColour::label(std::string_view colour, const ControlThemeColours& theme) {
    // The grounds lie on one side of the label (all dark or all light), so each pass moves it
    // the same way; a few passes settle it on the one it stands least off.
    // (A little past the least: the window's own tint under a row or a bubble moves its ground
    // a little beyond these.)
    constexpr double aim = labelRatio + 0.25;
    const std::vector<std::string> grounds = ControlPalette::labelGrounds(theme);
    std::string out = format(parse(colour));
    for (int pass = 0; pass < 3; ++pass)
        for (const std::string& under : grounds)
            out = readable(out, under, aim);
    return out;
}

ControlPalette ControlPalette::of(const ControlThemeColours& theme) {
    using ControlColour::mix;
    const std::string ground = format(parse(theme.background));
    // Faces lift toward the text; text that hardly differs from the ground (a user's override)
    // gives no direction, so they lift toward black or white instead.
    const std::string themeInk = format(parse(theme.text));
    const std::string ink =
        ControlColour::contrast(themeInk, ground) >= 3 ? themeInk : std::string(pole(ground));
    const bool light = luminance(ground) > 0.4;
    ControlPalette palette;
    // Faces are the ground lifted a little toward the theme's text: lighter in a dark theme,
    // darker in a light one, so a control stands off the window in both.
    std::string window = mix(ground, ink, 0.05);
    std::string button = mix(ground, ink, 0.16);
    std::string flatButton = mix(ground, ink, 0.07);
    // A field is paler than the ground in a light theme (paper) and a shade lifted in a dark one.
    std::string base = light ? mix(ground, "#ffffff", 0.7) : mix(ground, ink, 0.08);
    palette.window = {window, window};
    palette.windowText = label(themeInk, window, window);
    palette.button = {button, flatButton};
    palette.buttonText = label(themeInk, button, flatButton);
    palette.base = {base, mix(base, ground, 0.5)};
    palette.text = label(themeInk, base, palette.base.disabled);
    palette.placeholderText = label(theme.secondary, base, palette.base.disabled);
    std::string accent = format(parse(theme.accent));
    std::string dimAccent = mix(accent, ground, 0.5);
    palette.highlight = {accent, dimAccent};
    palette.highlightedText = label(pole(accent), accent, dimAccent);
    palette.mid = {mix(ground, ink, 0.4), mix(ground, ink, 0.2)};
    palette.light = {mix(ground, ink, 0.25), mix(ground, ink, 0.12)};
    palette.dark = {mix(ground, ink, 0.55), mix(ground, ink, 0.3)};
    std::string tip = mix(ground, ink, 0.22);
    palette.toolTipBase = {tip, tip};
    palette.toolTipText = label(themeInk, tip, tip);
    // Links sit on the ground itself, on a pane's face and on the translucent grey of a message
    // or a strip; the accent alone (pure blue in some themes) can vanish on a dark grey.
    std::string link = accent;
    const std::vector<std::string> linkGrounds = ControlPalette::linkGrounds(theme);
    for (int pass = 0; pass < 3; ++pass)
        for (const std::string& under : linkGrounds)
            link = ControlColour::readable(link, under, 4.5);
    palette.link = {link, faded(link, ground)};
    // The theme's faint and secondary greys are made for the ground alone: on the strips' grey
    // some fell to 2:1.
    std::string note = theme.secondary;
    for (int pass = 0; pass < 3; ++pass)
        for (const std::string& under : linkGrounds)
            note = ControlColour::readable(note, under, 4.5);
    palette.note = {note, faded(note, ground)};
    return palette;
}

} // namespace tolvan
