// Every text of an agent's or the user's that the window shows outside the conversation's own
// prompts and replies, as the user meets it in the real main window: a memory's detail, a
// compaction's, the user's answer, a proposed plan, a teammate's message, a subagent's report,
// the reply strip's plan and last message, and a message still queued. In each a link opens
// through the pane's link road when clicked, and a right-click offers the message's menu. The
// code font the user chose draws every command, output and key there is.

#ifdef TOLVAN_WITH_APP

#include "app/StandInOpener.hpp"
#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/drafts/Attachment.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/shortcuts/PanexShortcuts.hpp"
#include "app/shortcuts/ui/ShortcutsModel.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fstream>
#include <functional>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace bubble_rows_window_test {

const AgentRef rows{"studio", "p1"};
const AgentRef planning{"studio", "p2"};
const AgentRef finishedPane{"studio", "p3"};
const AgentRef asking{"studio", "p4"};

PanexAgent agent(const std::string& pane, const std::string& name) {
    PanexAgent made = windowtest::oneAgentMachine("studio", pane, "notes", name).agents[0];
    return made;
}

AttentionItem item(const std::string& pane, AttentionKind kind, std::optional<Pending> pending) {
    AttentionItem made;
    made.kind = kind;
    made.fingerprint = {"studio", pane, 7, kind, "k-" + pane};
    made.card.machine = "studio";
    made.card.paneID = pane;
    made.card.title = "task " + pane;
    made.card.status = panex::AgentStatus::Case::blocked;
    made.card.pending = std::move(pending);
    made.waitingSince = std::chrono::system_clock::now() - std::chrono::minutes(3);
    return made;
}

/// Four agents: one with a conversation of every kind of row that holds a message, one that
/// proposes a plan, one that finished on a message the app holds no conversation for, and one
/// that asks to run a command.
MachineSnapshot studio() {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "notes", "release");
    snapshot.agents.push_back(agent("p2", "planner"));
    snapshot.agents.push_back(agent("p3", "closer"));
    snapshot.agents.push_back(agent("p4", "runner"));
    AttentionItem finished = item("p3", AttentionKind::finished, std::nullopt);
    finished.card.status = panex::AgentStatus::Case::idle;
    finished.card.lastMessage = "Done. See [the closing notes](https://example.com/closing).";
    snapshot.queue = {
        item(
            "p2", AttentionKind::plan,
            Pending{PendingPlan{"## Ship it\n\n1. Tag\n2. Read [the strip plan "
                                "notes](https://example.com/strip-plan)\n\n```sh\nmake tag\n```\n\n"
                                "```mermaid\ngraph TD\n  A[Tag] --> B[Publish]\n```\n\n"
                                "| Step | Owner |\n|---|---|\n| Tag | release |\n"}}),
        finished,
        item("p4", AttentionKind::permission,
             Pending{PendingPermission{"Bash", "make release-notes"}}),
    };
    return snapshot;
}

