// The command palette over the real main window: opened with Ctrl+K over a finished turn whose
// follow-up chips show, it dims what lies behind it and keeps clear of the chips, from the
// smallest window the app supports to a wide screen.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/palette/PaletteController.hpp"
#include "app/palette/PanexCommandSession.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>
#include <mutex>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace palette_window_test {

/// One machine with one agent whose turn has finished: its reply strip shows the follow-up row.
MachineSnapshot finishedTurn() {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "notes";
    space.number = 1;
    snapshot.workspaces = {space};
    PanexAgent agent;
    agent.paneID = "p1";
    agent.workspaceID = "w1";
    agent.tabID = "w1-t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus::Case::done;
    agent.name = "fixer";
    agent.cwd = "/src/fixer";
    snapshot.agents = {agent};
    AttentionItem item;
    item.kind = AttentionKind::finished;
    item.fingerprint = {"studio", "p1", 9, AttentionKind::finished, "f1"};
    item.card.machine = "studio";
    item.card.paneID = "p1";
    item.card.title = "Fix the flaky test";
    item.card.status = panex::AgentStatus::Case::done;
    item.card.lastMessage = "The test now waits on a deadline; all three timeout tests pass.";
    item.waitingSince = std::chrono::system_clock::now() - std::chrono::minutes(2);
    snapshot.queue = {item};
    return snapshot;
}

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// The mean brightness (0 to 255) of a window's picture inside a rectangle of it.
double brightness(const QImage& image, const QRect& area) {
    double sum = 0;
    long count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            sum += 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
            ++count;
        }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

/// Opens the palette with Ctrl+K, types `query` and opens the first entry with Return: the
/// multiplexer command form of that title; false when the form did not show.
bool openForm(WindowRig& rig, const std::string& query, const std::string& title) {
    rig.key(Qt::Key_K, Qt::ControlModifier);
    if (!rig.settleUntil([&] { return rig.visible("palette-query"); }, 5))
        return false;
    rig.type(query);
    if (!rig.settleUntil([&] { return rig.itemWithText(title) != nullptr; }, 5))
        return false;
    rig.key(Qt::Key_Return);
    return rig.settleUntil([&] { return rig.visible("panex-command-run"); }, 5) &&
           rig.itemWithText(title) != nullptr;
}

std::string textOf(QQuickItem* item) {
    return item ? item->property("text").toString().toStdString() : std::string("(none)");
}

/// The field's value as the form's session holds it; empty when it holds none.
std::string held(WindowRig& rig, const std::string& name) {
    const auto& session = PaletteController::paletteCommand(rig.fleet());
    if (!session)
        return "(no form)";
    auto found = session->values().find(name);
    return found == session->values().end() ? std::string() : found->second;
}

} // namespace palette_window_test

using namespace palette_window_test;

TEST(PaletteWindow, DimsTheWindowAndKeepsClearOfTheFollowUpChips) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(finishedTurn());
    ASSERT_TRUE(rig.open());
    rig.fleet().open(AgentRef{"studio", "p1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("follow-up-row"); }, 10));

    struct Size {
        int width, height;
        const char* picture;
    };
    for (const Size& size : {Size{800, 600, "window-palette-800x600.png"},
                             Size{1320, 840, "window-palette-1320x840.png"},
                             Size{2560, 1440, "window-palette-2560x1440.png"}}) {
        SCOPED_TRACE(size.picture);
        rig.window()->resize(size.width, size.height);
        rig.settle(0.2);
        ASSERT_TRUE(rig.visible("follow-up-row"));
        QQuickItem* chips = rig.item("follow-up-row");
        QQuickItem* sidebar = rig.item("sidebar-search");
        ASSERT_TRUE(chips && sidebar);
        const QRectF chipsAt = sceneRect(chips);
        // A patch of the sidebar under the search field, which the palette never covers.
        const QRectF search = sceneRect(sidebar);
        const QRect patch(static_cast<int>(search.left()) + 4,
                          static_cast<int>(search.bottom()) + 60, 40, 40);
        const QImage before = rig.window()->grabWindow();

        rig.key(Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-query"); }, 5));
        rig.settle(0.4); // the backdrop's fade
        QQuickItem* palette = rig.item("palette-frame");
        ASSERT_TRUE(palette);
        const QRectF paletteAt = sceneRect(palette);
        EXPECT_FALSE(paletteAt.intersects(chipsAt))
            << "palette " << paletteAt.top() << "–" << paletteAt.bottom() << ", chips "
            << chipsAt.top() << "–" << chipsAt.bottom();
        EXPECT_GE(paletteAt.top(), 0);
        EXPECT_LE(paletteAt.right(), size.width);
        // The palette keeps room for its rows on the smallest window too.
        EXPECT_GE(paletteAt.height(), 220);
        const QImage after = rig.window()->grabWindow();
        ASSERT_FALSE(paletteAt.intersects(QRectF(patch)));
        EXPECT_LT(brightness(after, patch), brightness(before, patch) * 0.75 + 0.5)
            << "before " << brightness(before, patch) << ", after " << brightness(after, patch);
        rig.picture(size.picture);

        rig.key(Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("palette-query"); }, 5));
        EXPECT_FALSE(rig.fleet().paletteOpen());
    }

    // The new-task form in the smallest window: its start button and first field in view,
    // still clear of the chips.
    rig.window()->resize(800, 600);
    MachineSnapshot git = finishedTurn();
    git.workspaces[0].worktree =
        panex::WorkspaceWorktreeInfo{"/src/notes", false, "k", "notes", "/src/notes"};
    rig.fleet().applySnapshot(git, "studio");
    PaletteController(rig.fleet()).openNewTask("studio", "w1");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-branch"); }, 5));
    QQuickItem* start = rig.item("new-task-start");
    ASSERT_TRUE(start && rig.item("palette-frame"));
    EXPECT_TRUE(sceneRect(rig.item("palette-frame")).contains(sceneRect(start)));
    EXPECT_FALSE(
        sceneRect(rig.item("palette-frame")).intersects(sceneRect(rig.item("follow-up-row"))));
    rig.picture("window-new-task-800x600.png");
}

