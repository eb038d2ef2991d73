/*
 * Edits a MachineSnapshot in place so that it shows the effect of a pane, tab or space operation,
 * and works out identifiers for new entries from those present. Agents, tabs, layouts, workspaces
 * and the queue refer to one another by id, so one operation often has to touch several of them
 * and their counts. Removal cascades upward from removePane to removeTab to removeSpace when the
 * last member goes, while addSpace builds on addTab. Focus changes go through focusPane, which
 * also updates the layout and the space's active tab. Tabs and layouts may be absent.
 */
#include "core/overview/SnapshotEdits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/overview/PaneTree.hpp"
#include "core/overview/PanexID.hpp"
#include "core/panex/CellMath.hpp"

namespace tolvan::SnapshotEdits {
namespace {

// Asks for an editable entry only on a hit. The pointer refers into s.agents, so callers copy what
// they need before they add or erase agents.
PanexAgent* agentOf(MachineSnapshot& s, std::string_view pane) {
    const auto found = std::ranges::find(s.agents, pane, &PanexAgent::paneID);
    return found == s.agents.end() ? nullptr : &s.agents.edit(found);
}

PanexWorkspace* workspaceOf(MachineSnapshot& s, std::string_view space) {
    const auto found = std::ranges::find(s.workspaces, space, &PanexWorkspace::workspaceID);
    return found == s.workspaces.end() ? nullptr : &s.workspaces.edit(found);
}

PanexTab* tabOf(MachineSnapshot& s, std::string_view tab) {
    if (!s.tabs)
        return nullptr;
    const auto found = std::ranges::find(*s.tabs, tab, &PanexTab::tabID);
    return found == s.tabs->end() ? nullptr : &s.tabs->edit(found);
}

TabLayout* layoutOfTab(MachineSnapshot& s, std::string_view tab) {
    if (!s.layouts)
        return nullptr;
    const auto found = std::ranges::find(*s.layouts, tab, &TabLayout::tabID);
    return found == s.layouts->end() ? nullptr : &s.layouts->edit(found);
}

std::vector<std::string> tabsOfSpace(const MachineSnapshot& s, std::string_view space) {
    std::vector<std::string> out;
    if (s.tabs)
        for (const auto& tab : *s.tabs)
            if (tab.workspaceID == space)
                out.push_back(tab.tabID);
    return out;
}

// Workspace indices in number order; equal numbers keep their list order.
std::vector<std::size_t> numberOrder(const MachineSnapshot& s) {
    std::vector<std::size_t> order(s.workspaces.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::stable_sort(order, [&s](std::size_t a, std::size_t b) {
        return s.workspaces[a].number < s.workspaces[b].number;
    });
    return order;
}

// Attention items are tied to a pane through their card, so each removal has to drop those of the
// panes it takes away.
void dropQueueItems(MachineSnapshot& s, const std::vector<std::string>& panes) {
    s.queue.eraseIf([&panes](const AttentionItem& item) {
        return std::ranges::find(panes, item.card.paneID) != panes.end();
    });
}

// Rebuilds the tree with the leaf for source replaced by an even split that holds source first and
// the new pane second. Other splits keep their direction and ratio, and a tree without source
// comes back with the same shape.
PaneTree splitting(const PaneTree& tree, std::string_view source, const std::string& pane,
                   const std::string& direction) {
    if (tree.isLeaf())
        return tree.paneID() == source ? PaneTree::split(direction, 0.5, tree, PaneTree::leaf(pane))
                                       : tree;
    return PaneTree::split(tree.direction(), tree.ratio(),
                           splitting(tree.first(), source, pane, direction),
                           splitting(tree.second(), source, pane, direction));
}

} // namespace

// Describes a new pane as an unfocused shell of unknown status; addPane and addTab give it focus
// afterwards through focusPane, so that the other entries are updated too.
PanexAgent predictedPane(std::string pane, std::string space, std::string tab, std::string cwd) {
    PanexAgent agent;
    agent.paneID = std::move(pane);
    agent.workspaceID = std::move(space);
    agent.tabID = std::move(tab);
    agent.agent = "unknown";
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::unknown);
    agent.cwd = std::move(cwd);
    agent.focused = false;
    agent.revision = 0;
    agent.stateChangeSeq = 0;
    agent.shell = true;
    return agent;
}

std::optional<std::size_t> layoutIndex(const MachineSnapshot& s, std::string_view pane) {
    if (!s.layouts)
        return std::nullopt;
    for (std::size_t i = 0; i < s.layouts->size(); ++i)
        if (std::ranges::find((*s.layouts)[i].panes, pane, &PaneFrame::paneID) !=
            (*s.layouts)[i].panes.end())
            return i;
    return std::nullopt;
}

// Takes signed changes: a pane added to an existing tab passes 1 and 0, a removed one -1 and 0.
// Tab and space are looked up separately, so a missing one does not keep the other from being
// updated.
void count(MachineSnapshot& s, const std::optional<std::string>& tab, std::string_view space,
           std::int64_t panes, std::int64_t tabs) {
    if (tab)
        if (PanexTab* entry = tabOf(s, *tab))
            entry->paneCount = cells::add(entry->paneCount, panes);
    if (PanexWorkspace* workspace = workspaceOf(s, space)) {
        workspace->paneCount = cells::add(workspace->paneCount, panes);
        workspace->tabCount = cells::add(workspace->tabCount, tabs);
    }
}

void focusPane(MachineSnapshot& s, std::string_view pane) {
    const PanexAgent* entry = agentOf(s, pane);
    if (!entry)
        return;
    const std::string tab = entry->tabID;
    // Sets the flag on the chosen pane and clears it on the others, editing only entries whose
    // flag really changes.
    for (std::size_t i = 0; i < s.agents.size(); ++i)
        if (s.agents[i].focused != (s.agents[i].paneID == pane))
            s.agents.edit(i).focused = s.agents[i].paneID == pane;
    // Other layouts keep their own focusedPaneID, which focusTab later uses to return to that
    // pane.
    if (const auto index = layoutIndex(s, pane))
        s.layouts->edit(*index).focusedPaneID = std::string(pane);
    showTab(s, tab);
}

void zoomPane(MachineSnapshot& s, std::string_view pane, bool zoomed) {
    const PanexAgent* entry = agentOf(s, pane);
    if (!entry)
        return;
    const std::string tab = entry->tabID;
    // Focus comes first, so the layout already names this pane as focused when the zoom flag is
    // set. It moves even when zoomed is false.
    focusPane(s, pane);
    setZoom(s, tab, zoomed);
}

void setZoom(MachineSnapshot& s, std::string_view tab, bool zoomed) {
    if (TabLayout* layout = layoutOfTab(s, tab))
        layout->zoomed = zoomed;
}

std::optional<std::string> neighbor(const MachineSnapshot& s, std::string_view pane,
                                    std::string_view direction) {
    const auto index = layoutIndex(s, pane);
    if (!index)
        return std::nullopt;
    const bool horizontal = direction == "left" || direction == "right";
    if (!horizontal && direction != "up" && direction != "down")
        return std::nullopt;
    const TabLayout& layout = (*s.layouts)[*index];
    // The find cannot miss, since layoutIndex chose this layout for holding the pane.
    const CellRect f = std::ranges::find(layout.panes, pane, &PaneFrame::paneID)->rect;
    using cells::add, cells::subtract;
    const PaneFrame* best = nullptr;
    std::int64_t bestOverlap = 0;
    for (const auto& frame : layout.panes) {
        if (frame.paneID == pane)
            continue;
        const CellRect& p = frame.rect;
        std::int64_t gap = 0;
        // The sign of a space between panes depends on the direction, so the test below allows one
        // cell either way: a pane at x 41 whose left neighbour has x 0 and width 40 gives -1 and
        // still counts as touching.
        if (direction == "left")
            gap = subtract(add(p.x, p.width), f.x);
        else if (direction == "right")
            gap = subtract(p.x, add(f.x, f.width));
        else if (direction == "up")
            gap = subtract(add(p.y, p.height), f.y);
        else
            gap = subtract(p.y, add(f.y, f.height));
        const std::int64_t overlap =
            horizontal
                ? subtract(std::min(add(p.y, p.height), add(f.y, f.height)), std::max(p.y, f.y))
                : subtract(std::min(add(p.x, p.width), add(f.x, f.width)), std::max(p.x, f.x));
        if (gap < -1 || gap > 1 || overlap <= 0)
            continue;
        // Among touching panes the longest shared edge decides, and the first listed wins a tie.
        if (!best || overlap > bestOverlap) {
            best = &frame;
            bestOverlap = overlap;
        }
    }
    if (!best)
        return std::nullopt;
    return best->paneID;
}

std::optional<std::string> swapPane(MachineSnapshot& s, std::string_view pane,
                                    std::string_view direction) {
    auto other = neighbor(s, pane, direction);
    if (other)
        swapPanes(s, pane, *other);
    return other;
}

void swapPanes(MachineSnapshot& s, std::string_view first, std::string_view second) {
    const auto index = layoutIndex(s, first);
    if (!index)
        return;
    TabLayout& layout = s.layouts->edit(*index);
    // The first pane is known to be here from layoutIndex; the second may belong to another
    // layout, and then nothing is swapped.
    const auto a = std::ranges::find(layout.panes, first, &PaneFrame::paneID);
    const auto b = std::ranges::find(layout.panes, second, &PaneFrame::paneID);
    if (b == layout.panes.end())
        return;
    // Only the rectangles trade places; splits and list order stay, and the first pane takes focus
    // at its new position.
    std::swap(a->rect, b->rect);
    focusPane(s, first);
}

void setSplit(MachineSnapshot& s, std::string_view tab, std::string_view split, double ratio) {
    TabLayout* layout = layoutOfTab(s, tab);
    if (!layout || !layout->splits)
        return;
    const auto found = std::ranges::find(*layout->splits, split, &LayoutSplit::id);
    // Changes of 0.002 or less are ignored, so going from 0.5 to 0.501 does nothing. The negated
    // test also turns away NaN, for which the comparison is false.
    if (found == layout->splits->end() || !(std::abs(found->ratio - ratio) > 0.002))
        return;
    *layout = layout->settingSplit(std::string(split), ratio);
}

// Goes one past the highest readable number among the space's panes, so gaps are not refilled: 1
// and 4 lead to 5. Identifiers without a readable number are skipped, and a space with none starts
// at 1.
std::string nextPaneID(const MachineSnapshot& s, std::string_view space) {
    std::int64_t highest = 0;
    for (const auto& agent : s.agents)
        if (agent.workspaceID == space)
            if (const auto n = PanexID::number(agent.paneID))
                highest = std::max(highest, *n);
    return std::string(space) + ":p" + PanexID::text(cells::add(highest, 1));
}

void addPane(MachineSnapshot& s, const std::string& pane, std::string_view splitting_,
             const std::string& direction, bool focus) {
    const PanexAgent* source = agentOf(s, splitting_);
    if (!source)
        return;
    const auto index = layoutIndex(s, splitting_);
    if (!index)
        return;
    TabLayout& layout = s.layouts->edit(*index);
    // A layout that gives no tree ends the edit before any pane, agent or count has changed.
    const auto tree = PaneTree::fromLayout(layout);
    if (!tree)
        return;
    auto laid = splitting(*tree, splitting_, pane, direction).laidOut(layout.area);
    layout.panes = std::move(laid.panes);
    layout.splits = std::move(laid.splits);
    // Copied before push_back adds to the list that source points into.
    const std::string space = source->workspaceID, tab = source->tabID;
    s.agents.push_back(predictedPane(pane, space, tab, source->cwd));
    count(s, tab, space, 1, 0);
    // Comes last because focusPane looks for the agent and the layout frame just added.
    if (focus)
        focusPane(s, pane);
}

void removePane(MachineSnapshot& s, std::string_view pane) {
    const PanexAgent* found = agentOf(s, pane);
    if (!found)
        return;
    // A full copy, as the entry is erased below while its tab, space and focus are still needed.
    const PanexAgent removed = *found;
    // The last pane takes its listed tab with it. removeTab then sees to the counts and the queue
    // itself, so this returns at once to avoid counting the pane twice.
    if (tabOf(s, removed.tabID) && std::ranges::none_of(s.agents, [&](const PanexAgent& agent) {
            return agent.tabID == removed.tabID && agent.paneID != pane;
        })) {
        removeTab(s, removed.tabID);
        return;
    }
    s.agents.eraseIf([&](const PanexAgent& agent) { return agent.paneID == pane; });
    dropQueueItems(s, {std::string(pane)});
    count(s, removed.tabID, removed.workspaceID, -1, 0);
    const auto index = layoutIndex(s, pane);
    if (!index)
        return;
    TabLayout& layout = s.layouts->edit(*index);
    // Stays empty when the layout gives no tree; the frame is then erased from the list directly.
    std::optional<PaneTree> rest;
    if (const auto tree = PaneTree::fromLayout(layout))
        rest = tree->removing(pane);
    if (rest) {
        auto laid = rest->laidOut(layout.area);
        layout.panes = std::move(laid.panes);
        layout.splits = std::move(laid.splits);
    } else {
        std::erase_if(layout.panes, [&](const PaneFrame& frame) { return frame.paneID == pane; });
    }
    if (layout.focusedPaneID == pane)
        layout.focusedPaneID = layout.panes.empty()
                                   ? std::nullopt
                                   : std::optional<std::string>(layout.panes.front().paneID);
    // The snapshot's focus moves on only if the removed pane had it; a tab in the background just
    // gets a new focusedPaneID.
    if (removed.focused && layout.focusedPaneID)
        focusPane(s, *layout.focusedPaneID);
}

void renamePane(MachineSnapshot& s, std::string_view pane, const std::string& name) {
    if (PanexAgent* agent = agentOf(s, pane))
        agent->name = name;
}

// Makes the tab its space's active one without touching pane focus. The layout serves as a second
// source for the space when the tab is not listed.
void showTab(MachineSnapshot& s, std::string_view tab) {
    std::optional<std::string> space;
    if (const PanexTab* entry = tabOf(s, tab))
        space = entry->workspaceID;
    else if (const TabLayout* layout = layoutOfTab(s, tab))
        space = layout->workspaceID;
    if (!space)
        return;
    if (PanexWorkspace* workspace = workspaceOf(s, *space))
        workspace->activeTabID = std::string(tab);
}

void focusTab(MachineSnapshot& s, std::string_view tab) {
    if (const TabLayout* layout = layoutOfTab(s, tab)) {
        // Goes back to the pane the layout has as focused, else to its first pane. A tab with no
        // layout or no panes is only made active.
        std::optional<std::string> pane = layout->focusedPaneID;
        if (!pane && !layout->panes.empty())
            pane = layout->panes.front().paneID;
        if (pane) {
            focusPane(s, *pane);
            return;
        }
    }
    showTab(s, tab);
}

// Call after the tabs have changed, with old holding the space's tab ids from before. A label
// equal to the tab's former position counts as automatic and follows the new position; others are
// kept. With labels 1, build and 3, removing the first tab leaves build and 2.
void relabelTabs(MachineSnapshot& s, std::string_view space, const std::vector<std::string>& old) {
    if (!s.tabs)
        return;
    std::size_t i = 0;
    for (std::size_t t = 0; t < s.tabs->size(); ++t) {
        const PanexTab& tab = (*s.tabs)[t];
        if (tab.workspaceID != space)
            continue;
        const auto at = std::ranges::find(old, tab.tabID);
        if (at != old.end() && tab.label == std::to_string(at - old.begin() + 1))
            s.tabs->edit(t).label = std::to_string(i + 1);
        ++i;
    }
}

void removeTab(MachineSnapshot& s, std::string_view tab) {
    std::vector<std::string> panes;
    bool hadFocus = false;
    std::optional<std::string> space;
    // Gathered before anything is erased, since the panes and their focus cannot be found
    // afterwards.
    for (const auto& agent : s.agents)
        if (agent.tabID == tab) {
            panes.push_back(agent.paneID);
            hadFocus = hadFocus || agent.focused;
            if (!space)
                space = agent.workspaceID;
        }
    if (const PanexTab* entry = tabOf(s, tab))
        space = entry->workspaceID;
    // The order before the removal, needed both for relabelling and for choosing the next tab.
    const std::vector<std::string> spaceTabs =
        space ? tabsOfSpace(s, *space) : std::vector<std::string>{};
    // A space does not outlive its last tab.
    if (space && spaceTabs.size() == 1 && spaceTabs.front() == tab) {
        removeSpace(s, *space);
        return;
    }
    if (s.tabs)
        s.tabs->eraseIf([&](const PanexTab& t) { return t.tabID == tab; });
    if (s.layouts)
        s.layouts->eraseIf([&](const TabLayout& l) { return l.tabID == tab; });
    s.agents.eraseIf([&](const PanexAgent& a) { return a.tabID == tab; });
    dropQueueItems(s, panes);
    if (!space)
        return;
    PanexWorkspace* workspace = workspaceOf(s, *space);
    if (workspace) {
        // Subtracts the agents found in the tab, not the tab's own paneCount.
        workspace->paneCount =
            cells::subtract(workspace->paneCount, static_cast<std::int64_t>(panes.size()));
        workspace->tabCount = cells::subtract(workspace->tabCount, 1);
    }
    relabelTabs(s, *space, spaceTabs);
    const auto at = std::ranges::find(spaceTabs, tab);
    if (at == spaceTabs.end())
        return;
    std::vector<std::string> remaining = spaceTabs;
    const auto k = static_cast<std::size_t>(at - spaceTabs.begin());
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
    workspace = workspaceOf(s, *space);
    if (remaining.empty() || !workspace || workspace->activeTabID != tab)
        return;
    // Picks the tab before the removed one, or the following one when the first was removed: index
    // 2 gives 1, index 1 gives 0, and index 0 gives 0 in the shortened list.
    const std::string next = remaining[std::max<std::size_t>(k, 1) - 1];
    if (hadFocus)
        focusTab(s, next);
    else
        showTab(s, next);
}

void removeSpace(MachineSnapshot& s, std::string_view space) {
    // The order by number before the removal, since the place of the removed space decides which
    // one gets focus.
    std::vector<std::string> order;
    for (const std::size_t i : numberOrder(s))
        order.push_back(s.workspaces[i].workspaceID);
    std::vector<std::string> panes;
    bool hadFocus = false;
    for (const auto& agent : s.agents)
        if (agent.workspaceID == space) {
            panes.push_back(agent.paneID);
            hadFocus = hadFocus || agent.focused;
        }
    s.workspaces.eraseIf([&](const PanexWorkspace& w) { return w.workspaceID == space; });
    if (s.tabs)
        s.tabs->eraseIf([&](const PanexTab& t) { return t.workspaceID == space; });
    if (s.layouts)
        s.layouts->eraseIf([&](const TabLayout& l) { return l.workspaceID == space; });
    s.agents.eraseIf([&](const PanexAgent& a) { return a.workspaceID == space; });
    dropQueueItems(s, panes);

    const auto at = std::ranges::find(order, space);
    std::vector<std::string> remaining = order;
    std::erase(remaining, std::string(space));
    // Closes the gap, so the numbers run from 1 again.
    for (std::size_t k = 0; k < remaining.size(); ++k)
        if (PanexWorkspace* workspace = workspaceOf(s, remaining[k]))
            workspace->number = static_cast<std::int64_t>(k + 1);
    if (!hadFocus || at == order.end() || remaining.empty())
        return;
    const auto k = static_cast<std::size_t>(at - order.begin());
    // The space that moves up into the freed place gets focus, or else the new last one: of three,
    // removing index 1 picks the old third and removing index 2 picks the old second.
    const PanexWorkspace* target = workspaceOf(s, remaining[std::min(k, remaining.size() - 1)]);
    // A copy, because the id lives in the workspace that focusTab may go on to edit.
    if (target && target->activeTabID)
        focusTab(s, std::string(*target->activeTabID));
}

void renameTab(MachineSnapshot& s, std::string_view tab, const std::string& label) {
    if (PanexTab* entry = tabOf(s, tab))
        entry->label = label;
}

void renameSpace(MachineSnapshot& s, std::string_view space, const std::string& label) {
    if (PanexWorkspace* workspace = workspaceOf(s, space))
        workspace->label = label;
}

void moveTab(MachineSnapshot& s, std::string_view tab, std::int64_t to) {
    const PanexTab* entry = tabOf(s, tab);
    if (!entry)
        return;
    const std::string space = entry->workspaceID;
    // The list holds the tabs of several spaces, so the slots of this space are remembered and
    // only those are rewritten.
    std::vector<std::size_t> positions;
    std::vector<PanexTab> mine;
    for (std::size_t i = 0; i < s.tabs->size(); ++i)
        if ((*s.tabs)[i].workspaceID == space) {
            positions.push_back(i);
            mine.push_back((*s.tabs)[i]);
        }
    const std::vector<std::string> old = tabsOfSpace(s, space);
    if (to < 0 || to >= static_cast<std::int64_t>(mine.size()))
        return;
    const auto j = static_cast<std::ptrdiff_t>(std::ranges::find(old, tab) - old.begin());
    PanexTab moving = mine[static_cast<std::size_t>(j)];
    mine.erase(mine.begin() + j);
    // The zero-based index applies to the list with the tab already taken out: moving t1 to 2 in
    // t1, t2, t3 gives t2, t3, t1.
    mine.insert(mine.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    for (std::size_t i = 0; i < positions.size(); ++i)
        s.tabs->set(positions[i], std::move(mine[i]));
    relabelTabs(s, space, old);
}

void moveSpace(MachineSnapshot& s, std::string_view space, std::int64_t to) {
    std::vector<std::size_t> order = numberOrder(s);
    const auto at = std::ranges::find_if(
        order, [&](std::size_t i) { return s.workspaces[i].workspaceID == space; });
    if (at == order.end() || to < 0 || to >= static_cast<std::int64_t>(order.size()))
        return;
    const std::size_t moving = *at;
    order.erase(at);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), moving);
    // Only the numbers change; the workspace list keeps its order, which is why numberOrder has to
    // sort.
    for (std::size_t k = 0; k < order.size(); ++k)
        s.workspaces.edit(order[k]).number = static_cast<std::int64_t>(k + 1);
}

