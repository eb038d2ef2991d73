// The overview's scene from machine snapshots: which machines, spaces and tabs become sections,
// rows and blocks, in what order, with what titles; what the pane entries say; and that the fleet
// refreshes the model's scene from its snapshots only while the overview screen is shown.

#include "app/fleet/overview/OverviewScene.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/canvas/OverviewGestures.hpp"
#include "app/canvas/OverviewHeading.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/overview/OverviewModel.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvan;

namespace overviewscene {

// Builds a working agent whose other fields keep their defaults, so a test sets only what it
// checks, such as `shell`, `cwd` or `terminalTitle`.
PanexAgent agentRow(std::string pane, std::string space, std::string tab) {
    PanexAgent agent;
    agent.paneID = std::move(pane);
    agent.workspaceID = std::move(space);
    agent.tabID = std::move(tab);
    agent.agent = "claude";
    // Reads `agent.paneID` because `pane` has already been moved from; pane "p1" gets the name
    // "agent p1".
    agent.name = "agent " + agent.paneID;
    agent.status = panex::AgentStatus::Case::working;
    return agent;
}

PanexWorkspace space(std::string id, std::int64_t number, std::string label) {
    PanexWorkspace workspace;
    workspace.workspaceID = std::move(id);
    workspace.number = number;
    workspace.label = std::move(label);
    return workspace;
}

// Positional aggregate initialisation: the values must stay in the order in which `PanexTab`
// declares its fields.
PanexTab tab(std::string id, std::string space, std::string label) {
    return PanexTab{std::move(id), std::move(space), 1, std::move(label), {}, 1};
}

/// Space w1 ("api") with tab t1 ("build") holding pane p1.
MachineSnapshot oneTab() {
    MachineSnapshot s;
    s.machine = "A";
    s.workspaces = {space("w1", 1, "api")};
    // The tab list is optional, and an absent list means something different from an empty one, so
    // it is set explicitly here.
    s.tabs = std::vector<PanexTab>{tab("t1", "w1", "build")};
    s.agents = {agentRow("p1", "w1", "t1")};
    return s;
}

// Lays the panes side by side at full height, each with an equal share of the columns: 90 columns
// and three panes give frames 30 wide at x 0, 30 and 60. The division is integral, so a remainder
// stays uncovered at the right, and `panes` must not be empty.
TabLayout layoutOf(std::string tab, std::int64_t columns, std::int64_t rows,
                   std::vector<std::string> panes) {
    TabLayout layout;
    layout.tabID = std::move(tab);
    layout.area = {0, 0, columns, rows};
    std::int64_t x = 0;
    const auto width = columns / static_cast<std::int64_t>(panes.size());
    for (std::string& pane : panes) {
        layout.panes.push_back(PaneFrame{std::move(pane), {x, 0, width, rows}});
        x += width;
    }
    return layout;
}

// Builds a scene with the single machine "A". The key comes from the source given here, so tests
// need not fill in `snapshot.machine`. The source holds a pointer, so the snapshot must live
// through the build.
OverviewScene sceneOf(const MachineSnapshot& snapshot, bool connected = true) {
    return OverviewScene::build({{"A", connected, &snapshot}});
}

// Titles in the plan's block order, so comparing the result checks order as well as text. `at`
// throws for a block without a title, which fails the test.
std::vector<std::string> blockTitles(const OverviewScene& scene) {
    std::vector<std::string> out;
    for (const auto& block : scene.plan.blocks)
        out.push_back(scene.blockTitles.at(block.id()));
    return out;
}

TEST(OverviewScene, NoMachineWithASnapshotIsTheEmptyScene) {
    EXPECT_EQ(OverviewScene::build(std::vector<OverviewScene::Source>{}), OverviewScene::empty());
    // A null snapshot adds no section, whether or not the machine is connected.
    EXPECT_EQ(OverviewScene::build({{"A", true, nullptr}, {"B", false, nullptr}}),
              OverviewScene::empty());
}

TEST(OverviewScene, AMachineWithoutItsLinkIsTitledOffline) {
    const MachineSnapshot s = oneTab();
    EXPECT_EQ(sceneOf(s, false).sectionTitles.at("A"), "A  \u00b7  offline");
    // The drawn title wraps the name in U+2068 and U+2069, the Unicode isolate marks, but only
    // when other words follow it. A name standing alone is drawn as it is, as the connected case
    // shows.
    EXPECT_EQ(sceneOf(s, false).drawnSectionTitles.at("A"), "\u2068A\u2069  \u00b7  offline");
    EXPECT_EQ(sceneOf(s, true).sectionTitles.at("A"), "A");
    EXPECT_EQ(sceneOf(s, true).drawnSectionTitles.at("A"), "A");
}

TEST(OverviewScene, SpacesAreRowsByNumber) {
    MachineSnapshot s;
    // Listed as 3, 1, 2 so that keeping the snapshot's order would fail. The tab labels are empty,
    // which leaves each block titled by its space alone.
    s.workspaces = {space("w3", 3, "three"), space("w1", 1, "one"), space("w2", 2, "two")};
    s.tabs = std::vector<PanexTab>{tab("t3", "w3", ""), tab("t1", "w1", ""), tab("t2", "w2", "")};
    const OverviewScene scene = sceneOf(s);
    EXPECT_EQ(blockTitles(scene), (std::vector<std::string>{"one", "two", "three"}));
    ASSERT_EQ(scene.plan.blocks.size(), 3u);
    // Strictly increasing y shows that the spaces are stacked as rows, not set beside each other.
    EXPECT_LT(scene.plan.blocks[0].rect.y, scene.plan.blocks[1].rect.y);
    EXPECT_LT(scene.plan.blocks[1].rect.y, scene.plan.blocks[2].rect.y);
}

// When a tab list is present it decides which blocks exist, even if an agent names another tab.
// Only when the list is absent do the agents' spaces supply the blocks.
TEST(OverviewScene, ASpaceWithoutTabsHasNoRowUnlessTheSnapshotListsNoTabsAtAll) {
    MachineSnapshot s = oneTab();
    s.workspaces.push_back(space("w2", 2, "empty"));
    s.agents.push_back(agentRow("p2", "w2", "t9")); // its tab is not listed
    OverviewScene scene = sceneOf(s);
    EXPECT_EQ(blockTitles(scene), (std::vector<std::string>{"api  \u203a  build"}));
    EXPECT_FALSE(scene.placed.contains("A|p2"));
    // `panes` is filled from agent rows and `placed` from the plan, so a pane can have an entry
    // without having a place.
    EXPECT_TRUE(scene.panes.contains("A|p2"));

    // An older daemon: no tabs list; each space with agent panes is one block of its label.
    s.tabs.reset();
    // With the list gone, "w2" gets its block and "p2" its place, though the agents themselves
    // have not changed.
    scene = sceneOf(s);
    EXPECT_EQ(blockTitles(scene), (std::vector<std::string>{"api", "empty"}));
    EXPECT_TRUE(scene.placed.contains("A|p1"));
    EXPECT_TRUE(scene.placed.contains("A|p2"));
}

TEST(OverviewScene, ABlockIsTitledByItsSpaceAndADifferentTabLabel) {
    struct Case {
        std::string tabLabel;
        std::string title;
    };
    // `title` is the plain text and `drawn` the form with isolate marks; the two differ only when
    // the title joins two names.
    struct Drawn {
        std::string tabLabel, title, drawn;
    };
    // The tab label is added only when it says something new: "build" follows "api", while a label
    // equal to the space's, or an empty one, leaves just "api".
    for (const Drawn& c : std::vector<Drawn>{
             {"build", "api  \u203a  build", "\u2068api\u2069  \u203a  \u2068build\u2069"},
             {"api", "api", "api"},
             {"", "api", "api"}}) {
        MachineSnapshot s = oneTab();
        (*s.tabs)[0].label = c.tabLabel;
        const OverviewScene scene = sceneOf(s);
        EXPECT_EQ(blockTitles(scene), std::vector<std::string>{c.title}) << c.tabLabel;
        ASSERT_EQ(scene.plan.blocks.size(), 1u);
        EXPECT_EQ(scene.drawnBlockTitles.at(scene.plan.blocks[0].id()), c.drawn) << c.tabLabel;
    }
}

TEST(OverviewScene, TheFirstLayoutOfATabSizesItsBlock) {
    MachineSnapshot s = oneTab();
    s.layouts =
        std::vector<TabLayout>{layoutOf("t1", 100, 20, {"p1"}), layoutOf("t1", 50, 10, {"p1"})};
    const OverviewScene scene = sceneOf(s);
    ASSERT_EQ(scene.plan.blocks.size(), 1u);
    // 100 columns by 20 rows become 700 by 300, which is 7 per column and 15 per row. The second
    // layout is half that size, so these numbers show that the later duplicate is ignored.
    EXPECT_EQ(scene.plan.blocks[0].rect.width, 700);
    EXPECT_EQ(scene.plan.blocks[0].rect.height, 300);
}

TEST(OverviewScene, PaneEntriesComeFromAgentRows) {
    MachineSnapshot s = oneTab();
    s.agents.push_back(agentRow("p2", "w1", "t1"));
    s.agents[1].shell = true;
    // Without a name or terminal title, the card's title falls back to the last part of the
    // folder: "/home/me/project" gives "project".
    s.agents[1].name.reset();
    s.agents[1].cwd = "/home/me/project";
    // The layout holds a pane that has no agent row.
    s.layouts = std::vector<TabLayout>{layoutOf("t1", 90, 30, {"p1", "p2", "p3"})};
    const OverviewScene scene = sceneOf(s);
    // The third field says whether the pane runs an agent, the opposite of the row's `shell`. The
    // last is the detail line, empty here because "p1" has neither a terminal title nor a folder.
    EXPECT_EQ(scene.panes.at("A|p1"),
              (OverviewScene::Pane{"agent p1", panex::AgentStatus::Case::working, true, ""}));
    EXPECT_EQ(scene.panes.at("A|p2"),
              (OverviewScene::Pane{"project", panex::AgentStatus::Case::working, false,
                                   "/home/me/project"}));
    // The layout alone is enough to place a pane, so whoever draws `placed` must cope with a key
    // that `panes` lacks.
    EXPECT_TRUE(scene.placed.contains("A|p3"));
    EXPECT_FALSE(scene.panes.contains("A|p3"));
}

// The title is the name, else the terminal title without its leading glyph, else the folder's last
// part. The detail is the stripped terminal title if it differs from that title, else the whole
// folder path.
TEST(OverviewScene, ACardsDetailIsTheTerminalTitleWithoutItsGlyphWhereItSaysMoreElseTheFolder) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> terminalTitle;
        std::string title;
        std::string detail;
    };
    // In the fourth row the name equals the stripped terminal title, so the detail turns to the
    // folder. In the fifth the terminal title is only a glyph, which strips to nothing, so the
    // title becomes "api".
    for (const Case& c : std::vector<Case>{
             {"agent p1", "\u270b Set up the release", "agent p1", "Set up the release"},
             // The title is the terminal title already: the folder says more.
             {std::nullopt, "\u270b Set up the release", "Set up the release", "/work/api"},
             {std::nullopt, "\u2810 Set up the release", "Set up the release", "/work/api"},
             {"Set up the release", "\u2733 Set up the release", "Set up the release", "/work/api"},
             {std::nullopt, "\u2733", "api", "/work/api"},
             {"agent p1", std::nullopt, "agent p1", "/work/api"}}) {
        MachineSnapshot s = oneTab();
        s.agents[0].name = c.name;
        s.agents[0].terminalTitle = c.terminalTitle;
        s.agents[0].cwd = "/work/api";
        const OverviewScene::Pane pane = sceneOf(s).panes.at("A|p1");
        EXPECT_EQ(pane.title, c.title) << c.terminalTitle.value_or("none");
        EXPECT_EQ(pane.detail, c.detail) << c.terminalTitle.value_or("none");
    }
}

