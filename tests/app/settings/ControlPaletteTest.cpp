// The standard controls' palette: in every built-in theme, and on colours a user may set, each
// control's label stands 4.5:1 off its face while enabled and is plainly weaker while disabled.

#include "app/settings/ControlPalette.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvan;

namespace controlpalette {

struct LabelOnFace {
    const char* name;
    ControlRole ControlPalette::*label;
    ControlRole ControlPalette::*face;
};

const std::vector<LabelOnFace>& labelsOnFaces() {
    static const std::vector<LabelOnFace> pairs{
        {"button label", &ControlPalette::buttonText, &ControlPalette::button},
        {"label on window", &ControlPalette::windowText, &ControlPalette::window},
        {"field text", &ControlPalette::text, &ControlPalette::base},
        {"placeholder", &ControlPalette::placeholderText, &ControlPalette::base},
        {"selected label", &ControlPalette::highlightedText, &ControlPalette::highlight},
        {"tool tip", &ControlPalette::toolTipText, &ControlPalette::toolTipBase},
    };
    return pairs;
}

void expectReadable(const ControlPalette& palette, const std::string& theme) {
    for (const LabelOnFace& pair : labelsOnFaces()) {
        const ControlRole& label = palette.*pair.label;
        const ControlRole& face = palette.*pair.face;
        double enabled = ControlColour::contrast(label.enabled, face.enabled);
        double disabled = ControlColour::contrast(label.disabled, face.disabled);
        EXPECT_GE(enabled, 4.5) << theme << ": " << pair.name << " " << label.enabled << " on "
                                << face.enabled;
        // Disabled still reads as a label, but never as strongly as an enabled one.
        EXPECT_GE(disabled, 2.0) << theme << ": disabled " << pair.name;
        EXPECT_LE(disabled * 1.5, enabled) << theme << ": disabled " << pair.name << " "
                                           << label.disabled << " on " << face.disabled;
    }
    // A button's face itself changes when it is disabled, not only its label.
    EXPECT_NE(palette.button.enabled, palette.button.disabled) << theme;
}

ControlThemeColours coloursOf(const ThemePalette& theme) {
    return {theme.background, theme.text, theme.secondary, theme.accent};
}

TEST(ControlPalette, EveryBuiltInThemeKeepsLabelsReadableAndDisabledDistinct) {
    ASSERT_FALSE(ThemeCatalog::all().empty());
    for (const ThemePalette& theme : ThemeCatalog::all())
        expectReadable(ControlPalette::of(coloursOf(theme)), theme.id);
}

TEST(ControlPalette, LinksStandOffEveryGroundTheyLieOnInEveryBuiltInTheme) {
    for (const ThemePalette& theme : ThemeCatalog::all()) {
        const ControlThemeColours colours = coloursOf(theme);
        const std::string link = ControlPalette::of(colours).link.enabled;
        for (const std::string& ground : ControlPalette::linkGrounds(colours))
            EXPECT_GE(ControlColour::contrast(link, ground), 4.5)
                << theme.id << ": link " << link << " on " << ground;
    }
    // Pure blue on a dark grey, as the reply strip drew it, is lifted to a readable blue.
    const ControlThemeColours blue{"#2b2b2b", "#e0e0e0", "#a0a0a0", "#0000ff"};
    const std::string lifted = ControlPalette::of(blue).link.enabled;
    EXPECT_LT(ControlColour::contrast("#0000ff", "#2b2b2b"), 4.5);
    for (const std::string& ground : ControlPalette::linkGrounds(blue))
        EXPECT_GE(ControlColour::contrast(lifted, ground), 4.5) << lifted << " on " << ground;
}

TEST(ControlPalette, ColoursAUserSetsAreMadeReadableToo) {
    // Overrides of the background and accent meet the theme's text: grey on grey, an accent of
    // middle brightness, text the same as the ground, a value that is no colour.
    const std::vector<ControlThemeColours> cases{
        {"#808080", "#909090", "#858585", "#7f7f7f"}, {"#ffffff", "#ffffff", "#ffffff", "#ffff00"},
        {"#000000", "#000000", "#000000", "#0000ff"}, {"#1e2127", "#abb2bf", "#5c6370", "#767676"},
        {"not a colour", "#e0e0e0", "#", "#zzzzzz"},
    };
    for (const ControlThemeColours& colours : cases)
        expectReadable(ControlPalette::of(colours), colours.background + " " + colours.text);
}

TEST(ControlPalette, ContrastFollowsTheWcagFormula) {
    EXPECT_NEAR(ControlColour::contrast("#000000", "#ffffff"), 21.0, 1e-9);
    EXPECT_NEAR(ControlColour::contrast("#ffffff", "#000000"), 21.0, 1e-9);
    EXPECT_NEAR(ControlColour::contrast("#777777", "#ffffff"), 4.48, 0.01);
    EXPECT_NEAR(ControlColour::contrast("#336699", "#336699"), 1.0, 1e-9);
    // A label that already reads stays as it is; one that does not moves only as far as needed.
    EXPECT_EQ(ControlColour::readable("#000000", "#ffffff", 4.5), "#000000");
    std::string moved = ControlColour::readable("#999999", "#ffffff", 4.5);
    EXPECT_GE(ControlColour::contrast(moved, "#ffffff"), 4.5);
    EXPECT_LT(ControlColour::contrast(moved, "#ffffff"), 4.8);
}

} // namespace controlpalette
