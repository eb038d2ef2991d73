// The overview model on a virtual clock: the fitted camera, zoom steps, the rest debounce and its
// snap to native size, focus, the nearest pane, hit tests, scene refreshes, the build and teardown
// loops, the camera sweep, and the control socket's "overview" replies.

#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/overview/OverviewSweep.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tolvan;
using Camera = OverviewLayout::Camera;
using Rect = OverviewLayout::Rect;

namespace overviewmodel {

/// A main queue on a virtual clock: delayed work runs only when the test advances the time.
class VirtualQueue : public MainQueue {
public:
    // Even work without delay goes through the queue, so it runs at the next advance and not
    // inside the caller; advance(0) is enough to run it.
    void post(std::function<void()> work) override { postAfter(0, std::move(work)); }
    void postAfter(double seconds, std::function<void()> work) override {
        // The key is the absolute due time. A multimap keeps entries with equal keys in the order
        // they were inserted, so work due at the same moment runs in the order it was posted.
        items_.emplace(now_ + seconds, std::move(work));
    }
    double now() const { return now_; }
    /// Runs, in time order, everything due within `seconds`, including work it posts.
    void advance(double seconds) {
        // The end is fixed before the loop: work that posts more work cannot push it back, and
        // what falls due after it stays queued for the next call.
        const double until = now_ + seconds;
        // The tolerance lets a delay of 0.15 after a move at 0.1 fall due at 0.25.
        while (!items_.empty() && items_.begin()->first <= until + 1e-9) {
            auto item = items_.begin();
            // While work runs, now() reads its due time and not the end of the advance, so a delay
            // it posts counts from there. The maximum keeps the clock from going back for an entry
            // whose time has already passed.
            now_ = std::max(now_, item->first);
            // The work is moved out and its entry erased before the call, because the call may add
            // entries of its own, and the loop then takes a fresh look at the earliest one.
            std::function<void()> work = std::move(item->second);
            items_.erase(item);
            work();
        }
        // The clock ends at the full span even when nothing was due, so successive advances add
        // up: 0.1 and then 0.05 make 0.15.
        now_ = until;
    }

private:
    double now_ = 0;
    std::multimap<double, std::function<void()>> items_;
};

// Budget, model and queue share one virtual clock. The order of the members matters: the budget
// and the model are built from the queue, and the model's clock holds a plain pointer to it, so
// the queue has to come first and be released last.
struct Rig {
    std::shared_ptr<VirtualQueue> queue = std::make_shared<VirtualQueue>();
    std::shared_ptr<FrameTextBudget> budget = std::make_shared<FrameTextBudget>(queue);
    std::shared_ptr<OverviewModel> model = std::make_shared<OverviewModel>(
        queue, budget, [queue = queue.get()] { return queue->now(); });
    /// The panes built, in the order they were built.
    std::vector<std::string> builtOrder;
    // The fields the model announced, in order. Tests clear it just before the step whose
    // announcements they check.
    std::vector<OverviewModel::Field> heard;

