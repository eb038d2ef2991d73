// The live terminal of a pane that shares its tab, against the real system (panex-sim with
// scripted agents, tolvand) and real key events: the terminal asks the multiplexer for the size
// its space holds, so the pane's grid fills the space (not the pane's old size with a band of
// nothing beside it, nor wider than the space behind a scroll bar) and follows the window as it
// is made smaller; the prompt's faint suggestion is drawn faint; the find results hide the live
// screen they lie over. Dark and light. Writes window-terminal-fit-{dark,light}.png,
// window-terminal-fit-small-{dark,light}.png and window-terminal-fit-find-{dark,light}.png.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/terminal/ui/PaneTerminalItem.hpp"
#include "app/terminal/ui/TerminalFindModel.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace tolvan;
using windowtest::WindowRig;

namespace terminalfit {

/// The pane's width and height in cells as the multiplexer lays it out.
std::pair<int, int> simSize(e2e::System& system, const std::string& pane) {
    std::optional<TabLayout> layout = windowtest::simLayout(system.sim(), pane);
    if (!layout)
        return {0, 0};
    for (const PaneFrame& frame : layout->panes)
        if (frame.paneID == pane)
            return {static_cast<int>(frame.rect.width), static_cast<int>(frame.rect.height)};
    return {0, 0};
}

/// How far the brightest or darkest pixel of the rectangle (in the terminal's own points) stands
/// from the terminal's ground, in luminance (0 to 1): how strongly its ink reads.
double inkIn(const QImage& picture, QQuickItem* terminal, QRectF cells, const QColor& ground) {
    const double scale = picture.width() / terminal->window()->width();
    const QRectF box = terminal->mapRectToScene(cells);
    double most = 0;
    for (int y = static_cast<int>(box.top() * scale); y < box.bottom() * scale; ++y)
        for (int x = static_cast<int>(box.left() * scale); x < box.right() * scale; ++x)
            most = std::max<double>(
                most, std::abs(QColor(picture.pixel(x, y)).lightnessF() - ground.lightnessF()));
    return most;
}

/// A pane's live terminal in the space the window gives it.
struct TerminalInSpace {
    e2e::System& system;
    std::string pane;
    PaneTerminalItem* terminal;
    QQuickItem* space;

    /// The pane is laid out at the grid the space holds, and the terminal draws that grid: it
    /// fills the space short of less than a cell, and passes it in neither direction.
    bool fills() const {
        const int cols = terminal->property("cols").toInt();
        const int rows = terminal->property("rows").toInt();
        if (cols < 2 || rows < 2 || simSize(system, pane) != std::pair(cols, rows))
            return false;
        const double cw = terminal->width() / cols, ch = terminal->height() / rows;
        return terminal->width() <= space->width() && terminal->height() <= space->height() &&
               space->width() - terminal->width() < cw && space->height() - terminal->height() < ch;
    }
    double cellWidth() const { return terminal->width() / terminal->property("cols").toInt(); }
    std::string describe() const {
        return "grid " + std::to_string(terminal->property("cols").toInt()) + "x" +
               std::to_string(terminal->property("rows").toInt()) + " at " +
               std::to_string(terminal->width()) + "x" + std::to_string(terminal->height()) +
               " in " + std::to_string(space->width()) + "x" + std::to_string(space->height()) +
               " (cells " + std::to_string(cellWidth()) + " wide); the multiplexer has " +
               std::to_string(simSize(system, pane).first) + "x" +
               std::to_string(simSize(system, pane).second);
    }
};

/// The summary a find for `text` owes once the pane's recent output is fetched: its first hit of
/// as many as that output holds. A pane that shrank pushed its top rows into the scrollback
/// before the agent drew its screen again, so a line can stand there twice; the find counts
/// what the output holds, never a hit of its own making. Empty before anything is fetched.
std::string findSummaryOwed(PaneTerminalItem* terminal, const QString& text) {
    QQuickItem* view = terminal;
    for (int up = 0; up < 3 && view; ++up)
        view = view->parentItem();
    auto* find = view ? view->findChild<TerminalFindModel*>("terminal-find") : nullptr;
    if (!find || !find->store().snapshot())
        return {};
    const QString fetched = QString::fromStdString(find->store().snapshot()->text);
    const auto hits = fetched.count(text, Qt::CaseInsensitive);
    return hits > 0 ? "1 of " + std::to_string(hits) : std::string();
}

/// The rectangle of the first occurrence of `text` on the terminal's screen, in its points.
std::optional<QRectF> cellsOf(PaneTerminalItem* terminal, const QString& text) {
    const QStringList rows = terminal->screenText().split('\n');
    const double cw = terminal->width() / terminal->property("cols").toInt();
    const double ch = terminal->height() / terminal->property("rows").toInt();
    for (int row = 0; row < rows.size(); ++row) {
        const int at = rows[row].indexOf(text);
        if (at < 0)
            continue;
        const int col = static_cast<int>(rows[row].left(at).toUcs4().size());
        return QRectF(col * cw, row * ch, text.size() * cw, ch);
    }
    return std::nullopt;
}

} // namespace terminalfit

