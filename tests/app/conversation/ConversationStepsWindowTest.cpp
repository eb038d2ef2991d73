// A conversation's tool steps and task notices in the main window as a user meets them: what the
// folded group shows, which steps open and to what (an edit starts open while diffs show), what a
// step's header says before it is opened and the names its header and output are found by, a
// subagent's report as a message with its own menu, and what a task notice's header or the
// group's header tells the pointer and a screen reader. Pictures in dark and light go under the
// build folder.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>
#include <fstream>

using namespace tolvan;
using windowtest::UserRoad;
using windowtest::WindowRig;

namespace conversation_steps_window_test {

const AgentRef pane{"studio", "%6"};

TranscriptEntry tool(const std::string& text, const std::string& name) {
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    return TranscriptEntry(EntryRole::tool, text, name, at);
}

TaskNotice notice(TaskNotice::Kind kind, const std::string& title, const std::string& summary,
                  std::optional<std::string> status, std::optional<std::string> result) {
    TaskNotice made;
    made.kind = kind;
    made.title = title;
    made.summary = summary;
    made.status = std::move(status);
    made.result = std::move(result);
    return made;
}

/// A turn with four kinds of tool steps and two task notices.
Transcript steps() {
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Tidy the parser", std::nullopt, at));
    // Nothing behind it: a dot, and it stays shut.
    TranscriptEntry read = tool("Read src/parser.cpp", "Read");
    read.detail = "";
    t.entries.push_back(read);
    // A failed command: its result says so, the step itself does not.
    TranscriptEntry ran = tool("Ran ctest -R Parser", "Bash");
    ran.detail = "ctest -R Parser --output-on-failure --timeout 60 --repeat until-pass:3 "
                 "--schedule-random --stop-on-failure --test-dir build/sanitize/tests/parser "
                 "--label-regex 'parser|lexer' --exclude-regex 'slow' --parallel 4";
    ran.toolResult = ToolResult(std::nullopt, 1, std::string("1 test failed"), std::nullopt,
                                std::nullopt, JSON(), false);
    ran.toolID = "toolu_ran";
    t.entries.push_back(ran);
    // A subagent that reported back without a prompt on record.
    TranscriptEntry agent = tool("Agent: survey the callers", "Agent");
    agent.report = "Found **three** callers.";
    t.entries.push_back(agent);
    // An edit: its counts in the header, its diffs when open, not its input.
    FileDiff diff;
    diff.path = "/src/parser.cpp";
    diff.lines = {"-int skip = 0;", "+int skip = 1;", "+// blank lines"};
    diff.added = 2;
    diff.removed = 1;
    TranscriptEntry edit(EntryRole::tool, "Edit parser.cpp", std::string("Edit"), at, false,
                         std::string("old_string: int skip = 0;"), std::nullopt, std::nullopt,
                         std::nullopt, {}, {diff});
    // Its output has no call to be named by.
    edit.toolResult = ToolResult(std::nullopt, 0, std::string("edited"), std::nullopt, std::nullopt,
                                 JSON(), false);
    t.entries.push_back(edit);
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "The parser skips blank lines.",
                                        std::nullopt, at + std::chrono::seconds(4)));
    TaskNotice tests = notice(TaskNotice::Kind::command, "npm test", "Tests ran",
                              std::string("completed"), std::string("12 passed, 0 failed"));
    tests.exitCode = 0;
    t.entries.push_back(TranscriptEntry::fromTask(tests, at + std::chrono::seconds(5)));
    t.entries.push_back(
        TranscriptEntry::fromTask(notice(TaskNotice::Kind::monitor, "watch the logs", "",
                                         std::string("completed"), std::nullopt),
                                  at + std::chrono::seconds(6)));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

/// The visible items of that objectName, in the order of the item tree.
std::vector<QQuickItem*> shown(WindowRig& rig, const QString& name) {
    return windowtest::shownNamed(rig.window()->contentItem(), name);
}

/// The visible item of that objectName inside `in`.
QQuickItem* inside(QQuickItem* in, const QString& name) {
    const auto found = windowtest::shownNamed(in, name);
    return found.empty() ? nullptr : found.front();
}

QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

/// The step whose header reads `text`; its column holds the header and what it opens to.
QQuickItem* stepReading(WindowRig& rig, const QString& text) {
    for (QQuickItem* header : shown(rig, "conversation-tool-step"))
        if (textOf(inside(header, "tool-step-text")) == text)
            return header->parentItem();
    return nullptr;
}

