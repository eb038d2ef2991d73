// A tab of several panes answers from the selected pane's cell: the window's one reply area sits
// below that cell's rows (the pane view underneath is hidden, so no second composer is live), a
// click on another cell takes it there, and a choice clicked in the cell reaches the scripted
// agent once. Real mouse events on the real window over panex-sim and tolvand.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MachineState.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace {

/// The reply areas on screen.
std::vector<QQuickItem*> shownReplyAreas(WindowRig& rig) {
    std::vector<QQuickItem*> found;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (!item->isVisible())
            return true;
        if (item->objectName() == QStringLiteral("reply-area"))
            found.push_back(item);
        return false;
    });
    return found;
}

bool inside(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

/// The one reply area on screen lies in that pane's cell.
bool answersIn(WindowRig& rig, const std::string& pane) {
    const std::vector<QQuickItem*> areas = shownReplyAreas(rig);
    return areas.size() == 1 && inside(areas[0], rig.item("canvas-cell-" + pane));
}

/// The visible item showing exactly `text` inside the pane's cell.
QQuickItem* textInCell(WindowRig& rig, const std::string& pane, const QString& text) {
    QQuickItem* found = nullptr;
    windowtest::window_rig::collect(rig.item("canvas-cell-" + pane), [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        const QVariant value = item->property("text");
        if (value.isValid() && value.toString() == text)
            found = item;
        return found != nullptr;
    });
    return found;
}

} // namespace

TEST(CanvasCellAnswers, TheSelectedCellAnswersTheAgentOnce) {
    const std::string scenarios = std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/";
    e2e::System system({e2e::agentPane("asker", scenarios + "question.json"),
                        e2e::agentPane("worker", scenarios + "works-and-finishes.json"),
                        e2e::agentPane("helper", scenarios + "works-and-finishes.json")},
                       4, 3);
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.fleet().add(system.daemon().machine(), Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    auto question = [&] { return windowtest::entryOffering(rig.fleet(), "Postgres"); };
    ASSERT_TRUE(rig.settleUntil([&] { return question().has_value(); }, 90));
    const std::string asker = question()->ref().pane;
    std::vector<std::string> others;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            others.clear();
            MachineState* state = rig.fleet().machine(system.daemon().machine());
            if (!state || !state->snapshot() || !state->snapshot()->layouts)
                return false;
            for (const TabLayout& layout : *state->snapshot()->layouts)
                for (const UnitFrame& frame : layout.unitFrames())
                    if (frame.paneID != asker && rig.visible("canvas-cell-" + frame.paneID))
                        others.push_back(frame.paneID);
            return others.size() == 2 && rig.visible("canvas-cell-" + asker);
        },
        60));

    // A click on another cell's title selects that pane: the reply area is there, in no other
    // cell and not in the pane view under the canvas.
    rig.click(rig.item("canvas-title-" + others[0]));
    ASSERT_TRUE(rig.settleUntil([&] { return answersIn(rig, others[0]); }, 20))
        << shownReplyAreas(rig).size();
    EXPECT_FALSE(textInCell(rig, asker, "Postgres"));

    // The asker's cell, clicked, takes the reply area with the question's strip.
    rig.click(rig.item("canvas-title-" + asker));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return answersIn(rig, asker) && textInCell(rig, asker, "Postgres"); }, 20))
        << shownReplyAreas(rig).size();
    EXPECT_EQ(rig.fleet().selectedAgent()->pane, asker);
    struct Size {
        int width, height;
        const char* picture;
    };
    for (const Size& size : {Size{800, 600, "canvas-cell-answers-800x600.png"},
                             Size{2560, 1440, "canvas-cell-answers-2560x1440.png"}}) {
        rig.window()->resize(size.width, size.height);
        rig.settle(0.2);
        ASSERT_TRUE(answersIn(rig, asker)) << size.picture;
        // The composer stays inside the cell, below the strip.
        QQuickItem* cell = rig.item("canvas-cell-" + asker);
        QQuickItem* composer = shownReplyAreas(rig)[0]->findChild<QQuickItem*>("composer");
        ASSERT_TRUE(composer) << size.picture;
        const QRectF box = composer->mapRectToItem(cell, composer->boundingRect());
        EXPECT_GE(box.top(), 0) << size.picture;
        EXPECT_LE(box.bottom(), cell->height() + 0.5) << size.picture;
        rig.picture(size.picture);
    }

    // The choice clicked in the cell answers once. A menu the daemon read before the agent drew
    // it whole is refused as changed; the user then clicks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(rig.settleUntil([&] { return textInCell(rig, asker, "Postgres"); }, 20));
        rig.click(textInCell(rig, asker, "Postgres"));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.fleet().lastAnswer().has_value(); }, 60));
        if (rig.fleet().lastAnswer()->text == "Answered")
            break;
        ASSERT_TRUE(rig.settleUntil([&] { return question().has_value(); }, 30));
    }
    EXPECT_EQ(rig.fleet().lastAnswer()->text, "Answered");
    ASSERT_TRUE(rig.settleUntil([&] { return !question().has_value(); }, 30));
    EXPECT_FALSE(textInCell(rig, asker, "Postgres"));
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(asker), "\r"), 1u);
    EXPECT_EQ(shownReplyAreas(rig).size(), 1u);
}

#endif
