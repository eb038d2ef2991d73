// The command palette over the real main window: opened with Ctrl+K over a finished turn whose
// follow-up chips show, it dims what lies behind it and keeps clear of the chips, from the
// smallest window the app supports to a wide screen.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/palette/PaletteController.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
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
