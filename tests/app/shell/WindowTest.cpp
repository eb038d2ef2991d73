// The main window as a user meets it: the real QML views over the real view-models and a fleet
// fed snapshots by hand, under the offscreen platform, driven by clicks and keys (QTest). Each
// main state is written as a picture under the build folder: the empty fleet, the queue with a
// question, the plan panel, the composer with attachments.

#ifdef TOLVAN_WITH_APP

#include "app/ScriptedDaemon.hpp"
#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/composer/MessagesController.hpp"
#include "app/composer/PromptController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/palette/PaletteController.hpp"
#include "app/shell/ui/SetupModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/shortcuts/ui/ShortcutsModel.hpp"
#include "app/sidebar/SearchController.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/library/SavedLibraryController.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace tolvan;

namespace window_test {

PanexAgent agentIn(const std::string& pane, const std::string& space, const std::string& name) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = space;
    agent.tabID = space + "-t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus::Case::blocked;
    agent.name = name;
    agent.cwd = "/src/" + name;
    return agent;
}

AttentionItem itemFor(const std::string& pane, AttentionKind kind, std::vector<std::string> choices,
                      std::optional<Pending> pending) {
    AttentionItem item;
    item.kind = kind;
    item.fingerprint = {"studio", pane, 7, kind, "abc" + pane};
    item.card.machine = "studio";
    item.card.paneID = pane;
    item.card.title = "task " + pane;
    item.card.status = panex::AgentStatus::Case::blocked;
    item.card.pending = std::move(pending);
    item.waitingSince = std::chrono::system_clock::now() - std::chrono::minutes(4);
    item.choices = std::move(choices);
    return item;
}

MachineSnapshot studio() {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace notes;
    notes.workspaceID = "w1";
    notes.label = "notes-service";
    notes.number = 1;
    notes.status = panex::AgentStatus::Case::blocked;
    PanexWorkspace site;
    site.workspaceID = "w2";
    site.label = "website";
    site.number = 2;
    site.status = panex::AgentStatus::Case::working;
    snapshot.workspaces = {notes, site};
    PanexAgent shell = agentIn("p4", "w2", "shell");
    shell.shell = true;
    shell.status = panex::AgentStatus::Case::idle;
    PanexAgent working = agentIn("p3", "w2", "site");
    working.status = panex::AgentStatus::Case::working;
    snapshot.agents = {agentIn("p1", "w1", "database"), agentIn("p2", "w1", "migrations"), working,
                       shell};
    Question question;
    question.id = "q1";
    question.header = "Storage";
    question.text = "Which database should the **notes service** use?";
    question.options = {{"Postgres", std::string("Managed, with backups")},
                        {"SQLite", std::string("One file beside the service")}};
    snapshot.queue = {
        itemFor("p1", AttentionKind::question, {"Postgres", "SQLite", "Ask me later"},
                Pending{PendingQuestion{{question}}}),
        itemFor(
            "p2", AttentionKind::plan, {"Approve", "Keep planning"},
            Pending{PendingPlan{"## Move the notes into SQLite\n\n1. Add the schema\n2. Copy the "
                                "rows\n3. Switch the reads\n4. Remove the old store\n"}}),
    };
    return snapshot;
}

std::vector<Command> unfinished(Fleet& fleet) {
    return fleet.outbox().unfinished("studio");
}

/// The main window over a machine with its menu bar as on a desktop: the offscreen platform
/// asks for no hover effects, and without them a title is never under the pointer as far as
/// the menu bar knows.
struct MenuBarScene {
    MenuBarScene() {
        hints->setUseHoverEffects(true);
        rig.fleet().holdLaunchJump();
        rig.addMachine(studio());
        opened = rig.open();
    }
    ~MenuBarScene() { hints->setUseHoverEffects(hovering); }
    /// The menu bar's title reading `text`.
    QQuickItem* title(const std::string& text) {
        return windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
            return item->inherits("QQuickMenuBarItem") &&
                   item->property("text").toString().toStdString() == text;
        });
    }
    /// What the open menu shows: its labels, none while no menu is open.
    std::vector<std::string> shown() {
        return user.menuOpen() ? windowtest::labels(user.menu()) : std::vector<std::string>{};
    }
    QStyleHints* hints = QGuiApplication::styleHints();
    const bool hovering = hints->useHoverEffects();
    windowtest::WindowRig rig;
    windowtest::UserRoad user{rig};
    bool opened = false;
};
} // namespace window_test

using namespace window_test;
using windowtest::WindowRig;

TEST(MainWindow, EmptyFleetAsksToPickASpace) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_TRUE(rig.visibleText("Pick a space"));
    QQuickItem* next = rig.item("next-needs-you");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->width(), 30);
    // Pressing it with nothing waiting does nothing.
    rig.click(next);
    EXPECT_FALSE(rig.fleet().selectedAgent());
    rig.picture("window-empty.png");
}

TEST(MainWindow, ANoticeEndsOnItsOwnOrWithAClickAndANewerOneOutlivesAnOlder) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    WindowModels& models = rig.models();
    rig.fleet().noticeSeconds = 0.3;
    models.setNotice("Couldn't answer: the agent is gone");
    rig.settle();
    ASSERT_TRUE(rig.visible("notice"));
    EXPECT_TRUE(rig.visibleText("Click to dismiss"));
    rig.picture("window-notice.png");
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("notice"); }, 10));

    // A notice that would stay a minute goes with a click.
    rig.fleet().noticeSeconds = 60;
    models.setNotice("Couldn't answer: the choices changed");
    rig.settle();
    ASSERT_TRUE(rig.visible("notice"));
    rig.click(rig.item("notice"));
    EXPECT_FALSE(rig.visible("notice"));
    EXPECT_EQ(models.window().notice(), "");

    // The clearing of an older notice leaves a newer one standing.
    rig.fleet().noticeSeconds = 0.2;
    models.setNotice("first");
    rig.fleet().noticeSeconds = 60;
    models.setNotice("second");
    rig.settle(0.6);
    EXPECT_EQ(models.window().notice(), "second");
}

TEST(MainWindow, TheSidebarListsSpacesAndTheQueueIsWalkedAndAnswered) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.item("machine-heading-studio"));
    ASSERT_TRUE(rig.item("space-w1"));
    ASSERT_TRUE(rig.item("space-w2"));
    EXPECT_EQ(rig.models().window().needsYou(), 2);

    // Ctrl+J walks the queue: the question first, then the plan, then round again.
    rig.key(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p1"}));
    EXPECT_EQ(rig.fleet().selectedSpace(), "w1");
    ASSERT_TRUE(rig.item("choice-1"));
    EXPECT_TRUE(rig.visibleText("Managed, with backups"));
    rig.picture("window-question.png");
    rig.key(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));
    rig.key(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p1"}));

    // A click on the second choice answers once, with that choice; the answered question leaves
    // the pane at once (the answer's prediction), so neither a click nor a number key can
    // answer it again.
    QQuickItem* sqlite = rig.item("choice-2");
    ASSERT_TRUE(sqlite);
    rig.click(sqlite);
    rig.key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(rig.visible("choice-1"));
    std::vector<Command> sent = unfinished(rig.fleet());
    ASSERT_EQ(sent.size(), 1u);
    const auto* answer = sent[0].action.as<CommandActions::Answer>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->request.choice, "SQLite");
    EXPECT_EQ(answer->request.fingerprint.paneID, "p1");

    // Clicking a space opens it; the arrow keys move to the next space.
    rig.click(rig.item("space-w2"));
    EXPECT_EQ(rig.fleet().selectedSpace(), "w2");
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p3"}));
    rig.key(Qt::Key_Up);
    EXPECT_EQ(rig.fleet().selectedSpace(), "w1");

    // Folding the machine hides its spaces and is remembered.
    rig.click(rig.item("machine-heading-studio"));
    EXPECT_FALSE(rig.visible("space-w1"));
    EXPECT_EQ(rig.models().defaults().string("sidebar.folded_machines"), "studio");
    rig.click(rig.item("machine-heading-studio"));
    EXPECT_TRUE(rig.visible("space-w1"));

    // The search shows results; a click on an agent hit opens it and clears the search.
    rig.click(rig.item("sidebar-search"));
    rig.type("migr");
    EXPECT_EQ(rig.fleet().search(), "migr");
    QQuickItem* hit = rig.item("hit-agent-migrations");
    ASSERT_TRUE(hit);
    rig.click(hit);
    EXPECT_EQ(rig.fleet().search(), "");
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));

    // A machine hit selects the machine and nothing else: the space and pane on screen stay.
    const std::optional<std::string> space = rig.fleet().selectedSpace();
    rig.click(rig.item("sidebar-search"));
    rig.type("studio");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("hit-machine-studio"); }, 10));
    rig.click(rig.item("hit-machine-studio"));
    EXPECT_EQ(rig.fleet().search(), "");
    EXPECT_EQ(rig.fleet().selectedMachine(), std::optional<std::string>("studio"));
    EXPECT_EQ(rig.fleet().selectedSpace(), space);
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));
    EXPECT_EQ(rig.fleet().screen(), Screen::home);
}