Transcript conversation() {
    using Kind = RecordEvent::Kind;
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(20);
    const auto event = [&](RecordEvent e) {
        t.entries.push_back(TranscriptEntry::fromEvent(std::move(e), at));
    };
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Get the release out", std::nullopt, at));
    event(RecordEvent(Kind::memory, "Remembered the checklist",
                      "- bump the version\n- read [the memory notes](https://example.com/memory)"));
    event(RecordEvent(Kind::compacted, "Conversation compacted",
                      "Earlier: [the compaction notes](https://example.com/compaction).",
                      std::nullopt, "automatically"));
    t.entries.push_back(TranscriptEntry(
        EntryRole::user, "Postgres, as in [the answer notes](https://example.com/answer).",
        std::nullopt, at, false, std::nullopt, std::nullopt, std::nullopt,
        RecordEvent(Kind::answer, "Which database?")));
    event(RecordEvent(Kind::proposedPlan, "Proposed plan",
                      "1. Bump\n2. Follow [the record plan notes](https://example.com/plan)"));
    PeerMessage teammate;
    teammate.kind = PeerMessage::Kind::teammate;
    teammate.from = "alice";
    teammate.body = "I pushed [the teammate notes](https://example.com/teammate).";
    t.entries.push_back(TranscriptEntry::fromPeer(teammate, at));
    PeerMessage report;
    report.kind = PeerMessage::Kind::agent;
    report.from = "scout";
    report.isReport = true;
    report.summary = "Scouted the docs";
    report.body = "Found [the scout notes](https://example.com/scout).";
    t.entries.push_back(TranscriptEntry::fromPeer(report, at));
    TaskNotice checked;
    checked.kind = TaskNotice::Kind::agent;
    checked.title = "link-checker";
    checked.summary = "Checked the links";
    checked.status = "completed";
    checked.result = "All good: [the report notes](https://example.com/report).";
    t.entries.push_back(TranscriptEntry::fromTask(checked, at));
    // A background command that failed: what it printed, its address live and its menu the
    // message's.
    TaskNotice linted;
    linted.kind = TaskNotice::Kind::command;
    linted.title = "cargo clippy -- -D warnings";
    linted.summary = "Linted the crate";
    linted.status = "failed";
    linted.exitCode = 101;
    linted.result = "error: unused variable `zone`\n\nsee https://example.com/clippy";
    t.entries.push_back(TranscriptEntry::fromTask(linted, at));
    event(RecordEvent(Kind::shell, "make notes", "--all"));
    event(RecordEvent(Kind::shellOutput, "make notes", "wrote notes.md"));
    event(RecordEvent(Kind::commandOutput, "make check",
                      "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8"));
    TranscriptEntry tool(EntryRole::tool, "Ran the notes tool", std::string("Bash"), at);
    tool.detail = "notes --check";
    tool.toolResult = ToolResult(std::string("completed"), 0, std::string("checked 12 notes"),
                                 std::nullopt, std::nullopt, JSON(), false);
    t.entries.push_back(tool);
    t.entries.push_back(
        TranscriptEntry(EntryRole::assistant, "The release is out.", std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

std::vector<QQuickItem*> shown(WindowRig& rig, const std::string& name) {
    return windowtest::shownNamed(rig.window()->contentItem(), QString::fromStdString(name));
}

QQuickItem* shownWith(WindowRig& rig, const std::string& name, const std::string& text) {
    for (QQuickItem* item : shown(rig, name))
        if (windowtest::findItem(item, [&](QQuickItem* below) {
                return below->isVisible() &&
                       below->property("text").toString().contains(QString::fromStdString(text));
            }))
            return item;
    return nullptr;
}

/// The shown text item under `holder` whose words hold `words`, and where they stand in it.
std::pair<QQuickItem*, int> textWith(QQuickItem* holder, const QString& words) {
    std::pair<QQuickItem*, int> found{nullptr, -1};
    windowtest::findItem(holder, [&](QQuickItem* item) {
        if (!item->isVisible() || !item->inherits("QQuickTextEdit"))
            return false;
        QString plain;
        QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                  Q_ARG(int, item->property("length").toInt()));
        const int at = static_cast<int>(plain.indexOf(words));
        if (at < 0)
            return false;
        found = {item, at};
        return true;
    });
    return found;
}

/// Whether the middle of `item` stands inside the window (a pane's cell on another screen of
/// the canvas holds its own copy of what it shows).
bool onScreen(WindowRig& rig, QQuickItem* item) {
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return middle.x() >= 0 && middle.y() >= 0 && middle.x() < rig.window()->width() &&
           middle.y() < rig.window()->height();
}

/// Clicks into the first word of `words` in the text under `holder` as the user clicks a link:
/// the pointer comes over it, then presses.
bool clickWords(WindowRig& rig, QQuickItem* holder, const QString& words) {
    const auto found = textWith(holder, words);
    QQuickItem* text = found.first;
    if (!text)
        return false;
    // (Where the words stand is read again while the pointer waits: the text may still be
    // placed as the view settles. It is pressed once the pointer rests over the link, or once
    // the words have stood still under it for a few turns: a text drawn in pieces tells no
    // link under the pointer before the press.)
    QPoint point;
    int still = 0;
    const bool over = rig.settleUntil(
        [&] {
            QRectF place;
            QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                                      Q_ARG(int, found.second + 3));
            const QPoint now = text->mapToScene(place.center()).toPoint();
            still = now == point ? still + 1 : 0;
            if (now != point)
                QTest::mouseMove(rig.window(), point = now);
            return !text->property("hoveredLink").toString().isEmpty() || still >= 5;
        },
        30);
    if (!over)
        return false;
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

void setConfig(WindowRig& rig, const std::string& toml) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << toml;
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.3);
}

struct Scene {
    explicit Scene(const Transcript& held = conversation()) {
        rig.fleet().holdLaunchJump();
        rig.addMachine(studio());
        rig.fleet().conversations.setLog(
            ConversationLog(held, 0, ConversationLog::ToolMode::grouped, 2'000), rows);
        EXPECT_TRUE(rig.open());
        rig.window()->resize(2560, 1440);
    }
    /// Shows `pane`, and waits for its conversation's rows when it has one.
    bool show(const AgentRef& pane) {
        rig.fleet().show(pane);
        auto& view = rig.models().conversation();
        return rig.settleUntil(
            [&] {
                return view.pane().toStdString() == pane.pane &&
                       view.laidOutRows() == view.totalRows();
            },
            30);
    }
    WindowRig rig;
    UserRoad road{rig};
};

void pictures(Scene& s, const std::string& name) {
    for (const char* palette : {"github-dark", "github-light"})
        for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2560, 1440}}) {
            setConfig(s.rig, std::string("[appearance]\ntheme = \"") + palette + "\"\n");
            s.rig.window()->resize(width, height);
            s.rig.settle(0.3);
            s.rig.models().conversation().jumpToLatest();
            s.rig.settle(0.3);
            s.rig.picture("bubble-rows-" + name + "-" + palette + "-" + std::to_string(width) +
                          "x" + std::to_string(height) + ".png");
        }
    setConfig(s.rig, "");
    s.rig.window()->resize(2560, 1440);
    s.rig.settle(0.3);
}

/// At 800x600, opens the menu of the agent's message on screen and shows it raw: its menu's
/// area, null when it found none or the menu offered no raw view.
QQuickItem* shownRawAtSmallSize(Scene& s) {
    s.rig.window()->resize(800, 600);
    s.rig.settle(0.3);
    QQuickItem* area = nullptr;
    if (!s.rig.settleUntil(
            [&] {
                area = nullptr;
                for (QQuickItem* found : shown(s.rig, "conversation-message-menu-area"))
                    if (!found->parentItem()->property("yours").toBool() && onScreen(s.rig, found))
                        area = found;
                return area != nullptr;
            },
            30))
        return nullptr;
    s.road.openMenu(area);
    return s.road.choose("Show Raw Markdown") ? area : nullptr;
}

} // namespace bubble_rows_window_test

