/*
 * Checks the built-in colour themes: that the palettes are well formed, how they are looked up,
 * and how a light theme leads to its dark one. Lookup comes in two forms, palette() with a null
 * result for an unknown id and resolve() with the default theme instead. Palettes compare by id
 * alone, so tests about colours compare the fields themselves.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/config/ThemeCatalog.hpp"

namespace tolvan {
namespace {

TEST(ThemeCatalog, HoldsTwentyFourDistinctWellFormedPalettes) {
    const auto& all = ThemeCatalog::all();
    ASSERT_EQ(all.size(), 24u);
    EXPECT_EQ(all.front().id, ThemeCatalog::defaultID);
    std::set<std::string> ids;
    // Accepts exactly # and six lowercase hex digits; the search starts at index 1 to pass over
    // the #. "#BD93F9" would fail for its capitals.
    auto wellFormed = [](const std::string& c) {
        return c.size() == 7 && c[0] == '#' &&
               c.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
    };
    for (const ThemePalette& p : all) {
        EXPECT_TRUE(ids.insert(p.id).second) << p.id;
        for (const std::string* c :
             {&p.background, &p.text, &p.secondary, &p.faint, &p.accent, &p.blocked, &p.working,
              &p.done, &p.idle, &p.success, &p.syntax.keyword, &p.syntax.string, &p.syntax.number,
              &p.syntax.comment, &p.syntax.function, &p.syntax.type, &p.syntax.variable,
              &p.syntax.constant})
            EXPECT_TRUE(wellFormed(*c)) << p.id << " " << *c;
        // Holds in both directions: a light palette must name a dark sibling and a dark one must
        // not.
        EXPECT_EQ(p.darkSibling.has_value(), p.isLight) << p.id;
    }
    EXPECT_EQ(all.back().id, "ayu-light");
}

TEST(ThemeCatalog, LooksUpByExactId) {
    EXPECT_EQ(ThemeCatalog::resolve("dracula").name, "Dracula");
    EXPECT_EQ(ThemeCatalog::resolve("dracula").accent, "#bd93f9");
    // Ids match by exact case, so the display name "Dracula" is unknown as an id and falls back to
    // the default theme, as the empty id does.
    EXPECT_EQ(ThemeCatalog::resolve("Dracula").id, "one-dark-darker");
    EXPECT_EQ(ThemeCatalog::resolve("").id, "one-dark-darker");
    EXPECT_EQ(ThemeCatalog::palette("nope"), nullptr);
    EXPECT_EQ(ThemeCatalog::resolve("rose-pine").name, "Rosé Pine");
}

TEST(ThemeCatalog, LightThemesLeadToTheirDarkSiblings) {
    EXPECT_EQ(ThemeCatalog::resolve("github-light").dark().id, "github-dark");
    EXPECT_EQ(ThemeCatalog::resolve("nord").dark().id, "nord");
    // A copy, so changing its sibling leaves the catalog untouched for other tests. With a sibling
    // that does not exist, dark() returns the palette itself, as it does for a theme that is
    // already dark.
    ThemePalette orphan = ThemeCatalog::resolve("ayu-light");
    orphan.darkSibling = "missing";
    EXPECT_EQ(orphan.dark().id, "ayu-light");
}

TEST(ThemeCatalog, PalettesAreKnownByIdAlone) {
    ThemePalette recoloured = ThemeCatalog::resolve("nord");
    recoloured.accent = "#000000";
    // Passes although the accent differs, because equality looks at the id. For the same reason,
    // the two One Dark palettes below are unequal while their syntax colours match.
    EXPECT_EQ(recoloured, ThemeCatalog::resolve("nord"));
    const ThemePalette& darker = ThemeCatalog::resolve("one-dark-darker");
    const ThemePalette& plain = ThemeCatalog::resolve("one-dark");
    EXPECT_NE(darker, plain);
    EXPECT_EQ(darker.syntax, plain.syntax);
    EXPECT_EQ(plain.background, "#282c34");
    EXPECT_EQ(plain.accent, "#61afef");
}

TEST(ThemeCatalog, ColorKeysNameTheSixPaletteColours) {
    const auto& keys = ThemePalette::colorKeys();
    ASSERT_EQ(keys.size(), 6u);
    const ThemePalette& dracula = ThemeCatalog::resolve("dracula");
    EXPECT_EQ(keys[0].first, "appearance.accent");
    // The second half of a pair is a pointer to a palette member, so one list links setting keys
    // to colours. The index and .second bind before .* does, so no brackets are needed.
    EXPECT_EQ(dracula.*keys[0].second, "#bd93f9");
    EXPECT_EQ(keys[5].first, "appearance.background");
    EXPECT_EQ(dracula.*keys[5].second, "#282a36");
}

} // namespace
} // namespace tolvan
