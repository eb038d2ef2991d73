// The settings screen without a display: which sections each category's page shows and where
// the footer sits, category requests from outside the window, saving through the configuration
// file (refused values and failed writes leave file and fleet alone), the controls each kind of
// setting gets with their fallbacks and value conversions, and the theme picker's gallery.

#include "app/settings/SettingsScreen.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/settings/SettingControlFace.hpp"
#include "app/settings/ThemePickerFace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tolvan;
using apptest::TempDir;

namespace settingsscreen {

// Copies the file's whole buffer in one go, so line breaks and spacing survive and two readings
// can be compared as they stand. A file that cannot be opened gives an empty string, not a
// failure.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A fleet on a private configuration file holding `toml`.
struct SettingsFleet {
    // Members are built in the order they are declared and destroyed in reverse: `path` needs
    // `dir` to exist already, and the fleet is gone before the folder is.
    TempDir dir;
    std::string path = dir.path() + "/config.toml";
    std::unique_ptr<Fleet> fleet;

    explicit SettingsFleet(const std::string& toml = "") {
        // The unnamed stream closes at the end of this statement, which puts the text on disk
        // before the configuration below reads it. Without `toml` the file still exists, but is
        // empty.
        std::ofstream(path) << toml;
        fleet = std::make_unique<Fleet>(TolvanConfig(path), std::make_shared<ManualMainQueue>(),
                                        "here");
    }
};

// Flattens each section to one string, so that a single comparison covers titles, their order and
// which section carries the footer: a footer on the wrong section shows up as a misplaced "
// +footer".
std::vector<std::string> titles(const std::vector<SettingsSection>& sections) {
    std::vector<std::string> result;
    for (const SettingsSection& section : sections)
        result.push_back(section.title + (section.footer ? " +footer" : ""));
    return result;
}

TEST(SettingsPage, EachCategoryShowsItsSectionsWithTheFooterUnderTheLastGroup) {
    struct Case {
        std::string category;
        bool tutorial;
        std::vector<std::string> sections;
    };
    // The tutorial flag is tried both ways on Machines, where it puts one more section in front
    // and leaves the footer on the last. An unknown category gives an empty list.
    const std::vector<Case> cases = {
        {"General", false, {"General +footer"}},
        {"Appearance", false, {"Theme", "Colors", "Window", "Messages", "Text +footer"}},
        {"Sounds", false, {"Preview", "Sounds +footer"}},
        {"Machines", false, {"Machines +footer"}},
        {"Machines", true, {"Companion app", "Machines +footer"}},
        // The multiplexer's own page: no form sections, no file location, no error.
        {"panex", false, {"Tolvan in panex"}},
        {"Advanced", false, {"Advanced +footer"}},
        {"No such page", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(SettingsPage::sections(c.category, c.tutorial)), c.sections) << c.category;
    std::vector<SettingsSection> panex = SettingsPage::sections("panex", false);
    EXPECT_EQ(panex.front().kind, SettingsSection::Kind::multiplexer);
    EXPECT_EQ(panex.front().specs.size(), 3u);
}

// Joins the groups of every category and compares the total with the schema's: one setting left
// off the pages, or one shown twice, shifts the count.
TEST(SettingsPage, EverySchemaSettingIsOnExactlyOnePageInSchemaOrder) {
    std::vector<const SettingSpec*> shown;
    for (const std::string& category : SettingsSchema::categories())
        for (const SettingsGroup& group : SettingsPage::groups(category))
            shown.insert(shown.end(), group.specs.begin(), group.specs.end());
    ASSERT_EQ(shown.size(), SettingsSchema::all().size());
    // Within the Appearance page the groups keep their settings in schema order.
    std::vector<SettingsGroup> appearance = SettingsPage::groups("Appearance");
    // The second group must open with the accent and close with the background; the settings
    // between them are not looked at here.
    EXPECT_EQ(appearance[1].specs.front()->key, "appearance.accent");
    EXPECT_EQ(appearance[1].specs.back()->key, "appearance.background");
}

// The wrench is Advanced's own symbol and also what "general" gets, whose small first letter makes
// it a different name from "General". A name that matches nothing thus still has a symbol.
TEST(SettingsPage, CategorySymbols) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"General", "gearshape"},
        {"Sounds", "speaker.wave.2"},
        {"panex", "server.rack"},
        {"Terminal", "terminal"},
        {"Advanced", "wrench.and.screwdriver"},
        // Names are compared exactly.
        {"general", "wrench.and.screwdriver"},
    };
    for (const auto& [name, symbol] : cases)
        EXPECT_EQ(settingsCategorySymbol(name), symbol) << name;
}