    // The observer is added before the first resize, so what that announces is recorded too. It
    // captures this, so a Rig has to stay where it was made: a copy would still report into the
    // first one.
    Rig(double width = 800, double height = 600) {
        model->addObserver([this](OverviewModel::Field field) {
            heard.push_back(field);
            // The model's set of built panes is sorted by key and says nothing of time, so the
            // order is recovered by appending the keys not seen before at each announcement. A
            // pane dropped and built again keeps its first place.
            if (field == OverviewModel::Field::built)
                for (const std::string& key : model->built())
                    if (std::find(builtOrder.begin(), builtOrder.end(), key) == builtOrder.end())
                        builtOrder.push_back(key);
        });
        model->resize(width, height);
    }
    JSON control(const JSON& params) { return model->control(params); }
};

/// One pane per rectangle (m|p0, m|p1, ...) in one block; the plan's bounds as given.
OverviewScene sceneOf(std::vector<Rect> rects, Rect bounds = {0, 0, 1000, 500}) {
    // The bounds are not worked out from the rectangles. With the default 1000 x 500 in an 800 x
    // 600 view the fitted zoom is (800 - 2 * 40) / 1000 = 0.72, below native size, which several
    // tests rely on.
    OverviewScene scene;
    scene.plan.bounds = bounds;
    scene.plan.blocks.push_back({"m", "w", "space", "t", "tab", bounds});
    for (std::size_t i = 0; i < rects.size(); ++i) {
        auto pane = OverviewLayout::Pane::make("m", "p" + std::to_string(i), "t", rects[i]);
        // Each pane is stored twice, in the plan's ordered list and by identity in placed. A test
        // that moves a pane has to change both copies, or the scene disagrees with itself.
        scene.plan.panes.push_back(pane);
        scene.placed.emplace(pane.id(), pane);
    }
    return scene;
}

/// Four 100-point panes in a row.
OverviewScene fourPanes() {
    return sceneOf({{0, 0, 100, 100}, {200, 0, 100, 100}, {400, 0, 100, 100}, {600, 0, 100, 100}});
}

// Compares with a tolerance, for cameras reached by different arithmetic than the expected one.
// Tests that need the very same camera compare with EXPECT_EQ instead.
void expectCamera(const Camera& got, const Camera& want) {
    EXPECT_NEAR(got.zoom, want.zoom, 1e-9);
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
}

// A plan point p is shown at p * zoom + offset, and the margin is 40 on each side. For 1000 x 500
// in 640 x 480 the width decides: 560 / 1000 = 0.56, x = 320 - 500 * 0.56 = 40, y = 240 - 250 *
// 0.56 = 100. The 100 x 100 plan would fit at 4 but is held at 1, so x = 320 - 50 = 270.
TEST(OverviewModel, TheFittedCameraCentresThePlanWithinTheMarginAtMostAtNativeSize) {
    struct Case {
        Rect bounds;
        Camera fitted;
    };
    for (const Case& c : std::vector<Case>{{{0, 0, 1000, 500}, {0.56, 40, 100}},
                                           {{0, 0, 100, 100}, {1, 270, 190}}}) {
        Rig rig(640, 480);
        rig.model->refreshScene(sceneOf({{0, 0, 10, 10}}, c.bounds));
        expectCamera(rig.model->camera(), c.fitted);
    }
}

// One step multiplies or divides the zoom by 1.25, within 0.03 to 1. From {0.5, 100, 50} the
// middle (400, 300) shows plan point (600, 500); at 0.625 it stays there with x = 400 - 600 *
// 0.625 = 25 and y = 300 - 500 * 0.625 = -12.5. In the last case 0.9 * 1.25 = 1.125 is cut to 1,
// and the offsets are worked out for the cut zoom.
TEST(OverviewModel, AZoomStepKeepsTheMiddleAndStaysInRange) {
    struct Case {
        Camera from;
        double direction;
        Camera to;
    };
    for (const Case& c : std::vector<Case>{{{0.5, 100, 50}, 1, {0.625, 25, -12.5}},
                                           {{0.5, 100, 50}, -1, {0.4, 160, 100}},
                                           {{0.03, 0, 0}, -1, {0.03, 0, 0}},
                                           {{0.9, 0, 0}, 1, {1, -400.0 / 9, -300.0 / 9}}}) {
        Rig rig;
        rig.model->refreshScene(fourPanes());
        rig.model->place(c.from);
        rig.model->zoomStep(c.direction);
        expectCamera(rig.model->camera(), c.to);
    }
}

TEST(OverviewModel, AZoomStepWithoutDirectionReturnsToTheFittedCamera) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    const Camera fitted = rig.model->camera();
    // Focusing moves the camera to native size first, so that the return to the fitted camera is a
    // real change.
    rig.model->focus(rig.model->scene().plan.panes[2]);
    EXPECT_EQ(rig.model->camera().zoom, 1);
    rig.model->zoomStep(std::nullopt);
    expectCamera(rig.model->camera(), fitted);
}

// Each move starts the wait of 0.15 s again. The moves come at 0, 0.1 and 0.2, so the camera rests
// at 0.35 and not at 0.15, though more than 0.15 s have passed since the first move when the loop
// ends at 0.3.
TEST(OverviewModel, TheCameraRestsAfterTheLastOfARunOfMoves) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    for (int i = 0; i < 3; ++i) {
        rig.model->place(Camera{0.5, 10.0 * i, 0});
        rig.queue->advance(0.1);
    }
    EXPECT_FALSE(rig.model->resting()); // 0.1 after the last move
    rig.queue->advance(0.05);
    EXPECT_TRUE(rig.model->resting());
}

