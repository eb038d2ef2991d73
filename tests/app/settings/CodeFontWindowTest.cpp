// The code font the user types into Settings › Appearance draws every place of the real main
// window that shows code or a pane's screen, over tolvand and panex-sim: the live terminal and
// its find results, the review's diff lines and per-file counts, a plugin's log, the settings'
// own colour and number fields, the agents' count, a card of the overview and a popped-out
// pane's screen. Each place is checked in the font it draws with once the font matcher resolved
// it, so a family that fell back to another counts as not followed.

#ifdef TOLVAN_WITH_APP

#include "app/ScriptedDaemon.hpp"
#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/canvas/PopOutWindowHelpers.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/review/ui/ReviewViewModel.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/terminal/ui/PaneTerminalItem.hpp"
#include "core/config/TolvanConfig.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>
#include <functional>

using namespace tolvan;
using windowtest::WindowRig;

namespace fleetreview {
/// Runs git in the folder (ReviewControllerTest.cpp).
void git(const std::string& folder, const std::vector<std::string>& arguments);
} // namespace fleetreview

namespace codefontwindow {

/// An installed monospaced family other than the one the app falls back to.
const std::string chosen = "WenQuanYi Micro Hei Mono";

/// The family `item` is given and the one it is drawn in ("(none)" without an item).
std::string drawnFamily(QQuickItem* item) {
    if (!item)
        return "(none)";
    const QFont font = item->property("font").value<QFont>();
    return font.family().toStdString() + " drawn as " + QFontInfo(font).family().toStdString();
}

const std::string inChosen = chosen + " drawn as " + chosen;

/// The item under `holder` (hidden ones too) whose text holds `words`.
QQuickItem* textIn(QQuickItem* holder, const std::string& words, bool shownOnly = true) {
    if (!holder)
        return nullptr;
    const QString wanted = QString::fromStdString(words);
    return windowtest::findItem(holder, [&](QQuickItem* item) {
        return (!shownOnly || item->isVisible()) && item->property("text").isValid() &&
               item->property("text").toString().contains(wanted);
    });
}

/// Types the family into the code-font setting as the user does: Ctrl+, opens the settings,
/// Appearance its page, and Return saves the field; Ctrl+0 goes home.
void chooseCodeFont(WindowRig& rig) {
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("settings"); }, 30));
    rig.click(rig.item("settings-category-Appearance"));
    const std::string field = "setting-appearance.mono_font-field";
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(field); }, 30));
    rig.click(rig.item(field));
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.type(chosen);
    rig.key(Qt::Key_Return);
    // Saved, and handed to the views with the window's look.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.models().window().theme().value("monoFont").toString().toStdString() ==
                   chosen;
        },
        30));
    rig.key(Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("settings"); }, 30));
}

/// Gives the window each palette in turn, dark then light, with the chosen font, and calls
/// `take` in each; then the look the test began with.
void inEachPalette(WindowRig& rig, const std::function<void(const std::string&)>& take) {
    const std::string path = rig.fleet().config().path;
    const auto look = [&](const std::string& lines) {
        std::ofstream(path) << "[appearance]\n" << lines << "mono_font = \"" << chosen << "\"\n";
        rig.fleet().setConfig(TolvanConfig(path));
        rig.settle(0.3);
    };
    for (const char* palette : {"github-dark", "github-light"}) {
        look(std::string("theme = \"") + palette + "\"\n");
        take(palette);
    }
    look("");
}

/// The window as it stands at its smallest size, dark and light; `reveal` brings the place
/// into the smaller window's view.
void codeFontPictures(
    WindowRig& rig, const std::string& name, const std::function<void()>& reveal = [] {}) {
    const QSize size = rig.window()->size();
    rig.window()->resize(800, 600);
    rig.settle(0.3);
    reveal();
    inEachPalette(rig, [&](const std::string& palette) {
        rig.picture("code-font-" + name + "-" + palette + "-800x600.png");
    });
    rig.window()->resize(size);
    rig.settle(0.3);
}

