// An answer given while the agent's machine is away, on the real main window: the question
// leaves at once (the answer's prediction), and the answer does not vanish from view: the
// agent's row in the sidebar and its conversation say "Will send when <machine> is back", and
// the conversation shows the answer itself, until the machine is back and the answer is on its
// way; until then its row, and the agent's row in the agents list by its menu, can take it back.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/composer/MessagesController.hpp"
#include "app/composer/PromptController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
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
    // look: the capsule that drops in says it is kept (nothing was sent), the agent's row and
    // its conversation, which shows the answer itself.
    const std::vector<Command> waiting = rig.fleet().outbox().unfinished("remotebox");
    ASSERT_EQ(waiting.size(), 1u);
    QQuickItem* capsule = rig.item("sent-flash");
    ASSERT_TRUE(capsule);
    ASSERT_TRUE(rig.settleUntil([&] { return capsule->opacity() > 0.99; }, 30));
    EXPECT_EQ(rig.item("sent-flash-text")
                  ->property("text")
                  .toString()
                  .remove(QRegularExpression("<[^>]*>")),
              "Kept for translator until remotebox is back");
    EXPECT_FALSE(rig.visibleText("Sent to"));
    EXPECT_FALSE(rig.visible("sent-flash-check"));
    rig.picture("window-answer-kept-capsule.png");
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

// Taking back what waits for a machine that is away, over tolvand and panex-sim: the daemon is
// killed while the agent asks (or rests), the user answers or writes anyway, and withdraws it from
// its row or from the agents list. Once tolvand runs again the agent reads nothing of what was
// withdrawn, while what the user let wait arrives, once. A withdrawal the machine's return
// overtook says the answer went, and the answer still arrives once. A message waiting behind
// another's upload, or uploading its own files, is withdrawn as well, before it is any command.
namespace withdrawwindow {

/// One scripted agent on tolvand, its pane shown in the main window.
struct Away {
    explicit Away(const std::string& scenario) : system({e2e::agentPane("agent", scenario)}, 4, 1) {
        system.daemon().panexTool = PANEX_SIM_BIN;
        system.daemon().start();
        rig.fleet().holdLaunchJump();
        machine = system.daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
        if (!rig.open())
            return;
        rig.window()->resize(1100, 760);
        pane = rig.firstAgentPane(machine, 60);
        if (!pane.empty())
            rig.fleet().show({machine, pane});
        rig.settle(0.3);
    }

    AgentRef ref() const { return {machine, pane}; }
    MachineState* state() { return rig.fleet().machine(machine); }

    /// Waits until the agent's own screen shows `text`, as the user saw it before the machine
    /// went away.
    bool screenShows(const std::string& text) {
        std::string screen;
        bool reading = false;
        return rig.settleUntil(
            [&] {
                if (screen.find(text) != std::string::npos)
                    return true;
                if (!reading) {
                    reading = true;
                    FleetCalls(rig.fleet()).screenText(ref(), 40, [&](const std::string& seen) {
                        screen = seen;
                        reading = false;
                    });
                }
                return false;
            },
            30);
    }

    /// Stops tolvand and waits until the window knows the machine is away.
    bool goAway() {
        system.daemon().kill();
        return rig.settleUntil([&] { return !state()->connected(); }, 30);
    }

    /// The one command waiting for the machine; empty when there is not exactly one.
    std::string waiting() {
        const std::vector<Command> commands = rig.fleet().outbox().unfinished(machine);
        return commands.size() == 1 ? commands[0].id : std::string();
    }

    /// With the agent asking which database and its machine gone away, answers Postgres; the
    /// answer's command, empty when it did not wait as the one command for the machine.
    std::string answerWhileAway() {
        if (!rig.settleUntil([&] { return rig.visible("choice-2"); }, 90) ||
            !screenShows("Which database") || !goAway())
            return {};
        rig.click(rig.item("choice-2"));
        return waiting();
    }

    /// Whether a link has taken the command `id` (or its reply came already).
    bool handed(const std::string& id) {
        for (const Outbox::Entry& entry : rig.fleet().outbox().entries)
            if (entry.command.id == id)
                return entry.attempted;
        return true;
    }

    /// The rows of the pane's journal that are still to be sent.
    std::size_t journaled() {
        const auto& journal = rig.fleet().outbox().journal;
        return journal ? journal->pendingCommands().size() : 0;
    }

    /// A message's files, held on their way until the test lets them arrive, as a large upload
    /// over a slow link does.
    struct HeldUpload {
        std::vector<Attachment> files;
        std::string id;
        std::function<void(MessagesController::UploadResult)> done;
    };

