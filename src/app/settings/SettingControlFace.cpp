/*
 * Turns one setting's spec and its stored JSON value into the plain data a control is drawn from,
 * and converts numbers, colours and lists between their stored and shown forms.
 * SettingControlFace::of reads the value from the config, picks the control by the spec's kind and
 * fills in the fields that control uses. It relies on the SettingControl functions for number
 * labels, colour parsing and list text. Nothing here writes to the config, and no state is kept
 * between calls.
 */
#include "app/settings/SettingControlFace.hpp"

#include "app/settings/ShortcutWords.hpp"

#include "core/config/ThemeCatalog.hpp"
#include "core/config/TolvanConfig.hpp"
#include "platform/Numbers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvan {

namespace {

// Keeps a value that is not text (nullopt) apart from an empty text, so that callers can choose
// their own fallback for the first.
std::optional<std::string> textOf(const JSON& value) {
    if (const SharedString* text = value.asString())
        return std::string(*text);
    return std::nullopt;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

/// A colour as the field shows it; rounded, so that the bytes of a stored text come back exactly.
std::string shownText(const ColourComponents& colour, bool withOpacity) {
    // The opacity leads here, whereas SettingControl::colour reads it from the last two digits: a
    // stored "#33669980" is shown as "#80336699". The eight-digit form must therefore not be
    // parsed again by colour().
    auto byte = [](double component) { return static_cast<int>(std::lround(component * 255)); };
    std::string rgb =
        fmt::format("{:02x}{:02x}{:02x}", byte(colour.red), byte(colour.green), byte(colour.blue));
    return withOpacity ? fmt::format("#{:02x}{}", byte(colour.opacity), rgb) : "#" + rgb;
}

} // namespace

namespace SettingControl {

// A step of 1 or more drops the fraction, so 2.9 is labelled "2"; a smaller step gives two
// decimals, so 0.5 becomes "0.50".
std::string numberText(double value, double step) {
    if (step >= 1) {
        // A value with no whole-number form (not finite, beyond 64 bits) is labelled 0 rather
        // than reaching an undefined conversion.
        double whole = std::trunc(value);
        if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18)
            return "0";
        return fmt::format("{}", static_cast<std::int64_t>(whole));
    }
    return fmt::format("{:.2f}", value);
}

// Multiples are counted from zero, not from a setting's minimum, and the result is not held to a
// range: 0.37 with step 0.25 is 1.48 steps, rounded to 1, giving 0.25. A zero step would divide by
// zero, so the value is returned as it came.
double snapped(double value, double step) {
    if (step == 0 || !std::isfinite(step))
        return value;
    return step * std::round(value / step);
}

std::optional<std::string> hexText(const ColourComponents& colour) {
    auto byte = [](double component) -> std::optional<int> {
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too.
        if (!(component >= 0 && component <= 1))
            return std::nullopt;
        // Cuts off where shownText rounds: 0.5 gives 127 here and 128 there.
        return static_cast<int>(component * 255);
    };
    std::optional<int> red = byte(colour.red), green = byte(colour.green), blue = byte(colour.blue);
    if (!red || !green || !blue)
        return std::nullopt;
    // The opacity is left out of the text and is not checked either.
    return fmt::format("#{:02x}{:02x}{:02x}", *red, *green, *blue);
}

ColourComponents colour(std::string_view hex) {
    while (!hex.empty() && hex.front() == '#')
        hex.remove_prefix(1);
    while (!hex.empty() && hex.back() == '#')
        hex.remove_suffix(1);
    // Exactly eight characters after the # signs mean rrggbbaa; any other length is read as opaque
    // rrggbb.
    const bool withOpacity = hex.size() == 8;
    // The scanner's way: leading blanks and an optional 0x, then digits up to the first other
    // character. More than 16 digits would overflow; the low bits are kept.
    std::string_view rest = hex;
    while (!rest.empty() && (isBlank(rest.front()) || rest.front() == '\n'))
        rest.remove_prefix(1);
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
        hexDigitValue(rest[2]) >= 0)
        rest.remove_prefix(2);
    // Stays 0 when no digit is found, so an empty or unreadable text gives opaque black.
    std::uint64_t number = 0;
    for (char c : rest) {
        int digit = hexDigitValue(c);
        if (digit < 0)
            break;
        number = (number << 4) | static_cast<std::uint64_t>(digit);
    }
    // Takes one byte of the number as 0 to 1: for "336699", a shift of 16 gives 0x33, which is 51
    // / 255 = 0.2 for red.
    auto part = [&](int shift) { return static_cast<double>((number >> shift) & 0xff) / 255; };
    if (withOpacity)
        return {part(24), part(16), part(8), part(0)};
    return {part(16), part(8), part(0), 1};
}