/// One place that draws code or screen text: how the user brings it on screen, the item drawn
/// there, and how they leave it again where it covers the next.
struct Place {
    const char* what;
    std::function<QQuickItem*()> shown;
    std::function<void()> leave = [] {};
};

/// Each place, once shown, draws in the chosen font (the views hold the setting by then); says
/// which does not.
void expectEachDrawsInTheChosenFont(const std::vector<Place>& places) {
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        EXPECT_EQ(drawnFamily(place.shown()), inChosen);
        place.leave();
    }
}

/// One machine over tolvand and panex-sim with one agent, whose worktree holds a change, shown in
/// the window once the user chose the code font.
struct Scene {
    e2e::Scratch scenarios;
    std::unique_ptr<e2e::System> system;
    WindowRig rig;
    std::string machine;
    std::string pane;

    Scene() {
        e2e::writeFile(scenarios.path() + "/builder.json",
                       R"({"agent": "claude", "title": "Release build", "steps": [
            {"do": "user", "text": "Build the release"},
            {"do": "say", "text": "Build one passed."},
            {"do": "say", "text": "Build two passed too."},
            {"do": "finish"}
        ]})");
        system = std::make_unique<e2e::System>(std::vector<e2e::PaneSpec>{e2e::agentPane(
                                                   "builder", scenarios.path() + "/builder.json")},
                                               4, 1);
        const std::string work = system->dir() + "/work";
        fleetreview::git(work, {"init", "-q"});
        e2e::writeFile(work + "/notes.txt", "one\n");
        fleetreview::git(work, {"add", "-A"});
        fleetreview::git(work, {"commit", "-q", "-m", "first"});
        e2e::writeFile(work + "/notes.txt", "one\nsecond note line\n");
        system->daemon().panexTool = PANEX_SIM_BIN;
        system->daemon().start();
        machine = system->daemon().machine();
    }
    /// Opens the window on the agent and chooses the font; fails the test where it cannot.
    void open() {
        ASSERT_TRUE(QFontDatabase::families().contains(QString::fromStdString(chosen)))
            << chosen << " is a dependency of the tests' fonts";
        rig.fleet().holdLaunchJump();
        rig.fleet().add(machine, Endpoint::local(system->daemon().socket()));
        ASSERT_TRUE(rig.open());
        rig.window()->resize(2560, 1440);
        pane = rig.firstAgentPane(machine, 60);
        ASSERT_FALSE(pane.empty());
        rig.fleet().show({machine, pane});
        ASSERT_NO_FATAL_FAILURE(chooseCodeFont(rig));
    }
};

} // namespace codefontwindow