TEST(OverviewScene, ATitleStatusOrFolderChangeMakesADifferentSceneWithTheSamePlan) {
    MachineSnapshot s = oneTab();
    const OverviewScene before = sceneOf(s);
    s.agents[0].status = panex::AgentStatus::Case::blocked;
    const OverviewScene after = sceneOf(s);
    // Status does not affect geometry, so the plans compare equal while the scenes differ. Scene
    // equality therefore has to cover the pane entries as well as the plan.
    EXPECT_EQ(before.plan, after.plan);
    EXPECT_NE(before, after);
    // Statuses outside the known cases keep their raw text, and two different texts must compare
    // unequal even though both are drawn in the same tone.
    s.agents[0].status = panex::AgentStatus::catchAll("thinking");
    const OverviewScene strange = sceneOf(s);
    s.agents[0].status = panex::AgentStatus::catchAll("napping");
    const OverviewScene napping = sceneOf(s);
    EXPECT_NE(strange, napping);
    s.agents[0].cwd = "/work/elsewhere"; // the card's line under the title
    EXPECT_NE(napping, sceneOf(s));
}

TEST(OverviewScene, TheFleetRefreshesTheSceneOnlyWhileTheOverviewIsShown) {
    apptest::TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet = apptest::offlineFleet(dir.path(), main, oneTab());
    OverviewModel& overview = fleet->overview();
    // The fleet already holds a snapshot with one pane, yet the scene stays empty until the
    // overview is first shown.
    EXPECT_EQ(overview.scene(), OverviewScene::empty());

    // Showing the screen builds the scene from the snapshot at hand, without waiting for a new
    // one.
    fleet->setScreen(Screen::overview);
    EXPECT_EQ(overview.scene().placed.size(), 1u);

    MachineSnapshot grown = oneTab();
    grown.agents.push_back(agentRow("p2", "w1", "t1"));
    fleet->applySnapshot(grown, "A");
    EXPECT_EQ(overview.scene().placed.size(), 2u);

    fleet->setScreen(Screen::home);
    // This snapshot has one pane, so a refresh while hidden would bring the count down from 2 to
    // 1.
    fleet->applySnapshot(oneTab(), "A");
    EXPECT_EQ(overview.scene().placed.size(), 2u); // left as it was while hidden
}