    /// From now on every upload of message files is held in `uploading`.
    void holdUploads() {
        MessagesController::sends(rig.fleet()).attachmentUploader =
            [this](const std::vector<Attachment>& files, const AgentRef&, const std::string& id,
                   std::function<void(MessagesController::UploadResult)> done) {
                uploading = HeldUpload{files, id, std::move(done)};
            };
    }

    /// Writes "the chart" with a pasted picture in the message box and sends it, as the user
    /// does; whether its upload started.
    bool sendChart() {
        if (!rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30))
            return false;
        rig.click(rig.item("composer-editor"));
        rig.type("the chart");
        windowtest::copyPicture(QSize(40, 30), QColor("#2f9e44"));
        rig.key(Qt::Key_V, Qt::ControlModifier);
        if (!rig.settleUntil([&] { return rig.models().drafts().attachments(ref()).size() == 1u; },
                             10))
            return false;
        rig.key(Qt::Key_Return);
        return rig.settleUntil([&] { return uploading.has_value(); }, 10);
    }

    /// Uploads the held files to the machine for real and lets the held upload end with
    /// them; what the daemon refused, if it did.
    std::optional<std::string> finishUpload() {
        MessagesController::UploadResult result;
        try {
            DaemonClient client(state()->opener());
            for (const Attachment& file : uploading->files)
                result.images.push_back(CommandImage::fromStaged(
                    client.uploadAttachmentData(uploading->id + "-" + file.id, file.data(),
                                                file.name, "png", pane, std::nullopt, 4'194'304)));
        } catch (const std::exception& error) {
            return error.what();
        }
        uploading->done(result);
        return std::nullopt;
    }

    e2e::System system;
    WindowRig rig;
    std::string machine;
    std::string pane; ///< empty when the window or the agent did not show
    std::optional<HeldUpload> uploading;
};

/// A visible item of the window whose text holds `text`.
bool shows(WindowRig& rig, const QString& text) {
    return !windowtest::shownItems(rig.window()->contentItem(), {}, text).empty();
}

/// The pane's row in the agents list.
QQuickItem* agentRow(WindowRig& rig, const std::string& pane) {
    return windowtest::findItem(rig.item("agents-list"), [&](QQuickItem* item) {
        return item->objectName() == QString::fromStdString("agent-" + pane);
    });
}

/// Opens the row's menu by the right button, as a pointer does; its Withdraw, once shown.
QQuickItem* rowMenuWithdraw(WindowRig& rig, const std::string& pane) {
    QQuickItem* row = agentRow(rig, pane);
    if (!row)
        return nullptr;
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(rig.window(), Qt::RightButton, Qt::NoModifier, centre.toPoint());
    return rig.settleUntil([&] { return rig.visible("menu-Withdraw"); }, 10)
               ? rig.item("menu-Withdraw")
               : nullptr;
}

/// Opens the agents list's menu from the keyboard: Tab until the list has the keys, then the
/// menu key on its current row; the arrows walk to Withdraw. Whether Withdraw is then the keys'
/// item.
bool keysReachWithdraw(WindowRig& rig) {
    QQuickItem* list = rig.item("agents-list");
    for (int presses = 0; presses < 60 && !list->hasActiveFocus(); ++presses)
        rig.key(Qt::Key_Tab);
    if (!list->hasActiveFocus())
        return false;
    rig.key(Qt::Key_Menu);
    if (!rig.settleUntil([&] { return rig.visible("menu-Withdraw"); }, 10))
        return false;
    QQuickItem* item = rig.item("menu-Withdraw");
    for (int i = 0; i < 24 && !item->property("highlighted").toBool(); ++i)
        rig.key(Qt::Key_Down);
    return item->property("highlighted").toBool();
}

} // namespace withdrawwindow