TEST(MainWindow, TheAgentsPanelListsEveryAgentOfEveryMachineWhatNeedsTheUserFirst) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    MachineSnapshot lab;
    lab.machine = "lab";
    lab.takenAt = std::chrono::system_clock::now();
    PanexWorkspace home;
    home.workspaceID = "h1";
    home.label = "~";
    lab.workspaces = {home};
    PanexAgent api = agentIn("l1", "h1", "api");
    api.status = panex::AgentStatus::Case::done;
    api.agent = "codex";
    lab.agents = {api};
    rig.addMachine(lab);
    ASSERT_TRUE(rig.open());
    // A space on screen does not narrow the list: every agent of every machine stays (a plain
    // shell is no agent).
    rig.click(rig.item("space-w2"));
    rig.settle();
    std::vector<std::string> listed;
    for (const QVariantMap& row : rig.models().agents().rows())
        listed.push_back(
            (row.value("text").toString() + " @ " + row.value("place").toString()).toStdString());
    // Each name of a place stands isolated (a right-to-left one keeps its side of the dot).
    auto place = [](const std::string& machine, const std::string& space) {
        return "\u2068" + machine + "\u2069 · \u2068" + space + "\u2069";
    };
    EXPECT_EQ(listed, (std::vector<std::string>{"database @ " + place("studio", "notes-service"),
                                                "migrations @ " + place("studio", "notes-service"),
                                                "api @ " + place("lab", "home"),
                                                "site @ " + place("studio", "website")}));
    // What the user sees: the count in the heading, each row's place beside its title.
    EXPECT_EQ(rig.item("agents-count")->property("text").toString(), "4");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("agent-l1"); }, 5));
    EXPECT_TRUE(rig.visibleText(place("lab", "home")));
    rig.picture("window-agents-panel.png");
    // A click shows that agent's pane.
    rig.click(rig.item("agent-l1"));
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"lab", "l1"}));
}

TEST(MainWindow, WorksFrom800x600UpAndKeepsAReadableColumnOnWideScreens) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    rig.key(Qt::Key_J, Qt::ControlModifier);
    ASSERT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p1"}));
    const double readable = 72 * 13; // the column's widest, at the default text size
    struct Size {
        int width, height;
        const char* picture;
    };
    for (const Size& size :
         {Size{800, 600, "window-800x600.png"}, Size{1320, 840, "window-1320x840.png"},
          Size{2560, 1440, "window-2560x1440.png"}}) {
        rig.window()->resize(size.width, size.height);
        rig.settle(0.2);
        EXPECT_EQ(rig.window()->width(), size.width);
        EXPECT_EQ(rig.window()->height(), size.height);
        QQuickItem* column = rig.item("pane-column");
        QQuickItem* composer = rig.item("composer");
        QQuickItem* strips = rig.item("reply-strips");
        ASSERT_TRUE(column && composer && strips);
        EXPECT_LE(column->width(), readable + 0.5) << size.picture;
        // The question's choices and the composer are on screen, the composer under the strips.
        ASSERT_TRUE(rig.visible("choice-1")) << size.picture;
        const QPointF composerAt = composer->mapToScene({0, 0});
        const QPointF stripsAt = strips->mapToScene({0, 0});
        EXPECT_LE(composerAt.y() + composer->height(), size.height) << size.picture;
        EXPECT_LE(composerAt.y() - (stripsAt.y() + strips->height()), 40) << size.picture;
        rig.picture(size.picture);
    }
}

// The menu bar's menus as the user opens them, at the smallest and a large window: every label
// is whole, beside its key rather than under it, each menu fits the window, and the View menu
// offers a Space item for each space there is (two here).
TEST(MainWindow, TheMenuBarsMenusShowEachLabelBesideItsKeyAndOnlyTheSpacesThatExist) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    windowtest::UserRoad user(rig);
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.2);
        for (const std::string title : {"Tolvan", "View", "Conversation"}) {
            SCOPED_TRACE(title + " at " + std::to_string(size.width()));
            // The menu bar's item of that title (the window's header may show the same word).
            QQuickItem* opener =
                windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
                    return item->inherits("QQuickMenuBarItem") &&
                           item->property("text").toString().toStdString() == title;
                });
            ASSERT_TRUE(user.press(opener));
            ASSERT_TRUE(rig.settleUntil([&] { return user.menuOpen(); }, 10));
            const std::vector<windowtest::MenuEntry> entries = user.menu();
            ASSERT_FALSE(entries.empty());
            for (const windowtest::MenuEntry& entry : entries) {
                if (entry.label == "-")
                    continue;
                // The text the item draws its label with.
                QQuickItem* label =
                    windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
                        return item->inherits("QQuickText") && item->isVisible() &&
                               item->property("text").toString().toStdString() == entry.label;
                    });
                ASSERT_NE(label, nullptr) << entry.label;
                const QRectF at = label->mapRectToScene(QRectF(0, 0, label->width(), 1));
                EXPECT_LE(label->implicitWidth(), label->width() + 0.5) << entry.label;
                EXPECT_LE(at.right(), size.width()) << entry.label;
                if (entry.shortcut.empty())
                    continue;
                QQuickItem* key = rig.item("menu-key-" + entry.label);
                ASSERT_NE(key, nullptr) << entry.label;
                EXPECT_LE(at.left() + label->implicitWidth(), key->mapToScene(QPointF(0, 0)).x())
                    << entry.label << " runs under " << entry.shortcut;
            }
            if (title == "View") {
                const std::vector<std::string> shown = windowtest::labels(entries);
                EXPECT_NE(std::find(shown.begin(), shown.end(), "Space 2"), shown.end());
                EXPECT_EQ(std::find(shown.begin(), shown.end(), "Space 3"), shown.end());
                QQuickItem* last =
                    windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
                        return item->inherits("QQuickText") && item->isVisible() &&
                               item->property("text").toString().toStdString() == shown.back();
                    });
                ASSERT_NE(last, nullptr);
                EXPECT_LE(last->mapToScene(QPointF(0, last->height())).y(), size.height())
                    << "the View menu's last item is inside the window";
            }
            rig.picture("window-menu-" + title + "-" + std::to_string(size.width()) + ".png");
            user.closeMenus();
            ASSERT_TRUE(rig.settleUntil([&] { return !user.menuOpen(); }, 10));
        }
    }
}