// The two zooms lie on either side of the snapping threshold. The snap keeps the plan point in the
// middle of the view: from {0.9, 100, 50} that is (300 / 0.9, 250 / 0.9), which gives the offsets
// expected below.
TEST(OverviewModel, ACameraLeftJustShortOfNativeSizeSnapsToItAtRest) {
    struct Case {
        double zoom;
        double rested;
        bool interactive;
    };
    for (const Case& c : std::vector<Case>{{0.9, 1, true}, {0.84, 0.84, false}}) {
        Rig rig;
        rig.model->refreshScene(fourPanes());
        rig.model->place(Camera{c.zoom, 100, 50});
        rig.queue->advance(0.15);
        EXPECT_DOUBLE_EQ(rig.model->camera().zoom, c.rested) << c.zoom;
        EXPECT_EQ(rig.model->interactive(), c.interactive) << c.zoom;
        if (c.rested == 1) // about the middle of the 800 x 600 view
            expectCamera(rig.model->camera(), {1, 400 - 300 / 0.9, 300 - 250 / 0.9});
    }
}

// Zoom 0.9 would snap to 1 if the user had placed the camera there, as the test before shows. Here
// it comes from fitting the plan, and snapping would push the plan's edges out of the view.
TEST(OverviewModel, AFittedCameraIsNeverSnappedNorInteractiveBelowNativeSize) {
    Rig rig(900 + 80, 450 + 80); // bounds 1000 x 500 fit at zoom 0.9
    rig.model->refreshScene(sceneOf({{0, 0, 100, 100}}));
    rig.model->place(std::nullopt);
    rig.queue->advance(0.2);
    EXPECT_TRUE(rig.model->resting());
    EXPECT_DOUBLE_EQ(rig.model->camera().zoom, 0.9);
    EXPECT_FALSE(rig.model->placed());
    EXPECT_FALSE(rig.model->interactive());
}

TEST(OverviewModel, OfTwoPanesEquallyNearTheMiddleTheEarlierIsNearest) {
    // A plan of 200 x 100 is shown at zoom 1 with x = 300, so the panes' centres stand at 350 and
    // 450, each 50 from the middle at 400.
    Rig rig;
    // At the fitted camera of a 200 x 100 plan the two panes sit either side of the middle.
    rig.model->refreshScene(sceneOf({{0, 0, 100, 100}, {100, 0, 100, 100}}, {0, 0, 200, 100}));
    EXPECT_EQ(rig.model->paneNearestCentre()->pane, "p0");
    rig.model->refreshScene(OverviewScene::empty());
    EXPECT_FALSE(rig.model->paneNearestCentre());
}

// At zoom 1 without offset, view and plan coordinates are the same, and the pane covers 100 up to
// but not including 300 across, and 100 up to but not including 200 down. A point on an edge
// shared by two panes thus belongs to one of them.
TEST(OverviewModel, AHitTestIncludesLeftAndTopEdgesOnly) {
    Rig rig;
    rig.model->refreshScene(sceneOf({{100, 100, 200, 100}}));
    rig.model->place(Camera{1, 0, 0});
    struct Case {
        double x, y;
        bool hit;
    };
    for (const Case& c : std::vector<Case>{
             {100, 100, true}, {299.5, 199.5, true}, {300, 150, false}, {150, 200, false}})
        EXPECT_EQ(rig.model->paneAt(c.x, c.y).has_value(), c.hit) << c.x << "," << c.y;
}

