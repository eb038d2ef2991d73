// The conversation's content rows in the main window as a user meets them: the real Main.qml
// over the real view-models, driven by clicks (QTest). A scripted agent on panex-sim behind a
// real tolvand writes the user's pasted text, a slash command and its output, a shell command and
// its long output and a teammate's messages into its record; a held conversation carries the
// rest (links, goals, compactions, plans, answers, follow-up questions, reports, attachments and
// a tool result of every part kind). Pictures of each state, light and dark, at 800x600 and
// 2560x1440, go under the build folder.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <fstream>

using namespace tolvan;
using windowtest::WindowRig;

namespace contentswindowtest {

std::vector<QQuickItem*> named(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    if (root == nullptr)
        return found;
    if (root->objectName() == name && root->isVisible())
        found.push_back(root);
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        const auto below = named(child, name);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

/// The shown items of that name below the window's content.
std::vector<QQuickItem*> shown(WindowRig& rig, const char* name) {
    return named(rig.window()->contentItem(), QString::fromLatin1(name));
}

/// Where `text` is shown: each shown item holding it, with its chain of items up to the window's
/// content (type, name, place in the window, opacity), so a failure says which view still shows
/// it. "" when nothing shows it.
std::string whereShown(WindowRig& rig, const std::string& text) {
    std::string where;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (!item->isVisible())
            return true;
        if (!item->property("text").toString().contains(QString::fromStdString(text)))
            return false;
        where += "shown by";
        for (QQuickItem* up = item; up != nullptr && up != rig.window()->contentItem();
             up = up->parentItem()) {
            const QRectF at = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            where += std::string(" < ") + up->metaObject()->className();
            if (!up->objectName().isEmpty())
                where += " '" + up->objectName().toStdString() + "'";
            where += " at " + std::to_string(int(at.x())) + "," + std::to_string(int(at.y())) +
                     " " + std::to_string(int(at.width())) + "x" +
                     std::to_string(int(at.height())) +
                     (up->opacity() < 1 ? " opacity " + std::to_string(up->opacity()) : "");
            // A list's row says which of the model's rows it stands for (-1 once let go).
            if (const QVariant index = up->property("index"); index.isValid())
                where += " index " + index.toString().toStdString();
        }
        where += "\n";
        return false;
    });
    return where;
}

/// The shown item of that name whose text (or a text below it) contains `text`.
QQuickItem* shownWith(WindowRig& rig, const char* name, const std::string& text) {
    for (QQuickItem* item : shown(rig, name)) {
        bool found = false;
        windowtest::window_rig::collect(item, [&](QQuickItem* below) {
            if (!found && below->isVisible() &&
                below->property("text").toString().contains(QString::fromStdString(text)))
                found = true;
            return found;
        });
        if (found)
            return item;
    }
    return nullptr;
}

/// The conversation from its first row, as a reader who scrolled all the way up sees it.
/// Settles until the rows stand still: neither the list's place nor its length changes over a
/// few frames and it is not moving.
void untilStill(WindowRig& rig) {
    // The list is looked up at each look: the conversation's view may be made again meanwhile,
    // and the list seen before is then gone.
    const auto place = [&] {
        QQuickItem* list = rig.item("conversation-rows");
        return list ? QPointF(list->property("contentY").toReal(),
                              list->property("contentHeight").toReal())
                    : QPointF(-1, -1);
    };
    const auto moving = [&] {
        QQuickItem* list = rig.item("conversation-rows");
        return list && list->property("moving").toBool();
    };
    QPointF last = place();
    for (int still = 0, round = 0; still < 3 && round < 200; ++round) {
        rig.settle(0.05);
        const QPointF now = place();
        still = now == last && !moving() ? still + 1 : 0;
        last = now;
    }
}

void toTop(WindowRig& rig) {
    // A touchpad's two-finger scroll towards older rows, far past the first one.
    QQuickItem* list = rig.item("conversation-rows");
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    static ulong stamp = 5'000'000;
    const auto send = [&](Qt::ScrollPhase phase, int dy) {
        QWheelEvent wheel(at, rig.window()->mapToGlobal(at), QPoint(0, dy), QPoint(0, dy),
                          Qt::NoButton, Qt::NoModifier, phase, false);
        wheel.setTimestamp(stamp += 16);
        QCoreApplication::sendEvent(rig.window(), &wheel);
        rig.settle(0.01);
    };
    send(Qt::ScrollBegin, 0);
    for (int i = 0; i < 40; ++i)
        send(Qt::ScrollUpdate, 150);
    send(Qt::ScrollEnd, 0);
    untilStill(rig);
}