TEST(SettingsPage, SoundPreviewsPlayOnlyWhenEnabledWithAVolume) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true}, // the defaults: on, at a volume
        {"[sounds]\nenabled = false\n", false},
        {"[sounds]\nvolume = 0\n", false},
        {"[sounds]\nenabled = true\nvolume = 0.3\n", true},
    };
    // Each case gets its own rig, and so its own folder and file; no setting carries over from the
    // case before.
    for (const auto& [toml, enabled] : cases) {
        SettingsFleet rig(toml);
        EXPECT_EQ(SettingsPage::soundPreviewsEnabled(rig.fleet->config()), enabled) << toml;
    }
    // A value of the wrong type disables them.
    SettingsFleet rig;
    // The value goes straight into the configuration's map, past the checks of a save, which
    // refuse text for a true-or-false setting. JSON("true") is text, so it must not count as on.
    TolvanConfig config = rig.fleet->config();
    config.values["sounds.enabled"] = JSON("true");
    EXPECT_FALSE(SettingsPage::soundPreviewsEnabled(config));
    std::vector<std::string> cues;
    for (const SoundPreview& preview : SettingsPage::soundPreviews())
        cues.push_back(preview.identifier + "=" + preview.title);
    EXPECT_EQ(cues, (std::vector<std::string>{
                        "sound-preview-send=Send", "sound-preview-select=Select",
                        "sound-preview-stop=Stop", "sound-preview-ready=Reply ready",
                        "sound-preview-attention=Needs you", "sound-preview-error=Error"}));
}

// A request waits with the fleet until the screen applies it; applying empties it whether or not
// the name was a category, so a bad request cannot come back later.
TEST(SettingsScreen, CategoryRequestsAreConsumedAndOnlyCategoriesSwitchThePage) {
    SettingsFleet rig;
    SettingsScreen screen;
    EXPECT_EQ(screen.category, "General");
    SettingsRequests::askCategory(*rig.fleet, "Sounds");
    screen.applyCategoryRequest(*rig.fleet);
    EXPECT_EQ(screen.category, "Sounds");
    EXPECT_FALSE(SettingsRequests::of(*rig.fleet).category);

    SettingsRequests::askCategory(*rig.fleet, "sounds"); // not a category: cleared, page stays
    screen.applyCategoryRequest(*rig.fleet);
    EXPECT_EQ(screen.category, "Sounds");
    EXPECT_FALSE(SettingsRequests::of(*rig.fleet).category);

    // An empty selection from the list keeps the page.
    screen.select(std::nullopt);
    EXPECT_EQ(screen.category, "Sounds");
    screen.select("Keyboard");
    EXPECT_EQ(screen.category, "Keyboard");
    // With the page on Keyboard and an error set, both fields differ from a new screen's, so the
    // comparison after the reset shows that both were put back.
    screen.error = "x";
    screen.reset();
    EXPECT_EQ(screen, SettingsScreen{});
}