bool openOnTheSteps(WindowRig& rig, const Transcript& held = steps(),
                    const char* shown = "conversation-tool-header") {
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "%6", "parser", "parser"));
    rig.fleet().conversations.setLog(
        ConversationLog(held, 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    if (!rig.open())
        return false;
    rig.window()->resize(1100, 900);
    rig.fleet().show(pane);
    return rig.settleUntil([&] { return rig.visible(shown); }, 30);
}

/// What a text item shows, as the reader would copy it: its lines apart by line feeds.
QString shownText(QQuickItem* item) {
    if (!item)
        return {};
    QString plain;
    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                              Q_ARG(int, item->property("length").toInt()));
    return plain.replace(QChar(0x2029), QChar('\n')).replace(QChar(0x2028), QChar('\n'));
}

/// The visible text items under `holder`.
std::vector<QQuickItem*> textEdits(QQuickItem* holder) {
    std::vector<QQuickItem*> found;
    windowtest::findItem(holder, [&](QQuickItem* item) {
        if (item->isVisible() && item->inherits("QQuickTextEdit"))
            found.push_back(item);
        return false;
    });
    return found;
}

void setTheme(WindowRig& rig, const std::string& palette) {
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"" << palette << "\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.4);
}

} // namespace conversation_steps_window_test

using namespace conversation_steps_window_test;

TEST(ConversationStepsWindow, EachStepShowsWhetherItOpensAndOpensToWhatItHolds) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheSteps(rig));
    // Folded, the group shows what the edit changed under its header.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-group-diffs"); }, 10));
    EXPECT_TRUE(rig.settleUntil(
        [&] { return rig.visibleText("+// blank lines") || rig.visibleText("// blank lines"); },
        10));
    rig.picture("conversation-steps-folded-diffs.png");
    rig.click(rig.item("conversation-tool-header"));
    ASSERT_TRUE(
        rig.settleUntil([&] { return shown(rig, "conversation-tool-step").size() == 4; }, 10));
    EXPECT_FALSE(rig.visible("conversation-tool-group-diffs"));

    struct Case {
        QString text;
        QString symbol;
        bool warning;
        bool counts;
        bool open;
    };
    // Before the reader opens anything: a chevron for each step with something behind it, a dot
    // for the one without; the failed command's warning; the edit's counts, and the edit open
    // already while diffs show.
    for (const Case& c : std::vector<Case>{
             {"Read src/parser.cpp", "\u25cf", false, false, false},
             {"Ran ctest -R Parser", "\u203a", true, false, false},
             {"Agent: survey the callers", "\u203a", false, false, false},
             {"Edit parser.cpp", "\u203a", false, true, true},
         }) {
        SCOPED_TRACE(c.text.toStdString());
        QQuickItem* step = stepReading(rig, c.text);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(textOf(inside(step, "tool-step-disclosure")), c.symbol);
        EXPECT_EQ(inside(step, "tool-step-disclosure")->rotation(), c.open ? 90 : 0);
        EXPECT_EQ(inside(step, "tool-step-warning") != nullptr, c.warning);
        QQuickItem* counts = inside(step, "diff-counts");
        EXPECT_EQ(counts != nullptr, c.counts);
        if (counts)
            EXPECT_EQ(UserRoad::accessibleName(counts), "2 lines added, 1 removed");
    }
    for (const char* palette : {"github-dark", "github-light"}) {
        setTheme(rig, palette);
        rig.picture(std::string("conversation-steps-shut-") + palette + ".png");
    }

    // The dot stays shut: pressing it opens nothing and keeps the row as it was.
    QQuickItem* read = stepReading(rig, "Read src/parser.cpp");
    const qreal shutHeight = read->height();
    rig.click(inside(read, "conversation-tool-step"));
    rig.settle(0.2);
    read = stepReading(rig, "Read src/parser.cpp");
    EXPECT_EQ(textOf(inside(read, "tool-step-disclosure")), "\u25cf");
    EXPECT_EQ(read->height(), shutHeight);
    EXPECT_EQ(inside(read, "tool-result-unidentified"), nullptr);

    // Each other step opens to what it holds, the first that applies, then its output.
    for (const QString& text :
         {QString("Ran ctest -R Parser"), QString("Agent: survey the callers")})
        rig.click(inside(stepReading(rig, text), "conversation-tool-step"));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QQuickItem* ran = stepReading(rig, "Ran ctest -R Parser");
            return ran && inside(ran, "tool-result-toolu_ran");
        },
        10));
    QQuickItem* ran = stepReading(rig, "Ran ctest -R Parser");
    EXPECT_EQ(inside(ran, "tool-step-disclosure")->rotation(), 90);
    EXPECT_NE(inside(ran, "tool-step-detail"), nullptr);
    EXPECT_EQ(textOf(inside(ran, "tool-step-output-heading")), "Output \u00b7 Exit code 1");
    EXPECT_TRUE(rig.visibleText("1 test failed"));
    // The long input keeps its one line and scrolls sideways instead of wrapping.
    QQuickItem* detail = inside(ran, "tool-step-detail");
    EXPECT_GT(detail->property("contentWidth").toReal(), detail->width());

    QQuickItem* agent = stepReading(rig, "Agent: survey the callers");
    const auto parts = windowtest::shownNamed(agent, "tool-step-part");
    ASSERT_EQ(parts.size(), 1u) << "a subagent without a prompt opens to its report alone";
    EXPECT_TRUE(rig.visibleText("REPORT"));
    EXPECT_FALSE(rig.visibleText("PROMPT"));
    EXPECT_TRUE(rig.visibleText("callers."));
    EXPECT_EQ(windowtest::shownNamed(agent, "tool-result-unidentified").size(), 0u);

    QQuickItem* edit = stepReading(rig, "Edit parser.cpp");
    EXPECT_EQ(inside(edit, "tool-step-detail"), nullptr) << "the edit shows its diffs, not input";
    EXPECT_NE(inside(edit, "tool-result-unidentified"), nullptr);
    EXPECT_FALSE(rig.visibleText("old_string: int skip = 0;"));
    EXPECT_TRUE(rig.visibleText("+// blank lines") || rig.visibleText("// blank lines"));
    for (const char* palette : {"github-dark", "github-light"}) {
        setTheme(rig, palette);
        rig.picture(std::string("conversation-steps-open-") + palette + ".png");
    }
}

