// A pane carried between the app's windows by a real pointer, against the real system (panex-sim
// with scripted agents and tolvand): the probe opens the main window and a pop-out window on a
// private X server (skipped where Xvfb is not installed) and moves the X pointer as a mouse
// would, so the desktop's own drag loop runs between the two windows; the multiplexer's layout
// is read here. Writes canvas-pane-drag-between-windows.png (the drag over the pop-out).

#ifdef TOLVAN_WITH_APP

#include "app/canvas/CanvasSystem.hpp"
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

/// A private X server, ended with the test whatever it asserts.
struct PrivateDisplay {
    simtest::XServer x = simtest::startXvfb("1920x1080x24");
    ~PrivateDisplay() {
        if (x.pid > 0) {
            ::kill(x.pid, SIGTERM);
            ::waitpid(x.pid, nullptr, 0);
        }
    }
};

} // namespace canvaspointerdrag

using namespace canvaspointerdrag;

TEST(CanvasPointerDrag, ALonePaneCarriedToAPopOutMovesOntoItsTabButtonOnceAndNotOntoItself) {
    if (!std::filesystem::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    canvastest::CanvasSystem sys;
    PrivateDisplay display;
    ASSERT_FALSE(display.x.display.empty()) << "Xvfb did not start";
    const std::string picture =
        std::string(TOLVAN_BINARY_DIR) + "/canvas-pane-drag-between-windows.png";
    std::filesystem::remove(picture);

    int status = -1;
    // Qt's X11 event thread is not built with ThreadSanitizer: the events it hands to the main
    // thread look like races to it, so the probe reports nothing under it.
    const std::string out = simtest::runProgram(
        {PANE_DRAG_PROBE_BIN, sys.system.daemon().socket(), sys.system.daemon().machine(), picture},
        {{"DISPLAY", ":" + display.x.display}, {"TSAN_OPTIONS", "report_bugs=0"}}, &status, true);
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, std::string> seen = reported(out);
    const std::string pane = seen["pane"], from = seen["from"], into = seen["into"];
    ASSERT_FALSE(pane.empty()) << out;

    // What the windows showed while the pointer carried the pane.
    const struct {
        const char* key;
        std::string value;
        const char* meaning;
    } expected[] = {
        {"refused.lifted", "1", "the strip's press and move lift the pane as the desktop's drag"},
        {"refused.ringed", "1", "the drag reaches the pop-out: its tab button under the pane rings"},
        {"refused.zone", "0", "the pane's own cell offers no zone"},
        {"refused.dragging", "0", "the drag is over once the pointer lets go"},
        {"refused.windows", "1", "let go inside a window of the app, nothing opens"},
        {"refused.tab", from, "a drop on the pane itself moves nothing"},
        {"moved.lifted", "1", "the second carry lifts the pane again"},
        {"moved.windows", "1", "a taken drop opens no window"},
        {"landed", into, "the app's snapshot shows the pane in the button's tab"},
        {"source.warnings", "0", "the strip's drag runs without the views warning (a binding loop)"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(seen[e.key], e.value) << e.key << ": " << e.meaning << "\n" << out;

    // The multiplexer has the pane in the button's tab beside its four panes, moved by one
    // request: the refused drop sent none and the taken one was not sent twice.
    std::optional<tolvan::TabLayout> layout = windowtest::simLayout(sys.system.sim(), pane);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->tabID, into);
    EXPECT_EQ(layout->panes.size(), 5u);
    EXPECT_EQ(sys.system.sim().connections(pane)["pane.move"], 1);
    EXPECT_TRUE(std::filesystem::exists(picture)) << out;
}

#endif