using namespace bubble_rows_window_test;

TEST(BubbleRowsWindow, EveryMessageTextOpensItsLinkThroughThePaneAndOffersTheMessageMenu) {
    Scene s;
    windowtest::SystemOpens opens;
    std::vector<std::string> routed;
    const auto road = s.rig.fleet().openLink;
    ASSERT_TRUE(road);
    s.rig.fleet().openLink = [&](const std::string& url, const AgentRef& from) {
        routed.push_back(url + " from " + from.pane);
        road(url, from);
    };
    // A message still on its way: the user's bubble, as it will stand once it arrives.
    s.rig.fleet().pending.add("m-1", "Also see [the queued notes](https://example.com/queued).", {},
                              rows);

    struct Kind {
        std::string name;
        AgentRef pane;
        // What the user clicks first to unfold it (an object name and a text it shows), if
        // anything.
        std::string unfold;
        std::string unfoldText;
        // The item that holds the message, by its object name.
        std::string holder;
        std::string words;
        bool yours = false;
    };
    for (const Kind& kind : std::vector<Kind>{
             {"memory", rows, "record-event-header", "Remembered the checklist",
              "record-event-detail-message", "memory notes"},
             {"compaction", rows, "record-event-compaction", "Conversation compacted",
              "record-event-compaction-message", "compaction notes"},
             {"answer", rows, "", "", "record-event-answer-message", "answer notes", true},
             {"record plan", rows, "", "", "proposed-plan-message", "record plan notes"},
             {"teammate", rows, "", "", "peer-message-text", "teammate notes"},
             {"peer report", rows, "peer-message-header", "scout", "peer-message-text",
              "scout notes"},
             {"subagent report", rows, "conversation-task-header", "link-checker",
              "conversation-task-report-message", "report notes"},
             {"failed command's output", rows, "conversation-task-header",
              "cargo clippy -- -D warnings", "conversation-task-report-message",
              "example.com/clippy"},
             {"queued message", rows, "", "", "queued-message-m-1", "queued notes", true},
             {"strip plan", planning, "", "", "plan-message", "strip plan notes"},
             {"last message", finishedPane, "", "", "last-message-text", "closing notes"},
         }) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(s.show(kind.pane));
        if (!kind.unfold.empty()) {
            QQuickItem* header = nullptr;
            ASSERT_TRUE(s.rig.settleUntil(
                [&] { return (header = shownWith(s.rig, kind.unfold, kind.unfoldText)); }, 30));
            const std::vector<QQuickItem*> holders = shown(s.rig, kind.holder);
            const bool open = std::any_of(holders.begin(), holders.end(), [&](QQuickItem* found) {
                return textWith(found, QString::fromStdString(kind.words)).first != nullptr;
            });
            if (!open)
                ASSERT_TRUE(s.road.press(header));
        }
        QQuickItem* holder = nullptr;
        ASSERT_TRUE(s.rig.settleUntil(
            [&] {
                holder = nullptr;
                for (QQuickItem* found : shown(s.rig, kind.holder))
                    if (onScreen(s.rig, found) &&
                        textWith(found, QString::fromStdString(kind.words)).first)
                        holder = found;
                return holder != nullptr;
            },
            30));

        // The link's words, clicked, open it through the pane's road.
        const std::string url =
            "https://example.com/" + (kind.name == "record plan" ? std::string("plan")
                                      : kind.name == "failed command's output"
                                          ? std::string("clippy")
                                          : kind.words.substr(0, kind.words.rfind(" notes")));
        const std::string expected = (kind.name == "strip plan" ? "https://example.com/strip-plan"
                                      : kind.name == "last message" ? "https://example.com/closing"
                                                                    : url) +
                                     " from " + kind.pane.pane;
        routed.clear();
        ASSERT_TRUE(clickWords(s.rig, holder, QString::fromStdString(kind.words)));
        EXPECT_TRUE(s.rig.settleUntil([&] { return !routed.empty(); }, 30));
        EXPECT_EQ(routed, std::vector<std::string>{expected});
        // The app's browser shows the page (it is the setting's default); Done goes back.
        const std::string address =
            expected.substr(std::string("https://").size(), expected.find(" from ") - 8);
        EXPECT_TRUE(s.rig.settleUntil(
            [&] { return s.rig.visible("browser-done") && s.rig.visibleText(address); }, 30))
            << address;
        ASSERT_TRUE(s.road.press(s.rig.item("browser-done")));
        ASSERT_TRUE(s.rig.settleUntil([&] { return !s.rig.visible("browser-done"); }, 30));

        // A right-click offers the message's own menu.
        QQuickItem* area = windowtest::findItem(holder, [](QQuickItem* item) {
            return item->objectName() == "conversation-message-menu-area";
        });
        ASSERT_TRUE(area);
        const std::vector<std::string> labels = windowtest::labels(s.road.openMenu(area));
        // (What a command printed has no raw form apart from itself.)
        const bool printed = kind.name == "failed command's output";
        for (const char* label :
             {kind.yours ? "Copy Message" : "Copy as Markdown", "Quote in Reply",
              "Reply about this", printed ? "Copy as Markdown" : "Show Raw Markdown"})
            EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end())
                << label << " in " << testing::PrintToString(labels);
        s.road.closeMenus();
        EXPECT_TRUE(s.rig.settleUntil([&] { return !s.road.menuOpen(); }, 30));

        // The More button that shows while the pointer is over the message opens it too.
        QQuickItem* more = nullptr;
        ASSERT_TRUE(s.rig.settleUntil(
            [&] {
                QTest::mouseMove(s.rig.window(),
                                 holder->mapToScene(QPointF(holder->width() / 2, 4)).toPoint());
                const auto found = windowtest::shownNamed(holder, "conversation-message-more");
                more = found.empty() ? nullptr : found.front();
                return more != nullptr;
            },
            30));
        ASSERT_TRUE(s.road.press(more));
        ASSERT_TRUE(s.rig.settleUntil([&] { return s.road.menuOpen(); }, 30));
        const std::vector<std::string> moreLabels = windowtest::labels(s.road.menu());
        EXPECT_NE(std::find(moreLabels.begin(), moreLabels.end(), "Quote in Reply"),
                  moreLabels.end())
            << testing::PrintToString(moreLabels);
        s.road.closeMenus();
        EXPECT_TRUE(s.rig.settleUntil([&] { return !s.road.menuOpen(); }, 30));
    }
    // Nothing went past the app's own road to the system's browser by itself: what the road
    // decided, it decided for every click alike.
    for (const std::string& url : opens.urls())
        EXPECT_EQ(url.rfind("https://example.com/", 0), 0u) << url;
    s.rig.fleet().openLink = road;

    ASSERT_TRUE(s.show(rows));
    pictures(s, "conversation");
    ASSERT_TRUE(s.show(planning));
    pictures(s, "strip-plan");
    ASSERT_TRUE(s.show(finishedPane));
    pictures(s, "last-message");
}

