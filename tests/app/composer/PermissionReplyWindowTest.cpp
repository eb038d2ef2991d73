// A message typed while the agent asks for permission, in the main window against the real system
// (panex-sim's scripted Claude Code and Codex agents and tolvand): the composer says before Return
// that the message turns the request down, the pane receives exactly the key that says No and then
// the message, once, and the step the agent asked to run reads as declined, not as run.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fstream>
#include <iterator>

using namespace tolvan;
using windowtest::WindowRig;

namespace permission_reply_test {

struct Wait {
    std::string scenario;
    /// A choice the waiting entry offers, by which it is known to be there.
    std::string offered;
    std::string placeholder;
    std::string hint;
    /// Every key the agent reads from the pane: the answer that says No, then the message.
    std::string keys;
    std::string picture;
    /// The agent writes its record in Codex's older format, commands as calls and outputs.
    bool olderRecord = false;
};

void typeAtTheWait(const Wait& wait) {
    WindowRig rig;
    std::string scenario =
        std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/" + wait.scenario;
    if (wait.olderRecord) {
        std::ifstream in(scenario);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string items = R"("format": "items")";
        ASSERT_NE(text.find(items), std::string::npos);
        text.replace(text.find(items), items.size(), R"("format": "legacy")");
        scenario = rig.dir() + "/older-" + wait.scenario;
        std::ofstream(scenario) << text;
    }
    e2e::System system({e2e::agentPane("cleaner", scenario)}, 4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return windowtest::entryOffering(rig.fleet(), wait.offered).has_value(); }, 90));
    const std::string pane = windowtest::entryOffering(rig.fleet(), wait.offered)->ref().pane;
    rig.fleet().show({machine, pane});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30));
    rig.settle(0.3);

    // Before a key is typed, the empty box says what typing does while the request waits.
    QQuickItem* editor = rig.item("composer-editor");
    EXPECT_EQ(editor->property("placeholderText").toString().toStdString(), wait.placeholder);
    // While the message is written, the line under the box says what Return will do with it.
    rig.click(editor);
    rig.type("yes, go ahead");
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-send-hint"); }, 10));
    EXPECT_EQ(rig.item("composer-send-hint")->property("text").toString().toStdString(), wait.hint);
    rig.pictures(wait.picture + "-typed");
    rig.key(Qt::Key_Return);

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
    // The pointer leaves the header, and its tooltip with it, before the pictures.
    QTest::mouseMove(rig.window(), QPoint(150, rig.window()->height() / 2));

    // The agent heard No, then the message, once: no letter of it reached the menu as a key.
    EXPECT_TRUE(rig.settleUntil([&] { return system.keysReadBy(pane) == wait.keys; }, 30))
        << system.keysReadBy(pane);
    rig.settle(1);
    EXPECT_EQ(system.keysReadBy(pane), wait.keys);
    rig.pictures(wait.picture + "-declined");
}

} // namespace permission_reply_test

TEST(MainWindowEndToEnd, AMessageTypedAtAPermissionSaysItDeclinesAndTheStepReadsDeclined) {
    permission_reply_test::typeAtTheWait(
        {"permission.json", "Yes", "Tell Claude Code what to do instead…",
         "Return answers No to the request to run Bash and sends this message instead",
         "3\ryes, go ahead\r", "window-permission"});
}

TEST(MainWindowEndToEnd, AMessageTypedAtACodexApprovalSaysItDeclinesAndTheStepReadsDeclined) {
    // Codex's answer to its approval moves the highlight to "No, and tell Codex what to do
    // differently" and takes it; the message is typed at the prompt Codex shows after.
    permission_reply_test::typeAtTheWait(
        {"codex-approval.json", "Yes, proceed", "Tell Codex what to do instead…",
         "Return answers \u201cNo, and tell Codex what to do differently\u201d and sends "
         "this message instead",
         "\x1b[B\x1b[B\ryes, go ahead\r", "window-codex-approval"});
}

TEST(MainWindowEndToEnd, ACodexCommandTurnedDownReadsDeclinedInTheOlderRecordToo) {
    permission_reply_test::typeAtTheWait(
        {"codex-approval.json", "Yes, proceed", "Tell Codex what to do instead…",
         "Return answers \u201cNo, and tell Codex what to do differently\u201d and sends this "
         "message instead",
         "\x1b[B\x1b[B\ryes, go ahead\r", "window-codex-approval-older", true});
}

#endif
