// The settings screen in the real main window under the offscreen platform: shown through the
// fleet's screen with a category asked for beforehand, settings changed by clicks and keys and
// found in the configuration file, a refused colour reported under the page and not written, and
// the theme gallery. The Appearance page (with and without the refusal) and the gallery are
// written as pictures.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ControlPalette.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/ThemeCatalog.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fstream>
#include <sstream>

using namespace tolvan;
using windowtest::WindowRig;

namespace settingswindow {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Clicks into a field, selects what it holds and types `text` over it.
void retype(WindowRig& rig, QQuickItem* field, const std::string& text) {
    rig.click(field);
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.type(text);
}

TEST(SettingsWindow, ChangesMadeWithClicksAndKeysLandInTheConfigurationFile) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    const std::string path = rig.fleet().config().path;

    // A category asked for before the screen shows is applied when it shows.
    SettingsRequests::askCategory(rig.fleet(), "Sidebar");
    rig.fleet().setScreen(Screen::settings);
    rig.settle();
    ASSERT_TRUE(rig.visible("settings"));
    EXPECT_EQ(rig.models().settings().screen().category, "Sidebar");
    EXPECT_FALSE(SettingsRequests::of(rig.fleet()).category);
    EXPECT_TRUE(rig.visible("settings-section-Sidebar"));
    // A list is typed as comma-separated text and shown again in its stored form.
    QQuickItem* pinned = rig.item("setting-sidebar.pinned_agents-field");
    ASSERT_TRUE(pinned && pinned->isVisible());
    rig.click(pinned);
    rig.type("x, , y ,z");
    // While typing the field keeps what was typed, its commas and spaces too: a save at each
    // keystroke would show the stored form at once and eat the comma just typed.
    EXPECT_EQ(pinned->property("text").toString(), "x, , y ,z");
    rig.key(Qt::Key_Return);
    EXPECT_EQ(TolvanConfig(path)["sidebar.pinned_agents"],
              JSON::array({JSON("x"), JSON("y"), JSON("z")}));
    EXPECT_EQ(pinned->property("text").toString(), "x, y, z");

    // The Sounds page starts with its previews, playable with the default settings.
    rig.click(rig.item("settings-category-Sounds"));
    ASSERT_TRUE(rig.visible("sound-preview-send"));
    EXPECT_TRUE(rig.item("sound-preview-error")->isEnabled());
    EXPECT_FALSE(rig.visible("settings-error")); // leaving the list's field saved nothing else
    rig.picture("window-settings-sounds.png");
    // With the sounds off the previews stay in sight but cannot be played, and on again they can.
    ASSERT_TRUE(rig.visible("setting-sounds.enabled-switch"));
    rig.click(rig.item("setting-sounds.enabled-switch"));
    EXPECT_EQ(TolvanConfig(path)["sounds.enabled"], JSON(false));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.item("sound-preview-error")->isEnabled(); }, 10));
    EXPECT_TRUE(rig.visible("sound-preview-send"));
    rig.click(rig.item("setting-sounds.enabled-switch"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.item("sound-preview-error")->isEnabled(); }, 10));

    // General: a switch and a text field.
    rig.click(rig.item("settings-category-General"));
    ASSERT_TRUE(rig.visible("settings-section-General"));
    EXPECT_TRUE(rig.visibleText("Stored in " + path));
    ASSERT_TRUE(rig.visible("setting-general.menu_bar-switch"));
    rig.click(rig.item("setting-general.menu_bar-switch"));
    EXPECT_EQ(TolvanConfig(path)["general.menu_bar"], JSON(false));
    EXPECT_EQ(rig.fleet().config()["general.menu_bar"], JSON(false));
    rig.click(rig.item("setting-general.panex_session-field"));
    rig.type("work");
    EXPECT_EQ(TolvanConfig(path)["general.panex_session"], JSON("work"));

    // Appearance: a colour that is not of the "#" form is refused, shown, and not written; the
    // field goes back to the stored colour. A good one is written and clears the message.
    rig.click(rig.item("settings-category-Appearance"));
    QQuickItem* accent = rig.item("setting-appearance.accent-field");
    ASSERT_TRUE(accent && accent->isVisible());
    const std::string before = fileText(path);
    retype(rig, accent, "teal");
    rig.key(Qt::Key_Return);
    EXPECT_TRUE(rig.visibleText("config line 0: appearance.accent must be a color like #56b6c2"));
    EXPECT_EQ(fileText(path), before);
    EXPECT_EQ(accent->property("text").toString(), "#56b6c2");
    rig.picture("window-settings-refused.png");
    retype(rig, accent, "#d19a66");
    rig.key(Qt::Key_Return);
    EXPECT_EQ(TolvanConfig(path)["appearance.accent"], JSON("#d19a66"));
    EXPECT_FALSE(rig.visible("settings-error"));
    EXPECT_EQ(rig.fleet().config()["appearance.accent"], JSON("#d19a66"));

    // A slider moved with the keyboard saves a multiple of its step.
    QQuickItem* opacity = rig.item("setting-appearance.window_opacity-slider");
    ASSERT_TRUE(opacity && opacity->isVisible());
    rig.click(opacity);
    const JSON clicked = TolvanConfig(path)["appearance.window_opacity"];
    ASSERT_TRUE(clicked.asDouble());
    rig.key(Qt::Key_Right);
    const double moved = *TolvanConfig(path)["appearance.window_opacity"].asDouble();
    EXPECT_NEAR(moved, *clicked.asDouble() + 0.02, 1e-9);
    EXPECT_NEAR(moved / 0.02, std::round(moved / 0.02), 1e-9);
    rig.picture("window-settings.png");

    // The theme row opens the gallery; a click on a card saves that theme and keeps it open.
    rig.click(rig.item("theme-choice"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("theme-matrix"); }, 5));
    rig.click(rig.item("theme-matrix"));
    EXPECT_EQ(TolvanConfig(path)["appearance.theme"], JSON("matrix"));
    EXPECT_TRUE(rig.visible("theme-picker"));
    rig.picture("window-settings-theme.png");
    rig.click(rig.item("theme-done"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("theme-picker"); }, 5));

    // Leaving and coming back starts on the first page again.
    rig.key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(rig.visible("settings"));
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().screen(), Screen::settings);
    EXPECT_TRUE(rig.visible("settings-section-General"));
}

