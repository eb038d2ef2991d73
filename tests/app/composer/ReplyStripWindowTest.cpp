// The reply strip of a finished turn in the real main window as a user meets it: how long the
// agent has waited, the last message as a preview the user can scroll through, shown as its
// Markdown source when the conversation is set to raw, and gone once the conversation under it
// shows the same message.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/canvas/PopOutFixture.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <fstream>

using namespace tolvan;
using windowtest::WindowRig;

namespace reply_strip_window_test {

const AgentRef pane{"studio", "p1"};

/// Twenty paragraphs of the agent's closing message, the first one in bold.
std::string longMessage() {
    std::string text = "**All done.** The notes moved into SQLite.\n\n";
    for (int i = 0; text.size() < 5000; ++i)
        text += "Paragraph " + std::to_string(i) + " tells what changed in the store.\n\n";
    return text;
}

/// `snapshot` with p1's agent (titled `title`) waiting `waited` after a turn that ended on
/// `message`.
MachineSnapshot finishedIn(MachineSnapshot snapshot, const std::string& title,
                           const std::string& message, std::chrono::minutes waited) {
    AttentionItem item;
    item.kind = AttentionKind::finished;
    item.fingerprint = {"studio", "p1", 7, AttentionKind::finished, "done-p1"};
    item.card.machine = "studio";
    item.card.paneID = "p1";
    item.card.title = title;
    item.card.status = panex::AgentStatus::Case::idle;
    item.card.lastMessage = message;
    item.waitingSince = std::chrono::system_clock::now() - waited;
    snapshot.queue = {item};
    return snapshot;
}

MachineSnapshot finished(std::chrono::minutes waited) {
    return finishedIn(windowtest::oneAgentMachine("studio", "p1", "notes-service", "notes"),
                      "notes", longMessage(), waited);
}

void setConfig(WindowRig& rig, const std::string& toml) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << toml;
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.3);
}

/// Turns the mouse wheel over the middle of `item`, one notch towards the end.
void wheelDown(WindowRig& rig, QQuickItem* item) {
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent wheel(at, rig.window()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rig.window(), &wheel);
}

/// The text the item shows, as its reader sees it (a Markdown text's rendered words); a message
/// bubble's, its text's.
std::string shown(QQuickItem* text) {
    if (QQuickItem* inner = windowtest::findItem(
            text, [](QQuickItem* item) { return item->objectName() == "conversation-message"; }))
        text = inner;
    QString out;
    QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, out), Q_ARG(int, 0),
                              Q_ARG(int, text->property("length").toInt()));
    return out.toStdString();
}

/// `colour` laid at `alpha` over `under`.
QColor over(const QColor& under, const QColor& colour, double alpha) {
    return QColor::fromRgbF(under.redF() * (1 - alpha) + colour.redF() * alpha,
                            under.greenF() * (1 - alpha) + colour.greenF() * alpha,
                            under.blueF() * (1 - alpha) + colour.blueF() * alpha);
}

/// Whether two colours differ by at most `by` in each channel (of 255).
testing::AssertionResult near(const QColor& a, const QColor& b, int by = 2) {
    if (std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by &&
        std::abs(a.blue() - b.blue()) <= by)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << a.name().toStdString() << " is not " << b.name().toStdString();
}

TEST(ReplyStripWindow, AnOldFinishedTurnSaysHowLongItWaitedInDays) {
    struct Case {
        std::chrono::minutes waited;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {std::chrono::minutes(0), "\u00b7 waiting now"},
             {std::chrono::minutes(42), "\u00b7 waiting 42 min"},
             {std::chrono::minutes(185), "\u00b7 waiting 3 h"},
             // An old record, as one restored from the archive.
             {std::chrono::minutes(288539), "\u00b7 waiting 200 d"},
         }) {
        SCOPED_TRACE(c.shown);
        WindowRig rig;
        rig.fleet().holdLaunchJump();
        rig.addMachine(finished(c.waited));
        ASSERT_TRUE(rig.open());
        rig.window()->resize(1100, 800);
        rig.fleet().show(pane);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("strip-waiting"); }, 20));
        EXPECT_EQ(rig.item("strip-waiting")->property("text").toString().toStdString(), c.shown);
    }
}

