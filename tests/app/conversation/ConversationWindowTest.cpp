// Acting from the conversation in the real main window, with real events on an offline machine's
// panes: held messages sent into the running turn, Escape interrupting only a running turn, and
// the terminal toggle switching the pane to its live terminal and back.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ConversationAgents.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::WindowRig;

namespace conversation_window_test {

using conversationtest::agentIn;

MachineSnapshot studio() {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "notes";
    space.number = 1;
    snapshot.workspaces = {space};
    snapshot.agents = {agentIn("p1", "database"), agentIn("p2", "migrations")};
    Question question;
    question.id = "q1";
    question.header = "Storage";
    question.text = "Which database should the notes service use?";
    question.options = {{"Postgres", std::string("Managed, with backups")},
                        {"SQLite", std::string("One file beside the service")}};
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"studio", "p2", 7, AttentionKind::question, "abc"};
    item.card.machine = "studio";
    item.card.paneID = "p2";
    item.card.title = "task p2";
    item.card.status = panex::AgentStatus::Case::blocked;
    item.card.pending = Pending{PendingQuestion{{question}}};
    item.choices = {"Postgres", "SQLite"};
    snapshot.queue = {item};
    return snapshot;
}

template <typename Action> std::vector<Action> sent(Fleet& fleet) {
    std::vector<Action> out;
    for (const Command& command : fleet.outbox().unfinished("studio"))
        if (const auto* action = command.action.as<Action>())
            out.push_back(*action);
    return out;
}

struct Window {
    Window() {
        rig.fleet().holdLaunchJump();
        rig.addMachine(studio());
        EXPECT_TRUE(rig.open());
    }
    void status(const std::string& id, CommandReply::Status status) {
        CommandReply reply;
        reply.id = id;
        reply.status = status;
        rig.fleet().pending.replied(reply, own, std::nullopt, {});
    }
    WindowRig rig;
    AgentRef own{"studio", "p1"};
};

TEST(ConversationWindow, AMessagesLinkWithNoBrowserToOpenItSaysSo) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    std::vector<QString> opened;
    auto kept = ConversationViewModel::systemBrowser();
    for (bool started : {true, false}) {
        SCOPED_TRACE(started ? "a browser started" : "no browser");
        ConversationViewModel::systemBrowser() = [&](const QUrl& link) {
            opened.push_back(link.toString());
            return started;
        };
        const QString link = started ? "https://example.com/a" : "https://example.com/b";
        QMetaObject::invokeMethod(&rig.models().conversation(), "openLink", Q_ARG(QString, link));
        EXPECT_EQ(opened.back(), link);
        const std::string said = "No browser to open " + link.toStdString();
        if (started) {
            rig.settle(0.2);
            EXPECT_FALSE(rig.visibleText("No browser to open"));
        } else {
            EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText(said); }, 10));
        }
    }
    ConversationViewModel::systemBrowser() = kept;
}

TEST(ConversationWindow, AHeldMessageShowsSendNowAndAClickSendsItOnce) {
    Window w;
    w.rig.click(w.rig.item("agent-p1"));
    ASSERT_EQ(w.rig.fleet().selectedAgent(), w.own);
    w.rig.fleet().pending.add("m1", "also rename the table", {}, w.own);
    w.rig.fleet().pending.add("m2", "and add an index", {}, w.own);
    w.status("m1", CommandReply::Status::held);
    w.status("m2", CommandReply::Status::queued);
    w.rig.settle();
    EXPECT_TRUE(w.rig.visibleText("also rename the table"));
    EXPECT_TRUE(w.rig.visible("send-now-m1"));
    EXPECT_FALSE(w.rig.visible("send-now-m2"));
    w.rig.picture("conversation-queued.png");

    w.rig.click(w.rig.item("send-now-m1"));
    w.rig.click(w.rig.item("send-now-m1"));
    std::vector<CommandActions::SendNow> now = sent<CommandActions::SendNow>(w.rig.fleet());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].message, "m1");
}