TEST(WithdrawWindow, AWithdrawnAnswerIsNeverTypedAndTheAnswerGivenInsteadArrivesOnce) {
    using namespace withdrawwindow;
    Away away(simtest::scenario("question.json"));
    ASSERT_FALSE(away.pane.empty());
    WindowRig& rig = away.rig;
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-2"); }, 90));
    ASSERT_TRUE(away.screenShows("Which database"));
    ASSERT_TRUE(away.goAway());

    // SQLite, then second thoughts: the row that says the answer waits takes it back.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-1"); }, 10));
    rig.click(rig.item("choice-1"));
    const std::string first = away.waiting();
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("withdraw-" + first); }, 10));
    EXPECT_EQ(rig.item("queued-note-" + first)->property("text").toString(),
              "Will send when e2ebox is back");
    EXPECT_FALSE(rig.visible("choice-1")); // the answered question left
    // What the user sees, in both themes and at both window sizes: the note and its Withdraw.
    for (const char* theme : {"github-dark", "github-light"})
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            rig.models().settings().save("appearance.theme", theme);
            rig.window()->resize(size);
            rig.settle(0.3);
            EXPECT_TRUE(rig.visible("withdraw-" + first)) << theme << " " << size.width();
            rig.picture(std::string("window-answer-withdraw-") + theme + "-" +
                        std::to_string(size.width()) + ".png");
        }
    rig.window()->resize(1100, 760);
    rig.settle(0.3);
    rig.click(rig.item("withdraw-" + first));

    // Gone from the outbox and its journal; the question asks again.
    EXPECT_TRUE(rig.fleet().outbox().unfinished(away.machine).empty());
    EXPECT_EQ(away.journaled(), 0u);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("queued-" + first); }, 10));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-2"); }, 10));

    // Postgres is let wait, and goes once the machine is back.
    rig.click(rig.item("choice-2"));
    const std::string second = away.waiting();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("queued-note-" + second); }, 10));
    away.system.daemon().start();
    ASSERT_TRUE(rig.settleUntil([&] { return shows(rig, "Going with Postgres"); }, 90))
        << away.system.daemon().log();
    EXPECT_TRUE(rig.settleUntil([&] { return rig.fleet().lastAnswer().has_value(); }, 30));
    EXPECT_EQ(rig.fleet().lastAnswer() ? rig.fleet().lastAnswer()->text : "", "Answered");
    EXPECT_FALSE(shows(rig, "Going with SQLite"));
    EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "\r"), 1u);
}

TEST(WithdrawWindow, AWithdrawnMessageGoesBackToTheMessageBoxAndOnlyTheNextOneIsTyped) {
    using namespace withdrawwindow;
    struct Case {
        std::string what;
        std::string scenario;
        /// The agent's words once it has the message: a question answered says it goes with
        /// the answer.
        std::string readBack;
    };
    e2e::Scratch own;
    e2e::writeFile(own.path() + "/rests.json",
                   R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
    for (const Case& c :
         std::vector<Case>{{"to an agent at rest", own.path() + "/rests.json", ""},
                           {"that answers the agent's question", simtest::scenario("question.json"),
                            "Going with second thoughts"}}) {
        SCOPED_TRACE(c.what);
        Away away(c.scenario);
        ASSERT_FALSE(away.pane.empty());
        WindowRig& rig = away.rig;
        const bool asks = !c.readBack.empty();
        if (asks) {
            ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-2"); }, 90));
            ASSERT_TRUE(away.screenShows("Which database"));
        }
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30));
        ASSERT_TRUE(away.goAway());

        rig.click(rig.item("composer-editor"));
        rig.type("first thoughts");
        rig.key(Qt::Key_Return);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().outbox().unfinished(away.machine).size() == 1; }, 10));
        const auto& pending = rig.fleet().pendingMessages();
        ASSERT_TRUE(pending.contains(away.ref()) && pending.at(away.ref()).size() == 1u);
        const std::string message = pending.at(away.ref())[0].id;
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("withdraw-" + message); }, 10));
        EXPECT_TRUE(rig.fleet().prompts.drafts.text(away.ref()).empty());

        // By the keyboard: Tab from the message box reaches Withdraw, and Return presses it.
        QQuickItem* withdraw = rig.item("withdraw-" + message);
        for (int presses = 0; presses < 40 && !withdraw->hasActiveFocus(); ++presses)
            rig.key(Qt::Key_Tab);
        ASSERT_TRUE(withdraw->hasActiveFocus());
        rig.key(Qt::Key_Return);

        // Never sent; the text is the draft again, and the question (if any) asks again.
        EXPECT_TRUE(rig.fleet().outbox().unfinished(away.machine).empty());
        EXPECT_EQ(away.journaled(), 0u);
        EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("queued-" + message); }, 10));
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().prompts.drafts.text(away.ref()) == "first thoughts"; }, 10))
            << rig.fleet().prompts.drafts.text(away.ref());
        if (asks)
            EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("choice-2"); }, 10));

        // The text rewritten is let wait, and is all the agent reads once the machine is back.
        rig.click(rig.item("composer-editor"));
        rig.key(Qt::Key_A, Qt::ControlModifier);
        rig.type("second thoughts");
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().prompts.drafts.text(away.ref()) == "second thoughts"; }, 10))
            << rig.fleet().prompts.drafts.text(away.ref());
        rig.key(Qt::Key_Return);
        ASSERT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().outbox().unfinished(away.machine).size() == 1; }, 10));
        away.system.daemon().start();
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return e2e::occurrences(away.system.keysReadBy(away.pane), "second thoughts") > 0;
            },
            90))
            << away.system.daemon().log();
        if (asks)
            EXPECT_TRUE(rig.settleUntil([&] { return shows(rig, c.readBack.c_str()); }, 60));
        else
            EXPECT_TRUE(rig.settleUntil(
                [&] { return rig.fleet().outbox().unfinished(away.machine).empty(); }, 60));
        EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "second thoughts"), 1u);
        EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "first thoughts"), 0u);
    }
}