using namespace terminalfit;

TEST(MainWindowEndToEnd, ALiveTerminalFillsItsSpaceWithThePanesGridAndDrawsFaintTextFaint) {
    for (const char* theme : {"one-dark", "github-light"}) {
        SCOPED_TRACE(theme);
        // Two panes side by side: the multiplexer first gives each half of its area.
        e2e::System system({e2e::agentPane("fixer", simtest::scenario("works-and-finishes.json")),
                            e2e::agentPane("asker", simtest::scenario("question.json"))},
                           4, 2, 1);
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        const std::string machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
        ASSERT_TRUE(rig.open());
        rig.models().settings().save("appearance.theme", theme);
        const std::string pane = rig.firstAgentPane(machine, 60);
        ASSERT_FALSE(pane.empty());
        const std::pair<int, int> before = simSize(system, pane);
        rig.fleet().show({machine, pane});
        rig.settle();
        rig.key(Qt::Key_T, Qt::ControlModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
        auto* terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
        ASSERT_NE(terminal, nullptr);
        QQuickItem* space = terminal->parentItem() ? terminal->parentItem()->parentItem() : nullptr;
        ASSERT_TRUE(space && space->inherits("QQuickFlickable"));

        const TerminalInSpace fit{system, pane, terminal, space};
        auto fills = [&] { return fit.fills(); };
        auto describe = [&] { return fit.describe(); };
        ASSERT_TRUE(rig.settleUntil(fills, 30)) << describe();
        EXPECT_NE(simSize(system, pane), before) << "the space is not the pane's first size";
        windowtest::window_rig::collect(space, [&](QQuickItem* item) {
            if (item->inherits("QQuickScrollBar"))
                EXPECT_FALSE(item->isVisible()) << describe();
            return false;
        });

        // The agent's finished turn leaves its suggestion in the prompt, faint: its ink stands
        // from the ground by clearly less than the agent's own words do.
        std::optional<QRectF> hint, words;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                hint = cellsOf(terminal, "whole test suite");
                words = cellsOf(terminal, "accept edits on");
                return hint && words;
            },
            60))
            << terminal->screenText().toStdString();
        rig.settle(0.3);
        const QImage shot = rig.window()->grabWindow();
        const QColor ground = terminal->property("background").value<QColor>();
        const double faint = inkIn(shot, terminal, *hint, ground);
        const double plain = inkIn(shot, terminal, *words, ground);
        EXPECT_GT(faint, 0.08) << "the suggestion is drawn at all";
        EXPECT_LT(faint, plain * 0.75) << "faint " << faint << ", plain " << plain;
        rig.picture(std::string("window-terminal-fit-") + theme + ".png");

        // A smaller window: once the cell has shrunk, the pane follows the space again.
        const QSizeF large = space->size();
        rig.window()->resize(800, 600);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return space->width() < large.width() - 100 && space->height() < large.height();
            },
            30))
            << describe();
        ASSERT_TRUE(rig.settleUntil(fills, 30)) << describe();
        // Nothing to scroll, so no scroll bar stands over the pane's last column and row.
        windowtest::window_rig::collect(space, [&](QQuickItem* item) {
            if (item->inherits("QQuickScrollBar"))
                EXPECT_FALSE(item->isVisible()) << describe();
            return false;
        });
        rig.picture(std::string("window-terminal-fit-small-") + theme + ".png");

        // The find results lie over the live screen and hide it: the one line found stands at
        // their top, and nothing of the screen shows through them, its prompt below that line
        // included. Judged on the frame the user reads once the results are in (the lines
        // fetched, the one found selected) and hold still (the same frame drawn again): the
        // results look the same with or without the live screen under them. How many lines
        // the pane's recent output holds is the multiplexer's, so the results' own lines may
        // reach over where the prompt is; they are the results', not the screen's.
        windowtest::UserRoad(rig).press(rig.item("terminal-find-recent-output"));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("terminal-find-bar"); }, 10));
        rig.type("flaky timeout");
        rig.key(Qt::Key_Return);
        QQuickItem* results = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                results = rig.item("terminal-find-results");
                QQuickItem* summary = rig.item("terminal-find-summary");
                const std::string owed = findSummaryOwed(terminal, "flaky timeout");
                return results && results->isVisible() && summary && !owed.empty() &&
                       summary->property("text").toString().toStdString() == owed;
            },
            30))
            << (rig.item("terminal-find-summary")
                    ? rig.item("terminal-find-summary")->property("text").toString().toStdString()
                    : "no summary");
        auto sceneRect = [](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        // The find bar lets a little of what lies under it through, as a bar over text does.
        QRectF hidden = sceneRect(results);
        hidden.setTop(sceneRect(rig.item("terminal-find-bar")).bottom());
        std::optional<QRectF> under = cellsOf(terminal, "accept edits on");
        ASSERT_TRUE(under);
        ASSERT_TRUE(hidden.contains(terminal->mapRectToScene(*under)))
            << "the screen's prompt is not under the results";
        QImage covered, bare;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                covered = rig.window()->grabWindow();
                terminal->setOpacity(0);
                bare = rig.window()->grabWindow();
                terminal->setOpacity(1);
                return rig.window()->grabWindow() == covered;
            },
            20))
            << "the results never held still";
        const double scale = covered.width() / rig.window()->width();
        int through = 0, pixels = 0;
        for (int y = static_cast<int>(hidden.top() * scale); y < hidden.bottom() * scale; ++y)
            for (int x = static_cast<int>(hidden.left() * scale); x < hidden.right() * scale;
                 ++x, ++pixels)
                through += covered.pixel(x, y) != bare.pixel(x, y) ? 1 : 0;
        EXPECT_GT(pixels, 0);
        EXPECT_EQ(through, 0) << through << " of " << pixels
                              << " pixels of the results show the live screen through them";
        rig.picture(std::string("window-terminal-fit-find-") + theme + ".png");
    }
}