// The agent's terminal and the terminal's find, and the review of the agent's worktree.
TEST(CodeFontWindow, TheChosenCodeFontDrawsTheTerminalItsFindAndTheReview) {
    using namespace codefontwindow;
    Scene scene;
    ASSERT_NO_FATAL_FAILURE(scene.open());
    WindowRig& rig = scene.rig;
    // At the size of the pictures: the pane is not laid out again for each.
    rig.window()->resize(800, 600);
    rig.settle(0.3);
    PaneTerminalItem* terminal = nullptr;
    const std::vector<Place> places = {
        {"the live terminal's text",
         [&]() -> QQuickItem* {
             rig.key(Qt::Key_T, Qt::ControlModifier);
             if (!rig.settleUntil([&] { return rig.visible("live-terminal"); }, 30))
                 return nullptr;
             terminal = qobject_cast<PaneTerminalItem*>(rig.item("live-terminal"));
             if (!terminal ||
                 !rig.settleUntil([&] { return terminal->screenText().contains("Build two"); }, 30))
                 return nullptr;
             // The grid is measured in the font it is drawn in.
             rig.settleUntil(
                 [&] {
                     return terminal->cols() > 0 &&
                            std::abs(terminal->implicitWidth() / terminal->cols() -
                                     QFontMetricsF(terminal->font()).horizontalAdvance('W')) < 0.01;
                 },
                 30);
             EXPECT_NEAR(terminal->implicitWidth() / std::max(1, terminal->cols()),
                         QFontMetricsF(terminal->font()).horizontalAdvance('W'), 0.01);
             codeFontPictures(rig, "terminal");
             return terminal;
         }},
        {"the terminal's find results",
         [&]() -> QQuickItem* {
             rig.key(Qt::Key_F, Qt::ControlModifier);
             if (!rig.settleUntil([&] { return rig.visible("terminal-find-query"); }, 30))
                 return nullptr;
             rig.type("build");
             QQuickItem* line = nullptr;
             rig.settleUntil(
                 [&] {
                     line =
                         windowtest::findItem(rig.item("terminal-find-lines"), [](QQuickItem* i) {
                             return i->isVisible() &&
                                    i->objectName().startsWith("terminal-find-line-");
                         });
                     return line != nullptr;
                 },
                 30);
             codeFontPictures(rig, "terminal-find");
             return line;
         },
         [&] {
             // Escape from the query, which holds the keyboard since Ctrl+F.
             rig.key(Qt::Key_Escape);
             EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("terminal-find-bar"); }, 30));
             rig.key(Qt::Key_T, Qt::ControlModifier);
             EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("live-terminal"); }, 30));
         }},
        {"a diff line of the review",
         [&]() -> QQuickItem* {
             rig.key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
             if (!rig.settleUntil([&] { return rig.models().review().fileState() == "lines"; }, 60))
                 return nullptr;
             QQuickItem* line = nullptr;
             rig.settleUntil([&] { return (line = rig.itemWithText("second note line")); }, 30);
             codeFontPictures(rig, "review");
             return line;
         }},
        {"a file's counts in the review",
         [&]() -> QQuickItem* {
             QQuickItem* counts = nullptr;
             rig.settleUntil([&] { return (counts = rig.itemWithText("+1 -0")); }, 30);
             return counts;
         },
         [&] {
             rig.click(rig.item("repository-review-close"));
             EXPECT_TRUE(rig.settleUntil([&] { return !rig.models().review().isOpen(); }, 30));
         }},
    };
    expectEachDrawsInTheChosenFont(places);
}

