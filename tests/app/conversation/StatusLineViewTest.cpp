// The status line's view-model and view: it follows only its pane's state and cached
// conversation, shows the segments in their theme colours in one line, and for a Claude Code pane
// opens the command menu whose items reach the command road; a pi pane's line opens nothing.

#ifdef TOLVAN_WITH_APP

#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/conversation/ui/StatusLineModel.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace windowtest::window_rig {
// Declared by hand, so the names and parameters must stay in step with the definitions, or the
// test no longer links.
void ensureApplication();
void collect(QQuickItem* root, const std::function<bool(QQuickItem*)>& visit);
} // namespace windowtest::window_rig

using namespace tolvan;

namespace statuslineview {

// The status is working, as without it the line would show no working time.
PanexAgent paneOf(const std::string& pane, const std::string& kind) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.agent = kind;
    agent.sessionID = "s";
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::working);
    return agent;
}

// One offline machine with two panes that carry the same status line, so a difference between
// their menus can only come from the agent's kind. Members are destroyed in reverse order: `fleet`
// goes before `dir`, which holds its outbox, and must stay declared after it.
struct LineRig {
    apptest::TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    // Read once and then held still: the fleet's clock returns this value, so a prompt set 45
    // minutes before it reads `working 45m` however long the test takes.
    Date now = std::chrono::system_clock::now();

    LineRig() {
        windowtest::window_rig::ensureApplication();
        StatusLine line;
        // The mode and the model are given in their long forms, and the line shortens them: the
        // test expects `plan` and `opus 4.1`.
        line.mode = "plan mode";
        line.model = "claude-opus-4-1-20250805";
        // 70 of 100 falls between the edges at 66 and 85, which gives this segment the `working`
        // colour.
        line.contextUsed = 70;
        line.contextWindow = 100;
        MachineSnapshot snapshot;
        snapshot.machine = "A";
        snapshot.takenAt = now;
        snapshot.agents = {paneOf("%1", "claude"), paneOf("%2", "pi")};
        snapshot.statusLines = std::map<std::string, StatusLine>{{"%1", line}, {"%2", line}};
        fleet = apptest::offlineFleet(dir.path(), main, snapshot);
        fleet->commands.keepCommands(dir.path() + "/outbox.sqlite");
        // The clock holds `this`, so the rig must stay where it was built for as long as the fleet
        // lives.
        fleet->clock = [this] { return now; };
        Transcript talk;
        talk.entries = EntryList({TranscriptEntry(EntryRole::user, "Fix it", std::nullopt,
                                                  now - std::chrono::minutes(45))});
        talk.branch = "fix/flaky";
        fleet->conversations.setTranscript(talk, {"A", "%1"});
    }
};