TEST(WithdrawWindow, AWithdrawalTheMachinesReturnOvertookSaysTheAnswerWentAndItArrivesOnce) {
    using namespace withdrawwindow;
    struct Case {
        std::string what;
        /// Shows the Withdraw the user then chooses, while the machine is still away.
        std::function<QQuickItem*(Away&, const std::string& id)> offer;
        /// Whether the window lays itself out again before the choice: a menu opened before
        /// moves with its row, which no longer says the answer waits.
        bool laidOut;
        std::string picture;
    };
    for (const Case& c : std::vector<Case>{
             {"from the conversation's row",
              [](Away&away, const std::string&id) -> QQuickItem* {
                  const std::string name = "withdraw-" + id;
                  return away.rig.settleUntil([&] { return away.rig.visible(name); }, 10)
                             ? away.rig.item(name)
                             : nullptr;
              },
              false, "window-answer-withdraw-too-late.png"},
             {"from the agents row's menu",
              [](Away&away, const std::string&) { return rowMenuWithdraw(away.rig, away.pane); },
              true, "window-agents-row-withdraw-too-late.png"}}) {
        SCOPED_TRACE(c.what);
        Away away(simtest::scenario("question.json"));
        ASSERT_FALSE(away.pane.empty());
        WindowRig& rig = away.rig;
        const std::string id = away.answerWhileAway();
        ASSERT_FALSE(id.empty());
        QQuickItem* withdraw = c.offer(away, id);
        ASSERT_TRUE(withdraw);

        // The machine comes back: its new link takes the answer before the click, which lands
        // (from the conversation) before the window has drawn anything since.
        away.system.daemon().start();
        ASSERT_TRUE(away.rig.main()->runUntil([&] { return away.handed(id); }, 90))
            << away.system.daemon().log();
        if (c.laidOut)
            rig.settle(0.3);
        ASSERT_TRUE(withdraw->isVisible());
        rig.click(withdraw);

        // It says so, and nothing pretends: the answer arrives, once.
        EXPECT_TRUE(rig.visible("notice"));
        EXPECT_TRUE(shows(rig, "Already sent to e2ebox: it can no longer be withdrawn"));
        EXPECT_EQ(rig.fleet().notice().value_or(""),
                  "Already sent to e2ebox: it can no longer be withdrawn");
        EXPECT_FALSE(rig.visible("menu-Withdraw"));
        // Said once, by the banner: the keys' capsule in the corner beside it does not repeat
        // it under the banner.
        QQuickItem* hint = rig.item("shortcut-hint");
        EXPECT_FALSE(hint && hint->isVisible() &&
                     hint->property("text").toString().contains("can no longer be withdrawn"));
        rig.picture(c.picture);
        ASSERT_TRUE(rig.settleUntil([&] { return shows(rig, "Going with Postgres"); }, 90))
            << away.system.daemon().log();
        EXPECT_TRUE(rig.settleUntil([&] { return rig.fleet().lastAnswer().has_value(); }, 30));
        EXPECT_EQ(rig.fleet().lastAnswer() ? rig.fleet().lastAnswer()->text : "", "Answered");
        EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "\r"), 1u);
    }
}