TEST(ConversationStepsWindow, TheGroupsHeaderSaysWhatAPressDoesAndStepsAreNamedByTheirCall) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheSteps(rig));
    UserRoad user(rig);
    QQuickItem* header = rig.item("conversation-tool-header-button");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(user.tooltip(header), "Show steps");
    ASSERT_TRUE(user.press(header));
    ASSERT_TRUE(
        rig.settleUntil([&] { return shown(rig, "conversation-tool-step").size() == 4; }, 10));
    EXPECT_EQ(user.tooltip(rig.item("conversation-tool-header-button")), "Hide steps");
    rig.picture("conversation-steps-header-tooltip.png");

    // A step's header is named by its call, or by its text when the call has none; pressing it
    // by that name opens the step to its output, named by the call too.
    for (const char* name : {"tool-step-toolu_ran", "tool-step-Read src/parser.cpp",
                             "tool-step-Agent: survey the callers", "tool-step-Edit parser.cpp"})
        EXPECT_TRUE(rig.visible(name)) << name;
    EXPECT_FALSE(rig.visible("tool-result-toolu_ran"));
    ASSERT_TRUE(user.press(rig.item("tool-step-toolu_ran")));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visible("tool-result-toolu_ran"); }, 10));
    EXPECT_EQ(UserRoad::accessibleName(rig.item("tool-step-toolu_ran")), "Ran ctest -R Parser");
}

