// Every setting, flipped through the Settings screen of the real main window with clicks and keys,
// changes what it governs as the user sees it: the key that opens the palette, the menu's key
// text, the sidebar's rows, the window's tint. One row per setting of the schema; a setting whose
// effect this offscreen window cannot show has a row that says why, so that a new setting must be
// given one.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/config/SettingsSchema.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace tolvan;
using windowtest::WindowRig;

namespace settingstablewindow {

/// One setting's row: how the user flips it, and what they see before and after; or, when the
/// window cannot show its effect, why.
struct Row {
    std::string key;
    std::function<void(WindowRig&)> flip;
    std::function<bool(WindowRig&)> before;
    std::function<bool(WindowRig&)> after;
    std::string unobserved;
};

/// Opens the settings on the setting's own page, as the user does: Ctrl+, then the category.
void openPage(WindowRig& rig, const std::string& key) {
    const SettingSpec* spec = SettingsSchema::spec(key);
    ASSERT_NE(spec, nullptr) << key;
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("settings"); }, 5));
    rig.click(rig.item("settings-category-" + spec->category));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("setting-" + key); }, 5)) << key;
}

/// Goes home (Ctrl+0), where the shortcuts and the window's look are seen.
void goHome(WindowRig& rig) {
    rig.key(Qt::Key_0, Qt::ControlModifier);
    rig.settleUntil([&] { return !rig.visible("settings"); }, 5);
}

/// Types `text` over a field's text and commits it with Return.
std::function<void(WindowRig&)> retype(const std::string& key, const std::string& text) {
    return [key, text](WindowRig& rig) {
        openPage(rig, key);
        QQuickItem* field = rig.item("setting-" + key + "-field");
        ASSERT_TRUE(field && field->isVisible()) << key;
        rig.click(field);
        rig.key(Qt::Key_A, Qt::ControlModifier);
        rig.type(text);
        rig.key(Qt::Key_Return);
        goHome(rig);
    };
}

/// Clicks a switch.
std::function<void(WindowRig&)> toggle(const std::string& key) {
    return [key](WindowRig& rig) {
        openPage(rig, key);
        QQuickItem* control = rig.item("setting-" + key + "-switch");
        ASSERT_TRUE(control && control->isVisible()) << key;
        rig.click(control);
        goHome(rig);
    };
}

/// The sidebar's row of the agent's space ("w1"), when it shows.
QQuickItem* spaceRow(WindowRig& rig) {
    rig.settle();
    QQuickItem* row = rig.item("space-w1");
    return row && row->isVisible() ? row : nullptr;
}

/// Whether the space's row shows its count of agents (one).
bool spaceShowsCount(WindowRig& rig) {
    QQuickItem* row = spaceRow(rig);
    return row && windowtest::findItem(row, [](QQuickItem* item) {
               return item->isVisible() && item->property("text").toString() == "1";
           });
}

/// Clicks a slider (which moves it to the click) and steps it right with the keyboard.
std::function<void(WindowRig&)> stepRight(const std::string& key) {
    return [key](WindowRig& rig) {
        openPage(rig, key);
        QQuickItem* slider = rig.item("setting-" + key + "-slider");
        ASSERT_TRUE(slider && slider->isVisible()) << key;
        rig.click(slider);
        rig.key(Qt::Key_Right);
        goHome(rig);
    };
}

/// Whether pressing the key opens the command palette (closed again with Escape).
bool keyOpensPalette(WindowRig& rig, Qt::Key key) {
    rig.key(key, Qt::ControlModifier);
    const bool opened = rig.settleUntil([&] { return rig.visible("palette-query"); }, 2);
    if (opened) {
        rig.key(Qt::Key_Escape);
        rig.settleUntil([&] { return !rig.visible("palette-query"); }, 5);
    }
    return opened;
}

/// Whether pressing the key puts the keyboard in the sidebar's search field.
bool keyFocusesSearch(WindowRig& rig, Qt::Key key) {
    QQuickItem* search = rig.item("sidebar-search");
    // Start with the keyboard elsewhere: Tab leaves the field as the user would.
    if (search && search->hasActiveFocus())
        rig.key(Qt::Key_Tab);
    if (!search || search->hasActiveFocus())
        return false;
    rig.key(key, Qt::ControlModifier);
    const bool focused = rig.settleUntil([&] { return search && search->hasActiveFocus(); }, 2);
    return focused;
}