TEST(SettingsScreen, SavingWritesTheFileAndARefusedValueLeavesFileAndFleetAlone) {
    SettingsFleet rig("[sounds]\nvolume = 0.5\n");
    SettingsScreen screen;
    // The new value is looked up twice: in the fleet's configuration in memory, and in one read
    // afresh from the path, which shows that it reached the disk.
    ASSERT_TRUE(screen.save(*rig.fleet, "general.menu_bar", JSON(false)));
    EXPECT_EQ(rig.fleet->config()["general.menu_bar"], JSON(false));
    EXPECT_EQ(TolvanConfig(rig.path)["general.menu_bar"], JSON(false));
    EXPECT_EQ(TolvanConfig(rig.path)["sounds.volume"], JSON(0.5)); // other settings kept

    // Taken after the successful save, so the later comparison covers only what the refused saves
    // might have written.
    const std::string before = fileText(rig.path);
    struct Refused {
        std::string key;
        JSON value;
        std::string error;
    };
    // Each entry fails for a different reason: a number above its range, a colour without its "#",
    // a word outside the choices, text where true or false is due, and a key the schema lacks. The
    // error is compared whole, prefix included.
    const std::vector<Refused> refused = {
        {"sounds.volume", JSON(2), "config line 0: sounds.volume must be between 0.0 and 1.0"},
        {"appearance.accent", JSON("56b6c2"),
         "config line 0: appearance.accent must be a color like #56b6c2"},
        {"appearance.density", JSON("dense"),
         "config line 0: appearance.density must be one of ultracompact, compact, regular, "
         "roomy"},
        {"general.menu_bar", JSON("no"), "config line 0: general.menu_bar must be true or false"},
        {"no.such", JSON(1), "config line 0: unknown setting no.such"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(screen.save(*rig.fleet, r.key, r.value));
        EXPECT_EQ(screen.error, r.error);
    }
    EXPECT_EQ(fileText(rig.path), before);
    // Still the 0.5 the file began with: the refused 2 was neither taken over nor cut down to the
    // maximum of 1.0.
    EXPECT_EQ(rig.fleet->config()["sounds.volume"], JSON(0.5));
    // The error stays across pages until a save succeeds.
    screen.select("Sounds");
    EXPECT_TRUE(screen.error);
    ASSERT_TRUE(screen.save(*rig.fleet, "sounds.volume", JSON(0.25)));
    EXPECT_FALSE(screen.error);
}

// A regular file cannot contain anything, so making the folder fails whatever permissions the test
// runs with. That is steadier than a write-protected folder, which a privileged user could still
// write to.
TEST(SettingsScreen, AFileThatCannotBeWrittenIsReportedAndTheFleetKeepsItsConfiguration) {
    TempDir dir;
    // The configuration's folder is a file: the folder cannot be made.
    std::ofstream(dir.path() + "/blocker") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/blocker/config.toml"),
                std::make_shared<ManualMainQueue>(), "here");
    SettingsScreen screen;
    EXPECT_FALSE(screen.save(fleet, "general.menu_bar", JSON(false)));
    // Stops the test when there is no error, because the next line looks inside it.
    ASSERT_TRUE(screen.error);
    EXPECT_FALSE(screen.error->empty());
    // The file never existed, so true is the default; the save asked for false, and the fleet must
    // not have taken it.
    EXPECT_EQ(fleet.config()["general.menu_bar"], JSON(true));
}

// Stores the value directly in a configuration, so that even one a save would refuse reaches the
// control. The key must be in the schema, since its spec is dereferenced unchecked. Callers use
// the face after the rig and configuration are gone, so it has to hold its own values.
SettingControlFace faceWith(const std::string& key, const JSON& stored) {
    SettingsFleet rig;
    TolvanConfig config = rig.fleet->config();
    config.values[key] = stored;
    return SettingControlFace::of(*SettingsSchema::spec(key), config);
}

TEST(SettingControl, EachKindShowsTheStoredValueOrItsFallback) {
    SettingControlFace volume = faceWith("sounds.volume", JSON(0.7));
    EXPECT_EQ(volume.identifier, "setting-sounds.volume");
    EXPECT_EQ(volume.control, "number");
    EXPECT_EQ(volume.numberLabel, "0.70");
    SettingControlFace size = faceWith("appearance.text_size", JSON(13.7));
    EXPECT_EQ(size.numberLabel, "13");
    // A number stored as text: the slider and its label at the minimum.
    SettingControlFace wrong = faceWith("appearance.text_size", JSON("big"));
    EXPECT_EQ(wrong.number, wrong.minimum);
    EXPECT_EQ(wrong.numberLabel, SettingControl::numberText(wrong.minimum, wrong.step));

    // The text "true" is not the boolean, so the switch shows off.
    EXPECT_FALSE(faceWith("general.menu_bar", JSON("true")).on);
    EXPECT_TRUE(faceWith("general.menu_bar", JSON(true)).on);

    SettingControlFace density = faceWith("appearance.density", JSON(3));
    EXPECT_EQ(density.control, "choice");
    // A number names no choice, so the first is shown. "roomy" is the fourth of ultracompact,
    // compact, regular and roomy, hence index 3.
    EXPECT_EQ(density.choiceIndex, 0);
    EXPECT_EQ(faceWith("appearance.density", JSON("roomy")).choiceIndex, 3);

    SettingControlFace theme = faceWith("appearance.theme", JSON(false));
    EXPECT_EQ(theme.control, "theme");
    EXPECT_EQ(theme.themeID, ThemeCatalog::defaultID);
    EXPECT_EQ(faceWith("appearance.theme", JSON("matrix")).themeName, "Matrix");

    SettingControlFace colour = faceWith("appearance.accent", JSON(3));
    EXPECT_EQ(colour.control, "color");
    // A value that is not text falls back to white. Capital digits come out small, and `colour`
    // moves the opacity from the end to the front, as Qt writes colours: #56b6c280 becomes
    // #8056b6c2.
    EXPECT_EQ(colour.text, "#ffffff");
    EXPECT_EQ(faceWith("appearance.accent", JSON("#56B6C2")).text, "#56b6c2");
    EXPECT_EQ(faceWith("appearance.accent", JSON("#56b6c280")).colour, "#8056b6c2");

    // The 3 is not text and is left out, without disturbing the entries around it.
    SettingControlFace list =
        faceWith("sidebar.pinned_agents", JSON::array({JSON("a"), JSON(3), JSON("b")}));
    EXPECT_EQ(list.control, "list");
    EXPECT_EQ(list.text, "a, b");

    SettingControlFace session = faceWith("general.panex_session", JSON(4));
    EXPECT_EQ(session.control, "text");
    EXPECT_EQ(session.text, "");

    SettingControlFace image = faceWith("appearance.background_image", JSON("~/sky.png"));
    EXPECT_EQ(image.control, "image");
    // There is something to clear only while a path is stored; an empty one counts as no picture.
    EXPECT_TRUE(image.clearable);
    EXPECT_FALSE(faceWith("appearance.background_image", JSON("")).clearable);
}

