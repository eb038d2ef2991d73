#pragma once
// What the editor of one setting shows, read from the configuration each time it is drawn, and
// how its changes become the values saved: the control of the setting's kind (a slider with its
// label, a picker, a switch, a text field, a colour with its hexadecimal text, a comma-separated
// list, the theme row, the background image row), the value shown with each kind's fallback for
// a stored value of the wrong type, and the value conversions of a change.

#include "agentkit/JSON.hpp"
#include "core/config/SettingsSchema.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct TolvanConfig;

/// An sRGB colour, each component 0 to 1.
struct ColourComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
    bool operator==(const ColourComponents&) const = default;
};

/// The control of one setting.
struct SettingControlFace {
    /// "number", "choice", "theme", "toggle", "text", "shortcut", "image", "color" or
    /// "list".
    std::string control;
    std::string key;
    std::string title;
    std::string help;
    /// "setting-" and the key.
    std::string identifier;

    // number: the slider's range and step, its position and the value label.
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    double number = 0;
    std::string numberLabel;
    // choice: the choices in schema order and the one shown selected.
    std::vector<std::string> choices;
    int choiceIndex = 0;
    // toggle.
    bool on = false;
    // text, shortcut, image, list and color: the field's text (a colour's as "#" and six digits).
    std::string text;
    // color: the colour shown ("#aarrggbb" when translucent).
    std::string colour;
    // image: whether "Clear" is offered. theme: the shown theme's id and name.
    bool clearable = false;
    std::string themeID;
    std::string themeName;

    bool operator==(const SettingControlFace&) const = default;

    /// The control for the spec with the configuration's value of its key.
    static SettingControlFace of(const SettingSpec& spec, const TolvanConfig& config);
};

namespace SettingControl {

/// A number's label: the value truncated toward zero for a step of 1 or more ("13" for 13.7;
/// "0" when the value has no whole-number form), else with two decimals ("0.70").
std::string numberText(double value, double step);

/// The slider's value saved: the nearest multiple of the step counted from zero, halves away
/// from zero (0.737 with step 0.05 is 0.75; 25 with step 10 is 30). A step of 0 keeps the value.
double snapped(double value, double step);

/// "#" and the three components as two lower-case hexadecimal digits each, each component
/// times 255 truncated toward zero; nothing for a component that is not within 0 to 1.
std::optional<std::string> hexText(const ColourComponents& colour);

/// The colour a text names: "#" stripped from both ends, the leading hexadecimal digits read as
/// one number (0 when none), eight characters as red, green, blue and opacity, anything else as
/// the low 24 bits of red, green and blue.
ColourComponents colour(std::string_view hex);

/// A list's text: the array's text elements joined with ", " (other elements skipped); the
/// empty text for anything but an array.
std::string listText(const JSON& value);

/// A list typed as text: pieces between commas, spaces and tabs trimmed, empty pieces dropped.
JSON listValue(std::string_view text);

} // namespace SettingControl

} // namespace tolvan
