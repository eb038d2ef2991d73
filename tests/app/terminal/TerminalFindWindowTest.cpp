// Find, copy and links in the pane's live terminal, in the main window against the real system:
// panex-sim runs a scripted agent that prints a link and a few build lines, tolvand serves its
// recent output, and the user drives everything with real keys and clicks. A pane without an
// agent shows its terminal under a header that offers to start one.

#ifdef TOLVAN_WITH_APP

#include "app/StandInOpener.hpp"
#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/terminal/TerminalModel.hpp"
#include "app/terminal/ui/PaneTerminalItem.hpp"
#include "app/terminal/ui/TerminalFindModel.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace {

/// Where the cell of the terminal's `row` and `col` lies in the window.
QPoint cellInWindow(PaneTerminalItem* terminal, int row, int col, int rows, int cols) {
    const double cw = terminal->width() / cols;
    const double ch = terminal->height() / rows;
    return terminal->mapToScene(QPointF((col + 0.5) * cw, (row + 0.5) * ch)).toPoint();
}

} // namespace

TEST(MainWindowEndToEnd, TheLiveTerminalFindsRecentOutputCopiesTextAndOpensLinks) {
    WindowRig rig;
    const std::string scenario = rig.dir() + "/links.json";
    std::ofstream(scenario) << R"({"agent": "claude", "title": "Release build", "steps": [
        {"do": "user", "text": "Build the release"},
        {"do": "say", "text": "Build one passed."},
        {"do": "say", "text": "Log: https://example.org/logs/42 now."},
        {"do": "say", "text": "Build two passed too."},
        {"do": "ask", "questions": [{"header": "Ship", "question": "Ship the BUILD now?",
          "options": [{"label": "Yes", "description": "Tag it"}, {"label": "No", "description": "Wait"}]}]}
    ]})";
    e2e::System system({e2e::agentPane("builder", scenario)}, 4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    rig.fleet().show({machine, pane});
    rig.settle();
    rig.key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
    auto* terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(
        rig.settleUntil([&] { return terminal->screenText().contains("Ship the BUILD now?"); }, 30))
        << terminal->screenText().toStdString();
    EXPECT_TRUE(rig.visible("terminal-find-recent-output"));
    EXPECT_FALSE(rig.visible("terminal-find-bar"));

    // Ctrl+F opens the bar with the keyboard in its query and fetches the recent output.
    rig.key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(rig.visible("terminal-find-bar"));
    EXPECT_TRUE(rig.visible("terminal-find-results"));
    QQuickItem* query = rig.item("terminal-find-query");
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(query->hasActiveFocus());
    QQuickItem* summary = rig.item("terminal-find-summary");
    auto summaryText = [&] { return summary->property("text").toString().toStdString(); };
    ASSERT_TRUE(rig.settleUntil([&] { return summaryText() == "Type to search"; }, 30))
        << summaryText();
    auto* find = rig.item("live-terminal")
                     ->parentItem()
                     ->parentItem()
                     ->parentItem()
                     ->findChild<TerminalFindModel*>("terminal-find");
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(find->store().snapshot());
    // Every "build" of the pane's output, whatever its case.
    const QString fetched = QString::fromStdString(find->store().snapshot()->text).toLower();
    const int n = static_cast<int>(fetched.count("build"));
    ASSERT_GE(n, 4) << fetched.toStdString();
    const std::string all = " of " + std::to_string(n);
    rig.type("build");
    ASSERT_TRUE(rig.settleUntil([&] { return summaryText() == "1" + all; }, 10)) << summaryText();
    rig.click(rig.item("terminal-find-next"));
    EXPECT_EQ(summaryText(), "2" + all);
    rig.click(rig.item("terminal-find-previous"));
    rig.click(rig.item("terminal-find-previous"));
    EXPECT_EQ(summaryText(), std::to_string(n) + all);
    // The selected occurrence is marked in the accent's colour, the others in yellow.
    auto* selectedRow = rig.item("terminal-find-line-" + std::to_string(find->selectedLine()));
    ASSERT_NE(selectedRow, nullptr) << "the selected line is scrolled into view";
    EXPECT_TRUE(selectedRow->property("text").toString().contains("background-color"));
    QQuickItem* lines = rig.item("terminal-find-lines");
    ASSERT_NE(lines, nullptr);
    EXPECT_GT(lines->property("count").toInt(), 3);
    rig.picture("window-terminal-find.png");
    rig.type("zzz");
    EXPECT_EQ(summaryText(), "No matches");
    EXPECT_FALSE(rig.item("terminal-find-next")->isEnabled());
    EXPECT_TRUE(rig.item("terminal-find-live")->isEnabled());
    // Live goes back to the terminal, which takes the keyboard again.
    rig.click(rig.item("terminal-find-live"));
    EXPECT_FALSE(rig.visible("terminal-find-bar"));
    EXPECT_FALSE(rig.visible("terminal-find-results"));
    EXPECT_TRUE(terminal->hasActiveFocus());
    // Escape closes it too, from its query as from its buttons, and the terminal has the
    // keyboard again.
    for (const char* from : {"terminal-find-query", "terminal-find-refresh"}) {
        SCOPED_TRACE(from);
        rig.key(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("terminal-find-bar"); }, 10));
        // The find fetches the output again as it opens, and Refresh can be used (and focused)
        // once that is done: on a loaded machine the bar shows first.
        ASSERT_TRUE(rig.settleUntil([&] { return rig.item(from)->isEnabled(); }, 10));
        rig.item(from)->forceActiveFocus();
        ASSERT_TRUE(rig.item(from)->hasActiveFocus());
        rig.key(Qt::Key_Escape);
        EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("terminal-find-bar"); }, 10));
        EXPECT_FALSE(rig.visible("terminal-find-results"));
        EXPECT_TRUE(terminal->hasActiveFocus());
    }
    // A result line clicked takes the keyboard (its text can be selected): Escape there closes
    // the find as well, the terminal has the keyboard again and the pane never hears the key.
    {
        rig.key(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("terminal-find-bar"); }, 10));
        // A line the list shows whole, wherever it was left scrolled, whose middle no scroll
        // bar lies over (the sideways one runs along the list's last line).
        QQuickItem* line = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                line = nullptr;
                QQuickItem* list = rig.item("terminal-find-lines");
                if (!list || !list->isVisible())
                    return false;
                const QRectF shown(0, 0, list->width(), list->height());
                std::vector<QRectF> bars;
                windowtest::window_rig::collect(list, [&](QQuickItem* item) {
                    if (item->isVisible() && item->inherits("QQuickScrollBar"))
                        bars.push_back(item->mapRectToItem(list, item->boundingRect()));
                    return false;
                });
                for (QQuickItem* item :
                     list->property("contentItem").value<QQuickItem*>()->childItems()) {
                    const QRectF at = item->mapRectToItem(list, item->boundingRect());
                    if (!item->isVisible() ||
                        !item->objectName().startsWith("terminal-find-line-") ||
                        !shown.contains(at) ||
                        std::any_of(bars.begin(), bars.end(),
                                    [&](const QRectF& bar) { return bar.contains(at.center()); }))
                        continue;
                    line = item;
                }
                return line != nullptr;
            },
            30));
        rig.click(line);
        ASSERT_TRUE(line->hasActiveFocus());
        const std::string keysBefore = system.keysReadBy(pane);
        rig.key(Qt::Key_Escape);
        EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("terminal-find-bar"); }, 10));
        EXPECT_FALSE(rig.visible("terminal-find-results"));
        EXPECT_TRUE(terminal->hasActiveFocus());
        rig.settle(0.3);
        EXPECT_EQ(system.keysReadBy(pane), keysBefore);
    }

    // A Shift+drag over the link marks it; Ctrl+Shift+C copies it.
    const int rows = terminal->property("rows").toInt();
    const int cols = terminal->property("cols").toInt();
    ASSERT_GT(rows, 0);
    const QStringList screen = terminal->screenText().split('\n');
    int row = 0;
    while (row < screen.size() && !screen[row].contains("https://"))
        ++row;
    ASSERT_LT(row, screen.size()) << terminal->screenText().toStdString();
    const int from =
        static_cast<int>(screen[row].left(screen[row].indexOf("https://")).toUcs4().size());
    const int to = from + static_cast<int>(QString("https://example.org/logs/42").size()) - 1;
    QGuiApplication::clipboard()->setText("before");
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::ShiftModifier,
                      cellInWindow(terminal, row, from, rows, cols));
    QTest::mouseMove(rig.window(), cellInWindow(terminal, row, (from + to) / 2, rows, cols));
    QTest::mouseMove(rig.window(), cellInWindow(terminal, row, to, rows, cols));
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::ShiftModifier,
                        cellInWindow(terminal, row, to, rows, cols));
    rig.settle();
    EXPECT_EQ(terminal->selectedText().toStdString(), "https://example.org/logs/42");
    rig.picture("window-terminal-selection.png");
    const std::string keysBefore = system.keysReadBy(pane);
    rig.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "https://example.org/logs/42");

    // A Ctrl+click on the link opens it; neither the click nor the copy reached the pane.
    // The addresses the app would hand the desktop, taken in place of a browser.
    std::vector<std::string> opened;
    ASSERT_TRUE(terminal->model());
    // Left as the app sets it, the click is the pane's agent's link, routed like the
    // conversation's (to the app's browser, through a forward for another machine's localhost).
    std::vector<std::pair<std::string, AgentRef>> routed;
    auto router = rig.fleet().openLink;
    rig.fleet().openLink = [&](const std::string& url, const AgentRef& from) {
        routed.emplace_back(url, from);
    };
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::ControlModifier,
                      cellInWindow(terminal, row, from + 10, rows, cols));
    rig.settle();
    rig.fleet().openLink = router;
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].first, "https://example.org/logs/42");
    EXPECT_EQ(routed[0].second, (AgentRef{machine, pane}));
    terminal->model()->onOpenLink = [&](const std::string& url) { opened.push_back(url); };
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::ControlModifier,
                      cellInWindow(terminal, row, from + 10, rows, cols));
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::ControlModifier,
                      cellInWindow(terminal, row, from - 2, rows, cols)); // beside it: nothing
    rig.settle();
    terminal->model()->onOpenLink = nullptr;
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/logs/42"});
    rig.settle(0.3);
    EXPECT_EQ(system.keysReadBy(pane), keysBefore);

    // Without the app's router the desktop opens the link; a desktop without a browser says so
    // on screen, as the app's other links do.
    router = rig.fleet().openLink;
    rig.fleet().openLink = nullptr;
    for (const bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "a browser" : "no browser");
        windowtest::StandInOpener desktop(rig.dir() + (browser ? "/desktop" : "/bare-desktop"),
                                          browser ? 0 : 3);
        QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::ControlModifier,
                          cellInWindow(terminal, row, from + 10, rows, cols));
        ASSERT_TRUE(rig.settleUntil([&] { return !desktop.opened().empty(); }, 30));
        EXPECT_EQ(desktop.opened(), "https://example.org/logs/42");
        const std::string said = "No browser to open https://example.org/logs/42";
        if (browser) {
            rig.settle(0.5);
            EXPECT_FALSE(rig.visibleText(said));
        } else {
            EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText(said); }, 30));
            rig.picture("window-terminal-link-no-browser.png");
        }
    }
    rig.fleet().openLink = router;

    // Typing into the terminal while the results show goes back to the live terminal.
    rig.key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(rig.visible("terminal-find-bar"));
    EXPECT_EQ(query->property("text").toString().toStdString(), "buildzzz") << "the query stays";
    // The bar and its results in the smallest and the largest window. (Last: the pane is laid
    // out anew for each size, and the scripted agent does not draw its earlier output again.)
    rig.window()->resize(800, 600);
    rig.settle();
    rig.picture("window-terminal-find-800x600.png");
    rig.window()->resize(2560, 1440);
    rig.settle();
    rig.picture("window-terminal-find-2560x1440.png");
    rig.window()->resize(1200, 800);
    rig.settle();
    rig.click(rig.item("terminal-find-close"));
    EXPECT_FALSE(rig.visible("terminal-find-bar"));
    EXPECT_TRUE(terminal->hasActiveFocus());
}