TEST(SettingControl, NumberLabelsAndSnapping) {
    // Whole steps cut the fraction off toward zero: 13.7 gives 13, and -2.5 gives -2 where
    // rounding down would give -3. A step of 0.05 shows two decimals. NaN and 1e300, which no
    // integer type can hold, both give "0".
    EXPECT_EQ(SettingControl::numberText(13.7, 1), "13");
    EXPECT_EQ(SettingControl::numberText(-2.5, 10), "-2");
    EXPECT_EQ(SettingControl::numberText(0.7, 0.05), "0.70");
    EXPECT_EQ(SettingControl::numberText(std::nan(""), 1), "0");
    EXPECT_EQ(SettingControl::numberText(1e300, 1), "0");
    // Value over step is rounded, then multiplied back: 0.737 / 0.05 is 14.74, so 15 steps make
    // 0.75; 25 / 10 is 2.5, so 3 steps make 30. A step of 0 leaves the value as it is instead of
    // dividing by it.
    const std::vector<std::tuple<double, double, double>> snaps = {
        {0.737, 0.05, 0.75}, // counted from zero, not from the minimum
        {25, 10, 30},        // halves away from zero
        {-25, 10, -30},      {0.61, 0.02, 0.62}, {7, 0, 7},
    };
    // Compared within a tolerance because steps such as 0.05 have no exact binary form.
    for (const auto& [value, step, saved] : snaps)
        EXPECT_NEAR(SettingControl::snapped(value, step), saved, 1e-12) << value << " " << step;
}

TEST(SettingControl, ColoursReadAndWrittenAsHexadecimalText) {
    EXPECT_EQ(SettingControl::hexText({1, 0, 0, 1}), "#ff0000");
    // 0.5 * 255 is 127.5, cut to 127, which is 7f; the opacity of 0.3 is not written. A component
    // above 1 gives no text at all, rather than being clamped.
    EXPECT_EQ(SettingControl::hexText({0.5, 0.5, 0.5, 0.3}), "#7f7f7f");
    EXPECT_EQ(SettingControl::hexText({1.2, 0, 0, 1}), std::nullopt);

    const ColourComponents teal{86.0 / 255, 182.0 / 255, 194.0 / 255, 1};
    // The digits are read as one number once "#" is stripped from both ends. "#abc" is therefore
    // 0x000abc, or 0, 10, 188, and not the web's doubled short form. Seven digits keep the lowest
    // six, and eight take the last two as opacity, 0x80 being 128. Text without a usable number is
    // opaque black.
    const std::vector<std::pair<std::string, ColourComponents>> cases = {
        {"#56b6c2", teal},
        {"56b6c2", teal},
        {"##56b6c2#", teal},
        {"#56b6c280", {86.0 / 255, 182.0 / 255, 194.0 / 255, 128.0 / 255}},
        {"#abc", {0, 10.0 / 255, 188.0 / 255, 1}},
        {"#1234567", {0x23 / 255.0, 0x45 / 255.0, 0x67 / 255.0, 1}},
        {"", {0, 0, 0, 1}},
        {"none", {0, 0, 0, 1}},
        {"#zz", {0, 0, 0, 1}},
    };
    for (const auto& [text, colour] : cases)
        EXPECT_EQ(SettingControl::colour(text), colour) << text;
}

