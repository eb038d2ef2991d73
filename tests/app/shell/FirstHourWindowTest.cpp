// What a new user meets in the real main window in the first hour, on a Debian desktop: the pane's
// detail line keeps a right-to-left name in its place among the machine's and the space's; code
// draws in a monospaced family that is installed when the configured one is not, and the settings
// say which; the attach dialog (Ctrl+O) opens in the agent's own folder.
// Writes first-hour-detail-{dark,light}-{800x600,2560x1440}.png and
// first-hour-font-{dark,light}.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/SettingsSchema.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <fstream>
#include <string>

using namespace tolvan;
using windowtest::WindowRig;

namespace firsthourwindow {

/// One space of the given label holding one pi agent of this name in its one tab, in `cwd`.
MachineSnapshot oneAgent(const std::string& space, const std::string& name, const std::string& cwd,
                         const std::string& machine = "studio") {
    MachineSnapshot snapshot;
    snapshot.machine = machine;
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace workspace;
    workspace.workspaceID = "w1";
    workspace.label = space;
    workspace.number = 1;
    snapshot.workspaces = {workspace};
    snapshot.tabs = std::vector<PanexTab>{{"w1-t1", "w1", 1, "pi", {}, 1}};
    PanexAgent agent;
    agent.paneID = "p1";
    agent.workspaceID = "w1";
    agent.tabID = "w1-t1";
    agent.agent = "pi";
    agent.status = panex::AgentStatus::Case::idle;
    agent.name = name;
    agent.cwd = cwd;
    agent.sessionID = "session-p1";
    snapshot.agents.push_back(agent);
    return snapshot;
}

/// The visible text item whose text holds `part`.
QQuickItem* shownWith(WindowRig& rig, const QString& part) {
    return windowtest::findItem(rig.window()->contentItem(), [&](QQuickItem* item) {
        return item->isVisible() && item->width() > 0 && item->inherits("QQuickText") &&
               item->property("text").toString().contains(part) &&
               item->property("text").toString().contains(QString::fromUtf8(" · "));
    });
}

void showTheme(WindowRig& rig, const char* theme) {
    rig.models().settings().save("appearance.theme", theme);
    rig.settle(0.3);
}

} // namespace firsthourwindow

using namespace firsthourwindow;

TEST(FirstHourWindow, ThePanesDetailLineKeepsARightToLeftNameInItsPlace) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // An agent of a kind the app does not know, named by what it calls itself, on a machine and
    // in a space named in Hebrew.
    const QString agentName = QString::fromUtf8("סוכן");
    const QString machine = QString::fromUtf8("שרת");
    const QString space = QString::fromUtf8("ראשי rtl");
    MachineSnapshot snapshot =
        oneAgent(space.toStdString(), "release", "/src/p1", machine.toStdString());
    snapshot.agents[0].agent = "helper";
    snapshot.agents[0].displayAgent = agentName.toStdString();
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.fleet().show({machine.toStdString(), "p1"});
    for (const char* theme : {"one-dark-darker", "github-light"})
        for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            SCOPED_TRACE(std::string(theme) + " " + std::to_string(size.width()));
            showTheme(rig, theme);
            rig.window()->resize(size);
            QQuickItem* line = nullptr;
            ASSERT_TRUE(rig.settleUntil([&] { return (line = shownWith(rig, agentName)); }, 10));
            rig.settle(0.2);
            const QString shown = line->property("text").toString();
            // Read in the direction the line is drawn: the agent, then the machine, then the
            // space, as in a line of left-to-right names; the line starts at the left.
            QTextLayout layout(shown, line->property("font").value<QFont>());
            layout.beginLayout();
            QTextLine drawn = layout.createLine();
            layout.endLayout();
            auto at = [&](const QString& word) {
                const int index = static_cast<int>(shown.indexOf(word));
                EXPECT_GE(index, 0) << word.toStdString() << " in " << shown.toStdString();
                return drawn.cursorToX(index);
            };
            EXPECT_LT(at(agentName), at(machine)) << shown.toStdString();
            EXPECT_LT(at(machine), at(QString::fromUtf8("ראשי"))) << shown.toStdString();
            EXPECT_LT(at(machine), at("rtl")) << shown.toStdString();
            EXPECT_FALSE(shown.isRightToLeft()) << "the line reads from the right";
            EXPECT_NE(line->property("effectiveHorizontalAlignment").toInt(),
                      static_cast<int>(Qt::AlignRight))
                << "the line stands at the right";
            rig.picture(std::string("first-hour-detail-") +
                        (std::string(theme) == "github-light" ? "light" : "dark") + "-" +
                        std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                        ".png");
        }
}

