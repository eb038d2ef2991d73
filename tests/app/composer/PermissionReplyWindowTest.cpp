// A message typed while the agent asks for permission, in the main window against the real system
// (panex-sim's scripted Claude Code agent and tolvand): the composer says before Return that the
// message turns the request down, and once sent the step the agent asked to run reads as
// declined, not as run.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::WindowRig;

TEST(MainWindowEndToEnd, AMessageTypedAtAPermissionSaysItDeclinesAndTheStepReadsDeclined) {
    WindowRig rig;
    e2e::System system(
        {e2e::agentPane("cleaner", std::string(TOLVAN_SOURCE_DIR) +
                                       "/tools/panex-sim/scenarios/permission.json")},
        4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil(
        [&] { return windowtest::entryOffering(rig.fleet(), "Yes").has_value(); }, 90));
    const std::string pane = windowtest::entryOffering(rig.fleet(), "Yes")->ref().pane;
    rig.fleet().show({machine, pane});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30));
    rig.settle(0.3);

    // Before a key is typed, the empty box says what typing does while the request waits.
    QQuickItem* editor = rig.item("composer-editor");
    EXPECT_EQ(editor->property("placeholderText").toString().toStdString(),
              "Tell Claude Code what to do instead…");
    // While the message is written, the line under the box says what Return will do with it.
    rig.click(editor);
    rig.type("yes, go ahead");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-send-hint"); }, 10));
    EXPECT_EQ(rig.item("composer-send-hint")->property("text").toString().toStdString(),
              "Return answers No to the request to run Bash and sends this message instead");
    rig.picture("window-permission-typed.png");
    rig.key(Qt::Key_Return);

    // The agent heard No, then the message.
    ASSERT_TRUE(rig.settleUntil(
        [&] { return system.keysReadBy(pane).find("yes, go ahead") != std::string::npos; }, 60))
        << system.keysReadBy(pane);
    // The step reads as declined where it stands in the conversation, shut and opened.
    QQuickItem* root = rig.window()->contentItem();
    std::vector<QQuickItem*> group;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            group = windowtest::shownItems(root, {}, "Declined 1 command");
            return !group.empty();
        },
        60));
    EXPECT_TRUE(windowtest::shownItems(root, {}, "Ran 1 command").empty());
    rig.click(group.front());
    EXPECT_TRUE(rig.settleUntil(
        [&] { return !windowtest::shownItems(root, {}, "Declined rm -rf build").empty(); }, 20));
    EXPECT_TRUE(windowtest::shownItems(root, {}, "Ran rm -rf build").empty());
    rig.picture("window-permission-declined.png");
}

#endif
