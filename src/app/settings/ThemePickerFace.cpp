#include "app/settings/ThemePickerFace.hpp"

#include "app/settings/ControlPalette.hpp"
#include "core/config/TolvanConfig.hpp"

#include <algorithm>

namespace tolvan::ThemePicker {

double windowTint(const TolvanConfig& config) {
    if (config.palette().id == "matrix")
        return 1;
    return config["appearance.window_opacity"].asDouble().value_or(0) * 0.85;
}

std::vector<ThemePickerSection> sections(const std::vector<ThemePalette>& catalogue,
                                         std::string_view selected, double windowTint,
                                         bool windowIsLight, std::string_view windowGround) {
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
        } else if (palette.isLight != windowIsLight) {
            // A light card over a dark window's glass (or a dark one over a light window's) would
            // be a mix of both grounds: neither the palette's look nor a ground its own text
            // reads on. The card is the palette's ground itself.
            face.fill = palette.background;
            face.fillOpacity = 1;
        } else {
            face.fill = palette.background;
            face.fillOpacity = std::clamp(windowTint, 0.4, 0.85);
        }
        // What the card's texts stand on: its fill at its opacity over the window's ground.
        const std::string ground =
            ControlColour::mix(windowGround, face.fill, std::clamp(face.fillOpacity, 0.0, 1.0));
        auto readable = [&](const std::string& colour) {
            // A little past 4.5: the glass the card shows through is near the window's ground,
            // not exactly it.
            return ControlColour::readable(colour, ground, 4.7);
        };
        face.ink = {readable(palette.text),
                    readable(palette.syntax.keyword),
                    readable(palette.syntax.variable),
                    readable(palette.syntax.string),
                    readable(palette.syntax.comment),
                    readable(palette.syntax.number),
                    ControlColour::readable(palette.accent, ground, 3.2)};
        result[palette.isLight ? 1 : 0].swatches.push_back(std::move(face));
    }
    return result;
}

double scaled(double length, double textSize) {
    return length * textSize / 13;
}

} // namespace tolvan::ThemePicker