std::int64_t nextTabNumber(const MachineSnapshot& s, std::string_view space) {
    std::int64_t highest = 0;
    for (const auto& tab : tabsOfSpace(s, space))
        if (const auto n = PanexID::number(tab))
            highest = std::max(highest, *n);
    return cells::add(highest, 1);
}

void addTab(MachineSnapshot& s, const std::string& tab, const std::string& pane,
            std::int64_t number, const std::string& space, bool focus) {
    // This check also lets the workspace lookup further down go without a null test.
    if (!s.tabs || !workspaceOf(s, space))
        return;
    // The area comes from a layout in the same space if there is one, then from the first layout,
    // then from this fixed default.
    CellRect area{0, 0, 120, 40};
    if (s.layouts && !s.layouts->empty()) {
        area = s.layouts->front().area;
        for (const auto& layout : *s.layouts)
            if (layout.workspaceID == space) {
                area = layout.area;
                break;
            }
    }
    // Taken from the pane focused now, before focus can move to the new one; stays empty when none
    // is focused.
    std::string cwd;
    for (const auto& agent : s.agents)
        if (agent.focused) {
            cwd = agent.cwd;
            break;
        }
    // Puts the tab right after the last one of its space, or at the end of the list if the space
    // has none.
    std::size_t insertAt = s.tabs->size();
    std::size_t existing = 0;
    for (std::size_t i = 0; i < s.tabs->size(); ++i)
        if ((*s.tabs)[i].workspaceID == space) {
            insertAt = i + 1;
            ++existing;
        }
    PanexTab entry;
    entry.tabID = tab;
    entry.workspaceID = space;
    entry.number = number;
    // The label is the position within the space, so relabelTabs treats it as automatic; number
    // comes from the caller and may differ.
    entry.label = std::to_string(existing + 1);
    entry.status = panex::AgentStatus(panex::AgentStatus::Case::unknown);
    entry.paneCount = 1;
    s.tabs->insert(s.tabs->begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    if (s.layouts) {
        TabLayout layout;
        layout.tabID = tab;
        layout.workspaceID = space;
        layout.zoomed = false;
        layout.focusedPaneID = pane;
        layout.area = area;
        layout.panes = {{pane, area}};
        layout.splits = std::vector<LayoutSplit>{};
        s.layouts->push_back(std::move(layout));
    }
    s.agents.push_back(predictedPane(pane, space, tab, cwd));
    PanexWorkspace* workspace = workspaceOf(s, space);
    workspace->tabCount = cells::add(workspace->tabCount, 1);
    workspace->paneCount = cells::add(workspace->paneCount, 1);
    // Without focus, the new tab becomes active only in a space that has no active tab yet.
    if (focus)
        focusPane(s, pane);
    else if (!workspace->activeTabID)
        showTab(s, tab);
}

std::string nextSpaceID(const MachineSnapshot& s) {
    std::int64_t highest = 0;
    for (const auto& workspace : s.workspaces)
        if (const auto n = PanexID::number(workspace.workspaceID))
            highest = std::max(highest, *n);
    return "w" + PanexID::text(cells::add(highest, 1));
}

void addSpace(MachineSnapshot& s, const std::string& space, const std::string& label, bool focus) {
    // Stops early, since addTab does nothing without a tab list and the new space would be left
    // with no tab.
    if (!s.tabs)
        return;
    PanexWorkspace workspace;
    workspace.workspaceID = space;
    workspace.number = static_cast<std::int64_t>(s.workspaces.size()) + 1;
    workspace.label = label;
    workspace.status = panex::AgentStatus(panex::AgentStatus::Case::unknown);
    // Has to be in the list before addTab runs, which looks the space up.
    s.workspaces.push_back(std::move(workspace));
    addTab(s, space + ":t1", space + ":p1", 1, space, focus);
}

} // namespace tolvan::SnapshotEdits
