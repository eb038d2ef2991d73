/*
 * Checks that a watch theme comes out the same from configuration, palette and JSON, with bad
 * values tolerated in configuration but refused in JSON.
 */
#include "core/config/ThemeCatalog.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/notifications/WatchTheme.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace watch_theme_tests {

TEST(WatchTheme, FromConfigDefaultsAndNonStrings) {
    // The path does not exist, so only the built-in defaults are in play.
    TolvanConfig config("/nonexistent-tolvan-test/config.toml");
    auto theme = WatchTheme::fromConfig(config);
    EXPECT_EQ(theme, (WatchTheme{"#56b6c2", "#e06c75", "#e5c07b", "#56b6c2", "#5c6370", "#0b0d10",
                                 "one-dark-darker"}));
    EXPECT_EQ(
        theme.encode().serialized(),
        R"({"accent":"#56b6c2","background":"#0b0d10","blocked":"#e06c75","done":"#56b6c2","idle":"#5c6370","name":"one-dark-darker","working":"#e5c07b"})");
    // A value that is not a string becomes empty, neither "3" nor the default, and the other
    // colours are untouched.
    config.values["appearance.color_idle"] = JSON(3);
    auto numeric = WatchTheme::fromConfig(config);
    EXPECT_EQ(numeric.idle, "");
    EXPECT_EQ(numeric.accent, "#56b6c2");
}

TEST(WatchTheme, JSONForm) {
    auto theme = WatchTheme::decode(JSON::parse(
        R"({"accent":"a","blocked":"b","working":"w","done":"d","idle":"i","background":"g"})"));
    // Only the name may be missing. A number for a colour throws here, unlike in fromConfig.
    EXPECT_FALSE(theme.name);
    EXPECT_EQ(WatchTheme::decode(theme.encode()), theme);
    EXPECT_THROW(
        WatchTheme::decode(JSON::parse(
            R"({"accent":"a","blocked":"b","working":"w","done":"d","idle":3,"background":"g"})")),
        JSONError);
    ThemePalette palette;
    palette.id = "pal";
    palette.name = "Palette";
    palette.accent = "#111111";
    // The theme takes the palette's ID as its name, not the display name.
    EXPECT_EQ(WatchTheme::fromPalette(palette).name, "pal");
    EXPECT_EQ(WatchThemeHash{}(theme), WatchThemeHash{}(WatchTheme(theme)));
}

} // namespace watch_theme_tests
} // namespace tolvan
