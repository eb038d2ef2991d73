// A popup command's sheet in the main window against the real system (panex-sim and tolvand): it
// shows the live terminal of the popup's pane, which holds the keyboard as the sheet opens, so
// what the user types runs in the pane; Escape is the pane's too, and Done ends the popup.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/shortcuts/ui/ShortcutsModel.hpp"
#include "app/terminal/ui/PaneTerminalItem.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <map>
#include <tuple>

using namespace tolvan;
using windowtest::WindowRig;

namespace shortcutpopup {

/// The popup sheet's terminal, when it shows.
PaneTerminalItem* popupTerminal(WindowRig& rig) {
    QQuickItem* sheet = rig.item("shortcut-popup-terminal");
    if (!sheet || !sheet->isVisible())
        return nullptr;
    return qobject_cast<PaneTerminalItem*>(windowtest::findItem(
        sheet, [](QQuickItem* item) { return item->objectName() == "live-terminal"; }));
}

} // namespace shortcutpopup

TEST(ShortcutPopupWindow, ThePopupsTerminalTakesTheKeysAndOnlyDoneClosesIt) {
    using namespace shortcutpopup;
    e2e::System system({{"shell", {"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"}},
                        {"other", {"env", "PS1=% ", "bash", "--norc", "--noprofile", "-i"}}},
                       4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    std::map<std::string, PanexAgent> panes;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            MachineState* state = rig.fleet().machine(machine);
            panes = state && state->snapshot() ? e2e::agentsByLabel(*state->snapshot())
                                               : std::map<std::string, PanexAgent>{};
            return panes.contains("shell") && panes.contains("other");
        },
        60));
    ShortcutsModel& shortcuts = rig.models().shortcuts();
    shortcuts.installKeyMonitor();
    // The selected pane is another: the popup's terminal is its own pane's, not the selection's.
    rig.fleet().show({machine, panes.at("other").paneID});
    rig.settle(0.2);

    const std::string popupPane = panes.at("shell").paneID;
    shortcuts.controller().setPopup(ShortcutPopup{{machine, popupPane}, "t9", "Processes"});
    PaneTerminalItem* terminal = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            terminal = popupTerminal(rig);
            return terminal && terminal->screenText().contains("$") && terminal->hasActiveFocus();
        },
        30))
        << (terminal ? terminal->screenText().toStdString() : "no terminal");
    EXPECT_EQ(terminal->property("pane").toString().toStdString(), popupPane);
    EXPECT_TRUE(rig.visibleText("Processes"));

    // Typed keys reach the command in the popup's pane, and its answer shows in the sheet.
    rig.type("echo popup-$((6*7))");
    rig.key(Qt::Key_Return);
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            for (const QString& row : terminal->screenText().split('\n'))
                if (row.trimmed() == "popup-42")
                    return true;
            return false;
        },
        30))
        << terminal->screenText().toStdString();
    for (auto [w, h, name] : {std::tuple{800, 600, "window-shortcut-popup-800x600"},
                              std::tuple{2560, 1440, "window-shortcut-popup-2560x1440"}}) {
        rig.window()->resize(w, h);
        rig.settle(0.3);
        rig.pictures(name);
    }
    rig.window()->resize(1100, 800);
    rig.settle(0.2);

    // Escape belongs to the command (a picker or an editor ends with it): the sheet stays.
    rig.key(Qt::Key_Escape);
    rig.settle(0.3);
    EXPECT_TRUE(shortcuts.controller().popup());
    EXPECT_TRUE(rig.visible("shortcut-popup"));

    rig.click(rig.item("shortcut-popup-done"));
    EXPECT_FALSE(shortcuts.controller().popup());
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("shortcut-popup"); }, 10));
}

#endif