// The plan in the reply strip is drawn as the conversation draws a message: its code block on a
// strip of its own, its Mermaid block as the diagram, its table in a piece that scrolls sideways.
TEST(BubbleRowsWindow, TheStripsPlanDrawsCodeDiagramsAndTablesAsTheConversationDoes) {
    Scene s;
    ASSERT_TRUE(s.show(planning));
    QQuickItem* plan = nullptr;
    ASSERT_TRUE(s.rig.settleUntil(
        [&] {
            for (QQuickItem* found : shown(s.rig, "plan-message"))
                if (onScreen(s.rig, found))
                    plan = found;
            return plan != nullptr;
        },
        30));
    for (const char* piece :
         {"conversation-code-block", "conversation-diagram", "conversation-table-scroll"})
        EXPECT_TRUE(s.rig.settleUntil(
            [&] { return !windowtest::shownNamed(plan, QString::fromLatin1(piece)).empty(); }, 30))
            << piece;
    for (const char* palette : {"github-dark", "github-light"}) {
        setConfig(s.rig, std::string("[appearance]\ntheme = \"") + palette + "\"\n");
        s.rig.picture(std::string("bubble-rows-strip-plan-pieces-") + palette + ".png");
    }
}

// The plan's disclosure is a button the keyboard reaches with Tab and presses with Space, named
// by the plan's title to a screen reader: it folds and unfolds the plan.
TEST(BubbleRowsWindow, ThePlansDisclosureAnswersTheKeyboardAndAScreenReader) {
    Scene s;
    ASSERT_TRUE(s.show(planning));
    ASSERT_TRUE(s.rig.settleUntil([&] { return s.rig.visible("plan-message"); }, 30));
    ASSERT_TRUE(s.road.tabTo("plan-disclosure"));
    EXPECT_EQ(UserRoad::accessibleName(s.rig.item("plan-disclosure")), "Ship it");
    s.rig.key(Qt::Key_Space);
    EXPECT_TRUE(s.rig.settleUntil([&] { return !s.rig.visible("plan-message"); }, 30));
    s.rig.key(Qt::Key_Space);
    EXPECT_TRUE(s.rig.settleUntil([&] { return s.rig.visible("plan-message"); }, 30));
}

