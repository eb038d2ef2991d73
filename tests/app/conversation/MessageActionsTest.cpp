// The conversation's actions for the user on the real window's models, without a daemon: what
// Qt's Markdown reader finds in a message for its menu, quoting into the composer, handing a text
// to another agent, feedback quotes, and the held messages sent into the running turn.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/composer/MessagesController.hpp"
#include "app/conversation/ConversationAgents.hpp"
#include "app/conversation/MessageExcerpt.hpp"
#include "app/conversation/ui/ConversationReplyModels.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

using namespace tolvan;
using windowtest::WindowRig;

namespace message_actions_test {

using conversationtest::agentIn;

// One workspace with three agents that differ where the tests need it: p1 is the pane shown and
// has no session, p2 carries session s-2, and p3 is a shell. Changing any of them changes which
// destinations and quotes the tests below expect.
MachineSnapshot studio() {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "notes";
    space.number = 1;
    snapshot.workspaces = {space};
    PanexAgent shell = agentIn("p3", "shell");
    shell.shell = true;
    PanexAgent sessioned = agentIn("p2", "migrations");
    sessioned.sessionID = "s-2";
    snapshot.agents = {agentIn("p1", "database"), sessioned, shell};
    return snapshot;
}

// Opens the real window on the studio snapshot with p1 shown. The machine is added before the
// window opens, and the settling lets the models take in the shown pane before a test reads them.
struct Rig {
    Rig() {
        rig.addMachine(studio());
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and so does
        // not compile in a constructor.
        EXPECT_TRUE(rig.open());
        rig.fleet().show(own);
        rig.settle();
    }
    MessageActions& actions() {
        // The one the window's message menus reach.
        return *MessageActions::create(rig.engine(), rig.engine());
    }
    // Reads the model from the window's own property, so it holds what the window shows. The
    // result is dereferenced at once: call it while the window is open.
    QueuedMessagesModel& queued() {
        return *qobject_cast<QueuedMessagesModel*>(
            rig.window()->property("queuedMessages").value<QObject*>());
    }
    // Finds the first entry whose label matches exactly, counts included, as in "Copy All Code (2
    // Blocks)". A miss records a failure and returns an empty map, so the test runs on and its
    // later checks see empty values.
    QVariantMap item(const QVariantList& menu, const QString& label) {
        for (const QVariant& entry : menu) {
            QVariantMap map = entry.toMap();
            if (map.value("label") == label)
                return map;
        }
        ADD_FAILURE() << "no item " << label.toStdString();
        return {};
    }
    WindowRig rig;
    // Declared below the rig yet usable in the constructor's body, because members are initialised
    // before that body runs.
    AgentRef own{"studio", "p1"};
};

TEST(ConversationActionsTest, QtsMarkdownReaderFindsCodeBlocksLinksAndPlainText) {
    Rig f;
    // Two fenced blocks, one with a language and one without, and two links, one labelled and one
    // bare, so that both forms of each are read.
    QString text = "Run\n\n```sh\nmake\nmake test\n```\n\nthen see "
                   "[the docs](https://example.com/docs/build) and https://example.org.\n\n"
                   "```\nsecond\n```\n";
    QVariantList menu = f.actions().menu("studio", "p1", text, false, false, -1, "");
    // The fences and the language word are dropped, and the blocks are joined by a blank line:
    // "make\nmake test", then "second".
    EXPECT_EQ(f.item(menu, "Copy All Code (2 Blocks)").value("argument").toString(),
              "make\nmake test\n\nsecond");
    // The bare address counts as a link too, which makes two. A child's label leaves out the
    // scheme, while its argument keeps the full address that is opened.
    QVariantList opens = f.item(menu, "Open Link").value("children").toList();
    ASSERT_EQ(opens.size(), 2);
    EXPECT_EQ(opens[0].toMap().value("label").toString(), "example.com/docs/build");
    EXPECT_EQ(opens[0].toMap().value("argument").toString(), "https://example.com/docs/build");
    EXPECT_EQ(MessageActions::plainText("A **bold** [link](https://x.org)"), "A bold link");
}

TEST(ConversationActionsTest, PlainTextIsTheMarkdownsTextWithoutItsMarks) {
    // CommonMark without extensions, as Qt's reader gives it: a table and strike-through are
    // text, an image is its object mark, an image without alt text nothing.
    struct Case {
        const char* markdown;
        const char* plain;
    };
    // Blocks end up one newline apart, without the blank line between them. Inside a paragraph a
    // plain line end becomes a space, while two trailing spaces or a backslash keep the break:
    // "line one\nline two  \nline three" gives "line one line two\nline three".
    const Case cases[] = {
        {"# Title\n\nSome *emphasis*, **strong**, ~~struck~~ and `code`.\n\n## Second\n\ntext",
         "Title\nSome emphasis, strong, ~~struck~~ and code.\nSecond\ntext"},
        {"Setext\n======\n\nnumbers 3 * 4 * 5 and_snake_case_words",
         "Setext\nnumbers 3 * 4 * 5 and_snake_case_words"},
        {"- one\n- two\n  - nested\n\n1. first\n2. second\n", "one\ntwo\nnested\nfirst\nsecond"},
        {"- [ ] task\n- [x] done\n\n***\n\nafter rule", "[ ] task\n[x] done\n\nafter rule"},
        {"Run\n\n```sh\nmake\nmake test\n```\n\nthen\n\n    indented code\n",
         "Run\nmake\nmake test\nthen\nindented code"},
        {"See [the docs](https://example.com/docs) and <https://example.org> or "
         "https://bare.example.net.",
         "See the docs and https://example.org or https://bare.example.net."},
        {"A **bold** [link](https://x.org)", "A bold link"},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", "| a | b | |---|---| | 1 | 2 |"},
        {"An image ![the alt text](https://example.com/x.png) here and ![](file:///tmp/y.png).",
         "An image \xef\xbf\xbc here and ."},
        {"> quoted\n> lines\n\nafter", "quoted lines\nafter"},
        {"line one\nline two  \nline three\\\nline four",
         "line one line two\nline three\nline four"},
        {"Entities &amp; &lt;tag&gt; &copy; and <b>inline html</b>\n\n<div>\nblock html\n</div>\n",
         "Entities & <tag> \xc2\xa9 and inline htmlblock html "},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageActions::plainText(QString::fromUtf8(c.markdown)).toStdString(), c.plain)
            << c.markdown;
}

TEST(ConversationActionsTest, APlainTextCopyLandsWhenReadUnlessALaterCopyCameFirst) {
    Rig f;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Set before the handler below is connected, to a text that none of the copies produces, so
    // the wait further down cannot be met by what an earlier test left behind.
    clipboard->setText("before");
    std::vector<std::string> landed;
    // The connection's context object. Declared after the list, it is destroyed first, which
    // disconnects the handler before the list it writes to is gone; the clipboard itself outlives
    // the test.
    QObject watching;
    QObject::connect(clipboard, &QClipboard::dataChanged, &watching,
                     [&] { landed.push_back(clipboard->text().toStdString()); });
    auto copy = [&](const QString& text, const QString& label) {
        QVariantList menu = f.actions().menu("studio", "p1", text, false, false, -1, "");
        f.actions().trigger("studio", "p1", f.item(menu, label), text, -1);
    };
    // Copied as Markdown while the plain text of the first may still be read: that plain text
    // never lands over the later copy.
    copy("A **first** one", "Copy as Plain Text");
    copy("A **second** one", "Copy as Markdown");
    copy("A *third* one", "Copy as Plain Text");
    ASSERT_TRUE(f.rig.settleUntil([&] { return clipboard->text() == "A third one"; }, 10));
    // The first plain text may land before the second copy is made, and both timings are right. It
    // is dropped at the front alone: landing after "A **second** one" it would stay in the list
    // and fail the comparison.
    if (!landed.empty() && landed.front() == "A first one")
        landed.erase(landed.begin());
    EXPECT_EQ(landed, (std::vector<std::string>{"A **second** one", "A third one"}));
}

TEST(ConversationActionsTest, QuotingAppendsBelowTheDraftAndSendingFillsAnotherAgentsDraft) {
    Rig f;
    QVariantList menu = f.actions().menu("studio", "p1", "first", false, false, -1, "");
    f.actions().trigger("studio", "p1", f.item(menu, "Quote in Reply"), "first", -1);
    menu = f.actions().menu("studio", "p1", "second", false, false, -1, "");
    f.actions().trigger("studio", "p1", f.item(menu, "Quote in Reply"), "second", -1);
    // Every quoted text ends with a blank line, so the second quote starts as a block of its own
    // and the draft is ready for typing below it.
    EXPECT_EQ(f.rig.fleet().prompts.drafts.text(f.own), "> first\n\n> second\n\n");

    // The shell and the pane itself are no destinations.
    QVariantList to = f.item(menu, "Send to Agent").value("children").toList();
    // Three agents less p1, the pane itself, and p3, the shell, leave p2.
    ASSERT_EQ(to.size(), 1);
    EXPECT_EQ(to[0].toMap().value("label").toString(), "migrations · notes");
    // Outside the home screen the text waits in the other draft without switching panes.
    f.rig.fleet().setScreen(Screen::settings);
    f.actions().trigger("studio", "p1", to[0].toMap(), "second", -1);
    EXPECT_EQ(f.rig.fleet().prompts.drafts.text({"studio", "p2"}), "second");
    EXPECT_EQ(f.rig.fleet().selectedAgent(), f.own);
    f.rig.fleet().setScreen(Screen::home);
    // The same item on the home screen: the text joins the waiting draft after a blank line
    // instead of replacing it, and this time the selection moves to p2.
    f.actions().trigger("studio", "p1", to[0].toMap(), "second", -1);
    EXPECT_EQ(f.rig.fleet().prompts.drafts.text({"studio", "p2"}), "second\n\nsecond");
    EXPECT_EQ(f.rig.fleet().selectedAgent(), (AgentRef{"studio", "p2"}));
}

// The menu ends with when the message was sent, its date abbreviated as the user's locale writes
// it (the month's short name, no weekday), then the time; a message without a date ends with the
// raw toggle.
TEST(ConversationActionsTest, TheMenuEndsWithTheSentDateAbbreviatedInTheUsersLocale) {
    Rig f;
    // A default-constructed locale copies the current default. That default is shared by the whole
    // process, so it is put back after the loop for the tests that follow.
    const QLocale kept;
    // Noon in local time, built from a local date, so the day stays January 3 whatever time zone
    // the test runs in.
    const double sentAt =
        static_cast<double>(QDateTime(QDate(2027, 1, 3), QTime(12, 0)).toSecsSinceEpoch());
    for (const auto& [locale, date] : {std::pair{QLocale::English, "Jan 3, 2027 "},
                                       std::pair{QLocale::German, "3. Jan. 2027 "}}) {
        // The territory matters as well as the language: English in the United States puts the
        // month before the day.
        QLocale::setDefault(
            QLocale(locale, locale == QLocale::English ? QLocale::UnitedStates : QLocale::Germany));
        const QVariantList menu =
            f.actions().menu("studio", "p1", "first", true, false, sentAt, "");
        ASSERT_FALSE(menu.isEmpty());
        const QString last = menu.back().toMap().value("label").toString();
        // Compares the start alone, up to the space after the year, which leaves the form of the
        // time open.
        EXPECT_TRUE(last.startsWith(QString("Sent ") + date)) << last.toStdString();
    }
    QLocale::setDefault(kept);
    const QVariantList undated = f.actions().menu("studio", "p1", "first", true, false, -1, "");
    ASSERT_FALSE(undated.isEmpty());
    EXPECT_EQ(undated.back().toMap().value("label").toString(), "Show Raw Markdown");
}

TEST(ConversationActionsTest, FeedbackQuotesNeedTheAgentsSession) {
    Rig f;
    QVariantList menu = f.actions().menu("studio", "p1", "whole", false, false, 10, "part");
    // p1 has no session to name in the quote's context, so the user gets a notice and no draft is
    // opened.
    f.actions().trigger("studio", "p1", f.item(menu, "Reply about selection"), "whole", 10);
    EXPECT_EQ(f.rig.fleet().notice(), std::string(MessageExcerpt::noSessionNotice));
    EXPECT_TRUE(f.actions().reviewDraft().isEmpty());

    // The item comes from p1's menu, but the agent passed to the trigger decides whose session is
    // used, here s-2.
    f.actions().trigger("studio", "p2", f.item(menu, "Reply about selection"), "whole", 10);
    QVariantMap draft = f.actions().reviewDraft();
    // The draft quotes the selected "part", not the message's "whole" text.
    EXPECT_EQ(draft.value("quote").toString(), "part");
    EXPECT_TRUE(draft.value("context").toString().startsWith(
        "Conversation quote - session s-2 - message "));
}

TEST(ConversationActionsTest, OnlyAHeldMessageIsSentNowAndOnlyOnce) {
    Rig f;
    Fleet& fleet = f.rig.fleet();
    fleet.pending.add("m1", "held one", {}, f.own);
    fleet.pending.add("m2", "queued one", {}, f.own);
    // Feeds a reply straight into the pending messages, standing in for the daemon's answer, to
    // bring a message into the wanted status.
    auto setStatus = [&](const std::string& id, CommandReply::Status status) {
        CommandReply reply;
        reply.id = id;
        reply.status = status;
        fleet.pending.replied(reply, f.own, std::nullopt, {});
    };
    setStatus("m1", CommandReply::Status::held);
    setStatus("m2", CommandReply::Status::queued);
    f.rig.settle();
    QueuedMessagesModel& rows = f.queued();
    ASSERT_EQ(rows.count(), 2);
    EXPECT_TRUE(rows.get(0).value("sendNow").toBool());
    EXPECT_TRUE(rows.get(1).value("queued").toBool());
    EXPECT_FALSE(rows.get(1).value("sendNow").toBool());

    // Counted beforehand so that the check measures what the three calls add, whatever the outbox
    // already holds.
    std::size_t before = fleet.outbox().unfinished("studio").size();
    rows.sendNow(1);
    rows.sendNow(0);
    // The second call for the same row must add nothing: of three calls, one for the queued row
    // and two for the held one, a single command comes out.
    rows.sendNow(0);
    EXPECT_EQ(fleet.outbox().unfinished("studio").size(), before + 1);
    // The count alone would also fit if the queued message had gone out instead, so the ids show
    // which one was sent.
    EXPECT_TRUE(MessagesController::sends(fleet).sentNow.contains("m1"));
    EXPECT_FALSE(MessagesController::sends(fleet).sentNow.contains("m2"));
}

} // namespace message_actions_test

#endif
