/*
 * Checks the table of settings and the validator that guards values against it. The table is
 * tested for unique keys, known categories and defaults that pass its own validation; some
 * defaults are also compared with ThemeCatalog, so a change of the default theme shows up here.
 * Validation returns an empty optional for an accepted value and otherwise one sentence, whose
 * exact wording is fixed by these tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/config/SettingsSchema.hpp"
#include "core/config/ThemeCatalog.hpp"

namespace tolvan {
namespace {

TEST(SettingsSchema, HoldsSeventyFiveUniqueRowsInKnownCategories) {
    const auto& rows = SettingsSchema::all();
    ASSERT_EQ(rows.size(), 75u);
    EXPECT_EQ(SettingsSchema::categories().size(), 14u);
    std::set<std::string> keys;
    const std::set<std::string> categories(SettingsSchema::categories().begin(),
                                           SettingsSchema::categories().end());
    for (const SettingSpec& row : rows) {
        // insert reports false for a key that is already present, so a duplicate row fails here
        // with its key in the message.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_TRUE(categories.count(row.category)) << row.key;
        // Ties the two fields in both directions: an Appearance row must have a group, and a row
        // of another category must not.
        EXPECT_EQ(row.group.has_value(), row.category == "Appearance") << row.key;
        EXPECT_FALSE(SettingsSchema::validate(row.key, row.defaultValue)) << row.key;
    }
    EXPECT_EQ(rows.front().key, "general.launch_at_login");
    EXPECT_EQ(rows.back().key, "advanced.log_level");
    // Fixed positions pin the order of the rows as well as their content, so a row inserted
    // earlier shifts these and must be reflected here.
    EXPECT_EQ(rows[28].key, "layout.saved");
    EXPECT_EQ(rows[32].key, "layout.templates");
}

TEST(SettingsSchema, DefaultsFollowTheDefaultThemeAndQuestionPhrases) {
    // The first palette in the catalog serves as the default theme, and the colour settings must
    // start from its values.
    const ThemePalette& base = ThemeCatalog::all().front();
    EXPECT_EQ(SettingsSchema::spec("appearance.accent")->defaultValue, JSON(base.accent));
    EXPECT_EQ(SettingsSchema::spec("appearance.background")->defaultValue, JSON(base.background));
    const JSON markers = SettingsSchema::spec("attention.question_markers")->defaultValue;
    ASSERT_EQ(markers.asArray()->size(), 11u);
    EXPECT_EQ(*markers.element(2), JSON("press ente"));
    EXPECT_EQ(SettingsSchema::spec("sounds.volume")->kind,
              SettingSpec::Kind(SettingSpec::Number{0, 1, 0.05}));
    EXPECT_EQ(SettingsSchema::spec("machines.hub")->title, "Hub computer");
    // An unknown key gives a null pointer, so a caller with a key from outside must check before
    // using the result.
    EXPECT_EQ(SettingsSchema::spec("no.such"), nullptr);
}

struct ValidationCase {
    const char* key;
    JSON value;
    const char* problem; // nullptr: accepted
};

TEST(SettingsSchemaValidate, GivesOneSentencePerProblem) {
    std::string themes;
    for (const ThemePalette& p : ThemeCatalog::all())
        themes += (themes.empty() ? "" : ", ") + p.id;
    // The cases below keep a pointer into this string through c_str(), so it must outlive them and
    // stay unchanged. The list of ids follows catalog order, as the message does.
    const std::string themeProblem = "appearance.theme must be one of " + themes;
    // A wrong type and a wrong value get different sentences for numbers ("13" against 33), but
    // the same one for choices and colours. Range ends are accepted, as volume 1 shows. A colour
    // is judged by its shape, so "#12345" fails on length while "#zzzzzz" passes. Lists may be
    // empty, but a lone text is not taken as a list.
    const ValidationCase cases[] = {
        {"appearance.theme", "dracula", nullptr},
        {"appearance.theme", "Dracula", themeProblem.c_str()},
        {"appearance.text_size", 33, "appearance.text_size must be between 9.0 and 32.0"},
        {"appearance.text_size", 13.5, nullptr},
        {"appearance.text_size", "13", "appearance.text_size must be a number"},
        {"appearance.window_opacity", -0.1,
         "appearance.window_opacity must be between 0.0 and 1.0"},
        {"attention.finished_after_seconds", 4000,
         "attention.finished_after_seconds must be between 0.0 and 3600.0"},
        {"sounds.volume", 1, nullptr},
        {"attention.order", "newest", "attention.order must be one of recent, oldest"},
        {"attention.order", 1, "attention.order must be one of recent, oldest"},
        {"general.menu_bar", "yes", "general.menu_bar must be true or false"},
        {"general.panex_session", "", nullptr},
        {"general.panex_session", 3, "general.panex_session must be text"},
        {"appearance.accent", "#12345", "appearance.accent must be a color like #56b6c2"},
        {"appearance.accent", "#zzzzzz", nullptr},
        {"appearance.accent", "#11223344", nullptr},
        {"appearance.accent", 5, "appearance.accent must be a color like #56b6c2"},
        {"machines.excluded", JSON::array({}), nullptr},
        {"machines.excluded", JSON::array({1}), "machines.excluded must be a list of text"},
        {"notifications.muted_panes", "a/b", "notifications.muted_panes must be a list of text"},
        {"no.such", true, "unknown setting no.such"},
    };
    for (const ValidationCase& c : cases) {
        const std::optional<std::string> problem = SettingsSchema::validate(c.key, c.value);
        // The streamed *problem is evaluated only if the expectation fails, which is when the
        // optional holds a value.
        if (c.problem == nullptr)
            EXPECT_FALSE(problem) << c.key << ": " << *problem;
        else
            EXPECT_EQ(problem.value_or("(accepted)"), c.problem) << c.key;
    }
}

TEST(SettingsSchemaValidate, BoundsAlwaysShowAFraction) {
    // Whole bounds get ".0" added so that messages read alike, 3600 becoming "3600.0". Text that
    // already has a fraction or an exponent, such as 0.02 or 1e+16, is left as it is.
    EXPECT_EQ(SettingsSchema::boundText(0), "0.0");
    EXPECT_EQ(SettingsSchema::boundText(3600), "3600.0");
    EXPECT_EQ(SettingsSchema::boundText(0.02), "0.02");
    EXPECT_EQ(SettingsSchema::boundText(1e16), "1e+16");
}

} // namespace
} // namespace tolvan
