// The new-task form in the real main window over a machine's daemon: opened from the palette's
// "New Task…" and from the space's menu, filled in by typing and started with Start. While the
// task runs, Start shows its progress as its label and the step line names the step; its outcome,
// done or refused, is scrolled to the top of the form, also below a long first prompt in the
// smallest window.

#ifdef TOLVAN_WITH_APP

#include "app/ScriptedDaemon.hpp"
#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/common/ui/AppWindow.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/palette/NewTaskSession.hpp"
#include "app/palette/PaletteController.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "panexkit/EventsTestFixtures.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace palette_window_test {
/// One machine with one agent whose turn has finished (PaletteWindowTest.cpp).
MachineSnapshot finishedTurn();
} // namespace palette_window_test

namespace newtaskwindow {

/// One machine whose space w1 is a git checkout, with one agent in it.
MachineSnapshot checkout() {
    MachineSnapshot snapshot = palette_window_test::finishedTurn();
    snapshot.workspaces[0].worktree =
        panex::WorkspaceWorktreeInfo{"/src/notes", false, "k", "notes", "/src/notes"};
    return snapshot;
}

/// The multiplexer behind the daemon: it can start claude and codex, makes worktrees (or refuses
/// to, once told), and holds the wait for a new agent until the test lets it go.
struct Multiplexer {
    std::mutex lock;
    std::condition_variable turned;
    bool refuseWorktrees = false;   // lock
    bool holdWait = true;           // lock
    bool waiting = false;           // lock
    std::vector<std::string> asked; // lock

    tolvan::JSON answer(const tolvan::JSON& request) {
        const tolvan::JSON id = request.member("id") ? *request.member("id") : tolvan::JSON();
        const auto* method = request.stringMember("method");
        const tolvan::JSON* params = request.member("params");
        const auto* passed = params ? params->stringMember("method") : nullptr;
        auto ok = [&](tolvan::JSON result) {
            return tolvan::JSON::object({{"id", id}, {"result", std::move(result)}});
        };
        if (!method || *method != "panex" || !passed)
            return ok(tolvan::JSON());
        const std::string asked_(*passed);
        std::unique_lock guard(lock);
        asked.push_back(asked_);
        if (asked_ == "server.agent_manifests")
            return ok(tolvan::JSON::object(
                {{"manifests", tolvan::JSON::Array{tolvan::JSON::object({{"agent", "codex"}}),
                                                   tolvan::JSON::object({{"agent", "claude"}})}}}));
        if (asked_ == "worktree.create") {
            if (refuseWorktrees)
                return tolvan::JSON::object(
                    {{"id", id},
                     {"error", tolvan::JSON::object({{"code", "worktree_exists"},
                                                     {"message", "a worktree for that branch "
                                                                 "already exists"}})}});
            std::string pane(panex::testing::kPane);
            pane.replace(pane.find("\"p1\""), 4, "\"p7\"");
            return ok(tolvan::JSON::parse(
                "{\"root_pane\":" + pane + ",\"tab\":" + std::string(panex::testing::kTab) +
                ",\"workspace\":" + std::string(panex::testing::kWorkspace) +
                ",\"worktree\":" + std::string(panex::testing::kWorktree) + "}"));
        }
        if (asked_ == "agent.wait") {
            waiting = true;
            turned.notify_all();
            turned.wait_for(guard, std::chrono::seconds(20), [&] { return !holdWait; });
            waiting = false;
        }
        return ok(tolvan::JSON::object({}));
    }
    void release() {
        std::lock_guard guard(lock);
        holdWait = false;
        turned.notify_all();
    }
    bool isWaiting() {
        std::lock_guard guard(lock);
        return waiting;
    }
};

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

/// Whether `item`'s top is at the top of the form's scrolling body, the form scrolled to it.
bool atTopOfTheForm(WindowRig& rig, QQuickItem* item) {
    QQuickItem* body = rig.item("new-task-content");
    if (!body || !item || !rig.visible(item->objectName().toStdString()))
        return false;
    return std::abs(sceneRect(item).top() - sceneRect(body).top()) < 20;
}

} // namespace newtaskwindow