/// The key text the View menu shows beside one of its items, read with the menu opened from the
/// menu bar and closed again.
std::string viewMenuKey(WindowRig& rig, const std::string& item) {
    QQuickItem* view = rig.itemWithText("View");
    if (!view)
        return "";
    rig.click(view);
    const std::string name = "menu-key-" + item;
    rig.settleUntil([&] { return rig.visible(name); }, 5);
    QQuickItem* key = rig.item(name);
    std::string text =
        key && key->isVisible() ? key->property("text").toString().toStdString() : "";
    rig.key(Qt::Key_Escape);
    rig.settleUntil([&] { return !rig.visible(name); }, 5);
    return text;
}

/// The text a settings field shows, read on the setting's page.
std::string fieldText(WindowRig& rig, const std::string& key) {
    openPage(rig, key);
    QQuickItem* field = rig.item("setting-" + key + "-field");
    std::string text = field ? field->property("text").toString().toStdString() : "";
    goHome(rig);
    return text;
}

QColor tint(WindowRig& rig) {
    QQuickItem* glass = rig.item("glass-tint");
    return glass ? glass->property("color").value<QColor>() : QColor();
}

double tintOpacity(WindowRig& rig) {
    QQuickItem* glass = rig.item("glass-tint");
    return glass ? glass->opacity() : -1;
}

// Why a row is not observed here.
const char* const daemonSide = "acts in the daemon, its links or its attention queue, which this "
                               "window's fleet on a private folder does not run";
const char* const shellSide = "acts in the app's shell (tray, login item, hub start-up, global "
                              "key grab), which the rig's window is built without";
const char* const emptyFleet = "shapes rows of agents, spaces or conversations, which this "
                               "table's empty fleet does not show";
const char* const storedOnly = "stored and shown only; nothing acts on it (the wiring test's "
                               "table says why)";
const char* const noSound = "a sound or an alert; the offscreen platform plays and shows none";
const char* const noBlur = "a frosted blur or a picture behind the window, which the window does "
                           "not draw offscreen";

