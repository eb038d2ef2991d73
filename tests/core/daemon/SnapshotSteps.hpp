/*
 * Builds a made-up fleet and the ordered changes that the encoder and reader tests run through. A
 * test takes a fleet, asks for the steps made for it and applies each one to the same snapshot, so
 * a change sees the result of those before it. It then compares the step's expected count with
 * what the encoder or reader reports. The steps address elements by position and pane name, so
 * they depend on the fleet's size and on their own order.
 */
#pragma once
// A machine's snapshots as the daemon makes them one after another: a first snapshot whose every
// list is longer than one run, and a run of changes in which agents, queue items, spaces, tabs,
// layouts and status lines come, go, change and move, each with the number of elements it
// writes afresh (what the daemon's line encodes again and what the app's reader decodes again).

#include "core/attention/AttentionRecords.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvan::snapshotsteps {

using Status = panex::AgentStatus::Case;

// The space and tab are fixed here; fleet overwrites both, while agents made directly by the steps
// keep w1 and t1.
inline PanexAgent agentIn(const std::string& pane, panex::AgentStatus::Case status) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus(status);
    agent.name = "agent " + pane;
    return agent;
}

// The fingerprint follows the pane alone, so two items for one pane have equal fingerprints even
// when their titles differ.
inline AttentionItem itemFor(const std::string& pane, const std::string& title) {
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.fingerprint = {"box", pane, 1, AttentionKind::question, "q-" + pane};
    item.card.machine = "box";
    item.card.paneID = pane;
    item.card.title = title;
    item.choices = {"Yes", "No"};
    return item;
}

/// A machine of `agents` agents, three to a tab and ten tabs to a space, with a status line
/// for every agent and an item for every third: every list is longer than one run.
inline MachineSnapshot fleet(int agents) {
    MachineSnapshot snapshot;
    snapshot.machine = "box";
    snapshot.takenAt = std::chrono::system_clock::now();
    std::vector<PanexTab> tabs;
    std::vector<TabLayout> layouts;
    std::map<std::string, StatusLine> lines;
    for (int i = 0; i < agents; ++i) {
        // Agent 31, for example, is pane %31 in tab t10 (31 / 3) of space w1 (31 / 30), and idle
        // because 31 is odd.
        const std::string pane = "%" + std::to_string(i);
        const std::string tab = "t" + std::to_string(i / 3);
        const std::string space = "w" + std::to_string(i / 30);
        PanexAgent agent = agentIn(pane, i % 2 ? Status::idle : Status::working);
        agent.tabID = tab;
        agent.workspaceID = space;
        snapshot.agents.push_back(agent);
        if (i % 3 == 0) {
            snapshot.queue.push_back(itemFor(pane, "Go on \u201C" + pane + "\u201D?"));
            PanexTab entry;
            entry.tabID = tab;
            entry.workspaceID = space;
            // The quotes inside the label have to be escaped in JSON, so ordinary elements
            // exercise that too.
            entry.label = "tab \"" + tab + "\"";
            entry.paneCount = 3;
            tabs.push_back(entry);
            TabLayout layout;
            layout.tabID = tab;
            layout.workspaceID = space;
            layout.area = {0, 0, 120, 40};
            layouts.push_back(layout);
        }
        // Agent 0 has already added a layout, so back() has one to return, and it is that of this
        // agent's tab. The panes start at 0, 13 and 26 and take 13 each, reaching 39 of the area's
        // 40.
        layouts.back().panes.push_back({pane, {0, (i % 3) * 13, 120, 13}});
        if (i % 30 == 0) {
            PanexWorkspace entry;
            entry.workspaceID = space;
            entry.label = "space " + space;
            snapshot.workspaces.push_back(entry);
        }
        StatusLine line;
        line.model = "model of " + pane;
        line.contextUsed = i * 100;
        lines.emplace(pane, line);
    }
    // Set even for a fleet of no agents, so that these optional lists are present: madeAgain and
    // steps dereference them without a check.
    snapshot.tabs = SharedList<PanexTab>(tabs);
    snapshot.layouts = SharedList<TabLayout>(layouts);
    snapshot.statusLines = SharedMap<std::string, StatusLine>(lines);
    return snapshot;
}