TEST(OverviewScene, ZoomOnTheOverviewStepsTheCameraNotTheText) {
    apptest::TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet = apptest::offlineFleet(dir.path(), main, oneTab());
    OverviewModel& overview = fleet->overview();
    fleet->setScreen(Screen::overview);
    // The view gets its size before the zoom is read, so `fitted` is the zoom for an 800 by 600
    // view.
    overview.resize(800, 600);
    const double textSize = fleet->config().doubleValue("appearance.text_size");
    const double fitted = overview.camera().zoom;

    // One step out multiplies the camera's zoom by 0.8; the text size setting must stay untouched
    // while this screen is shown.
    fleet->zoom(-1);
    EXPECT_DOUBLE_EQ(overview.camera().zoom, fitted * 0.8);
    EXPECT_EQ(fleet->config().doubleValue("appearance.text_size"), textSize);
    // No step means reset: the camera no longer counts as placed by hand.
    fleet->zoom(std::nullopt);
    EXPECT_FALSE(overview.placed());
}

} // namespace overviewscene

namespace overviewheadings {

using overviewscene::oneTab;

TEST(OverviewHeading, SectionsThenBlocksTitledFromTheScene) {
    const MachineSnapshot s = oneTab();
    // The machine is offline so that its plain and drawn titles differ and a mix-up of the two
    // would show.
    const OverviewScene scene = OverviewScene::build({{"A", false, &s}});
    const std::vector<OverviewHeading> headings = OverviewHeading::of(scene);
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_EQ(headings[0].key, "m|A");
    // Drawn, names stand isolated, so a right-to-left one keeps its place beside the words
    // around it; read out and copied, the title has no invisible marks.
    EXPECT_EQ(headings[0].title, "A  \u00b7  offline");
    EXPECT_EQ(headings[0].drawn, "\u2068A\u2069  \u00b7  offline");
    EXPECT_TRUE(headings[0].isSection);
    EXPECT_EQ(headings[1].key, "t|A|t1");
    EXPECT_EQ(headings[1].title, "api  \u203a  build");
    EXPECT_EQ(headings[1].drawn, "\u2068api\u2069  \u203a  \u2068build\u2069");
    // The anchor is the block's rectangle on the plane, not on screen; `place` applies the camera
    // to it.
    EXPECT_EQ(headings[1].anchor, scene.plan.blocks[0].rect);
}

TEST(OverviewHeading, ASectionKeepsItsTitleUntil40PointsAboveTheView) {
    const OverviewHeading section{"m|A", "A", "A", true, {0, 0, 600, 44}};
    struct Case {
        double bottomAboveTop;
        bool visible;
    };
    for (const Case& c : std::vector<Case>{{30, true}, {39.5, true}, {40, false}}) {
        // At zoom 1 the band's bottom edge, 44 on the plane, lands at 44 + (-44 - 30) = -30 for
        // the first case, and the title sits 6 points higher at -36. The limit is exclusive:
        // exactly 40 points above the view is already hidden.
        const OverviewLayout::Camera camera{1, 10, -44 - c.bottomAboveTop};
        EXPECT_EQ(section.place(camera, 800, 600),
                  (OverviewHeading::Placement{c.visible, 10, -c.bottomAboveTop - 6}))
            << c.bottomAboveTop;
    }
}

// The gap between band and first tab shrinks with the zoom while titles keep their size on screen,
// so a machine's title has to move up when zoomed out or it would overlap the tab's.
TEST(OverviewHeading, ZoomedOutAMachinesTitleStandsClearAboveItsFirstTabTitles) {
    // The machine's band and its first tab as the layout places them.
    const OverviewLayout::Plan plan =
        OverviewLayout::plan({{"A", {{"s1", "api", {{"t1", "build", std::nullopt, {"p1"}}}}}}});
    ASSERT_EQ(plan.sections.size(), 1u);
    ASSERT_EQ(plan.blocks.size(), 1u);
    const OverviewHeading section{"m|A", "A", "A", true, plan.sections[0].rect};
    const OverviewHeading tab{"t|A|t1", "api", "api", false, plan.blocks[0].rect};
    struct Case {
        double zoom;
        // Whether the title keeps its place 6 points above the band's bottom edge.
        bool inItsPlace;
    };
    for (const Case& c : std::vector<Case>{{0.2, false}, {0.3, false}, {0.5, false}, {1, true}}) {
        const OverviewLayout::Camera camera{c.zoom, 40, 60};
        const OverviewHeading::Placement machine = section.place(camera, 800, 600);
        const OverviewHeading::Placement first = tab.place(camera, 800, 600);
        ASSERT_TRUE(machine.visible && first.visible) << c.zoom;
        // The machine's title must end at least 2 points above the top of the tab's title, which
        // reaches `tabTitleHeight` up from its bottom.
        EXPECT_LE(machine.bottom, first.bottom - OverviewHeading::tabTitleHeight - 2) << c.zoom;
        // The band's bottom edge on screen: the camera's y offset of 60 plus the plane position
        // scaled by the zoom.
        const double bandBottom =
            60 + c.zoom * (plan.sections[0].rect.y + plan.sections[0].rect.height);
        EXPECT_EQ(machine.bottom == bandBottom - 6, c.inItsPlace) << c.zoom;
        // The title may be pushed up from its usual place, never down into the band's edge.
        EXPECT_LE(machine.bottom, bandBottom - 6) << c.zoom;
    }
}

TEST(OverviewHeading, ATabHeadingNeedsABlockWiderThan60PointsOnScreen) {
    const OverviewHeading tab{"t|A|t1", "api", "api", false, {100, 100, 600, 300}};
    struct Case {
        double zoom;
        bool visible;
    };
    // The block is 600 wide, so zoom 0.1 gives exactly 60 points and stays hidden, while 61.0 /
    // 600 gives 61 and shows.
    for (const Case& c : std::vector<Case>{{0.1, false}, {61.0 / 600, true}, {1, true}}) {
        const OverviewHeading::Placement placed = tab.place({c.zoom, 0, 0}, 800, 600);
        EXPECT_EQ(placed.visible, c.visible) << c.zoom;
        // The position is worked out for hidden headings too: at zoom 0.1, x is 10 + 2 = 12 and
        // the bottom is 10 - 4 = 6.
        EXPECT_DOUBLE_EQ(placed.x, 100 * c.zoom + 2);
        EXPECT_DOUBLE_EQ(placed.bottom, 100 * c.zoom - 4);
    }
    // With the camera at x 700 the block starts at 700 + 100 = 800, the view's width, which
    // already counts as outside.
    EXPECT_FALSE(tab.place({1, 800 - 100, 0}, 800, 600).visible); // its left edge at the right
}

// Focus wins over everything, even a missing pane. After that a missing pane or a shell is faint
// whatever its status, and only an agent's status picks a tone of its own, with unknown and
// unrecognised ones shown as idle.
TEST(OverviewScene, ACardsToneFollowsFocusThenAgentThenStatus) {
    using Case = panex::AgentStatus::Case;
    const OverviewScene::Pane blocked{"a", Case::blocked, true, ""};
    const OverviewScene::Pane shell{"s", Case::working, false, ""};
    const OverviewScene::Pane strange{"x", panex::AgentStatus::catchAll("napping"), true, ""};
    const OverviewScene::Pane done{"d", Case::done, true, ""};
    const OverviewScene::Pane unknown{"u", Case::unknown, true, ""};
    struct Row {
        // Null stands for a placed pane that has no agent row.
        const OverviewScene::Pane* pane;
        bool focused;
        std::string tone;
    };
    for (const Row& row : std::vector<Row>{{&blocked, true, "accent"},
                                           {nullptr, true, "accent"},
                                           {nullptr, false, "faint"},
                                           {&shell, false, "faint"},
                                           {&blocked, false, "blocked"},
                                           {&done, false, "done"},
                                           {&unknown, false, "idle"},
                                           {&strange, false, "idle"}})
        EXPECT_EQ(OverviewScene::tone(row.pane, row.focused), row.tone)
            << (row.pane ? row.pane->title : "none") << row.focused;
}

} // namespace overviewheadings