// The View menu opened from the menu bar after another menu was closed with Escape shows its
// items every time, however the pointer came to its title.
TEST(MainWindow, TheViewMenuOpenedAfterTheConversationMenuClosedWithEscapeShowsItsItems) {
    MenuBarScene scene;
    ASSERT_TRUE(scene.opened);
    WindowRig& rig = scene.rig;
    windowtest::UserRoad& user = scene.user;
    auto title = [&](const std::string& text) { return scene.title(text); };
    auto shown = [&] { return scene.shown(); };
    QQuickItem* view = title("View");
    QQuickItem* conversation = title("Conversation");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(conversation, nullptr);
    const auto middle = [](QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QTest::mouseMove(rig.window(), middle(conversation));
        rig.settle();
        ASSERT_TRUE(user.press(conversation));
        ASSERT_TRUE(rig.settleUntil([&] { return !shown().empty(); }, 10));
        rig.key(Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !user.menuOpen(); }, 10));
        // Straight over to View (every other round by way of the window).
        if (round % 2 == 1) {
            QTest::mouseMove(rig.window(),
                             QPoint(rig.window()->width() / 2, rig.window()->height() / 2));
            rig.settle();
        }
        QTest::mouseMove(rig.window(), middle(view));
        rig.settle();
        ASSERT_TRUE(user.press(view));
        ASSERT_TRUE(rig.settleUntil([&] { return !shown().empty(); }, 10)) << "no menu opened";
        const std::vector<std::string> labels = shown();
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Command Palette"), labels.end());
        user.closeMenus();
        ASSERT_TRUE(rig.settleUntil([&] { return !user.menuOpen(); }, 10));
    }
}

// A menu closed with Escape while the pointer still rests on its title opens again on the next
// click on that title, as on the first: the menu bar used to take that click for one that closes
// the menu it still thought open, leaving the title lit over no menu at all.
TEST(MainWindow, AMenuClosedWithEscapeOpensAgainOnTheNextClickOnItsTitle) {
    MenuBarScene scene;
    ASSERT_TRUE(scene.opened);
    WindowRig& rig = scene.rig;
    windowtest::UserRoad& user = scene.user;
    auto title = [&](const std::string& text) { return scene.title(text); };
    auto shown = [&] { return scene.shown(); };
    auto opensWithItems = [&](const char* how) {
        SCOPED_TRACE(how);
        if (!rig.settleUntil([&] { return !shown().empty(); }, 10))
            return ADD_FAILURE() << "no menu opened", false;
        const std::vector<std::string> labels = shown();
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Command Palette"), labels.end());
        return true;
    };
    QQuickItem* view = title("View");
    ASSERT_NE(view, nullptr);
    const QPoint onTitle =
        view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The pointer comes to the title and rests there, as it does before a click.
        QTest::mouseMove(rig.window(), onTitle);
        rig.settle();
        ASSERT_TRUE(user.press(view));
        ASSERT_TRUE(opensWithItems("the first click"));
        rig.key(Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !user.menuOpen(); }, 10));
        ASSERT_TRUE(user.press(view));
        ASSERT_TRUE(opensWithItems("the click after Escape"));
        // A click on the open menu's title closes it, as before.
        ASSERT_TRUE(user.press(view));
        ASSERT_TRUE(rig.settleUntil([&] { return !user.menuOpen(); }, 10));
        // Escape, then the pointer goes elsewhere and comes back.
        ASSERT_TRUE(user.press(view));
        ASSERT_TRUE(opensWithItems("the click after a close by click"));
        rig.key(Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !user.menuOpen(); }, 10));
        QTest::mouseMove(rig.window(),
                         QPoint(rig.window()->width() / 2, rig.window()->height() / 2));
        rig.settle();
        QTest::mouseMove(rig.window(), onTitle);
        rig.settle();
        ASSERT_TRUE(user.press(view));
        ASSERT_TRUE(opensWithItems("the click after Escape and the pointer away and back"));
        rig.picture("window-menu-View-reopened.png");
        user.closeMenus();
        ASSERT_TRUE(rig.settleUntil([&] { return !user.menuOpen(); }, 10));
    }
}

TEST(MainWindow, OpensInsideTheScreenAndComesBackAtItsSizeAndMaximised) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    const QRect area = rig.window()->screen()->availableGeometry();
    EXPECT_EQ(rig.window()->size(), QSize(1320, 840));
    EXPECT_TRUE(area.contains(rig.window()->geometry())) << "the first launch fits the screen";

    // The user drags the window smaller; the next launch opens at that size.
    rig.window()->resize(1000, 700);
    auto remembered = [&](int width, int height) {
        return rig.models().defaults().number("window.main.width", 0) == width &&
               rig.models().defaults().number("window.main.height", 0) == height;
    };
    ASSERT_TRUE(rig.settleUntil([&] { return remembered(1000, 700); }, 10));
    // ... and where it was moved to.
    rig.window()->setPosition(area.x() + 70, area.y() + 50);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.models().defaults().number("window.main.x", -1) == area.x() + 70 &&
                   rig.models().defaults().number("window.main.y", -1) == area.y() + 50;
        },
        10));
    rig.close();
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.window()->size(), QSize(1000, 700));
    EXPECT_EQ(rig.window()->position(), QPoint(area.x() + 70, area.y() + 50));
    EXPECT_NE(rig.window()->visibility(), QWindow::Maximized);

    // Maximised at quit: maximised again, over the work area, the composer inside it; the
    // normal size is still the one the user chose.
    rig.window()->showMaximized();
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.window()->visibility() == QWindow::Maximized; }, 10));
    rig.settle(0.5);
    rig.close();
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.window()->visibility() == QWindow::Maximized; }, 10));
    EXPECT_TRUE(area.contains(rig.window()->geometry()));
    EXPECT_GE(rig.window()->height(), area.height() - 8);
    rig.fleet().activate({"studio", "p2"});
    rig.settle(0.2);
    QQuickItem* composer = rig.item("composer");
    ASSERT_TRUE(composer);
    EXPECT_LE(composer->mapToScene({0, composer->height()}).y(), rig.window()->height());
    rig.picture("window-maximized-restored.png");
    rig.window()->showNormal();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.window()->size() == QSize(1000, 700); }, 10));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !rig.models().defaults().boolean("window.main.maximized", true); }, 10));
    EXPECT_TRUE(remembered(1000, 700));
}

TEST(MainWindow, MarkdownLinksAreDrawnInTheThemesReadableLinkColour) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    // Drawn as the reply strip's preview draws a message: Markdown text on the window.
    QQmlComponent component(rig.engine());
    component.setData("import QtQuick\nText { textFormat: Text.MarkdownText; font.pixelSize: 48;"
                      " font.bold: true; text: \"[linklinklink](https://example.com)\" }",
                      QUrl());
    auto* text = qobject_cast<QQuickItem*>(component.create());
    ASSERT_TRUE(text) << component.errorString().toStdString();
    text->setParentItem(rig.window()->contentItem());
    text->setZ(1000);
    rig.settle(0.3);
    const QColor link = QGuiApplication::palette().color(QPalette::Link);
    EXPECT_NE(link, QColor(0, 0, 255));
    const QImage picture = rig.window()->grabWindow();
    int matching = 0;
    for (int y = 0; y < static_cast<int>(text->height()); ++y)
        for (int x = 0; x < static_cast<int>(text->width()); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - link.red()) + std::abs(pixel.green() - link.green()) +
                    std::abs(pixel.blue() - link.blue()) <
                12)
                ++matching;
        }
    EXPECT_GT(matching, 50) << "the link is drawn in " << link.name().toStdString();
    delete text;
}

TEST(MainWindow, ThePlanPanelShowsThePlanAndItsHeightIsKept) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    QQuickItem* row = rig.item("agent-p2");
    ASSERT_TRUE(row);
    rig.click(row);
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));
    QQuickItem* plan = rig.item("plan-panel");
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->isVisible());
    EXPECT_TRUE(rig.visibleText("Move the notes into SQLite"));
    rig.picture("window-plan.png");
    // The first choice answers to Ctrl+1 on the pane's first strip.
    rig.key(Qt::Key_1, Qt::ControlModifier);
    std::vector<Command> sent = unfinished(rig.fleet());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].action.as<CommandActions::Answer>()->request.choice, "Approve");
    rig.models().replies().setPlanHeight(350);
    EXPECT_EQ(UserDefaults(rig.models().defaults().path()).number("answerStrip.planHeight", 0),
              350);
}

