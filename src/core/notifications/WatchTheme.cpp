/*
 * Gathers a set of six colours and a name from the configuration or from a palette, turns it into
 * JSON and back, and hashes it. Both sources fill the struct by position, so their value lists
 * must keep the order in which the header declares the fields. encode and decode share their key
 * names, so a key changed in one must change in the other.
 */
#include "core/notifications/WatchTheme.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/config/ThemeCatalog.hpp"
#include "core/config/TolvanConfig.hpp"

#include <functional>

namespace tolvan {

namespace watch_theme {

std::string setting(const TolvanConfig& config, std::string_view key) {
    JSON value = config[key];
    if (const auto* text = value.asString())
        return std::string(text->view());
    // An empty string stands in for a value that is not text, so fromConfig can fill each field
    // without a failure path.
    return {};
}

} // namespace watch_theme

WatchTheme WatchTheme::fromConfig(const TolvanConfig& config) {
    using watch_theme::setting;
    return {
        setting(config, "appearance.accent"),        setting(config, "appearance.color_blocked"),
        setting(config, "appearance.color_working"), setting(config, "appearance.color_done"),
        setting(config, "appearance.color_idle"),    setting(config, "appearance.background"),
        setting(config, "appearance.theme")};
}

WatchTheme WatchTheme::fromPalette(const ThemePalette& palette) {
    return {palette.accent, palette.blocked,    palette.working, palette.done,
            palette.idle,   palette.background, palette.id};
}

JSON WatchTheme::encode() const {
    JSON::Object object;
    object.insert_or_assign("accent", accent);
    object.insert_or_assign("blocked", blocked);
    object.insert_or_assign("working", working);
    object.insert_or_assign("done", done);
    object.insert_or_assign("idle", idle);
    object.insert_or_assign("background", background);
    coding::put(object, "name", name);
    return object;
}

WatchTheme WatchTheme::decode(const JSON& json) {
    const auto& object = coding::object(json, "theme");
    return {coding::requiredString(object, "accent"),  coding::requiredString(object, "blocked"),
            coding::requiredString(object, "working"), coding::requiredString(object, "done"),
            coding::requiredString(object, "idle"),    coding::requiredString(object, "background"),
            coding::optionalString(object, "name")};
}

std::size_t WatchThemeHash::operator()(const WatchTheme& theme) const {
    std::hash<std::string> h;
    std::size_t seed = 0;
    for (const auto* part : {&theme.accent, &theme.blocked, &theme.working, &theme.done,
                             &theme.idle, &theme.background})
        seed = seed * 31 + h(*part);
    // The added 1 keeps a present name whose hash is 0 apart from an absent name, which adds 0.
    // Equality tells the two apart as well.
    return seed * 31 + (theme.name ? h(*theme.name) + 1 : 0);
}

} // namespace tolvan