/// Pictures of the window in both palettes and both sizes, dark first; of the conversation's
/// start with `top`, else of its end.
void pictures(WindowRig& rig, const std::string& name, bool top = false) {
    const std::string path = rig.fleet().config().path;
    for (const char* theme : {"dark", "light"}) {
        std::ofstream(path) << "[appearance]\ntheme = \""
                            << (std::string(theme) == "light" ? "github-light" : "github-dark")
                            << "\"\n";
        rig.fleet().setConfig(TolvanConfig(path));
        for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2560, 1440}}) {
            rig.window()->resize(width, height);
            untilStill(rig);
            if (top)
                toTop(rig);
            else
                rig.models().conversation().jumpToLatest();
            untilStill(rig);
            rig.picture("contents-" + name + "-" + theme + "-" + std::to_string(width) + "x" +
                        std::to_string(height) + ".png");
        }
    }
}

TEST(ContentsWindow, AScriptedAgentsCommandsShellOutputPastedTextAndTeammatesShowAsTheirRows) {
    e2e::System system({e2e::agentPane("notes", simtest::scenario("contents-rows.json"))}, 4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(2560, 1440);
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    rig.fleet().show({machine, pane});
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil([&] { return view.pane() == QString::fromStdString(pane); }, 10));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visibleText("a Fixes and a Features section"); }, 90))
        << view.totalRows() << " rows";
    // The rows above the last answer may still be growing in when it shows: wait for the ones
    // checked below (each check still says which one is missing).
    rig.settleUntil(
        [&] {
            return shownWith(rig, "record-event-command", "/model") &&
                   shownWith(rig, "record-event-output", "Show all 8 lines") &&
                   shownWith(rig, "peer-message-header", "asks to shut down") &&
                   shownWith(rig, "attachment-chip", "Pasted text");
        },
        30);

    // The slash command and the shell command stand as the user's own bubbles; their outputs
    // are blocks, the long one folded to its first six lines.
    EXPECT_TRUE(shownWith(rig, "record-event-command", "/model"));
    EXPECT_TRUE(shownWith(rig, "record-event-command", "ls -1 notes"));
    EXPECT_TRUE(shownWith(rig, "record-event-output", "Set model to opus"));
    QQuickItem* listing = shownWith(rig, "record-event-output", "CHANGELOG.md");
    ASSERT_NE(listing, nullptr);
    EXPECT_TRUE(shownWith(rig, "record-event-output", "Show all 8 lines"));
    EXPECT_FALSE(rig.visibleText("welcome.md"));

    // The teammate's message stands open with its body rendered; its shutdown request is one
    // folded line that says so.
    EXPECT_TRUE(shownWith(rig, "peer-message-header", "Changelog draft ready"));
    EXPECT_TRUE(shownWith(rig, "peer-message-body", "notes/CHANGELOG.md"));
    EXPECT_TRUE(shownWith(rig, "peer-message-header", "asks to shut down"));
    EXPECT_FALSE(rig.visibleText("The draft is done"));

    // The pasted text is a chip at the trailing side.
    QQuickItem* chip = shownWith(rig, "attachment-chip", "Pasted text");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(shown(rig, "attachment-text").empty());
    pictures(rig, "scripted");

    rig.window()->resize(2560, 1440);
    rig.settle(0.3);
    // Unfolding: the listing shows every line, the chip its text, the signal its body.
    rig.click(shownWith(rig, "record-event-output-button", "Show all 8 lines"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("welcome.md"); }, 10));
    EXPECT_TRUE(shownWith(rig, "record-event-output", "Show less"));
    const auto pastedChip = [&] { return shownWith(rig, "attachment-chip", "Pasted text"); };
    rig.click(pastedChip());
    ASSERT_TRUE(rig.settleUntil(
        [&] { return shownWith(rig, "attachment-text", "Faster cold start"); }, 10));
    // Each click folds or unfolds the text, without a fetch.
    rig.click(pastedChip());
    EXPECT_TRUE(rig.settleUntil([&] { return shown(rig, "attachment-text").empty(); }, 10));
    rig.click(pastedChip());
    ASSERT_TRUE(rig.settleUntil(
        [&] { return shownWith(rig, "attachment-text", "Faster cold start"); }, 10));
    rig.click(shownWith(rig, "peer-message-header", "asks to shut down"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("The draft is done"); }, 10));
    pictures(rig, "scripted-open");

    // Folding again hides what the clicks showed.
    rig.window()->resize(2560, 1440);
    rig.settle(0.3);
    rig.click(shownWith(rig, "record-event-output-button", "Show less"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visibleText("welcome.md"); }, 10));
    rig.click(shownWith(rig, "peer-message-header", "asks to shut down"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visibleText("The draft is done"); }, 10));
}