TEST(ConversationWindow, EscapeInTheComposerInterruptsOnlyARunningTurn) {
    Window w;
    // The agent waits between turns: no activity, and Escape sends nothing.
    MachineSnapshot resting = studio();
    resting.agents[0].status = panex::AgentStatus::Case::idle;
    w.rig.fleet().applySnapshot(resting, "studio");
    w.rig.click(w.rig.item("agent-p1"));
    ASSERT_TRUE(w.rig.item("reply-area"));
    auto escapes = [&] {
        std::size_t count = 0;
        for (const CommandActions::Input& input : sent<CommandActions::Input>(w.rig.fleet()))
            count += input.keys == std::vector<std::string>{"esc"};
        return count;
    };
    w.rig.click(w.rig.item("composer"));
    w.rig.key(Qt::Key_Escape);
    EXPECT_EQ(escapes(), 0u);
    EXPECT_FALSE(w.rig.visible("conversation-activity"));

    // It starts working: the activity row shows and Escape interrupts it, once.
    w.rig.fleet().applySnapshot(studio(), "studio");
    ASSERT_TRUE(w.rig.settleUntil([&] { return w.rig.visible("conversation-activity"); }, 10));
    w.rig.click(w.rig.item("composer"));
    w.rig.key(Qt::Key_Escape);
    EXPECT_EQ(escapes(), 1u);
}

TEST(ConversationWindow, TheToggleAndCtrlTSwitchToTheTerminalAndBack) {
    Window w;
    w.rig.click(w.rig.item("agent-p2"));
    ASSERT_EQ(w.rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));
    // The question's strip answers from the conversation, above the composer.
    EXPECT_TRUE(w.rig.visible("choice-1"));
    EXPECT_TRUE(w.rig.visible("composer"));
    QQuickItem* toggle = w.rig.item("terminal-toggle");
    ASSERT_TRUE(toggle);
    auto label = [&] {
        return QQmlProperty::read(toggle, "Accessible.name", qmlContext(toggle)).toString();
    };
    EXPECT_EQ(label(), "Show the terminal");
    w.rig.picture("conversation-reply-area.png");

    w.rig.click(toggle);
    EXPECT_TRUE(w.rig.fleet().terminalPanes().contains({"studio", "p2"}));
    EXPECT_FALSE(w.rig.visible("composer"));
    EXPECT_TRUE(w.rig.visible("terminal-toggle"));
    EXPECT_EQ(label(), "Show the conversation");
    w.rig.picture("conversation-terminal.png");
    w.rig.click(toggle);
    EXPECT_TRUE(w.rig.fleet().terminalPanes().empty());
    EXPECT_TRUE(w.rig.visible("choice-1"));

    w.rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(w.rig.visible("composer"));
    w.rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(w.rig.visible("composer"));
}

TEST(ConversationWindow, TheReplyAreaAtTheSmallestAndALargeWindow) {
    Window w;
    w.rig.click(w.rig.item("agent-p2"));
    for (auto [width, height, name] : {std::tuple{980, 600, "conversation-small.png"},
                                       std::tuple{2560, 1440, "conversation-large.png"}}) {
        w.rig.window()->resize(width, height);
        w.rig.settle(0.2);
        EXPECT_TRUE(w.rig.visible("choice-1"));
        w.rig.picture(name);
    }
}

TEST(ConversationWindow, TheMessageMenuQuotesIntoTheComposer) {
    Window w;
    w.rig.click(w.rig.item("agent-p1"));
    QQmlComponent component(w.rig.engine(), QUrl("qrc:/Tolvan/Conversation/MessageMenu.qml"));
    QObject* menu =
        component.createWithInitialProperties({{"machine", "studio"},
                                               {"pane", "p1"},
                                               {"text", "Use `make`.\n\n```\nmake\n```"},
                                               {"rowNumber", 3}},
                                              qmlContext(w.rig.window()->contentItem()));
    ASSERT_TRUE(menu) << component.errorString().toStdString();
    menu->setParent(w.rig.window()->contentItem());
    QQmlProperty::write(menu, "parent", QVariant::fromValue(w.rig.window()->contentItem()));
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
    w.rig.settle(0.2);
    EXPECT_TRUE(w.rig.visible("message-menu-Copy as Plain Text"));
    EXPECT_TRUE(w.rig.visible("message-menu-Copy Code"));
    w.rig.picture("conversation-message-menu.png");
    QQuickItem* quote = w.rig.item("message-menu-Quote in Reply");
    ASSERT_TRUE(quote);
    w.rig.click(quote);
    EXPECT_EQ(w.rig.fleet().prompts.drafts.text(w.own),
              "> Use `make`.\n>\n> ```\n> make\n> ```\n\n");
}

} // namespace conversation_window_test

#endif