TEST(ReplyStripWindow, TheLastMessageScrollsInItsPreviewFollowsRawAndLeavesForTheConversation) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(finished(std::chrono::minutes(3)));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 800);
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("last-message-scroll"); }, 20));
    QQuickItem* scroll = rig.item("last-message-scroll");
    QQuickItem* text = rig.item("last-message-text");
    // At most 180 points of the first 1,500 characters, rendered.
    EXPECT_LE(scroll->height(), 180.5);
    EXPECT_GT(text->height(), scroll->height());
    EXPECT_EQ(shown(text).rfind("All done. The notes moved", 0), 0u) << shown(text);
    EXPECT_EQ(shown(text).find("Paragraph 40 "), std::string::npos) << "past the first 1,500";
    rig.picture("reply-strip-preview-top.png");

    // The wheel brings the rest of it into sight.
    QQuickItem* flick = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    const double before = flick->property("contentY").toDouble();
    for (int i = 0; i < 5; ++i) {
        wheelDown(rig, scroll);
        rig.settle(0.05);
    }
    EXPECT_TRUE(
        rig.settleUntil([&] { return flick->property("contentY").toDouble() > before + 50; }, 5));
    rig.picture("reply-strip-preview-scrolled.png");

    // Raw: the Markdown source as the agent wrote it.
    setConfig(rig, "[conversation]\nmarkdown = \"raw\"\n");
    EXPECT_TRUE(rig.settleUntil([&] { return shown(text).rfind("**All done.**", 0) == 0; }, 5))
        << shown(text);
    for (const char* palette : {"github-dark", "github-light"}) {
        setConfig(rig, std::string("[conversation]\nmarkdown = \"raw\"\n[appearance]\ntheme = \"") +
                           palette + "\"\n");
        rig.picture(std::string("reply-strip-preview-raw-") + palette + ".png");
    }

    // The conversation arrives with the same closing message: the strip no longer repeats it.
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(4);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Move the notes", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, longMessage(), std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visible("last-message-scroll"); }, 10));
    // The strip itself stays, with its header.
    EXPECT_TRUE(rig.visible("strip-title"));
    rig.picture("reply-strip-with-conversation.png");
}

// The reply bubbles as the user sees them in a question's strip: under "matrix" every bubble, the
// request's and the first (prominent) choice's alike, is the text colour at 0.07 over the
// background; under another palette the prominent choice is the accent at 0.22 over the others'
// face. A choice whose one word is wider than the bubble runs on over lines, all of it shown.
TEST(ReplyStripWindow, BubblesTakeThePalettesFillAndALongWordRunsOnOverLines) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot =
        windowtest::oneAgentMachine("studio", "p1", "notes-service", "notes");
    const std::string longWord =
        "notes_service_storage_migration_to_sqlite_with_backups_kept_beside_the_old_json_files_"
        "until_the_next_release";
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"studio", "p1", 3, AttentionKind::question, "ask-p1"};
    item.card.machine = "studio";
    item.card.paneID = "p1";
    item.card.title = "notes";
    item.card.status = panex::AgentStatus::Case::blocked;
    item.screenQuestion = "Which store should the notes use?";
    item.choices = {"Use SQLite", "Keep JSON", longWord};
    snapshot.queue = {item};
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("choice-3"); }, 20));

    // A point of a bubble's face clear of its words: near its trailing end, half way down.
    auto face = [&](const QImage& shot, const std::string& name) {
        QQuickItem* bubble = rig.item(name);
        const double scale = double(shot.width()) / rig.window()->width();
        const QPointF at = bubble->mapToScene(QPointF(bubble->width() - 7, bubble->height() / 2));
        return shot.pixelColor((at * scale).toPoint());
    };
    auto colour = [&](const char* key) {
        return QColor(rig.item("choice-1")->property("theme").toMap().value(key).toString());
    };
    struct Case {
        const char* palette;
        bool matrix;
    };
    for (const Case& c :
         {Case{"matrix", true}, Case{"one-dark-darker", false}, Case{"github-light", false}}) {
        SCOPED_TRACE(c.palette);
        setConfig(rig, std::string("[appearance]\ntheme = \"") + c.palette + "\"\n");
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                return rig.item("choice-1")->property("theme").toMap().value("matrix").toBool() ==
                       c.matrix;
            },
            10));
        rig.settle(0.3);
        rig.picture(std::string("reply-bubbles-") + c.palette + "-800.png");
        const QImage shot = rig.window()->grabWindow();
        const QColor plain = face(shot, "choice-2");
        const QColor prominent = face(shot, "choice-1");
        if (c.matrix) {
            const QColor expected = over(colour("background"), colour("text"), 0.07);
            EXPECT_TRUE(near(plain, expected));
            EXPECT_TRUE(near(prominent, expected)) << "the accent is not used";
            EXPECT_TRUE(near(face(shot, "strip-request"), expected));
        } else {
            EXPECT_TRUE(near(prominent, over(plain, colour("accent"), 0.22)));
            EXPECT_FALSE(near(prominent, plain, 6)) << "the prominent choice is tinted";
        }
    }

    // The long word: on several lines, none of it left out, inside the bubble.
    QQuickItem* bubble = rig.item("choice-3");
    QQuickItem* title = windowtest::findItem(
        bubble, [](QQuickItem* shown) { return shown->objectName() == "bubble-title"; });
    ASSERT_TRUE(title);
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE(size.width());
        rig.window()->resize(size);
        rig.settle(0.3);
        // In the small window the word is wider than the strip.
        if (size.width() == 800) {
            EXPECT_GT(title->property("implicitWidth").toDouble(), title->width() + 0.5);
            EXPECT_GT(title->property("lineCount").toInt(), 1);
        }
        EXPECT_FALSE(title->property("truncated").toBool()) << "the word is cut";
        EXPECT_LE(bubble->mapToScene(QPointF(bubble->width(), 0)).x(), size.width());
        rig.pictures("reply-bubbles-long-word-" + std::to_string(size.width()));
    }
}

