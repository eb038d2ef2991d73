/*
 * Checks the arithmetic that places the main window, using plain rectangles and no display. The
 * first test feeds a work area and the remembered state to `initial` and compares the rectangle,
 * minimum size and maximised flag that come back. The second gives `framedInside` a client
 * rectangle and frame margins, then checks both the exact result and that the frame's outer edges
 * stay within the area. Coordinates are absolute, so an area may start away from the origin and
 * results must carry that offset.
 */
#include "app/shell/MainWindowPlacement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tolvan::FrameMargins;
using tolvan::MainWindowPlacement;
using tolvan::StoredWindow;
using tolvan::WindowRect;

struct PlacementCase {
    std::string name;
    WindowRect available;
    // Width, height, maximised flag, then x and y. An empty `{}` stands for a first launch with
    // nothing remembered.
    StoredWindow stored;
    // The client rectangle, then the minimum width and height, then whether to open maximised. The
    // minimum is 800x600, but each side drops to the work area's when that is smaller: an area 573
    // high gives 800x573.
    MainWindowPlacement expected;
};

TEST(MainWindowPlacement, OpensInsideTheWorkAreaAtTheRememberedSizeAndState) {
    // Size is settled before position. With no usable place the window is centred: (2560 - 1320) /
    // 2 = 620 and (1440 - 840) / 2 = 300. A remembered place is clamped instead: for 1000x700 in
    // the area {0, 27, 1920, 1053}, the furthest corner is x = 1920 - 1000 = 920 and y = 27 + 1053
    // - 700 = 380.
    const std::vector<PlacementCase> cases = {
        {"first launch on a large screen: the default size, centred",
         {0, 0, 2560, 1440},
         {},
         {{620, 300, 1320, 840}, 800, 600, false}},
        {"first launch on 800x600: the whole screen, not beyond it",
         {0, 0, 800, 600},
         {},
         {{0, 0, 800, 600}, 800, 600, false}},
        {"a top panel: the window starts below it and ends at the screen's bottom",
         {0, 27, 800, 573},
         {},
         {{0, 27, 800, 573}, 800, 573, false}},
        {"a side dock and a bottom panel",
         {64, 0, 1216, 760},
         {},
         {{64, 0, 1216, 760}, 800, 600, false}},
        {"the remembered size",
         {0, 0, 1920, 1080},
         {1000, 700, false},
         {{460, 190, 1000, 700}, 800, 600, false}},
        {"a size remembered on a larger screen shrinks to the work area",
         {0, 32, 1366, 736},
         {2400, 1300, false},
         {{0, 32, 1366, 736}, 800, 600, false}},
        {"a size below the minimum grows to it",
         {0, 0, 1920, 1080},
         {300, 200, false},
         {{560, 240, 800, 600}, 800, 600, false}},
        {"maximised at quit opens maximised over its normal frame",
         {0, 0, 1920, 1080},
         {1000, 700, true},
         {{460, 190, 1000, 700}, 800, 600, true}},
        {"maximised with no size yet",
         {0, 27, 800, 573},
         {std::nullopt, std::nullopt, true},
         {{0, 27, 800, 573}, 800, 573, true}},
        {"a stored size that is not positive counts as none",
         {0, 0, 2560, 1440},
         {0, -5, false},
         {{620, 300, 1320, 840}, 800, 600, false}},
        {"the remembered place",
         {0, 0, 1920, 1080},
         {1000, 700, false, 100, 40},
         {{100, 40, 1000, 700}, 800, 600, false}},
        {"a place beyond the bottom panel moves up until the window ends above it",
         {0, 0, 800, 568},
         {800, 600, false, 0, 200},
         {{0, 0, 800, 568}, 800, 568, false}},
        {"a place half off the right edge moves back in",
         {0, 27, 1920, 1053},
         {1000, 700, false, 1500, 900},
         {{920, 380, 1000, 700}, 800, 600, false}},
        {"a place under a top panel moves below it",
         {0, 27, 1920, 1053},
         {1000, 700, false, -30, 0},
         {{0, 27, 1000, 700}, 800, 600, false}},
        {"one edge alone is no place: centred",
         {0, 0, 1920, 1080},
         {1000, 700, false, 100, std::nullopt},
         {{460, 190, 1000, 700}, 800, 600, false}},
        {"a second screen to the right",
         {1920, 0, 1280, 1024},
         {},
         {{1920, 92, 1280, 840}, 800, 600, false}},
    };
    for (const PlacementCase& c : cases)
        EXPECT_EQ(MainWindowPlacement::initial(c.available, c.stored), c.expected) << c.name;
}

} // namespace

TEST(MainWindowPlacement, TheWindowsFrameStandsWholeInsideTheWorkArea) {
    // An 800x600 screen with a 32-point panel at its foot, and a frame of a 30-point title bar
    // and 1-point borders.
    const WindowRect area{0, 0, 800, 568};
    const FrameMargins frame{1, 30, 1, 1};
    struct Case {
        std::string name;
        // The window's own area, without its frame.
        WindowRect client;
        WindowRect expected;
    };
    // The margins come off the area first: 800 - 1 - 1 = 798 wide and 568 - 30 - 1 = 537 high. The
    // lowest y for a client 400 high is therefore 568 - 1 - 400 = 167.
    const std::vector<Case> cases = {
        {"the opening place, the whole work area", {0, 0, 800, 568}, {1, 30, 798, 537}},
        {"a place left near the foot", {100, 200, 600, 400}, {100, 167, 600, 400}},
        {"a small window inside, left as it is", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"its title bar above the top", {50, 0, 500, 300}, {50, 30, 500, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two arguments are the minimum size. The 400x300 case sits exactly on it and
        // must not grow.
        const WindowRect fitted =
            MainWindowPlacement::framedInside(area, c.client, frame, 400, 300);
        EXPECT_EQ(fitted, c.expected);
        // The frame, top to bottom, in the work area.
        EXPECT_GE(fitted.y - frame.top, area.y);
        EXPECT_LE(fitted.y + fitted.height + frame.bottom, area.y + area.height);
        EXPECT_GE(fitted.x - frame.left, area.x);
        EXPECT_LE(fitted.x + fitted.width + frame.right, area.x + area.width);
    }
    // A work area smaller than the minimum: the minimum gives way, and the frame still fits.
    const WindowRect tiny =
        MainWindowPlacement::framedInside({0, 0, 640, 480}, {0, 0, 800, 600}, frame, 800, 600);
    // 640 - 2 = 638 and 480 - 31 = 449, both under the 800x600 asked for.
    EXPECT_EQ(tiny, (WindowRect{1, 30, 638, 449}));
}