TEST(FirstHourWindow, CodeDrawsInAnInstalledMonospacedFontAndTheSettingsSayWhich) {
    // The configured default names a font Debian lacks; a name no font has would draw code in
    // the font matcher's proportional default.
    windowtest::window_rig::ensureApplication(); // the font database needs it, whichever runs first
    ASSERT_FALSE(QFontDatabase::families().contains("SF Mono")) << "nothing to tell here";
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent("work", "release", "/src/p1"));
    const AgentRef ref{"studio", "p1"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "How do we retry?", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant,
                                        "Like this:\n\n```python\nretry(times=3)\n```\n",
                                        std::nullopt, at + std::chrono::seconds(5)));
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1200, 800);
    rig.fleet().show(ref);
    const QString expected =
        QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    for (const char* theme : {"one-dark-darker", "github-light"}) {
        SCOPED_TRACE(theme);
        showTheme(rig, theme);
        // The code's characters as the message lays them out: their family is installed and
        // of fixed pitch.
        QString family;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                QQuickItem* edit =
                    windowtest::findItem(rig.window()->contentItem(), [](QQuickItem* shown) {
                        auto* held = shown->property("textDocument").value<QQuickTextDocument*>();
                        return shown->isVisible() && shown->width() > 0 &&
                               shown->inherits("QQuickTextEdit") && held &&
                               held->textDocument()->toPlainText().contains("retry(times=3)");
                    });
                auto* document =
                    edit ? edit->property("textDocument").value<QQuickTextDocument*>() : nullptr;
                if (!document)
                    return false;
                for (QTextBlock b = document->textDocument()->begin(); b.isValid(); b = b.next())
                    if (b.text().startsWith("retry") && !b.begin().atEnd())
                        family = b.begin().fragment().charFormat().font().family();
                return !family.isEmpty();
            },
            20));
        EXPECT_EQ(family.toStdString(), expected.toStdString());
        EXPECT_TRUE(windowtest::drawsMonospaced(QFont(family)));
        rig.picture(std::string("first-hour-font-") +
                    (std::string(theme) == "github-light" ? "light" : "dark") + ".png");
    }
    // The settings keep the wish and say which font draws.
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("settings"); }, 10));
    const SettingSpec* spec = SettingsSchema::spec("appearance.mono_font");
    ASSERT_NE(spec, nullptr);
    rig.click(rig.item("settings-category-" + spec->category));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("setting-appearance.mono_font"); }, 10));
    const std::string note = "In use: " + expected.toStdString() + " (SF Mono is not installed).";
    EXPECT_TRUE(rig.settleUntil(
        [&] { return rig.visibleText("Font for commands and screen text. " + note); }, 10))
        << note;
    // The settings list makes a row's editors in the background once the row shows: on a loaded
    // machine its field comes a moment after its note.
    QQuickItem* field = nullptr;
    ASSERT_TRUE(rig.settleUntil(
        [&] { return (field = rig.item("setting-appearance.mono_font-field")) != nullptr; }, 10));
    EXPECT_EQ(field->property("text").toString(), "SF Mono");
    rig.picture("first-hour-font-settings.png");
}

TEST(FirstHourWindow, TheAttachDialogOpensInTheAgentsFolder) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const QString folder = QDir(QString::fromStdString(rig.dir())).filePath("project");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath("notes.txt");
    std::ofstream(file.toStdString()) << "storage notes\n";
    rig.addMachine(oneAgent("work", "release", folder.toStdString()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1200, 800);
    rig.fleet().show({"studio", "p1"});
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("composer-editor"); }, 20));
    // The app's own folder is elsewhere: the test's.
    ASSERT_NE(QDir::currentPath(), folder);
    auto dialog = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible())
                return shown;
        return static_cast<QFileDialog*>(nullptr);
    };
    rig.key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return dialog() != nullptr; }, 10));
    EXPECT_EQ(dialog()->directory().absolutePath(), folder);
    // The window keeps drawing while the dialog is up, and a file chosen in it is attached.
    // The user types the file's name and presses Return.
    auto* name = dialog()->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    QTest::keyClicks(name, "notes.txt");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(rig.settleUntil([&] { return dialog() == nullptr; }, 10))
        << dialog()->selectedFiles().join(", ").toStdString();
    const AgentRef ref{"studio", "p1"};
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return rig.models().drafts().attachments(ref).size() == 1 &&
                   !windowtest::shownNamed(rig.window()->contentItem(), "thumbnail-notes.txt")
                        .empty();
        },
        20))
        << rig.models().drafts().attachments(ref).size() << " attachments";
}

#endif