TEST(OverviewModel, PanesAreBuiltAtRestNearestTheMiddleFirstOnePerFrame) {
    Rig rig;
    // At zoom 1 centred on pane p2, the order is p2, then p1 and p3 (equally near: smaller
    // identity first among visible), then the rest.
    rig.model->refreshScene(fourPanes());
    // This camera has x = 400 - 450 = -50, so p1 and p3 have their centres 200 from the middle and
    // p0 400, with p0 still half in view.
    rig.model->place(Camera::centred(rig.model->scene().plan.panes[2].rect, 1, 800, 600));
    rig.queue->advance(0.15);
    // Coming to rest only starts the building; the first pane waits for the next frame, so no pane
    // is built in the same step as the rest.
    EXPECT_TRUE(rig.model->building());
    EXPECT_TRUE(rig.builtOrder.empty());
    rig.queue->advance(FrameTextBudget::frameSeconds);
    EXPECT_EQ(rig.builtOrder, std::vector<std::string>{"m|p2"});
    rig.queue->advance(1);
    EXPECT_EQ(rig.builtOrder, (std::vector<std::string>{"m|p2", "m|p1", "m|p3", "m|p0"}));
    EXPECT_FALSE(rig.model->building());
    EXPECT_EQ(rig.control(JSON::Object{}).member("settled")->asBool(), true);
}

TEST(OverviewModel, NothingIsBuiltWhileTheCameraMovesOrTheViewHasNoSize) {
    Rig rig(0, 0);
    rig.model->refreshScene(fourPanes());
    rig.queue->advance(1);
    EXPECT_TRUE(rig.model->built().empty());
    // The size alone would let building start, so a move follows at once: 0.1 s later the camera
    // is not yet at rest and nothing may be built.
    rig.model->resize(800, 600);
    rig.model->place(Camera{0.5, 0, 0});
    rig.queue->advance(0.1);
    EXPECT_TRUE(rig.model->built().empty());
    rig.queue->advance(1);
    EXPECT_EQ(rig.model->built().size(), 4u);
}

TEST(OverviewModel, ASceneRefreshKeepsOnlyPanesItStillHas) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    rig.queue->advance(1);
    ASSERT_EQ(rig.model->built().size(), 4u);
    rig.model->focus(rig.model->scene().plan.panes[3]);
    auto focusedGate = rig.model->gate("m|p3");
    // Asking for a gate is what creates it. This one exists so that the end of the test can tell
    // gates that are kept from gates that are dropped.
    rig.model->gate("m|p0");

    // The same panes, one moved: built stays as it was, without a word.
    OverviewScene moved = fourPanes();
    moved.plan.panes[0].rect.y = 20;
    moved.placed.at("m|p0").rect.y = 20;
    rig.heard.clear();
    rig.model->refreshScene(moved);
    // The whole list is compared: a moved pane is still the same pane by identity, so announcing
    // built as well would make listeners redo work for nothing.
    EXPECT_EQ(rig.heard, std::vector<OverviewModel::Field>{OverviewModel::Field::scene});
    EXPECT_EQ(rig.model->built().size(), 4u);

    // p3 gone: it leaves built, the focus and the gates.
    rig.model->refreshScene(sceneOf({{0, 0, 100, 100}, {200, 0, 100, 100}, {400, 0, 100, 100}}));
    EXPECT_EQ(rig.model->built(), (std::set<std::string>{"m|p0", "m|p1", "m|p2"}));
    // A focus left on a pane that is gone would point at something no longer in the plan.
    EXPECT_FALSE(rig.model->focused());
    EXPECT_FALSE(rig.model->growthGates().contains("m|p3"));
    EXPECT_TRUE(rig.model->growthGates().contains("m|p0"));
}

TEST(OverviewModel, AnIdenticalSceneOnlySchedulesBuilding) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    rig.model->place(Camera{0.5, 0, 0});
    rig.queue->advance(1);
    // Dropping one pane leaves something to build; with all four built, a refresh would have no
    // reason to start the building loop.
    rig.model->rebuild("m|p1");
    rig.heard.clear();
    rig.model->refreshScene(fourPanes());
    EXPECT_TRUE(rig.heard.empty());
    EXPECT_TRUE(rig.model->building());
}

