// The pane's live terminal in the main window against the real system: panex-sim with a scripted
// agent and tolvand, driven by real key events. Ctrl+T swaps the pane's conversation for its
// terminal, which draws what the agent drew; a key typed there reaches the agent. The symbols
// agents print and the window's symbols draw with real glyphs of the app's fonts, not boxes. A
// click in the terminal reaches the pane's program only when it asked for the mouse.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/terminal/ui/PaneTerminalItem.hpp"
#include "app/terminal/ui/ScreenFonts.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

using namespace tolvan;
using windowtest::WindowRig;

namespace screenfonts {

/// Whether every character of `text` draws with a glyph of `font` or the fonts it falls back
/// to: glyph 0 is a font's box for a character it lacks.
bool drawsWithRealGlyphs(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs)
        for (quint32 index : run.glyphIndexes())
            if (index == 0)
                return false;
    return !runs.isEmpty();
}

TEST(ScreenFonts, AgentSymbolsAndTheWindowsSymbolsDrawWithRealGlyphs) {
    WindowRig rig; // the application, with the app's fonts as it launches them
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl("qrc:/Tolvan/Common/Glyph.qml"));
    // Made for its tables only: it needs a name, which draws nothing.
    std::unique_ptr<QObject> glyph(component.createWithInitialProperties({{"name", QString()}}));
    ASSERT_TRUE(glyph) << component.errorString().toStdString();
    const QVariantMap glyphs = glyph->property("glyphs").toMap();
    const QVariantMap paths = glyph->property("paths").toMap();
    ASSERT_FALSE(glyphs.isEmpty());
    // What agents print on their screens and in their titles.
    QStringList texts{"⏺", "⎿", "⏵", "⏸", "✋", "✳", "✻", "✶", "·", "│", "╭─╮"};
    // Every symbol the window shows as a character rather than a drawn path.
    for (auto it = glyphs.begin(); it != glyphs.end(); ++it)
        if (!paths.contains(it.key()))
            texts << it.value().toString();
    const std::vector<QFont> fonts{ScreenFonts::terminal(14), QFont("DejaVu Sans"),
                                   QFont("DejaVu Sans Mono"), QFont()};
    for (const QFont& font : fonts)
        for (const QString& text : texts)
            EXPECT_TRUE(drawsWithRealGlyphs(font, text))
                << font.family().toStdString() << ": " << text.toStdString();
    // The fallback stays a fallback: the app's text is still drawn in its text font.
    for (const QFont& font : fonts) {
        QTextLayout layout("Set up the release", font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            EXPECT_NE(run.rawFont().familyName(), ScreenFonts::symbols)
                << font.family().toStdString();
    }
    // Without a fallback the same text font draws the agents' step marker as a box.
    QFont alone("DejaVu Sans Mono");
    alone.setStyleStrategy(QFont::NoFontMerging);
    EXPECT_FALSE(drawsWithRealGlyphs(alone, "⏺"));
}

} // namespace screenfonts

namespace liveterminal {

/// An agent asking a question in a pane of the real panex-sim under a real tolvand, its pane
/// shown in the main window.
struct AskerShown {
    AskerShown()
        : system({e2e::agentPane("asker", std::string(TOLVAN_SOURCE_DIR) +
                                              "/tools/panex-sim/scenarios/question.json")},
                 4, 1) {
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        rig.fleet().holdLaunchJump();
        machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
        if (!rig.open())
            return;
        pane = rig.firstAgentPane(machine, 60);
        if (pane.empty())
            return;
        rig.fleet().show({machine, pane});
        rig.settle();
    }
    e2e::System system;
    WindowRig rig;
    std::string machine;
    std::string pane; ///< empty when the window or the agent did not show
};

} // namespace liveterminal