MachineSnapshot oneAgent(const std::string& machine, const std::string& pane) {
    return windowtest::oneAgentMachine(machine, pane, "release", "release");
}

std::string png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor("#2f7d5b"));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 3; ++x)
            image.setPixelColor(x, y, QColor("#d9a441"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toStdString();
}

ToolResultPart part(ToolResultPart::Kind kind, std::optional<std::string> label,
                    std::optional<std::string> uri = std::nullopt,
                    std::optional<std::string> data = std::nullopt,
                    std::optional<std::string> text = std::nullopt) {
    ToolResultPart p;
    p.kind = kind;
    p.label = std::move(label);
    p.uri = std::move(uri);
    p.data = std::move(data);
    p.text = std::move(text);
    return p;
}

/// A held conversation of every content row; `files` is a folder of this computer the record's
/// paths point into.
Transcript heldConversation(const std::string& files) {
    using Kind = RecordEvent::Kind;
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(20);
    auto event = [&](RecordEvent e) {
        t.entries.push_back(TranscriptEntry::fromEvent(std::move(e), at));
    };
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Get the release out", std::nullopt, at));
    event(RecordEvent(Kind::goal, "Ship 2.4 with the new settings screen", std::nullopt,
                      std::nullopt, "complete"));
    event(RecordEvent(Kind::pullRequest, "Release 2.4", "Opened against main",
                      "https://example.com/release/pull/42"));
    event(RecordEvent(Kind::warning, "The cold-start benchmark ran on a loaded machine"));
    event(RecordEvent(Kind::subagentStarted, "changelog-checker"));
    event(RecordEvent(Kind::memory, "Remembered the release checklist",
                      "- bump the version\n- **tag** the commit\n- write the notes"));
    event(RecordEvent(Kind::compacted, "Conversation compacted", "Earlier: the notes were grouped.",
                      std::nullopt, "automatically"));
    RecordEvent asked(Kind::questionAsked, "Questions");
    Question which;
    which.id = "db";
    which.text = "Which database should the release notes name?";
    which.options = {{"Postgres", std::nullopt}, {"SQLite", std::nullopt}};
    Question cache;
    cache.id = "cache";
    cache.text = "Keep the old cache format?";
    cache.options = {{"Yes", std::nullopt}, {"No", std::nullopt}};
    asked.questions = std::vector{which, cache};
    event(asked);
    t.entries.push_back(TranscriptEntry(
        EntryRole::user, "Postgres, and drop the old cache.", std::nullopt, at, false, std::nullopt,
        std::nullopt, std::nullopt, RecordEvent(Kind::answer, "Which database?")));
    event(RecordEvent(Kind::proposedPlan, "Proposed plan",
                      "1. Bump the version\n2. Tag **v2.4.0**\n3. Publish the notes"));
    PeerMessage report;
    report.kind = PeerMessage::Kind::agent;
    report.isReport = true;
    report.body = "All links in the notes resolve.";
    t.entries.push_back(TranscriptEntry::fromPeer(report, at));

    MessageAttachment shot;
    shot.kind = MessageAttachment::Kind::image;
    shot.label = "Image 1";
    MessageAttachment pdf;
    pdf.kind = MessageAttachment::Kind::file;
    pdf.label = "checklist.pdf";
    pdf.path = "/src/release/checklist.pdf";
    MessageAttachment window;
    window.kind = MessageAttachment::Kind::image;
    window.label = "window.png";
    window.path = files + "/window.png";
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Here is the screenshot and the list",
                                        std::nullopt, at, false, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, {shot, pdf, window}));

    using PartKind = ToolResultPart::Kind;
    TranscriptEntry tool(EntryRole::tool, "Ran the screenshot tool", std::string("Bash"), at);
    tool.detail = "shoot --window settings";
    tool.toolResult = ToolResult(
        "completed", 0, std::nullopt, std::nullopt, std::nullopt, JSON(), false, std::nullopt,
        std::vector{
            part(PartKind::text, std::nullopt, std::nullopt, std::nullopt,
                 "Captured the settings window at 2x: " + std::string(160, '=') + " end"),
            part(PartKind::image, "Settings screen", std::nullopt, png(240, 150)),
            // A 64-megapixel picture by its header: never decoded.
            part(PartKind::image, "Huge picture", std::nullopt,
                 "P6\n8000 8000\n255\n" + std::string(64, '\0')),
            part(PartKind::image, "Broken picture", std::nullopt, "not an image at all"),
            part(PartKind::link, "Release page", "HTTPS://example.com/releases/2.4", std::nullopt,
                 "The page the notes go on"),
            part(PartKind::link, "Mirror", "ftp://example.com/2.4"),
            part(PartKind::file, "capture.log"),
            part(PartKind::unsupported, std::nullopt),
            part(PartKind::image, "From its file"),
            part(PartKind::file, "notes.txt"),
        });
    // The last two name files on this computer, where the agent runs.
    MessageAttachment picture;
    picture.kind = MessageAttachment::Kind::image;
    picture.label = "window.png";
    picture.path = files + "/window.png";
    (*tool.toolResult->parts)[8].attachment = picture;
    MessageAttachment notes;
    notes.label = "notes.txt";
    notes.path = files + "/notes.txt";
    (*tool.toolResult->parts)[9].attachment = notes;
    t.entries.push_back(tool);
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant, "The release is tagged and the notes are up.", std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