TEST(OverviewModel, HidingTearsBuiltPanesDownOnePerFrameAndShowingAgainKeepsTheRest) {
    Rig rig;
    rig.model->hide();
    // With nothing to remove, no teardown is begun, so the flag cannot stay set waiting for a
    // frame's work.
    EXPECT_FALSE(rig.model->tearingDown()); // nothing built

    rig.model->refreshScene(fourPanes());
    rig.queue->advance(1);
    rig.model->hide();
    EXPECT_TRUE(rig.model->tearingDown());
    // One and a half frames put the check between two steps of the loop, where exactly one of the
    // four panes is gone, whatever small rounding the frame times carry.
    rig.queue->advance(FrameTextBudget::frameSeconds * 1.5);
    EXPECT_EQ(rig.model->built().size(), 3u);
    // A refresh is what shows the overview again. It ends the teardown where it stands, so just
    // the pane already removed has to be built anew.
    rig.model->refreshScene(fourPanes()); // shown again
    EXPECT_FALSE(rig.model->tearingDown());
    EXPECT_EQ(rig.model->built().size(), 3u);
    rig.queue->advance(1);
    EXPECT_EQ(rig.model->built().size(), 4u);

    rig.model->hide();
    rig.queue->advance(1);
    EXPECT_TRUE(rig.model->built().empty());
    EXPECT_FALSE(rig.model->tearingDown());
}

// The pane leaves the built set at once but comes back after a delay: it is still away 0.2 s later
// and there at 0.3 s, so a listener has time to see it gone.
TEST(OverviewModel, RebuildingDropsABuiltPaneAndBuildsItAgainLater) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    rig.queue->advance(1);
    rig.heard.clear();
    rig.model->rebuild("m|p9"); // not built: nothing
    EXPECT_TRUE(rig.heard.empty());

    rig.model->rebuild("m|p1");
    EXPECT_FALSE(rig.model->built().contains("m|p1"));
    rig.queue->advance(0.2);
    EXPECT_FALSE(rig.model->built().contains("m|p1"));
    rig.queue->advance(0.1);
    EXPECT_TRUE(rig.model->built().contains("m|p1"));
}

// Focusing moves the camera, so even the focused pane's gate stays shut until the 0.15 s of rest
// have passed. The waiter on it is resumed once, when it opens.
TEST(OverviewModel, OnlyThePointedAndFocusedPanesGatesOpenAndOnlyAtRest) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    auto focused = rig.model->gate("m|p1");
    auto pointed = rig.model->gate("m|p2");
    auto other = rig.model->gate("m|p3");
    int resumed = 0;
    focused->wait([&] { ++resumed; });
    // Set before the camera comes to rest, because the gates are settled then.
    rig.model->pointedPane = "m|p2";
    rig.model->focus(rig.model->scene().plan.panes[1]);
    EXPECT_FALSE(focused->isOpen()); // moving
    rig.queue->advance(0.15);
    EXPECT_TRUE(focused->isOpen());
    EXPECT_TRUE(pointed->isOpen());
    EXPECT_FALSE(other->isOpen());
    EXPECT_EQ(resumed, 1);
    // A gate first asked for while the camera already rests follows the same rule: p0 is neither
    // pointed at nor focused, so its gate starts shut.
    EXPECT_TRUE(rig.model->gate("m|p0") != nullptr && !rig.model->gate("m|p0")->isOpen());

    // Any move shuts the gates straight away, without waiting for the queue to advance.
    rig.model->zoomStep(-1);
    EXPECT_FALSE(focused->isOpen());
}

// The control method -----------------------------------------------------------------------

TEST(OverviewControl, AnyOtherActionIsTheStateReply) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    rig.queue->advance(1);
    const JSON want = JSON::Object{{"settled", true},
                                   {"panes", 4},
                                   {"tabs", 1},
                                   {"built", 4},
                                   {"focused", JSON()},
                                   {"interactive", false},
                                   {"zoom", rig.model->camera().zoom},
                                   {"placement_error", JSON()}};
    // The cases are no action, an action that is not a string, an action without a meaning of its
    // own, and parameters that are not even an object. All read the state and none is refused.
    for (const JSON& params : {JSON(JSON::Object{}), JSON(JSON::Object{{"action", 5}}),
                               JSON(JSON::Object{{"action", "state"}}), JSON("state")})
        EXPECT_EQ(rig.control(params), want) << params.serialized();

    // Until a measuring function is set, the reply carries null for the placement error, as in the
    // expected state above.
    rig.model->measurePlacement = [] { return std::optional<double>(0.5); };
    EXPECT_EQ(*rig.control(JSON::Object{}).member("placement_error"), JSON(0.5));
}