TEST(MainWindowEndToEnd, CtrlTShowsThePanesLiveTerminalAndTypedKeysReachThePane) {
    liveterminal::AskerShown asker;
    ASSERT_FALSE(asker.pane.empty());
    e2e::System& system = asker.system;
    WindowRig& rig = asker.rig;
    const std::string& machine = asker.machine;
    const std::string& pane = asker.pane;
    // The pane's answer strips come with its first conversation, which a loaded machine brings
    // later than the window's first frames.
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("reply-strips"); }, 10));
    EXPECT_FALSE(rig.visible("live-terminal"));

    rig.key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(rig.fleet().terminalPanes().contains(AgentRef{machine, pane}));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
    EXPECT_FALSE(rig.visible("reply-strips"));
    auto* terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
    ASSERT_NE(terminal, nullptr);
    // The agent's question, as the pane's screen has it.
    ASSERT_TRUE(rig.settleUntil(
        [&] { return terminal->screenText().contains("Which database should the notes"); }, 20))
        << terminal->screenText().toStdString() << "\nstatus: " << terminal->status().toStdString();
    EXPECT_TRUE(terminal->status().isEmpty());
    EXPECT_TRUE(terminal->hasActiveFocus());
    rig.picture("window-live-terminal.png");

    // A key typed into the terminal reaches the agent in the pane.
    rig.key(Qt::Key_Down);
    EXPECT_TRUE(rig.settleUntil(
        [&] { return system.keysReadBy(pane).find("\x1b[B") != std::string::npos; }, 30))
        << system.keysReadBy(pane);

    // Ctrl+T again goes back to the conversation and ends the observation.
    rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(rig.fleet().terminalPanes().contains(AgentRef{machine, pane}));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("reply-strips"); }, 10));
    EXPECT_FALSE(terminal->active());
}

namespace terminalmeter {

/// The names of the notes of every slow pass, without "before." and the milliseconds.
std::set<std::string> meterNotes(const MainThreadMeter::Spans& spans) {
    std::set<std::string> names;
    for (const MainThreadMeter::Slow& slow : spans.slow)
        for (const std::string& note : slow.notes)
            if (note.rfind("before.", 0) != 0)
                names.insert(note.substr(0, note.find('@')));
    return names;
}

} // namespace terminalmeter

TEST(MainWindowEndToEnd, TheMainThreadMeterNamesTheLiveTerminalsFeedAndDrawing) {
    liveterminal::AskerShown asker;
    ASSERT_FALSE(asker.pane.empty());
    WindowRig& rig = asker.rig;

    // One pass held open by hand around the terminal's opening and its first screens, as the
    // event loop's hooks would hold a slow one.
    MainThreadMeter& meter = MainThreadMeter::shared();
    meter.start(false, false);
    meter.passBegan();
    rig.key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("live-terminal"); }, 10));
    auto* terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return terminal->screenText().contains("Which database should the notes"); }, 20))
        << terminal->screenText().toStdString() << "\nstatus: " << terminal->status().toStdString();
    // A frame with the agent's screen on it.
    const QImage shown = rig.window()->grabWindow();
    EXPECT_FALSE(shown.isNull());
    meter.passEnded();
    const MainThreadMeter::Spans spans = meter.stop();
    ASSERT_EQ(spans.slow.size(), 1u);
    const std::set<std::string> names = terminalmeter::meterNotes(spans);
    EXPECT_TRUE(names.contains("terminal.feed"));
    EXPECT_TRUE(names.contains("terminal.draw"));
}

namespace terminalmouse {

/// The pane's screen as the multiplexer keeps it.
std::string simScreen(simtest::SimProcess& sim, const std::string& pane) {
    panex::PanexJSON read =
        sim.call("pane.read", panex::PanexJSON::object({{"pane_id", pane}, {"source", "visible"}}));
    const panex::PanexJSON* result = read.member("read");
    const panex::PanexJSON* text = result ? result->member("text") : nullptr;
    return text && text->asString() ? std::string(*text->asString()) : std::string();
}

/// Clicks the left button on the terminal item, a little in from its top left corner.
void clickIn(WindowRig& rig, QQuickItem* terminal) {
    const QPoint at = terminal->mapToScene(QPointF(40, 30)).toPoint();
    QTest::mousePress(rig.window(), Qt::LeftButton, Qt::NoModifier, at);
    rig.settle(0.02);
    QTest::mouseRelease(rig.window(), Qt::LeftButton, Qt::NoModifier, at);
    rig.settle();
}

} // namespace terminalmouse