// A subagent's report is a message: selectable, with the message menu, rendered whatever the
// conversation's Markdown setting and shown raw from its own menu.
TEST(ConversationStepsWindow, ASubagentsReportIsAMessageWithTheMessageMenu) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheSteps(rig));
    UserRoad user(rig);
    rig.click(rig.item("conversation-tool-header"));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visible("tool-step-Agent: survey the callers"); }, 10));
    rig.click(rig.item("tool-step-Agent: survey the callers"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("tool-step-part-message"); }, 10));
    QQuickItem* report = rig.item("tool-step-part-message");
    EXPECT_TRUE(rig.visibleText("Found three callers.") || rig.visibleText("callers."));
    EXPECT_FALSE(rig.visibleText("Found **three** callers."));
    QQuickItem* area = inside(report, "conversation-message-menu-area");
    ASSERT_NE(area, nullptr);
    const std::vector<windowtest::MenuEntry> menu = user.openMenu(area);
    const std::vector<std::string> labels = windowtest::labels(menu);
    for (const char* label : {"Copy as Markdown", "Copy as Plain Text", "Show Raw Markdown"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
    rig.picture("conversation-steps-report-menu.png");
    ASSERT_TRUE(user.choose("Show Raw Markdown"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Found **three** callers."); }, 10));
    user.openMenu(inside(rig.item("tool-step-part-message"), "conversation-message-menu-area"));
    ASSERT_TRUE(user.choose("Show Rendered"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visibleText("Found **three** callers."); }, 10));
}

TEST(ConversationStepsWindow, ATaskNoticesHeaderTellsItsSummaryOutcomeAndWhatAPressDoes) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheSteps(rig));
    UserRoad user(rig);
    ASSERT_TRUE(
        rig.settleUntil([&] { return shown(rig, "conversation-task-header").size() == 2; }, 20));
    const auto hint = [](QQuickItem* header) {
        return QQmlProperty::read(header, "Accessible.description", qmlContext(header))
            .toString()
            .toStdString();
    };
    // The rows are listed as the view makes them: each header is found by what it says.
    const auto header = [&](const std::string& spoken) -> QQuickItem* {
        for (QQuickItem* item : shown(rig, "conversation-task-header-button"))
            if (UserRoad::accessibleName(item) == spoken)
                return item;
        return nullptr;
    };
    struct Case {
        std::string spoken;
        std::string tooltip;
        std::string hint;
    };
    for (const Case& c : std::vector<Case>{
             {"Background command, npm test, finished", "Tests ran \u2014 finished",
              "Shows the report"},
             // An empty summary leaves the separator and the status alone.
             {"Monitor, watch the logs, finished", " \u2014 finished", ""},
         }) {
        SCOPED_TRACE(c.spoken);
        QQuickItem* item = header(c.spoken);
        ASSERT_NE(item, nullptr) << "no header is spoken as this";
        EXPECT_EQ(user.tooltip(item), c.tooltip);
        EXPECT_EQ(hint(item), c.hint);
    }
    rig.picture("conversation-task-tooltip.png");

    // Unfolding the report turns the hint round; the notice without a report stays as it is.
    rig.click(header("Background command, npm test, finished"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("12 passed, 0 failed"); }, 10));
    EXPECT_EQ(hint(header("Background command, npm test, finished")), "Hides the report");
    // (The button lies over the header, in the notice's row.)
    const auto row = [&](const std::string& spoken) {
        return header(spoken)->parentItem()->parentItem();
    };
    const qreal height = row("Monitor, watch the logs, finished")->height();
    rig.click(header("Monitor, watch the logs, finished"));
    rig.settle(0.2);
    EXPECT_EQ(hint(header("Monitor, watch the logs, finished")), "");
    EXPECT_EQ(row("Monitor, watch the logs, finished")->height(), height);
}

/// A command's output as a plain command prints it: lines, one wider than any window.
const std::string printedOutput = "Compiling demo v0.1.0\nwarning: " + std::string(60, 'x') +
                                  " unused import in " + std::string(300, 'y') +
                                  "\n    Finished dev [unoptimized] target(s)";

/// A turn with three commands whose results carry no parts: one printed lines, one printed
/// nothing, and one whose parts are there but empty (its output text is then not shown).
Transcript plainOutputs() {
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Build it", std::nullopt, at));
    const auto command = [&](const std::string& text, const std::string& id, ToolResult result) {
        TranscriptEntry step = tool(text, "Bash");
        step.detail = text.substr(4);
        step.toolID = id;
        step.toolResult = std::move(result);
        t.entries.push_back(step);
    };
    command("Ran cargo build", "toolu_build",
            ToolResult(std::nullopt, 0, printedOutput, std::nullopt, std::nullopt, JSON(), false));
    command("Ran true", "toolu_quiet",
            ToolResult(std::nullopt, 0, std::string(), std::nullopt, std::nullopt, JSON(), false));
    command("Ran ls", "toolu_parts",
            ToolResult(std::nullopt, 0, std::string("never shown"), std::nullopt, std::nullopt,
                       JSON(), false, std::nullopt, std::vector<ToolResultPart>{}));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "It builds.", std::nullopt,
                                        at + std::chrono::seconds(4)));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