// The index is clamped to 0 to 3 and its fraction dropped, so 1.9 gives p1; a string counts as no
// index and gives p0. The bound has to be applied before the conversion to an integer, since
// converting 1e300 is undefined in C++. No time passes here, so no pane is built yet, and the
// reply names the chosen pane all the same.
TEST(OverviewControl, ThePaneIndexIsHeldWithinThePlan) {
    struct Case {
        JSON pane;
        std::string key;
    };
    for (const Case& c : std::vector<Case>{
             {-3, "m|p0"}, {1.9, "m|p1"}, {1000, "m|p3"}, {"2", "m|p0"}, {1e300, "m|p3"}}) {
        Rig rig;
        rig.model->refreshScene(fourPanes());
        EXPECT_EQ(rig.control(JSON::Object{{"action", "rebuild"}, {"pane", c.pane}}),
                  JSON(JSON::Object{{"rebuilt", c.key}}))
            << c.pane.serialized();
    }
    // Without a scene there is no pane to clamp to, so each action answers an empty object.
    Rig empty;
    for (const char* action : {"rebuild", "look", "focus"})
        EXPECT_EQ(empty.control(JSON::Object{{"action", action}}), JSON(JSON::Object{})) << action;
}

// Pane 1 has its centre at (300, 350), so at zoom 0.5 the offsets are 400 - 150 = 250 and 300 -
// 175 = 125. A zoom that is left out or negative becomes 0.35.
TEST(OverviewControl, LookCentresThePaneAtTheZoomGiven) {
    Rig rig;
    rig.model->refreshScene(sceneOf({{0, 0, 10, 10}, {100, 200, 400, 300}}));
    EXPECT_EQ(rig.control(JSON::Object{{"action", "look"}, {"pane", 1}, {"zoom", 0.5}}),
              JSON(JSON::Object{{"zoom", 0.5}}));
    expectCamera(rig.model->camera(), {0.5, 250, 125});

    EXPECT_EQ(rig.control(JSON::Object{{"action", "look"}}), JSON(JSON::Object{{"zoom", 0.35}}));
    EXPECT_EQ(rig.control(JSON::Object{{"action", "look"}, {"zoom", -1}}),
              JSON(JSON::Object{{"zoom", 0.35}}));

    // Beyond the range of steps; interactive once it rests, and not snapped.
    EXPECT_EQ(rig.control(JSON::Object{{"action", "look"}, {"zoom", 2}}),
              JSON(JSON::Object{{"zoom", 2}}));
    EXPECT_FALSE(rig.model->interactive());
    rig.queue->advance(0.15);
    EXPECT_TRUE(rig.model->interactive());
    EXPECT_EQ(rig.model->camera().zoom, 2);
}

// The pane parameter is ignored: the request names pane 0, but the camera stands over p3 and that
// one is focused.
TEST(OverviewControl, FocusTakesThePaneNearestTheMiddle) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    rig.model->place(Camera::centred(rig.model->scene().plan.panes[3].rect, 0.5, 800, 600));
    EXPECT_EQ(rig.control(JSON::Object{{"action", "focus"}, {"pane", 0}}),
              JSON(JSON::Object{{"focused", "m|p3"}}));
    EXPECT_EQ(*rig.control(JSON::Object{}).member("focused"), JSON("m|p3"));
    EXPECT_EQ(rig.model->camera().zoom, 1);
}

// The answer is legs times seconds per leg, 3 * 2 = 6, and 10 by default. Legs given as a string
// and a rate of 0 fall back to their defaults, while 0 legs is taken as asked: no sweep is made.
TEST(OverviewControl, SweepAnswersItsLengthOrZero) {
    struct Case {
        JSON params;
        double seconds;
    };
    for (const Case& c : std::vector<Case>{
             {JSON::Object{{"action", "sweep"}}, 10},
             {JSON::Object{{"action", "sweep"}, {"legs", 3}, {"seconds_per_leg", 2}}, 6},
             {JSON::Object{{"action", "sweep"}, {"legs", 0}}, 0},
             {JSON::Object{{"action", "sweep"}, {"legs", "8"}, {"rate", 0}}, 10}}) {
        Rig rig;
        rig.model->refreshScene(fourPanes());
        EXPECT_EQ(rig.control(c.params), JSON(JSON::Object{{"seconds", c.seconds}}))
            << c.params.serialized();
        EXPECT_EQ(rig.model->sweep() != nullptr, c.seconds > 0);
    }
    Rig empty;
    EXPECT_EQ(empty.control(JSON::Object{{"action", "sweep"}}), JSON(JSON::Object{{"seconds", 0}}));
    EXPECT_EQ(empty.model->sweep(), nullptr);
}