/// Every list made again with equal elements of its own, as a full look makes them.
inline MachineSnapshot madeAgain(const MachineSnapshot& s) {
    // The copy shares its elements with the original until each list is rebuilt below, after which
    // only a comparison by value can tell that nothing changed.
    MachineSnapshot again = s;
    again.agents = SharedList<PanexAgent>(s.agents.toVector());
    again.queue = SharedList<AttentionItem>(s.queue.toVector());
    again.workspaces = SharedList<PanexWorkspace>(s.workspaces.toVector());
    again.tabs = SharedList<PanexTab>(s.tabs->toVector());
    again.layouts = SharedList<TabLayout>(s.layouts->toVector());
    again.statusLines =
        SharedMap<std::string, StatusLine>(std::map<std::string, StatusLine>(*s.statusLines));
    return again;
}

struct Step {
    const char* what;
    // Changes the snapshot of the step before, as the daemon and the engine do: a copy whose
    // lists share what they do not change.
    std::function<void(MachineSnapshot&)> change;
    // Moved, removed or untouched elements do not count, nor do members outside the six lists,
    // such as the time.
    std::size_t fresh; // elements written afresh
};

// An absent list counts as 0, the same as an empty one.
inline std::size_t elementsOf(const MachineSnapshot& s) {
    return s.agents.size() + s.queue.size() + s.workspaces.size() + (s.tabs ? s.tabs->size() : 0) +
           (s.layouts ? s.layouts->size() : 0) + (s.statusLines ? s.statusLines->size() : 0);
}