// The evidence under the strip: one capsule per distinct link, none for a placeholder, and a
// click takes the pane's link road (the app's browser, a remote machine's localhost through that
// machine) instead of handing the address to the system from the view (which opened a remote
// agent's localhost on this computer, and said nothing when no browser was there).
TEST(ReplyStripWindow, AnEvidenceCapsuleOpensThroughThePanesLinkRoad) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = finished(std::chrono::minutes(3));
    using Kind = Evidence::Kind;
    // The capsules are the newest reply's links.
    snapshot.queue[0].card.lastMessage = "Opened https://github.com/o/r/pull/12/ with a preview "
                                         "at http://localhost:5173/ (see https://).";
    snapshot.queue[0].card.evidence = {
        {Kind::pullRequest, "PR #12", "https://github.com/o/r/pull/12"},
        {Kind::link, "localhost", "http://localhost:5173/"},
        {Kind::pullRequest, "PR #12", "https://github.com/o/r/pull/12/"},
        {Kind::link, "https://", "https://"},
        {Kind::link, "notes", ""},
    };
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 800);
    windowtest::SystemOpens opens;
    std::vector<std::string> routed;
    const auto road = rig.fleet().openLink;
    ASSERT_TRUE(road);
    rig.fleet().openLink = [&](const std::string& url, const AgentRef& from) {
        routed.push_back(url + " from " + from.machine + "/" + from.pane);
    };
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("evidence-row"); }, 20));
    const auto capsules = windowtest::shownNamed(rig.window()->contentItem(), "evidence-capsule");
    std::vector<std::string> labels;
    for (QQuickItem* capsule : capsules)
        labels.push_back(windowtest::UserRoad::accessibleName(capsule));
    EXPECT_EQ(labels, (std::vector<std::string>{"PR #12", "localhost", "notes"}));
    rig.picture("reply-strip-evidence.png");

    windowtest::UserRoad user(rig);
    for (QQuickItem* capsule : capsules)
        ASSERT_TRUE(user.press(capsule));
    EXPECT_TRUE(rig.settleUntil([&] { return routed.size() == 3; }, 10));
    EXPECT_EQ(routed, (std::vector<std::string>{"https://github.com/o/r/pull/12 from studio/p1",
                                                "http://localhost:5173/ from studio/p1",
                                                "about:blank from studio/p1"}));
    EXPECT_TRUE(opens.urls().empty()) << testing::PrintToString(opens.urls());
    rig.fleet().openLink = road;
}

TEST(ReplyStripWindow, FollowUpsCutOffAtTheStripsEdgeAreReachedWithTheWheel) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // Follow-ups of the user's own, too long to stand beside each other in the strip.
    setConfig(rig, "[quick_replies]\nfinished = [\"run the whole test suite again\", "
                   "\"write the release notes for it\", \"open a pull request for review\", "
                   "\"tell me what is left to do\", \"check the benchmarks as well\", "
                   "\"commit all of it\", \"ship it\", \"explain the change\"]\n");
    rig.addMachine(finished(std::chrono::minutes(3)));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 800);
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("follow-up-7"); }, 20));
    windowtest::UserRoad user(rig);
    QQuickItem* row = rig.item("follow-up-row");
    QQuickItem* last = rig.item("follow-up-7");
    ASSERT_FALSE(user.whyNotPressable(last).empty()) << "the row fits: nothing to reach";
    // Where chips go on past the edge, the edge says so.
    EXPECT_TRUE(rig.visible("follow-up-more-after"));
    EXPECT_FALSE(rig.visible("follow-up-more-before"));
    rig.picture("reply-strip-follow-ups-cut.png");
    // The wheel carries the row to its end, where the last chip stands whole.
    for (int i = 0; i < 40 && rig.visible("follow-up-more-after"); ++i) {
        wheelDown(rig, row);
        rig.settle(0.03);
    }
    EXPECT_FALSE(rig.visible("follow-up-more-after"));
    EXPECT_EQ(user.whyNotPressable(last), "");
    const QRectF chip = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
    const QRectF shown = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    EXPECT_LE(chip.right(), shown.right() + 0.5) << "the last chip is still cut at the edge";
    EXPECT_TRUE(rig.visible("follow-up-more-before"));
    rig.picture("reply-strip-follow-ups-scrolled.png");
    // And the chip reached is the user's to press: it answers with its words.
    EXPECT_TRUE(user.press(last));
}

