#pragma once
// The part of the configuration that follows the user between devices: every appearance
// setting except the background image.

#include <set>
#include <string>

#include "agentkit/JSON.hpp"
#include "core/config/SettingsSchema.hpp"

namespace tolvan {

struct TolvanConfig;

/// A complete set of appearance values by dotted key.
struct AppearanceSettings {
    SettingValues values;

    AppearanceSettings() = default;
    explicit AppearanceSettings(SettingValues values) : values(std::move(values)) {}
    /// The configuration's values restricted to keys().
    explicit AppearanceSettings(const TolvanConfig& config);

    /// Every schema key beginning with "appearance." except appearance.background_image.
    static const std::set<std::string, std::less<>>& keys();

    /// True when the keys are exactly keys() and every value passes the schema check.
    bool isValid() const;

    /// Writes the values into the configuration's file and reloads it; throws TOMLError (line 0)
    /// "Invalid synced appearance settings" when not valid, leaving configuration and file as
    /// they were. File errors pass through.
    void apply(TolvanConfig& config) const;

    /// {"values": {key: value, ...}}.
    JSON encode() const;
    /// Throws JSONError when the member "values" is missing or not an object.
    static AppearanceSettings decode(const JSON& json);

    bool operator==(const AppearanceSettings&) const = default;
};

} // namespace tolvan