std::vector<Row> rows() {
    auto opacityBefore = std::make_shared<double>(0);
    return {
        {"keyboard.palette", retype("keyboard.palette", "Ctrl+P"),
         [](WindowRig& rig) {
             return keyOpensPalette(rig, Qt::Key_K) && !keyOpensPalette(rig, Qt::Key_P) &&
                    viewMenuKey(rig, "Command Palette") == "Ctrl+K";
         },
         [](WindowRig& rig) {
             return keyOpensPalette(rig, Qt::Key_P) && !keyOpensPalette(rig, Qt::Key_K) &&
                    viewMenuKey(rig, "Command Palette") == "Ctrl+P" &&
                    rig.fleet().config()["keyboard.palette"] == JSON("cmd+p");
         },
         ""},
        {"keyboard.search", retype("keyboard.search", "Ctrl+G"),
         [](WindowRig& rig) {
             return keyFocusesSearch(rig, Qt::Key_F) && viewMenuKey(rig, "Search") == "Ctrl+F";
         },
         [](WindowRig& rig) {
             const bool g = keyFocusesSearch(rig, Qt::Key_G);
             const bool f = keyFocusesSearch(rig, Qt::Key_F);
             const std::string menu = viewMenuKey(rig, "Search");
             return g && !f && menu == "Ctrl+G" &&
                    rig.fleet().config()["keyboard.search"] == JSON("cmd+g");
         },
         ""},
        // The desktop's grab takes "cmd" as Super: the field says so, and a new key is stored in
        // the configuration's words. The grab itself needs an X11 session.
        {"keyboard.next", retype("keyboard.next", "Super+N"),
         [](WindowRig& rig) { return fieldText(rig, "keyboard.next") == "Super+J"; },
         [](WindowRig& rig) {
             return fieldText(rig, "keyboard.next") == "Super+N" &&
                    rig.fleet().config()["keyboard.next"] == JSON("cmd+n");
         },
         ""},
        {"sidebar.show_agent_count", toggle("sidebar.show_agent_count"), spaceShowsCount,
         [](WindowRig& rig) { return spaceRow(rig) && !spaceShowsCount(rig); }, ""},
        {"sidebar.pinned_agents", retype("sidebar.pinned_agents", "counter"),
         [](WindowRig& rig) { return !rig.visible("pinned-%4"); },
         [](WindowRig& rig) {
             return rig.settleUntil([&] { return rig.visible("pinned-%4"); }, 5);
         },
         ""},
        {"appearance.background", retype("appearance.background", "#203040"),
         [](WindowRig& rig) { return tint(rig) != QColor("#203040"); },
         [](WindowRig& rig) { return tint(rig) == QColor("#203040"); }, ""},
        {"appearance.window_opacity", stepRight("appearance.window_opacity"),
         [opacityBefore](WindowRig& rig) {
             *opacityBefore = tintOpacity(rig);
             return *opacityBefore > 0;
         },
         [opacityBefore](WindowRig& rig) {
             return std::abs(tintOpacity(rig) - *opacityBefore) > 0.001;
         },
         ""},
        {"general.launch_at_login", {}, {}, {}, shellSide},
        {"general.menu_bar",
         {},
         {},
         {},
         "the tray item belongs to the app's shell, which the rig's window is built without; "
         "its leaving and coming back to a tray host is checked on a private bus (TrayItem)"},
        {"general.panex_session", {}, {}, {}, daemonSide},
        {"general.import_panex_config", {}, {}, {}, shellSide},
        {"appearance.theme", {}, {}, {}, "the theme gallery's own window test picks a theme"},
        {"appearance.accent", {}, {}, {}, emptyFleet},
        {"appearance.color_blocked", {}, {}, {}, emptyFleet},
        {"appearance.color_working", {}, {}, {}, emptyFleet},
        {"appearance.color_done", {}, {}, {}, emptyFleet},
        {"appearance.color_idle", {}, {}, {}, emptyFleet},
        {"appearance.material", {}, {}, {}, noBlur},
        {"appearance.background_image", {}, {}, {}, noBlur},
        {"appearance.message_glass", {}, {}, {}, noBlur},
        {"appearance.message_opacity", {}, {}, {}, emptyFleet},
        {"appearance.message_edge", {}, {}, {}, emptyFleet},
        {"appearance.message_corner_radius", {}, {}, {}, emptyFleet},
        {"appearance.density", {}, {}, {}, emptyFleet},
        {"appearance.text_size", {}, {}, {}, emptyFleet},
        {"appearance.glyph_font", {}, {}, {}, emptyFleet},
        {"appearance.mono_font", {}, {}, {}, emptyFleet},
        {"sidebar.group_by_machine", {}, {}, {}, storedOnly},
        {"sidebar.use_space_attention", {}, {}, {}, emptyFleet},
        {"sidebar.show_idle_spaces",
         {},
         {},
         {},
         "hides spaces the multiplexer marks idle; this table's space carries no attention state "
         "of the multiplexer's"},
        {"sidebar.collapse_prefixes", {}, {}, {}, emptyFleet},
        {"layout.saved", {}, {}, {}, emptyFleet},
        {"layout.templates", {}, {}, {}, emptyFleet},
        {"panex.space_tokens", {}, {}, {}, daemonSide},
        {"panex.window_title", {}, {}, {}, daemonSide},
        {"panex.toast_watches", {}, {}, {}, daemonSide},
        {"attention.order", {}, {}, {}, daemonSide},
        {"attention.include_finished", {}, {}, {}, daemonSide},
        {"attention.finished_after_seconds", {}, {}, {}, daemonSide},
        {"attention.asking_from_records", {}, {}, {}, daemonSide},
        {"attention.check_idle_screens", {}, {}, {}, daemonSide},
        {"attention.question_markers", {}, {}, {}, daemonSide},
        {"attention.muted_agents", {}, {}, {}, daemonSide},
        {"quick_replies.finished", {}, {}, {}, emptyFleet},
        {"quick_replies.plan", {}, {}, {}, emptyFleet},
        {"sounds.enabled", {}, {}, {}, noSound},
        {"sounds.volume", {}, {}, {}, noSound},
        {"sounds.activity", {}, {}, {}, noSound},
        {"notifications.questions", {}, {}, {}, noSound},
        {"notifications.plans", {}, {}, {}, noSound},
        {"notifications.permissions", {}, {}, {}, noSound},
        {"notifications.finished", {}, {}, {}, noSound},
        {"notifications.sound", {}, {}, {}, noSound},
        {"notifications.quiet_hours", {}, {}, {}, noSound},
        {"notifications.muted_machines", {}, {}, {}, noSound},
        {"notifications.muted_panes", {}, {}, {}, noSound},
        {"notifications.pending_machines", {}, {}, {}, daemonSide},
        {"notifications.pending_panes", {}, {}, {}, daemonSide},
        {"notifications.face_id_choices", {}, {}, {}, "read by the companion phone app"},
        {"agents.adapters", {}, {}, {}, storedOnly},
        {"machines.follow_panex", {}, {}, {}, shellSide},
        {"machines.hub", {}, {}, {}, shellSide},
        {"machines.excluded", {}, {}, {}, shellSide},
        {"machines.reconnect_max_seconds", {}, {}, {}, storedOnly},
        {"keyboard.global_next", {}, {}, {}, shellSide},
        {"conversation.tool_calls", {}, {}, {}, emptyFleet},
        {"conversation.markdown", {}, {}, {}, emptyFleet},
        {"conversation.show_diffs",
         {},
         {},
         {},
         "needs an agent's edits: flipped on this screen and seen in the conversation by "
         "DiffWindow.ShowDiffsOffLeavesAnEditItsLineCountsAndOnBringsItsDiffsBack"},
        {"conversation.show_evidence", {}, {}, {}, emptyFleet},
        {"conversation.max_entries", {}, {}, {}, emptyFleet},
        {"terminal.lines", {}, {}, {}, storedOnly},
        {"terminal.refresh_ms", {}, {}, {}, storedOnly},
        {"advanced.daemon_socket", {}, {}, {}, shellSide},
        {"advanced.app_socket", {}, {}, {}, storedOnly},
        {"advanced.log_level", {}, {}, {}, storedOnly},
    };
}