// In a canvas cell narrower than its follow-ups (the default ones, a pane beside another at
// 800x600) every bubble shown stands whole inside the cell, none cut at its edge; the arrow at
// the edge steps the row on to the rest, the last one whole and the user's to press.
TEST(ReplyStripWindow, FollowUpsInANarrowCellShowOnlyWholeBubblesAndTheArrowStepsToTheRest) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(
        finishedIn(popoutfixture::studio("studio"), "builder", "Done.", std::chrono::minutes(3)));
    ASSERT_TRUE(rig.open());
    windowtest::UserRoad user(rig);
    const auto scene = [](QQuickItem* shown) {
        return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    };
    // The bubbles the user sees: each one inside the shown row is whole there, and within the
    // cell; none stands partly in it. Their count.
    const auto wholeShown = [&](int& shownCount, bool& lastShown) {
        QQuickItem* row = rig.item("follow-up-row");
        QQuickItem* cell = rig.item("canvas-cell-p1");
        ASSERT_TRUE(row && cell);
        const QRectF window = scene(row);
        const QRectF bounds = scene(cell);
        shownCount = 0;
        lastShown = false;
        for (int i = 0;; ++i) {
            QQuickItem* chip = rig.item("follow-up-" + std::to_string(i));
            if (!chip)
                break;
            const QRectF at = scene(chip);
            const QRectF seen = at.intersected(window);
            if (seen.width() <= 0.5)
                continue;
            EXPECT_GE(seen.width(), at.width() - 0.5)
                << "follow-up " << i << " is cut: " << seen.width() << " of " << at.width();
            EXPECT_TRUE(bounds.contains(seen)) << "follow-up " << i << " runs past the cell";
            ++shownCount;
            lastShown = rig.item("follow-up-" + std::to_string(i + 1)) == nullptr;
        }
    };
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        SCOPED_TRACE(size.width());
        rig.window()->resize(size);
        rig.fleet().show(pane);
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("follow-up-0"); }, 20));
        rig.settle(0.3);
        int shownCount = 0;
        bool lastShown = false;
        wholeShown(shownCount, lastShown);
        EXPECT_GT(shownCount, 0);
        rig.picture("reply-strip-cell-follow-ups-" + std::to_string(size.width()) + ".png");
        if (size.width() > 800) {
            EXPECT_TRUE(lastShown) << "a wide cell shows every follow-up";
            EXPECT_FALSE(rig.visible("follow-up-more-after"));
            continue;
        }
        // The narrow cell: an arrow says more lie on; clicked, the row steps on, bubbles whole,
        // until the last one shows.
        ASSERT_TRUE(rig.visible("follow-up-more-after"));
        EXPECT_FALSE(rig.visible("follow-up-more-before"));
        for (int i = 0; i < 12 && rig.visible("follow-up-more-after"); ++i) {
            ASSERT_TRUE(user.press(rig.item("follow-up-more-after")));
            rig.settle(0.1);
            wholeShown(shownCount, lastShown);
            EXPECT_GT(shownCount, 0);
        }
        EXPECT_TRUE(lastShown);
        EXPECT_FALSE(rig.visible("follow-up-more-after"));
        EXPECT_TRUE(rig.visible("follow-up-more-before"));
        rig.picture("reply-strip-cell-follow-ups-stepped-800.png");
        rig.models().settings().save("appearance.theme", "github-light");
        rig.settle(0.3);
        rig.picture("reply-strip-cell-follow-ups-stepped-800-light.png");
        QQuickItem* last = nullptr;
        for (int i = 0; rig.item("follow-up-" + std::to_string(i)); ++i)
            last = rig.item("follow-up-" + std::to_string(i));
        EXPECT_EQ(user.whyNotPressable(last), "");
        // And back to the first.
        for (int i = 0; i < 12 && rig.visible("follow-up-more-before"); ++i)
            ASSERT_TRUE(user.press(rig.item("follow-up-more-before")));
        EXPECT_EQ(user.whyNotPressable(rig.item("follow-up-0")), "");
    }
}

#endif

} // namespace reply_strip_window_test
