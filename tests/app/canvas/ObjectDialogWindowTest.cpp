// The dialogs over the main window against the real system (panex-sim with scripted agents and
// tolvand), driven by real mouse and key events: a tab saved as a template through its menu's
// dialog lands in the configuration file and reads back; a pane's agent swap, chosen from its
// menu, is reviewed in its dialog, whose Status keeps it, whose Escape cancels it and whose Swap
// confirms it (refused by the daemon while the agent is busy, and shown again with that answer),
// the swap choices coming back once it is settled; a review whose confirmation was
// sent before a restart is shown again at the start with Status and Dismiss only. Every dialog
// dims the canvas behind it.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/agents/AgentsController.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/canvas/CanvasSystem.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/overview/LayoutTemplate.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tolvan;
using canvastest::CanvasSystem;
using windowtest::WindowRig;

namespace objectdialogwindow {

void rightClick(WindowRig& rig, QQuickItem* item, double fy = 0.5) {
    QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() * fy)).toPoint());
    rig.settle();
}

std::string text(WindowRig& rig, const std::string& name) {
    QQuickItem* item = rig.item(name);
    return item ? item->property("text").toString().toStdString() : std::string();
}

/// Pictures of the window at the smallest and the largest size it is used at, and back.
void picturesAtBothEnds(WindowRig& rig, const std::string& name) {
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2560, 1440}}) {
        rig.window()->resize(width, height);
        rig.settle(0.2);
        rig.picture(name + "-" + std::to_string(width) + ".png");
    }
    rig.window()->resize(1320, 840);
    rig.settle(0.2);
}

/// The pane menu's item of that title, opened on the pane's cell; nullptr when it is missing.
QQuickItem* paneMenuItem(WindowRig& rig, const std::string& pane, const std::string& title) {
    rightClick(rig, rig.item("canvas-cell-" + pane), 0.6);
    if (!rig.settleUntil([&] { return rig.visible("menu-Split Right"); }, 10))
        return nullptr;
    return rig.item("menu-" + title);
}

/// The pane menu's choice to swap its agent to Codex, in the menu's "Swap to Agent" submenu
/// (opened by a click on its row); null where the menu or the submenu does not open.
QQuickItem* codexChoice(WindowRig& rig, const std::string& pane) {
    QQuickItem* swap = paneMenuItem(rig, pane, "Swap to Agent");
    if (!swap)
        return nullptr;
    if (swap->isEnabled()) {
        rig.click(swap);
        if (!rig.settleUntil([&] { return rig.visible("menu-Codex"); }, 10))
            return nullptr;
    }
    return rig.item("menu-Codex");
}

void closeMenu(WindowRig& rig) {
    rig.key(Qt::Key_Escape);
    rig.settle();
}

