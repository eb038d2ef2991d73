// An HTML attachment in the main window as a user meets it: its chip opens the page under it in
// the secure view, or, where the web engine cannot draw (the window tests' offscreen platform),
// the notice that offers the user's browser, which opens the local file. Pictures in light and
// dark at 800x600 and 2560x1440 go under the build folder.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/conversation/artifacts/ui/SecureArtifactPage.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "core/config/TolvanConfig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <fstream>

using namespace tolvan;
using tolvan::artifacts::SecureArtifactPage;
using windowtest::WindowRig;

namespace artifactattachmentwindowtest {

MachineSnapshot oneAgent() {
    return windowtest::oneAgentMachine("studio", "%5", "reports", "reports");
}

/// A visible item of that objectName whose text, or a text below it, contains `text`.
QQuickItem* shownWith(WindowRig& rig, const QString& name, const QString& text) {
    QQuickItem* found = nullptr;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (found || !item->isVisible())
            return true;
        if (item->objectName() == name) {
            windowtest::window_rig::collect(item, [&](QQuickItem* inner) {
                if (!found && inner->property("text").toString().contains(text))
                    found = item;
                return found != nullptr;
            });
        }
        return found != nullptr;
    });
    return found;
}

TEST(ArtifactAttachmentWindow, AnHtmlAttachmentOpensInTheSecureViewOrOffersTheBrowser) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(oneAgent());
    const AgentRef ref{"studio", "%5"};
    const std::string page = rig.dir() + "/coverage.html";
    std::ofstream(page) << "<h1>Coverage</h1><p>92% of lines</p>";
    MessageAttachment report;
    report.kind = MessageAttachment::Kind::file;
    report.label = "coverage.html";
    report.path = page;
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(2);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Here is the coverage report",
                                        std::nullopt, at, false, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, {report}));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "The parser is the least covered.",
                                        std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(ref);
    ASSERT_TRUE(
        rig.settleUntil([&] { return shownWith(rig, "attachment-chip", "coverage.html"); }, 20));

    std::vector<QUrl> opened;
    const auto opener = SecureArtifactPage::openExternally();
    SecureArtifactPage::openExternally() = [&](const QUrl& url) { opened.push_back(url); };
    rig.click(shownWith(rig, "attachment-chip", "coverage.html"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("secure-artifact-preview"); }, 20));
    if (!SecureArtifactPage::engineProblem().isEmpty()) {
        EXPECT_TRUE(rig.visibleText("can\u2019t be shown here"));
        rig.click(rig.item("artifact-open-in-browser"));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(page)));
    }
    SecureArtifactPage::openExternally() = opener;

    // The launch moment over the first window of a run fades within two seconds.
    rig.settle(2.5);
    rig.window()->resize(800, 600);
    rig.settle(0.3);
    rig.picture("artifact-attachment-dark-800x600.png");
    rig.window()->resize(2560, 1440);
    rig.settle(0.3);
    rig.picture("artifact-attachment-dark-2560x1440.png");
    const std::string path = rig.fleet().config().path;
    std::ofstream(path) << "[appearance]\ntheme = \"github-light\"\n";
    rig.fleet().setConfig(TolvanConfig(path));
    rig.settle(0.3);
    rig.picture("artifact-attachment-light-2560x1440.png");
    rig.window()->resize(800, 600);
    rig.settle(0.3);
    EXPECT_TRUE(rig.visible("secure-artifact-preview"));
    rig.picture("artifact-attachment-light-800x600.png");
}

} // namespace artifactattachmentwindowtest

#endif