TEST(SettingControl, ListsAreTypedAsCommaSeparatedText) {
    // Splits at the commas, trims spaces and tabs, then drops what is empty, so doubled or
    // trailing commas add no blank entries.
    EXPECT_EQ(SettingControl::listValue("x, , y ,z"),
              JSON::array({JSON("x"), JSON("y"), JSON("z")}));
    EXPECT_EQ(SettingControl::listValue("\tone\t,two"), JSON::array({JSON("one"), JSON("two")}));
    EXPECT_EQ(SettingControl::listValue(""), JSON::array({}));
    EXPECT_EQ(SettingControl::listValue(" , ,"), JSON::array({}));
    // The other direction expects an array: plain text gives an empty field even when it looks
    // like a list.
    EXPECT_EQ(SettingControl::listText(JSON("a, b")), "");
}

TEST(ThemePicker, SwatchesSplitByLightnessWithOneSelectedAndTheirGlassClamped) {
    SettingsFleet rig("[appearance]\ntheme = \"matrix\"\n");
    const double matrixTint = ThemePicker::windowTint(rig.fleet->config());
    EXPECT_EQ(matrixTint, 1);
    // The last two arguments describe the window the cards lie in: whether it is light, and its
    // background.
    std::vector<ThemePickerSection> sections =
        ThemePicker::sections(ThemeCatalog::all(), "matrix", matrixTint, false, "#000000");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "Dark");
    EXPECT_EQ(sections[1].title, "Light");
    // Counted over both sections, so the chosen theme must be marked once in the whole gallery.
    int selected = 0;
    for (const ThemePickerSection& section : sections)
        for (const ThemeSwatchFace& swatch : section.swatches) {
            EXPECT_EQ(swatch.palette->isLight, section.title == "Light");
            selected += swatch.selected ? 1 : 0;
            if (swatch.palette->id == "matrix") {
                EXPECT_EQ(swatch.fill, "#000000");
                EXPECT_EQ(swatch.fillOpacity, 1);
            } else {
                // The dark window's own family takes its glass; a light card is opaque.
                EXPECT_EQ(swatch.fillOpacity, swatch.palette->isLight ? 1 : 0.85)
                    << swatch.palette->id;
            }
        }
    EXPECT_EQ(selected, 1);

    // The other end of the range: above, a tint of 1 was held down to 0.85 on dark cards; here 0.2
    // is raised to 0.4.
    SettingsFleet faint("[appearance]\nwindow_opacity = 0.2\n");
    // Run for both kinds of window, as the glass goes to cards of the window's own lightness: in a
    // light window the light cards get 0.4 and the dark ones are opaque. Matrix is passed over,
    // having shown its own opacity above.
    for (const bool windowIsLight : {false, true}) {
        std::vector<ThemePickerSection> clamped = ThemePicker::sections(
            ThemeCatalog::all(), "no-such-theme", ThemePicker::windowTint(faint.fleet->config()),
            windowIsLight, windowIsLight ? "#ffffff" : "#000000");
        for (const ThemePickerSection& section : clamped)
            for (const ThemeSwatchFace& swatch : section.swatches)
                if (swatch.palette->id != "matrix") {
                    EXPECT_EQ(swatch.fillOpacity,
                              swatch.palette->isLight == windowIsLight ? 0.4 : 1)
                        << swatch.palette->id << (windowIsLight ? " in a light window" : "");
                    // An id that no palette has selects nothing, with no fallback to the default
                    // theme.
                    EXPECT_FALSE(swatch.selected);
                }
    }

    // A catalogue without light palettes still has its Light section, empty.
    std::vector<ThemePalette> dark{ThemeCatalog::resolve("one-dark-darker")};
    std::vector<ThemePickerSection> onlyDark =
        ThemePicker::sections(dark, "", 0.5, false, "#000000");
    EXPECT_EQ(onlyDark[1].title, "Light");
    EXPECT_TRUE(onlyDark[1].swatches.empty());
    EXPECT_EQ(onlyDark[0].swatches[0].identifier, "theme-one-dark-darker");
    EXPECT_EQ(ThemePicker::scaled(150, 26), 300);
}

} // namespace settingsscreen
