// A command the agent asks permission to run, in the main window against the real system
// (panex-sim's scripted Claude Code and Codex agents and tolvand): while the strip asks, the
// step the agent waits to run reads as running, not as run (Codex puts the command on record only
// once it ran: until then its talk shows no step at all). A form of two questions asked in one
// turn tells which of them the strip asks, the second too: the daemon hands the app only the part
// of the form still to be answered, and without the count of those answered before it the second
// read as a lone question.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::WindowRig;

namespace waiting_step_window_test {

/// The window linked to tolvand over panex-sim, whose one pane, labelled `label`, plays the
/// stand-in's scenario `scenario`.
struct WaitScene {
    WaitScene(const std::string& label, const std::string& scenario)
        : system({e2e::agentPane(label, simtest::scenario(scenario))}, 4, 1) {}

    /// Opens the window at `size` and shows the pane whose wait offers `offered`, once its
    /// composer is on screen.
    testing::AssertionResult showWaitOffering(QSize size, const std::string& offered) {
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        rig.fleet().holdLaunchJump();
        const std::string machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
        if (!rig.open())
            return testing::AssertionFailure() << "the window did not open";
        rig.window()->resize(size);
        if (!rig.settleUntil(
                [&] { return windowtest::entryOffering(rig.fleet(), offered).has_value(); }, 90))
            return testing::AssertionFailure() << "no wait offers \"" << offered << "\"";
        rig.fleet().show({machine, windowtest::entryOffering(rig.fleet(), offered)->ref().pane});
        if (!rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30))
            return testing::AssertionFailure() << "the wait's composer is not on screen";
        return testing::AssertionSuccess();
    }

    WindowRig rig;
    e2e::System system;
};

/// Waits at `scenario`'s permission, known by a choice it offers, and reads the tool row once the
/// agent's words before it show: "Running 1 command" when `recorded` (the step is on record while
/// it waits), never "Ran 1 command".
void waitAt(const std::string& scenario, const std::string& offered, bool recorded,
            const std::string& picture) {
    WaitScene scene("cleaner", scenario);
    WindowRig& rig = scene.rig;
    ASSERT_TRUE(scene.showWaitOffering(QSize(800, 600), offered));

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

TEST(MainWindowEndToEnd, TheSecondQuestionOfAFormSaysItIsTheSecondOfTwo) {
    waiting_step_window_test::WaitScene scene("releaser", "two-questions.json");
    WindowRig& rig = scene.rig;
    ASSERT_TRUE(scene.showWaitOffering(QSize(1320, 840), "Beta"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("CHANNEL \u00b7 1 of 2"); }, 30));
    rig.picture("window-form-first-of-two.png");

    // The first answered with Ctrl+1, as the user answers it; the agent draws the second.
    rig.key(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return windowtest::entryOffering(rig.fleet(), "You").has_value(); }, 60));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("NOTES \u00b7 2 of 2"); }, 30));
    EXPECT_TRUE(rig.visibleText("Who writes the release notes?"));
    for (QQuickItem* header : windowtest::shownItems(rig.window()->contentItem(), {}, "NOTES"))
        EXPECT_NE(header->property("text").toString().toStdString(), "NOTES")
            << "the second told as a lone one";
    rig.pictures("window-form-second-of-two");
}

#endif