TEST(MainWindow, TheComposerOffersCommandsTakesAttachmentsAndSends) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    // The files of a message are staged on the machine before it is sent; here the stand-in
    // stages each at once.
    using UploadResult = MessageSendState::UploadResult;
    MessagesController::sends(rig.fleet()).attachmentUploader =
        [](const std::vector<Attachment>& files, const AgentRef&, const std::string&,
           std::function<void(UploadResult)> done) {
            UploadResult result;
            for (const Attachment& file : files) {
                StagedAttachmentReference staged;
                staged.name = file.name;
                staged.type = file.type;
                staged.size = static_cast<std::int64_t>(file.byteCount());
                result.images.push_back(CommandImage::fromStaged(staged));
            }
            done(result);
        };
    // A pane with nothing open: the message becomes a prompt.
    const AgentRef pane{"studio", "p3"};
    rig.fleet().activate(pane);
    rig.settle();
    QQuickItem* editor = rig.item("composer-editor");
    ASSERT_TRUE(editor);
    rig.click(editor);

    // A slash word offers the agent's commands; Tab takes the highlighted one.
    rig.type("/comp");
    EXPECT_TRUE(rig.item("command-suggestions")->isVisible());
    EXPECT_TRUE(rig.item("suggestion-/compact"));
    rig.key(Qt::Key_Tab);
    EXPECT_EQ(rig.models().drafts().text(pane), "/compact ");
    EXPECT_FALSE(rig.item("command-suggestions")->isVisible());
    // Escape hides the list until the text changes.
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.type("/c");
    EXPECT_TRUE(rig.item("command-suggestions")->isVisible());
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(rig.item("command-suggestions")->isVisible());
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.key(Qt::Key_Backspace);

    // Typing, a line break, an attached file and a pasted picture.
    rig.type("Use SQLite");
    rig.key(Qt::Key_Return, Qt::ShiftModifier);
    rig.type("and keep backups");
    const std::string notes = rig.dir() + "/notes.txt";
    std::ofstream(notes) << "the schema";
    rig.models().composer().attachFiles({QUrl::fromLocalFile(QString::fromStdString(notes))});
    // Files are copied in the background; the thumbnail shows once the copy is made.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.item("thumbnail-notes.txt"); }, 10));
    windowtest::copyPicture(QSize(40, 30), QColor("#2f9e44"));
    rig.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.models().drafts().attachments(pane).size() == 2u; }, 10));
    EXPECT_EQ(rig.models().drafts().attachments(pane)[1].name, "image.png");
    EXPECT_EQ(rig.models().drafts().text(pane), "Use SQLite\nand keep backups");
    EXPECT_TRUE(rig.item("thumbnail-notes.txt"));
    rig.picture("window-composer.png");

    // Removing a thumbnail drops that attachment only.
    rig.click(rig.item("remove-notes.txt"));
    ASSERT_EQ(rig.models().drafts().attachments(pane).size(), 1u);

    // Return sends the draft with its picture through the message road: shown at once as a
    // pending message, the composer emptied.
    rig.key(Qt::Key_Return);
    rig.settle();
    ASSERT_EQ(rig.fleet().pendingMessages().at(pane).size(), 1u);
    std::vector<Command> sent = unfinished(rig.fleet());
    ASSERT_EQ(sent.size(), 1u);
    const auto* prompt = sent[0].action.as<CommandActions::Prompt>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text, "Use SQLite\nand keep backups");
    ASSERT_EQ(prompt->images.size(), 1u);
    EXPECT_EQ(prompt->images[0].type, "png");
    EXPECT_EQ(rig.models().drafts().text(pane), "");
    EXPECT_TRUE(rig.models().drafts().attachments(pane).empty());
    // An empty draft sends nothing.
    rig.key(Qt::Key_Return);
    EXPECT_EQ(unfinished(rig.fleet()).size(), 1u);
    // Up in the empty composer brings back the message not yet delivered.
    rig.key(Qt::Key_Up);
    EXPECT_EQ(rig.models().drafts().text(pane), "Use SQLite\nand keep backups");
}

TEST(MainWindow, TheComposersKeysRecallTheLastPromptAndSoundTheirCues) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    std::vector<std::string> cues;
    rig.fleet().cues.output = [&](std::string_view cue) { cues.emplace_back(cue); };
    ASSERT_TRUE(rig.open());
    const AgentRef pane{"studio", "p2"};
    Transcript said;
    said.entries.push_back(TranscriptEntry(EntryRole::user, "Run the migrations"));
    said.entries.push_back(TranscriptEntry(EntryRole::assistant, "Done: 3 applied."));
    rig.fleet().conversations.setTranscript(said, pane);
    rig.fleet().activate(pane);
    rig.settle();
    rig.click(rig.item("composer-editor"));
    // Nothing queued: Up in the empty composer brings back what the user last said.
    rig.key(Qt::Key_Up);
    EXPECT_EQ(rig.models().drafts().text(pane), "Run the migrations");
    EXPECT_EQ(rig.item("composer-editor")->property("text").toString(), "Run the migrations");
    // Up in a composer that holds text moves the caret as in any editor; nothing recalled.
    rig.type(" now");
    rig.key(Qt::Key_Up);
    EXPECT_EQ(rig.models().drafts().text(pane), "Run the migrations now");

    // Shift-Tab and Control-C go to the agent's pane with their cues; the draft stays.
    const std::size_t before = rig.fleet().outbox().entries.size();
    rig.key(Qt::Key_Backtab, Qt::ShiftModifier);
    rig.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(cues, (std::vector<std::string>{"select", "stop"}));
    std::vector<std::string> keys;
    for (std::size_t i = before; i < rig.fleet().outbox().entries.size(); ++i)
        if (const auto* input =
                rig.fleet().outbox().entries[i].command.action.as<CommandActions::Input>())
            for (const std::string& key : input->keys)
                keys.push_back(input->pane + " " + key);
    EXPECT_EQ(keys, (std::vector<std::string>{"p2 shift+tab", "p2 ctrl+c"}));
    EXPECT_EQ(rig.models().drafts().text(pane), "Run the migrations now");
}

TEST(MainWindow, DraftsSurviveARestartOfTheWindow) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    rig.fleet().activate({"studio", "p2"});
    rig.settle();
    rig.click(rig.item("composer-editor"));
    rig.type("half a thought");
    rig.close(); // the window goes, and the app quits: the drafts are written
    ASSERT_TRUE(rig.open());
    rig.fleet().activate({"studio", "p2"});
    rig.settle();
    auto* editor = rig.item("composer-editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->property("text").toString(), "half a thought");
}

