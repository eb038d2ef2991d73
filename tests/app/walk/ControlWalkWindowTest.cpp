// What the walk's own eyes make of a window that is still settling. A list
// makes the rows beyond its edge in the background, a slice of time after each frame; on a loaded
// machine those slices come seconds apart, and a row half made sits in the window's tree, not
// drawn and taking no press, its bindings not yet evaluated (every editor of a setting row still
// visible, none named). The walk must not take such a row's parts for controls: found once under
// a name the row does not keep, they are not there again when the walk looks for them. And a
// card that fades out over the whole window as the next screen comes up is no part that moves on
// its own: learned as one, it hides what every click on that screen does.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/walk/ControlWalk.hpp"
#include "app/walk/WalkScene.hpp"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QQuickWindow>

#include <set>

using namespace tolvan;
using windowtest::WindowRig;

namespace controlwalkwindow {

/// The window's background making, starved: nothing is made until someone asks.
class StarvedMaking : public QQmlIncubationController {};

long marked(const QImage& mask) {
    long count = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            count += mask.constScanLine(y)[x] ? 1 : 0;
    return count;
}

std::set<std::string> keysOf(const std::vector<windowwalk::Control>& controls) {
    std::set<std::string> keys;
    for (const windowwalk::Control& control : controls)
        keys.insert(control.key);
    return keys;
}

TEST(ControlWalkWindow, RowsStillBeingMadeOfferNoControl) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1280, 800);
    StarvedMaking starved;
    rig.engine()->setIncubationController(&starved);
    // The appearance page is longer than the window: the rows below its edge are made in the
    // background.
    SettingsRequests::askCategory(rig.fleet(), "Appearance");
    rig.fleet().setScreen(Screen::settings);
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            return rig.visible("settings") &&
                   rig.models().settings().screen().category == "Appearance" &&
                   starved.incubatingObjectCount() > 0;
        },
        20));

    // The rows are made a millisecond at a time, the walk looking at the window in between.
    std::set<std::string> seen;
    for (int look = 0; look < 400 && starved.incubatingObjectCount() > 0; ++look) {
        starved.incubateFor(1);
        for (const std::string& key : keysOf(windowwalk::controlsOn(rig)))
            seen.insert(key);
    }
    // Then made whole, with what the list asks for once they are.
    rig.settleUntil(
        [&] {
            starved.incubateFor(50);
            return starved.incubatingObjectCount() == 0;
        },
        20);
    rig.settle(0.3);
    const std::set<std::string> made = keysOf(windowwalk::controlsOn(rig));
    for (const std::string& key : seen)
        EXPECT_TRUE(made.count(key)) << key << " was a control while its row was being made";
    // The page's editors, each under its setting's name.
    EXPECT_GT(made.size(), 10U);
}

TEST(ControlWalkWindow, AFadeAsTheScreenComesUpIsNotLearnedAsMoving) {
    WindowRig rig;
    walkscene::stage(rig);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1280, 800);
    walkscene::Props props;
    ASSERT_TRUE(walkscene::screen("pairing").show(rig, props, 20));
    rig.settle(0.5);
    // The pairing card's ring turns on its own, in both spans.
    const QImage turning = windowwalk::learnMovingParts(rig, rig.window()->grabWindow());
    EXPECT_GT(marked(turning), 5'000);

    // Going to the settings page fades the card out over the whole window.
    ASSERT_TRUE(walkscene::screen("settings_Sidebar").show(rig, props, 20));
    bool settled = false;
    const QImage moving = windowwalk::learnMovingParts(rig, rig.window()->grabWindow(), &settled);
    EXPECT_TRUE(settled);
    const long area = static_cast<long>(rig.window()->width()) * rig.window()->height();
    EXPECT_LT(marked(moving), area / 100) << "the fade was learned as moving";
}

} // namespace controlwalkwindow

#endif
