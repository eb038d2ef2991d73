/*
 * Derives the look of another agent's message from its fields: whether it folds, its symbol and
 * words, and its tint. A signal or a report makes a message collapsible and starts it folded, but
 * a click toggles it only if it also has a body. For the tint, `namedColour` admits a fixed set of
 * names; `tint` then takes that colour and the text colour through linear light into OKLab, mixes
 * them there and writes the result back as hex.
 */
#include "app/conversation/contents/PeerFace.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace tolvan::PeerFace {

bool collapsible(const PeerMessage& message) {
    return message.signal || message.isReport;
}

bool hasBody(const PeerMessage& message) {
    return !message.body.empty();
}

// The exact opposite of `collapsible`, and the two must change together: a row that cannot fold
// but started folded would have a body no click could reveal.
bool startsOpen(const PeerMessage& message) {
    return !message.signal && !message.isReport;
}

bool toggles(const PeerMessage& message) {
    return collapsible(message) && hasBody(message);
}

std::string symbol(const PeerMessage& message) {
    using Signal = PeerMessage::Signal;
    if (message.signal) {
        switch (*message.signal) {
        case Signal::idle:
            return "moon.zzz";
        case Signal::shutdownRejected:
            return "hand.raised";
        case Signal::other:
            return "info.circle";
        default:
            return "power";
        }
    }
    switch (message.kind) {
    case PeerMessage::Kind::teammate:
        return "person.2.fill";
    case PeerMessage::Kind::agent:
        return "person.crop.circle";
    default:
        return "bubble.left.and.bubble.right";
    }
}

std::string headline(const PeerMessage& message) {
    if (const auto words = message.signalWords())
        return std::string(*words);
    return message.summary.value_or("");
}

std::string help(const PeerMessage& message) {
    return message.summary ? *message.summary : message.sender();
}

std::string hint(const PeerMessage& message, bool open) {
    if (!toggles(message))
        return {};
    return open ? "Hides the message" : "Shows the message";
}

std::optional<std::string> namedColour(const PeerMessage& message) {
    // Each name here also needs an entry in the table in `tint`. Without one the base colour would
    // stay empty there, and `rgb` reads an empty string as black.
    static constexpr std::array<std::string_view, 8> names{"red",  "orange", "yellow", "green",
                                                           "blue", "purple", "pink",   "cyan"};
    if (!message.color)
        return std::nullopt;
    // Case counts: "Red" matches nothing, so such a message gets the accent.
    for (std::string_view name : names)
        if (*message.color == name)
            return std::string(name);
    return std::nullopt;
}

double textShare(bool lightPalette) {
    return lightPalette ? 0.4 : 0.15;
}

namespace {

struct Lab {
    double l, a, b;
};

// Channels come out between 0 and 1: "#ff9500" gives 1, about 0.584, and 0. A short form such as
// "#fff" fails the length test and becomes black.
std::array<double, 3> rgb(const std::string& hex) {
    unsigned r = 0, g = 0, b = 0;
    if (hex.size() != 7 || hex[0] != '#' ||
        std::sscanf(hex.c_str() + 1, "%2x%2x%2x", &r, &g, &b) != 3)
        return {0, 0, 0};
    return {r / 255.0, g / 255.0, b / 255.0};
}

// The sRGB decoding curve, straight near black and a power curve above. The matrices in `lab`
// expect linear light, so values must pass through here first.
double linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double encoded(double c) {
    // A colour coming back from OKLab can lie slightly outside the sRGB range. The clamp keeps
    // each channel within 0 to 255, so `hex` prints exactly two digits for it.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// Goes from linear RGB to cone responses, takes their cube roots, and combines these into
// lightness and two colour axes. White gives a lightness near 1 and axes near 0.
Lab lab(const std::array<double, 3>& colour) {
    const double r = linear(colour[0]), g = linear(colour[1]), b = linear(colour[2]);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// The inverse of `lab`: cubing undoes the cube root and each matrix undoes its counterpart. The
// coefficients of the two functions belong together, so neither set can change alone.
std::string hex(const Lab& c) {
    const double l = std::pow(c.l + 0.3963377774 * c.a + 0.2158037573 * c.b, 3);
    const double m = std::pow(c.l - 0.1055613458 * c.a - 0.0638541728 * c.b, 3);
    const double s = std::pow(c.l - 0.0894841775 * c.a - 1.2914855480 * c.b, 3);
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    // Room for "#", six digits and the terminating zero.
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x",
                  static_cast<unsigned>(std::lround(encoded(r) * 255)),
                  static_cast<unsigned>(std::lround(encoded(g) * 255)),
                  static_cast<unsigned>(std::lround(encoded(b) * 255)));
    return out;
}

} // namespace

std::string tint(const PeerMessage& message, const std::string& accent, const std::string& text,
                 bool lightPalette) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> system{{
        {"red", "#ff3b30"},
        {"orange", "#ff9500"},
        {"yellow", "#ffcc00"},
        {"green", "#34c759"},
        {"blue", "#007aff"},
        {"purple", "#af52de"},
        {"pink", "#ff2d55"},
        {"cyan", "#32ade6"},
    }};
    const auto named = namedColour(message);
    // The accent is passed through as given, neither parsed nor mixed with the text colour.
    if (!named)
        return accent;
    std::string base;
    for (const auto& [name, value] : system)
        if (name == *named)
            base = value;
    const Lab from = lab(rgb(base)), to = lab(rgb(text));
    const double share = textShare(lightPalette);
    // Each coordinate moves the same share of the way to the text colour. On a light palette, a
    // lightness of 0.7 with text at 0.2 becomes 0.7 + (0.2 - 0.7) * 0.4 = 0.5.
    return hex({from.l + (to.l - from.l) * share, from.a + (to.a - from.a) * share,
                from.b + (to.b - from.b) * share});
}

} // namespace tolvan::PeerFace
