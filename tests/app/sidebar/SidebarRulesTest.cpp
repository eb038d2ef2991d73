// The sidebar's rules without a window: the projection of a machine's spaces and its cache, the
// machine order and folding, the list's selection, the rows' faces, the agents split and the
// next button's face.

#include "app/sidebar/SidebarRules.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "app/sidebar/WorkspaceProjection.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/overview/PanexAction.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <fstream>

using namespace tolvan;

namespace sidebar_rules_test {

PanexWorkspace space(std::string id, std::int64_t number, std::string label,
                     panex::AgentStatus::Case status = panex::AgentStatus::Case::working) {
    PanexWorkspace w;
    w.workspaceID = std::move(id);
    w.number = number;
    w.label = std::move(label);
    w.status = status;
    return w;
}

PanexWorkspace worktree(PanexWorkspace w, const std::string& repo, bool linked) {
    panex::WorkspaceWorktreeInfo info;
    info.repoKey = repo;
    info.isLinkedWorktree = linked;
    w.worktree = info;
    return w;
}

PanexAgent agent(std::string pane, std::string space, bool shell = false) {
    PanexAgent a;
    a.paneID = std::move(pane);
    a.workspaceID = std::move(space);
    a.agent = "claude";
    a.status = panex::AgentStatus::Case::working;
    if (shell)
        a.shell = true;
    return a;
}

std::vector<std::string> ids(const std::vector<WorkspaceProjection::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.space.workspaceID);
    return out;
}

TEST(AgentPanel, NeedsFirstThenTitlesWithoutRegardToCaseAndEachRowsPlace) {
    using Case = panex::AgentStatus::Case;
    auto agent = [](std::string name, panex::AgentStatus status) {
        PanexAgent a;
        a.paneID = name;
        a.name = std::move(name);
        a.status = std::move(status);
        return std::pair<std::string, PanexAgent>{"m", a};
    };
    std::vector<std::pair<std::string, PanexAgent>> agents = {
        agent("zeta", Case::idle),
        agent("odd", panex::AgentStatus::catchAll("napping")), // ranks with unknown
        agent("beta", Case::working),
        agent("Alpha", Case::working),
        agent("late", Case::unknown),
        agent("done", Case::done),
        agent("stuck", Case::blocked),
        agent("alpha", Case::working), // equal to "Alpha" in lower case: keeps its place after it
    };
    std::vector<std::string> order;
    for (const auto& [machine, a] : AgentPanel::sorted(agents))
        order.push_back(a.paneID);
    EXPECT_EQ(order, (std::vector<std::string>{"stuck", "done", "Alpha", "alpha", "beta", "zeta",
                                               "late", "odd"}));

    struct PlaceCase {
        std::string label;
        bool several;
        std::string place;
    };
    const PlaceCase places[] = {
        {"api", false, "api"},
        {"api", true, "\u2068studio\u2069 · \u2068api\u2069"}, // each name keeps its direction
        {"~", false, "home"},
        {"~", true, "\u2068studio\u2069 · \u2068home\u2069"},
        {"\uE0A0  repo", false, "repo"},     // an icon font's glyph and the blanks after it
        {"\uF8FF~", false, "home"},          // the area's last character
        {"\U000F0001 x", false, "x"},        // plane 15
        {"\U0010FFFD y", false, "y"},        // plane 16
        {"\u00E9cole", false, "\u00E9cole"}, // a letter stays
        {" ~", false, " ~"},                 // only a glyph's blanks are trimmed
    };
    for (const PlaceCase& c : places)
        EXPECT_EQ(AgentPanel::place("studio", c.label, c.several), c.place) << c.label;
    EXPECT_EQ(AgentPanel::kindHelp("claude"), "Claude Code");
    EXPECT_EQ(AgentPanel::kindHelp("opencode"), "OpenCode");
    EXPECT_EQ(AgentPanel::kindHelp("aider"), "Agent");
}

} // namespace sidebar_rules_test

using namespace sidebar_rules_test;
using Case = panex::AgentStatus::Case;