TEST(StatusLineView, TheModelFollowsItsPaneAndTheViewSendsTheChosenCommand) {
    LineRig rig;
    StatusLineModel model(*rig.fleet);
    QSignalSpy changed(&model, &StatusLineModel::changed);
    model.setMachine("A");
    model.setPane("%1");
    EXPECT_EQ(model.text().toStdString(),
              "plan \u00b7 opus 4.1 \u00b7 ctx 70% \u00b7 fix/flaky \u00b7 working 45m");
    // Segments are counted from 0 in the order of the text: 0 is the mode, 1 the model and 2 the
    // context.
    EXPECT_EQ(model.segments().at(0).toMap().value("colour").toString(), "accent");
    EXPECT_EQ(model.segments().at(2).toMap().value("colour").toString(), "working");
    EXPECT_EQ(model.menu().size(), 4);

    // Another pane's conversation changes nothing here; this pane's new branch does.
    int before = changed.count();
    // The other pane is on the same machine, so a model that compared machines alone would signal
    // here and fail.
    Transcript other;
    other.entries = EntryList({TranscriptEntry(EntryRole::user, "x")});
    rig.fleet->conversations.setTranscript(other, {"A", "%2"});
    EXPECT_EQ(changed.count(), before);
    // Works on a copy of the cached conversation with only the branch altered, so the signal that
    // follows is owed to the branch and not to new entries.
    Transcript moved = *rig.fleet->conversations.transcript({"A", "%1"});
    moved.branch = "main";
    rig.fleet->conversations.setTranscript(moved, {"A", "%1"});
    // Asks for more signals, not for exactly one, as a single update may raise several.
    EXPECT_GT(changed.count(), before);
    EXPECT_NE(model.text().toStdString().find("main"), std::string::npos);

    // Declared after the model, so the engine and the window built from it are gone before the
    // model their bindings read.
    QQmlEngine engine;
    engine.addImportPath("qrc:/");
    // Has to be set before the component is created, because `model: lineModel` is looked up while
    // the window is built.
    engine.rootContext()->setContextProperty("lineModel", &model);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tolvan.Conversation
Window {
    id: window
    width: 520; height: 200
    color: "#1d1f23"
    property var theme: ({ accent: "#6aa8ff", blocked: "#ff6b6b", working: "#f0b34a",
                           success: "#5fd38d", secondary: "#b9bec7", text: "#eceef1",
                           textSize: 15 })
    StatusLine { x: 16; y: 16; model: lineModel; theme: window.theme }
}
)",
                      QUrl());
    // `create()` hands its object to the caller, hence the `unique_ptr`. A failed load and a root
    // that is not a window both give null here.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* line = nullptr;
    windowtest::window_rig::collect(window->contentItem(), [&](QQuickItem* item) {
        if (item->objectName() == "statusLine")
            line = item;
        return line != nullptr;
    });
    ASSERT_TRUE(line);
    // The click takes window coordinates, so the point 10 pixels into the line, at half its
    // height, is mapped out of the line's own.
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      line->mapToScene(QPointF(10, line->height() / 2)).toPoint());
    // Gives the menu a moment to appear in the picture. The picture is only saved, not compared;
    // the checks after it do their own waiting.
    QTest::qWait(100);
    QImage picture = window->grabWindow();
    ASSERT_TRUE(picture.save(QString(TOLVAN_BINARY_DIR) + "/status-line-menu.png"));
    // The menu says its keys as every other help text of the app does, with Shift, not a symbol.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            bool found = false;
            // (The menu stands in the window's overlay, beside its content.)
            QQuickItem* root = window->contentItem()->parentItem();
            windowtest::window_rig::collect(
                root ? root : window->contentItem(), [&](QQuickItem* item) {
                    // An item must be visible to count, so one that was created but is not shown
                    // does not pass for an open menu.
                    found = found || (item->isVisible() &&
                                      item->property("text").toString() == "Next Mode (Shift+Tab)");
                    return found;
                });
            return found;
        },
        10'000));

    QQuickItem* compact = nullptr;
    // Asserted, not just expected, because `compact` is dereferenced for the click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            windowtest::window_rig::collect(window->contentItem(), [&](QQuickItem* item) {
                // The number is the item's place in the menu, from 0: `Next Mode`, `Switch Model`,
                // `Compact`, `Usage`.
                if (item->objectName() == "statusLineCommand2" && item->isVisible())
                    compact = item;
                return compact != nullptr;
            });
            return compact != nullptr;
        },
        10000));
    // Counted just before the click, so the wait below sees the one command it adds.
    std::size_t commands = rig.fleet->outbox().entries.size();
    QTest::mouseClick(
        window.get(), Qt::LeftButton, {},
        compact->mapToScene(QPointF(compact->width() / 2, compact->height() / 2)).toPoint());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.fleet->outbox().entries.size() == commands + 1; }, 10000));
    const auto* prompt =
        rig.fleet->outbox().entries.back().command.action.as<CommandActions::Prompt>();
    // `as` gives null for an action of another type, so this must pass before the text is read.
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text, "/compact");

    // A pi pane's line is text alone.
    model.setPane("%2");
    // This pane has the same status line as the first, so the empty menu follows from its kind
    // `pi`.
    EXPECT_TRUE(model.menu().isEmpty());
    QTest::qWait(50);
    // Qt Quick delivers no mouse events to a disabled item, so a click on this line has nothing to
    // open. The short wait before it lets the bindings follow the new pane.
    EXPECT_FALSE(line->isEnabled());
    ASSERT_TRUE(window->grabWindow().save(QString(TOLVAN_BINARY_DIR) + "/status-line-pi.png"));
}

} // namespace statuslineview

#endif