TEST(ConversationStepsWindow, APlainCommandsOutputIsOneTextBlockOfWholeLinesThatScrollsSideways) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheSteps(rig, plainOutputs()));
    const int textSize = rig.window()->property("theme").toMap().value("textSize").toInt();
    rig.click(rig.item("conversation-tool-header"));
    for (const char* step :
         {"tool-step-toolu_build", "tool-step-toolu_quiet", "tool-step-toolu_parts"}) {
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(step); }, 10)) << step;
        rig.click(rig.item(step));
    }
    for (const char* result :
         {"tool-result-toolu_build", "tool-result-toolu_quiet", "tool-result-toolu_parts"})
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible(result); }, 10)) << result;

    // The printed lines are one text block of the result's own, as a text part's would be.
    const auto blocks =
        windowtest::shownNamed(rig.item("tool-result-toolu_build"), "tool-result-text");
    ASSERT_EQ(blocks.size(), 1u);
    QQuickItem* block = blocks.front();
    EXPECT_EQ(shownText(block).toStdString(), printedOutput);
    EXPECT_EQ(block->property("font").value<QFont>().pixelSize(), textSize - 1);
    EXPECT_DOUBLE_EQ(block->opacity(), 0.85);
    // Its lines stay whole: three lines, the long one wider than the step, and the block scrolls
    // sideways to its end under the wheel instead.
    EXPECT_EQ(block->property("lineCount").toInt(), 3);
    QQuickItem* sideways = block->parentItem()->parentItem();
    ASSERT_TRUE(sideways->inherits("QQuickFlickable"));
    EXPECT_GT(sideways->property("contentWidth").toReal(), sideways->width());
    EXPECT_GT(block->width(), rig.item("tool-result-toolu_build")->width());
    const QPointF middle =
        sideways->mapToScene(QPointF(sideways->width() / 2, sideways->height() / 2));
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            QWheelEvent wheel(middle, rig.window()->mapToGlobal(middle), QPoint(), QPoint(-120, 0),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(rig.window(), &wheel);
            return sideways->property("contentX").toReal() > 0;
        },
        10));
    EXPECT_EQ(
        windowtest::shownNamed(rig.item("tool-result-toolu_build"), "tool-step-output").size(), 0u);

    // Nothing printed shows nothing under the heading, and present but empty parts show
    // nothing either, not even the output text.
    for (const char* result : {"tool-result-toolu_quiet", "tool-result-toolu_parts"}) {
        SCOPED_TRACE(result);
        EXPECT_TRUE(textEdits(rig.item(result)).empty());
    }
    EXPECT_FALSE(rig.visibleText("never shown"));

    for (const auto& size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.3);
        rig.pictures("conversation-steps-plain-output-" + std::to_string(size.width()));
    }
}

/// A background command's report as it printed it, in a line each: a compiler's, with what
/// Markdown would take for code, a heading and an HTML tag.
const std::string compilerReport =
    "Compiling demo v0.1.0\nerror[E0425]: cannot find value `zone`\n --> src/main.rs:3:9\n"
    "# 3 errors\n<stdin>:1: warning";

Transcript reports() {
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Build it", std::nullopt, at));
    TaskNotice built = notice(TaskNotice::Kind::command, "cargo build", "Built the crate",
                              std::string("failed"), compilerReport);
    built.exitCode = 101;
    t.entries.push_back(TranscriptEntry::fromTask(built, at + std::chrono::seconds(1)));
    TaskNotice watched = notice(TaskNotice::Kind::monitor, "tail the log", "", std::nullopt,
                                std::string("| a | b |\n|---|---|\n| **1** | <b>2</b> |"));
    t.entries.push_back(TranscriptEntry::fromTask(watched, at + std::chrono::seconds(2)));
    TaskNotice surveyed = notice(TaskNotice::Kind::agent, "survey", "", std::string("completed"),
                                 std::string("Found **three** callers."));
    t.entries.push_back(TranscriptEntry::fromTask(surveyed, at + std::chrono::seconds(3)));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "It fails.", std::nullopt,
                                        at + std::chrono::seconds(4)));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

