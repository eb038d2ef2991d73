// A shell pane's live terminal in the main window against the real system (panex-sim and
// tolvand), after the shell printed more than the pane holds: the wheel and Shift+Page Up page
// back through the pane's scrollback and nothing of them reaches the shell, Ctrl+F there opens
// the terminal's find rather than the sidebar's search, and text marked with a drag keeps its
// mark while new output and the scrollback move it.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/terminal/ui/PaneTerminalItem.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <map>

using namespace tolvan;
using windowtest::WindowRig;

namespace terminalscrollback {

/// The pane's live screen as the multiplexer keeps it, whatever its view shows.
std::string liveScreen(simtest::SimProcess& sim, const std::string& pane) {
    panex::PanexJSON read =
        sim.call("pane.read", panex::PanexJSON::object({{"pane_id", pane}, {"source", "visible"}}));
    const panex::PanexJSON* result = read.member("read");
    const panex::PanexJSON* text = result ? result->member("text") : nullptr;
    return text && text->asString() ? std::string(*text->asString()) : std::string();
}

/// The number `seq` printed on the terminal's first row; -1 when that row holds no number.
int firstNumber(PaneTerminalItem* terminal) {
    bool ok = false;
    const int n = terminal->screenText().split('\n').value(0).trimmed().toInt(&ok);
    return ok ? n : -1;
}

/// The row of the terminal's screen that reads `text` exactly; -1 when none does.
int rowReading(PaneTerminalItem* terminal, const QString& text) {
    const QStringList rows = terminal->screenText().split('\n');
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].trimmed() == text)
            return i;
    return -1;
}

/// Where the cell of the terminal's `row` and `col` lies in the window.
QPoint cellInWindow(PaneTerminalItem* terminal, int row, int col) {
    const double cw = terminal->width() / terminal->cols();
    const double ch = terminal->height() / terminal->rows();
    return terminal->mapToScene(QPointF((col + 0.5) * cw, (row + 0.5) * ch)).toPoint();
}

/// A shell at its prompt in a pane of the real panex-sim under a real tolvand, its live
/// terminal shown in the main window and holding the keyboard.
struct ShellShown {
    ShellShown()
        : system({{"shell", {"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"}}}, 4, 1) {
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        rig.fleet().holdLaunchJump();
        machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
        if (!rig.open())
            return;
        std::map<std::string, PanexAgent> panes;
        if (!rig.settleUntil(
                [&] {
                    MachineState* state = rig.fleet().machine(machine);
                    panes = state && state->snapshot() ? e2e::agentsByLabel(*state->snapshot())
                                                       : std::map<std::string, PanexAgent>{};
                    return panes.contains("shell");
                },
                60))
            return;
        const std::string shell = panes.at("shell").paneID;
        rig.fleet().show({machine, shell});
        if (!rig.settleUntil(
                [&] {
                    terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
                    return terminal && terminal->isVisible() &&
                           terminal->screenText().contains("$");
                },
                30))
            return;
        // The click gives the terminal the keyboard, as the user's does.
        const QPoint at = terminal->mapToScene(QPointF(40, 30)).toPoint();
        QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, at);
        rig.settle(0.02);
        QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, at);
        rig.settle();
        pane = shell;
    }
    /// Types a command line into the shell and waits until the terminal shows `shown` on a row
    /// of its own with the prompt back on the row below it: the command's echo holds `shown` too,
    /// and on a loaded machine the output was still scrolling in when the echo showed, so what
    /// the test read next moved under it.
    bool run(const std::string& line, const QString& shown) {
        rig.type(line);
        rig.key(Qt::Key_Return);
        return rig.settleUntil(
            [&] {
                const QStringList rows = terminal->screenText().split('\n');
                const int last = rowReading(terminal, shown);
                return last >= 0 && last + 1 < rows.size() && rows[last + 1].trimmed() == "$";
            },
            30);
    }
    e2e::System system;
    WindowRig rig;
    std::string machine;
    std::string pane; ///< empty when the window or the shell did not show
    PaneTerminalItem* terminal = nullptr;
};

} // namespace terminalscrollback

