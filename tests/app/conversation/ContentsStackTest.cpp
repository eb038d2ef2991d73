// The conversation's stack of parts as Qt Quick items: children top to bottom with fixed gaps and
// the stack's width, each measured once per width while the children stay the same and again as
// soon as one changes (a stale height would leave parts overlapping); the fill that gives its
// content a size; and, in the real main window, the list's footer and the bottom area showing
// their parts in order without overlap.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ContentsViewRig.hpp"
#include "app/conversation/ConversationAgents.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <string>

namespace contentsstacktest {

using contentsview::ContentsWindow;

constexpr double gap = 8;

/// The shown children of `stack`, checked to lie top to bottom `spacing` apart from its top, each
/// as wide as the stack, the stack as tall as they are.
std::vector<QQuickItem*> checkedLayout(QQuickItem* stack, double spacing) {
    std::vector<QQuickItem*> shown;
    for (QQuickItem* child : stack->childItems())
        if (child->isVisible())
            shown.push_back(child);
    double y = 0;
    for (QQuickItem* child : shown) {
        EXPECT_DOUBLE_EQ(child->y(), y) << child->objectName().toStdString();
        EXPECT_DOUBLE_EQ(child->x(), 0);
        EXPECT_DOUBLE_EQ(child->width(), stack->width()) << child->objectName().toStdString();
        y += child->height() + spacing;
    }
    EXPECT_DOUBLE_EQ(stack->implicitHeight(), shown.empty() ? 0 : y - spacing);
    return shown;
}

const char* const stackScene = R"(
ConversationStack {
    objectName: "stack"
    width: 300
    spacing: 8
    Text {
        objectName: "wrapped"
        wrapMode: Text.Wrap
        text: "A part whose height depends on its width: the narrower the stack, the more lines."
    }
    Rectangle { objectName: "fixed"; height: 20; color: "steelblue" }
    Rectangle { objectName: "hidden"; height: 50; visible: false; color: "tomato" }
    Item { objectName: "last"; implicitHeight: 10 }
})";