#endif

#ifdef TOLVAN_WITH_APP

TEST(PaletteWindow, AWholeWordTypedIntoACommandFieldStaysInTheFieldWithTheFocus) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(finishedTurn());
    ASSERT_TRUE(rig.open());
    rig.fleet().open(AgentRef{"studio", "p1"});
    rig.settle(0.2);
    ASSERT_TRUE(openForm(rig, "New space", "New space"));
    EXPECT_TRUE(rig.visibleText("panex on studio · workspace.create"));

    UserRoad user(rig);
    QQuickItem* label = rig.item("panex-command-field-label");
    ASSERT_TRUE(user.press(label));
    rig.type("release notes");
    rig.settle(0.1);
    // Every key lands in the field the user is typing into, which keeps the keyboard.
    EXPECT_EQ(textOf(rig.item("panex-command-field-label")), "release notes");
    EXPECT_EQ(held(rig, "label"), "release notes");
    EXPECT_EQ(user.focusedName(), "panex-command-field-label");
    // Tab walks on to the next field, which takes a whole word as well.
    ASSERT_TRUE(user.tabTo("panex-command-field-source_workspace_id", 4));
    rig.type("w1");
    rig.settle(0.1);
    EXPECT_EQ(held(rig, "source_workspace_id"), "w1");
    EXPECT_EQ(held(rig, "label"), "release notes");
    EXPECT_EQ(user.focusedName(), "panex-command-field-source_workspace_id");
    // An optional field left empty says panex picks.
    EXPECT_EQ(rig.item("panex-command-field-cwd")->property("placeholderText").toString(),
              "panex's choice");
    rig.picture("window-panex-command-new-space.png");
}

