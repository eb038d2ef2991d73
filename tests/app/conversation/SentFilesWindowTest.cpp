// A message the user sends with a file, from the real main window to a scripted agent on
// panex-sim behind a real tolvand: the agent's record brings it back with the staged copy's
// path, and the conversation shows the file as a chip under the message, not as that path.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

using namespace tolvan;
using windowtest::WindowRig;

namespace sent_files_window_test {

/// Drags `mime` over the composer's editor and lets go there, as the desktop hands a drag over.
void dropOnEditor(WindowRig& rig, QMimeData& mime) {
    rig.settle(0.5);
    windowtest::UserRoad(rig).drop(rig.item("composer-editor"), mime);
}

/// Every visible text in the window that contains `needle`.
std::vector<std::string> textsWith(WindowRig& rig, const std::string& needle) {
    std::vector<std::string> found;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() == 0)
            return true;
        const QVariant text = item->property("text");
        if (text.isValid() && text.toString().toStdString().find(needle) != std::string::npos)
            found.push_back(text.toString().toStdString());
        return false;
    });
    return found;
}

} // namespace sent_files_window_test

using namespace sent_files_window_test;

TEST(SentFilesWindow, AFileSentWithAMessageShowsAsAChipUnderItNotAsItsStagedPath) {
    e2e::Scratch scratch;
    const std::string scenario = scratch.path() + "/waits.json";
    e2e::writeFile(scenario, R"({"agent": "claude", "title": "Notes", "steps": [
        {"do": "user", "text": "Look at the notes service"},
        {"do": "say", "text": "Ready when you are."},
        {"do": "finish"},
        {"do": "prompt"},
        {"do": "say", "text": "Read the notes."},
        {"do": "finish"}]})");
    e2e::System system({e2e::agentPane("notes", scenario)}, 4, 1);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1320, 840);
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    const AgentRef ref{machine, pane};
    rig.fleet().show(ref);
    ASSERT_TRUE(rig.settleUntil(
        [&] { return rig.visible("composer-editor") && rig.visibleText("Ready when you are."); },
        90));

    const std::string file = scratch.path() + "/notes.txt";
    e2e::writeFile(file, "Postgres or SQLite?\n");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    dropOnEditor(rig, mime);
    ASSERT_TRUE(
        rig.settleUntil([&] { return rig.models().drafts().attachments(ref).size() == 1; }, 30))
        << (rig.visible("attach-problem")
                ? rig.item("attach-problem")->property("text").toString().toStdString()
                : std::string("no problem shown"));
    rig.click(rig.item("composer-editor"));
    rig.type("Use SQLite");
    rig.key(Qt::Key_Return);

    // The record brings the message back; the file shows as its chip under it.
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visibleText("Read the notes."); }, 90));
    QQuickItem* chip = nullptr;
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            chip = windowtest::findItem(rig.window()->contentItem(), [](QQuickItem* item) {
                return item->isVisible() && item->objectName() == "attachment-chip";
            });
            return chip != nullptr;
        },
        30));
    EXPECT_FALSE(textsWith(rig, "notes.txt").empty());
    EXPECT_FALSE(textsWith(rig, "Use SQLite").empty());
    EXPECT_EQ(textsWith(rig, "/artifacts/"), std::vector<std::string>{});
    rig.picture("sent-files-chip.png");
}

#endif