// A message still queued shows its files as the sent message will: a chip for each, and a picture
// opens under its chip.
TEST(BubbleRowsWindow, AQueuedMessagesFilesAreChipsAndItsPictureOpensUnderItsChip) {
    Scene s;
    QImage image(300, 120, QImage::Format_RGB32);
    image.fill(QColor("#3a7bd5"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const std::string folder = s.rig.dir() + "/drafts";
    const auto picture = Attachment::fromImageData(png.toStdString(), "shot.png", folder);
    const auto notes = Attachment::fromFile("- one\n- two\n", "notes.txt", folder);
    ASSERT_TRUE(picture && notes);
    s.rig.fleet().pending.add("m-3", "With the files", {*picture, *notes}, rows);
    ASSERT_TRUE(s.show(rows));
    s.rig.models().conversation().jumpToLatest();
    QQuickItem* files = nullptr;
    ASSERT_TRUE(s.rig.settleUntil(
        [&] { return (files = shownWith(s.rig, "queued-attachments-m-3", "")) != nullptr; }, 30));
    std::vector<std::string> labels;
    for (QQuickItem* chip : windowtest::shownNamed(files, "attachment-chip"))
        labels.push_back(UserRoad::accessibleName(windowtest::findItem(chip, [](QQuickItem* item) {
            return item->objectName() == "attachment-chip-button";
        })));
    // (A picture's chip is named by its place among the message's pictures, as once sent.)
    EXPECT_EQ(labels, (std::vector<std::string>{"Image 1", "notes.txt"}));
    QQuickItem* shot = shownWith(s.rig, "attachment-chip", "Image 1");
    ASSERT_TRUE(shot);
    // (The queued rows settle under the conversation once the list has placed its end.)
    ASSERT_TRUE(s.rig.settleUntil([&] { return s.road.whyNotPressable(shot).empty(); }, 30))
        << s.road.whyNotPressable(shot);
    ASSERT_TRUE(s.road.press(shot));
    ASSERT_TRUE(s.rig.settleUntil(
        [&] { return !windowtest::shownNamed(files, "artifact-image").empty(); }, 30));
    QQuickItem* preview = windowtest::shownNamed(files, "artifact-image").front();
    EXPECT_NEAR(preview->width() / preview->height(), 300.0 / 120.0, 0.05);
    s.rig.picture("bubble-rows-queued-files.png");
}

// The question in the reply strip is the agent's line as written, with its inline Markdown: its
// numbered lines stay lines (no list is made of them) and its runs of spaces stay.
TEST(BubbleRowsWindow, TheStripsQuestionKeepsItsNumberedLinesAndItsSpaces) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = studio();
    snapshot.agents.push_back(agent("p5", "asker"));
    Question question;
    question.text = "Which one?\n1. Keep   the spaces\n2. Use *the* `main` branch";
    question.options = {QuestionOption{"One", std::nullopt}, QuestionOption{"Two", std::nullopt}};
    snapshot.queue.push_back(
        item("p5", AttentionKind::question, Pending{PendingQuestion{{question}}}));
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(AgentRef{"studio", "p5"});
    QQuickItem* text = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("strip-question-text") && (text = rig.item("strip-question-text"));
        },
        30));
    QString plain;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                      Q_ARG(int, text->property("length").toInt()));
            return plain.contains("Which one?");
        },
        30));
    plain.replace(QChar(0x2029), '\n').replace(QChar(0x2028), '\n');
    EXPECT_TRUE(plain.contains("1. Keep   the spaces")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("2. Use the main branch")) << plain.toStdString();
    rig.picture("bubble-rows-strip-question.png");
}

// A message still queued is drawn as the user's message even while the conversation shows its
// Markdown raw: the link's words, not its source.
TEST(BubbleRowsWindow, AQueuedMessageIsDrawnRenderedWhileTheConversationShowsRawMarkdown) {
    Scene s;
    setConfig(s.rig, "[conversation]\nmarkdown = \"raw\"\n");
    s.rig.fleet().pending.add("m-2", "Read **the [queued notes](https://example.com/q)**.", {},
                              rows);
    ASSERT_TRUE(s.show(rows));
    QQuickItem* queued = nullptr;
    ASSERT_TRUE(s.rig.settleUntil(
        [&] { return (queued = shownWith(s.rig, "queued-m-2", "")) != nullptr; }, 30));
    EXPECT_TRUE(s.rig.settleUntil(
        [&] { return textWith(queued, "Read the queued notes.").first != nullptr; }, 30));
    EXPECT_EQ(textWith(queued, "**").first, nullptr);
    // The conversation's own rows still show their source.
    EXPECT_TRUE(s.rig.settleUntil([&] { return s.rig.visibleText("[the answer notes]("); }, 30));
}