TEST(ConversationStepsWindow, ACommandsReportReadsAsItPrintedItAndASubagentsAsItsMarkdown) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheSteps(rig, reports(), "conversation-task-header"));
    UserRoad user(rig);
    const int textSize = rig.window()->property("theme").toMap().value("textSize").toInt();
    struct Case {
        std::string spoken;
        std::string shown;
        bool printed;
    };
    for (const Case& c : std::vector<Case>{
             {"Background command, cargo build, exit 101", compilerReport, true},
             {"Monitor, tail the log", "| a | b |\n|---|---|\n| **1** | <b>2</b> |", true},
             {"Subagent, survey, finished", "Found three callers.", false},
         }) {
        SCOPED_TRACE(c.spoken);
        QQuickItem* header = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                header = nullptr;
                for (QQuickItem* item : shown(rig, "conversation-task-header-button"))
                    if (UserRoad::accessibleName(item) == c.spoken)
                        header = item;
                return header != nullptr;
            },
            20));
        ASSERT_TRUE(user.press(header));
        // (The button lies over the header, in the notice's row.)
        QQuickItem* row = header->parentItem()->parentItem();
        QQuickItem* text = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* message = inside(row, "conversation-task-report-message");
                const auto edits = message ? textEdits(message) : std::vector<QQuickItem*>{};
                text = edits.size() == 1 ? edits.front() : nullptr;
                return text != nullptr;
            },
            10));
        // Read as written: every line as it came, nothing taken for Markdown or HTML.
        EXPECT_EQ(shownText(text).toStdString(), c.shown);
        if (!c.printed)
            continue;
        EXPECT_EQ(text->property("lineCount").toInt(),
                  static_cast<int>(std::count(c.shown.begin(), c.shown.end(), '\n')) + 1);
        // In the smaller text of a program's output, in the text colour at 85 %.
        auto* document = text->property("textDocument").value<QQuickTextDocument*>();
        ASSERT_TRUE(document && document->textDocument());
        QTextCursor first(document->textDocument());
        first.movePosition(QTextCursor::NextCharacter);
        EXPECT_EQ(first.charFormat().font().pixelSize(), textSize - 2);
        EXPECT_NEAR(first.charFormat().foreground().color().alphaF(), 0.85, 0.01);
        // Its menu copies it as it printed it, and offers no raw form of it.
        QQuickItem* area = inside(inside(row, "conversation-task-report-message"),
                                  "conversation-message-menu-area");
        ASSERT_TRUE(area);
        const std::vector<std::string> labels = windowtest::labels(user.openMenu(area));
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Copy as Markdown"), labels.end());
        for (const char* absent : {"Copy as Plain Text", "Show Raw Markdown"})
            EXPECT_EQ(std::find(labels.begin(), labels.end(), absent), labels.end()) << absent;
        ASSERT_TRUE(user.choose("Copy as Markdown"));
        EXPECT_TRUE(rig.settleUntil(
            [&] { return QGuiApplication::clipboard()->text().toStdString() == c.shown; }, 10));
        // Selectable: a double click takes a word of it.
        const QPointF word = text->mapToScene(QPointF(20, 6));
        QTest::mouseDClick(rig.window(), Qt::LeftButton, Qt::NoModifier, word.toPoint());
        EXPECT_TRUE(rig.settleUntil(
            [&] { return !text->property("selectedText").toString().isEmpty(); }, 10));
        QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, word.toPoint());
    }
    for (const auto& size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.3);
        rig.pictures("conversation-task-printed-report-" + std::to_string(size.width()));
    }
}

/// A command the agent asks to run: its step is on record, its call still open.
Transcript askingToRun(bool ran) {
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(1);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Ship the notes", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "I will build the release notes.",
                                        std::nullopt, at + std::chrono::seconds(1)));
    TranscriptEntry step = tool("Ran make release-notes", "Bash");
    step.detail = "make release-notes";
    step.toolID = "toolu_notes";
    if (ran)
        step.toolResult = ToolResult(std::nullopt, 0, std::string("wrote NOTES.md"), std::nullopt,
                                     std::nullopt, JSON(), false);
    t.entries.push_back(step);
    if (!ran) {
        t.runningStep = "Ran make release-notes";
        t.pending = Pending{PendingPermission{"Bash", "make release-notes"}};
    }
    t.lastActivity = at + std::chrono::seconds(2);
    return t;
}

