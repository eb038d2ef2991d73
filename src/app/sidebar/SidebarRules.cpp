/*
 * Works out what the sidebar shows and what its gestures change, as functions that take the
 * current state as arguments and hand back a result, keeping nothing between calls. Machine order
 * and folded rows travel as text with one name per line: it is split into names, changed, and
 * joined again for the caller to store. Agents and spaces are ordered by separate helpers, which
 * either return a new list or rearrange the one they are given. The rest turns statuses, counts,
 * heights and elapsed times into the words, sizes and animation values of rows, the split and the
 * next button.
 */
#include "app/sidebar/SidebarRules.hpp"

#include "app/fleet/FleetTypes.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/overview/PanexAction.hpp"
#include "core/panex/PanexWorkspace.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tolvan {

namespace SidebarRulesParts {

// Puts the break between items and none after the last, so MachineArrangement::lines gives the
// same list back as long as no item is empty or holds a line break itself.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += items[i];
    }
    return out;
}

// The set's own order makes the text depend only on which names are in it, not on the order in
// which they were folded.
std::string sortedSet(const std::set<std::string>& items) {
    return joined(std::vector<std::string>(items.begin(), items.end()));
}

} // namespace SidebarRulesParts

// Machines -------------------------------------------------------------------------------------

std::vector<std::string> MachineArrangement::lines(std::string_view raw) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the end of the text, where the search finds no break, adds nothing and
    // steps past the end. Empty lines are dropped: "a\n\nb" gives a and b, and an empty text gives
    // no names.
    while (start <= raw.size()) {
        std::size_t end = raw.find('\n', start);
        if (end == std::string_view::npos)
            end = raw.size();
        if (end > start)
            out.emplace_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Stored names come first, skipping machines that are not present and repeats; machines without a
// stored place follow in their given order. With machines a, b, c and the order c, x, a the result
// is c, a, b.
std::vector<std::string> MachineArrangement::orderedNames(const std::vector<std::string>& machines,
                                                          const std::vector<std::string>& order) {
    std::vector<std::string> out;
    for (const std::string& name : order)
        if (std::find(machines.begin(), machines.end(), name) != machines.end() &&
            std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    for (const std::string& name : machines)
        if (std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    return out;
}

// The text lists the folded machines, so a name it lacks counts as expanded, and an empty text
// leaves all of them open.
bool MachineArrangement::isExpanded(std::string_view foldedRaw, const std::string& name) {
    std::vector<std::string> folded = lines(foldedRaw);
    return std::find(folded.begin(), folded.end(), name) == folded.end();
}

// Passing through a set makes repeated calls harmless: folding a folded name or opening an open
// one changes no membership, and duplicates in the stored text disappear.
std::string MachineArrangement::setExpanded(std::string_view foldedRaw, const std::string& name,
                                            bool expanded) {
    std::vector<std::string> current = lines(foldedRaw);
    std::set<std::string> folded(current.begin(), current.end());
    if (expanded)
        folded.erase(name);
    else
        folded.insert(name);
    return SidebarRulesParts::sortedSet(folded);
}

// Places `moved` in front of `target`, or at the end without one. With "a\nx\nb" stored and
// machines a, b, c, moving c before a gives c, a, b, and then x is appended: "c\na\nb\nx".
std::string MachineArrangement::move(std::string_view orderRaw,
                                     const std::vector<std::string>& machines,
                                     const std::string& moved,
                                     const std::optional<std::string>& target) {
    // Must come before the erase below: once `moved` is taken out it could not be found as its own
    // target and would land at the end.
    if (target && *target == moved)
        return std::string(orderRaw);
    std::vector<std::string> stored = lines(orderRaw);
    std::vector<std::string> order = orderedNames(machines, stored);
    std::erase(order, moved);
    // Looked up after the erase, since removing an element invalidates iterators from its place
    // on. A target that is not in the list also yields the end.
    auto at = target ? std::find(order.begin(), order.end(), *target) : order.end();
    order.insert(at, moved);
    // Stored names that are not among the present machines are kept at the end, so a move does not
    // forget them.
    for (const std::string& name : stored)
        if (std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    return SidebarRulesParts::joined(order);
}

// Expresses a step up or down as a call to `move`, which knows only "before this name". It returns
// nothing when the name is unknown or the step would leave the list, so a caller can tell that
// there is no such move.
std::optional<std::string> MachineArrangement::moveAction(std::string_view orderRaw,
                                                          const std::vector<std::string>& machines,
                                                          const std::string& name, int step) {
    std::vector<std::string> order = orderedNames(machines, lines(orderRaw));
    auto found = std::find(order.begin(), order.end(), name);
    if (found == order.end())
        return std::nullopt;
    long index = found - order.begin();
    long to = index + step;
    if (to < 0 || to >= static_cast<long>(order.size()))
        return std::nullopt;
    if (step < 0)
        return move(orderRaw, machines, name, order[static_cast<std::size_t>(to)]);
    // One place down means in front of the row two further on. In a, b, c, moving a down puts it
    // before c and gives b, a, c; moving b down finds no row at index 3, so it goes to the end.
    long beyond = index + 2;
    if (beyond < static_cast<long>(order.size()))
        return move(orderRaw, machines, name, order[static_cast<std::size_t>(beyond)]);
    return move(orderRaw, machines, name, std::nullopt);
}

// Being connected wins over an error, so an error flag shows only while the connection is down.
std::string MachineArrangement::headingStatus(bool connected, bool hasError) {
    if (connected)
        return "";
    return hasError ? "offline" : "connecting";
}

std::string MachineArrangement::headingValue(bool expanded) {
    return expanded ? "Expanded" : "Collapsed";
}

// The list -------------------------------------------------------------------------------------

std::string SidebarSelection::spaceTag(const std::string& machine, const std::string& workspaceID) {
    return "space:" + machine + "|" + workspaceID;
}

// A missing machine leaves its part empty, as in "space:|w1". `parse` returns nothing for such a
// tag, because it needs both parts.
std::optional<std::string> SidebarSelection::tag(const std::optional<std::string>& machine,
                                                 const std::optional<std::string>& space) {
    if (!space)
        return std::nullopt;
    return "space:" + machine.value_or("") + "|" + *space;
}

// Reads back what spaceTag writes. The first bar ends the machine's part and later bars stay in
// the workspace ID: "space:m|w|x" gives m and "w|x". An empty part is not counted, so "space:m|"
// and "space:m" both give nothing.
std::optional<std::pair<std::string, std::string>> SidebarSelection::parse(std::string_view value) {
    if (!value.starts_with("space:"))
        return std::nullopt;
    std::string_view rest = value.substr(6);
    std::vector<std::string> pieces;
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
        if (!rest.empty())
            pieces.emplace_back(rest);
    } else {
        if (bar > 0)
            pieces.emplace_back(rest.substr(0, bar));
        if (bar + 1 < rest.size())
            pieces.emplace_back(rest.substr(bar + 1));
    }
    if (pieces.size() != 2)
        return std::nullopt;
    return std::make_pair(pieces[0], pieces[1]);
}

// Blank means spaces and tabs only, the same characters SearchController::query trims, so the
// result list appears just when there is a query to run.
bool SidebarSelection::showsResults(std::string_view search) {
    return search.find_first_not_of(" \t") != std::string_view::npos;
}

std::string SidebarSelection::worktreeKey(const std::string& machine,
                                          const std::string& workspaceID) {
    return machine + "|" + workspaceID;
}

// The text lists closed keys, as with folded machines, so a key that was never stored is open.
std::string SidebarSelection::setWorktreeOpen(std::string_view foldedRaw, const std::string& key,
                                              bool open) {
    std::vector<std::string> current = MachineArrangement::lines(foldedRaw);
    std::set<std::string> folded(current.begin(), current.end());
    if (open)
        folded.erase(key);
    else
        folded.insert(key);
    return SidebarRulesParts::sortedSet(folded);
}

// Strips dashes at both ends but keeps those inside: "--new-ui-" with 3 rows gives "new-ui (3)". A
// prefix made only of dashes leaves the name empty, and the check avoids taking a substring at
// npos.
std::string SidebarSelection::groupLabel(const std::string& prefix, std::size_t rows) {
    std::size_t first = prefix.find_first_not_of('-');
    std::string trimmed;
    if (first != std::string::npos)
        trimmed = prefix.substr(first, prefix.find_last_not_of('-') - first + 1);
    return trimmed + " (" + std::to_string(rows) + ")";
}

// An agent without a name is looked up as the empty text, so it counts as pinned only if the set
// holds that.
bool SidebarSelection::isPinned(const PanexAgent& agent, const std::set<std::string>& names) {
    return names.contains(agent.name ? *agent.name : std::string());
}

// The result follows the order of `allAgents`, not that of `names`, and one name can pin several
// agents.
std::vector<std::pair<std::string, PanexAgent>>
SidebarSelection::pinned(const std::vector<std::pair<std::string, PanexAgent>>& allAgents,
                         const std::vector<std::string>& names) {
    std::set<std::string> wanted(names.begin(), names.end());
    std::vector<std::pair<std::string, PanexAgent>> out;
    for (const auto& [machine, agent] : allAgents)
        if (isPinned(agent, wanted))
            out.emplace_back(machine, agent);
    return out;
}

namespace SidebarRulesParts {

/// Moves the elements of `all` as the places ask; `machineOf` and `paneOf` read an element.
template <typename Element, typename Machine, typename Pane>
void placeHome(std::vector<Element>& all,
               const std::map<AgentRef, std::optional<std::string>>& places, Machine machineOf,
               Pane paneOf) {
    // Searches afresh on each call, because every erase and insert below may invalidate iterators
    // found earlier.
    auto at = [&](const std::string& machine, const std::string& pane) {
        return std::find_if(all.begin(), all.end(), [&](const Element& one) {
            return machineOf(one) == machine && paneOf(one) == pane;
        });
    };
    // Places are applied one by one in the map's order, each on the list the earlier ones left.
    // With panes p1, p2, p3 on one machine, placing p3 after p1 gives p1, p3, p2; placing it after
    // nothing puts it first.
    for (const auto& place : places) {
        const AgentRef& ref = place.first;
        const std::optional<std::string>& after = place.second;
        auto found = at(ref.machine, ref.pane);
        // An element cannot follow itself: after the erase its anchor would be gone and std::next
        // would step past the end.
        if (found == all.end() || (after && *after == ref.pane))
            continue;
        // Checked before anything is taken out, so a missing anchor leaves the list as it was and
        // the insertion below has a valid place.
        if (after && at(ref.machine, *after) == all.end())
            continue;
        Element moved = std::move(*found);
        all.erase(found);
        const std::string& machine = ref.machine;
        auto to = after ? std::next(at(machine, *after))
                        : std::find_if(all.begin(), all.end(), [&](const Element& one) {
                              return machineOf(one) == machine;
                          });
        all.insert(to, std::move(moved));
    }
}

} // namespace SidebarRulesParts

std::vector<std::pair<std::string, PanexAgent>>
SidebarSelection::listed(std::vector<std::pair<std::string, PanexAgent>> allAgents,
                         const std::map<AgentRef, std::optional<std::string>>& places) {
    using Element = std::pair<std::string, PanexAgent>;
    SidebarRulesParts::placeHome(
        allAgents, places, [](const Element& one) -> const std::string& { return one.first; },
        [](const Element& one) -> const std::string& { return one.second.paneID; });
    return allAgents;
}

// Rearranges the caller's list itself. Only references and pointers move; the agents they point to
// stay where they are.
void SidebarSelection::listedOrder(std::vector<std::pair<AgentRef, const PanexAgent*>>& agents,
                                   const std::map<AgentRef, std::optional<std::string>>& places) {
    using Element = std::pair<AgentRef, const PanexAgent*>;
    SidebarRulesParts::placeHome(
        agents, places, [](const Element& one) -> const std::string& { return one.first.machine; },
        [](const Element& one) -> const std::string& { return one.first.pane; });
}

// Rows -----------------------------------------------------------------------------------------

std::string statusColour(const panex::AgentStatus& status) {
    // Gives a colour's name, not a colour. Idle, unknown and unrecognized statuses all fall to
    // "idle".
    switch (status.kind) {
    case panex::AgentStatus::Case::blocked:
        return "blocked";
    case panex::AgentStatus::Case::done:
        return "done";
    case panex::AgentStatus::Case::working:
        return "working";
    default:
        return "idle";
    }
}

std::string_view attentionLabel(AttentionKind kind) {
    return tolvan::title(kind);
}

AgentRowFace AgentRowFace::of(const PanexAgent& agent, const std::optional<AttentionKind>& entry) {
    AgentRowFace face;
    face.title = agent.title();
    face.shell = !agent.isAgent();
    face.program = face.shell ? "Terminal" : agent.effectiveDisplayName();
    // The entry label and the status text exclude each other: a waiting entry takes the place of
    // the status. A terminal without an entry gets neither. The entry's colour comes from the
    // agent's status, not from the kind of entry.
    if (entry) {
        face.entryLabel = std::string(attentionLabel(*entry));
        face.entryColour = statusColour(agent.status);
    } else if (!face.shell) {
        face.statusText = "· " + std::string(agent.status.text());
    }
    return face;
}

SpaceRowFace SpaceRowFace::of(const PanexWorkspace& space, int agentCount, bool selected,
                              bool showCounts) {
    SpaceRowFace face;
    panex::AgentStatus state = space.attentionState();
    bool quiet = state.kind == panex::AgentStatus::Case::idle ||
                 state.kind == panex::AgentStatus::Case::unknown;
    // Selection is tested first, so a selected row is white even when its space is quiet. The
    // weight does not depend on selection: a blocked space stays semibold either way.
    face.primary = selected ? "white" : quiet ? "secondary" : "text";
    face.secondary = selected ? "white80" : "faint";
    face.semibold = state.kind == panex::AgentStatus::Case::blocked;
    if (showCounts && agentCount > 0)
        face.count = agentCount;
    return face;
}

// Any other density, an unknown one included, gets the middle value of 6.
double rowInset(std::string_view density) {
    if (density == "ultracompact")
        return 0;
    if (density == "compact")
        return 3;
    if (density == "roomy")
        return 9;
    return 6;
}

// Takes the separator and the lower part from the available height and gives the list the rest,
// but no more than its content needs. With 600 available and a height of 200, 391 remain: a tree
// of 300 gets 300, one of 500 gets 391. Folded, 559 remain.
AgentsSplit AgentsSplit::layout(double available, double height, double treeHeight, bool folded) {
    AgentsSplit split;
    split.separator = folded ? 1 : 9;
    split.reserve = folded ? 40 : clamped(available, height);
    double space = available - split.separator - split.reserve;
    split.listHeight = std::max(0.0, std::min(space, treeHeight));
    return split;
}

// Subtracting 89 leaves the list 80 once layout has also taken its separator of 9. The lower bound
// is applied last and so wins when space is short: with 150 available the result is 80, although
// 150 - 89 is 61. std::clamp would not do, as it requires the bounds to be in order.
double AgentsSplit::clamped(double available, double height) {
    return std::max(80.0, std::min(available - 89, height));
}

// A positive translation shrinks the part: from 200, a translation of 30 gives 170. The bounds are
// those of `clamped`.
double AgentsSplit::dragged(double available, double start, double translation) {
    return std::max(80.0, std::min(available - 89, start - translation));
}

// Each step is worth 40, so 200 becomes 240 for one step up and 160 for one down, within the same
// bounds.
double AgentsSplit::adjusted(double available, double height, int step) {
    return std::max(80.0, std::min(available - 89, height + 40.0 * step));
}

// Cuts the fraction off, so 199.9 reads "199 points"; std::to_string on the double itself would
// print six decimals.
std::string AgentsSplit::value(double height) {
    return std::to_string(static_cast<long long>(std::trunc(height))) + " points";
}

// Zero and negative counts share the resting face, which leaves showsCount and sidePadding at
// their defaults.
NextButtonFace NextButtonFace::of(int count) {
    NextButtonFace face;
    if (count <= 0) {
        face.symbol = "checkmark.bubble";
        face.help = "Nothing waiting (Ctrl+J)";
        face.accessibilityLabel = "Nothing waiting";
        return face;
    }
    face.symbol = "exclamationmark.bubble.fill";
    face.showsCount = true;
    face.help = "Next needs you (Ctrl+J)";
    face.accessibilityLabel = "Next needs you, " + std::to_string(count) + " waiting";
    face.sidePadding = 9;
    return face;
}

double NextButtonSpring::at(double t) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(t > 0))
        return 0;
    // The curve only approaches 1, so the end is set exactly and the animation stops at its final
    // value.
    if (t >= seconds)
        return 1;
    // The step response of a damped spring: its response is the period it would swing with
    // undamped, the damping fraction how much of the critical damping it has.
    constexpr double response = 0.5;
    // Must stay below 1: at 1 `ringing` would be zero and the formula would divide by it, and
    // above 1 the square root would have no real value.
    constexpr double damping = 0.85;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double ringing = omega * std::sqrt(1 - damping * damping);
    // At t = 0 the bracket is 1 and the result 0, which joins the early return without a jump. The
    // sine term makes the starting speed zero. Being underdamped, the curve can rise slightly
    // above 1 before it settles, so users of the value must allow for that.
    return 1 -
           std::exp(-decay * t) * (std::cos(ringing * t) + decay / ringing * std::sin(ringing * t));
}

// Scale and glow run on separate timings from the same t. Outside the pulse's duration, and for
// NaN, the default pulse is returned.
NextButtonPulse NextButtonPulse::at(double t) {
    NextButtonPulse pulse;
    if (!(t > 0) || t >= seconds)
        return pulse;
    constexpr double rise = 0.12;
    constexpr double peak = 1.04;
    if (t < rise) {
        // Ease in and out along a cubic.
        const double u = t / rise;
        // Both halves give 0.5 at u = 0.5, so they meet without a jump. At u = 1 the result is 1,
        // which brings the scale to the peak of 1.04.
        const double eased = u < 0.5 ? 4 * u * u * u : 1 - std::pow(-2 * u + 2, 3) / 2;
        pulse.scale = 1 + (peak - 1) * eased;
    } else {
        // A spring of half a second with a bounce of 0.3 (damping ratio 0.7), from the peak
        // back to rest; it ends at rest when its half second is over.
        constexpr double settle = 0.5;
        const double s = t - rise;
        // Past the half second the scale keeps its default while the glow may still be fading. The
        // spring's leftover at that point is below 0.001, so cutting it off makes no visible jump.
        if (s < settle) {
            constexpr double damping = 0.7;
            const double omega = 2 * std::numbers::pi / settle;
            const double decay = damping * omega;
            const double ringing = omega * std::sqrt(1 - damping * damping);
            // At s = 0 the spring factor is 1, so the scale starts from the peak where the rise
            // ended.
            pulse.scale = 1 + (peak - 1) * std::exp(-decay * s) *
                                  (std::cos(ringing * s) + decay / ringing * std::sin(ringing * s));
        }
    }
    constexpr double glowUp = 0.1;
    constexpr double glowDown = 0.7;
    // Climbs in a straight line to 0.9 at t = 0.1 and falls to 0 at t = 0.8; at 0.45 it is halfway
    // down, at 0.45. The lower bound keeps it from going negative after that.
    pulse.glow = t < glowUp ? 0.9 * t / glowUp : 0.9 * std::max(0.0, 1 - (t - glowUp) / glowDown);
    return pulse;
}

namespace SidebarRulesParts {

// Works on its own copy, so the caller's spaces keep their order. Spaces with equal numbers stay
// in the order given, which keeps positions the same from one call to the next.
std::vector<PanexWorkspace> byNumber(std::vector<PanexWorkspace> spaces) {
    std::stable_sort(
        spaces.begin(), spaces.end(),
        [](const PanexWorkspace& a, const PanexWorkspace& b) { return a.number < b.number; });
    return spaces;
}

std::optional<std::size_t> indexOf(const std::vector<PanexWorkspace>& spaces,
                                   const std::string& workspaceID) {
    for (std::size_t i = 0; i < spaces.size(); ++i)
        if (spaces[i].workspaceID == workspaceID)
            return i;
    return std::nullopt;
}

} // namespace SidebarRulesParts

// Turns a drop among the loose rows into a position among all spaces. With loose rows a, b, c and
// spaces a, g, b, c by number, dragging a to destination 3 lands on row 2, which is c, and so
// gives position 3 in the full list.
std::optional<SpaceMove::Target> SpaceMove::target(const std::vector<std::string>& looseIDs,
                                                   const std::vector<std::size_t>& sources,
                                                   std::size_t destination,
                                                   const std::vector<PanexWorkspace>& spaces) {
    if (sources.empty())
        return std::nullopt;
    // Of several dragged rows only the topmost is moved.
    std::size_t source = *std::min_element(sources.begin(), sources.end());
    if (source >= looseIDs.size())
        return std::nullopt;
    const std::string& moved = looseIDs[source];
    // Dropping below the source counts the gap the moved row leaves.
    std::size_t targetIndex = source < destination ? destination - 1 : destination;
    // A drop beyond the last row resolves to the moved space itself, so its target is its present
    // position and `action` makes nothing of it.
    const std::string& target = targetIndex < looseIDs.size() ? looseIDs[targetIndex] : moved;
    std::optional<std::size_t> position =
        SidebarRulesParts::indexOf(SidebarRulesParts::byNumber(spaces), target);
    // The row index stands in only when the target is not among `spaces`.
    return Target{moved, position.value_or(targetIndex)};
}

// Finds the starting position in the given snapshot by the same numbering that `target` uses, so
// both positions count alike. Without a snapshot, for an unknown space or for a move to where it
// already stands there is no action.
std::optional<PanexAction> SpaceMove::action(const MachineSnapshot* snapshot,
                                             const std::string& workspaceID, std::size_t to) {
    if (!snapshot)
        return std::nullopt;
    std::optional<std::size_t> from =
        SidebarRulesParts::indexOf(SidebarRulesParts::byNumber(snapshot->workspaces), workspaceID);
    if (!from || *from == to)
        return std::nullopt;
    return PanexAction::moveSpace(workspaceID, static_cast<std::int64_t>(*from),
                                  static_cast<std::int64_t>(to));
}

namespace AgentPanel {

// Lower ranks are listed first. Unknown and unrecognized statuses share the last one, after idle.
int statusRank(const panex::AgentStatus& status) {
    using Case = panex::AgentStatus::Case;
    switch (status.kind) {
    case Case::blocked:
        return 0;
    case Case::done:
        return 1;
    case Case::working:
        return 2;
    case Case::idle:
        return 3;
    case Case::unknown:
    case Case::unrecognized:
        break;
    }
    return 4;
}

// Pairs compare by rank first and by title only on a tie: a blocked "Zeta" is {0, "zeta"} and
// precedes a working "alpha", {2, "alpha"}.
std::pair<int, std::string> sortKey(const PanexAgent& agent) {
    return {statusRank(agent.status), text::lowercased(agent.title())};
}

std::vector<std::pair<std::string, PanexAgent>>
sorted(std::vector<std::pair<std::string, PanexAgent>> agents) {
    // The keys once per agent, not once per comparison.
    std::vector<std::pair<int, std::string>> keys;
    keys.reserve(agents.size());
    for (const auto& [machine, agent] : agents)
        keys.push_back(sortKey(agent));
    std::vector<std::size_t> order(agents.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts positions instead of agents. The keys are found by original position, so the agents
    // must stay put until the sort is over. Equal keys keep their incoming order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::pair<std::string, PanexAgent>> out;
    out.reserve(agents.size());
    // Each position occurs once in `order`, so no agent is moved from twice.
    for (std::size_t i : order)
        out.push_back(std::move(agents[i]));
    return out;
}

std::string place(const std::string& machine, std::string_view spaceLabel, bool severalMachines) {
    // A leading glyph of an icon font: a character of the private-use areas (U+E000-U+F8FF in
    // three bytes, planes 15 and 16 in four).
    std::string_view label = spaceLabel;
    // Plain char may be signed, and a byte such as 0xEE would then read as negative and match none
    // of the tests below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(label[i]); };
    std::size_t glyph = 0;
    if (label.size() >= 3 && byte(0) == 0xEE)
        glyph = 3; // U+E000-U+EFFF
    else if (label.size() >= 3 && byte(0) == 0xEF && byte(1) >= 0x80 && byte(1) <= 0xA3)
        glyph = 3; // U+F000-U+F8FF
    else if (label.size() >= 4 && byte(0) == 0xF3 && byte(1) >= 0xB0)
        glyph = 4; // planes 15 and 16
    else if (label.size() >= 4 && byte(0) == 0xF4 && byte(1) <= 0x8F)
        glyph = 4;
    // Blanks are removed only behind a glyph; a label without one keeps its leading spaces.
    if (glyph > 0) {
        label.remove_prefix(glyph);
        while (!label.empty() && (label.front() == ' ' || label.front() == '\t'))
            label.remove_prefix(1);
    }
    // Compared after the glyph is gone, so a glyph followed by " ~" also reads "home".
    std::string shown = label == "~" ? "home" : std::string(label);
    return severalMachines ? text::isolated(machine) + " · " + text::isolated(shown) : shown;
}

// Matches the exact lowercase names; anything else, the empty text included, is "Agent". The
// returned view points at a literal, so it stays valid after the call.
std::string_view kindHelp(std::string_view agent) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"claude", "Claude Code"}, {"codex", "Codex"},       {"grok", "Grok"}, {"agy", "agy"},
        {"gemini", "Gemini"},      {"opencode", "OpenCode"}, {"pi", "pi"},
    };
    for (const auto& [kind, name] : names)
        if (agent == kind)
            return name;
    return "Agent";
}

// Only "ultracompact" differs here; the other densities share one padding, unlike in rowInset.
double rowPadding(std::string_view density) {
    return density == "ultracompact" ? 1 : 5;
}

} // namespace AgentPanel

} // namespace tolvan
