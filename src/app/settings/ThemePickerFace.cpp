#include "app/settings/ThemePickerFace.hpp"

#include "core/config/TolvanConfig.hpp"

#include <algorithm>

namespace tolvan::ThemePicker {

double windowTint(const TolvanConfig& config) {
    if (config.palette().id == "matrix")
        return 1;
    return config["appearance.window_opacity"].asDouble().value_or(0) * 0.85;
}

std::vector<ThemePickerSection> sections(const std::vector<ThemePalette>& catalogue,
                                         std::string_view selected, double windowTint) {
    std::vector<ThemePickerSection> result{{"Dark", {}}, {"Light", {}}};
    for (const ThemePalette& palette : catalogue) {
        ThemeSwatchFace face;
        face.palette = &palette;
        face.selected = palette.id == selected;
        face.identifier = "theme-" + palette.id;
        if (palette.id == "matrix") {
            // The matrix card is always black: its own window is opaque black whatever the
            // current glass.
            face.fill = "#000000";
            face.fillOpacity = 1;
        } else {
            face.fill = palette.background;
            face.fillOpacity = std::clamp(windowTint, 0.4, 0.85);
        }
        result[palette.isLight ? 1 : 0].swatches.push_back(std::move(face));
    }
    return result;
}

double scaled(double length, double textSize) {
    return length * textSize / 13;
}

} // namespace tolvan::ThemePicker