TEST(WorkspaceProjection, NestsWorktreesHidesIdleSpacesAndGroupsByPrefix) {
    MachineSnapshot snapshot;
    snapshot.workspaces = {
        worktree(space("w3", 3, "api-feature", Case::working), "repo", true),
        worktree(space("w1", 1, "main", Case::idle), "repo", false),
        worktree(space("w4", 4, "idle-tree", Case::idle), "repo", true),
        space("w2", 2, "api-docs"),
        space("w5", 2, "~"),
        worktree(space("w6", 6, "orphan"), "other", true),
        space("w7", 7, "quiet", Case::idle),
    };
    snapshot.agents = {agent("p1", "w1"), agent("p2", "w1", true), agent("p3", "w3"),
                       agent("p9", "gone")};

    WorkspaceProjectionConfiguration config{{"api", "api-"}, false, true};
    WorkspaceProjection projection = WorkspaceProjection::build(&snapshot, config);
    // Numbers sort stably (w2 before w5); the idle main checkout stays for its working worktree;
    // the idle worktree and the idle loose space go; an orphaned worktree stands alone.
    EXPECT_EQ(ids(projection.rows), (std::vector<std::string>{"w1", "w2", "w5", "w6"}));
    EXPECT_EQ(ids(projection.rows[0].children), (std::vector<std::string>{"w3"}));
    EXPECT_EQ(projection.rows[0].paneIDs, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(projection.rows[0].agentCount, 1);
    EXPECT_EQ(projection.rows[2].label, "home");
    // The first configured prefix wins even when a longer one also matches.
    ASSERT_EQ(projection.groups.size(), 1u);
    EXPECT_EQ(projection.groups[0].prefix, "api");
    EXPECT_EQ(ids(projection.groups[0].rows), (std::vector<std::string>{"w2"}));
    EXPECT_EQ(ids(projection.loose), (std::vector<std::string>{"w1", "w5", "w6"}));
    // Shells never count; agents of spaces without rows do.
    EXPECT_EQ(projection.agentCount, 3);

    // With every worktree idle the idle main checkout goes too.
    snapshot.workspaces[0].status = Case::idle;
    EXPECT_EQ(ids(WorkspaceProjection::build(&snapshot, config).rows),
              (std::vector<std::string>{"w2", "w5", "w6"}));
    EXPECT_EQ(WorkspaceProjection::build(nullptr, config), WorkspaceProjection{});
}

TEST(WorkspaceProjection, AttentionLabelsAndHome) {
    PanexWorkspace w = space("w1", 1, "~");
    EXPECT_EQ(WorkspaceProjection::label(w, true), "home");
    w.tokens = {{"space_working", "building"}, {"space_blocked", ""}};
    EXPECT_EQ(WorkspaceProjection::label(w, true), "building");
    EXPECT_EQ(WorkspaceProjection::label(w, false), "home");
}

TEST(WorkspaceProjection, TheCacheRebuildsOnlyForNewInputsOrSettings) {
    MachineSnapshot snapshot;
    snapshot.workspaces = {space("w1", 1, "one")};
    snapshot.agents = {agent("p1", "w1")};
    WorkspaceProjectionCache cache;
    WorkspaceProjectionConfiguration config{{}, true, true};
    cache.noteSnapshot(&snapshot);
    cache.projectionFor(&snapshot, config);
    cache.projectionFor(&snapshot, config);
    EXPECT_EQ(cache.buildCount, 1);
    // A status change is outside the inputs, and found so by the one agent that changed: the
    // lists are not gathered and compared whole.
    snapshot.agents[0].status = Case::blocked;
    cache.noteSnapshot(&snapshot);
    EXPECT_EQ(cache.generation, 1u);
    EXPECT_EQ(cache.inputScanCount, 1);
    cache.noteSnapshot(&snapshot);
    EXPECT_EQ(cache.inputScanCount, 1);
    cache.projectionFor(&snapshot, config);
    EXPECT_EQ(cache.buildCount, 1);
    // A settings change rebuilds without a snapshot; a new space does too.
    config.prefixes = {"o"};
    EXPECT_EQ(cache.projectionFor(&snapshot, config).groups.size(), 1u);
    EXPECT_EQ(cache.buildCount, 2);
    snapshot.workspaces.push_back(space("w2", 2, "two"));
    cache.noteSnapshot(&snapshot);
    EXPECT_EQ(cache.projectionFor(&snapshot, config).rows.size(), 2u);
    EXPECT_EQ(cache.buildCount, 3);
    EXPECT_EQ(cache.inputScanCount, 2);
    // An agent that moves to another space changes the inputs.
    snapshot.agents[0].workspaceID = "w2";
    cache.noteSnapshot(&snapshot);
    EXPECT_EQ(cache.generation, 3u);
    EXPECT_EQ(cache.projectionFor(&snapshot, config).rows.at(1).agentCount, 1);
    EXPECT_EQ(cache.buildCount, 4);
    // The generation wraps.
    cache.generation = UINT64_MAX;
    snapshot.workspaces.pop_back();
    cache.noteSnapshot(&snapshot);
    EXPECT_EQ(cache.generation, 0u);
}

TEST(WorkspaceProjection, SettingsAreReadFromTheConfiguration) {
    const apptest::TempDir dir;
    std::ofstream(dir.path() + "/config.toml")
        << "[sidebar]\ncollapse_prefixes = [\"a-\", \"b-\"]\nshow_idle_spaces = false\n";
    WorkspaceProjectionConfiguration read =
        WorkspaceProjectionConfiguration::read(TolvanConfig(dir.path() + "/config.toml"));
    EXPECT_EQ(read, (WorkspaceProjectionConfiguration{{"a-", "b-"}, false, true}));
}

TEST(MachineArrangement, OrderMovesAndFolds) {
    const std::vector<std::string> machines = {"A", "B", "C"};
    EXPECT_EQ(MachineArrangement::orderedNames(machines, {}), machines);
    EXPECT_EQ(MachineArrangement::orderedNames(machines, {"D", "C"}),
              (std::vector<std::string>{"C", "A", "B"}));
    struct Move {
        std::string stored;
        std::string moved;
        std::optional<std::string> target;
        std::string expected;
    };
    for (const Move& m : std::vector<Move>{
             {"", "C", "A", "C\nA\nB"},
             {"A\nD\nB", "C", "A", "C\nA\nB\nD"},
             {"", "A", std::nullopt, "B\nC\nA"},
             {"", "A", "nowhere", "B\nC\nA"},
             {"B\nA", "A", "A", "B\nA"},
         })
        EXPECT_EQ(MachineArrangement::move(m.stored, machines, m.moved, m.target), m.expected)
            << m.moved;
    EXPECT_FALSE(MachineArrangement::moveAction("", machines, "A", -1));
    EXPECT_FALSE(MachineArrangement::moveAction("", machines, "C", 1));
    EXPECT_FALSE(MachineArrangement::moveAction("", machines, "Z", 1));
    EXPECT_EQ(MachineArrangement::moveAction("", machines, "B", 1), "A\nC\nB");
    EXPECT_EQ(MachineArrangement::moveAction("", machines, "B", -1), "B\nA\nC");

    std::string folded = MachineArrangement::setExpanded("", "b", false);
    folded = MachineArrangement::setExpanded(folded, "a", false);
    EXPECT_EQ(folded, "a\nb");
    EXPECT_FALSE(MachineArrangement::isExpanded(folded, "a"));
    EXPECT_EQ(MachineArrangement::setExpanded(folded, "a", true), "b");
    EXPECT_EQ(MachineArrangement::lines("\n\nx\n\ny\n"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(MachineArrangement::headingStatus(true, true), "");
    EXPECT_EQ(MachineArrangement::headingStatus(false, true), "offline");
    EXPECT_EQ(MachineArrangement::headingStatus(false, false), "connecting");
}

TEST(SidebarSelection, TagsParseOnlyAsMachineAndSpace) {
    EXPECT_EQ(SidebarSelection::tag("studio", "w3"), "space:studio|w3");
    EXPECT_EQ(SidebarSelection::tag(std::nullopt, "w3"), "space:|w3");
    EXPECT_FALSE(SidebarSelection::tag("studio", std::nullopt));
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(SidebarSelection::parse("space:studio|w3"), (Pair{"studio", "w3"}));
    for (const char* refused : {"space:studio", "space:|w3", "space:", "studio|w3", "space:a|"})
        EXPECT_FALSE(SidebarSelection::parse(refused)) << refused;
    EXPECT_FALSE(SidebarSelection::showsResults(" \t "));
    EXPECT_TRUE(SidebarSelection::showsResults("a "));
    EXPECT_EQ(SidebarSelection::groupLabel("-api-", 3), "api (3)");

    std::string folded = SidebarSelection::setWorktreeOpen("", "m|w2", false);
    folded = SidebarSelection::setWorktreeOpen(folded, "m|w1", false);
    EXPECT_EQ(folded, "m|w1\nm|w2");
    EXPECT_EQ(SidebarSelection::setWorktreeOpen(folded, "m|w2", true), "m|w1");

    PanexAgent named = agent("p1", "w1");
    named.name = "reviewer";
    std::vector<std::pair<std::string, PanexAgent>> all = {
        {"a", agent("p0", "w1")}, {"a", named}, {"b", named}};
    auto pinned = SidebarSelection::pinned(all, {"writer", "reviewer"});
    ASSERT_EQ(pinned.size(), 2u);
    EXPECT_EQ(pinned[0].first, "a");
    EXPECT_EQ(pinned[1].first, "b");
}

TEST(SidebarSelection, APaneThatCameHomeIsListedWhereItStoodBefore) {
    // Machine "a" lists p1 p3 p9 (p9 is p2 come home) and p4; machine "b" lists q1.
    std::vector<std::pair<std::string, PanexAgent>> all = {{"a", agent("p1", "w1")},
                                                           {"a", agent("p3", "w1")},
                                                           {"a", agent("p4", "w1")},
                                                           {"a", agent("p9", "w1")},
                                                           {"b", agent("q1", "w1")}};
    auto order = [&](const std::map<AgentRef, std::optional<std::string>>& places) {
        std::string out;
        for (const auto& [machine, agent] : SidebarSelection::listed(all, places))
            out += (out.empty() ? "" : " ") + machine + ":" + agent.paneID;
        return out;
    };
    struct Case {
        std::map<AgentRef, std::optional<std::string>> places;
        std::string listed;
    };
    const std::vector<Case> cases{
        {{}, "a:p1 a:p3 a:p4 a:p9 b:q1"},
        {{{{"a", "p9"}, "p1"}}, "a:p1 a:p9 a:p3 a:p4 b:q1"},
        {{{{"a", "p9"}, std::nullopt}}, "a:p9 a:p1 a:p3 a:p4 b:q1"},
        // The pane it stood after is gone, or is of another machine: it stays where it is.
        {{{{"a", "p9"}, "p2"}}, "a:p1 a:p3 a:p4 a:p9 b:q1"},
        {{{{"a", "p9"}, "q1"}}, "a:p1 a:p3 a:p4 a:p9 b:q1"},
        // A place of a pane not listed, or of itself, changes nothing.
        {{{{"a", "p7"}, "p1"}, {{"a", "p3"}, "p3"}}, "a:p1 a:p3 a:p4 a:p9 b:q1"},
        {{{{"b", "q1"}, std::nullopt}, {{"a", "p9"}, "p3"}}, "a:p1 a:p3 a:p9 a:p4 b:q1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(order(c.places), c.listed) << c.listed;
}

TEST(SidebarRows, AgentAndSpaceFaces) {
    PanexAgent claude = agent("p1", "w1");
    claude.cwd = "/src/notes";
    AgentRowFace face = AgentRowFace::of(claude, std::nullopt);
    EXPECT_EQ(face, (AgentRowFace{"notes", "Claude Code", false, "· working", "", ""}));
    claude.status = panex::AgentStatus::fromText("thinking");
    EXPECT_EQ(AgentRowFace::of(claude, std::nullopt).statusText, "· thinking");
    face = AgentRowFace::of(claude, AttentionKind::plan);
    EXPECT_EQ(face.entryLabel, "Plan ready");
    EXPECT_EQ(face.entryColour, "idle"); // the status colours the label, not the kind
    claude.status = Case::blocked;
    EXPECT_EQ(AgentRowFace::of(claude, AttentionKind::error).entryColour, "blocked");

    PanexAgent shell = agent("p2", "w1", true);
    EXPECT_EQ(AgentRowFace::of(shell, std::nullopt).program, "Terminal");
    EXPECT_EQ(AgentRowFace::of(shell, std::nullopt).statusText, "");
    EXPECT_EQ(AgentRowFace::of(shell, AttentionKind::question).entryLabel, "Question");
    PanexAgent other = agent("p3", "w1");
    other.agent = "mystery";
    EXPECT_EQ(AgentRowFace::of(other, std::nullopt).program, "Agent");

    struct Row {
        Case state;
        bool selected;
        SpaceRowFace expected;
    };
    for (const Row& row : std::vector<Row>{
             {Case::blocked, false, {"text", "faint", true, 2}},
             {Case::working, false, {"text", "faint", false, 2}},
             {Case::idle, false, {"secondary", "faint", false, 2}},
             {Case::idle, true, {"white", "white80", false, 2}},
         })
        EXPECT_EQ(SpaceRowFace::of(space("w", 1, "x", row.state), 2, row.selected, true),
                  row.expected);
    EXPECT_FALSE(SpaceRowFace::of(space("w", 1, "x"), 2, false, false).count);
    EXPECT_FALSE(SpaceRowFace::of(space("w", 1, "x"), 0, false, true).count);

    EXPECT_EQ(rowInset("ultracompact"), 0);
    EXPECT_EQ(rowInset("compact"), 3);
    EXPECT_EQ(rowInset("regular"), 6);
    EXPECT_EQ(rowInset("roomy"), 9);
    // The agents panel's rows keep a point above and below even at the tightest density.
    for (const auto& [density, padding] : std::initializer_list<std::pair<const char*, double>>{
             {"ultracompact", 1}, {"compact", 5}, {"regular", 5}, {"roomy", 5}, {"other", 5}})
        EXPECT_EQ(AgentPanel::rowPadding(density), padding) << density;
}

TEST(SidebarAgentsSplit, SharesTheColumn) {
    // A short column keeps 80 points for the panel and never gives the list a negative height.
    EXPECT_EQ(AgentsSplit::layout(150, 260, INFINITY, false), (AgentsSplit{9, 80, 61}));
    EXPECT_EQ(AgentsSplit::layout(60, 260, INFINITY, false).listHeight, 0);
    // A stored height above the room is shown clamped.
    EXPECT_EQ(AgentsSplit::layout(400, 1000, INFINITY, false), (AgentsSplit{9, 311, 80}));
    // A short list takes only its content height; folded, the list may take all but 41.
    EXPECT_EQ(AgentsSplit::layout(800, 260, 120, false).listHeight, 120);
    EXPECT_EQ(AgentsSplit::layout(800, 260, INFINITY, true), (AgentsSplit{1, 40, 759}));
    // Dragging up grows the panel, within its bounds.
    EXPECT_EQ(AgentsSplit::dragged(800, 260, -100), 360);
    EXPECT_EQ(AgentsSplit::dragged(800, 260, -1000), 711);
    EXPECT_EQ(AgentsSplit::dragged(800, 260, 1000), 80);
    // A screen reader's steps are 40 points, within the same bounds; its value is whole points.
    EXPECT_EQ(AgentsSplit::adjusted(800, 260, 1), 300);
    EXPECT_EQ(AgentsSplit::adjusted(800, 700, 1), 711);
    EXPECT_EQ(AgentsSplit::adjusted(800, 100, -1), 80);
    EXPECT_EQ(AgentsSplit::adjusted(800, 1000, -1), 711);
    EXPECT_EQ(AgentsSplit::value(260.9), "260 points");
}

TEST(NextButton, ThePulseSwellsAndGlowsThenSpringsBackToRest) {
    const struct {
        double t, scale, glow;
    } points[] = {{-1, 1, 0},
                  {0, 1, 0},
                  {0.05, 1.0116, 0.45},
                  {0.1, 1.0393, 0.9},
                  {0.12, 1.04, 0.8743},
                  {0.45, 0.9982, 0.45},
                  {0.62, 1, 0.2314},
                  {0.8, 1, 0},
                  {2, 1, 0}};
    for (const auto& p : points) {
        EXPECT_NEAR(NextButtonPulse::at(p.t).scale, p.scale, 1e-3) << p.t;
        EXPECT_NEAR(NextButtonPulse::at(p.t).glow, p.glow, 1e-3) << p.t;
    }
    // The spring overshoots below its rest once on the way back, and never above the peak.
    double lowest = 1, highest = 1;
    for (double t = 0; t < NextButtonPulse::seconds; t += 0.001) {
        lowest = std::min(lowest, NextButtonPulse::at(t).scale);
        highest = std::max(highest, NextButtonPulse::at(t).scale);
    }
    EXPECT_LT(lowest, 1);
    EXPECT_GT(lowest, 0.98);
    EXPECT_NEAR(highest, 1.04, 1e-6);
}

// Size and colours follow a change of the count on a spring of half a second that is nearly
// critically damped: most of the way within a quarter second, a hair past the end, then at rest.
TEST(NextButton, SizeAndColoursSpringToTheirNewLook) {
    EXPECT_EQ(NextButtonSpring::at(-1), 0);
    EXPECT_EQ(NextButtonSpring::at(0), 0);
    EXPECT_EQ(NextButtonSpring::at(NextButtonSpring::seconds), 1);
    EXPECT_EQ(NextButtonSpring::at(5), 1);
    EXPECT_NEAR(NextButtonSpring::at(0.1), 0.39, 0.02);
    EXPECT_NEAR(NextButtonSpring::at(0.25), 0.9, 0.03);
    double highest = 0;
    for (double t = 0; t < NextButtonSpring::seconds; t += 0.001)
        highest = std::max(highest, NextButtonSpring::at(t));
    EXPECT_GT(highest, 1);
    EXPECT_LT(highest, 1.01);
    EXPECT_NEAR(NextButtonSpring::at(NextButtonSpring::seconds - 0.001), 1, 1e-3)
        << "no jump where the spring is taken to rest";
}

TEST(NextButton, FaceFollowsTheCount) {
    EXPECT_EQ(NextButtonFace::of(0),
              (NextButtonFace{"checkmark.bubble", false, "Nothing waiting (Ctrl+J)",
                              "Nothing waiting", 0}));
    EXPECT_EQ(NextButtonFace::of(3),
              (NextButtonFace{"exclamationmark.bubble.fill", true, "Next needs you (Ctrl+J)",
                              "Next needs you, 3 waiting", 9}));
}

TEST(SpaceMove, ADraggedLooseSpaceLandsWhereItsTargetStandsByNumber) {
    // Loose rows a, b, c; g sorts between a and b but sits in a group, x is not in the snapshot.
    std::vector<PanexWorkspace> spaces = {space("c", 4, "c"), space("a", 1, "a"),
                                          space("g", 2, "g"), space("b", 3, "b")};
    std::vector<std::string> loose = {"a", "b", "c"};
    using Target = SpaceMove::Target;
    struct Case {
        std::vector<std::size_t> sources;
        std::size_t destination;
        std::optional<Target> landing;
    };
    for (const Case& c : std::vector<Case>{
             {{0}, 3, Target{"a", 3}},    // first below the third: onto c, fourth by number
             {{2}, 0, Target{"c", 0}},    // last to the top
             {{2, 0}, 3, Target{"a", 3}}, // only the lowest source counts
             {{1}, 1, Target{"b", 2}},    // dropped where it was
             {{0}, 2, Target{"a", 2}},    // just below b: b's place
             {{}, 1, std::nullopt},
             {{3}, 0, std::nullopt},
         })
        EXPECT_EQ(SpaceMove::target(loose, c.sources, c.destination, spaces), c.landing)
            << c.destination;
    // A target missing from the snapshot keeps its index in the list.
    EXPECT_EQ(SpaceMove::target({"a", "x"}, {0}, 2, spaces), (Target{"a", 1}));

    MachineSnapshot snapshot;
    snapshot.workspaces = spaces;
    std::optional<PanexAction> action = SpaceMove::action(&snapshot, "a", 3);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->method, "workspace.move");
    EXPECT_EQ(*action->params.find("workspace_id"), JSON("a"));
    EXPECT_EQ(*action->params.find("insert_index"), JSON(4));
    EXPECT_FALSE(SpaceMove::action(&snapshot, "b", 2)); // already there
    EXPECT_FALSE(SpaceMove::action(&snapshot, "zz", 0));
    EXPECT_FALSE(SpaceMove::action(nullptr, "a", 0));
}