TEST(MainWindow, TheLibraryInsertsAPromptAtTheComposersCaretOrIntoTheDraft) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    LibraryModel& library = rig.models().libraryModel();
    ASSERT_TRUE(library.save("", "Review", "Check the migration"));
    ASSERT_EQ(library.count(), 1);
    // Nowhere to insert: the notice says so and the sheet stays.
    EXPECT_FALSE(library.insert(0));
    EXPECT_EQ(rig.models().window().notice(), "Open an agent before inserting a saved prompt.");
    EXPECT_TRUE(rig.visibleText("Click to dismiss"));
    const AgentRef pane{"studio", "p1"};
    rig.fleet().activate(pane);
    rig.settle();
    ASSERT_TRUE(rig.fleet().prompts.composerInsertions.contains(pane));

    // The composer on screen takes the text in place of its selection, the caret after it.
    rig.click(rig.item("composer-editor"));
    rig.type("hello world");
    for (int i = 0; i < 5; ++i)
        rig.key(Qt::Key_Left, Qt::ShiftModifier);
    rig.models().window().setLibraryOpen(true);
    rig.settle();
    QQuickItem* insert = rig.itemWithText("Insert");
    ASSERT_TRUE(insert);
    rig.click(insert);
    EXPECT_EQ(rig.models().drafts().text(pane), "hello Check the migration");
    EXPECT_EQ(rig.item("composer-editor")->property("cursorPosition").toInt(), 25);
    EXPECT_FALSE(rig.models().window().libraryOpen());

    // With no composer of the pane registered, the prompt joins the draft as a paragraph.
    rig.fleet().prompts.composerInsertions.clear();
    rig.models().drafts().setText(pane, "first line");
    EXPECT_TRUE(library.insert(0));
    EXPECT_EQ(rig.models().drafts().text(pane), "first line\n\nCheck the migration");

    // Opened from a composer's own menu, the library inserts into that composer's pane, even
    // when the selection moved on meanwhile, and the composer takes the keyboard.
    rig.models().drafts().setText(pane, "");
    rig.fleet().activate(pane);
    rig.settle();
    // The paperclip's menu is on its right button (its click opens the file panel).
    QQuickItem* attach = rig.item("attach-menu");
    ASSERT_TRUE(attach);
    QTest::mouseClick(
        rig.window(), Qt::RightButton, Qt::NoModifier,
        attach->mapToScene(QPointF(attach->width() / 2, attach->height() / 2)).toPoint());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Library…"); }, 5));
    rig.click(rig.itemWithText("Library…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.models().window().libraryOpen(); }, 5));
    rig.fleet().show({"studio", "p2"});
    rig.settle();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Insert"); }, 5));
    rig.click(rig.itemWithText("Insert"));
    EXPECT_EQ(rig.models().drafts().text(pane), "Check the migration");
    EXPECT_EQ(rig.models().drafts().text({"studio", "p2"}), "");
    EXPECT_EQ(rig.fleet().inputRequest(), std::optional<AgentRef>(pane));
    // Closed, the library inserts into the selected pane again.
    EXPECT_FALSE(rig.fleet().prompts.libraryInsertTarget);
}

TEST(MainWindow, MachineHeadingsAndLooseSpacesAreDraggedToANewPlace) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    MachineSnapshot lab;
    lab.machine = "lab";
    lab.takenAt = std::chrono::system_clock::now();
    rig.addMachine(lab);
    ASSERT_TRUE(rig.open());
    rig.settle();

    // A heading dropped on another goes before it, and the order is remembered.
    rig.drag(rig.item("machine-heading-lab"), rig.item("machine-heading-studio"));
    EXPECT_EQ(rig.models().defaults().string("sidebar.machine_order"), "lab\nstudio");

    // A loose space dropped on another takes its place: the multiplexer is asked to move it,
    // and the list changes with the machine's next snapshot (here, the move's prediction).
    rig.drag(rig.item("space-w2"), rig.item("space-w1"));
    const Command& moved = rig.fleet().outbox().entries.back().command;
    const auto* request = moved.action.as<CommandActions::Panex>();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "workspace.move");
    EXPECT_EQ(*request->params.find("workspace_id"), JSON("w2"));
    EXPECT_EQ(*request->params.find("insert_index"), JSON(0));
    rig.picture("window-sidebar-moved.png");
}

TEST(MainWindow, TheExactPromptButtonOpensTheEditorAndSavesTheDraftIntoIt) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    const AgentRef pane{"studio", "p3"};
    rig.fleet().activate(pane);
    rig.settle();
    // An agent that cannot open the editor shows no button.
    EXPECT_FALSE(rig.visible("tolvan.editDraft"));
    EXPECT_FALSE(rig.visible("tolvan.saveDraft"));

    PromptController::mirror(rig.fleet()).exactReady.insert(pane);
    rig.models().composer().refresh();
    rig.settle();
    ASSERT_TRUE(rig.visible("tolvan.editDraft"));
    rig.click(rig.item("tolvan.editDraft"));
    EXPECT_TRUE(rig.fleet().prompts.startingExactEditors.contains(pane));
    EXPECT_TRUE(
        rig.fleet().outbox().entries.back().command.action.as<CommandActions::BeginPromptEditor>());
    EXPECT_FALSE(rig.item("tolvan.editDraft")->isEnabled());
    std::size_t commands = rig.fleet().outbox().entries.size();
    rig.click(rig.item("tolvan.editDraft"));
    EXPECT_EQ(rig.fleet().outbox().entries.size(), commands);
    // A machine that refuses to open the editor makes the button usable again.
    rig.fleet().commands.recordReply(
        CommandReply::failed(rig.fleet().outbox().entries.back().command.id, "no editor"),
        "studio");
    EXPECT_FALSE(rig.fleet().prompts.startingExactEditors.contains(pane));
    rig.models().composer().refresh();
    rig.settle();
    EXPECT_TRUE(rig.item("tolvan.editDraft")->isEnabled());

    // The editor opened: "Save draft" hands it the draft.
    rig.fleet().prompts.startingExactEditors.erase(pane);
    rig.fleet().prompts.exactPromptEditors[pane] = ExactPromptEditorSnapshot{.leaseID = "lease-1"};
    rig.models().composer().refresh();
    rig.settle();
    ASSERT_TRUE(rig.visible("tolvan.saveDraft"));
    EXPECT_FALSE(rig.visible("tolvan.editDraft"));
    rig.click(rig.item("composer-editor"));
    rig.type("exact words");
    rig.click(rig.item("tolvan.saveDraft"));
    // The draft is handed to the open editor, which completes with it.
    const auto* input =
        rig.fleet().outbox().entries.back().command.action.as<CommandActions::Input>();
    ASSERT_TRUE(input && input->edit);
    EXPECT_EQ(input->edit->to, "exact words");
    EXPECT_EQ(input->edit->leaseID, std::optional<std::string>("lease-1"));
    EXPECT_EQ(input->edit->finish, std::optional<bool>(true));
    EXPECT_FALSE(rig.fleet().prompts.exactPromptEditors.contains(pane));
}

TEST(MainWindow, TheMirrorLightsTheExactPromptButtonsAndTheSearchShowsWhatDaemonsFind) {
    WindowRig rig;
    apptest::ScriptedDaemon daemon(rig.dir() + "/studio.sock");
    daemon.grant = JSON::Object{{"commands", true}, {"exact_prompt_editor", true}};
    const JSON pushed = studio().encode();
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    std::mutex lock;
    JSON editorStatus = JSON::Object{{"configured", true}, {"ready", true}, {"active", JSON()}};
    daemon.onCall = [&](const JSON& request) -> JSON {
        std::string method(*request.stringMember("method"));
        const JSON* params = request.member("params");
        const auto* pane = params ? params->stringMember("pane") : nullptr;
        const auto* query = params ? params->stringMember("query") : nullptr;
        std::lock_guard<std::mutex> guard(lock);
        // Only the agent in p1 was started with the prompt editor.
        if (method == "editor.status")
            return pane && *pane == "p1" ? editorStatus : JSON::Object{{"configured", false}};
        if (method == "search" && query && *query == "storage")
            return JSON::Array{JSON::Object{{"pane", "p2"},
                                            {"title", "Storage talk"},
                                            {"snippet", "…the notes move into one file…"}},
                               JSON::Object{{"title", "no pane, skipped"}}};
        return JSON();
    };
    daemon.start();
    rig.fleet().holdLaunchJump();
    PromptController::mirror(rig.fleet()).pause = 0.05;
    rig.fleet().add("studio", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().machine("studio")->link && rig.fleet().machine("studio")->snapshot();
        },
        10));
    const AgentRef p1{"studio", "p1"};
    rig.fleet().activate(p1);
    rig.settle();
    EXPECT_FALSE(rig.visible("tolvan.editDraft"));

    // The running mirror finds the agent ready for its editor: "Edit draft" appears by itself.
    PromptController(rig.fleet()).startPromptMirror();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("tolvan.editDraft"); }, 10));
    // The queue with a question on a linked machine (the README's picture).
    rig.picture("window-question-linked.png");
    // The daemon reports p1's editor open (lease L1) with this text.
    auto editorHolds = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        editorStatus = JSON::Object{
            {"configured", true},
            {"ready", false},
            {"active",
             ExactPromptEditorSnapshot{.leaseID = "L1", .pane = "p1", .text = text}.encode()}};
    };
    // The editor opened from the terminal: "Save draft", and its text becomes the draft.
    editorHolds("from the editor");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("tolvan.saveDraft"); }, 10));
    EXPECT_FALSE(rig.visible("tolvan.editDraft"));
    EXPECT_EQ(rig.models().composer().text().toStdString(), "from the editor");
    // Typing in the composer goes to the open editor as an exact edit.
    rig.click(rig.item("composer-editor"));
    rig.key(Qt::Key_End);
    rig.type("!");
    const auto* edit =
        rig.fleet().outbox().entries.back().command.action.as<CommandActions::Input>();
    ASSERT_TRUE(edit && edit->edit);
    EXPECT_EQ(edit->edit->to, "from the editor!");
    EXPECT_EQ(edit->edit->leaseID, std::optional<std::string>("L1"));
    editorHolds("from the editor!");
    // Leaving the pane hands the editor the draft as its final text.
    rig.fleet().activate({"studio", "p2"});
    rig.settle();
    const auto* finish =
        rig.fleet().outbox().entries.back().command.action.as<CommandActions::Input>();
    ASSERT_TRUE(finish && finish->edit);
    EXPECT_EQ(finish->edit->finish, std::optional<bool>(true));
    EXPECT_EQ(finish->edit->to, "from the editor!");
    EXPECT_FALSE(rig.fleet().prompts.exactPromptEditors.contains(p1));
    PromptController(rig.fleet()).stopPromptMirror();

    // The search field: the fleet's own matches at once, then the daemon's conversation hit; a
    // click on it opens its pane and gives the sidebar back its tree.
    rig.click(rig.item("sidebar-search"));
    rig.type("storage");
    // (The composer of the activated pane keeps out of the field while the user types.)
    ASSERT_TRUE(rig.settleUntil([&] { return rig.item("hit-conversation-Storage talk"); }, 10))
        << rig.fleet().search();
    EXPECT_TRUE(rig.visibleText("…the notes move into one file…"));
    EXPECT_FALSE(rig.visibleText("no pane, skipped"));
    rig.picture("window-search.png");
    rig.click(rig.item("hit-conversation-Storage talk"));
    EXPECT_EQ(rig.fleet().search(), "");
    EXPECT_TRUE(SearchController::hits(rig.fleet()).empty());
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));
    EXPECT_TRUE(rig.visible("space-w1"));
    // A text that matches nothing says so.
    rig.click(rig.item("sidebar-search"));
    rig.type("zzz");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("No matches"); }, 10));
}