TEST(MainWindow, APlainShellPaneShowsItsTerminalUnderAStartAgentHeader) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace site;
    site.workspaceID = "w2";
    site.label = "website";
    site.number = 1;
    snapshot.workspaces = {site};
    PanexAgent shell;
    shell.paneID = "p4";
    shell.workspaceID = "w2";
    shell.tabID = "w2-t1";
    shell.name = "build shell";
    shell.shell = true;
    shell.status = panex::AgentStatus::Case::idle;
    PanexAgent agent = shell;
    agent.paneID = "p5";
    agent.name = "site";
    agent.shell.reset();
    agent.agent = "claude";
    snapshot.agents = {shell, agent};
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());

    rig.fleet().show({"studio", "p4"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
    EXPECT_FALSE(rig.visible("reply-strips"));
    EXPECT_TRUE(rig.visible("terminal-pane-header"));
    EXPECT_TRUE(rig.visibleText("build shell"));
    EXPECT_TRUE(rig.visibleText("Terminal \u00b7 studio \u00b7 website"));
    EXPECT_FALSE(rig.visible("terminal-pane-message"));
    // The machine cannot be asked for its agents: the menu says so and offers nothing.
    QQuickItem* start = rig.item("start-agent-in-pane");
    ASSERT_NE(start, nullptr);
    // The header is laid out once the window has drawn it: click where the button stands then.
    ASSERT_TRUE(rig.settleUntil([&] { return start->width() > 0 && start->isEnabled(); }, 10));
    rig.settle(0.2);
    EXPECT_EQ(windowtest::UserRoad::accessibleName(start), "Start Agent");
    QQuickItem* screen = rig.item("live-terminal");
    const double top = screen->mapToScene(QPointF(0, 0)).y();
    rig.click(start);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("No agents available"); }, 10));
    // A menu over the terminal, which keeps its place; its one row runs nothing.
    windowtest::UserRoad road(rig);
    EXPECT_TRUE(road.menuOpen());
    const std::vector<windowtest::MenuEntry> rows = road.menu();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "No agents available");
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_EQ(screen->mapToScene(QPointF(0, 0)).y(), top);
    rig.picture("window-terminal-start-agent.png");
    rig.click(start);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visibleText("No agents available"); }, 10));
    // A failed send to the pane shows in the message line.
    rig.fleet().prompts.setMessageError({"studio", "p4"},
                                        std::string("The pane did not take the text."));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("terminal-pane-message"); }, 10));
    EXPECT_TRUE(rig.visibleText("The pane did not take the text."));

    // A pane with an agent keeps its conversation and no header.
    rig.fleet().show({"studio", "p5"});
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("live-terminal"); }, 10));
    EXPECT_FALSE(rig.visible("terminal-pane-header"));
}

#endif