TEST(WithdrawWindow, TheAgentsRowThatSaysAnAnswerWaitsTakesItBackByItsMenu) {
    using namespace withdrawwindow;
    for (const bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard ? "by the keyboard" : "by the pointer");
        Away away(simtest::scenario("question.json"));
        ASSERT_FALSE(away.pane.empty());
        WindowRig& rig = away.rig;
        // Postgres while the machine is away: the agents list says it waits.
        ASSERT_FALSE(away.answerWhileAway().empty());
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return waitinganswerwindow::rowDetail(rig, away.pane) ==
                       "Will send when e2ebox is back";
            },
            10))
            << waitinganswerwindow::rowDetail(rig, away.pane).toStdString();
        EXPECT_FALSE(rig.visible("choice-2"));

        if (keyboard) {
            ASSERT_TRUE(keysReachWithdraw(rig));
            rig.key(Qt::Key_Return);
        } else {
            // What the user sees, in both themes and at both window sizes: the row's menu
            // with Withdraw first.
            for (const char* theme : {"github-dark", "github-light"})
                for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
                    rig.models().settings().save("appearance.theme", theme);
                    rig.window()->resize(size);
                    rig.settle(0.3);
                    ASSERT_TRUE(rowMenuWithdraw(rig, away.pane)) << theme << " " << size.width();
                    rig.picture(std::string("window-agents-row-withdraw-") + theme + "-" +
                                std::to_string(size.width()) + ".png");
                    rig.key(Qt::Key_Escape);
                    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("menu-Withdraw"); }, 10));
                }
            rig.window()->resize(1100, 760);
            rig.settle(0.3);
            QQuickItem* withdraw = rowMenuWithdraw(rig, away.pane);
            ASSERT_TRUE(withdraw);
            rig.click(withdraw);
        }

        // Gone from the outbox and its journal; the row no longer says it waits, and the
        // question asks again.
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().outbox().unfinished(away.machine).empty(); }, 10));
        EXPECT_EQ(away.journaled(), 0u);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return waitinganswerwindow::rowDetail(rig, away.pane).isEmpty(); }, 10));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-2"); }, 10));

        // The machine is back: the question still asks, and the answer given now is the only
        // one the agent reads (a withdrawn one would have been sent before it).
        away.system.daemon().start();
        ASSERT_TRUE(rig.settleUntil([&] { return away.state()->connected(); }, 90))
            << away.system.daemon().log();
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-1"); }, 30));
        EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "\r"), 0u);
        rig.click(rig.item("choice-1"));
        ASSERT_TRUE(rig.settleUntil([&] { return shows(rig, "Going with SQLite"); }, 90))
            << away.system.daemon().log();
        EXPECT_FALSE(shows(rig, "Going with Postgres"));
        EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "\r"), 1u);
    }
}

TEST(WithdrawWindow, AMessageWaitingBehindAnUploadIsWithdrawnAndOnlyTheUploadedOneIsTyped) {
    using namespace withdrawwindow;
    e2e::Scratch own;
    e2e::writeFile(own.path() + "/rests.json",
                   R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
    Away away(own.path() + "/rests.json");
    ASSERT_FALSE(away.pane.empty());
    WindowRig& rig = away.rig;
    away.holdUploads();
    // A message with a pasted picture starts its upload while the machine is there.
    ASSERT_TRUE(away.sendChart());

    // The machine goes away; the next message waits behind the upload.
    ASSERT_TRUE(away.goAway());
    rig.click(rig.item("composer-editor"));
    rig.type("never mind the chart");
    rig.key(Qt::Key_Return);
    std::string behind;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            const auto& pending = rig.fleet().pendingMessages();
            if (!pending.contains(away.ref()) || pending.at(away.ref()).size() != 2u)
                return false;
            behind = pending.at(away.ref())[1].id;
            return true;
        },
        10));
    EXPECT_TRUE(rig.fleet().outbox().unfinished(away.machine).empty()); // neither is a command
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("withdraw-" + behind); }, 10));
    EXPECT_EQ(rig.item("queued-note-" + behind)->property("text").toString(),
              "Will send when e2ebox is back");
    rig.picture("window-message-behind-upload-withdraw.png");
    rig.click(rig.item("withdraw-" + behind));

    // Its text is the draft again; the first still waits.
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("queued-" + behind); }, 10));
    EXPECT_TRUE(rig.settleUntil(
        [&] { return rig.fleet().prompts.drafts.text(away.ref()) == "never mind the chart"; }, 10))
        << rig.fleet().prompts.drafts.text(away.ref());
    EXPECT_EQ(rig.fleet().pendingMessages().at(away.ref()).size(), 1u);

    // The machine is back and the upload ends there: the first message is all the agent reads.
    away.system.daemon().start();
    ASSERT_TRUE(rig.settleUntil([&] { return away.state()->connected(); }, 90))
        << away.system.daemon().log();
    ASSERT_EQ(away.finishUpload(), std::nullopt);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(away.system.keysReadBy(away.pane), "the chart") > 0; }, 90))
        << away.system.daemon().log();
    EXPECT_TRUE(
        rig.settleUntil([&] { return rig.fleet().outbox().unfinished(away.machine).empty(); }, 60));
    EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "the chart"), 1u);
    EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "never mind"), 0u);
    EXPECT_EQ(rig.fleet().prompts.drafts.text(away.ref()), "never mind the chart");
}