/// The machine, its agent blocked on the permission to run the command while `asks`.
MachineSnapshot asker(bool asks) {
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "%6", "parser", "parser");
    snapshot.agents[0].status.kind =
        asks ? panex::AgentStatus::Case::blocked : panex::AgentStatus::Case::idle;
    if (asks) {
        AttentionItem made;
        made.kind = AttentionKind::permission;
        made.fingerprint = {"studio", "%6", 7, AttentionKind::permission, "k-notes"};
        made.card.machine = "studio";
        made.card.paneID = "%6";
        made.card.title = "release notes";
        made.card.status = panex::AgentStatus::Case::blocked;
        made.card.pending = Pending{PendingPermission{"Bash", "make release-notes"}};
        snapshot.queue = {made};
    }
    return snapshot;
}

TEST(ConversationStepsWindow, ACommandWaitingForPermissionIsNotToldAsRun) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(asker(true));
    rig.fleet().conversations.setLog(
        ConversationLog(askingToRun(false), 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 900);
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("strip-permission-detail"); }, 30));
    // While the strip asks, the step has not run.
    EXPECT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Running 1 command"); }, 10));
    EXPECT_FALSE(rig.itemWithText("Ran 1 command"));
    for (const auto& size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        rig.settle(0.3);
        rig.pictures("conversation-steps-waiting-permission-" + std::to_string(size.width()));
    }
    // Allowed, it ran: the record holds its output and the strip is gone.
    rig.fleet().applySnapshot(asker(false), "studio");
    rig.fleet().conversations.setLog(
        ConversationLog(askingToRun(true), 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    EXPECT_TRUE(rig.settleUntil([&] { return rig.itemWithText("Ran 1 command"); }, 10));
    EXPECT_FALSE(rig.itemWithText("Running 1 command"));
}

TEST(ConversationStepsWindow, TheActivityRowTellsWhatTheAgentRunsForHowLongAndOffersStop) {
    WindowRig rig;
    UserRoad user(rig);
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "%6", "parser", "parser");
    snapshot.agents[0].status.kind = panex::AgentStatus::Case::working;
    rig.addMachine(snapshot);
    const Date at = std::chrono::system_clock::now() - std::chrono::seconds(30);
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Build it", std::nullopt, at));
    TranscriptEntry step = tool("Ran make", "Bash");
    step.detail = "make";
    t.entries.push_back(step);
    t.runningStep = "Ran make";
    t.lastActivity = at + std::chrono::seconds(5);
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), pane);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1100, 900);
    rig.fleet().show(pane);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-activity"); }, 30));
    const QVariantMap theme = rig.window()->property("theme").toMap();
    const int textSize = theme.value("textSize").toInt();
    const QColor secondary = theme.value("secondary").value<QColor>();
    const auto font = [](QQuickItem* item) {
        return item->property("font").value<QFont>().pixelSize();
    };
    const auto colour = [](QQuickItem* item) { return item->property("color").value<QColor>(); };

    // What the agent runs, in its ongoing form, and the turn's running time in whole seconds.
    QQuickItem* label = rig.item("conversation-activity-label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), "Running make");
    EXPECT_EQ(font(label), textSize - 1);
    EXPECT_EQ(colour(label), secondary);
    QQuickItem* elapsed = rig.item("conversation-activity-elapsed");
    ASSERT_TRUE(elapsed);
    EXPECT_TRUE(
        QRegularExpression("^[0-9]+s$").match(elapsed->property("text").toString()).hasMatch())
        << elapsed->property("text").toString().toStdString();
    EXPECT_EQ(font(elapsed), textSize - 2);
    EXPECT_EQ(colour(elapsed), secondary);
    // The Stop button, as quiet as the running time, tells what it does.
    QQuickItem* stop = rig.item("conversation-stop");
    ASSERT_TRUE(stop);
    QQuickItem* stopLabel = stop->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(stopLabel);
    EXPECT_EQ(font(stop), textSize - 2);
    EXPECT_EQ(colour(stopLabel), secondary);
    EXPECT_EQ(user.tooltip(stop), "Interrupt the agent (Esc)");
    rig.pictures("conversation-activity-row");
}

// The buttons at the conversation's top corner tell what they do to the pointer that rests on them.
TEST(ConversationStepsWindow, TheCornerButtonsTellWhatTheyDoUnderThePointer) {
    WindowRig rig;
    ASSERT_TRUE(openOnTheSteps(rig));
    UserRoad user(rig);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("terminal-toggle"); }, 10));
    EXPECT_EQ(user.tooltip(rig.item("conversation-changes")),
              "Review changes in this pane's repository");
    EXPECT_EQ(user.tooltip(rig.item("terminal-toggle")), "Show the terminal");
}

#endif
