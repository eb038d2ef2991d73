// The overview's titles in the real main window, zoomed to fit the walk's fleet: in the smallest
// window, a middling one and on a large screen, the machine's title and its tabs' titles each
// stand clear of the others.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/walk/WalkScene.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QQuickItem>
#include <QQuickWindow>

#include <sstream>

using windowtest::WindowRig;

namespace overviewheadingswindow {

struct Title {
    std::string name;
    QRectF rect;
};

/// The overview's titles on screen, where they are drawn.
std::vector<Title> shownTitles(WindowRig& rig) {
    std::vector<Title> out;
    windowtest::window_rig::collect(rig.window()->contentItem(), [&](QQuickItem* item) {
        if (!item->isVisible())
            return true;
        if (item->objectName().startsWith("overview-heading-") && item->width() > 0)
            out.push_back({item->objectName().toStdString(),
                           item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))});
        return false;
    });
    return out;
}

/// The first two titles that stand over one another, written out; empty when none do.
std::string overlap(const std::vector<Title>& titles) {
    for (std::size_t i = 0; i < titles.size(); ++i)
        for (std::size_t j = i + 1; j < titles.size(); ++j)
            if (titles[i].rect.intersects(titles[j].rect)) {
                std::ostringstream out;
                for (const Title* t : {&titles[i], &titles[j]})
                    out << t->name << " at " << t->rect.x() << "," << t->rect.y() << " "
                        << t->rect.width() << "x" << t->rect.height() << "; ";
                return out.str();
            }
    return {};
}

// The first headings, every title's text at once, wait for a frame of the shared text-layout
// allowance: showing the overview builds none in the same turn, and the next frame builds them.
TEST(OverviewHeadingsWindow, TheFirstHeadingsWaitForAFrameOfTheTextLayoutAllowance) {
    WindowRig rig;
    walkscene::stage(rig);
    ASSERT_TRUE(rig.open());
    walkscene::furnish(rig);
    QObject* overview = rig.window()->property("overview").value<QObject*>();
    ASSERT_TRUE(overview);
    auto* headings =
        qobject_cast<QAbstractItemModel*>(overview->property("headings").value<QObject*>());
    ASSERT_TRUE(headings);
    ASSERT_EQ(headings->rowCount(), 0) << "no heading before the overview is first shown";
    rig.fleet().setScreen(tolvan::Screen::overview);
    EXPECT_EQ(headings->rowCount(), 0) << "built in the same turn, before any frame";
    EXPECT_TRUE(rig.settleUntil([&] { return headings->rowCount() > 0; }, 10));
}

TEST(OverviewHeadingsWindow, TheMachinesTitleAndItsTabsTitlesStandClearAtEverySize) {
    WindowRig rig;
    walkscene::stage(rig);
    ASSERT_TRUE(rig.open());
    walkscene::furnish(rig);
    walkscene::Props props;
    ASSERT_TRUE(walkscene::screen("overview").show(rig, props, 30));
    for (QSize size : {QSize(800, 600), QSize(1320, 840), QSize(2560, 1440)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        rig.window()->resize(size);
        // The camera fits the plane to the new size, the titles following it.
        std::vector<Title> titles;
        const bool clear = rig.settleUntil(
            [&] {
                titles = shownTitles(rig);
                return titles.size() >= 3 && overlap(titles).empty();
            },
            10);
        EXPECT_TRUE(clear) << titles.size() << " titles; " << overlap(titles);
        rig.picture("overview-titles-" + std::to_string(size.width()) + ".png");
    }
}

} // namespace overviewheadingswindow

#endif