/// The first visible item of this QML class (its C++ class name, "QQuickButton") in the window.
QQuickItem* firstOfClass(WindowRig& rig, const char* className) {
    QQuickItem* found = nullptr;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (found)
            return true;
        if (item->isVisible() && item->inherits(className)) {
            found = item;
            return true;
        }
        return false;
    });
    return found;
}

/// A colour of a control's palette as the window resolved it: `group` is "" for enabled
/// controls, "disabled" for disabled ones.
std::string paletteColour(QQuickItem* control, const char* group, const char* role) {
    auto* palette = control->property("palette").value<QObject*>();
    if (!palette)
        return "";
    QObject* colours = *group ? palette->property(group).value<QObject*>() : palette;
    return colours ? colours->property(role).value<QColor>().name().toStdString() : "";
}

TEST(SettingsWindow, EveryControlReadsInEveryBuiltInTheme) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    // The Appearance page holds a button, a picker, a switch and text fields.
    SettingsRequests::askCategory(rig.fleet(), "Appearance");
    rig.fleet().setScreen(Screen::settings);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("setting-appearance.accent-field"); }, 5));
    struct Face {
        const char* control;
        const char* label;
        const char* face;
    };
    // What each control's style draws its text with, on what.
    const std::vector<Face> faces{
        {"QQuickButton", "buttonText", "button"},
        {"QQuickComboBox", "buttonText", "button"},
        {"QQuickSwitch", "windowText", "window"},
        {"QQuickTextField", "text", "base"},
        {"QQuickTextField", "placeholderText", "base"},
        {"QQuickTextField", "highlightedText", "highlight"},
    };
    for (const ThemePalette& theme : ThemeCatalog::all()) {
        rig.models().settings().save("appearance.theme", QString::fromStdString(theme.id));
        rig.settle();
        ASSERT_EQ(rig.fleet().config().palette().id, theme.id);
        const ControlPalette expected =
            ControlPalette::of(ControlThemeColours::of(rig.fleet().config()));
        for (const Face& face : faces) {
            QQuickItem* control = firstOfClass(rig, face.control);
            ASSERT_TRUE(control) << face.control;
            const std::string label = paletteColour(control, "", face.label);
            const std::string ground = paletteColour(control, "", face.face);
            const std::string dimLabel = paletteColour(control, "disabled", face.label);
            const std::string dimGround = paletteColour(control, "disabled", face.face);
            EXPECT_GE(ControlColour::contrast(label, ground), 4.5)
                << theme.id << " " << face.control << " " << face.label << " " << label << " on "
                << ground;
            EXPECT_LT(ControlColour::contrast(dimLabel, dimGround) * 1.5,
                      ControlColour::contrast(label, ground))
                << theme.id << " disabled " << face.control << " " << face.label;
        }
        // The window draws with the palette the rule made for the theme.
        QQuickItem* button = firstOfClass(rig, "QQuickButton");
        EXPECT_EQ(paletteColour(button, "", "buttonText"), expected.buttonText.enabled) << theme.id;
        EXPECT_EQ(paletteColour(button, "disabled", "button"), expected.button.disabled)
            << theme.id;
    }
    rig.picture("window-settings-light-theme.png");
}

TEST(SettingsWindow, TheMachinesPageOffersTheTutorialOnlyWhileTheFleetHasOne) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    SettingsRequests::askCategory(rig.fleet(), "Machines");
    rig.fleet().setScreen(Screen::settings);
    rig.settle();
    ASSERT_TRUE(rig.visible("settings-section-Machines"));
    EXPECT_FALSE(rig.visible("settings-section-Companion app"));

    int replays = 0;
    SettingsRequests::of(rig.fleet()).replayTutorial = [&] { ++replays; };
    rig.click(rig.item("settings-category-General"));
    rig.click(rig.item("settings-category-Machines"));
    ASSERT_TRUE(rig.visible("settings-section-Companion app"));
    EXPECT_TRUE(rig.visibleText("Connect a companion app"));
    rig.picture("window-settings-iphone.png");
    rig.click(rig.item("settings-replay-tutorial"));
    EXPECT_EQ(replays, 1);
}

} // namespace settingswindow

#endif