// In a monospaced code font that the font matcher takes for a proportional one, as it takes Noto
// Sans Mono (taller lines than the fallback's, a few glyphs wider than its cell): the terminal
// draws in it, its cell is the font's advance, the pane is laid out at the grid its space holds,
// and the find counts each line of the output as the output holds it.
TEST(MainWindowEndToEnd, ALiveTerminalInAMonospacedFontTheMatcherDoesNotMarkFillsItsSpaceAndFinds) {
    windowtest::window_rig::ensureApplication();
    ASSERT_TRUE(windowtest::unmarkedMonoInstalled());
    e2e::System system({e2e::agentPane("fixer", simtest::scenario("works-and-finishes.json")),
                        e2e::agentPane("asker", simtest::scenario("question.json"))},
                       4, 2, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    rig.models().settings().save("appearance.mono_font", windowtest::unmarkedMono);
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    rig.fleet().show({machine, pane});
    rig.settle();
    rig.key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
    auto* terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
    ASSERT_NE(terminal, nullptr);
    QQuickItem* space = terminal->parentItem() ? terminal->parentItem()->parentItem() : nullptr;
    ASSERT_TRUE(space && space->inherits("QQuickFlickable"));
    const QFont font = terminal->property("font").value<QFont>();
    EXPECT_EQ(QFontInfo(font).family(), windowtest::unmarkedMono);
    EXPECT_TRUE(windowtest::drawsMonospaced(font));

    const double advance = QFontMetricsF(font).horizontalAdvance(QChar('W'));
    const TerminalInSpace fit{system, pane, terminal, space};
    // A cell of the font's own advance.
    auto fills = [&] { return fit.fills() && std::abs(fit.cellWidth() - advance) < 0.01; };
    auto describe = [&] {
        return fit.describe() + "; the font's advance " + std::to_string(advance);
    };
    for (const QSize size : {QSize(), QSize(800, 600)}) {
        SCOPED_TRACE(size.isValid() ? "800x600" : "as opened");
        if (size.isValid())
            rig.window()->resize(size);
        ASSERT_TRUE(rig.settleUntil(fills, 30)) << describe();
        ASSERT_TRUE(
            rig.settleUntil([&] { return cellsOf(terminal, "accept edits on").has_value(); }, 60))
            << terminal->screenText().toStdString();
        windowtest::UserRoad(rig).press(rig.item("terminal-find-recent-output"));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("terminal-find-bar"); }, 10));
        rig.key(Qt::Key_A, Qt::ControlModifier);
        rig.type("flaky timeout");
        rig.key(Qt::Key_Return);
        QQuickItem* summary = nullptr;
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                summary = rig.item("terminal-find-summary");
                const std::string owed = findSummaryOwed(terminal, "flaky timeout");
                return summary && !owed.empty() &&
                       summary->property("text").toString().toStdString() == owed;
            },
            30))
            << (summary ? summary->property("text").toString().toStdString() : "no summary")
            << " where the output holds " << findSummaryOwed(terminal, "flaky timeout");
        rig.picture(std::string("window-terminal-unmarked-mono-") +
                    (size.isValid() ? "small" : "large") + ".png");
        rig.key(Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("terminal-find-bar"); }, 10));
    }
}

#endif