TEST(WithdrawWindow, AMessageWhoseFilesAreUploadingIsWithdrawnAndNothingOfItReachesTheMachine) {
    using namespace withdrawwindow;
    e2e::Scratch own;
    e2e::writeFile(own.path() + "/rests.json",
                   R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
    struct Case {
        std::string what;
        /// Whether the upload ends, and its message goes to the machine, before the click.
        bool uploadEndsFirst;
    };
    for (const Case& c : std::vector<Case>{{"while its files are on their way", false},
                                           {"after its files arrived and it was sent", true}}) {
        SCOPED_TRACE(c.what);
        Away away(own.path() + "/rests.json");
        ASSERT_FALSE(away.pane.empty());
        WindowRig& rig = away.rig;
        // A message with a pasted picture starts its upload while the machine is there; then
        // the machine goes away.
        away.holdUploads();
        ASSERT_TRUE(away.sendChart());
        const std::string id = away.uploading->id;
        ASSERT_TRUE(away.goAway());
        EXPECT_TRUE(rig.fleet().outbox().unfinished(away.machine).empty()); // no command yet
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("withdraw-" + id); }, 10));
        EXPECT_EQ(rig.item("queued-note-" + id)->property("text").toString(),
                  "Will send when e2ebox is back");
        QQuickItem* withdraw = rig.item("withdraw-" + id);

        if (c.uploadEndsFirst) {
            // The agents row's menu is open on Withdraw when the machine comes back, the files
            // arrive there and its link takes the message: the click comes too late.
            withdraw = rowMenuWithdraw(rig, away.pane);
            ASSERT_TRUE(withdraw);
            away.system.daemon().start();
            ASSERT_TRUE(rig.main()->runUntil([&] { return away.state()->connected(); }, 90))
                << away.system.daemon().log();
            ASSERT_EQ(away.finishUpload(), std::nullopt);
            ASSERT_TRUE(rig.main()->runUntil([&] { return away.handed(id); }, 90));
            rig.settle(0.3);
            ASSERT_TRUE(withdraw->isVisible());
            rig.click(withdraw);
            EXPECT_EQ(rig.fleet().notice().value_or(""),
                      "Already sent to e2ebox: it can no longer be withdrawn");
            EXPECT_TRUE(shows(rig, "Already sent to e2ebox: it can no longer be withdrawn"));
            ASSERT_TRUE(rig.settleUntil(
                [&] {
                    return e2e::occurrences(away.system.keysReadBy(away.pane), "the chart") > 0;
                },
                90))
                << away.system.daemon().log();
            EXPECT_TRUE(rig.settleUntil(
                [&] { return rig.fleet().outbox().unfinished(away.machine).empty(); }, 60));
            EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "the chart"), 1u);
            EXPECT_TRUE(rig.fleet().prompts.drafts.text(away.ref()).empty());
            continue;
        }

        rig.picture("window-uploading-message-withdraw.png");
        rig.click(withdraw);
        // Its text and its picture are the draft again, and its row is gone.
        EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("queued-" + id); }, 10));
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().prompts.drafts.text(away.ref()) == "the chart"; }, 10))
            << rig.fleet().prompts.drafts.text(away.ref());
        EXPECT_EQ(rig.models().drafts().attachments(away.ref()).size(), 1u);
        EXPECT_FALSE(rig.fleet().pendingMessages().contains(away.ref()));

        // The machine is back, and the transfer's end comes after the withdrawal: nothing is
        // sent, and the machine holds no file of it.
        away.system.daemon().start();
        ASSERT_TRUE(rig.settleUntil([&] { return away.state()->connected(); }, 90))
            << away.system.daemon().log();
        away.uploading->done(MessagesController::UploadResult{});
        EXPECT_TRUE(rig.fleet().outbox().unfinished(away.machine).empty());
        EXPECT_FALSE(rig.fleet().pendingMessages().contains(away.ref()));
        // A round trip through the daemon to the agent's pane after it all.
        bool read = false;
        FleetCalls(rig.fleet()).screenText(away.ref(), 40, [&](const std::string&) {
            read = true;
        });
        ASSERT_TRUE(rig.settleUntil([&] { return read; }, 30));
        EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), "the chart"), 0u);
        std::size_t staged = 0;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 away.system.daemon().dataDir() + "/attachments", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            staged += it->is_regular_file() ? 1 : 0;
        EXPECT_EQ(staged, 0u);
        EXPECT_EQ(rig.fleet().prompts.drafts.text(away.ref()), "the chart");
        rig.picture("window-uploading-message-withdrawn.png");
    }
}

