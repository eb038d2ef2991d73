// A command the agent asks permission to run, in the main window against the real system
// (panex-sim's scripted Claude Code and Codex agents and tolvand): while the strip asks, the
// step the agent waits to run reads as running, not as run (Codex puts the command on record only
// once it ran: until then its talk shows no step at all).

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::WindowRig;

namespace waiting_step_window_test {

/// Waits at `scenario`'s permission, known by a choice it offers, and reads the tool row once the
/// agent's words before it show: "Running 1 command" when `recorded` (the step is on record while
/// it waits), never "Ran 1 command".
void waitAt(const std::string& scenario, const std::string& offered, bool recorded,
            const std::string& picture) {
    WindowRig rig;
    e2e::System system({e2e::agentPane("cleaner", std::string(TOLVAN_SOURCE_DIR) +
                                                      "/tools/panex-sim/scenarios/" + scenario)},
                       4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return windowtest::entryOffering(rig.fleet(), offered).has_value(); }, 90));
    const std::string pane = windowtest::entryOffering(rig.fleet(), offered)->ref().pane;
    rig.fleet().show({machine, pane});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30));

    // The step the strip asks about has not run.
    QQuickItem* root = rig.window()->contentItem();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("remove the build folder"); }, 30));
    if (recorded)
        EXPECT_TRUE(rig.settleUntil(
            [&] { return !windowtest::shownItems(root, {}, "Running 1 command").empty(); }, 30));
    EXPECT_TRUE(windowtest::shownItems(root, {}, "Ran 1 command").empty());
    rig.pictures(picture);
}

} // namespace waiting_step_window_test

TEST(MainWindowEndToEnd, ACommandWaitingForPermissionReadsAsRunningNotRun) {
    waiting_step_window_test::waitAt("permission.json", "Yes", true, "window-permission-waiting");
}

TEST(MainWindowEndToEnd, ACommandWaitingForCodexsApprovalIsNotToldAsRun) {
    waiting_step_window_test::waitAt("codex-approval.json", "Yes, proceed", false,
                                     "window-codex-approval-waiting");
}

#endif