// Every header, marker or line that folds a row open is a button: Tab reaches it, Space and
// Return press it, a screen reader presses it and is told what it is, and the pointer still does.
TEST(BubbleRowsWindow, EveryFoldingHeaderIsAButtonTheKeyboardAndAScreenReaderPress) {
    Scene s;
    ASSERT_TRUE(s.show(rows));
    const auto count = [&](const char* name) { return shown(s.rig, name).size(); };
    struct Fold {
        std::string name;
        // A text the button's own line shows, telling it from the other buttons of its name.
        std::string words;
        std::function<bool()> opened;
    };
    const std::size_t bodies = count("peer-message-body");
    for (const Fold& fold : std::vector<Fold>{
             {"record-event-header-button", "Remembered the checklist",
              [&] { return count("record-event-detail-message") > 0; }},
             {"record-event-compaction-button", "Conversation compacted",
              [&] { return count("record-event-compaction-message") > 0; }},
             {"record-event-output-fold", "Show all 8 lines",
              [&] { return s.rig.visibleText("Show less"); }},
             {"peer-message-header-button", "scout",
              [&] { return count("peer-message-body") > bodies; }},
             {"conversation-task-header-button", "link-checker",
              [&] { return count("conversation-task-report-message") > 0; }},
             {"conversation-tool-header-button", "Ran 1 command",
              [&] { return count("conversation-tool-step") > 0; }},
         }) {
        SCOPED_TRACE(fold.name);
        // The fold's button: its name, beside the words of its own line.
        const auto isFold = [&](QQuickItem* found) {
            return found && found->objectName().toStdString() == fold.name &&
                   windowtest::findItem(found->parentItem(), [&](QQuickItem* item) {
                       return item->isVisible() && item->property("text").toString().contains(
                                                       QString::fromStdString(fold.words));
                   });
        };
        QQuickItem* button = nullptr;
        ASSERT_TRUE(s.rig.settleUntil(
            [&] {
                for (QQuickItem* found : shown(s.rig, fold.name))
                    if (onScreen(s.rig, found) && isFold(found))
                        button = found;
                return button != nullptr;
            },
            30));
        ASSERT_FALSE(fold.opened());
        // Tab brings the keyboard to it (past the rows before it), Space opens it, Return shuts
        // it again. The keyboard's way there may scroll the list past the fold's row, which the
        // list then makes anew: the button reached is the one Tab lands on.
        bool reached = false;
        for (int i = 0; i < 120 && !reached; ++i) {
            s.rig.key(Qt::Key_Tab);
            reached = isFold(s.road.focused());
        }
        ASSERT_TRUE(reached) << "on " << s.road.focusedName();
        button = s.road.focused();
        EXPECT_FALSE(UserRoad::accessibleName(button).empty());
        QPointer<QQuickItem> held(button);
        s.rig.key(Qt::Key_Space);
        EXPECT_TRUE(s.rig.settleUntil(fold.opened, 30));
        ASSERT_TRUE(held) << "the row was made again";
        EXPECT_EQ(s.road.focused(), button) << "on " << s.road.focusedName();
        s.rig.key(Qt::Key_Return);
        EXPECT_TRUE(s.rig.settleUntil([&] { return !fold.opened(); }, 30));
        // A screen reader presses it.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(face && face->actionInterface());
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(s.rig.settleUntil(fold.opened, 30));
        // (Drawn open before the pointer comes: the row lays out what it opened at its next
        // frame, and no hand clicks between the two.)
        s.rig.settle();
        // And the pointer shuts it.
        ASSERT_TRUE(held) << "the row was made again";
        ASSERT_TRUE(s.road.press(button));
        EXPECT_TRUE(s.rig.settleUntil([&] { return !fold.opened(); }, 30));
    }
    // The chevrons of a tool group and a task notice are as small as the steps' own.
    const int textSize = s.rig.window()->property("theme").toMap().value("textSize").toInt();
    for (const char* chevron : {"conversation-tool-chevron", "conversation-task-chevron"}) {
        ASSERT_FALSE(shown(s.rig, chevron).empty()) << chevron;
        EXPECT_EQ(shown(s.rig, chevron).front()->property("font").value<QFont>().pixelSize(),
                  textSize - 4)
            << chevron;
    }
    // The finished subagent's notice: its outcome a check mark in the success colour.
    QQuickItem* symbol = nullptr;
    for (QQuickItem* found : shown(s.rig, "conversation-task-symbol"))
        symbol = found;
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("text").toString(), QString::fromUtf8("\u2713"));
    EXPECT_EQ(symbol->property("color").value<QColor>(),
              s.rig.window()->property("theme").toMap().value("success").value<QColor>());
}

