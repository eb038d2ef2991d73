// A pane that shares its space, opened in a window of its own from its cell's menu in the main
// window and closed again, against the real system (panex-sim with agents stopped at questions,
// tolvand): the multiplexer moves the pane into a space of its own while the window is open and
// back when it closes, under a new identifier each way. The user's notifications hear no new
// wait from either move, and once the window is closed the sidebar lists the same spaces, in the
// same order, as before. Writes window-popout-round-trip-{dark,light}-{out,back}.png.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/canvas/CanvasSystem.hpp"
#include "app/canvas/PopOutWindowHelpers.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/AttentionNotifier.hpp"
#include "app/shell/ui/WindowModels.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <set>

using namespace tolvan;
using windowtest::simLayout;
using windowtest::WindowRig;

namespace popoutroundtrip {

struct Posted : NotificationCenter {
    std::vector<Request> added;
    std::vector<std::string> removed;
    void setCategories(const std::vector<Category>&) override {}
    void add(const Request& request) override { added.push_back(request); }
    void removeDelivered(const std::vector<std::string>& ids) override {
        removed.insert(removed.end(), ids.begin(), ids.end());
    }
    /// The notifications that went up for a new wait; an update of one in place (the same
    /// request again, quietly) is not one.
    std::size_t waits() const {
        std::set<std::string> requests;
        for (const Request& request : added)
            requests.insert(request.identifier);
        return requests.size();
    }
};

/// The sidebar's space rows as the user reads them, top to bottom: each row's visible texts.
std::vector<std::string> sidebarSpaces(WindowRig& rig) {
    std::vector<std::string> rows;
    windowtest::window_rig::collect(rig.item("sidebar-list"), [&](QQuickItem* item) {
        if (!item->isVisible())
            return true;
        if (!item->objectName().startsWith("space-"))
            return false;
        std::string words;
        windowtest::window_rig::collect(item, [&](QQuickItem* inner) {
            if (!inner->isVisible())
                return true;
            const QVariant text = inner->property("text");
            if (inner != item && text.isValid() && !text.toString().isEmpty() &&
                inner->inherits("QQuickText"))
                words += (words.empty() ? "" : " | ") + text.toString().toStdString();
            return false;
        });
        rows.push_back(words);
        return true;
    });
    return rows;
}

TEST(PopOutRoundTrip, AWindowOfASharedPaneIsNoNewWaitAndLeavesTheSpacesAsTheyWere) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        canvastest::CanvasSystem sys;
        WindowRig rig;
        auto posted = std::make_shared<Posted>();
        AttentionNotifier notifier(rig.fleet(), posted);
        notifier.hourNow = [] { return 12; };
        rig.fleet().onQueueChange = [&](const std::vector<AttentionEntry>& before,
                                        const std::vector<AttentionEntry>& after) {
            notifier.queueChanged(before, after);
        };
        ASSERT_TRUE(sys.open(rig));
        rig.models().settings().save(
            "appearance.theme",
            QString::fromStdString(std::string(theme) == "dark" ? "one-dark" : "github-light"));
        const TabLayout grid = sys.layouts(rig)[0];
        const std::string moved = grid.panes.back().paneID;
        const std::string stays = grid.panes.front().paneID;
        // Every agent waits at its question: one notification each, and no more from here on.
        ASSERT_TRUE(rig.settleUntil([&] { return posted->waits() == 5; }, 60)) << posted->waits();
        ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("canvas-cell-" + moved); }, 30));
        const std::vector<std::string> before = sidebarSpaces(rig);
        ASSERT_FALSE(before.empty());

        windowtest::UserRoad user(rig);
        user.openMenu(rig.item("canvas-cell-" + moved));
        ASSERT_TRUE(user.choose("Open in New Window"));
        ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().size() == 1; }, 60));
        QQuickWindow* popped = rig.popOuts().windows().front();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popped));
        ASSERT_TRUE(rig.settleUntil(
            [&] { return simLayout(sys.system.sim(), stays)->panes.size() == 3; }, 60));
        rig.settle(1);
        rig.picture(std::string("window-popout-round-trip-") + theme + "-out.png");
        EXPECT_EQ(posted->waits(), 5u) << "the moved pane's question is the wait it was";

        // Closing the window puts the pane back.
        popped->close();
        ASSERT_TRUE(rig.settleUntil([&] { return rig.popOuts().windows().empty(); }, 30));
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                std::optional<TabLayout> home = simLayout(sys.system.sim(), stays);
                return home && home->panes.size() == 4 && sidebarSpaces(rig) == before;
            },
            60))
            << testing::PrintToString(sidebarSpaces(rig)) << " were "
            << testing::PrintToString(before);
        rig.settle(1);
        EXPECT_EQ(sidebarSpaces(rig), before);
        EXPECT_EQ(posted->waits(), 5u) << "nor is it a new wait once home";
        rig.picture(std::string("window-popout-round-trip-") + theme + "-back.png");
        rig.fleet().onQueueChange = nullptr;
    }
}

} // namespace popoutroundtrip

#endif