TEST(MainWindowEndToEnd, AClickInALiveTerminalReachesOnlyAProgramThatAskedForTheMouse) {
    using namespace terminalmouse;
    e2e::Scratch logs;
    const std::string log = logs.path() + "/mouse.log";
    // A shell at its prompt, and a program that turns on button tracking in SGR form (as vim
    // with the mouse on or htop do) and keeps every byte it reads.
    e2e::System system(
        {{"shell", {"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"}},
         {"mouser",
          {"sh", "-c",
           "printf '\\033[?1002h\\033[?1006hready\\n'; stty raw -echo; exec cat > " + log}}},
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
            return panes.contains("shell") && panes.contains("mouser");
        },
        60));

    auto showTerminal = [&](const std::string& pane, const QString& drawn) {
        rig.fleet().show({machine, pane});
        PaneTerminalItem* terminal = nullptr;
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
                return terminal && terminal->isVisible() &&
                       terminal->pane().toStdString() == pane &&
                       terminal->screenText().contains(drawn);
            },
            30))
            << (terminal ? terminal->screenText().toStdString() : std::string("no terminal"));
        return terminal;
    };

    // The shell reads no report: what reaches its prompt is what was typed, and nothing else.
    const std::string shell = panes.at("shell").paneID;
    PaneTerminalItem* terminal = showTerminal(shell, "$");
    ASSERT_NE(terminal, nullptr);
    clickIn(rig, terminal);
    rig.type("echo typed");
    ASSERT_TRUE(rig.settleUntil(
        [&] { return simScreen(system.sim(), shell).find("typed") != std::string::npos; }, 30))
        << simScreen(system.sim(), shell);
    EXPECT_NE(simScreen(system.sim(), shell).find("$ echo typed"), std::string::npos)
        << simScreen(system.sim(), shell);
    rig.picture("window-live-terminal-shell-click.png");

    // The program that asked gets the press and the release of the same click.
    const std::string mouser = panes.at("mouser").paneID;
    terminal = showTerminal(mouser, "ready");
    ASSERT_NE(terminal, nullptr);
    clickIn(rig, terminal);
    std::string read;
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            read = e2e::readFile(log);
            return read.find("\x1b[<0;") != std::string::npos &&
                   read.find('m', read.find("\x1b[<0;")) != std::string::npos;
        },
        30))
        << read;
    const std::size_t pressed = read.find("\x1b[<0;");
    ASSERT_NE(pressed, std::string::npos);
    const std::size_t end = read.find('M', pressed);
    ASSERT_NE(end, std::string::npos);
    // The release names the cell the press did.
    const std::string cell = read.substr(pressed + 5, end - pressed - 5);
    EXPECT_NE(read.find("\x1b[<0;" + cell + "m"), std::string::npos) << read;
}

// A shell pane's live terminal at the smallest, the usual and the largest window, dark and
// light: the terminal lies inside the window, what the shell prints after each size change is
// drawn, and a picture of each is written to be looked at.
TEST(MainWindowEndToEnd, AShellPanesLiveTerminalAtEverySizeAndTheme) {
    using namespace terminalmouse;
    e2e::System system({{"shell", {"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"}}}, 4, 1);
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
            return panes.contains("shell");
        },
        60));
    const std::string shell = panes.at("shell").paneID;
    rig.fleet().show({machine, shell});
    PaneTerminalItem* terminal = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
            return terminal && terminal->isVisible() && terminal->screenText().contains("$");
        },
        30));
    for (const char* theme : {"one-dark", "github-light"}) {
        rig.models().settings().save("appearance.theme", theme);
        for (const QSize size : {QSize(800, 600), QSize(1320, 840), QSize(2560, 1440)}) {
            const std::string name = std::string(theme) + "-" + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height());
            SCOPED_TRACE(name);
            rig.window()->resize(size);
            // The terminal the window shows now: a theme's change may draw the pane anew, and
            // the item seen before is then gone.
            auto shownTerminal = [&] {
                terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
                return terminal;
            };
            // The terminal takes its new size once the window's layout has run after the resize.
            auto box = [&] {
                PaneTerminalItem* item = shownTerminal();
                return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                            : QRectF();
            };
            EXPECT_TRUE(rig.settleUntil(
                [&] {
                    return QRectF(0, 0, size.width(), size.height()).contains(box()) &&
                           box().width() > size.width() / 4;
                },
                10))
                << box().x() << "," << box().y() << " " << box().width() << "x" << box().height();
            // Bold, faint and coloured words, and a line longer than the smallest terminal.
            ASSERT_TRUE(shownTerminal());
            clickIn(rig, terminal);
            rig.type("clear; printf '\\033[1mbold\\033[0m \\033[2mfaint\\033[0m "
                     "\\033[31mred\\033[0m \\033[32mgreen\\033[0m %s\\n' \"$(seq -s ' ' 1 60)\"; "
                     "printf 'shown-%s\\n' " +
                     std::to_string(size.width()) + theme[0]);
            rig.key(Qt::Key_Return);
            const QString shown =
                QString::fromStdString("shown-" + std::to_string(size.width()) + theme[0]);
            EXPECT_TRUE(rig.settleUntil(
                [&] { return shownTerminal() && terminal->screenText().contains(shown); }, 30))
                << (shownTerminal() ? terminal->screenText().toStdString() : "no terminal");
            ASSERT_TRUE(shownTerminal());
            EXPECT_TRUE(terminal->screenText().contains("bold faint red green 1 2 3"))
                << terminal->screenText().toStdString();
            rig.picture("sweep-terminal-" + name + ".png");
        }
    }
}

#endif