// The code font chosen in the settings draws every place that shows code or what an agent ran:
// the shortcut help's keys, a popup command's screen, the record's commands and outputs, a
// tool's output, the command a permission asks to run and the theme gallery's code sample.
TEST(BubbleRowsWindow, TheChosenCodeFontDrawsCommandsOutputsAndKeys) {
    Scene s;
    const QString chosen = "WenQuanYi Micro Hei Mono";
    setConfig(s.rig, "[appearance]\nmono_font = \"" + chosen.toStdString() + "\"\n");
    const auto family = [](QQuickItem* item) {
        return item ? item->property("font").value<QFont>().family().toStdString()
                    : std::string("(none)");
    };
    // The shown text under `holder` that reads `words`.
    const auto textIn = [&](QQuickItem* holder, const std::string& words) {
        const QString wanted = QString::fromStdString(words);
        return windowtest::findItem(holder, [&](QQuickItem* item) {
            return item->isVisible() && item->property("text").toString().contains(wanted);
        });
    };
    // Waits for the shown item named `name` that reads `words`.
    const auto reach = [&](const char* name, const std::string& words) {
        QQuickItem* found = nullptr;
        s.rig.settleUntil([&] { return (found = shownWith(s.rig, name, words)) != nullptr; }, 30);
        return found;
    };

    struct Place {
        const char* what;
        // Brings the place on screen; the text drawn there.
        std::function<QQuickItem*()> shown;
        // Takes the place off screen again, where it covers the next.
        std::function<void()> leave = [] {};
    };
    const std::vector<Place> places = {
        {"the shortcut help's keys",
         [&]() -> QQuickItem* {
             EXPECT_TRUE(s.show(rows));
             // The prefix, then "?", opens the shortcut help over the pane.
             s.rig.models().shortcuts().installKeyMonitor();
             s.rig.key(Qt::Key_B, Qt::ControlModifier);
             s.rig.key(Qt::Key_Question, Qt::ShiftModifier);
             if (!s.rig.settleUntil([&] { return s.rig.visible("shortcut-help"); }, 30))
                 return nullptr;
             s.rig.picture("bubble-rows-code-font-shortcut-help.png");
             return textIn(s.rig.item("shortcut-help"), "ctrl+b");
         },
         [&] {
             s.rig.key(Qt::Key_Escape);
             EXPECT_TRUE(s.rig.settleUntil([&] { return !s.rig.visible("shortcut-help"); }, 30));
         }},
        {"a popup command's screen",
         [&]() -> QQuickItem* {
             s.rig.models().shortcuts().controller().setPopup(
                 ShortcutPopup{{"studio", "p4"}, "t9", "Processes"});
             if (!s.rig.settleUntil([&] { return s.rig.visible("shortcut-popup"); }, 30))
                 return nullptr;
             // The pane's terminal in the sheet, drawn in the code font.
             return windowtest::findItem(
                 s.rig.item("shortcut-popup-terminal"),
                 [](QQuickItem* item) { return item->objectName() == "live-terminal"; });
         },
         [&] {
             s.rig.click(s.rig.item("shortcut-popup-done"));
             EXPECT_TRUE(s.rig.settleUntil([&] { return !s.rig.visible("shortcut-popup"); }, 30));
         }},
        {"a record's command",
         [&] { return textIn(reach("record-event-command", "make notes"), "make notes"); }},
        {"a record's output",
         [&] { return textIn(reach("record-event-output", "wrote notes.md"), "wrote notes.md"); }},
        {"a tool step's output",
         [&]() -> QQuickItem* {
             // The tool's group, then its step, open to the step's output.
             s.rig.click(s.rig.item("conversation-tool-header"));
             QQuickItem* step = reach("conversation-tool-step", "Ran the notes tool");
             if (!step)
                 return nullptr;
             s.rig.click(step);
             return reach("tool-result-text", "checked 12 notes");
         }},
        {"the command a permission asks to run",
         [&]() -> QQuickItem* {
             EXPECT_TRUE(s.show(asking));
             return reach("strip-permission-detail", "make release");
         }},
        {"the theme gallery's code sample",
         [&]() -> QQuickItem* {
             SettingsRequests::askCategory(s.rig.fleet(), "Appearance");
             s.rig.fleet().setScreen(Screen::settings);
             if (!s.rig.settleUntil([&] { return s.rig.visible("theme-choice"); }, 30))
                 return nullptr;
             s.rig.click(s.rig.item("theme-choice"));
             if (!s.rig.settleUntil([&] { return s.rig.visible("theme-picker"); }, 30))
                 return nullptr;
             s.rig.picture("bubble-rows-code-font-theme-gallery.png");
             return textIn(s.rig.item("theme-picker"), "mood");
         },
         [&] {
             s.rig.click(s.rig.item("theme-done"));
             s.rig.fleet().setScreen(Screen::home);
         }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        EXPECT_EQ(family(place.shown()), chosen.toStdString());
        place.leave();
    }
}

/// A reply of the agent's alone in the conversation.
Transcript reply(const std::string& text) {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Where is it?", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, text, std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

TEST(BubbleRowsWindow, ABareAddressInAReplyOpensWhenClickedAndOneInInlineCodeToo) {
    Scene s(reply("Open localhost:3000/app to see it, or run `curl https://example.com/x` there."));
    windowtest::StandInOpener opener(s.rig.dir() + "/desktop", 0);
    std::vector<std::string> routed;
    const auto road = s.rig.fleet().openLink;
    ASSERT_TRUE(road);
    s.rig.fleet().openLink = [&](const std::string& url, const AgentRef& from) {
        routed.push_back(url + " from " + from.pane);
        road(url, from);
    };
    ASSERT_TRUE(s.show(rows));
    for (const auto& link :
         {std::pair<QString, std::string>{"localhost:3000/app", "http://localhost:3000/app"},
          {"https://example.com/x", "https://example.com/x"}}) {
        const QString words = link.first;
        const std::string url = link.second;
        SCOPED_TRACE(words.toStdString());
        QQuickItem* holder = nullptr;
        ASSERT_TRUE(s.rig.settleUntil(
            [&] {
                holder = nullptr;
                for (QQuickItem* found : shown(s.rig, "conversation-message-surface"))
                    if (onScreen(s.rig, found) && textWith(found, words).first)
                        holder = found;
                return holder != nullptr;
            },
            30));
        routed.clear();
        ASSERT_TRUE(clickWords(s.rig, holder, words));
        ASSERT_TRUE(s.rig.settleUntil([&] { return !routed.empty(); }, 30));
        EXPECT_EQ(routed, std::vector<std::string>{url + " from " + rows.pane});
        // The app's browser shows the page; Done goes back.
        const std::string address = url.substr(url.find("//") + 2);
        EXPECT_TRUE(s.rig.settleUntil(
            [&] { return s.rig.visible("browser-done") && s.rig.visibleText(address); }, 30))
            << address;
        ASSERT_TRUE(s.road.press(s.rig.item("browser-done")));
        ASSERT_TRUE(s.rig.settleUntil([&] { return !s.rig.visible("browser-done"); }, 30));
    }
    s.rig.fleet().openLink = road;
}

TEST(BubbleRowsWindow, AWideLineShownRawStaysOneLineAndScrollsSidewaysToItsEnd) {
    const std::string wide = "cargo build --release --features " + std::string(60, 'x') +
                             " --target x86_64-unknown-linux-gnu --end-of-the-line";
    Scene s(reply("Ran it:\n\n" + wide + "\n\nDone."));
    ASSERT_TRUE(s.show(rows));
    QQuickItem* area = shownRawAtSmallSize(s);
    ASSERT_TRUE(area);
    const QString end = "--end-of-the-line";
    QQuickItem* text = nullptr;
    int at = -1;
    ASSERT_TRUE(s.rig.settleUntil(
        [&] {
            std::tie(text, at) = textWith(area->parentItem(), "cargo build");
            return text && area->parentItem()->property("showsRaw").toBool();
        },
        30));
    const auto rectAt = [&](int position) {
        QRectF place;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                                  Q_ARG(int, position));
        return place;
    };
    const int last = at + static_cast<int>(wide.size()) - 1;
    // One line: its last character stands on the line of its first, past the bubble's width.
    EXPECT_EQ(rectAt(last).y(), rectAt(at).y());
    EXPECT_GT(rectAt(last).x(), area->width());
    // The source scrolls sideways to the line's end.
    QQuickItem* scroll = windowtest::findItem(area->parentItem(), [](QQuickItem* item) {
        return item->objectName() == "conversation-message-scroll" && item->isVisible();
    });
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->property("interactive").toBool());
    const double contentWidth = scroll->property("contentWidth").toDouble();
    scroll->setProperty("contentX", contentWidth - scroll->width());
    ASSERT_TRUE(s.rig.settleUntil(
        [&] {
            const QPointF seen = text->mapToItem(scroll, rectAt(last).center());
            return seen.x() > 0 && seen.x() < scroll->width();
        },
        30));
    // The rendered form wraps the line again and does not scroll.
    s.rig.picture("bubble-rows-raw-wide-line.png");
    s.road.openMenu(area);
    ASSERT_TRUE(s.road.choose("Show Rendered"));
    ASSERT_TRUE(s.rig.settleUntil(
        [&] {
            std::tie(text, at) = textWith(area->parentItem(), "cargo build");
            return text && !area->parentItem()->property("showsRaw").toBool() &&
                   rectAt(at + static_cast<int>(wide.size()) - 1).y() > rectAt(at).y();
        },
        30));
}

