/*
 * Checks edits that change a MachineSnapshot in place: focusing, zooming, swapping, resizing,
 * adding, removing and moving panes, tabs and spaces. The same facts are held in several places,
 * in agents, tabs, layouts, space counters and the attention queue, so a test makes one edit and
 * then looks at the other places for agreement. Tests start from a fresh fixture() and often
 * assign it anew so that one edit does not colour the next. Comparing a whole snapshot with an
 * untouched one shows that an edit was refused outright.
 */
#include "core/overview/SnapshotEdits.hpp"

#include <gtest/gtest.h>

#include "core/overview/PanexID.hpp"

namespace tolvan {
namespace {

namespace E = SnapshotEdits;

// Built with predictedPane() so that fixture entries have the same form as those made by the
// edits. The shared "/src" is also what added panes are expected to carry.
PanexAgent agent(std::string pane, std::string space, std::string tab, bool focused = false) {
    PanexAgent a = E::predictedPane(std::move(pane), std::move(space), std::move(tab), "/src");
    a.focused = focused;
    return a;
}

PanexTab tab(std::string id, std::string space, std::string label, std::int64_t panes) {
    PanexTab t;
    t.tabID = std::move(id);
    t.workspaceID = std::move(space);
    t.label = std::move(label);
    t.paneCount = panes;
    return t;
}

// The tab and pane counts are given by hand, not derived, so they must agree with the lists in the
// fixture or the counter checks mean nothing.
PanexWorkspace space(std::string id, std::int64_t number, std::int64_t tabs, std::int64_t panes,
                     std::optional<std::string> active) {
    PanexWorkspace w;
    w.workspaceID = std::move(id);
    w.number = number;
    w.tabCount = tabs;
    w.paneCount = panes;
    w.activeTabID = std::move(active);
    return w;
}

// One pane fills the area, so the split list is present but empty.
TabLayout single(std::string tabID, std::string spaceID, std::string pane) {
    TabLayout l;
    l.tabID = std::move(tabID);
    l.workspaceID = std::move(spaceID);
    l.area = {0, 0, 100, 40};
    l.focusedPaneID = pane;
    l.panes = {{pane, {0, 0, 100, 40}}};
    l.splits = std::vector<LayoutSplit>{};
    return l;
}

AttentionItem item(std::string pane) {
    AttentionItem i;
    i.card.paneID = std::move(pane);
    return i;
}

// Space w1: tab w1:t1 with w1:p1 (left, focused) beside w1:p2, tabs w1:t2 (w1:p3) and w1:t3
// (w1:p4). Space w2: tab w2:t1 with w2:p1.
MachineSnapshot fixture() {
    MachineSnapshot s;
    s.machine = "m";
    s.workspaces = {space("w1", 1, 3, 4, "w1:t1"), space("w2", 2, 1, 1, "w2:t1")};
    s.agents = {agent("w1:p1", "w1", "w1:t1", true), agent("w1:p2", "w1", "w1:t1"),
                agent("w1:p3", "w1", "w1:t2"), agent("w1:p4", "w1", "w1:t3"),
                agent("w2:p1", "w2", "w2:t1")};
    // Holds entries from two tabs of w1 and one from w2, so the tests can see which ones go when a
    // pane or a space is removed.
    s.queue = {item("w1:p2"), item("w1:p3"), item("w2:p1")};
    s.tabs = std::vector<PanexTab>{tab("w1:t1", "w1", "1", 2), tab("w1:t2", "w1", "2", 1),
                                   tab("w1:t3", "w1", "3", 1), tab("w2:t1", "w2", "1", 1)};
    TabLayout first = single("w1:t1", "w1", "w1:p1");
    first.panes = {{"w1:p1", {0, 0, 50, 40}}, {"w1:p2", {51, 0, 49, 40}}};
    first.splits = std::vector<LayoutSplit>{{"s", "right", 0.5, {0, 0, 100, 40}}};
    // The two frames must meet at column 50. A gap of two columns already ends the neighbourhood,
    // as the neighbour test shows.
    first.panes[1].rect = {50, 0, 50, 40};
    s.layouts =
        std::vector<TabLayout>{first, single("w1:t2", "w1", "w1:p3"),
                               single("w1:t3", "w1", "w1:p4"), single("w2:t1", "w2", "w2:p1")};
    return s;
}

// Lists each focused pane and not just the first, so comparing with a one-element list also
// catches a second focus left behind.
std::vector<std::string> focused(const MachineSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& a : s.agents)
        if (a.focused)
            out.push_back(a.paneID);
    return out;
}

// Numbers are written in base 32 with digits and capital letters: 10 is "A", 32 is "10", and "1A"
// is 1 * 32 + 10 = 42.
TEST(PanexID, TextAndNumber) {
    EXPECT_EQ(PanexID::text(0), "0");
    EXPECT_EQ(PanexID::text(10), "A");
    EXPECT_EQ(PanexID::text(32), "10");
    struct Case {
        const char* id;
        std::optional<std::int64_t> number;
    };
    for (const Case c : {Case{"w3", 3}, Case{"w1:p1A", 42}, Case{"w1:p1a", std::nullopt},
                         Case{"w1:t", std::nullopt}, Case{":p3", 3}, Case{"p7", 7},
                         Case{"w1:pI", std::nullopt}, Case{"shell", std::nullopt},
                         Case{"", std::nullopt}, Case{"wZZZZZZZZZZZZZZZZ", std::nullopt}})
        EXPECT_EQ(PanexID::number(c.id), c.number) << c.id;
}

TEST(SnapshotEdits, FocusAndZoom) {
    MachineSnapshot s = fixture();
    // The focus leaves w1:p1 in the other space, so exactly one pane stays focused.
    E::focusPane(s, "w2:p1");
    EXPECT_EQ(focused(s), std::vector<std::string>{"w2:p1"});
    EXPECT_EQ(s.workspaces[1].activeTabID, "w2:t1");

    MachineSnapshot untouched = fixture();
    untouched.agents.pop_back(); // w2:p1 is in a layout but has no entry
    const MachineSnapshot before = untouched;
    E::focusPane(untouched, "w2:p1");
    EXPECT_EQ(untouched, before);

    // Zooming also brings the pane forward: its tab becomes the active one of w1, and the focus
    // moves over from w2.
    E::zoomPane(s, "w1:p3", true);
    EXPECT_TRUE((*s.layouts)[1].zoomed);
    EXPECT_EQ(s.workspaces[0].activeTabID, "w1:t2");
    EXPECT_EQ(focused(s), std::vector<std::string>{"w1:p3"});
}

TEST(SnapshotEdits, NeighboursAndSwaps) {
    MachineSnapshot s = fixture();
    EXPECT_EQ(E::neighbor(s, "w1:p1", "right"), "w1:p2");
    // Directions match by exact spelling, so the capital letter is enough to find nothing.
    EXPECT_EQ(E::neighbor(s, "w1:p1", "Left"), std::nullopt);
    EXPECT_EQ(E::neighbor(s, "w1:p1", "north"), std::nullopt);
    (*s.layouts)[0].panes[1].rect.x = 52; // two cells apart
    EXPECT_EQ(E::neighbor(s, "w1:p1", "right"), std::nullopt);

    s = fixture();
    E::swapPanes(s, "w1:p1", "w1:p3"); // different tabs
    EXPECT_EQ(s, fixture());
    E::focusPane(s, "w2:p1");
    // The pane named first takes the focus, even though it was in another space before the swap.
    E::swapPanes(s, "w1:p2", "w1:p1");
    // The rectangles change hands while the list keeps its order, so entry 1 is still w1:p2, now
    // on the left.
    EXPECT_EQ((*s.layouts)[0].panes[1].rect, (CellRect{0, 0, 50, 40}));
    EXPECT_EQ(focused(s), std::vector<std::string>{"w1:p2"});
    // Finds the neighbour, swaps with it and returns it. After the first swap w1:p1 lies on the
    // right, so this puts both back.
    EXPECT_EQ(E::swapPane(s, "w1:p2", "right"), "w1:p1");
    EXPECT_EQ((*s.layouts)[0].panes[1].rect, (CellRect{50, 0, 50, 40}));
}

TEST(SnapshotEdits, SetSplitNeedsARealChange) {
    MachineSnapshot s = fixture();
    // A difference of 0.0015 counts as no change and leaves the snapshot equal to a fresh one. The
    // step to 0.6 is applied and makes the left pane 60 of 100 columns wide.
    E::setSplit(s, "w1:t1", "s", 0.5015);
    EXPECT_EQ(s, fixture());
    E::setSplit(s, "w1:t1", "s", 0.6);
    EXPECT_DOUBLE_EQ((*s.layouts)[0].splits->front().ratio, 0.6);
    EXPECT_EQ((*s.layouts)[0].panes[0].rect.width, 60);
}

TEST(SnapshotEdits, AddAndRemovePanes) {
    MachineSnapshot s = fixture();
    // w1 has panes up to p4, so p5 is next; a space with no panes starts at p1.
    EXPECT_EQ(E::nextPaneID(s, "w1"), "w1:p5");
    EXPECT_EQ(E::nextPaneID(s, "w9"), "w9:p1");
    (*s.layouts)[0].zoomed = true;
    // The last argument says not to take the focus, so the tab keeps both its zoom and its focused
    // pane.
    E::addPane(s, "w1:p5", "w1:p2", "down", false);
    EXPECT_EQ(s.agents.back(), E::predictedPane("w1:p5", "w1", "w1:t1", "/src"));
    EXPECT_TRUE((*s.layouts)[0].zoomed);
    EXPECT_EQ((*s.layouts)[0].focusedPaneID, "w1:p1");
    // w1:p2 was 40 rows high at column 50, and the new pane gets the lower half, rows 20 to 39.
    EXPECT_EQ((*s.layouts)[0].panes.back(), (PaneFrame{"w1:p5", {50, 20, 50, 20}}));
    // Tab and space keep separate counts, so both must grow: 2 to 3 here and 4 to 5 for the space.
    EXPECT_EQ((*s.tabs)[0].paneCount, 3);
    EXPECT_EQ(s.workspaces[0].paneCount, 5);

    MachineSnapshot bare = fixture();
    bare.layouts.reset();
    const MachineSnapshot before = bare;
    // Without layouts there is no frame to split, so nothing is changed, not even the agent list.
    E::addPane(bare, "w1:p5", "w1:p2", "down", false);
    EXPECT_EQ(bare, before);

    // Removing the focused pane moves both focuses to the first pane of the rebuilt layout.
    s = fixture();
    E::removePane(s, "w1:p1");
    // The remaining pane grows into the whole area of the tab.
    EXPECT_EQ((*s.layouts)[0].panes, (std::vector<PaneFrame>{{"w1:p2", {0, 0, 100, 40}}}));
    EXPECT_EQ((*s.layouts)[0].focusedPaneID, "w1:p2");
    EXPECT_EQ(focused(s), std::vector<std::string>{"w1:p2"});
    EXPECT_EQ(s.workspaces[0].paneCount, 3);

    // A layout that does not read as a tree keeps its other frames as they were.
    s = fixture();
    (*s.layouts)[0].splits->clear();
    // With its split gone, the layout of two panes cannot be read as a tree, so w1:p1 stays 50
    // columns wide. The removed pane still leaves the queue.
    E::removePane(s, "w1:p2");
    EXPECT_EQ((*s.layouts)[0].panes, (std::vector<PaneFrame>{{"w1:p1", {0, 0, 50, 40}}}));
    ASSERT_EQ(s.queue.size(), 2U);
    EXPECT_EQ(s.queue[0].card.paneID, "w1:p3");
    EXPECT_EQ(s.queue[1].card.paneID, "w2:p1");
}

TEST(SnapshotEdits, RemovingTheLastPaneOrTabRemovesTabAndSpace) {
    MachineSnapshot s = fixture();
    // The removal cascades: the last pane takes its tab, its layout, its queue entry and the space
    // w2 with it.
    E::removePane(s, "w2:p1");
    ASSERT_EQ(s.workspaces.size(), 1U);
    EXPECT_EQ(s.tabs->size(), 3U);
    EXPECT_EQ(s.layouts->size(), 3U);
    EXPECT_EQ(s.queue.size(), 2U);

    // Closing the active first tab shows the next; holding the focus, it focuses it.
    s = fixture();
    E::removeTab(s, "w1:t1");
    EXPECT_EQ(s.workspaces[0].activeTabID, "w1:t2");
    EXPECT_EQ(focused(s), std::vector<std::string>{"w1:p3"});
    // Labels that just repeat the tab's position are renumbered, so the former second and third
    // tabs become "1" and "2".
    EXPECT_EQ((*s.tabs)[0].label, "1");
    EXPECT_EQ((*s.tabs)[1].label, "2");
    EXPECT_EQ(s.workspaces[0].tabCount, 2);
    EXPECT_EQ(s.workspaces[0].paneCount, 2);

    s = fixture();
    s.workspaces[0].activeTabID = "w1:t3";
    (*s.tabs)[0].label = "main";
    // No tab follows the last one, so the tab before it becomes active. The label "main" is a
    // given name and survives the renumbering.
    E::removeTab(s, "w1:t3");
    EXPECT_EQ(s.workspaces[0].activeTabID, "w1:t2");
    EXPECT_EQ((*s.tabs)[0].label, "main");

    s = fixture();
    // The active tab stays, but the third tab moves up and is relabelled "2".
    E::removeTab(s, "w1:t2"); // not the active tab
    EXPECT_EQ(s.workspaces[0].activeTabID, "w1:t1");
    EXPECT_EQ((*s.tabs)[1].label, "2");
}

TEST(SnapshotEdits, RemovingAFocusedSpaceFocusesTheNext) {
    MachineSnapshot s = fixture();
    // The numbers 3 and 7 leave gaps on purpose for the check: after the removal the spaces must
    // count 1, 2 again.
    s.workspaces.push_back(space("w3", 7, 0, 0, std::nullopt));
    s.workspaces[1].number = 3;
    E::removeSpace(s, "w1");
    EXPECT_EQ(s.workspaces[0].number, 1);
    EXPECT_EQ(s.workspaces[1].number, 2);
    EXPECT_EQ(focused(s), std::vector<std::string>{"w2:p1"});
    EXPECT_EQ(s.queue.size(), 1U);
}

TEST(SnapshotEdits, MovingTabsAndSpaces) {
    MachineSnapshot s = fixture();
    // The position counts within the space. Three tabs have positions 0 to 2, so 3 is refused and
    // not trimmed to the end.
    E::moveTab(s, "w1:t1", 3);
    EXPECT_EQ(s, fixture());
    // The order becomes t2, t3, t1 with labels 1, 2, 3, while the tab of w2 keeps its place in the
    // shared list.
    E::moveTab(s, "w1:t1", 2);
    EXPECT_EQ((*s.tabs)[0].tabID, "w1:t2");
    EXPECT_EQ((*s.tabs)[2].tabID, "w1:t1");
    EXPECT_EQ((*s.tabs)[2].label, "3");
    EXPECT_EQ((*s.tabs)[0].label, "1");
    EXPECT_EQ((*s.tabs)[3].tabID, "w2:t1");

    s.workspaces.push_back(space("w3", 7, 0, 0, std::nullopt));
    s.workspaces[1].number = 3;
    // Moving a space changes its number and not its place in the list: w3 stays last but gets 1,
    // and w1 and w2 shift to 2 and 3.
    E::moveSpace(s, "w3", 0);
    EXPECT_EQ(s.workspaces[2].workspaceID, "w3");
    EXPECT_EQ(s.workspaces[2].number, 1);
    EXPECT_EQ(s.workspaces[0].number, 2);
    EXPECT_EQ(s.workspaces[1].number, 3);
}

TEST(SnapshotEdits, AddingTabsAndSpaces) {
    MachineSnapshot s = fixture();
    (*s.tabs)[1].tabID = "w1:t5";
    // One above the highest number in use, 5, and not one above the count of three tabs, which
    // would give 4 and could clash later.
    EXPECT_EQ(E::nextTabNumber(s, "w1"), 6);
    s = fixture();
    s.workspaces.push_back(space("w9", 3, 0, 0, std::nullopt));
    // Identifiers count in the same base 32, so 10 follows w9 as "A".
    EXPECT_EQ(E::nextSpaceID(s), "wA");

    s = fixture();
    s.layouts.reset();
    // Unlike addPane(), this goes ahead without layouts and leaves them unset. The false at the
    // end keeps the active tab of w2.
    E::addTab(s, "w2:t2", "w2:p2", 2, "w2", false);
    EXPECT_EQ(s.tabs->back().tabID, "w2:t2");
    EXPECT_EQ(s.tabs->back().label, "2");
    EXPECT_FALSE(s.layouts);
    EXPECT_EQ(s.agents.back(), E::predictedPane("w2:p2", "w2", "w2:t2", "/src"));
    EXPECT_EQ(s.workspaces[1].activeTabID, "w2:t1");

    s = fixture();
    s.tabs.reset();
    const MachineSnapshot before = s;
    // Without a tab list the whole edit is refused, so no space is left without its tab.
    E::addSpace(s, "w3", "~", false);
    EXPECT_EQ(s, before);

    s = fixture();
    (*s.layouts)[0].area = {0, 0, 90, 30};
    E::addSpace(s, "w3", "~", false);
    EXPECT_EQ(s.workspaces.back().number, 3);
    EXPECT_EQ(s.workspaces.back().activeTabID, "w3:t1");
    EXPECT_EQ(s.workspaces.back().tabCount, 1);
    EXPECT_EQ(s.layouts->back().area, (CellRect{0, 0, 90, 30}));
    EXPECT_EQ(s.agents.back().paneID, "w3:p1");
}

} // namespace
} // namespace tolvan