// A message written for an agent at rest while its machine is away, in the app as it runs (its
// prompt mirror on): the composer's keystrokes are not kept as edits of the agent's prompt line
// for later, the message shows as kept with its Withdraw, and when the machine is back with the
// agent started over and asking its permission again, nothing of the message reaches that
// permission (its Enter would approve it): it waits, saying so, and goes into the prompt once
// the user answered the permission.
TEST(WithdrawWindow, AMessageKeptWhileAwayIsNeverTypedIntoAPermissionTheAgentAsksOnceBack) {
    using namespace withdrawwindow;
    e2e::Scratch own;
    const std::string scenario = own.path() + "/agent.json";
    e2e::writeFile(scenario, R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
    Away away(scenario);
    ASSERT_FALSE(away.pane.empty());
    WindowRig& rig = away.rig;
    PromptController(rig.fleet()).startPromptMirror();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30));
    // The mirror has read the agent's prompt line, as it has in an app that ran a while.
    ASSERT_TRUE(rig.settleUntil(
        [&] { return PromptController(rig.fleet()).mirrorsPrompt(away.ref()); }, 30));
    ASSERT_TRUE(away.goAway());

    rig.click(rig.item("composer-editor"));
    const std::string text = "tidy the notes";
    rig.type(text);
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.fleet().prompts.drafts.text(away.ref()) == text; }, 10));
    rig.settle(0.5);
    EXPECT_TRUE(rig.fleet().outbox().unfinished(away.machine).empty())
        << rig.fleet().outbox().unfinished(away.machine).size()
        << " commands kept for the machine while the user typed";
    rig.key(Qt::Key_Return);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.fleet().outbox().unfinished(away.machine).size() == 1; }, 10));
    const std::string id = away.waiting();
    ASSERT_FALSE(id.empty());
    const auto waiting = rig.fleet().outbox().unfinished(away.machine);
    ASSERT_EQ(waiting.size(), 1u);
    const auto* kept = waiting[0].action.as<CommandActions::Prompt>();
    ASSERT_TRUE(kept);
    // Written while the machine is away, it goes into a resting prompt: an agent found working
    // when the machine is back is not typed to until its turn ends (a question it asks as its
    // work ends would take the keys and the Enter).
    EXPECT_EQ(kept->mode, SendMode::afterTurn);
    // Kept, where the user looks, and can be taken back.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("queued-note-" + id); }, 10));
    EXPECT_EQ(rig.item("queued-note-" + id)->property("text").toString(),
              "Will send when e2ebox is back");
    EXPECT_TRUE(rig.visible("withdraw-" + id));
    EXPECT_TRUE(shows(rig, QString::fromStdString(text)));

    // Meanwhile the agent starts over in its pane and asks its permission again.
    e2e::writeFile(scenario, e2e::readFile(simtest::scenario("permission.json")));
    away.system.sim().restart();
    away.system.daemon().start();
    ASSERT_TRUE(rig.settleUntil([&] { return away.state()->connected(); }, 90))
        << away.system.daemon().log();
    ASSERT_TRUE(away.screenShows("rm -rf build"));
    // The daemon has the message and holds it: the row says why it is not typed.
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("queued-note-" + id) &&
                   rig.item("queued-note-" + id)->property("text").toString() ==
                       "Not typed while the agent asks: it goes once that is answered";
        },
        90))
        << away.system.daemon().log();
    rig.picture("window-message-kept-while-the-agent-asks.png");
    EXPECT_EQ(away.system.keysReadBy(away.pane), "") << "typed into the permission";
    // Nor is it offered to be sent now, into the permission.
    EXPECT_FALSE(rig.visible("send-now-" + id));

    // The user answers the permission; the agent goes on, and the message then reaches its
    // prompt, once.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-1"); }, 30));
    rig.click(rig.item("choice-1"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(away.system.keysReadBy(away.pane), text) > 0; }, 90))
        << away.system.daemon().log();
    EXPECT_TRUE(
        rig.settleUntil([&] { return rig.fleet().outbox().unfinished(away.machine).empty(); }, 60));
    EXPECT_EQ(e2e::occurrences(away.system.keysReadBy(away.pane), text), 1u);
}