TEST(BubbleRowsWindow, ALongSourceShownRawKeepsItsWideLineWholeAndScrollsSideways) {
    // Long enough to be drawn in runs of its lines.
    std::string text;
    for (int line = 0; line < 80; ++line)
        text += "line " + std::to_string(line) + " of the build log\n";
    const std::string wide =
        "cargo build --features " + std::string(80, 'y') + " --end-of-the-line";
    text += wide + "\n";
    Scene s(reply(text));
    ASSERT_TRUE(s.show(rows));
    QQuickItem* area = shownRawAtSmallSize(s);
    ASSERT_TRUE(area);
    s.rig.models().conversation().jumpToLatest();
    QQuickItem* text_ = nullptr;
    int at = -1;
    const auto rectAt = [&](int position) {
        QRectF place;
        QMetaObject::invokeMethod(text_, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                                  Q_ARG(int, position));
        return place;
    };
    ASSERT_TRUE(s.rig.settleUntil(
        [&] {
            std::tie(text_, at) = textWith(s.rig.window()->contentItem(), "cargo build");
            return text_ != nullptr;
        },
        30));
    const int last = at + static_cast<int>(wide.size()) - 1;
    EXPECT_EQ(rectAt(last).y(), rectAt(at).y());
    QQuickItem* scroll = text_->parentItem();
    while (scroll && !scroll->inherits("QQuickFlickable"))
        scroll = scroll->parentItem();
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->property("interactive").toBool());
    EXPECT_GT(scroll->property("contentWidth").toDouble(), scroll->width() + 100);
}

// What a record event, a teammate or an attachment holds stands on the message bubbles' own
// surface: the agent's bubble's fill, corner radius and hairline for a plan, the user's bubble's
// fill for a command the user ran, in dark and light and with the theme's own corner radius.
TEST(BubbleRowsWindow, ContentRowsStandOnTheMessageBubblesOwnSurface) {
    Scene s;
    ASSERT_TRUE(s.show(rows));
    for (const char* palette : {"github-dark", "github-light"}) {
        SCOPED_TRACE(palette);
        setConfig(s.rig, std::string("[appearance]\ntheme = \"") + palette +
                             "\"\nmessage_corner_radius = 18\n");
        // The agent's bubble and the user's, as the conversation draws them.
        QQuickItem* agentBubble = nullptr;
        QQuickItem* userBubble = nullptr;
        ASSERT_TRUE(s.rig.settleUntil(
            [&] {
                for (QQuickItem* found : shown(s.rig, "conversation-message-surface")) {
                    QQuickItem* message = found;
                    while (message && !message->property("yours").isValid())
                        message = message->parentItem();
                    if (!message || message->property("fill").toBool() == false)
                        continue;
                    (message->property("yours").toBool() ? userBubble : agentBubble) = found;
                }
                return agentBubble && userBubble && agentBubble->property("radius").toReal() == 18;
            },
            30));
        QQuickItem* plan = nullptr;
        QQuickItem* command = nullptr;
        ASSERT_TRUE(s.rig.settleUntil(
            [&] {
                plan = s.rig.item("proposed-plan");
                command = s.rig.item("record-event-command");
                return plan && command && plan->property("radius").toReal() == 18;
            },
            30));
        const auto colour = [](QQuickItem* item) {
            return item->property("color").value<QColor>();
        };
        EXPECT_EQ(colour(plan), colour(agentBubble));
        EXPECT_EQ(colour(command), colour(userBubble));
        for (QQuickItem* surface : {plan, command}) {
            EXPECT_EQ(surface->property("radius").toReal(), 18);
            // The hairline is the bubble's top edge colour, not a grey of its own.
            const QColor edge =
                surface->property("border").value<QObject*>()->property("color").value<QColor>();
            const QColor top =
                s.rig.window()->property("theme").toMap().value("messageEdgeTop").value<QColor>();
            EXPECT_EQ(edge.rgb(), top.rgb());
        }
    }
    pictures(s, "content-surfaces");
}

#endif