TEST(PaletteWindow, ACommandFormOffersAControlPerKindAndScrollsToTheAnswerOfARun) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(finishedTurn());
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    rig.fleet().open(AgentRef{"studio", "p1"});
    rig.settle(0.2);
    const std::string configPath = rig.fleet().config().path;
    UserRoad user(rig);
    for (const char* theme : {"github-dark", "github-light"}) {
        SCOPED_TRACE(theme);
        std::ofstream(configPath) << "[appearance]\ntheme = \"" << theme << "\"\n";
        rig.fleet().setConfig(TolvanConfig(configPath));
        rig.settle(0.2);
        ASSERT_TRUE(openForm(rig, "Split a pane", "Split a pane"));

        // A required choice: a picker of the directions without "panex's choice", marked needed.
        QQuickItem* direction = rig.item("panex-command-field-direction");
        ASSERT_TRUE(direction);
        EXPECT_TRUE(direction->inherits("QQuickComboBox"));
        const QColor accent = rig.item("panex-command-run")->property("tint").value<QColor>();
        EXPECT_FALSE(accent.redF() > accent.greenF() + 0.2 && accent.redF() > accent.blueF() + 0.2)
            << "a split asks for no confirmation: " << accent.name().toStdString();
        ASSERT_TRUE(user.press(direction));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.itemWithText("right") != nullptr; }, 5));
        const int entries = direction->property("count").toInt();
        EXPECT_GT(entries, 1);
        for (int i = 0; i < entries; ++i) {
            QString entry;
            QMetaObject::invokeMethod(direction, "textAt", Q_RETURN_ARG(QString, entry),
                                      Q_ARG(int, i));
            EXPECT_NE(entry, "panex's choice") << i;
        }
        ASSERT_TRUE(user.press(rig.itemWithText("right")));
        rig.settle(0.1);
        EXPECT_EQ(held(rig, "direction"), "right");
        EXPECT_TRUE(rig.itemWithText("needed"));

        // A toggle writes "true" and "false".
        // The fields below come into view as Tab reaches them.
        QQuickItem* focus = rig.item("panex-command-field-focus");
        ASSERT_TRUE(focus);
        EXPECT_FALSE(focus->property("checked").toBool());
        ASSERT_TRUE(user.tabTo("panex-command-field-focus", 12));
        rig.settle(0.1);
        ASSERT_TRUE(user.press(focus));
        rig.settle(0.1);
        EXPECT_EQ(held(rig, "focus"), "true");
        EXPECT_TRUE(focus->property("checked").toBool());

        // JSON is edited over several lines in the monospaced font.
        QQuickItem* env = rig.item("panex-command-field-env");
        ASSERT_TRUE(env);
        EXPECT_TRUE(env->inherits("QQuickTextArea"));
        EXPECT_GE(env->height(), 90);
        rig.key(Qt::Key_Tab, Qt::ShiftModifier);
        rig.settle(0.1);
        ASSERT_EQ(user.focusedName(), "panex-command-field-env");
        ASSERT_TRUE(user.press(env));
        rig.key(Qt::Key_End, Qt::ControlModifier);
        rig.key(Qt::Key_Return);
        rig.type("\"A\": \"1\"");
        rig.settle(0.1);
        EXPECT_NE(held(rig, "env").find('\n'), std::string::npos) << held(rig, "env");
        EXPECT_NE(held(rig, "env").find("\"A\": \"1\""), std::string::npos);
        EXPECT_EQ(user.focusedName(), "panex-command-field-env");
        EXPECT_EQ(rig.item("panex-command-field-ratio")->property("placeholderText").toString(),
                  "panex's choice");
        rig.picture(std::string("window-panex-command-split-") + theme + ".png");

        // Ctrl+Return runs it; the machine is offline, and the refusal is scrolled into view at
        // the top of the form's content.
        rig.key(Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-command-refused"); }, 10));
        EXPECT_TRUE(rig.itemWithText("studio is not connected"));
        QQuickItem* content = rig.item("panex-command-content");
        QQuickItem* answer = rig.item("panex-command-answer-section");
        ASSERT_TRUE(content && answer);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                const double top = answer->mapToItem(content, QPointF(0, 0)).y();
                return top > -2 && top < 30;
            },
            5))
            << answer->mapToItem(content, QPointF(0, 0)).y() << " in " << content->height()
            << " contentY "
            << content->property("contentItem")
                   .value<QQuickItem*>()
                   ->property("contentY")
                   .toDouble()
            << " of "
            << content->property("contentItem")
                   .value<QQuickItem*>()
                   ->property("contentHeight")
                   .toDouble();
        rig.picture(std::string("window-panex-command-refused-") + theme + ".png");
        rig.key(Qt::Key_Escape);
        rig.key(Qt::Key_Escape);
        ASSERT_TRUE(rig.settleUntil([&] { return !rig.fleet().paletteOpen(); }, 5));
    }
}

// The control socket opens a form by its method, fills its fields and runs it through the form's
// session, not through the window: the form on screen shows each step as it happens.
TEST(PaletteWindow, AFormTheControlSocketFillsAndRunsShowsEachStepInTheWindow) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(finishedTurn());
    ASSERT_TRUE(rig.open());
    rig.fleet().open(AgentRef{"studio", "p1"});
    rig.settle(0.2);
    std::shared_ptr<PanexCommandSession> session =
        PaletteController(rig.fleet()).openPanexCommand("pane.close");
    ASSERT_TRUE(session);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-command-run"); }, 5));
    EXPECT_TRUE(rig.visibleText("panex on studio · pane.close"));

    // A field filled from outside shows its text.
    session->set("pane_id", "studio-9");
    EXPECT_TRUE(rig.settleUntil(
        [&] { return textOf(rig.item("panex-command-field-pane_id")) == "studio-9"; }, 5))
        << textOf(rig.item("panex-command-field-pane_id"));
    // A run asked for from outside arms the confirmation the command needs, in the window too.
    session->submit(rig.fleet());
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("panex-command-confirm-note"); }, 5));
    EXPECT_EQ(textOf(rig.item("panex-command-run")), "Confirm");
    // And a field filled from outside withdraws it there as well.
    session->set("pane_id", "studio-8");
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("panex-command-confirm-note"); }, 5));
    EXPECT_EQ(textOf(rig.item("panex-command-run")), "Run");
    EXPECT_EQ(textOf(rig.item("panex-command-field-pane_id")), "studio-8");
    rig.picture("window-panex-command-from-outside.png");
}

