// The multiplexer keys' Qt side without a window: how a Qt key press reads as key combinations
// (shifted symbols back to their key, letters, named and function keys), which menu keys give way
// to the key map, and where the multiplexer's configuration text comes from.

#ifdef TOLVAN_WITH_APP

#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/shell/MachineManager.hpp"
#include "app/shortcuts/ui/ShortcutsModel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace windowtest::window_rig {
// Declared by hand, so the namespace and the empty parameter list must match the definition, or
// the tests don't link.
void ensureApplication();
}

using namespace tolvan;

TEST(ShortcutKeysQt, QtKeysReadAsTheKeyMapsCombinations) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // Compared whole, so order counts: Shift with "!" must give "shift+1" first, then "!".
        std::vector<std::string> combos;
    };
    const Case cases[] = {
        {Qt::Key_B, Qt::ControlModifier, "\x02", {"ctrl+b"}},
        {Qt::Key_V, Qt::NoModifier, "v", {"v"}},
        {Qt::Key_V, Qt::ShiftModifier, "V", {"shift+v"}},
        {Qt::Key_Exclam, Qt::ShiftModifier, "!", {"shift+1", "!"}},
        {Qt::Key_Question, Qt::ShiftModifier, "?", {"shift+/", "?"}},
        // A layout that types "?" without shift: the key is "?" itself.
        {Qt::Key_Question, Qt::NoModifier, "?", {"?"}},
        {Qt::Key_BracketLeft, Qt::NoModifier, "[", {"["}},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", {"shift+tab"}},
        {Qt::Key_Return, Qt::NoModifier, "\r", {"enter"}},
        {Qt::Key_Left, Qt::AltModifier, "", {"alt+left"}},
        {Qt::Key_F12, Qt::MetaModifier, "", {"cmd+f12"}},
        {Qt::Key_PageUp, Qt::NoModifier, "", {}},
        {Qt::Key_Shift, Qt::ShiftModifier, "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // A press without alternatives leaves `got` empty, which is what the Page Up and bare
        // Shift rows expect.
        if (auto alternatives = keyPressOf(c.key, c.modifiers, c.text).alternatives())
            for (const KeyCombo& combo : *alternatives)
                got.push_back(combo.description());
        EXPECT_EQ(got, c.combos) << c.key;
    }
}

TEST(ShortcutKeysQt, MenuKeysGiveWayToDirectBindingsOnly) {
    windowtest::window_rig::ensureApplication();
    // Locals are destroyed in reverse order: the model goes before the fleet it refers to, and the
    // directory goes last.
    apptest::TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    auto fleet = apptest::offlineFleet(dir.path(), main, MachineSnapshot{});
    ShortcutsModel model(*fleet, nullptr);
    // Two direct bindings, one of them a range, and no prefix line, so ctrl+b below is the default
    // prefix.
    model.controller().setKeymap(PanexKeymap(
        std::string_view("[keys]\nswitch_workspace = \"alt+1..9\"\nzoom = \"ctrl+shift+o\"\n")));
    // An empty answer means the menu gives the key up: 3 lies within alt+1..9. An unclaimed key
    // comes back as it was passed.
    EXPECT_EQ(model.unlessClaimed("Alt+3", model.revision()), "");
    EXPECT_EQ(model.unlessClaimed("Ctrl+Shift+O", model.revision()), "");
    EXPECT_EQ(model.unlessClaimed("Ctrl+L", model.revision()), "Ctrl+L");
    EXPECT_EQ(model.unlessClaimed("Ctrl+B", model.revision()), "Ctrl+B"); // the prefix
}

TEST(ShortcutKeysQt, TheLocalConfigurationTextIsThePanexConfigFile) {
    apptest::TempDir dir;
    const std::string path = dir.path() + "/panex.toml";
    const char* old = std::getenv("PANEX_CONFIG_PATH");
    // Copied before `setenv`, which may invalidate the pointer from `getenv`; `nullopt` keeps
    // "unset" apart from "set but empty".
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("PANEX_CONFIG_PATH", path.c_str(), 1);
    // Must run before the file is written: a path with no file behind it gives no text, rather
    // than an empty one.
    EXPECT_EQ(MachineManager::panexConfigText(""), std::nullopt);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next read.
    std::ofstream(path) << "[keys]\nprefix = \"ctrl+a\"\n";
    EXPECT_EQ(MachineManager::panexConfigText(""), "[keys]\nprefix = \"ctrl+a\"\n");
    // The environment is shared by the whole process; left as it is, the variable would point
    // later tests into a removed directory. The checks above are `EXPECT`, so a failed one still
    // gets here.
    if (saved)
        ::setenv("PANEX_CONFIG_PATH", saved->c_str(), 1);
    else
        ::unsetenv("PANEX_CONFIG_PATH");
}

#endif