// Items that are not text are skipped, and a value that is not an array gives an empty text.
std::string listText(const JSON& value) {
    std::string text;
    if (const JSON::Array* items = value.asArray())
        for (const JSON& item : *items)
            if (const SharedString* piece = item.asString()) {
                if (!text.empty())
                    text += ", ";
                text += std::string(*piece);
            }
    return text;
}

// Blanks around a piece are trimmed and empty pieces dropped: "a, ,b," gives "a" and "b", and an
// empty text gives an empty array.
JSON listValue(std::string_view text) {
    JSON::Array items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view piece = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!piece.empty() && isBlank(piece.front()))
            piece.remove_prefix(1);
        while (!piece.empty() && isBlank(piece.back()))
            piece.remove_suffix(1);
        if (!piece.empty())
            items.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return JSON(std::move(items));
}

} // namespace SettingControl

SettingControlFace SettingControlFace::of(const SettingSpec& spec, const TolvanConfig& config) {
    SettingControlFace face;
    face.key = spec.key;
    face.title = spec.title;
    face.help = spec.help;
    face.identifier = "setting-" + spec.key;
    const JSON value = config[spec.key];
    const std::optional<std::string> text = textOf(value);
    if (const auto* number = std::get_if<SettingSpec::Number>(&spec.kind)) {
        face.control = "number";
        face.minimum = number->min;
        face.maximum = number->max;
        face.step = number->step;
        std::optional<double> stored = value.asDouble();
        // A missing or non-numeric value shows the minimum; a stored number is shown as it is,
        // neither snapped nor clamped.
        face.number = stored ? *stored : number->min;
        face.numberLabel = SettingControl::numberText(face.number, number->step);
    } else if (const auto* choice = std::get_if<SettingSpec::Choice>(&spec.kind)) {
        if (spec.key == "appearance.theme") {
            face.control = "theme";
            // The stored ID is kept even if the catalog resolves it to a theme with another ID;
            // only the name comes from the resolved theme.
            face.themeID = text ? *text : std::string(ThemeCatalog::defaultID);
            face.themeName = ThemeCatalog::resolve(face.themeID).name;
        } else {
            face.control = "choice";
        }
        face.choices = choice->choices;
        // Without a stored text, or when it matches no choice, choiceIndex keeps its default.
        for (std::size_t i = 0; text && i < choice->choices.size(); ++i)
            if (choice->choices[i] == *text)
                face.choiceIndex = static_cast<int>(i);
    } else if (std::holds_alternative<SettingSpec::Toggle>(spec.kind)) {
        face.control = "toggle";
        // Only a stored true turns the toggle on; a missing value or one of another type shows as
        // off.
        face.on = value == JSON(true);
    } else if (const auto reach = ShortcutWords::reachOf(spec.key);
               reach && std::holds_alternative<SettingSpec::Text>(spec.kind)) {
        // A key as the desktop writes it; a text that is no combination shows as stored.
        face.control = "shortcut";
        face.text = ShortcutWords::shown(text.value_or(""), *reach).value_or(text.value_or(""));
    } else if (std::holds_alternative<SettingSpec::Text>(spec.kind)) {
        // Reached only by text settings for which reachOf found nothing, so the shortcut test has
        // to stay ahead of this branch.
        face.control = spec.key == "appearance.background_image" ? "image" : "text";
        face.text = text.value_or("");
        face.clearable = face.control == "image" && !face.text.empty();
    } else if (std::holds_alternative<SettingSpec::Color>(spec.kind)) {
        face.control = "color";
        // White stands in only when no text is stored; an empty stored text is parsed and comes
        // out black.
        ColourComponents shown = SettingControl::colour(text.value_or("#ffffff"));
        face.text = shownText(shown, false);
        face.colour = shownText(shown, shown.opacity < 1);
    } else {
        face.control = "list";
        face.text = SettingControl::listText(value);
    }
    return face;
}

} // namespace tolvan
