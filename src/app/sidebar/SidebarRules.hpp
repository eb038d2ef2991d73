#pragma once
// The sidebar's rules, apart from drawing: the order and folding of machines (two line-feed
// separated lists kept in the user defaults), the list's selection tag, worktree folding, the
// pinned agents, what an agent row and a space row say and in which colours, the share of the
// column the agents panel gets and its handle's steps, and the face and pulse of the
// next-needs-you button.
//
// Colours are named by the theme role that draws them ("text", "secondary", "faint", "blocked",
// "working", "done", "idle", "white"); the views map roles to the theme's colours.

#include "core/config/AttentionKind.hpp"
#include "core/panex/PanexAgent.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

struct AgentRef;
struct MachineSnapshot;
struct PanexAction;
struct PanexWorkspace;

namespace MachineArrangement {
/// The pieces of a stored list split at line feeds, empty pieces dropped, nothing trimmed.
std::vector<std::string> lines(std::string_view raw);
/// The names of `order` that are machines, in that order, then every other machine in fleet
/// order.
std::vector<std::string> orderedNames(const std::vector<std::string>& machines,
                                      const std::vector<std::string>& order);
/// True unless the name is one of the folded lines.
bool isExpanded(std::string_view foldedRaw, const std::string& name);
/// The folded list with the name removed (expanding) or added (folding), sorted.
std::string setExpanded(std::string_view foldedRaw, const std::string& name, bool expanded);
/// The stored order with `moved` placed just before `target` (at the end when there is none or
/// it is not found); names of absent machines keep their place after the current ones.
std::string move(std::string_view orderRaw, const std::vector<std::string>& machines,
                 const std::string& moved, const std::optional<std::string>& target);
/// The stored order after moving the machine one place up (-1) or down (+1); nothing when it
/// cannot move that way.
std::optional<std::string> moveAction(std::string_view orderRaw,
                                      const std::vector<std::string>& machines,
                                      const std::string& name, int step);
/// The heading's status: "" when connected, else "offline" with an error or "connecting".
std::string headingStatus(bool connected, bool hasError);
/// What a screen reader says a heading holds: "Expanded" or "Collapsed".
std::string headingValue(bool expanded);
} // namespace MachineArrangement

/// Dragging loose spaces of one machine to a new place among them.
namespace SpaceMove {
struct Target {
    std::string workspaceID;
    /// The position in the machine's spaces sorted by number.
    std::size_t position = 0;
    bool operator==(const Target&) const = default;
};
/// Where a drag of loose rows (`looseIDs`, their spaces' identifiers in list order) lands: only
/// the lowest source index counts; `destination` is an index into the rows before the move. The
/// new position is where the target row's space stands among `spaces` sorted by number (the
/// target index when it is not there); nothing for no sources or a source out of range.
std::optional<Target> target(const std::vector<std::string>& looseIDs,
                             const std::vector<std::size_t>& sources, std::size_t destination,
                             const std::vector<PanexWorkspace>& spaces);
/// The multiplexer action that moves the space from its place among the snapshot's spaces
/// sorted by number to `to`; nothing without a snapshot, for an unknown space or one already
/// there.
std::optional<PanexAction> action(const MachineSnapshot* snapshot, const std::string& workspaceID,
                                  std::size_t to);
} // namespace SpaceMove

namespace SidebarSelection {
/// "space:" + machine + "|" + workspace id.
std::string spaceTag(const std::string& machine, const std::string& workspaceID);
/// The list's selection: none without a selected space.
std::optional<std::string> tag(const std::optional<std::string>& machine,
                               const std::optional<std::string>& space);
/// The machine and space a new selection value opens: only a "space:" value that splits at "|"
/// into exactly two non-empty pieces.
std::optional<std::pair<std::string, std::string>> parse(std::string_view value);
/// Whether the search text shows results instead of the tree (spaces and tabs trimmed).
bool showsResults(std::string_view search);
/// The key of a worktree group: machine + "|" + workspace id.
std::string worktreeKey(const std::string& machine, const std::string& workspaceID);
/// The folded-workspaces list after the group opened or closed: keys sorted, one per line.
std::string setWorktreeOpen(std::string_view foldedRaw, const std::string& key, bool open);
/// "api- " with three rows reads "api (3)": the prefix without leading and trailing "-".
std::string groupLabel(const std::string& prefix, std::size_t rows);
/// Whether the pinned list (as a set of names) names the agent: by its name, none reading as the
/// empty name.
bool isPinned(const PanexAgent& agent, const std::set<std::string>& names);
/// The agents whose name is pinned, in fleet order (not the order of the pinned list).
std::vector<std::pair<std::string, PanexAgent>>
pinned(const std::vector<std::pair<std::string, PanexAgent>>& allAgents,
       const std::vector<std::string>& names);
/// The agents list: `allAgents` in fleet order, with each pane of `places` (a pane that came home
/// under a new identifier) just after the pane of its machine named there, or first of its
/// machine for none; a place naming a pane no longer listed leaves the pane where it is.
std::vector<std::pair<std::string, PanexAgent>>
listed(std::vector<std::pair<std::string, PanexAgent>> allAgents,
       const std::map<AgentRef, std::optional<std::string>>& places);
/// The same without copying the agents: `agents` (each agent's reference and where it is
/// held, in fleet order) moved as `listed` moves them.
void listedOrder(std::vector<std::pair<AgentRef, const PanexAgent*>>& agents,
                 const std::map<AgentRef, std::optional<std::string>>& places);
} // namespace SidebarSelection

