// The appearance's derived values: colour texts, the bubbles' legibility rule, and the sizes that
// follow the text size and the density.
#include "app/fleet/ThemeLook.hpp"
#include "app/ScriptedDaemon.hpp"
#include "core/config/ThemeCatalog.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

using namespace tolvan;
using namespace tolvan::ThemeLook;

namespace themelook {

ThemeColour bytes(int r, int g, int b, int a = 255) {
    return {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
}

TEST(ThemeLookColour, ReadsHexTextsAsTheStoredSettingsWriteThem) {
    struct Case {
        const char* text;
        ThemeColour expected;
    };
    const Case cases[] = {
        {"#56b6c2", bytes(86, 182, 194)},
        {"56b6c2", bytes(86, 182, 194)},
        {"##56b6c2#", bytes(86, 182, 194)},
        {"#56b6c280", bytes(86, 182, 194, 128)},
        // Three digits are a number, not a shorthand.
        {"#abc", bytes(0, 0x0a, 0xbc)},
        // Seven digits keep the low 24 bits.
        {"#1234567", bytes(0x23, 0x45, 0x67)},
        {"", bytes(0, 0, 0)},
        {"none", bytes(0, 0, 0)},
        {"#zz", bytes(0, 0, 0)},
        // Reading stops at the first non-digit.
        {"ff00zz", bytes(0, 0xff, 0)},
        {"0x12ab", bytes(0, 0x12, 0xab)},
    };
    for (const auto& c : cases) {
        ThemeColour got = colour(c.text);
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(ThemeLookContrast, LuminanceAndRatioFollowWcag) {
    EXPECT_DOUBLE_EQ(relativeLuminance({1, 1, 1}), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance({0, 0, 0}), 0.0);
    EXPECT_NEAR(contrastRatio(1, 0), 21.0, 1e-12);
    EXPECT_DOUBLE_EQ(contrastRatio(0.2, 0.7), contrastRatio(0.7, 0.2));
    // Below the 0.04045 knee a channel is linear.
    EXPECT_NEAR(relativeLuminance({0.04, 0, 0}), 0.2126 * 0.04 / 12.92, 1e-15);
}

BubbleInputs oneDark() {
    BubbleInputs in;
    in.text = colour("#abb2bf");
    in.background = colour("#0b0d10");
    in.accent = colour("#56b6c2");
    in.windowOpacity = 0.6;
    in.messageTint = 0.82;
    return in;
}

// Text over a bubble of opacity p, over a desktop seen through the window, as the rule judges it.
bool readableAt(const BubbleInputs& in, std::array<double, 3> desktop, double p, double tint) {
    auto mix = [](std::array<double, 3> a, std::array<double, 3> b, double w) {
        return std::array<double, 3>{w * a[0] + (1 - w) * b[0], w * a[1] + (1 - w) * b[1],
                                     w * a[2] + (1 - w) * b[2]};
    };
    auto window = mix(in.background.rgb(), desktop, windowTint(in.matrix, in.windowOpacity));
    auto seen = mix(in.accent.rgb(), mix(in.background.rgb(), window, p), tint);
    return contrastRatio(relativeLuminance(in.text.rgb()), relativeLuminance(seen)) >= 4.5;
}

TEST(ThemeLookContrast, BubbleIsJustSolidEnoughOverBrightAndDarkDesktops) {
    struct Case {
        const char* name;
        BubbleInputs in;
    };
    BubbleInputs faintText = oneDark();
    faintText.text = colour("#5c6370"); // grey text needs a more solid bubble than the 0.82 asked
    BubbleInputs clearWindow = oneDark();
    clearWindow.windowOpacity = 0.1;
    BubbleInputs light = oneDark();
    light.text = colour("#383a42");
    light.background = colour("#fafafa");
    const Case cases[] = {{"default", oneDark()},
                          {"faint text", faintText},
                          {"clear window", clearWindow},
                          {"light", light}};
    for (const auto& c : cases) {
        BubbleContrast contrast(c.in);
        const double p = contrast.opacity();
        EXPECT_GE(p, c.in.messageTint) << c.name;
        EXPECT_LE(p, 1.0) << c.name;
        if (p < 1) {
            // Readable over both desktops at the chosen opacity, with or without the wash...
            bool washed =
                readableAt(c.in, {1, 1, 1}, p, 0.18) && readableAt(c.in, {0, 0, 0}, p, 0.18);
            bool plain = readableAt(c.in, {1, 1, 1}, p, 0) && readableAt(c.in, {0, 0, 0}, p, 0);
            EXPECT_TRUE(washed || plain) << c.name;
        }
        // ...and when the rule raised it above the tint, a clearly thinner bubble fails somewhere.
        if (p > c.in.messageTint + 0.01 && p < 1) {
            double thinner = p - 1.0 / 512;
            bool fails = !readableAt(c.in, {1, 1, 1}, thinner, 0) ||
                         !readableAt(c.in, {0, 0, 0}, thinner, 0) ||
                         !readableAt(c.in, {1, 1, 1}, thinner, 0.18) ||
                         !readableAt(c.in, {0, 0, 0}, thinner, 0.18);
            EXPECT_TRUE(fails) << c.name;
        }
        // The wash is only weakened as far as readability needs.
        double wash = yoursWashOpacity(c.in);
        EXPECT_GE(wash, 0) << c.name;
        EXPECT_LE(wash, 0.18) << c.name;
        if (wash < 0.18 && wash > 0) {
            BubbleContrast check(c.in);
            EXPECT_TRUE(check.isReadable(wash)) << c.name;
        }
    }
}

TEST(ThemeLookContrast, FaintGreyTextRaisesTheBubbleAboveTheTint) {
    BubbleInputs in = oneDark();
    in.text = colour("#5c6370");
    EXPECT_GT(BubbleContrast(in).opacity(), 0.83);
}

TEST(ThemeLookContrast, UnreadableThemeGivesSolidBubbleAndNoWash) {
    BubbleInputs in = oneDark();
    in.text = in.background;
    BubbleContrast contrast(in);
    EXPECT_EQ(contrast.opacity(), 1.0);
    EXPECT_EQ(contrast.washReduction(), 1.0);
    EXPECT_EQ(yoursWashOpacity(in), 0.0);
    EXPECT_EQ(messageFillOpacity(in), 1.0);
}

TEST(ThemeLookContrast, ZeroTintLeavesTheBubbleClearAndTheWashWhole) {
    BubbleInputs in = oneDark();
    in.text = in.background; // even when nothing would be readable
    in.messageTint = 0;
    EXPECT_EQ(messageFillOpacity(in), 0.0);
    EXPECT_EQ(yoursWashOpacity(in), 0.18);
}

TEST(ThemeLookWindow, TintAndPanelsByPalette) {
    struct Case {
        bool matrix;
        double opacity;
        double tint;
        double panel;
    };
    const Case cases[] = {
        {false, 0.6, 0.51, 0.81},
        {false, 1.0, 0.85, 0.92}, // the panel's cap, not 1.15
        {true, 0.3, 1.0, 1.0},
        {false, 0.0, 0.0, 0.3},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(windowTint(c.matrix, c.opacity), c.tint, 1e-12) << c.opacity;
        EXPECT_NEAR(panelFillOpacity(c.matrix, c.opacity), c.panel, 1e-12) << c.opacity;
    }
    BubbleInputs matrix = oneDark();
    matrix.matrix = true;
    EXPECT_EQ(messageFillOpacity(matrix), 0.07);
    EXPECT_TRUE(messageFillIsText(matrix));
}

TEST(ThemeLookSizes, DensityControlSizeAndSignature) {
    struct DensityCase {
        const char* name;
        DensityMetrics expected;
    };
    const DensityCase densities[] = {
        {"ultracompact", {0, 6, 1, true}},
        {"compact", {3, 8, 5, false}},
        {"roomy", {9, 8, 5, false}},
        {"regular", {6, 8, 5, false}},
        {"", {6, 8, 5, false}},
        {"huge", {6, 8, 5, false}},
    };
    for (const auto& c : densities)
        EXPECT_EQ(density(c.name), c.expected) << c.name;

    struct SizeCase {
        double size;
        ControlSize expected;
    };
    const SizeCase sizes[] = {{0, ControlSize::small},      {11.9, ControlSize::small},
                              {12, ControlSize::regular},   {15.9, ControlSize::regular},
                              {16, ControlSize::large},     {21.99, ControlSize::large},
                              {22, ControlSize::extraLarge}};
    for (const auto& c : sizes)
        EXPECT_EQ(controlSize(c.size), c.expected) << c.size;

    EXPECT_EQ(layoutSignature(13, "SF Mono", "FiraCode Nerd Font Mono", "compact"),
              "13.0|SF Mono|FiraCode Nerd Font Mono|compact");
    EXPECT_EQ(layoutSignature(13.5, "A", "B", "roomy"), "13.5|A|B|roomy");
    EXPECT_EQ(layoutSignature(0.1, "A", "B", ""), "0.1|A|B|");
    EXPECT_DOUBLE_EQ(space(26, 16), 32);
}

/// The surfaces of a configuration file holding `toml`, with the home folder /home/ada.
Surfaces surfacesOf(const std::string& toml) {
    apptest::TempDir dir;
    const std::string path = dir.path() + "/config.toml";
    std::ofstream(path) << toml;
    return surfaces(TolvanConfig(path), "/home/ada");
}

TEST(ThemeLookSurfaces, DefaultsAndStoredValues) {
    Surfaces plain = surfacesOf("");
    EXPECT_TRUE(plain.messageEdge);
    EXPECT_EQ(plain.edgeWidth, 0.5);
    EXPECT_EQ(plain.messageCornerRadius, 12);
    EXPECT_EQ(plain.monoFont, "SF Mono");
    EXPECT_EQ(plain.backgroundImage, "");
    EXPECT_FALSE(plain.showsPicture);

    Surfaces set =
        surfacesOf("[appearance]\nmessage_edge = false\nmessage_corner_radius = 4\n"
                   "mono_font = \"DejaVu Sans Mono\"\nbackground_image = \"~/Pictures/a b.png\"\n");
    EXPECT_FALSE(set.messageEdge);
    // No hairline at all, not a clear one of some width.
    EXPECT_EQ(set.edgeWidth, 0);
    EXPECT_EQ(set.edgeTop.alpha, 0);
    EXPECT_EQ(set.edgeBottom.alpha, 0);
    EXPECT_EQ(set.messageCornerRadius, 4);
    EXPECT_EQ(set.monoFont, "DejaVu Sans Mono");
    EXPECT_EQ(set.backgroundImage, "/home/ada/Pictures/a b.png");
    EXPECT_TRUE(set.showsPicture);

    // The picture never shows behind the matrix palette, which stays opaque.
    EXPECT_FALSE(surfacesOf("[appearance]\ntheme = \"matrix\"\nbackground_image = \"/p.png\"\n")
                     .showsPicture);
}

TEST(ThemeLookSurfaces, HomeExpansion) {
    struct Case {
        const char* path;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"~", "/home/ada", "/home/ada"},
        {"~/", "/home/ada", "/home/ada/"},
        {"~/p/a.png", "/home/ada", "/home/ada/p/a.png"},
        {"~/p.png", "/", "/p.png"},
        {"/abs/~/p.png", "/home/ada", "/abs/~/p.png"},
        {"~bob/p.png", "/home/ada", "~bob/p.png"},
        {"", "/home/ada", ""},
        {"rel/p.png", "/home/ada", "rel/p.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandHome(c.path, c.home), c.expected) << c.path;
}

TEST(ThemeLookSurfaces, InkAndFillsFollowThePalette) {
    for (const ThemePalette& palette : ThemeCatalog::all()) {
        Surfaces s = surfacesOf("[appearance]\ntheme = \"" + palette.id + "\"\n");
        const ThemeColour text = colour(palette.text);
        const ThemeColour expectedInk = palette.id == "matrix" ? text
                                        : palette.isLight      ? ThemeColour{0, 0, 0, 1}
                                                               : ThemeColour{1, 1, 1, 1};
        EXPECT_EQ(s.ink, expectedInk) << palette.id;
        // Ink drawn on the palette's own background reads at least as well as the text does: it
        // is the strongest colour a view may put on the window.
        const double back = relativeLuminance(colour(palette.background).rgb());
        EXPECT_GE(contrastRatio(relativeLuminance(s.ink.rgb()), back) + 1e-9,
                  contrastRatio(relativeLuminance(text.rgb()), back))
            << palette.id;
        EXPECT_EQ(s.codeFill, faded(text, 0.04)) << palette.id;
        EXPECT_EQ(s.rowFill, faded(text, 0.07)) << palette.id;
        // The hairline is brighter at the top and in the ink's colour.
        EXPECT_EQ(s.edgeTop, faded(s.ink, 0.14)) << palette.id;
        EXPECT_EQ(s.edgeBottom, faded(s.ink, 0.03)) << palette.id;
    }
}

} // namespace themelook