// The places of the window around the machine: the agents' count, the agent's card on the
// overview, a plugin's log in the multiplexer's settings and the settings' colour and number
// fields.
TEST(CodeFontWindow, TheChosenCodeFontDrawsLogsFieldsCountsAndCards) {
    using namespace codefontwindow;
    Scene scene;
    ASSERT_NO_FATAL_FAILURE(scene.open());
    WindowRig& rig = scene.rig;
    const std::string& machine = scene.machine;
    const std::vector<Place> places = {
        {"the agents' count",
         [&]() -> QQuickItem* {
             QQuickItem* count = rig.item("agents-count");
             return count && count->isVisible() ? count : nullptr;
         }},
        {"the agent's card on the overview",
         [&]() -> QQuickItem* {
             rig.fleet().setScreen(Screen::overview);
             QQuickItem* card = nullptr;
             rig.settleUntil(
                 [&] {
                     card = windowtest::findItem(rig.window()->contentItem(), [](QQuickItem* i) {
                         return i->isVisible() && i->objectName().startsWith("overview-card-") &&
                                i->property("built").toBool();
                     });
                     return card != nullptr;
                 },
                 30);
             // The line about the pane, which the card shows until its conversation is built.
             return card ? textIn(card, card->property("detail").toString().toStdString(), false)
                         : nullptr;
         },
         [&] { rig.fleet().setScreen(Screen::home); }},
        {"a plugin's command log",
         [&]() -> QQuickItem* {
             SettingsRequests::askCategory(rig.fleet(), "panex");
             rig.fleet().setScreen(Screen::settings);
             const std::string plugins = "panex-settings-plugins-" + machine + "-title";
             if (!rig.settleUntil([&] { return rig.visible(plugins); }, 30))
                 return nullptr;
             rig.click(rig.item(plugins));
             for (const char* name :
                  {"panex-settings-plugin-log-git-tools", "panex-settings-plugin-actions-git-tools",
                   "panex-settings-plugin-run-git-tools-status"}) {
                 if (!rig.settleUntil([&] { return rig.visible(name); }, 30))
                     return nullptr;
                 rig.click(rig.item(name));
             }
             QQuickItem* output = nullptr;
             QQuickItem* page = rig.item("settings-page");
             if (!page || !rig.settleUntil(
                              [&] {
                                  return (output = textIn(rig.item("panex-plugin-logs-git-tools"),
                                                          "ran: git status --short")) != nullptr;
                              },
                              30))
                 return nullptr;
             codeFontPictures(rig, "plugin-log", [&] {
                 // Scrolled to the log, which stands below the smaller window's fold.
                 const double below = output->mapToItem(page, QPointF(0, 0)).y();
                 page->setProperty("contentY", page->property("contentY").toDouble() + below - 200);
                 rig.settle(0.3);
             });
             return output;
         }},
        {"a plugin's logged command",
         [&]() -> QQuickItem* {
             return windowtest::findItem(
                 rig.item("panex-plugin-logs-git-tools"), [](QQuickItem* i) {
                     return i->isVisible() &&
                            i->property("text").toString() == "git status --short";
                 });
         },
         [&] { rig.fleet().setScreen(Screen::home); }},
        {"a colour setting's field",
         [&]() -> QQuickItem* {
             SettingsRequests::askCategory(rig.fleet(), "Appearance");
             rig.fleet().setScreen(Screen::settings);
             const std::string field = "setting-appearance.accent-field";
             if (!rig.settleUntil([&] { return rig.visible(field); }, 30))
                 return nullptr;
             codeFontPictures(rig, "settings-fields");
             return rig.item(field);
         }},
        {"a number setting's value",
         [&]() -> QQuickItem* {
             // The value beside the slider, at the end of its row.
             QQuickItem* slider = rig.item("setting-appearance.window_opacity-slider");
             if (!slider || !slider->isVisible())
                 return nullptr;
             const QList<QQuickItem*> row = slider->parentItem()->childItems();
             return row.last()->inherits("QQuickText") ? row.last() : nullptr;
         },
         [&] { rig.fleet().setScreen(Screen::home); }},
    };
    expectEachDrawsInTheChosenFont(places);
}

// A pane popped out into a window of its own shows its screen until it has a conversation: in the
// chosen font, as the main window's terminal draws it.
TEST(CodeFontWindow, APoppedOutPanesScreenDrawsInTheChosenCodeFont) {
    using namespace codefontwindow;
    WindowRig rig;
    apptest::ScriptedDaemon daemon{rig.dir() + "/studio.sock"};
    daemon.grant = JSON::Object{{"commands", true}};
    const JSON pushed = popoutfixture::studio("studio").encode();
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    daemon.onCall = [](const JSON& request) -> JSON {
        const auto* method = request.stringMember("method");
        return method && *method == "screen"
                   ? JSON(std::string("$ mdbook build\n[INFO] Book building has started\n"))
                   : JSON();
    };
    daemon.start();
    rig.fleet().holdLaunchJump();
    rig.fleet().add("studio", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(2560, 1440);
    ASSERT_NO_FATAL_FAILURE(chooseCodeFont(rig));

    // The pane's menu on its row in the agents list opens it in a window of its own.
    windowtest::UserRoad road{rig};
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("agent-p4"); }, 30));
    road.openMenu(rig.item("agent-p4"));
    ASSERT_TRUE(road.choose("Open in New Window"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 30));
    QQuickWindow* window = rig.popOuts().windows().front();
    QQuickItem* screen = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            screen = windowtest::visibleItemIn(window, "pane-screen-p4");
            return screen && screen->property("text").toString().contains("Book building");
        },
        30));
    EXPECT_EQ(drawnFamily(screen), inChosen);
    inEachPalette(rig, [&](const std::string& palette) {
        popoutwindowhelpers::picture(rig, window, "code-font-popout-" + palette + ".png");
    });
}

#endif
