/*
 * Pins what the theming code returns, mostly as exact strings, so a changed digit, space or order
 * of declarations in its output fails here. The early tests feed small hand-made inputs to single
 * functions: theme lookup, import, opening tag, style block and colour arithmetic. The last one
 * works end to end instead, rendering sample diagrams in the built-in themes and measuring the
 * contrast of the text colours it finds in the SVG. The tests share no state and can run in any
 * order.
 */
#include "mermaid/theme/SeriesColors.hpp"
#include "mermaid/theme/Theme.hpp"

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/LiteralColours.hpp"
#include "mermaid/theme/Contrast.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::DiagramColors;

// The order is pinned at its two ends only. A theme added to the name list must also go into the
// map, and both counts here must rise with it.
TEST(Theme, FifteenThemesInTheirOrder) {
    const auto& names = mermaid::themeNameValues();
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), mermaid::ThemeName::zincLight);
    EXPECT_EQ(names.back().rawValue, "one-dark");
    const auto& themes = mermaid::themes();
    ASSERT_EQ(themes.size(), 15u);
    for (const auto& name : names)
        EXPECT_EQ(themes.count(name.rawValue), 1u) << name.rawValue;
    const DiagramColors& tokyo = themes.at("tokyo-night");
    EXPECT_EQ(tokyo, (DiagramColors{"#1a1b26", "#a9b1d6", "#3d59a1", "#7aa2f7", "#565f89",
                                    std::nullopt, std::nullopt}));
    EXPECT_EQ(themes.at("zinc-dark").bg, "#18181B");
}

// Fields are resolved one by one, so a theme with only a type still gets a background and
// foreground. The type is matched by case: "Dark" yields the light defaults, "dark" the dark ones.
TEST(Theme, ShikiImportFallsBackPerField) {
    mermaid::ShikiThemeLike capitalDark;
    capitalDark.type = "Dark";
    const DiagramColors light = mermaid::fromShikiTheme(capitalDark);
    EXPECT_EQ(light.bg, "#ffffff");
    EXPECT_EQ(light.fg, "#333333");
    EXPECT_FALSE(light.accent);

    mermaid::ShikiThemeLike dark;
    dark.type = "dark";
    dark.colors = {
        {{"editorLineNumber.foreground", "#111111"}, {"editor.selectionBackground", "#222222"}}};
    // The lookup stops at the first rule that lists the scope, even when that rule carries no
    // colour. The "#333333" of the second keyword rule must therefore not become the accent.
    dark.tokenColors = std::vector<mermaid::ShikiTokenColor>{
        {{"string", "keyword"}, std::nullopt}, {{"keyword"}, "#333333"}, {{"comment"}, "#444444"}};
    const DiagramColors colors = mermaid::fromShikiTheme(dark);
    EXPECT_EQ(colors.bg, "#1e1e1e");
    EXPECT_EQ(colors.fg, "#d4d4d4");
    EXPECT_EQ(colors.line, "#111111");
    EXPECT_FALSE(colors.accent) << "the first rule listing keyword has no foreground";
    EXPECT_EQ(colors.muted, "#444444");
    EXPECT_EQ(colors.surface, "#222222");
    EXPECT_FALSE(colors.border);
}

// Muted is unset in this theme yet still written, as a shade between the two base colours: its red
// is 0x69 = 105, between 0x27 = 39 and 0xFF = 255.
TEST(Theme, OpeningTagWritesOnlyValidColours) {
    const DiagramColors zinc{"#FFFFFF", "#27272A", {}, {}, {}, {}, {}};
    EXPECT_EQ(
        mermaid::svgOpenTag(200, 100, zinc, std::nullopt),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\" width=\"200\" "
        "height=\"100\" style=\"--bg:#FFFFFF;--fg:#27272A;--muted:#69696B;background:var(--bg)\">");
    // A last argument of true drops the background declaration, while nullopt and false keep it.
    // Fractional sizes are printed without padding zeros.
    EXPECT_EQ(
        mermaid::svgOpenTag(320.5, 0.25, zinc, true),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 320.5 0.25\" "
        "width=\"320.5\" height=\"0.25\" style=\"--bg:#FFFFFF;--fg:#27272A;--muted:#69696B\">");

    // A quote would end the style attribute and a semicolon would start another declaration, so
    // values holding them must be dropped whole. Background and foreground then take default
    // colours, and an optional field is left out.
    const DiagramColors hostile{"red\" onload=\"alert(1)",
                                "#123;background:url(http://x)",
                                "rgb(1, 2, 3)",
                                "hsl(120deg 50% 50% / 0.5)",
                                "Tomato",
                                "expression(x)",
                                "#abcd"};
    const std::string tag = mermaid::svgOpenTag(10, 10, hostile, false);
    EXPECT_EQ(tag.find("onload"), std::string::npos);
    EXPECT_EQ(tag.find("url("), std::string::npos);
    // The expected run is contiguous, so it also shows that nothing is written for the rejected
    // surface, between muted and border.
    EXPECT_NE(tag.find("--bg:#FFFFFF;--fg:#27272A;--line:rgb(1, 2, 3);--accent:hsl(120deg 50% "
                       "50% / 0.5);--muted:Tomato;--border:#abcd;background:var(--bg)"),
              std::string::npos)
        << tag;
}

