// A tool step's file diffs in the main window as a user meets them: the group's header shows the
// lines added and removed, the folded group shows its files' diffs and each unfolded step starts
// open to its own, "Show more" brings the rest, and the side-by-side switch lays the replaced
// lines beside each other; with "Show diffs" off nothing starts open, and an opened edit still
// shows its diffs. Pictures in light and dark at 800x600 and 2560x1440 go under the build
// folder.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>

using namespace tolvan;
using windowtest::WindowRig;

namespace diffwindowtest {

MachineSnapshot oneAgent() {
    return windowtest::oneAgentMachine("studio", "%4", "counter", "counter");
}

Transcript edits() {
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    FileDiff counter;
    counter.path = "/src/counter/Counter.cpp";
    counter.lines = {" #include \"Counter.hpp\"", "-int Counter::next() { return count++; }",
                     "+int Counter::next() { return ++total; }", " "};
    for (int i = 0; i < 14; ++i)
        counter.lines.push_back("+// note " + std::to_string(i));
    counter.added = 15;
    counter.removed = 1;
    FileDiff readme;
    readme.path = "/src/counter/NOTES.md";
    readme.kind = FileDiff::Kind::created;
    readme.lines = {"+# Counter", "+Counts from one."};
    readme.added = 2;
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Count from one", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::tool, "Edit Counter.cpp", std::string("Edit"),
                                        at, false, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, {}, {counter}));
    t.entries.push_back(TranscriptEntry(EntryRole::tool, "Write NOTES.md", std::string("Write"), at,
                                        false, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, {}, {readme}));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "Done: the counter starts at one.",
                                        std::nullopt, at + std::chrono::seconds(4)));
    t.lastActivity = at;
    t.turnFinished = true;
    return t;
}

/// The items of that objectName, in the order of the item tree.
std::vector<QQuickItem*> named(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    windowtest::window_rig::collect(root, [&](QQuickItem* item) {
        if (item->objectName() == name && item->isVisible())
            found.push_back(item);
        return false;
    });
    return found;
}

TEST(DiffWindow, AToolStepOpensToItsDiffsWithCountsPreviewAndSides) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent());
    const AgentRef ref{"studio", "%4"};
    rig.fleet().conversations.setLog(
        ConversationLog(edits(), 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(ref);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-header"); }, 20));
    // The group's header: both files' added lines, the one removed line.
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("+17"); }, 10));
    EXPECT_TRUE(rig.visibleText("\u22121"));

    // Folded, the group shows both files' diffs under its header.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-group-diffs"); }, 10));
    EXPECT_EQ(named(rig.window()->contentItem(), "file-diff").size(), 2u);
    EXPECT_TRUE(rig.visibleText("/src/counter/NOTES.md"));
    rig.picture("diff-window-folded-dark-1280.png");

    // Unfolded, the two steps stand in its place, each already open to its own diffs.
    rig.click(rig.item("conversation-tool-header"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-step"); }, 10));
    ASSERT_TRUE(rig.settleUntil([&] { return !rig.visible("conversation-tool-group-diffs"); }, 10));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return named(rig.window()->contentItem(), "file-diff").size() == 2; }, 10));
    EXPECT_TRUE(rig.visibleText("/src/counter/Counter.cpp"));
    EXPECT_TRUE(rig.visibleText("Show 6 more lines"));
    // The launch moment over the first window of a run fades within two seconds.
    rig.settle(2.5);
    rig.picture("diff-window-dark-1280.png");

    rig.click(rig.item("file-diff-show-more"));
    EXPECT_TRUE(rig.settleUntil([&] { return !rig.visibleText("Show 6 more lines"); }, 10));
    rig.click(rig.item("file-diff-sides"));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("Unified"); }, 10));
    rig.window()->resize(800, 600);
    rig.settle(0.3);
    rig.picture("diff-window-sides-dark-800x600.png");

    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"github-light\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.3);
    rig.picture("diff-window-sides-light-800x600.png");
    rig.window()->resize(2560, 1440);
    rig.settle(0.3);
    EXPECT_TRUE(rig.visible("file-diff"));
    rig.picture("diff-window-sides-light-2560x1440.png");
}

/// Flips the "Show diffs" switch on the Settings screen with the keyboard and the mouse, and
/// comes back to the pane.
void flipShowDiffs(WindowRig& rig, const AgentRef& ref) {
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("settings"); }, 5));
    rig.click(rig.item("settings-category-Conversation"));
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.visible("setting-conversation.show_diffs-switch"); }, 5));
    rig.click(rig.item("setting-conversation.show_diffs-switch"));
    rig.fleet().show(ref);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-header"); }, 20));
}

/// Unfolds the group as a click on its header does; true once its steps show.
bool unfold(WindowRig& rig) {
    if (!rig.visible("conversation-tool-step"))
        rig.click(rig.item("conversation-tool-header"));
    return rig.settleUntil([&] { return rig.visible("conversation-tool-step"); }, 10);
}

// The setting decides only what starts open: an edit the reader opens shows its diffs and its
// line counts whatever it says (it used to open to the tool's input and lose its counts).
TEST(DiffWindow, ShowDiffsDecidesWhatStartsOpenAndAnOpenedEditShowsItsDiffsEitherWay) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent());
    const AgentRef ref{"studio", "%4"};
    rig.fleet().conversations.setLog(
        ConversationLog(edits(), 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    const std::string path = rig.fleet().config().path;
    rig.fleet().show(ref);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("conversation-tool-header"); }, 20));
    const auto shown = [&](const QString& name) {
        return named(rig.window()->contentItem(), name).size();
    };

    // Off: the folded group is its header alone, with the lines counted.
    flipShowDiffs(rig, ref);
    EXPECT_EQ(TolvanConfig(path)["conversation.show_diffs"], JSON(false));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.visibleText("+17"); }, 10));
    EXPECT_TRUE(rig.settleUntil([&] { return shown("file-diff") == 0; }, 10));
    // Unfolded, its steps are shut, each with its own counts.
    ASSERT_TRUE(unfold(rig));
    ASSERT_TRUE(rig.settleUntil([&] { return shown("conversation-tool-step") == 2; }, 10));
    EXPECT_EQ(shown("file-diff"), 0u);
    EXPECT_EQ(shown("diff-counts"), 3u) << "the group's counts and each step's";
    EXPECT_TRUE(rig.visibleText("+15"));
    EXPECT_TRUE(rig.visibleText("+2"));
    // Opened, the edit shows its diffs, not what the tool was given.
    rig.click(named(rig.window()->contentItem(), "conversation-tool-step").front());
    ASSERT_TRUE(rig.settleUntil([&] { return shown("file-diff") == 1; }, 10));
    EXPECT_TRUE(rig.visibleText("/src/counter/Counter.cpp"));
    EXPECT_EQ(shown("tool-step-detail"), 0u);
    rig.picture("diff-window-show-diffs-off.png");

    // On again: the step the reader left shut starts open beside the one they opened.
    flipShowDiffs(rig, ref);
    EXPECT_EQ(TolvanConfig(path)["conversation.show_diffs"], JSON(true));
    ASSERT_TRUE(unfold(rig));
    EXPECT_TRUE(rig.settleUntil([&] { return shown("file-diff") == 2; }, 10));
    EXPECT_TRUE(rig.visibleText("/src/counter/NOTES.md"));
}

} // namespace diffwindowtest

#endif
