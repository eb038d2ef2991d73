// An answer given while the agent's machine is away, on the real main window: the question
// leaves at once (the answer's prediction), and the answer does not vanish from view: the
// agent's row in the sidebar and its conversation say "Will send when <machine> is back", and
// the conversation shows the answer itself, until the machine is back and the answer is on its
// way.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tolvan;
using windowtest::WindowRig;

namespace waitinganswerwindow {

MachineSnapshot remotebox() {
    MachineSnapshot snapshot =
        windowtest::oneAgentMachine("remotebox", "p1", "notes-service", "translator");
    snapshot.agents[0].status = panex::AgentStatus::Case::blocked;
    Question question;
    question.id = "q1";
    question.header = "Storage";
    question.text = "Which database should the notes service use?";
    question.options = {{"Postgres", std::string("Managed, with backups")},
                        {"SQLite", std::string("One file beside the service")}};
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"remotebox", "p1", 7, item.kind, "ask-p1"};
    item.card.machine = "remotebox";
    item.card.paneID = "p1";
    item.card.title = "translator";
    item.card.status = panex::AgentStatus::Case::blocked;
    item.card.pending = Pending{PendingQuestion{{question}}};
    item.waitingSince = std::chrono::system_clock::now() - std::chrono::minutes(1);
    item.choices = {"Postgres", "SQLite"};
    snapshot.queue = {item};
    return snapshot;
}

/// The waiting line the agents list shows under the pane's name; empty when it shows none.
QString rowDetail(WindowRig& rig, const std::string& pane) {
    QQuickItem* row = windowtest::findItem(rig.item("agents-list"), [&](QQuickItem* item) {
        return item->objectName() == QString::fromStdString("agent-" + pane);
    });
    QQuickItem* line =
        row ? windowtest::findItem(
                  row, [](QQuickItem* item) { return item->objectName() == "agent-waiting"; })
            : nullptr;
    return line && line->isVisible() ? line->property("text").toString() : QString();
}

} // namespace waitinganswerwindow

TEST(WaitingAnswerWindow, AnAnswerForAMachineThatIsAwaySaysItWillSendWhenTheMachineIsBack) {
    using namespace waitinganswerwindow;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // The machine's last snapshot is known; its link is down.
    rig.addMachine(remotebox());
    rig.fleet().machine("remotebox")->setConnected(false);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 760);
    rig.settle(0.2);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.models().agents().rows().size() == 1 &&
                   rig.models().agents().get(0).value("entryLabel").toString() == "Question";
        },
        10));

    rig.key(Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-2"); }, 10));
    rig.click(rig.item("choice-2"));

    // The question left; the answer waits in the outbox, and the user is told so where they
    // look: the agent's row and its conversation, which shows the answer itself.
    const std::vector<Command> waiting = rig.fleet().outbox().unfinished("remotebox");
    ASSERT_EQ(waiting.size(), 1u);
    const std::string note = "queued-note-" + waiting[0].id;
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(note); }, 10));
    EXPECT_FALSE(rig.visible("choice-1"));
    EXPECT_EQ(rig.item(note)->property("text").toString(), "Will send when remotebox is back");
    QQuickItem* bubble = rig.item("queued-" + waiting[0].id);
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(windowtest::findItem(bubble, [](QQuickItem* item) {
        return item->isVisible() && item->property("text").toString() == "SQLite";
    }));
    EXPECT_TRUE(rig.settleUntil(
        [&] { return rowDetail(rig, "p1") == "Will send when remotebox is back"; }, 10));
    rig.picture("window-answer-waiting-for-machine.png");

    // The machine is back: the answer is on its way, and neither place says it waits.
    rig.fleet().machine("remotebox")->setConnected(true);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible(note); }, 10));
    EXPECT_TRUE(rig.settleUntil(
        [&] { return rowDetail(rig, "p1") != "Will send when remotebox is back"; }, 10))
        << rowDetail(rig, "p1").toStdString();
}

TEST(WaitingAnswerWindow, AMessageForAMachineThatIsAwayShowsOnceAndSaysItWillSendWhenItIsBack) {
    using namespace waitinganswerwindow;
    struct Case {
        std::string what;
        MachineSnapshot snapshot;
    };
    MachineSnapshot idle = remotebox();
    idle.agents[0].status = panex::AgentStatus::Case::idle;
    idle.queue = {};
    // A message to an agent that asks goes as the answer to its question.
    for (const Case& c :
         std::vector<Case>{{"to an agent that asks", remotebox()}, {"to an agent at rest", idle}}) {
        SCOPED_TRACE(c.what);
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        rig.addMachine(c.snapshot);
        rig.fleet().machine("remotebox")->setConnected(false);
        ASSERT_TRUE(rig.open());
        rig.window()->resize(1100, 760);
        rig.fleet().show({"remotebox", "p1"});
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 20));
        rig.settle(0.3);
        rig.click(rig.item("composer-editor"));
        const std::string typed = "Postgres, with nightly backups";
        rig.type(typed);
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return rig.fleet().prompts.drafts.text({"remotebox", "p1"}) == typed;
            },
            10))
            << rig.fleet().prompts.drafts.text({"remotebox", "p1"});
        rig.key(Qt::Key_Return);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().outbox().unfinished("remotebox").size() == 1; }, 10));

        // The conversation shows the message once, saying when it goes: one bubble of the
        // pane's messages not yet delivered bears its text.
        auto shown = [&] {
            std::size_t bubbles = 0;
            windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
                if (!item->isVisible())
                    return true;
                const QString name = item->objectName();
                // A queued row and what it holds (its bubble, its note) count once.
                if (name.startsWith("queued-") && !name.startsWith("queued-note-") &&
                    !windowtest::shownItems(item, {}, QString::fromStdString(typed)).empty()) {
                    ++bubbles;
                    return true;
                }
                return false;
            });
            return bubbles;
        };
        ASSERT_TRUE(rig.settleUntil([&] { return shown() >= 1; }, 10));
        rig.settle(0.3);
        EXPECT_EQ(shown(), 1u);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rig.visibleText("Will send when remotebox is back"); }, 10));
        // The agent's row in the sidebar says it too.
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rowDetail(rig, "p1") == "Will send when remotebox is back"; }, 10))
            << rowDetail(rig, "p1").toStdString();
        // What the user sees, in both themes and at both window sizes.
        for (const char* theme : {"github-dark", "github-light"})
            for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
                rig.models().settings().save("appearance.theme", theme);
                rig.window()->resize(size);
                rig.settle(0.3);
                EXPECT_EQ(shown(), 1u) << theme << " " << size.width();
                EXPECT_TRUE(rig.visibleText("Will send when remotebox is back"))
                    << theme << " " << size.width();
                rig.picture(std::string(c.snapshot.queue.empty() ? "window-message-waiting-"
                                                                 : "window-answer-message-"
                                                                   "waiting-") +
                            theme + "-" + std::to_string(size.width()) + ".png");
            }

        // The machine is back: the message is on its way, still shown once, no longer waiting.
        rig.fleet().machine("remotebox")->setConnected(true);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return !rig.visibleText("Will send when remotebox is back"); }, 10));
        EXPECT_EQ(shown(), 1u);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rowDetail(rig, "p1") != "Will send when remotebox is back"; }, 10));
    }
}

#endif