TEST(OverviewControl, ASweepKeepsTheCameraMovingUntilFitStopsIt) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    const Camera fitted = rig.model->camera();
    rig.control(JSON::Object{{"action", "sweep"}});
    rig.queue->advance(2);
    // The sweep's ticks come closer together than the 0.15 s the camera needs to rest, so nothing
    // becomes interactive while it runs.
    EXPECT_EQ(*rig.control(JSON::Object{}).member("interactive"), JSON(false));
    EXPECT_TRUE(rig.model->sweep()->running());
    EXPECT_EQ(rig.control(JSON::Object{{"action", "fit"}}), JSON(JSON::Object{}));
    EXPECT_FALSE(rig.model->sweep()->running());
    expectCamera(rig.model->camera(), fitted);
    // Well past the 10 s the sweep would have lasted, so a tick still in the queue would show by
    // moving the camera.
    rig.queue->advance(20);
    expectCamera(rig.model->camera(), fitted);
}

// Fitted and pane stops take turns, counted back from the last, which is a pane: an odd number of
// legs begins at a pane, an even one at the fitted camera. The panes visited run p0, p2, p1 and
// then p0 again.
TEST(OverviewSweep, StopsAlternateBackFromAPaneAtTheEnd) {
    Rig rig;
    rig.model->refreshScene(sceneOf({{0, 0, 100, 100}, {200, 0, 100, 100}, {400, 0, 100, 100}}));
    const Camera fitted = rig.model->camera();
    auto paneStop = [&](std::size_t i) {
        return Camera::centred(rig.model->scene().plan.panes[i].rect, 1, 800, 600);
    };
    struct Case {
        std::int64_t legs;
        std::vector<Camera> stops;
    };
    for (const Case& c : std::vector<Case>{{1, {paneStop(0)}},
                                           {2, {fitted, paneStop(0)}},
                                           {3, {paneStop(0), fitted, paneStop(2)}},
                                           {8,
                                            {fitted, paneStop(0), fitted, paneStop(2), fitted,
                                             paneStop(1), fitted, paneStop(0)}}})
        EXPECT_EQ(OverviewSweep::make(rig.model, c.legs, 1, 60)->stops(), c.stops) << c.legs;
}

// Smoothstep is 3t² - 2t³, so at t = 0.25 it gives 0.1875 - 0.03125 = 0.15625. The end is compared
// exactly: the last tick has to set the stop itself and not a blend that comes close to it.
TEST(OverviewSweep, StartsWhereTheCameraWasAndEndsExactlyOnTheLastStop) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    const Camera start{0.2, 5, 7};
    rig.model->place(start);
    auto sweep = OverviewSweep::make(rig.model, 2, 1, 4); // a tick every 0.25 s
    sweep->start();
    rig.queue->advance(0.25);
    // A quarter into the first leg: smoothstep gives 0.15625 of the way from the start.
    expectCamera(rig.model->camera(), start.blended(sweep->stops()[0], 0.15625, 800, 600));
    rig.queue->advance(5); // ticks late past the end
    EXPECT_FALSE(sweep->running());
    EXPECT_EQ(rig.model->camera(), sweep->stops().back());
}

TEST(OverviewSweep, HidingTheOverviewStopsItForGood) {
    Rig rig;
    rig.model->refreshScene(fourPanes());
    rig.control(JSON::Object{{"action", "sweep"}});
    rig.queue->advance(1);
    rig.model->hide();
    const Camera stopped = rig.model->camera();
    // Showing the overview again must not wake the sweep; the 20 s that follow exceed its whole
    // length.
    rig.model->refreshScene(fourPanes());
    rig.queue->advance(20);
    EXPECT_EQ(rig.model->camera(), stopped);
    EXPECT_FALSE(rig.model->sweep()->running());
}

} // namespace overviewmodel