TEST(MainWindow, TheSetUpChecklistOpensOnABlockedCheckAndRunsItsFixes) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    SetupModel& setup = rig.models().setup();
    std::vector<SetupCheck> checks{
        {"panex", "panex installed", "/usr/bin/panex", "ok", "", ""},
        {"daemon", "Background daemon", "Starting.", "warning", "Check Again", ""}};
    int passes = 0, retries = 0;
    setup.checks = [&] {
        ++passes;
        return checks;
    };
    setup.retryStartup = [&] { ++retries; };

    // A pass that may open the sheet opens it only for a blocked check.
    setup.refresh(true);
    rig.settle();
    EXPECT_FALSE(rig.visible("setup-sheet"));
    checks.push_back(
        {"startup", "Could not start the hub", "panex did not start.", "blocked", "Try Again", ""});
    setup.refresh(true);
    rig.settle();
    ASSERT_TRUE(rig.visible("setup-sheet"));
    for (const char* shown : {"Set Up Tolvan", "panex installed", "/usr/bin/panex",
                              "Could not start the hub", "panex did not start."})
        EXPECT_TRUE(rig.visibleText(shown)) << shown;
    EXPECT_FALSE(rig.visible("setup-action-panex"));
    rig.picture("window-setup.png");

    // "Try Again" starts the hub again and checks anew; "Check Again" only checks.
    passes = 0;
    checks.pop_back();
    rig.click(rig.item("setup-action-startup"));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(passes, 1);
    rig.settle();
    EXPECT_FALSE(rig.visibleText("Could not start the hub"));
    rig.click(rig.item("setup-action-daemon"));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(passes, 2);

    // The instructions name this device and each check (in fixed phrases); "Done" closes the
    // sheet.
    rig.click(rig.item("copy-setup-instructions"));
    std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_NE(copied.find("Tolvan setup instructions"), std::string::npos) << copied;
    EXPECT_NE(copied.find("\n- [ok] panex installed: "), std::string::npos) << copied;
    EXPECT_NE(copied.find("\n- [warning] Background daemon: "), std::string::npos) << copied;
    rig.click(rig.item("setup-done"));
    EXPECT_FALSE(setup.showing());
    // The menu's and the tray's "Set Up Tolvan…" check first, then open it.
    setup.show();
    EXPECT_EQ(passes, 3);
    EXPECT_TRUE(setup.showing());

    // The multiplexer's rows come later, from their own thread; an integration's install that
    // fails says why under the list.
    std::vector<std::string> installed;
    setup.probes = [] {
        return std::vector<SetupCheck>{{"panex-integration-codex", "panex integration: Codex",
                                        "Not set up for codex.", "warning", "Install", "codex"}};
    };
    setup.install = [&](const SetupCheck& check,
                        std::function<void(std::optional<std::string>)> done) {
        installed.push_back(check.target);
        done("the multiplexer refused");
    };
    setup.checkAgain();
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visible("setup-action-panex-integration-codex"); }, 10));
    EXPECT_TRUE(rig.visibleText("panex installed"));
    rig.click(rig.item("setup-action-panex-integration-codex"));
    EXPECT_EQ(installed, std::vector<std::string>{"codex"});
    EXPECT_TRUE(
        rig.visibleText("Could not set up panex's Codex integration: the multiplexer refused"));
    rig.settle(0.2);
}

TEST(MainWindow, MenuKeysFindTheSearchFieldTheMessageBoxAndTheSpaces) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"studio", "p3"});
    rig.settle();
    rig.key(Qt::Key_F, Qt::ControlModifier);
    rig.type("web");
    EXPECT_EQ(rig.fleet().search(), "web");
    ASSERT_TRUE(rig.item("hit-space-website"));
    rig.click(rig.item("hit-space-website"));
    EXPECT_EQ(rig.fleet().selectedSpace(), "w2");
    rig.key(Qt::Key_L, Qt::ControlModifier);
    rig.type("hello");
    EXPECT_EQ(rig.models().composer().text().toStdString(), "hello");
    EXPECT_EQ(rig.fleet().search(), "");

    // Spaces by number and by step, in the fleet-wide order.
    const auto order = rig.fleet().spaceOrder();
    ASSERT_GE(order.size(), 2u);
    rig.key(Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(rig.fleet().selectedSpace(), order[0].second);
    rig.key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(rig.fleet().selectedSpace(), order[1].second);
    rig.key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(rig.fleet().selectedSpace(), order[0].second);

    // The conversation jumps are one request per key press, also from inside the message box,
    // and the jump to the user's message leaves the keyboard there.
    rig.fleet().show({"studio", "p3"});
    rig.settle();
    const long latest = rig.fleet().latestRequest();
    const long prompt = rig.fleet().promptRequest();
    rig.key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().latestRequest(), latest + 1);
    rig.key(Qt::Key_L, Qt::ControlModifier);
    rig.key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().latestRequest(), latest + 2);
    rig.key(Qt::Key_F, Qt::ControlModifier); // the keyboard leaves for the search field
    rig.key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().promptRequest(), prompt + 1);
    rig.type("!");
    EXPECT_EQ(rig.fleet().search(), "");
    EXPECT_TRUE(rig.models().composer().text().contains("!"))
        << rig.models().composer().text().toStdString();
}