TEST(SettingsTable, EverySettingHasARowAndEachObservedOneChangesWhatItGoverns) {
    const std::vector<Row> table = rows();
    std::set<std::string> keys;
    for (const Row& row : table) {
        EXPECT_TRUE(keys.insert(row.key).second) << row.key << " has two rows";
        EXPECT_NE(SettingsSchema::spec(row.key), nullptr) << row.key << " is no setting";
        EXPECT_NE(static_cast<bool>(row.flip), !row.unobserved.empty())
            << row.key << ": a row is flipped and observed, or says why it is not";
    }
    for (const SettingSpec& spec : SettingsSchema::all())
        EXPECT_TRUE(keys.contains(spec.key)) << spec.key << " has no row";

    // One idle agent, for the rows of the sidebar.
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "%4", "counter", "counter"));
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil([&] { return spaceRow(rig) != nullptr; }, 10));
    for (const Row& row : table) {
        if (!row.flip)
            continue;
        SCOPED_TRACE(row.key);
        EXPECT_TRUE(row.before(rig)) << row.key << ": not as the default shows it";
        row.flip(rig);
        EXPECT_TRUE(row.after(rig)) << row.key << ": flipping it changed nothing the user sees";
    }
    // The Keyboard page writes every key as it is pressed here, whatever the file's words.
    openPage(rig, "keyboard.palette");
    for (const auto& [key, shown] :
         std::map<std::string, std::string>{{"keyboard.palette", "Ctrl+P"},
                                            {"keyboard.search", "Ctrl+G"},
                                            {"keyboard.next", "Super+N"}})
        EXPECT_EQ(rig.item("setting-" + key + "-field")->property("text").toString().toStdString(),
                  shown);
    rig.picture("window-settings-keyboard.png");
    goHome(rig);

    // The View menu as it opens from the menu bar, each item with its key beside it.
    rig.click(rig.itemWithText("View"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-key-Command Palette"); }, 5));
    EXPECT_EQ(rig.item("menu-key-Next Needs You")->property("text").toString(), "Ctrl+J");
    EXPECT_FALSE(rig.visible("menu-key-panex Shortcuts")); // an item without a key shows none
    rig.picture("window-menu-keys.png");
    rig.key(Qt::Key_Escape);
}

} // namespace settingstablewindow

#endif