TEST(Theme, ColourSyntax) {
    // Hex colours may have 3, 4, 6 or 8 digits, and the case of digits, function names and colour
    // names does not matter.
    for (const char* good :
         {"#fff", "#FFFF", "#a1b2c3", "#a1b2c3d4", "rgb(0,0,0)", "RGBA(1, 2, 3, .5)",
          "hsl(10, 20%, 30%)", "transparent", "RebeccaPurple"})
        EXPECT_TRUE(mermaid::isColorSyntax(good)) << good;
    // One bad character spoils the whole value: "red;" and "#fff\"" fail although they begin with
    // a valid colour.
    for (const char* bad : {"", "#ff", "#ggg", "banana", "rgb(", "rgb()", "rgb(1;2)", "var(--x)",
                            "red;", "url(x)", "#fff\""})
        EXPECT_FALSE(mermaid::isColorSyntax(bad)) << bad;
}

TEST(Theme, StyleBlockImportsNothingUnlessAnEndpointIsSet) {
    const std::string plain = mermaid::buildStyleBlock("Inter", false);
    EXPECT_EQ(plain.find("@import"), std::string::npos);
    EXPECT_EQ(plain.find(".mono"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(plain.rfind("<style>\n  text { font-family: 'Inter', system-ui, sans-serif; }\n"
                          "  svg {    /* Derived from --bg and --fg (overridable via --line, "
                          "--accent, etc.) */\n    --_text:          var(--fg);\n",
                          0),
              0u)
        << plain;
    EXPECT_NE(plain.find("\n    --_key-badge:     color-mix(in srgb, var(--fg) 10%, "
                         "var(--bg));\n  }\n</style>"),
              std::string::npos);
    EXPECT_EQ(plain.back(), '>');

    const std::string mono =
        mermaid::buildStyleBlock("Fira Sans", true, "https://fonts.example.test/css2");
    // The space in the font name becomes %20, and each ampersand is written as &amp; because the
    // style text sits inside XML. The mono flag adds the second import and the .mono rule.
    EXPECT_NE(mono.find("<style>\n  @import url('https://fonts.example.test/css2?family=Fira%20Sans"
                        ":wght@400;500;600;700&amp;display=swap');\n  @import url('https://"
                        "fonts.example.test/css2?family=JetBrains+Mono:wght@400;500&amp;display="
                        "swap');\n  text { font-family: 'Fira Sans', system-ui, sans-serif; }\n"
                        "  .mono {"),
              std::string::npos)
        << mono;

    // The unusable font name gives way to Inter. The absence of "url(" covers both arguments,
    // since an accepted endpoint would have produced an import.
    const std::string hostile = mermaid::buildStyleBlock("x'; } svg { background: url(http://e)",
                                                         false, "javascript:alert(1)");
    EXPECT_EQ(hostile.find("url("), std::string::npos);
    EXPECT_NE(hostile.find("font-family: 'Inter'"), std::string::npos);
}

TEST(SeriesColors, PaletteAroundTheAccent) {
    // Worked by hand from 59, 130, 246: lightness is (246 + 59) / 510 = 59.8%, and hue is 60 * (4
    // + (59 - 130) / 187) = 217.2.
    const auto hsl = mermaid::hexToHsl("#3b82f6");
    EXPECT_NEAR(hsl.h, 217.2, 0.05);
    EXPECT_NEAR(hsl.s, 91.2, 0.05);
    EXPECT_NEAR(hsl.l, 59.8, 0.05);
    // Index 0 is the accent itself; after it, odd entries are darker and even ones lighter.
    // Entries 3 and 5 have equal lightness and differ only in green, hence in hue.
    const char* expected[] = {"#3b82f6", "#0d5ba5", "#5f79f2", "#0a5076", "#9592f6", "#0a5e76"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mermaid::getSeriesColor(i, "#3b82f6", std::nullopt), expected[i]) << i;
    // On a dark background the order flips, so series 1 takes the lighter shade and series 2 the
    // darker.
    EXPECT_EQ(mermaid::getSeriesColor(1, "#3b82f6", std::string("#1a1b26")), "#5f79f2");
    EXPECT_EQ(mermaid::getSeriesColor(2, "#3b82f6", std::string("#1a1b26")), "#0d5ba5");
    // An accent that is not six-digit hex is returned untouched for series 0, but later series
    // cannot be computed from it and match those of "#3b82f6".
    EXPECT_EQ(mermaid::getSeriesColor(0, "red", std::nullopt), "red");
    EXPECT_EQ(mermaid::getSeriesColor(2, "red", std::nullopt), "#5f79f2");
    EXPECT_EQ(mermaid::getSeriesColor(1, "#3b82f6", std::string("#fff")), "#0d5ba5");
    // Only a non-empty result is required here; the point is that a huge index still returns.
    EXPECT_FALSE(mermaid::getSeriesColor(1LL << 62, "#3b82f6", std::nullopt).empty());
}

TEST(SeriesColors, MixingAndConversions) {
    // Half of 255 is 127.5, which rounds up to 128 = 0x80. In the next case red is 191.25, giving
    // bf, and blue 63.75, giving 40.
    EXPECT_EQ(mermaid::mixHexColors("#000000", "#ffffff", 0.5), "#808080");
    EXPECT_EQ(mermaid::mixHexColors("#ff0000", "#0000ff", 0.25), "#bf0040");
    // A ratio above 1 must not push a channel out of range: unclamped, these two would reach 510
    // and -255.
    EXPECT_EQ(mermaid::mixHexColors("#000000", "#ffffff", 2), "#ffffff");
    EXPECT_EQ(mermaid::mixHexColors("#ffffff", "#000000", 2), "#000000");
    EXPECT_EQ(mermaid::hslToHex(240, 100, 25), "#000080");
    // Digits are read in pairs and short forms are not expanded: "ff" is 255, the lone "f" is 15
    // and the missing pair is 0. An unreadable pair such as "zz" also counts as 0.
    EXPECT_EQ(mermaid::hexToRgb("#fff"), (mermaid::RGB{255, 15, 0}));
    EXPECT_EQ(mermaid::hexToRgb("zz1234"), (mermaid::RGB{0, 0x12, 0x34}));
    EXPECT_TRUE(mermaid::isValidHex("#A1b2C3"));
    EXPECT_FALSE(mermaid::isValidHex("#a1b2c"));
    EXPECT_TRUE(mermaid::isDarkBackground("#1a1b26"));
    EXPECT_FALSE(mermaid::isDarkBackground("#ffffff"));
}

} // namespace

namespace {

TEST(Theme, EveryTextOfEveryThemeReadsOnWhatItStandsOn) {
    // Every text fill of the literal-colour document, in every built-in theme and every kind,
    // reaches 4.5:1 against the background and each fill text is set on.
    const char* sources[] = {
        "graph TD\n  subgraph S [Group]\n    A[Node] -->|edge label| B{Decide}\n  end\n",
        "sequenceDiagram\n  participant A as Web<br>client\n  A->>B: message\n  Note over A,B: "
        "note\n  loop again\n    B-->>A: back\n  end\n",
        "classDiagram\n  class Animal {\n    +String name\n    +eat(food) bool\n  }\n  Animal <|-- "
        "Dog : is a\n",
        "erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  CUSTOMER {\n    string name PK\n  }\n",
        "stateDiagram-v2\n  [*] --> Idle\n  Idle --> Busy : start\n",
        "xychart-beta\n  title \"Sales\"\n  x-axis [a, b]\n  y-axis \"Revenue\" 0 --> 10\n  bar "
        "[3, 6]\n",
    };
    for (const auto& [name, colors] : mermaid::themes()) {
        // Null stands for a theme without a surface colour. The pointer aims into the theme map's
        // own entry, so it stays valid through the loop body.
        const std::string* surface = colors.surface ? &*colors.surface : nullptr;
        const std::vector<std::string> under =
            mermaid::textBackgrounds(colors.bg, colors.fg, surface);
        for (const char* source : sources) {
            const std::string svg = mermaid::renderLiteralColourSVG(source, colors, {}, {});
            // Fills written on text elements, and those the style rules give text classes.
            std::vector<std::string> fills;
            // The search stops at any tag starting with t, so the comparison keeps just text and
            // tspan. Moving on by one character is enough to find the next.
            for (std::size_t at = svg.find("<t"); at != std::string::npos;
                 at = svg.find("<t", at + 1)) {
                if (svg.compare(at, 5, "<text") != 0 && svg.compare(at, 6, "<tspan") != 0)
                    continue;
                const std::size_t end = svg.find('>', at);
                const std::size_t fill = svg.find("fill=\"#", at);
                // A fill found past the closing bracket belongs to a later element, and a failed
                // search gives npos, which is not below the end either. Skipping the six
                // characters of fill=" leaves the hash and six digits.
                if (fill < end)
                    fills.push_back(svg.substr(fill + 6, 7));
            }
            for (const char* rule :
                 {"text { fill: ", ".xychart-label { fill: ", ".xychart-legend-text { fill: ",
                  ".xychart-axis-title { fill: ", ".xychart-title { fill: "})
                if (const std::size_t at = svg.find(rule); at != std::string::npos)
                    fills.push_back(svg.substr(at + std::string_view(rule).size(), 7));
            // Without a single fill the loops below would pass having checked nothing, so this
            // stops the test.
            ASSERT_FALSE(fills.empty()) << name << "\n" << source;
            // Each fill is held against the full list of backgrounds, not just the one it is drawn
            // on, so a new text colour must suit them all.
            for (const std::string& fill : fills)
                for (const std::string& background : under)
                    EXPECT_GE(mermaid::contrastRatio(fill, background), 4.5)
                        << name << ": text " << fill << " on " << background << " in\n"
                        << source;
        }
    }
}

} // namespace