// A draft written for an agent that then starts over in its pane (its machine away meanwhile) is
// never typed into the new agent's prompt: neither into the Pi menu it asks (typed keys filter
// it) nor into its prompt line once the menu is answered. The draft stays in the composer. At a
// Pi menu, a text it cannot take is refused and the question shows again at once, and the label
// of a choice typed and sent picks that choice.
TEST(WithdrawWindow, ADraftOfAnEarlierLifeIsNeverTypedIntoTheAgentThatStartedOver) {
    using namespace withdrawwindow;
    e2e::Scratch own;
    const std::string scenario = own.path() + "/agent.json";
    e2e::writeFile(scenario, R"({"agent":"pi","title":"Notes","steps":[{"do":"finish"}]})");
    Away away(scenario);
    ASSERT_FALSE(away.pane.empty());
    WindowRig& rig = away.rig;
    PromptController(rig.fleet()).startPromptMirror();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 30));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return PromptController(rig.fleet()).mirrorsPrompt(away.ref()); }, 30));
    // The draft is mirrored into the agent's prompt line as it is written.
    rig.click(rig.item("composer-editor"));
    rig.type("old notes");
    ASSERT_TRUE(rig.settleUntil(
        [&] { return e2e::occurrences(away.system.keysReadBy(away.pane), "old notes") == 1; }, 30))
        << away.system.keysReadBy(away.pane);
    std::size_t seen = away.system.keysReadBy(away.pane).size();
    auto typedSince = [&] { return away.system.keysReadBy(away.pane).substr(seen); };

    // The machine goes away; the agent starts over and asks which database.
    auto startOver = [&] {
        if (!away.goAway())
            return false;
        e2e::writeFile(scenario, e2e::readFile(simtest::scenario("pi-select.json")));
        away.system.sim().restart();
        seen = away.system.keysReadBy(away.pane).size();
        away.system.daemon().start();
        return rig.settleUntil([&] { return away.state()->connected(); }, 90) &&
               rig.settleUntil([&] { return rig.visible("choice-2"); }, 90) &&
               away.screenShows("Which database");
    };
    ASSERT_TRUE(startOver()) << away.system.daemon().log();
    EXPECT_EQ(rig.fleet().prompts.drafts.text(away.ref()), "old notes");

    // Answered from the reply strip; the agent goes on and is back at its prompt, which the
    // mirror reads: the old draft stays where it is.
    rig.click(rig.item("choice-2"));
    ASSERT_TRUE(rig.settleUntil([&] { return shows(rig, "Storage for Postgres"); }, 90))
        << away.system.daemon().log();
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return PromptController(rig.fleet()).mirrorsPrompt(away.ref()) &&
                   rig.fleet().outbox().unfinished(away.machine).empty();
        },
        30));
    rig.settle(1);
    EXPECT_TRUE(rig.fleet().outbox().unfinished(away.machine).empty());
    EXPECT_EQ(e2e::occurrences(typedSince(), "old notes"), 0u) << typedSince();
    EXPECT_EQ(rig.fleet().prompts.drafts.text(away.ref()), "old notes");

    // Once more, and answered from the composer.
    ASSERT_TRUE(startOver()) << away.system.daemon().log();
    auto send = [&](const char* text) {
        rig.click(rig.item("composer-editor"));
        rig.key(Qt::Key_A, Qt::ControlModifier);
        rig.type(text);
        EXPECT_TRUE(rig.settleUntil(
            [&] { return rig.fleet().prompts.drafts.text(away.ref()) == text; }, 10));
        rig.key(Qt::Key_Return);
    };
    // A text the menu cannot take: refused, said so, and the question is there at once.
    send("Oracle");
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visibleText("Couldn't answer: Choose an option in this Pi menu."); }, 60))
        << away.system.daemon().log();
    EXPECT_TRUE(rig.visible("choice-2")) << "the refused question left the window";
    rig.picture("window-pi-menu-refused-text.png");
    // The label of a choice, typed and sent, picks it.
    send("Postgres");
    ASSERT_TRUE(rig.settleUntil([&] { return e2e::occurrences(typedSince(), "\r") == 1; }, 90))
        << away.system.daemon().log();
    ASSERT_TRUE(rig.settleUntil([&] { return shows(rig, "Going with Postgres"); }, 90))
        << away.system.daemon().log();
    for (const char* text : {"old notes", "Oracle", "Postgres"})
        EXPECT_EQ(e2e::occurrences(typedSince(), text), 0u)
            << text << " typed into the menu: " << typedSince();
}

#endif