/// The run of changes that starts from `first` (fleet(150)).
inline std::vector<Step> steps(const MachineSnapshot& first) {
    // For fleet(150) this is 150 agents, 50 queue items, 5 spaces, 50 tabs, 50 layouts and 150
    // status lines: 455.
    const std::size_t everything = elementsOf(first);
    // A new step has to keep the positions used after it valid and meaningful. Layout 12, for
    // instance, holds panes %36 to %38, which is why its focus can move to %37.
    return {
        {"the first line encodes everything", [](MachineSnapshot&) {}, everything},
        {"the same content again encodes nothing", [](MachineSnapshot&) {}, 0},
        {"a new time alone encodes nothing",
         [](MachineSnapshot& s) { s.takenAt += std::chrono::seconds(1); }, 0},
        {"an agent's status changed",
         [](MachineSnapshot& s) { s.agents.edit(70).status = panex::AgentStatus(Status::blocked); },
         1},
        {"an agent's status set back to what was encoded before",
         [](MachineSnapshot& s) { s.agents.set(70, agentIn("%70", Status::working)); }, 1},
        {"a new agent",
         [](MachineSnapshot& s) { s.agents.push_back(agentIn("%new", Status::idle)); }, 1},
        {"a new agent among the others",
         [](MachineSnapshot& s) {
             // Every agent from position 3 on moves by one, yet only the new one is fresh, so
             // matching by position alone would fail here.
             s.agents.insert(s.agents.begin() + 3, agentIn("%among", Status::working));
         },
         1},
        {"an agent gone", [](MachineSnapshot& s) { s.agents.erase(s.agents.begin() + 100); }, 0},
        {"the first agent gone", [](MachineSnapshot& s) { s.agents.erase(s.agents.begin()); }, 0},
        {"a queue item added before the others",
         [](MachineSnapshot& s) { s.queue.insert(s.queue.begin(), itemFor("%7", "Now?")); }, 1},
        {"a queue item removed", [](MachineSnapshot& s) { s.queue.erase(s.queue.begin() + 20); },
         0},
        {"queue items reordered",
         [](MachineSnapshot& s) {
             // Holding the shared element keeps it alive through the erase, and the same element,
             // not a copy, goes back in at position 1.
             auto last = s.queue.shared(s.queue.size() - 1);
             s.queue.erase(s.queue.begin() + static_cast<std::ptrdiff_t>(s.queue.size() - 1));
             s.queue.insert(s.queue.begin() + 1, last);
         },
         0},
        {"a queue item's card changed",
         [](MachineSnapshot& s) { s.queue.edit(5).card.title = "Still there?"; }, 1},
        {"a space renamed",
         [](MachineSnapshot& s) { s.workspaces.edit(2).label = "renamed \"space\" \u00E9"; }, 1},
        {"a tab renamed", [](MachineSnapshot& s) { s.tabs->edit(40).label = "tab 40"; }, 1},
        {"a layout's focus moved",
         [](MachineSnapshot& s) { s.layouts->edit(12).focusedPaneID = "%37"; }, 1},
        {"a status line changed",
         [](MachineSnapshot& s) {
             // Changed on a copy and then put back under its key; 99 differs from the 1200 that
             // fleet gave this pane.
             StatusLine line = s.statusLines->at("%12");
             line.contextUsed = 99;
             s.statusLines->insert_or_assign("%12", line);
         },
         1},
        {"a status line added under a key to escape",
         [](MachineSnapshot& s) {
             // The quotes and the newline are in the key itself, so keys need escaping as well as
             // values.
             StatusLine line;
             line.mode = "plan";
             s.statusLines->insert_or_assign("%\"q\"\n", line);
         },
         1},
        {"a status line removed", [](MachineSnapshot& s) { s.statusLines->erase("%13"); }, 0},
        {"every list made again with equal elements encodes nothing",
         [](MachineSnapshot& s) { s = madeAgain(s); }, 0},
        {"every list made again with one agent changed",
         [](MachineSnapshot& s) {
             // All elements are new objects but only agent 9 differs in value, so the count of 1
             // holds only if equal content is recognised behind different pointers.
             s = madeAgain(s);
             s.agents.edit(9).name = "renamed";
         },
         1},
        {"two different agents of one pane are each written as they are",
         [](MachineSnapshot& s) {
             // Both agents now have the same pane but different statuses, so a pane does not
             // identify one element. The twin goes at the end because the next step removes it
             // with pop_back.
             PanexAgent twin = s.agents[20];
             twin.status = panex::AgentStatus(Status::done);
             s.agents.push_back(twin);
         },
         1},
        {"the twin gone, its pane's agent written as it is",
         [](MachineSnapshot& s) { s.agents.pop_back(); }, 0},
        {"the multiplexer down, watches, no tabs, layouts nor status lines",
         [](MachineSnapshot& s) {
             // The down time and the watches are written without being counted, and dropping three
             // lists writes no element, hence 0.
             s.panexDownSince = s.takenAt;
             OutputWatch watch;
             watch.id = "w";
             watch.pane = "%3";
             watch.text = "done";
             s.watches = std::vector<OutputWatch>{watch};
             s.tabs.reset();
             s.layouts.reset();
             s.statusLines.reset();
         },
         0},
        {"tabs, layouts and status lines back, encoded afresh: what a list held is let go while "
         "it is absent",
         [first](MachineSnapshot& s) {
             // The lambda holds its own copy of first, since the steps outlive this call's
             // reference. The count is 50 + 50 + 150 = 250, although the same content was written
             // earlier in the run.
             s.tabs = first.tabs;
             s.layouts = first.layouts;
             s.statusLines = first.statusLines;
         },
         first.tabs->size() + first.layouts->size() + first.statusLines->size()},
        {"nothing at all", [](MachineSnapshot& s) { s = MachineSnapshot{}; }, 0},
        {"everything again after nothing, encoded afresh: what an empty list held is let go",
         [first](MachineSnapshot& s) { s = first; }, everything},
    };
}

} // namespace tolvan::snapshotsteps
