// How the canvas draws what changes under the user: the main window's tab strip follows the home
// screen only once the text layout budget grants a whole frame, writing the screen of that
// moment (grants that come after the canvas is gone do nothing); the current tab's capsule is the
// accent's, the others the neutral ink's; a moved cell rises while held inside its layout and
// steps back while a desktop drag carries it.

#include "app/canvas/SpaceCanvas.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tolvan;

namespace tabstrip {

/// A budget whose grants the test hands out one at a time.
class HeldBudget : public TextLayoutBudget {
public:
    void take(std::size_t characters, std::function<void()> granted) override {
        asked.push_back(characters);
        waiting.push_back(std::move(granted));
    }
    bool idle() const override { return waiting.empty(); }
    void grant() {
        std::function<void()> next = std::move(waiting.front());
        waiting.pop_front();
        next();
    }

    std::vector<std::size_t> asked;
    std::deque<std::function<void()>> waiting;
};

/// A step of a case: the screen becomes home or not ('h' / 'o'), or one grant arrives ('g');
/// after it the strip is shown or not.
struct StripStep {
    char what;
    bool shown;
};

} // namespace tabstrip

TEST(TabStripDeferral, TheStripFollowsTheScreenOnlyOnceTheBudgetGrantsAFrame) {
    struct Case {
        std::string name;
        bool startsHome;
        std::vector<tabstrip::StripStep> steps;
    };
    const std::vector<Case> cases = {
        {"leaving home hides it after the wait", true, {{'o', true}, {'g', false}}},
        {"coming back shows it after the wait",
         true,
         {{'o', true}, {'g', false}, {'h', false}, {'g', true}}},
        {"a quick there-and-back ends on home and never hides it",
         true,
         {{'o', true}, {'h', true}, {'g', true}, {'g', true}}},
        {"leaving again before the grant keeps it hidden",
         true,
         {{'o', true}, {'g', false}, {'h', false}, {'o', false}, {'g', false}, {'g', false}}},
        // A canvas first seen away from home keeps its strip until the screen changes.
        {"the first look starts no wait", false, {{'h', true}, {'g', true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto budget = std::make_shared<tabstrip::HeldBudget>();
        bool home = c.startsHome;
        int told = 0;
        TabStripDeferral strip(
            budget, [&home] { return home; }, [&told] { ++told; });
        strip.screenMayHaveChanged();
        EXPECT_TRUE(strip.shown());
        EXPECT_TRUE(budget->idle());
        bool was = strip.shown();
        int changes = 0;
        for (const tabstrip::StripStep& step : c.steps) {
            if (step.what == 'g')
                budget->grant();
            else
                home = step.what == 'h';
            strip.screenMayHaveChanged();
            EXPECT_EQ(strip.shown(), step.shown) << "after '" << step.what << "'";
            changes += strip.shown() != was;
            was = strip.shown();
        }
        EXPECT_TRUE(budget->idle());
        // Told once a change, and only then.
        EXPECT_EQ(told, changes);
        for (std::size_t asked : budget->asked)
            EXPECT_EQ(asked, TextLayoutBudget::frameCharacters);
    }
}

TEST(TabStripDeferral, AGrantAfterTheCanvasIsGoneDoesNothing) {
    auto budget = std::make_shared<tabstrip::HeldBudget>();
    bool home = true;
    int told = 0;
    {
        TabStripDeferral strip(
            budget, [&home] { return home; }, [&told] { ++told; });
        strip.screenMayHaveChanged();
        home = false;
        strip.screenMayHaveChanged();
    }
    ASSERT_EQ(budget->waiting.size(), 1u);
    budget->grant();
    EXPECT_EQ(told, 0);
}

TEST(CellLifts, AHeldCellRisesADesktopDragOneStepsBackAndHoldingWins) {
    const CellLift rest = CellLift::of(false, false);
    EXPECT_EQ(rest, CellLift{});
    struct Case {
        std::string name;
        bool held;
        bool lifted;
    };
    for (const Case& c : std::vector<Case>{{"held", true, false},
                                           {"lifted", false, true},
                                           // Inside a layout no desktop drag starts; were both
                                           // told, the pointer's hold is what the user sees.
                                           {"both", true, true}}) {
        SCOPED_TRACE(c.name);
        const CellLift look = CellLift::of(c.held, c.lifted);
        if (c.held) {
            EXPECT_EQ(look.opacity, 1);
            EXPECT_GT(look.scale, 1);
            EXPECT_GT(look.shadowOpacity, 0);
            EXPECT_GT(look.shadowRadius, 0);
            EXPECT_GT(look.shadowOffset, 0);
        } else {
            EXPECT_LT(look.opacity, 1);
            EXPECT_GT(look.opacity, 0);
            EXPECT_LT(look.scale, 1);
            EXPECT_EQ(look.shadowOpacity, 0);
        }
    }
}

TEST(CapsuleLooks, TheCurrentTabIsInTheAccentAndTheOthersInTheNeutralInk) {
    struct Case {
        bool prominent;
        std::string foreground;
        std::string colour;
    };
    for (const Case& c : std::vector<Case>{{true, "text", "accent"}, {false, "secondary", "ink"}}) {
        SCOPED_TRACE(c.prominent);
        const CapsuleLook look = CapsuleLook::of(c.prominent);
        EXPECT_EQ(look.foreground, c.foreground);
        EXPECT_EQ(look.fill, c.colour);
        EXPECT_EQ(look.border, c.colour);
        // The ring stands out from the fill, so a capsule reads as one on any backdrop.
        EXPECT_GT(look.borderOpacity, look.fillOpacity);
        EXPECT_LT(look.pressedOpacity, 1);
    }
    EXPECT_GT(CapsuleLook::of(true).fillOpacity, CapsuleLook::of(false).fillOpacity);
}