TEST(MainWindow, TheKeyboardReachesResultsAgentsAndLeavesTheComposerWithTab) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    rig.fleet().show({"studio", "p1"});
    rig.settle();

    // Tab in the message box moves the keyboard on instead of typing a tab.
    QQuickItem* editor = rig.item("composer-editor");
    ASSERT_TRUE(editor);
    rig.click(editor);
    rig.type("hi");
    rig.key(Qt::Key_Tab);
    EXPECT_EQ(rig.models().composer().text().toStdString(), "hi");
    EXPECT_FALSE(editor->hasActiveFocus());
    // The composer's own buttons come next, each ringed while the keyboard is on it.
    QQuickItem* send = rig.item("send");
    ASSERT_TRUE(send);
    for (int i = 0; i < 4 && !send->hasActiveFocus(); ++i)
        rig.key(Qt::Key_Tab);
    EXPECT_TRUE(send->hasActiveFocus());
    QQuickItem* ring = rig.item("send-focus-ring");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    rig.picture("window-composer-send-focused.png");
    rig.click(editor);
    EXPECT_FALSE(ring->isVisible());

    // Search results: Down from the field lands on the first result, shown on the highlight;
    // the arrows move among results and Return opens the one the keyboard is on.
    rig.key(Qt::Key_F, Qt::ControlModifier);
    rig.type("a");
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.item("hit-agent-database") && rig.item("hit-agent-migrations"); }, 5));
    QQuickItem* list = rig.item("sidebar-list");
    ASSERT_TRUE(list);
    rig.key(Qt::Key_Down);
    EXPECT_TRUE(list->hasActiveFocus());
    const int first = list->property("currentIndex").toInt();
    ASSERT_GE(first, 0);
    rig.key(Qt::Key_Down);
    const int second = list->property("currentIndex").toInt();
    EXPECT_GT(second, first);
    rig.picture("window-search-keyboard.png");
    rig.key(Qt::Key_Up);
    EXPECT_EQ(list->property("currentIndex").toInt(), first);
    rig.key(Qt::Key_Down);
    const std::string opened = rig.models()
                                   .sidebar()
                                   .rows()[static_cast<std::size_t>(second)]
                                   .value("text")
                                   .toString()
                                   .toStdString();
    rig.key(Qt::Key_Return);
    EXPECT_EQ(rig.fleet().search(), "");
    ASSERT_TRUE(rig.fleet().selectedAgent() || rig.fleet().selectedSpace());
    EXPECT_TRUE(rig.fleet().selectedAgent()
                    ? rig.fleet().agent(*rig.fleet().selectedAgent())->title() == opened
                    : true)
        << opened;

    // The agents list takes the keyboard with Tab; the arrows move and Return opens.
    QQuickItem* agents = rig.item("agents-list");
    ASSERT_TRUE(agents && agents->isVisible());
    agents->forceActiveFocus(Qt::TabFocusReason);
    rig.settle();
    agents->setProperty("currentIndex", 0);
    rig.key(Qt::Key_Down);
    EXPECT_EQ(agents->property("currentIndex").toInt(), 1);
    rig.key(Qt::Key_Return);
    const int row = agents->property("currentIndex").toInt();
    const std::string pane = rig.models()
                                 .agents()
                                 .rows()[static_cast<std::size_t>(row)]
                                 .value("pane")
                                 .toString()
                                 .toStdString();
    ASSERT_TRUE(rig.fleet().selectedAgent());
    EXPECT_EQ(rig.fleet().selectedAgent()->pane, pane);
    EXPECT_TRUE(agents->property("activeFocusOnTab").toBool());

    // A choice under the pointer is hovered, and keeps the face its palette gives it: only a
    // press dims it.
    rig.fleet().show({"studio", "p1"});
    rig.settle();
    QQuickItem* choice = rig.item("choice-2");
    ASSERT_TRUE(choice);
    auto faceOf = [&] {
        const QImage shot = rig.window()->grabWindow();
        const double scale = double(shot.width()) / rig.window()->width();
        const QPointF at = choice->mapToScene(QPointF(choice->width() - 7, choice->height() / 2));
        return shot.pixelColor((at * scale).toPoint());
    };
    const QColor resting = faceOf();
    QTest::mouseMove(
        rig.window(),
        choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2)).toPoint());
    rig.settle();
    EXPECT_TRUE(choice->property("hovered").toBool());
    EXPECT_EQ(faceOf().name().toStdString(), resting.name().toStdString());
}

TEST(MainWindow, TheOverviewShowsEveryPaneOnOnePlaneAndAClickFocusesOne) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // The studio's spaces as tabs laid out by the multiplexer: two panes side by side in the
    // notes service, a pane above a shell in the website.
    MachineSnapshot snapshot = studio();
    snapshot.tabs = std::vector<PanexTab>{{"w1-t1", "w1", 1, "main", {}, 2},
                                          {"w2-t1", "w2", 1, "website", {}, 2}};
    TabLayout notes{"w1-t1", "w1", false, std::nullopt, {0, 0, 160, 44}, {}, std::nullopt};
    notes.panes = {{"p1", {0, 0, 80, 44}}, {"p2", {80, 0, 80, 44}}};
    TabLayout site{"w2-t1", "w2", false, std::nullopt, {0, 0, 120, 44}, {}, std::nullopt};
    site.panes = {{"p3", {0, 0, 120, 30}}, {"p4", {0, 30, 120, 14}}};
    snapshot.layouts = std::vector<TabLayout>{notes, site};
    for (PanexAgent& agent : snapshot.agents)
        agent.terminalTitle = "~/src/" + *agent.name + " $ cargo test";
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());

    rig.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rig.fleet().screen(), Screen::overview);
    ASSERT_TRUE(rig.visible("overview"));
    OverviewModel& model = rig.fleet().overview();
    EXPECT_GT(model.width(), 0);
    // Built one by one once the camera rests.
    ASSERT_TRUE(rig.settleUntil([&] { return model.built().size() == 4; }, 10));
    EXPECT_TRUE(rig.visibleText("\u2068notes-service\u2069  \u203a  \u2068main\u2069"));
    EXPECT_TRUE(rig.visibleText("website"));
    EXPECT_TRUE(rig.visibleText("migrations"));
    rig.picture("window-overview.png");

    // A click on the website's first pane focuses it at native size.
    QQuickItem* plane = rig.item("overview");
    const OverviewLayout::Pane pane = model.scene().placed.at("studio|p3");
    const OverviewLayout::Camera camera = model.camera();
    const QPointF point = plane->mapToScene(QPointF(camera.x + camera.zoom * pane.rect.midX(),
                                                    camera.y + camera.zoom * pane.rect.midY()));
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    rig.settle();
    EXPECT_EQ(model.focused(), "studio|p3");
    EXPECT_EQ(model.camera().zoom, 1);
    ASSERT_TRUE(rig.settleUntil([&] { return model.interactive(); }, 5));
    rig.picture("window-overview-focused.png");

    // Leaving the overview tears the built cards down.
    rig.key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(rig.visible("overview"));
    EXPECT_TRUE(rig.settleUntil([&] { return model.built().empty(); }, 5));
}

TEST(MainWindow, AnExcerptOpensOnAPageWithWhereItCameFrom) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    SavedLibraryProvenance source;
    source.sourceTitle = "Storage talk";
    source.machine = "studio";
    source.paneID = "p1";
    ASSERT_TRUE(rig.models().library()->saveExcerpt(
        "Why SQLite", "One file beside the service, backed up nightly.", source,
        {{"att-1", std::string("schema.sql"), std::nullopt, std::nullopt},
         {"att-2", std::nullopt, std::nullopt, std::nullopt}}));
    rig.models().libraryModel().refresh();
    rig.models().window().setLibraryOpen(true);
    rig.settle();
    EXPECT_FALSE(rig.visible("excerpt-page"));
    rig.click(rig.item("excerpt-link-Why SQLite"));
    ASSERT_TRUE(rig.visible("excerpt-page"));
    EXPECT_TRUE(rig.visibleText("Saved Excerpt"));
    for (const char* shown : {"Source:", "Storage talk", "Machine:", "Pane:", "p1",
                              "Attachment references", "schema.sql", "att-2"})
        EXPECT_TRUE(rig.visibleText(shown)) << shown;
    EXPECT_FALSE(rig.visibleText("Conversation:"));
    rig.picture("window-excerpt.png");
    rig.click(rig.itemWithText("‹ Library"));
    EXPECT_FALSE(rig.visible("excerpt-page"));
}