TEST(ConversationStack, MeasuresEachChildOncePerWidthUntilTheChildrenChange) {
    ContentsWindow window(400, 300, "github-light", "import Tolvan.ConversationContents",
                          stackScene);
    ASSERT_TRUE(window.ok()) << window.errors().toStdString();
    QQuickItem* stack = window.item("stack");
    ASSERT_NE(stack, nullptr);
    const auto measured = [&] { return stack->property("measurements").toInt(); };
    ASSERT_EQ(measured(), 3); // the shown children, once each
    const double wide = window.item("wrapped")->height();
    EXPECT_EQ(checkedLayout(stack, gap).size(), 3u);

    struct Step {
        const char* what;
        std::function<void()> act;
        int measuredAgain;
        std::size_t shown;
    };
    const Step steps[] = {
        {"a new width", [&] { stack->setWidth(120); }, 3, 3},
        {"a width measured before", [&] { stack->setWidth(300); }, 0, 3},
        {"a layout asked for again", [&] { stack->polish(); }, 0, 3},
        {"a child that grew on its own",
         [&] {
             window.item("wrapped")->setProperty(
                 "text", "Longer now: a part that grows on its own is measured again, so the parts "
                         "below it move down instead of lying under it. And once more to be sure.");
         },
         3, 3},
        {"a child shown", [&] { window.item("hidden")->setVisible(true); }, 4, 4},
        {"a child taken out", [&] { window.item("fixed")->setParentItem(nullptr); }, 3, 3},
        {"the earlier width again, after the change", [&] { stack->setWidth(120); }, 3, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = measured();
        step.act();
        window.settle();
        EXPECT_EQ(measured() - before, step.measuredAgain);
        EXPECT_EQ(checkedLayout(stack, gap).size(), step.shown);
    }
    // The wrapped text at the narrow width is taller than at the wide one: the stack did measure
    // at each width rather than keep the first height.
    EXPECT_GT(window.item("wrapped")->height(), wide);
}

TEST(ConversationStack, WithoutChildrenItHasNoHeightAndOneChildHasNoGap) {
    ContentsWindow window(400, 300, "github-light", "import Tolvan.ConversationContents", R"(
Column {
    ConversationStack { objectName: "empty"; width: 200; spacing: 8 }
    ConversationStack { objectName: "one"; width: 200; spacing: 8; Item { implicitHeight: 30 } }
})");
    ASSERT_TRUE(window.ok()) << window.errors().toStdString();
    EXPECT_DOUBLE_EQ(window.item("empty")->implicitHeight(), 0);
    EXPECT_DOUBLE_EQ(window.item("one")->implicitHeight(), 30);
}

TEST(FillSpace, GivesItsContentItsSizeWhereTheParentGivesNone) {
    ContentsWindow window(400, 300, "github-light", "import Tolvan.ConversationContents", R"(
Item {
    width: 400; height: 300
    FillSpace { objectName: "free"; size: Qt.size(120, 40); Item { objectName: "freeChild" } }
    FillSpace {
        objectName: "given"; y: 100; width: 180; height: 60; size: Qt.size(120, 40)
        Item { objectName: "givenChild"; x: 7; y: 9 }
        Item { objectName: "secondChild" }
    }
})");
    ASSERT_TRUE(window.ok()) << window.errors().toStdString();
    struct Case {
        const char* child;
        QRectF frame;
    } cases[] = {{"freeChild", {0, 0, 120, 40}},
                 {"givenChild", {0, 0, 180, 60}},
                 {"secondChild", {0, 0, 180, 60}}};
    for (const Case& c : cases) {
        QQuickItem* child = window.item(c.child);
        ASSERT_NE(child, nullptr) << c.child;
        EXPECT_EQ(QRectF(child->position(), child->size()), c.frame) << c.child;
    }
    EXPECT_EQ(window.item("free")->size(), QSizeF(120, 40));
}

using windowtest::WindowRig;

tolvan::MachineSnapshot studio() {
    tolvan::MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    tolvan::PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "notes";
    space.number = 1;
    snapshot.workspaces = {space};
    snapshot.agents = {conversationtest::agentIn("p1", "database")};
    return snapshot;
}

/// The footer's and the bottom area's shown parts in the main window, in order, without overlap.
void expectStackedParts(WindowRig& rig) {
    QQuickItem* footer = rig.item("conversation-footer");
    ASSERT_NE(footer, nullptr);
    const double unit = footer->property("spacing").toDouble();
    ASSERT_GT(unit, 0);
    const std::vector<QQuickItem*> parts = checkedLayout(footer, unit);
    // The gap above, the load status, its retry, the queued message, the activity row and the
    // bottom marker.
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[1]->objectName(), "conversation-load-status");
    EXPECT_EQ(parts[2]->objectName(), "conversation-retry");
    EXPECT_EQ(parts[3]->objectName(), "conversation-queued");
    EXPECT_EQ(parts[4]->objectName(), "conversation-activity");
    for (std::size_t k = 1; k < 5; ++k)
        EXPECT_GT(parts[k]->height(), 0) << parts[k]->objectName().toStdString();
    EXPECT_TRUE(rig.visibleText("also rename the table"));
    // The retry button keeps its own width, centred in the stack's.
    QQuickItem* button = parts[2]->childItems().value(0);
    ASSERT_NE(button, nullptr);
    EXPECT_LT(button->width(), parts[2]->width() / 2);
    EXPECT_NEAR(button->x() + button->width() / 2, parts[2]->width() / 2, 1);

    QQuickItem* bottom = rig.item("conversation-bottom");
    ASSERT_NE(bottom, nullptr);
    const std::vector<QQuickItem*> below =
        checkedLayout(bottom, bottom->property("spacing").toDouble());
    ASSERT_EQ(below.size(), 1u); // the reply area
    EXPECT_GT(below[0]->height(), 0);
    // The bottom area sits on the window's bottom edge inside its margins, under the rows.
    QQuickItem* rows = rig.item("conversation-rows");
    EXPECT_LE(rows->mapToScene({0, rows->height()}).y(), bottom->mapToScene({0, 0}).y() + 0.5);
}

TEST(ConversationStackWindow, TheFooterAndTheBottomAreaShowTheirPartsInOrderWithoutOverlap) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    rig.click(rig.item("agent-p1"));
    const tolvan::AgentRef own{"studio", "p1"};
    ASSERT_EQ(rig.fleet().selectedAgent(), own);
    // The machine is offline: the conversation could not load (the footer offers to retry)
    // while its agent works, and a message waits in the queue under the rows.
    rig.fleet().pending.add("m1", "also rename the table", {}, own);
    tolvan::CommandReply reply;
    reply.id = "m1";
    reply.status = tolvan::CommandReply::Status::queued;
    rig.fleet().pending.replied(reply, own, std::nullopt, {});
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("conversation-activity") && rig.visible("conversation-retry"); },
        10));
    // Dark and light, at the smallest window and a large one, the parts keep their order and do
    // not overlap.
    for (const char* theme : {"github-dark", "github-light"})
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            SCOPED_TRACE(std::string(theme) + " " + std::to_string(size.width()));
            rig.models().settings().save("appearance.theme", theme);
            rig.window()->resize(size);
            rig.settle(0.2);
            rig.picture("conversation-stacked-parts-" + std::string(theme) + "-" +
                        std::to_string(size.width()) + ".png");
            expectStackedParts(rig);
        }
}

} // namespace contentsstacktest

#endif