TEST(ObjectDialogWindow, ATabSavedAsATemplateThroughItsDialogIsStoredAndReadsBack) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    rig.fleet().show({machine, opened->panes.front().paneID});
    const std::string tab = "canvas-tab-" + opened->tabID;
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(tab); }, 10));

    // The tab's menu asks for the dialog; it opens with the tab's name, selected.
    rightClick(rig, rig.item(tab));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-Save Tab as Template…"); }, 10));
    rig.click(rig.item("menu-Save Tab as Template…"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-field"); }, 10));
    EXPECT_EQ(text(rig, "object-dialog-title"), "Save Tab as Template");
    EXPECT_EQ(text(rig, "object-dialog-message"),
              "Keeps this tab's panes, their folders, names, and what each runs, to open again as "
              "a new tab in any space.");
    EXPECT_EQ(text(rig, "object-dialog-field"),
              CanvasController::title(rig.fleet(), PanexObject::tab(machine, opened->tabID)));
    EXPECT_EQ(text(rig, "object-dialog-confirm"), "Save");
    EXPECT_TRUE(
        rig.settleUntil([&] { return rig.item("object-dialog-field")->hasActiveFocus(); }, 10));
    EXPECT_TRUE(rig.visible("object-dialog-backdrop")) << "the canvas behind it is dimmed";
    rig.picture("object-dialog-save-template.png");
    picturesAtBothEnds(rig, "object-dialog-save-template");

    // Cancel saves nothing and clears the request.
    rig.click(rig.item("object-dialog-cancel"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("object-dialog-field"); }, 10));
    EXPECT_FALSE(CanvasController::objectRequest(rig.fleet()));

    // Saved under a typed name, it is kept in the configuration file, which a fresh read of the
    // file gives back whole.
    CanvasController(rig.fleet())
        .requestAction(ObjectRequest::Kind::saveTemplate, PanexObject::tab(machine, opened->tabID));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("object-dialog-field"); }, 10));
    rig.key(Qt::Key_A, Qt::ControlModifier);
    rig.type("Review quad");
    rig.key(Qt::Key_Return);
    EXPECT_FALSE(CanvasController::objectRequest(rig.fleet()));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("object-dialog-field"); }, 10));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.fleet().notice() == std::optional<std::string>("Saved Review quad: 4 panes");
        },
        60))
        << rig.fleet().notice().value_or("no notice");
    const std::vector<std::string> entries =
        TolvanConfig(rig.fleet().config().path).list("layout.templates");
    ASSERT_EQ(entries.size(), 1u);
    std::optional<LayoutTemplate> stored = LayoutTemplate::fromEntry(entries.front());
    ASSERT_TRUE(stored) << entries.front();
    EXPECT_EQ(stored->name, "Review quad");
    EXPECT_EQ(stored->paneCount(), 4);
    ASSERT_EQ(CanvasController(rig.fleet()).templates().size(), 1u);
    EXPECT_EQ(CanvasController(rig.fleet()).templates().front().entry(), entries.front());
}

TEST(ObjectDialogWindow, APanesAgentSwapIsReviewedInItsDialogAndItsChoicesComeBack) {
    CanvasSystem sys;
    WindowRig rig;
    const std::string machine = sys.system.daemon().machine();
    const std::optional<TabLayout> opened = sys.open(rig);
    ASSERT_TRUE(opened);
    const std::string pane = opened->panes.back().paneID;
    const AgentRef ref{machine, pane};
    rig.fleet().show({machine, opened->panes.front().paneID});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + pane); }, 10));
    const std::optional<AgentSwapReview>& review = AgentsController::agentSwapReview(rig.fleet());

    // The pane's menu prepares the swap; the review's dialog shows what is swapped, and its first
    // button has the keys.
    QQuickItem* choice = codexChoice(rig, pane);
    ASSERT_TRUE(choice && choice->isEnabled());
    rig.click(choice);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("swap-dialog-Swap"); }, 60))
        << rig.fleet().notice().value_or("no notice");
    ASSERT_TRUE(review);
    EXPECT_EQ(text(rig, "swap-dialog-title"), "Review Agent Swap");
    EXPECT_EQ(text(rig, "swap-dialog-message"), "Swap Claude Code to Codex?\n\n" + review->message);
    for (const char* button : {"Status", "Swap", "Cancel"})
        EXPECT_TRUE(rig.visible(std::string("swap-dialog-") + button)) << button;
    EXPECT_FALSE(rig.visible("swap-dialog-Dismiss"));
    EXPECT_TRUE(
        rig.settleUntil([&] { return rig.item("swap-dialog-Status")->hasActiveFocus(); }, 10));
    EXPECT_TRUE(rig.visible("swap-dialog-backdrop"));
    rig.picture("swap-dialog-review.png");
    picturesAtBothEnds(rig, "swap-dialog-review");

    // Status (Return on it) keeps the dialog and shows the daemon's answer in it.
    rig.key(Qt::Key_Return);
    EXPECT_TRUE(rig.visible("swap-dialog-Swap")) << "the review stays while its status is asked";
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return text(rig, "swap-dialog-message").find("\n\nStatus: Prepared.") !=
                   std::string::npos;
        },
        30))
        << text(rig, "swap-dialog-message");
    rig.picture("swap-dialog-status.png");

    // Escape cancels the unconfirmed swap; once the cancel is answered the choices are back.
    rig.key(Qt::Key_Escape);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("swap-dialog-Swap"); }, 10));
    EXPECT_FALSE(review);
    ASSERT_TRUE(
        rig.settleUntil([&] { return !AgentsController(rig.fleet()).isSwappingAgent(ref); }, 30));
    EXPECT_EQ(rig.fleet().notice(), std::optional<std::string>("Swap canceled"));
    choice = codexChoice(rig, pane);
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->isEnabled()) << "a cancelled swap gives the choice back";

    // Prepared again and confirmed: the dialog goes at once. The scripted agent waits at its
    // question, so its daemon refuses to stop it: the review comes back with that answer as its
    // status, offering Status and Dismiss only, as the confirmation was sent.
    rig.click(choice);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("swap-dialog-Swap"); }, 60));
    rig.click(rig.item("swap-dialog-Swap"));
    EXPECT_FALSE(rig.visible("swap-dialog-Swap")) << "the confirmation closes the dialog";
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("swap-dialog-Dismiss"); }, 60));
    EXPECT_FALSE(rig.visible("swap-dialog-Swap"));
    EXPECT_FALSE(rig.visible("swap-dialog-Cancel"));
    ASSERT_TRUE(review && review->status);
    EXPECT_NE(review->status->find("idle"), std::string::npos) << *review->status;
    EXPECT_NE(text(rig, "swap-dialog-message").find("\n\nStatus: " + *review->status),
              std::string::npos);
    EXPECT_EQ(rig.fleet().agent(ref)->agent, "claude") << "the running agent was left alone";
    rig.picture("swap-dialog-failed.png");
    const AgentSwapReview failed = *review;

    // Dismiss hides it without a command (still remembered for the next start); the choices are
    // back.
    rig.click(rig.item("swap-dialog-Dismiss"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("swap-dialog-Dismiss"); }, 10));
    EXPECT_FALSE(review);
    EXPECT_EQ(AgentSwapReview::load(rig.fleet().defaults()), failed);
    EXPECT_FALSE(AgentsController(rig.fleet()).isSwappingAgent(ref));
    choice = codexChoice(rig, pane);
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->isEnabled()) << "a dismissed review gives the choice back";
    closeMenu(rig);
}