/// The agents panel: every agent of every machine, those that need the user first.
namespace AgentPanel {
/// blocked 0, done 1, working 2, idle 3; unknown and any status this client does not know 4.
int statusRank(const panex::AgentStatus& status);
/// What the panel sorts an agent by: its status rank, then its title in lower case.
std::pair<int, std::string> sortKey(const PanexAgent& agent);
/// Stably by status rank, then by title compared in lower case.
std::vector<std::pair<std::string, PanexAgent>>
sorted(std::vector<std::pair<std::string, PanexAgent>> agents);
/// Where a row's agent is: its space's label without a leading icon-font glyph (and the blanks
/// after it), "~" as "home"; with several machines listed, the machine, " · " and that label.
std::string place(const std::string& machine, std::string_view spaceLabel, bool severalMachines);
/// The help text of a kind's icon ("Claude Code", "Codex", …; "Agent" for any other).
std::string_view kindHelp(std::string_view agent);
/// The space above and below a row's line: 1 point at density "ultracompact", 5 otherwise.
double rowPadding(std::string_view density);
} // namespace AgentPanel

/// What one agent row says.
struct AgentRowFace {
    std::string title;
    /// "Terminal" for a shell, else the agent's display name.
    std::string program;
    bool shell = false;
    /// Without an attention entry: "· " and the status word for an agent, "" for a shell.
    std::string statusText;
    /// With an entry: the kind's label ("Question", "Plan ready", ...); empty without one.
    std::string entryLabel;
    /// The role colouring the entry's label: the agent's status, not the kind.
    std::string entryColour;
    bool operator==(const AgentRowFace&) const = default;
    static AgentRowFace of(const PanexAgent& agent, const std::optional<AttentionKind>& entry);
};

/// The role colouring a status: blocked, done and working their own, anything else idle.
std::string statusColour(const panex::AgentStatus& status);
/// The label of an attention kind.
std::string_view attentionLabel(AttentionKind kind);

/// How one space row is drawn.
struct SpaceRowFace {
    std::string primary;   ///< role of the label
    std::string secondary; ///< role of the count ("white80" when selected)
    bool semibold = false;
    /// The count shown; none when counts are off or the space holds no agent.
    std::optional<int> count;
    bool operator==(const SpaceRowFace&) const = default;
    static SpaceRowFace of(const PanexWorkspace& space, int agentCount, bool selected,
                           bool showCounts);
};

/// The inset above and below a row for a density.
double rowInset(std::string_view density);

/// How the sidebar column is shared between the list and the agents panel.
struct AgentsSplit {
    double separator = 0;
    double reserve = 0;
    double listHeight = 0;
    bool operator==(const AgentsSplit&) const = default;

    static AgentsSplit layout(double available, double height, double treeHeight, bool folded);
    /// The unfolded panel's height: between 80 and available - 89.
    static double clamped(double available, double height);
    /// The height a drag sets: from its start, dragging up makes the panel taller.
    static double dragged(double available, double start, double translation);
    /// The height one accessibility step sets (+1 increments, -1 decrements): 40 points from
    /// `height`, clamped as a drag is.
    static double adjusted(double available, double height, int step);
    /// The handle's accessibility value: "<n> points", the height cut to a whole number.
    static std::string value(double height);
};

/// The face of the next-needs-you button for a count.
struct NextButtonFace {
    std::string symbol;
    bool showsCount = false;
    std::string help;
    std::string accessibilityLabel;
    double sidePadding = 0;
    bool operator==(const NextButtonFace&) const = default;
    static NextButtonFace of(int count);
};

/// The pulse the next-needs-you button plays on every change of its count, `seconds` into it:
/// the button's scale (up to 1.04 along a cubic curve in 0.12 s, then a half-second spring with
/// a bounce of 0.3 back to 1) and its glow, the opacity of the shadow it casts in the blocked
/// colour with a blur of 12 points times the glow (linearly up to 0.9 in 0.1 s, then down to 0
/// in 0.7 s). At rest, before and after, the scale is 1 and the glow 0.
struct NextButtonPulse {
    static constexpr double seconds = 0.8;
    double scale = 1;
    double glow = 0;
    bool operator==(const NextButtonPulse&) const = default;
    static NextButtonPulse at(double seconds);
};

/// How far the capsule's size and colours have gone from their old look to their new one, the
/// given seconds after the count changed: a spring of response 0.5 s and damping fraction 0.85,
/// from 0 (the old look) to 1 (the new), overshooting by a fraction of a percent. Rest after
/// `seconds`.
struct NextButtonSpring {
    static constexpr double seconds = 1.0;
    static double at(double seconds);
};

} // namespace tolvan
