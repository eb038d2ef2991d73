#pragma once
// The one table that defines every key of the configuration file: its kind of value with limits
// or choices, its default, and how the settings window presents it. Built once, on first use;
// constant afterwards.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agentkit/JSON.hpp"

namespace tolvan {

/// Setting values by dotted key.
using SettingValues = std::map<std::string, JSON, std::less<>>;

/// One row of the settings schema.
struct SettingSpec {
    /// A number from min to max, both included; step is what a control uses and is not enforced.
    struct Number {
        double min = 0;
        double max = 0;
        double step = 0;
        bool operator==(const Number&) const = default;
    };
    /// A text equal to one of the choices (case matters).
    struct Choice {
        std::vector<std::string> choices;
        bool operator==(const Choice&) const = default;
    };
    /// A boolean.
    struct Toggle {
        bool operator==(const Toggle&) const = default;
    };
    /// Any text, the empty one included.
    struct Text {
        bool operator==(const Text&) const = default;
    };
    /// A text of "#" and 6 or 8 more characters.
    struct Color {
        bool operator==(const Color&) const = default;
    };
    /// An array of texts, possibly empty.
    struct List {
        bool operator==(const List&) const = default;
    };
    using Kind = std::variant<Number, Choice, Toggle, Text, Color, List>;

    std::string key;      ///< section and name joined by "."; the row's identity
    std::string category; ///< the settings-window page
    std::string title;
    std::string help;
    Kind kind;
    JSON defaultValue;
    std::optional<std::string> group; ///< a sub-heading inside the category

    const std::string& id() const { return key; }
    bool operator==(const SettingSpec&) const = default;
};

namespace SettingsSchema {

/// Every row, in table order.
const std::vector<SettingSpec>& all();

/// The category names in display order.
const std::vector<std::string>& categories();

/// The first row with this key; nullptr when there is none.
const SettingSpec* spec(std::string_view key);

/// Nothing when the value is acceptable for the key; otherwise the problem as one sentence
/// ("sounds.volume must be between 0.0 and 1.0", "unknown setting x.y"). Never throws.
std::optional<std::string> validate(std::string_view key, const JSON& value);

/// A bound as the validation messages write it: the shortest form, always with a fraction or an
/// exponent ("0.0", "3600.0", "0.02").
std::string boundText(double value);

} // namespace SettingsSchema

} // namespace tolvan