TEST(MainWindowEndToEnd, AnswersTheScriptedAgentThroughTheWindowOnce) {
    e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json"))}, 4, 1);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    auto question = [&] { return windowtest::entryOffering(rig.fleet(), "Postgres"); };
    ASSERT_TRUE(rig.settleUntil([&] { return question().has_value(); }, 90));
    const std::string pane = question()->ref().pane;

    // The user walks to the question with Ctrl+J and clicks the choice. A menu the daemon read
    // before the agent drew it whole is refused as changed; the user then clicks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        rig.key(Qt::Key_J, Qt::ControlModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Postgres") != nullptr; }, 10));
        EXPECT_EQ(rig.fleet().selectedAgent()->pane, pane);
        rig.click(rig.itemWithText("Postgres"));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().lastAnswer().has_value(); }, 60));
        if (rig.fleet().lastAnswer()->text == "Answered")
            break;
        ASSERT_TRUE(rig.settleUntil([&] { return question().has_value(); }, 30));
    }
    EXPECT_EQ(rig.fleet().lastAnswer()->text, "Answered");
    ASSERT_TRUE(rig.settleUntil([&] { return !question().has_value(); }, 30));
    EXPECT_FALSE(rig.visible("choice-1"));
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(pane), "\r"), 1u);
}

TEST(MainWindow, CtrlKOpensThePaletteWhoseFirstMatchReturnOpens) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    rig.key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(rig.fleet().paletteOpen());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-query"); }, 5));
    EXPECT_TRUE(rig.visibleText("Next needs you"));
    rig.type("site");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-row-1"); }, 5));
    EXPECT_FALSE(rig.visible("palette-row-2"));
    EXPECT_TRUE(rig.visibleText("Claude Code · studio · website · working"));
    EXPECT_TRUE(rig.visibleText("Space on studio"));
    rig.picture("window-palette.png");
    // Down and Up keep to the rows; Return opens the highlighted agent and closes the palette.
    rig.key(Qt::Key_Down);
    rig.key(Qt::Key_Down);
    rig.key(Qt::Key_Up);
    rig.key(Qt::Key_Return);
    EXPECT_FALSE(rig.fleet().paletteOpen());
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p3"}));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("palette-query"); }, 5));
    // Opened again it starts afresh; Escape closes it.
    rig.key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-query"); }, 5));
    EXPECT_TRUE(rig.visible("palette-row-5"));
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(rig.fleet().paletteOpen());

    // A multiplexer command opens its form in the palette; Escape steps back to the list.
    rig.key(Qt::Key_K, Qt::ControlModifier);
    rig.type("close pane");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-row-0"); }, 5));
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(PaletteController::paletteCommand(rig.fleet()));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-command-run"); }, 5));
    rig.picture("window-palette-command.png");
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(PaletteController::paletteCommand(rig.fleet()));
    EXPECT_TRUE(rig.fleet().paletteOpen());
    rig.key(Qt::Key_Escape);

    // A space in a repository opens the new-task form.
    MachineSnapshot git = studio();
    git.workspaces[0].worktree =
        panex::WorkspaceWorktreeInfo{"/src/notes", false, "k", "notes", "/src/notes"};
    rig.fleet().applySnapshot(git, "studio");
    PaletteController(rig.fleet()).openNewTask("studio", "w1");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-branch"); }, 5));
    rig.click(rig.item("new-task-start"));
    PaletteController::newTaskCommand(rig.fleet())->setBranch("");
    rig.click(rig.item("new-task-start"));
    EXPECT_TRUE(rig.visible("new-task-refused"));
    EXPECT_TRUE(rig.visibleText("Name the branch first."));
    rig.picture("window-new-task.png");
}

TEST(MainWindow, ThePrefixKeyAndAnActionKeyReachTheMachineAndTheHelpSheetListsTheKeys) {
    WindowRig rig;
    apptest::ScriptedDaemon daemon(rig.dir() + "/studio.sock");
    daemon.grant = JSON::Object{{"commands", true}};
    const JSON pushed = studio().encode();
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    // The popup pane's screen.
    daemon.onCall = [](const JSON& request) -> JSON {
        const auto* method = request.stringMember("method");
        return method && *method == "screen" ? JSON("  PID USER      %CPU COMMAND\n    1 root      "
                                                    " 0.0 init\n  812 dev        "
                                                    "3.1 node server.js\n")
                                             : JSON();
    };
    daemon.start();
    rig.fleet().holdLaunchJump();
    rig.fleet().add("studio", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(rig.open());
    ShortcutsModel& shortcuts = rig.models().shortcuts();
    shortcuts.installKeyMonitor();
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().machine("studio")->link && rig.fleet().machine("studio")->snapshot();
        },
        10));
    rig.fleet().show({"studio", "p3"});
    rig.settle();
    auto sent = [&](std::string_view method) {
        for (const JSON& line : daemon.received())
            if (line.serialized().find(method) != std::string::npos)
                return line.serialized();
        return std::string();
    };

    // The prefix shows its hint; the next key is the multiplexer's, not the composer's.
    rig.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(shortcuts.controller().prefixActive());
    rig.settle();
    EXPECT_TRUE(rig.visibleText("ctrl+b …"));
    rig.picture("window-shortcut-hint.png");
    rig.key(Qt::Key_V);
    EXPECT_FALSE(shortcuts.controller().prefixActive());
    ASSERT_TRUE(rig.settleUntil([&] { return !sent("pane.split").empty(); }, 10));
    EXPECT_NE(sent("pane.split").find(R"("target_pane_id":"p3")"), std::string::npos);
    EXPECT_EQ(rig.models().composer().text().toStdString(), "");

    // A key the map binds directly takes the place of the menu's (ctrl+l is the message box's).
    rig.models().shortcuts().controller().setKeymap(
        PanexKeymap(std::string_view("[keys]\ncycle_pane_next = \"ctrl+l\"\n")));
    rig.settle();
    rig.key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(rig.fleet().selectedAgent(), (AgentRef{"studio", "p4"}));
    rig.models().shortcuts().controller().setKeymap(PanexKeymap());

    // The prefix and "?" (shift and /) open the help sheet; Escape closes it.
    rig.key(Qt::Key_B, Qt::ControlModifier);
    rig.key(Qt::Key_Question, Qt::ShiftModifier);
    EXPECT_TRUE(shortcuts.showingHelp());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("shortcut-help"); }, 5));
    EXPECT_TRUE(rig.visibleText("MOVES TOLVAN"));
    EXPECT_TRUE(rig.visibleText("RUNS IN PANEX ON THE AGENT'S MACHINE"));
    EXPECT_TRUE(rig.visibleText("ctrl+b 1…9"));
    rig.picture("window-shortcut-help.png");
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(shortcuts.showingHelp());

    // Ctrl+V is the map's paste: it reaches the message box once, as a paste. Ctrl+L is the menu's
    // again now that the map no longer binds it.
    QGuiApplication::clipboard()->setText("pasted");
    rig.key(Qt::Key_L, Qt::ControlModifier);
    rig.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(rig.models().composer().text().toStdString(), "pasted");

    // A popup command's sheet: Done ends it and closes its tab on the machine.
    shortcuts.controller().setPopup(ShortcutPopup{{"studio", "p4"}, "t9", "Processes"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("shortcut-popup"); }, 5));
    EXPECT_TRUE(rig.visibleText("Processes"));
    // Its body is the live terminal of the popup's pane (what it shows and takes: the popup's
    // own window test, against a real pane).
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* terminal = rig.item("shortcut-popup-terminal");
            return terminal && terminal->isVisible() && terminal->property("pane") == "p4" &&
                   terminal->property("machine") == "studio";
        },
        10));
    rig.picture("window-shortcut-popup.png");
    rig.click(rig.item("shortcut-popup-done"));
    EXPECT_FALSE(shortcuts.controller().popup());
    ASSERT_TRUE(rig.settleUntil([&] { return !sent("tab.close").empty(); }, 10));
    EXPECT_NE(sent("tab.close").find(R"("tab_id":"t9")"), std::string::npos);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("shortcut-popup"); }, 5));
}

#endif