TEST(NewTaskWindow, OpenedFromThePaletteAndTheSpaceMenuStartedWithStartItsOutcomeComesIntoView) {
    using namespace newtaskwindow;
    WindowRig rig;
    Multiplexer panex; // outlives the daemon's threads, which answer from it
    apptest::ScriptedDaemon daemon(rig.dir() + "/studio.sock");
    daemon.grant = JSON::Object{{"commands", true}};
    const JSON pushed = checkout().encode();
    daemon.onSubscribe = [pushed](apptest::ScriptedDaemon&, LineSocket& client) {
        client.writeJSON(apptest::snapshotEvent(pushed));
    };
    daemon.onRequest = [&panex](const JSON& request) { return panex.answer(request); };
    daemon.start();
    rig.fleet().holdLaunchJump();
    rig.fleet().add("studio", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const MachineState* m = rig.fleet().machine("studio");
            return m && m->link && m->snapshot() && rig.visible("space-w1");
        },
        20));
    rig.fleet().open(AgentRef{"studio", "p1"});
    rig.settle(0.2);
    UserRoad user(rig);

    // The palette's "New Task…" opens the form for the selected agent's space; the agent kinds
    // come from the machine, the first one chosen.
    rig.key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("palette-query"); }, 5));
    rig.type("New Task");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("New Task…"); }, 5));
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-branch"); }, 10));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-kind"); }, 20));
    EXPECT_EQ(rig.item("new-task-kind")->property("displayText").toString(), "Claude Code");
    // The way back is the chevron alone, in the accent colour, read "Back" to a screen reader.
    EXPECT_EQ(UserRoad::accessibleName(rig.item("new-task-back")), "Back");
    QQuickItem* chevron = rig.item("new-task-back-symbol");
    ASSERT_TRUE(chevron && chevron->isVisible());
    EXPECT_EQ(chevron->property("name").toString(), "chevron.left");
    EXPECT_EQ(chevron->property("color").value<QColor>(),
              QColor(rig.models().appWindow().theme().value("accent").toString()))
        << "in the accent colour";
    EXPECT_FALSE(windowtest::findItem(rig.item("new-task-back"), [](QQuickItem* shown) {
        return shown->isVisible() && shown->property("text").toString().contains("Back");
    })) << "no word beside the chevron";

    ASSERT_TRUE(user.press(rig.item("new-task-branch")));
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.type("notes-table");
    ASSERT_TRUE(user.press(rig.item("new-task-prompt")));
    rig.type("Add a notes table");
    ASSERT_TRUE(user.press(rig.item("new-task-start")));
    // Running: Start is its progress and cannot be pressed again; the step line says where it is.
    ASSERT_TRUE(rig.settleUntil([&] { return panex.isWaiting(); }, 20));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-start-progress"); }, 10));
    QQuickItem* start = rig.item("new-task-start");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(rig.visible("new-task-start-label"));
    EXPECT_EQ(textOf(rig.item("new-task-step")), "Waiting for it to be ready…");
    EXPECT_FALSE(rig.item("new-task-branch")->isEnabled());
    EXPECT_FALSE(rig.item("new-task-prompt")->isEnabled());
    rig.picture("window-new-task-running.png");
    panex.release();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-answer"); }, 20));
    EXPECT_TRUE(
        textOf(rig.item("new-task-answer")).endsWith(" on notes-table and sent your prompt."))
        << textOf(rig.item("new-task-answer")).toStdString();
    EXPECT_TRUE(rig.visible("new-task-start-label"));
    EXPECT_EQ(textOf(rig.item("new-task-start-label")), "Start");
    EXPECT_FALSE(rig.visible("new-task-start-progress"));
    EXPECT_FALSE(rig.visible("new-task-step"));
    EXPECT_TRUE(
        rig.settleUntil([&] { return atTopOfTheForm(rig, rig.item("new-task-outcome")); }, 10));
    rig.picture("window-new-task-done.png");
    {
        std::lock_guard guard(panex.lock);
        EXPECT_NE(std::find(panex.asked.begin(), panex.asked.end(), "agent.prompt"),
                  panex.asked.end());
    }
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("new-task-branch"); }, 10));
    rig.key(Qt::Key_Escape);
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.fleet().paletteOpen(); }, 10));

    // The space's menu opens it too. In the smallest window, a refusal after a long first prompt
    // is scrolled up to the top of the form, in view.
    rig.window()->resize(800, 600);
    {
        std::lock_guard guard(panex.lock);
        panex.refuseWorktrees = true;
    }
    user.openMenu(rig.item("space-w1"));
    ASSERT_TRUE(user.choose("New Task…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-prompt"); }, 10));
    ASSERT_TRUE(user.press(rig.item("new-task-prompt")));
    for (int line = 0; line < 12; ++line) {
        rig.type("Step " + std::to_string(line + 1) + " of the migration, with its checks");
        rig.key(Qt::Key_Return);
    }
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-kind"); }, 20));
    ASSERT_TRUE(user.press(rig.item("new-task-start")));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("new-task-refused"); }, 20));
    EXPECT_EQ(textOf(rig.item("new-task-refused-text")),
              "Creating the worktree: a worktree for that branch already exists");
    EXPECT_TRUE(
        rig.settleUntil([&] { return atTopOfTheForm(rig, rig.item("new-task-outcome")); }, 10))
        << sceneRect(rig.item("new-task-outcome")).top() << " vs "
        << sceneRect(rig.item("new-task-content")).top();
    EXPECT_TRUE(
        sceneRect(rig.item("palette-frame")).contains(sceneRect(rig.item("new-task-refused"))));
    rig.picture("window-new-task-refused-800x600.png");
}

#endif