TEST(PaletteWindow, ACommandThatNeedsConfirmingAsksInRedUntilTheNextKey) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(finishedTurn());
    ASSERT_TRUE(rig.open());
    rig.fleet().open(AgentRef{"studio", "p1"});
    rig.settle(0.2);
    ASSERT_TRUE(openForm(rig, "Close a pane", "Close a pane"));
    UserRoad user(rig);
    QQuickItem* run = rig.item("panex-command-run");
    ASSERT_TRUE(run);
    // Red, where a command that asks for nothing takes the accent.
    const QColor tint = run->property("tint").value<QColor>();
    EXPECT_GT(tint.redF(), tint.greenF() + 0.2) << tint.name().toStdString();
    EXPECT_GT(tint.redF(), tint.blueF() + 0.2) << tint.name().toStdString();
    EXPECT_EQ(textOf(run), "Run");
    EXPECT_FALSE(rig.visible("panex-command-confirm-note"));

    ASSERT_TRUE(user.press(run));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-command-confirm-note"); }, 5));
    EXPECT_EQ(textOf(run), "Confirm");
    EXPECT_EQ(textOf(rig.item("panex-command-confirm-note")),
              "Press Confirm to close a pane on studio. This can't be undone from Tolvan.");
    rig.picture("window-panex-command-confirm.png");

    // One key in a field withdraws the confirmation.
    ASSERT_TRUE(user.press(rig.item("panex-command-field-pane_id")));
    rig.key(Qt::Key_End);
    rig.type("9");
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("panex-command-confirm-note"); }, 5));
    EXPECT_EQ(textOf(run), "Run");
    EXPECT_EQ(held(rig, "pane_id"), "p19");
    EXPECT_EQ(user.focusedName(), "panex-command-field-pane_id");

    // A command that takes nothing says so.
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-query"); }, 5));
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(openForm(rig, "Stop panex", "Stop panex"));
    EXPECT_TRUE(rig.visibleText("Nothing to fill in."));
}

#endif

#ifdef TOLVAN_WITH_APP

TEST(PaletteWindow, ARunSendsTheTypedFieldsThroughTheMachinesDaemonAndShowsDone) {
    WindowRig rig;
    apptest::ScriptedDaemon daemon(rig.dir() + "/studio.sock");
    daemon.grant = JSON::Object{{"commands", true}};
    const JSON pushed = finishedTurn().encode();
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    std::mutex lock;
    std::vector<JSON> passed; // lock
    daemon.onCall = [&](const JSON& request) -> JSON {
        const auto* method = request.stringMember("method");
        if (!method || *method != "panex")
            return JSON();
        const JSON* params = request.member("params");
        const auto* asked = params ? params->stringMember("method") : nullptr;
        if (!asked || *asked != "workspace.create")
            return JSON();
        std::lock_guard guard(lock);
        passed.push_back(*params);
        return JSON::Object{{"type", "ok"}};
    };
    daemon.start();
    rig.fleet().holdLaunchJump();
    rig.fleet().add("studio", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const MachineState* m = rig.fleet().machine("studio");
            return m && m->link && m->snapshot();
        },
        20));
    rig.fleet().open(AgentRef{"studio", "p1"});
    rig.settle(0.2);
    ASSERT_TRUE(openForm(rig, "New space", "New space"));
    UserRoad user(rig);
    ASSERT_TRUE(user.press(rig.item("panex-command-field-label")));
    rig.type("release notes");
    rig.key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("panex-command-answer"); }, 20));
    EXPECT_EQ(textOf(rig.item("panex-command-answer")), "Done.");
    EXPECT_FALSE(rig.visible("panex-command-refused"));
    std::lock_guard guard(lock);
    ASSERT_EQ(passed.size(), 1u);
    const JSON* params = passed[0].member("params");
    ASSERT_TRUE(params);
    EXPECT_EQ(params->stringMember("label") ? *params->stringMember("label") : "(none)",
              "release notes")
        << params->serialized();
    // The selected agent's folder came filled in; an optional field left empty is left to panex.
    EXPECT_EQ(params->stringMember("cwd") ? *params->stringMember("cwd") : "(none)", "/src/fixer");
    EXPECT_EQ(params->member("focus"), nullptr) << params->serialized();
}

#endif