namespace overviewgestures {

using overviewscene::oneTab;

// Member order matters: the fleet is built from `dir` and `main`, and `model` and `gestures` refer
// into the fleet. Destruction runs in reverse, so nothing outlives what it refers to.
struct GestureFleet {
    apptest::TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet = apptest::offlineFleet(dir.path(), main, oneTab());
    OverviewModel& model = fleet->overview();
    OverviewGestures gestures{*fleet, model};

    // Showing the overview fills the scene, then the view gets its size, and last the camera is
    // set to zoom 0.5 at the origin, so tests can count on a view point being half its plane
    // point.
    GestureFleet() {
        fleet->setScreen(Screen::overview);
        model.resize(800, 600);
        model.place(OverviewLayout::Camera{0.5, 0, 0});
    }
    /// The plane point under a view point.
    std::pair<double, double> under(double x, double y) const {
        return model.camera().onPlane(x, y);
    }
};

TEST(OverviewGestures, ScrollingPansByPointsOrTwelvePerLine) {
    struct Case {
        double dx, dy;
        bool precise;
        OverviewLayout::Camera to;
    };
    // Panning moves the camera in view points, not scaled by the zoom: one line is 12 points even
    // at zoom 0.5, and -2 lines are -24.
    for (const Case& c : std::vector<Case>{{0, 1, false, {0.5, 0, 12}},
                                           {0, 1, true, {0.5, 0, 1}},
                                           {-2, 0, false, {0.5, -24, 0}}}) {
        GestureFleet rig;
        rig.gestures.scroll(c.dx, c.dy, c.precise, false, 10, 10);
        EXPECT_EQ(rig.model.camera(), c.to) << c.dx << "," << c.dy << "," << c.precise;
    }
}

TEST(OverviewGestures, ZoomingKeepsThePointUnderThePointerAndStaysInRange) {
    struct Case {
        std::function<void(OverviewGestures&)> gesture;
        double zoom;
    };
    // A precise scroll of 10 multiplies the zoom by e^0.1, and a pinch of 0.2 by 1.2, giving 0.6.
    // The others run into the limits: a pinch of 3 would give 0.5 * 4 = 2 and stops at 1, and one
    // of -0.99 would give 0.005 and stops at 0.03.
    for (const Case& c : std::vector<Case>{
             {[](OverviewGestures& g) { g.scroll(0, 10, true, true, 300, 200); },
              0.5 * std::exp(0.1)},
             {[](OverviewGestures& g) { g.scroll(0, 10, false, true, 300, 200); }, 1},
             {[](OverviewGestures& g) { g.scroll(0, -1000, true, true, 300, 200); }, 0.03},
             {[](OverviewGestures& g) { g.pinch(0.2, 300, 200); }, 0.6},
             {[](OverviewGestures& g) { g.pinch(3, 300, 200); }, 1},
             {[](OverviewGestures& g) { g.pinch(-0.99, 300, 200); }, 0.03}}) {
        GestureFleet rig;
        // View point (300, 200) is (600, 400) on the plane at the start. At zoom 0.6 the camera
        // must move to (-60, -40) to keep it there.
        const auto before = rig.under(300, 200);
        c.gesture(rig.gestures);
        EXPECT_DOUBLE_EQ(rig.model.camera().zoom, c.zoom);
        const auto after = rig.under(300, 200);
        // This also holds where the zoom hit a limit, so the camera's offset has to follow from
        // the limited zoom, not the requested one.
        EXPECT_NEAR(after.first, before.first, 1e-9);
        EXPECT_NEAR(after.second, before.second, 1e-9);
    }
}

TEST(OverviewGestures, AClickFocusesUnlessTheMouseMovedAndADoubleClickOpens) {
    GestureFleet rig;
    const OverviewLayout::Pane pane = rig.model.scene().plan.panes.at(0);
    // The pane's centre in view points, valid while the camera is at zoom 0.5 and the origin.
    const double x = pane.rect.midX() * 0.5, y = pane.rect.midY() * 0.5;

    rig.gestures.press(x, y);
    // A single point of movement is enough to make this a pan: the camera shifts by 1 and the
    // release focuses nothing.
    rig.gestures.drag(x + 1, y);
    rig.gestures.release(x + 1, y);
    EXPECT_FALSE(rig.model.focused());
    EXPECT_EQ(rig.model.camera(), (OverviewLayout::Camera{0.5, 1, 0}));

    rig.gestures.press(5, 5); // empty space above the first block
    rig.gestures.release(5, 5);
    EXPECT_FALSE(rig.model.focused());

    // The camera is still 1 point to the right from the drag, so this lands 2 plane units left of
    // the pane's centre, still inside it.
    rig.gestures.press(x, y);
    rig.gestures.release(x, y);
    EXPECT_EQ(rig.model.focused(), "A|p1");
    EXPECT_EQ(rig.fleet->screen(), Screen::overview);

    // Puts the camera back so that `x` and `y` name the pane's centre again, whatever the earlier
    // gestures did to it.
    rig.model.place(OverviewLayout::Camera{0.5, 0, 0});
    rig.gestures.press(x, y);
    // The double click comes between a press and its release; the checks follow the release, so
    // that must not undo the opening.
    rig.gestures.doubleClick(x, y);
    rig.gestures.release(x, y);
    EXPECT_EQ(rig.fleet->screen(), Screen::home);
    EXPECT_EQ(rig.fleet->selectedAgent(), (AgentRef{"A", "p1"}));
}

} // namespace overviewgestures
