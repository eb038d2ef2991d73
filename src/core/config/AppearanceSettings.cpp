/*
 * Copies the synced appearance values out of a configuration, carries them as JSON and puts them
 * back. Construction and decode accept incomplete or unknown content; isValid is the gate that
 * apply passes before it writes.
 */
#include "core/config/AppearanceSettings.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/config/TolvanConfig.hpp"

namespace tolvan {

AppearanceSettings::AppearanceSettings(const TolvanConfig& config) {
    for (const std::string& key : keys())
        if (auto it = config.values.find(key); it != config.values.end())
            values.emplace(key, it->second);
}

const std::set<std::string, std::less<>>& AppearanceSettings::keys() {
    // Built from the schema on first use and shared by all later calls.
    static const std::set<std::string, std::less<>> keys = [] {
        std::set<std::string, std::less<>> out;
        for (const SettingSpec& row : SettingsSchema::all())
            if (row.key.starts_with("appearance.") && row.key != "appearance.background_image")
                out.insert(row.key);
        return out;
    }();
    return keys;
}

bool AppearanceSettings::isValid() const {
    // Equal sizes plus the membership test below prove that the key sets match, because a map
    // holds each key once.
    if (values.size() != keys().size())
        return false;
    for (const auto& [key, value] : values)
        if (!keys().contains(key) || TolvanConfig::validate(key, value))
            return false;
    return true;
}

void AppearanceSettings::apply(TolvanConfig& config) const {
    // Checked first, so a partial set never reaches the configuration.
    if (!isValid())
        throw TOMLError(0, "Invalid synced appearance settings");
    config.setAppearance(values);
}

JSON AppearanceSettings::encode() const {
    JSON::Object inner;
    for (const auto& [key, value] : values)
        inner.insert_or_assign(key, value);
    return JSON::object({{"values", JSON(std::move(inner))}});
}

AppearanceSettings AppearanceSettings::decode(const JSON& json) {
    const JSON::Object& outer = coding::object(json, "appearance settings");
    const JSON::Object& inner = coding::object(coding::required(outer, "values"), "values");
    AppearanceSettings settings;
    for (const auto& [key, value] : inner)
        settings.values.emplace(key, value);
    return settings;
}

} // namespace tolvan