TEST(MainWindowEndToEnd, TheWheelAndShiftPageUpScrollBackThroughThePanesScrollback) {
    using namespace terminalscrollback;
    ShellShown shown;
    ASSERT_FALSE(shown.pane.empty());
    WindowRig& rig = shown.rig;
    PaneTerminalItem* terminal = shown.terminal;
    ASSERT_TRUE(shown.run("clear; seq 1 300", "300")) << terminal->screenText().toStdString();
    // The command's own echo holds "300" too: the live view is read once the output's last line
    // stands on its own and the screen no longer moves (on a loaded machine the numbers were
    // still scrolling in).
    int live = 0;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const bool ended = rowReading(terminal, "300") >= 0;
            const int first = firstNumber(terminal);
            const bool still = ended && first > 0 && first == live;
            live = first;
            return still;
        },
        30))
        << terminal->screenText().toStdString();
    const int rows = terminal->rows();
    ASSERT_GT(rows, 5);
    ASSERT_GT(live, 1) << terminal->screenText().toStdString();

    // Five notches of the wheel take the view three lines a notch back.
    rig.wheel(terminal, 5);
    EXPECT_TRUE(rig.settleUntil([&] { return firstNumber(terminal) == live - 15; }, 15))
        << "first row " << firstNumber(terminal) << " of " << live << "\n"
        << terminal->screenText().toStdString();
    rig.picture("window-live-terminal-wheel-back.png");

    // Shift+Page Up goes a page further back (the page less a line, which stays in sight).
    const int before = firstNumber(terminal);
    rig.key(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return firstNumber(terminal) == before - (rows - 1); }, 15))
        << "first row " << firstNumber(terminal) << " after " << before << "\n"
        << terminal->screenText().toStdString();
    rig.picture("window-live-terminal-page-back.png");
    // Shift+Page Down comes a page forward again.
    rig.key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return firstNumber(terminal) == before; }, 15))
        << terminal->screenText().toStdString();

    // None of it reached the shell: its prompt line is as it was, with nothing typed on it.
    rig.settle(0.3);
    const std::string screen = liveScreen(shown.system.sim(), shown.pane);
    EXPECT_EQ(screen.substr(screen.rfind('\n') + 1), "$") << screen;

    // Typing goes back to the live screen, and the typed text reaches the shell.
    rig.type("echo back");
    EXPECT_TRUE(rig.settleUntil([&] { return terminal->screenText().contains("$ echo back"); }, 15))
        << terminal->screenText().toStdString();
    EXPECT_EQ(firstNumber(terminal), live) << terminal->screenText().toStdString();
}

TEST(MainWindowEndToEnd, CtrlFInAShellPanesLiveTerminalOpensTheTerminalsFind) {
    using namespace terminalscrollback;
    ShellShown shown;
    ASSERT_FALSE(shown.pane.empty());
    WindowRig& rig = shown.rig;
    ASSERT_TRUE(shown.terminal->hasActiveFocus());
    ASSERT_TRUE(shown.run("seq 1 40", "40"));
    // The space picked again in the sidebar, as a user comes back to it: the keyboard stays in
    // the sidebar's list, the pane's terminal in sight.
    rig.click(rig.itemWithText("e2e"));
    rig.settle(0.5);
    ASSERT_FALSE(shown.terminal->hasActiveFocus());

    rig.key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("terminal-find-bar"); }, 5));
    QQuickItem* query = rig.item("terminal-find-query");
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(query->hasActiveFocus());
    QQuickItem* search = rig.item("sidebar-search");
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(search->hasActiveFocus());
    rig.picture("window-live-terminal-shell-find.png");
    // What the user types goes into the find's query, not into the sidebar's search.
    rig.type("17");
    EXPECT_EQ(query->property("text").toString().toStdString(), "17");
    EXPECT_TRUE(rig.fleet().search().empty());
}

TEST(MainWindowEndToEnd, AMarkDraggedOverATerminalsTextMovesWithTheText) {
    using namespace terminalscrollback;
    ShellShown shown;
    ASSERT_FALSE(shown.pane.empty());
    WindowRig& rig = shown.rig;
    PaneTerminalItem* terminal = shown.terminal;
    // The line stands a good way up the screen, well inside the window.
    ASSERT_TRUE(shown.run("clear; seq 1 120; echo marked-line; seq 1001 1015", "1015"));
    ASSERT_TRUE(rig.settleUntil([&] { return rowReading(terminal, "marked-line") > 0; }, 10));

    // A Shift+drag over the line marks it.
    const int row = rowReading(terminal, "marked-line");
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::ShiftModifier,
                      cellInWindow(terminal, row, 0));
    QTest::mouseMove(rig.window(), cellInWindow(terminal, row, 5));
    QTest::mouseMove(rig.window(), cellInWindow(terminal, row, 10));
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::ShiftModifier,
                        cellInWindow(terminal, row, 10));
    rig.settle();
    ASSERT_EQ(terminal->selectedText().toStdString(), "marked-line")
        << "row " << row << "\n"
        << terminal->screenText().toStdString();

    // New output pushes the line up: the mark goes with it.
    ASSERT_TRUE(shown.run("seq 501 504", "504"));
    ASSERT_TRUE(rig.settleUntil([&] { return rowReading(terminal, "marked-line") < row; }, 10));
    EXPECT_EQ(terminal->selectedText().toStdString(), "marked-line")
        << terminal->screenText().toStdString();
    rig.picture("window-live-terminal-mark-after-output.png");

    // The wheel takes the view back through the scrollback: the mark stays on its text.
    const int at = rowReading(terminal, "marked-line");
    rig.wheel(terminal, 1);
    ASSERT_TRUE(rig.settleUntil([&] { return rowReading(terminal, "marked-line") == at + 3; }, 15))
        << terminal->screenText().toStdString();
    EXPECT_TRUE(
        rig.settleUntil([&] { return terminal->selectedText().toStdString() == "marked-line"; }, 5))
        << terminal->selectedText().toStdString();
    rig.picture("window-live-terminal-mark-scrolled.png");
}

#endif
