// A pane carried between the app's windows by a real pointer, against the real system (panex-sim
// with scripted agents and tolvand): the probe opens the main window and a pop-out window on a
// private X server (skipped where Xvfb is not installed) and moves the X pointer as a mouse
// would, so the desktop's own drag loop runs between the two windows; the multiplexer's layout
// is read here. Writes canvas-pane-drag-new-tab.png (a drag over the pop-out's new-tab button),
// canvas-pane-drag-between-windows.png (the drag over the pop-out's tab button) and
// canvas-pane-drag-back.png (the drag back over a main window's cell).

#ifdef TOLVAN_WITH_APP

#include "app/canvas/CanvasSystem.hpp"
#include "app/canvas/DockedRight.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace canvaspointerdrag {

/// The probe's "key value" lines.
std::map<std::string, std::string> reported(const std::string& out) {
    std::map<std::string, std::string> seen;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (const auto space = line.find(' '); space != std::string::npos)
            seen[line.substr(0, space)] = line.substr(space + 1);
    return seen;
}

} // namespace canvaspointerdrag

using namespace canvaspointerdrag;

TEST(CanvasPointerDrag,
     PanesCarriedToAPopOutsButtonsMoveThereOnceNotOntoThemselvesAndDockBackOnClearCapsules) {
    if (!std::filesystem::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    canvastest::CanvasSystem sys;
    simtest::PrivateDisplay display("1920x1080x24");
    ASSERT_FALSE(display.x.display.empty()) << "Xvfb did not start";
    const std::string pictures = TOLVAN_BINARY_DIR;
    for (const char* name : {"canvas-pane-drag-new-tab.png", "canvas-pane-drag-between-windows.png",
                             "canvas-pane-drag-back.png"})
        std::filesystem::remove(pictures + "/" + name);

    int status = -1;
    // Qt's X11 event thread is not built with ThreadSanitizer: the events it hands to the main
    // thread look like races to it, so the probe reports nothing under it.
    const std::string out = simtest::runProgram(
        {PANE_DRAG_PROBE_BIN, sys.system.daemon().socket(), sys.system.daemon().machine(),
         pictures},
        {{"DISPLAY", ":" + display.x.display}, {"TSAN_OPTIONS", "report_bugs=0"}}, &status, true);
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, std::string> seen = reported(out);
    const std::string pane = seen["pane"], from = seen["from"], into = seen["into"],
                      onto = seen["onto"], fresh = seen["fresh.pane"], freshTab = seen["fresh.tab"];
    ASSERT_FALSE(pane.empty()) << out;
    ASSERT_FALSE(fresh.empty()) << out;

    // What the windows showed while the pointer carried the pane.
    const struct {
        const char* key;
        std::string value;
        const char* meaning;
    } expected[] = {
        {"refused.lifted", "1", "the strip's press and move lift the pane as the desktop's drag"},
        {"refused.ringed", "1", "the drag reaches the pop-out: the tab button under it rings"},
        {"refused.zone", "0", "the pane's own cell offers no zone"},
        {"refused.dragging", "0", "the drag is over once the pointer lets go"},
        {"refused.windows", "1", "let go inside a window of the app, nothing opens"},
        {"refused.tab", from, "a drop on the pane itself moves nothing"},
        {"capsule.seeThrough", "0", "no compositing manager draws the X server's transparency"},
        {"capsule.filled", "1", "so the drag's capsule stands on the window's colour"},
        {"capsule.corner", "window", "the picture's corners are the window's colour, not clear"},
        {"fresh.lifted", "1", "a pop-out cell's strip lifts its pane as the desktop's drag"},
        {"fresh.ringed", "1", "the pop-out's new-tab button under the pane rings"},
        {"fresh.picture", "1920x1080", "the drag over the new-tab button is pictured"},
        {"fresh.windows", "1", "a taken drop opens no window"},
        {"fresh.unringed", "1", "the ring goes with the drop"},
        {"fresh.dragging", "0", "the drag is forgotten once dropped"},
        {"moved.lifted", "1", "the second carry lifts the pane again"},
        {"moved.windows", "1", "a taken drop opens no window"},
        {"moved.picture", "1920x1080", "the drag over the button is pictured"},
        {"capsule.white", "0", "the screen shows no white about the drag's capsule"},
        {"landed", into, "the app's snapshot shows the pane in the button's tab"},
        {"back.before", "0", "the pane is not yet where the last drop puts it"},
        {"back.lifted", "1", "the pop-out's cell strip lifts the pane as the desktop's drag"},
        {"back.zone", "right", "near a main window cell's right edge its right half lights"},
        {"back.picture", "1920x1080", "the drag over the cell is pictured"},
        {"back.windows", "1", "a taken drop opens no window"},
        {"back.docked", "1", "the app's snapshot shows the pane docked right of the cell's"},
        {"composited.seeThrough", "1", "a compositing manager's selection is seen"},
        {"composited.filled", "0", "with one, the capsule keeps its clear corners"},
        {"composited.corner", "clear", "the strip's next picture is clear around the capsule"},
        {"source.warnings", "0", "the strip's drag runs without its view warning (a binding loop)"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(seen[e.key], e.value) << e.key << ": " << e.meaning << "\n" << out;

    // The multiplexer has the fresh pane alone in the new tab of the space the app showed, and
    // the pane in the button's tab beside the three panes left there, docked right of the cell's
    // pane. The refused drop sent nothing and no drop went out twice: the fresh pane's one move
    // into a new tab, the pane's one into the button's tab, then the dock's two (out to a tab of
    // its own, back beside the cell's pane).
    std::optional<tolvan::TabLayout> alone = windowtest::simLayout(sys.system.sim(), fresh);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->tabID, freshTab);
    EXPECT_NE(alone->tabID, from);
    EXPECT_NE(alone->tabID, into);
    EXPECT_EQ(alone->workspaceID, seen["space"]);
    EXPECT_EQ(alone->panes.size(), 1u);
    std::optional<tolvan::TabLayout> layout = windowtest::simLayout(sys.system.sim(), pane);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->tabID, into);
    EXPECT_EQ(layout->panes.size(), 4u);
    EXPECT_TRUE(canvastest::dockedRight(*layout, pane, onto));
    EXPECT_EQ(sys.system.sim().connections(fresh)["pane.move"], 1);
    EXPECT_EQ(sys.system.sim().connections(pane)["pane.move"], 3);
    EXPECT_EQ(sys.system.sim().connections()["pane.move"], 4);
    // Letting go over the new-tab button is a drop, not also a click that opens an empty tab.
    EXPECT_EQ(sys.system.sim().connections()["tab.create"], 0);
}

#endif