TEST(ContentsWindow, HeldRecordEventsAttachmentsAndToolResultPartsShowAndOpenAsTheUserClicks) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%7"));
    const AgentRef ref{"studio", "%7"};
    {
        std::ofstream(rig.dir() + "/window.png", std::ios::binary) << png(300, 120);
        std::ofstream(rig.dir() + "/notes.txt") << "notes";
    }
    rig.fleet().conversations.setLog(
        ConversationLog(heldConversation(rig.dir()), 0, ConversationLog::ToolMode::grouped, 2'000),
        ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(2560, 1440);
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    ASSERT_TRUE(rig.settleUntil(
        [&] { return view.pane() == "%7" && view.laidOutRows() == view.totalRows(); }, 30));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("the notes are up"); }, 10));
    toTop(rig);

    // Event lines: the goal's badge reads "met"; the pull request is a link (never folds).
    EXPECT_TRUE(shownWith(rig, "record-event-line", "Ship 2.4 with the new settings screen"));
    EXPECT_TRUE(shownWith(rig, "record-event-line", "met"));
    EXPECT_TRUE(shownWith(rig, "record-event-line", "PULL REQUEST"));
    EXPECT_FALSE(rig.visibleText("Opened against main"));
    EXPECT_TRUE(shownWith(rig, "record-event-compaction", "Conversation compacted automatically"));
    // Nothing asks the questions any more: the history lists them with their options.
    EXPECT_TRUE(shownWith(rig, "question-history-summary", "Follow-up questions asked"));
    EXPECT_TRUE(shownWith(rig, "question-history-db", "1. Which database should"));
    EXPECT_TRUE(shownWith(rig, "question-history-cache", "\u2022 No"));
    EXPECT_TRUE(shownWith(rig, "record-event-answer", "drop the old cache"));
    EXPECT_TRUE(shownWith(rig, "proposed-plan", "Publish the notes"));
    // The sub-agent's report starts folded.
    EXPECT_TRUE(shownWith(rig, "peer-message-header", "SUBAGENT"));
    EXPECT_FALSE(rig.visibleText("All links in the notes resolve."));
    pictures(rig, "held-top", true);
    pictures(rig, "held");

    rig.window()->resize(2560, 1440);
    rig.settle(0.3);
    toTop(rig);
    // The memory note and the compaction unfold their details; the report its body.
    rig.click(shownWith(rig, "record-event-header", "Remembered the release checklist"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return shownWith(rig, "record-event-detail-message", "write the notes"); }, 10));
    rig.click(shownWith(rig, "record-event-compaction", "Conversation compacted"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("the notes were grouped"); }, 10));
    rig.click(shownWith(rig, "peer-message-header", "SUBAGENT"));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visibleText("All links in the notes resolve."); }, 10));
    pictures(rig, "held-top-open", true);
    rig.window()->resize(2560, 1440);
    rig.models().conversation().jumpToLatest();
    rig.settle(0.3);

    // The screenshot has no file this computer can read: the chip says why under it, with Retry.
    rig.click(shownWith(rig, "attachment-chip", "Image 1"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return shownWith(rig, "artifact-error-card",
                             "Could not open attachment: The artifact is unavailable");
        },
        10));
    // The checklist names a path on the agent's machine, which has no such file: it is looked
    // for, not opened, and the error card takes the place of the screenshot's.
    rig.click(shownWith(rig, "attachment-chip", "checklist.pdf"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return shownWith(rig, "artifact-error-card",
                             "Could not open attachment: The file does not exist");
        },
        10));
    EXPECT_EQ(shown(rig, "artifact-error-card").size(), 1u);
    // A picture on this computer is read (off the main thread) and shown under its chip.
    rig.click(shownWith(rig, "attachment-chip", "window.png"));
    ASSERT_TRUE(rig.settleUntil([&] { return !shown(rig, "artifact-image").empty(); }, 30));
    EXPECT_TRUE(shown(rig, "artifact-error-card").empty());
    QQuickItem* preview = shown(rig, "artifact-image").front();
    EXPECT_NEAR(preview->width() / preview->height(), 300.0 / 120.0, 0.05);

    // The tool step opens to its result, part by part.
    rig.click(rig.item("conversation-tool-header"));
    ASSERT_TRUE(rig.settleUntil([&] { return !shown(rig, "conversation-tool-step").empty(); }, 10));
    rig.click(shown(rig, "conversation-tool-step").front());
    ASSERT_TRUE(rig.settleUntil([&] { return !shown(rig, "tool-result-image").empty(); }, 30));
    QQuickItem* image = shown(rig, "tool-result-image").front();
    EXPECT_NEAR(image->width() / image->height(), 240.0 / 150.0, 0.05);
    EXPECT_LE(image->height(), 280.5);
    // The huge and the broken picture say so, each with Retry; the file part has no file.
    ASSERT_TRUE(
        rig.settleUntil([&] { return shown(rig, "tool-result-placeholder").size() == 3; }, 30));
    int unavailable = 0;
    for (QQuickItem* placeholder : shown(rig, "tool-result-placeholder"))
        unavailable += placeholder->property("text").toString() == "Image unavailable";
    EXPECT_EQ(unavailable, 2);
    EXPECT_TRUE(rig.itemWithText("File unavailable"));
    EXPECT_EQ(shown(rig, "tool-result-retry").size(), 3u);
    EXPECT_TRUE(rig.itemWithText("Release page"));
    EXPECT_TRUE(rig.visibleText("The page the notes go on"));
    EXPECT_TRUE(shownWith(rig, "tool-result-inert-link", "Mirror"));
    EXPECT_TRUE(rig.itemWithText("Content unavailable"));
    // The parts naming files here: the picture from its file, the file as a button.
    ASSERT_TRUE(rig.settleUntil([&] { return shown(rig, "tool-result-image").size() == 2; }, 30));
    EXPECT_TRUE(shownWith(rig, "tool-result-file", "notes.txt"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(shown(rig, ("tool-result-part-" + std::to_string(i)).c_str()).size(), 1u) << i;
    // Retry on the broken picture keeps its message while it loads again.
    rig.click(shown(rig, "tool-result-retry").front());
    rig.settle(0.3);
    EXPECT_EQ(shown(rig, "tool-result-placeholder").size(), 3u);
    pictures(rig, "held-open");
}

// Rows of every kind go while they are shown and come back: the record loses its last rows and
// has them again, and the window shows another agent and comes back to this one. Each row's view
// lets go of what it showed without a binding left reading a row that is gone (a warning fails
// the test), and what stays or comes back reads as before.
TEST(ContentsWindow, RowsOfEveryKindGoAndComeBackWhileTheyAreShown) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("studio", "%7"));
    rig.addMachine(oneAgent("lab", "%3"));
    const AgentRef ref{"studio", "%7"};
    const AgentRef other{"lab", "%3"};
    Transcript whole = heldConversation(rig.dir());
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(19);
    // A sub-agent's notice with its report (rendered for the notice) and a plain system line.
    TaskNotice checked;
    checked.kind = TaskNotice::Kind::agent;
    checked.title = "changelog-checker";
    checked.summary = "Checked the changelog";
    checked.status = "completed";
    checked.result = "Every entry names its **pull request**.";
    whole.entries.push_back(TranscriptEntry::fromTask(checked, at));
    whole.entries.push_back(
        TranscriptEntry(EntryRole::system, "Release checklist loaded", std::nullopt, at));
    whole.entries.push_back(TranscriptEntry(EntryRole::assistant, "Both checks came back clean.",
                                            std::nullopt, at + std::chrono::seconds(1)));
    Transcript shorter;
    for (std::size_t i = 0; i < 4; ++i)
        shorter.entries.push_back(whole.entries[i]);
    Transcript elsewhere;
    elsewhere.entries.push_back(
        TranscriptEntry(EntryRole::user, "Rebuild the lab image", std::nullopt, at));
    elsewhere.entries.push_back(
        TranscriptEntry(EntryRole::assistant, "The lab image is rebuilt.", std::nullopt, at));
    const auto log = [](const Transcript& t) {
        return ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000);
    };
    rig.fleet().conversations.setLog(log(whole), ref);
    rig.fleet().conversations.setLog(log(elsewhere), other);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(2560, 1440);
    rig.fleet().show(ref);
    auto& view = rig.models().conversation();
    // The pane's rows all laid out, its last one in sight.
    const auto allShown = [&](const std::string& last, const char* pane = "%7") {
        return rig.settleUntil(
            [&] {
                return view.pane() == pane && view.laidOutRows() == view.totalRows() &&
                       rig.visibleText(last);
            },
            30);
    };
    ASSERT_TRUE(allShown("Both checks came back clean."));
    // The tool group and the notice open, so their rows show what only an open row reads.
    rig.click(rig.item("conversation-tool-header"));
    ASSERT_TRUE(rig.settleUntil([&] { return !shown(rig, "conversation-tool-step").empty(); }, 10));
    ASSERT_TRUE(rig.visibleText("changelog-checker"));
    rig.click(rig.itemWithText("changelog-checker"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("pull request"); }, 10));
    EXPECT_TRUE(rig.visibleText("Release checklist loaded"));

    // The record loses all but its first rows while they are shown, then has them back.
    rig.fleet().conversations.setLog(log(shorter), ref);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return !rig.visibleText("Both checks came back clean.") && view.totalRows() > 0; },
        30));
    EXPECT_TRUE(rig.visibleText("Get the release out"));
    EXPECT_FALSE(rig.visibleText("Release checklist loaded"));
    EXPECT_TRUE(shown(rig, "attachment-chip").empty());
    rig.fleet().conversations.setLog(log(whole), ref);
    ASSERT_TRUE(allShown("Both checks came back clean."));
    EXPECT_TRUE(rig.visibleText("Release checklist loaded"));
    EXPECT_FALSE(shown(rig, "attachment-chip").empty());

    // Another agent's conversation takes every row's place, and this one's come back.
    rig.fleet().show(other);
    ASSERT_TRUE(allShown("The lab image is rebuilt.", "%3"));
    // The prompt header, when it showed, fades out still naming the prompt it named (a fifth of
    // a second, longer on a loaded machine): the prompt is gone once that ends.
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visibleText("Get the release out"); }, 10))
        << whereShown(rig, "Get the release out");
    rig.fleet().show(ref);
    ASSERT_TRUE(allShown("Both checks came back clean."));
    EXPECT_TRUE(rig.visibleText("Get the release out"));
    EXPECT_FALSE(rig.visibleText("The lab image is rebuilt."))
        << whereShown(rig, "The lab image is rebuilt.");
}

} // namespace contentswindowtest

#endif