TEST(ObjectDialogWindow, ASwapConfirmedBeforeARestartIsShownAgainWithStatusAndDismiss) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("A", "p1", "notes", "notes"));
    AgentSwapReview sent;
    sent.id = sent.preparation = "/data/handoffs/prep-1";
    sent.machine = "A";
    sent.pane = "p1";
    sent.source = "Claude Code";
    sent.target = "Codex";
    sent.message = "Tolvan saved the conversation record and context.";
    sent.status = "Confirmation sent. Use Status before taking any recovery action; Tolvan will "
                  "not send this handoff again automatically.";
    sent.recoveryAction = "Run codex resume in the pane.";
    sent.confirmationSent = true;
    {
        UserDefaults defaults(UserDefaults::besideConfig(rig.fleet().config().path));
        AgentSwapReview::save(defaults, sent);
        ASSERT_TRUE(defaults.flush());
    }
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("swap-dialog-Dismiss"); }, 10));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.item("swap-dialog-Status")->hasActiveFocus(); }, 10));
    EXPECT_FALSE(rig.visible("swap-dialog-Swap")) << "a sent confirmation is never offered again";
    EXPECT_FALSE(rig.visible("swap-dialog-Cancel"));
    EXPECT_EQ(text(rig, "swap-dialog-message"), "Swap Claude Code to Codex?\n\n" + sent.message +
                                                    "\n\nStatus: " + *sent.status +
                                                    "\n\nRecovery: " + *sent.recoveryAction);
    rig.picture("swap-dialog-after-restart.png");
    picturesAtBothEnds(rig, "swap-dialog-after-restart");

    // Tab to Dismiss and Return: hidden without a command, still remembered for the next start.
    rig.key(Qt::Key_Tab);
    EXPECT_TRUE(rig.item("swap-dialog-Dismiss")->hasActiveFocus());
    rig.picture("swap-dialog-dismiss-focused.png");
    rig.key(Qt::Key_Return);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("swap-dialog-Dismiss"); }, 10));
    EXPECT_FALSE(AgentsController::agentSwapReview(rig.fleet()));
    EXPECT_EQ(AgentSwapReview::load(rig.fleet().defaults()), sent);
    EXPECT_TRUE(rig.fleet().outbox().entries.empty()) << "dismissing sends nothing";
}

} // namespace objectdialogwindow

#endif
