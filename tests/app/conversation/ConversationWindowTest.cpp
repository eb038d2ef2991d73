// Acting from the conversation in the real main window, with real events on an offline machine's
// panes: held messages sent into the running turn, Escape interrupting only a running turn, and
// the terminal toggle switching the pane to its live terminal and back.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ConversationAgents.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tolvan;
using windowtest::MenuEntry;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace conversation_window_test {

using conversationtest::agentIn;

// The fixture behind most tests here: one machine with two agents, where p2 is blocked on a
// question and p1 is not. Tests that need an agent free to chat use p1, and tests of the
// question's strip use p2.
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
    // The queue entry has to name the same pane in its fingerprint and in its card, "studio" and
    // "p2", for the question to belong to that agent. The choices repeat the labels of the
    // question's options, in the same order.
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

// Collects the actions of one kind still waiting in the outbox for "studio", skipping commands
// that carry any other kind. The tests count these to prove what a click or key sent, and the
// count works because an offline machine never completes a command and so never takes it off the
// unfinished list.
template <typename Action> std::vector<Action> sent(Fleet& fleet) {
    std::vector<Action> out;
    for (const Command& command : fleet.outbox().unfinished("studio"))
        if (const auto* action = command.action.as<Action>())
            out.push_back(*action);
    return out;
}

// An open main window holding the studio() machine, with no pane clicked yet. Each test builds its
// own, so drafts, pending messages and outbox counts start fresh.
struct Window {
    Window() {
        rig.fleet().holdLaunchJump();
        rig.addMachine(studio());
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function it stands
        // in and gtest does not allow that in a constructor. A failed open is recorded and the
        // test body still runs.
        EXPECT_TRUE(rig.open());
    }
    // Plays the machine's answer to a message sent to p1. The id must be one already given to
    // pending.add, since that is what ties the reply to its message.
    void status(const std::string& id, CommandReply::Status status) {
        CommandReply reply;
        reply.id = id;
        reply.status = status;
        rig.fleet().pending.replied(reply, own, std::nullopt, {});
    }
    // Declared before anything that refers to it: MenuWindow's road is built on this rig, so the
    // rig must be constructed first and destroyed last.
    WindowRig rig;
    AgentRef own{"studio", "p1"};
};

TEST(ConversationWindow, AMessagesLinkWithNoBrowserToOpenItSaysSo) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    std::vector<QString> opened;
    // A copy, not a reference: systemBrowser() hands out the variable the loop overwrites, and the
    // copy is what lets the last line put the real opener back. It is taken after the only fatal
    // assertion, so no early return can skip that restore.
    auto kept = ConversationViewModel::systemBrowser();
    // The successful round runs first. A message left on screen by the failing round would
    // otherwise break the check that nothing is said when a browser starts.
    for (bool started : {true, false}) {
        SCOPED_TRACE(started ? "a browser started" : "no browser");
        ConversationViewModel::systemBrowser() = [&](const QUrl& link) {
            opened.push_back(link.toString());
            return started;
        };
        const QString link = started ? "https://example.com/a" : "https://example.com/b";
        // Called by name on an object of this same thread, so the slot runs before invokeMethod
        // returns and the link is already in `opened` on the next line.
        QMetaObject::invokeMethod(&rig.models().conversation(), "openLink", Q_ARG(QString, link));
        EXPECT_EQ(opened.back(), link);
        const std::string said = "No browser to open " + link.toStdString();
        if (started) {
            // Absence cannot be polled for, as it would be true at once, so this side waits a
            // fixed time before looking. The failing side polls until the text appears.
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
    // Two messages to the same pane that differ only in the status they get next: m1 is held and
    // m2 is queued. Only the held one may offer the button.
    w.rig.fleet().pending.add("m1", "also rename the table", {}, w.own);
    w.rig.fleet().pending.add("m2", "and add an index", {}, w.own);
    w.status("m1", CommandReply::Status::held);
    w.status("m2", CommandReply::Status::queued);
    w.rig.settle();
    EXPECT_TRUE(w.rig.visibleText("also rename the table"));
    EXPECT_TRUE(w.rig.visible("send-now-m1"));
    EXPECT_FALSE(w.rig.visible("send-now-m2"));
    // The pointer resting on it is told what it does.
    EXPECT_EQ(windowtest::UserRoad(w.rig).tooltip(w.rig.item("send-now-m1")),
              "Send into the turn that is running (Ctrl+Shift+Return)");
    w.rig.picture("conversation-queued.png");

    // Clicked twice in a row, as an impatient user would. The size of 1 below shows that the
    // second click added no second command for m1.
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
    // agents[0] is p1, the pane clicked below. Only its status changes, so applying a plain
    // studio() later is what starts the turn.
    resting.agents[0].status = panex::AgentStatus::Case::idle;
    w.rig.fleet().applySnapshot(resting, "studio");
    w.rig.click(w.rig.item("agent-p1"));
    ASSERT_TRUE(w.rig.item("reply-area"));
    // Counts input commands whose keys are exactly one "esc"; the comparison adds 1 or 0, so other
    // input is ignored. The count runs over the whole test, so 0 and then 1 means that the second
    // press alone sent something.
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
    // Escape must wait until the window shows the running turn. Pressed earlier, it could still
    // meet the resting state and send nothing.
    ASSERT_TRUE(w.rig.settleUntil([&] { return w.rig.visible("conversation-activity"); }, 10));
    // Clicked again so that the key surely goes to the composer, whatever the change of status did
    // to the focus.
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
    // Accessible.name is an attached property, so QQmlProperty needs the item's own QML context to
    // resolve the name "Accessible"; a plain property() call would not find it. It is read afresh
    // on each call, because the label changes with the pane's mode.
    auto label = [&] {
        return QQmlProperty::read(toggle, "Accessible.name", qmlContext(toggle)).toString();
    };
    EXPECT_EQ(label(), "Show the terminal");
    w.rig.picture("conversation-reply-area.png");

    w.rig.click(toggle);
    // The mode is kept per pane in the fleet, so the test checks both that state and what the
    // window draws. After the second click the set must be empty again.
    EXPECT_TRUE(w.rig.fleet().terminalPanes().contains({"studio", "p2"}));
    EXPECT_FALSE(w.rig.visible("composer"));
    EXPECT_TRUE(w.rig.visible("terminal-toggle"));
    EXPECT_EQ(label(), "Show the conversation");
    w.rig.picture("conversation-terminal.png");
    w.rig.click(toggle);
    EXPECT_TRUE(w.rig.fleet().terminalPanes().empty());
    EXPECT_TRUE(w.rig.visible("choice-1"));

    // The shortcut has to go both ways like the button. The composer stands for the conversation:
    // hidden after the first press, back after the second.
    w.rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(w.rig.visible("composer"));
    w.rig.key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(w.rig.visible("composer"));
}

TEST(ConversationWindow, TheReplyAreaAtTheSmallestAndALargeWindow) {
    Window w;
    // p2 is chosen for its question, which gives the reply area the choice strip as well as the
    // composer to fit in.
    w.rig.click(w.rig.item("agent-p2"));
    for (auto [width, height, name] : {std::tuple{980, 600, "conversation-small.png"},
                                       std::tuple{2560, 1440, "conversation-large.png"}}) {
        w.rig.window()->resize(width, height);
        // Gives the layout time to follow the new size, so that the check and the picture do not
        // catch the old one.
        w.rig.settle(0.2);
        EXPECT_TRUE(w.rig.visible("choice-1"));
        w.rig.picture(name);
    }
}

/// Gives the pane a finished conversation: the user's prompt, then the agent's reply with a
/// code block and a link.
void promptAndReply(WindowRig& rig, const AgentRef& ref) {
    Transcript t;
    // Both entries and the last activity share this one moment, five minutes back, so the
    // conversation reads as over and not as just arriving.
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Rename the notes table", std::nullopt, at));
    // Each part of this text earns entries in replyMenu(): the fenced block gives "Copy Code", and
    // the link gives "Open example.com/docs" and "Copy Link". Changing it means changing that list
    // and the quotes expected below.
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant,
        "Use `make`.\n\n```\nmake\n```\n\nSee [the docs](https://example.com/docs).", std::nullopt,
        at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
}

/// The bubble's own menu area of the user's prompt (`yours`) or of the agent's reply.
QQuickItem* bubble(WindowRig& rig, bool yours) {
    // Both bubbles' areas carry the same object name, so the parent's `yours` property tells them
    // apart. The first shown match wins. A parent without that property reads as false and would
    // pass for the reply.
    for (QQuickItem* area :
         windowtest::shownNamed(rig.window()->contentItem(), "conversation-message-menu-area"))
        if (area->parentItem() && area->parentItem()->property("yours").toBool() == yours)
            return area;
    // Null while the message is not on screen, which is what MenuWindow's wait polls on.
    return nullptr;
}

/// The reply's menu above its sent time, as promptAndReply's reply offers it.
std::vector<std::string> replyMenu() {
    // "-" stands for a separator. The real menu has one more entry after the last "-", the sent
    // time, which callers pop before comparing because its text depends on the date and locale.
    return {"Save Excerpt",
            "-",
            "Copy as Markdown",
            "Copy as Plain Text",
            "Copy Code",
            "-",
            "Open example.com/docs",
            "Copy Link",
            "-",
            "Quote in Reply",
            "Send to Agent",
            "-",
            "Reply about this",
            "-",
            "Show Raw Markdown",
            "-"};
}

// The window with p1's conversation on screen and a helper for its menus. The Window base has
// already opened the rig when this constructor runs, so the new snapshot and the log reach a live
// window, and both are in place before the pane is clicked.
struct MenuWindow : Window {
    MenuWindow() {
        MachineSnapshot sessioned = studio();
        sessioned.agents[0].sessionID = "s-1";
        rig.fleet().applySnapshot(sessioned, "studio");
        promptAndReply(rig, own);
        rig.click(rig.item("agent-p1"));
        // Waits for both bubbles, so that a test can ask for either one right away. A timeout is
        // recorded as a failure but does not stop the test.
        EXPECT_TRUE(rig.settleUntil([&] { return bubble(rig, true) && bubble(rig, false); }, 10));
    }
    UserRoad road{rig};
};

TEST(ConversationWindow, YourPromptAndTheAgentsReplyEachRightClickToTheirOwnMenu) {
    MenuWindow w;
    std::vector<MenuEntry> yours = w.road.openMenu(bubble(w.rig, true));
    ASSERT_FALSE(yours.empty());
    // Sent on a date the locale writes: only its opening is the same everywhere.
    ASSERT_EQ(yours.back().label.rfind("Sent ", 0), 0u) << testing::PrintToString(yours);
    EXPECT_FALSE(yours.back().enabled);
    // Dropped once its opening and its disabled state are checked, so that the remaining entries
    // can be compared exactly.
    yours.pop_back();
    EXPECT_EQ(windowtest::labels(yours),
              (std::vector<std::string>{"Save Excerpt", "-", "Copy Message", "-", "Quote in Reply",
                                        "Edit & Resend", "Send to Agent", "-", "Reply about this",
                                        "-", "Show Raw Markdown", "-"}));
    // Separators count as entries, so index 6 is "Send to Agent": Save Excerpt 0, "-" 1, Copy
    // Message 2, "-" 3, Quote in Reply 4, Edit & Resend 5.
    EXPECT_TRUE(yours[6].submenu);
    w.rig.picture("conversation-your-message-menu.png");
    // The first menu must be gone before the second bubble is right-clicked, or the second reading
    // could meet the prompt's menu.
    w.road.closeMenus();

    std::vector<MenuEntry> reply = w.road.openMenu(bubble(w.rig, false));
    ASSERT_FALSE(reply.empty());
    reply.pop_back();
    EXPECT_EQ(windowtest::labels(reply), replyMenu());
    w.rig.picture("conversation-message-menu.png");
    ASSERT_TRUE(w.road.choose("Quote in Reply"));
    // The quote is made from the message's Markdown source, not its rendered text. Each line gets
    // "> ", an empty line becomes a bare ">", and a blank line at the end leaves the cursor's text
    // outside the quote.
    EXPECT_EQ(w.rig.fleet().prompts.drafts.text(w.own),
              "> Use `make`.\n>\n> ```\n> make\n> ```\n>\n> See [the "
              "docs](https://example.com/docs).\n\n");
}

// The More button: shown while the pointer is over the message or over the button itself, gone
// a quarter of a second after it left both, and a press opens the message's own menu.
TEST(ConversationWindow, TheMoreButtonFollowsThePointerWithAGraceAndOpensTheMessagesMenu) {
    MenuWindow w;
    QQuickWindow* window = w.rig.window();
    QQuickItem* reply = bubble(w.rig, false);
    ASSERT_TRUE(reply);
    const auto more = [&] { return w.rig.visible("conversation-message-more"); };
    // Mouse events take window coordinates, while `at` is given in the item's own, hence the
    // mapping.
    const auto over = [&](QQuickItem* item, QPointF at) {
        QTest::mouseMove(window, item->mapToScene(at).toPoint());
    };
    // Two pixels in from the bottom left corner of the window, clear of the message and its
    // button.
    const auto away = [&] { QTest::mouseMove(window, QPoint(2, window->height() - 2)); };
    away();
    w.rig.settle(0.1);
    EXPECT_FALSE(more());
    over(reply, QPointF(reply->width() / 2, reply->height() / 2));
    ASSERT_TRUE(w.rig.settleUntil(more, 10));
    QQuickItem* button = w.rig.item("conversation-message-more");
    // One button, the reply's own, at its top trailing corner and partly above it.
    EXPECT_EQ(windowtest::shownNamed(window->contentItem(), "conversation-message-more").size(),
              1u);
    // Both rectangles are taken in scene coordinates, since the button and the message need not
    // share a parent. The button may start above the message's top and must end no more than 30
    // pixels short of its right edge.
    const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    const QRectF message = reply->mapRectToScene(QRectF(0, 0, reply->width(), reply->height()));
    EXPECT_LT(at.top(), message.top());
    EXPECT_GT(at.right(), message.right() - 30);
    EXPECT_EQ(UserRoad::accessibleName(button), "More");
    w.rig.picture("conversation-message-more.png");

    // Onto the part of the button above the message: it stays past the grace.
    over(button, QPointF(button->width() / 2, 2));
    // Well over the quarter second of grace, so a button still shown is held by the pointer on it
    // and not by the timer.
    w.rig.settle(0.6);
    EXPECT_TRUE(more());
    // Off both: still there for the grace (when the check comes within it), then gone.
    QElapsedTimer left;
    left.start();
    away();
    // Read before the clock is looked at, so the elapsed time is an upper limit on when this was
    // seen. At 150 ms or more nothing is judged: on a slow machine the 250 ms grace could already
    // have run out, and a missing button would prove nothing.
    const bool during = more();
    if (left.elapsed() < 150)
        EXPECT_TRUE(during) << "gone at once, with no grace to reach the button";
    EXPECT_TRUE(w.rig.settleUntil([&] { return !more(); }, 10));

    // Pressed, it opens the message's menu.
    over(reply, QPointF(reply->width() / 2, reply->height() / 2));
    ASSERT_TRUE(w.rig.settleUntil(more, 10));
    // Looked up again, because the button went away in between and the earlier pointer may no
    // longer be the one shown.
    ASSERT_TRUE(w.road.press(w.rig.item("conversation-message-more")));
    ASSERT_TRUE(w.rig.settleUntil([&] { return w.road.menuOpen(); }, 10));
    std::vector<MenuEntry> menu = w.road.menu();
    ASSERT_FALSE(menu.empty());
    menu.pop_back();
    EXPECT_EQ(windowtest::labels(menu), replyMenu());
    w.rig.picture("conversation-message-more-menu.png");
    ASSERT_TRUE(w.road.choose("Show Raw Markdown"));
    // The bracket and address are visible only as source; rendered, the same words read "the
    // docs".
    EXPECT_TRUE(w.rig.settleUntil([&] { return w.rig.visibleText("[the docs](https://"); }, 10));
}

TEST(ConversationWindow, ASelectionInTheReplyGivesTheSelectionsMenu) {
    MenuWindow w;
    QQuickItem* area = bubble(w.rig, false);
    ASSERT_TRUE(area);
    // A message is drawn in pieces; this takes the first visible one under the reply, which holds
    // its opening line.
    QQuickItem* text = windowtest::findItem(area->parentItem(), [](QQuickItem* item) {
        return item->isVisible() && item->objectName() == "conversation-message-piece";
    });
    ASSERT_TRUE(text);
    // The reader drags across the start of the reply's first line.
    const QPointF from = text->mapToScene(QPointF(2, 6));
    // Sixty pixels along, or two short of the edge when the piece is narrower, so the drag ends
    // inside the text.
    const QPointF to = text->mapToScene(QPointF(std::min(60.0, text->width() - 2), 6));
    QTest::mousePress(w.rig.window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
    // Eight small moves make a drag as a hand would: from x 2 to x 60 each step is 7.25 pixels,
    // and the last lands on `to`. Dividing by 8.0 matters, as integer division would give 0 until
    // the final step.
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(w.rig.window(), (from + (to - from) * (i / 8.0)).toPoint());
    QTest::mouseRelease(w.rig.window(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
    w.rig.settle();
    // Kept before the menu opens, so the expected quote does not depend on the selection surviving
    // the menu.
    const QString selected = text->property("selectedText").toString();
    ASSERT_FALSE(selected.isEmpty());

    std::vector<MenuEntry> menu = w.road.openMenu(area);
    // Guards the fixed indexes 0 and 2 below; index 1 is left unchecked.
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0].label, "Copy");
    EXPECT_EQ(menu[2].label, "Save Selection as Excerpt");
    const std::vector<std::string> labels = windowtest::labels(menu);
    for (const char* label :
         {"Quote Selection in Reply", "Send Selection to Agent", "Reply about selection"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
    ASSERT_TRUE(w.road.choose("Quote Selection in Reply"));
    EXPECT_EQ(w.rig.fleet().prompts.drafts.text(w.own),
              "> " + selected.trimmed().toStdString() + "\n\n");
}

TEST(ConversationWindow, AfterQuoteInReplyTheUserTypesIntoTheComposerAndSendsQuoteAndWords) {
    MenuWindow w;
    // The keyboard starts elsewhere than the composer (the user clicked the pane's sidebar row).
    ASSERT_NE(w.road.focusedName(), "composer-editor");
    w.road.openMenu(bubble(w.rig, false));
    ASSERT_TRUE(w.road.choose("Quote in Reply"));
    // While the menu is open it takes the keyboard, so typing waits for it to close.
    ASSERT_TRUE(w.rig.settleUntil([&] { return !w.road.menuOpen(); }, 10));
    // Typed at once, with no click into the composer first.
    w.rig.type("Why make?");
    const std::string quote = "> Use `make`.\n>\n> ```\n> make\n> ```\n>\n> See [the "
                              "docs](https://example.com/docs).\n\n";
    ASSERT_TRUE(w.rig.settleUntil(
        [&] { return w.rig.fleet().prompts.drafts.text(w.own) == quote + "Why make?"; }, 10))
        << w.rig.fleet().prompts.drafts.text(w.own) << "\nfocus on " << w.road.focusedName();
    EXPECT_TRUE(w.rig.visibleText("Why make?"));
    w.rig.picture("conversation-quoted-reply.png");

    w.rig.key(Qt::Key_Return);
    std::vector<CommandActions::Prompt> prompts;
    // The predicate also stores what it found, so after the wait `prompts` holds the very list
    // that ended it, and a timeout leaves it empty.
    ASSERT_TRUE(w.rig.settleUntil(
        [&] { return !(prompts = sent<CommandActions::Prompt>(w.rig.fleet())).empty(); }, 10));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, quote + "Why make?");
    // Sending must clear the draft too, or the same quote would still sit in the composer for the
    // next message.
    EXPECT_EQ(w.rig.fleet().prompts.drafts.text(w.own), "");
}

TEST(ConversationWindow, ShowRawMarkdownTogglesThatMessageAlone) {
    MenuWindow w;
    // Finds the bubble anew on each call, so a message redrawn by the switch is not read through
    // an old pointer.
    auto raw = [&](bool yours) {
        return bubble(w.rig, yours)->parentItem()->property("showsRaw").toBool();
    };
    w.road.openMenu(bubble(w.rig, false));
    ASSERT_TRUE(w.road.choose("Show Raw Markdown"));
    ASSERT_TRUE(w.rig.settleUntil([&] { return w.rig.visibleText("[the docs](https://"); }, 10));
    EXPECT_TRUE(raw(false));
    EXPECT_FALSE(raw(true));
    w.rig.picture("conversation-message-raw.png");
    std::vector<MenuEntry> menu = w.road.openMenu(bubble(w.rig, false));
    // The whole entry is compared, not just its label, so a disabled "Show Rendered" would fail
    // here.
    EXPECT_NE(std::find(menu.begin(), menu.end(), MenuEntry{"Show Rendered", true, "", false}),
              menu.end())
        << testing::PrintToString(menu);
    ASSERT_TRUE(w.road.choose("Show Rendered"));
    EXPECT_TRUE(w.rig.settleUntil([&] { return !w.rig.visibleText("[the docs](https://"); }, 10));
    EXPECT_FALSE(raw(false));
}

TEST(ConversationWindow, ReplyAboutThisOpensTheFeedbackComposerWithTheQuote) {
    MenuWindow w;
    w.road.openMenu(bubble(w.rig, true));
    ASSERT_TRUE(w.road.choose("Reply about this"));
    // The cancel button serves as the sign that the feedback composer is open, and below that it
    // has closed.
    ASSERT_TRUE(w.rig.settleUntil([&] { return w.rig.visible("review-feedback-cancel"); }, 10));
    EXPECT_TRUE(w.rig.visibleText("Rename the notes table"));
    w.rig.picture("conversation-reply-about-this.png");
    ASSERT_TRUE(w.road.press(w.rig.item("review-feedback-cancel")));
    EXPECT_TRUE(w.rig.settleUntil([&] { return !w.rig.visible("review-feedback-cancel"); }, 10));
}

TEST(ConversationWindow, TheMenusLinkTakesTheAppsLinkRoad) {
    MenuWindow w;
    windowtest::SystemOpens opens;
    std::vector<std::string> routed;
    // A copy of the app's own router, which the wrapper calls after noting the link. The app's
    // real decision is therefore still made, and only the record is added.
    const auto road = w.rig.fleet().openLink;
    ASSERT_TRUE(road);
    w.rig.fleet().openLink = [&](const std::string& url, const AgentRef& from) {
        routed.push_back(url + " from " + from.pane);
        road(url, from);
    };
    w.road.openMenu(bubble(w.rig, false));
    ASSERT_TRUE(w.road.choose("Open example.com/docs"));
    EXPECT_EQ(routed, (std::vector<std::string>{"https://example.com/docs from p1"}));
    // A link the text shows goes the same road.
    QQuickItem* text = windowtest::findItem(bubble(w.rig, false)->parentItem(), [](QQuickItem* i) {
        // The code block and the text around it can be separate pieces, so the piece is picked by
        // its content, not by being first.
        return i->isVisible() && i->objectName() == "conversation-message-piece" &&
               i->property("text").toString().contains("docs");
    });
    ASSERT_TRUE(text);
    QString plain;
    // getText returns the text without markup, and positionToRectangle counts in those same
    // positions. The `text` property may hold markup and would give the wrong index.
    QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                              Q_ARG(int, 1000));
    const int at = static_cast<int>(plain.indexOf("docs"));
    ASSERT_GE(at, 0);
    QRectF place;
    // One past the start of "docs" puts the point between "d" and "o". In "See the docs" the word
    // starts at 8, so position 9 is asked for, inside the link and not on its leading edge.
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                              Q_ARG(int, at + 1));
    QTest::mouseClick(w.rig.window(), Qt::LeftButton, Qt::NoModifier,
                      text->mapToScene(place.center()).toPoint());
    w.rig.settle();
    // The click adds a second record equal to the first, so the address and the pane are the same
    // by both ways.
    EXPECT_EQ(routed, (std::vector<std::string>{"https://example.com/docs from p1",
                                                "https://example.com/docs from p1"}));
    // Neither hands the link to the system's browser itself: whatever the router decides, it
    // decides for both.
    const std::vector<std::string> system = opens.urls();
    // Accepts no opened links or both, but not one alone: a single entry would mean the menu and
    // the text were treated differently.
    EXPECT_TRUE(system.empty() || system == std::vector<std::string>(2, "https://example.com/docs"))
        << testing::PrintToString(system);
    // The wrapper refers to locals of this test, so the fleet gets its own function back before
    // they go.
    w.rig.fleet().openLink = road;
}

} // namespace conversation_window_test

#endif
