/*
 * Keeps predicted tab layouts in a map keyed by machine and tab. Taking a hold stores an entry
 * with a fresh token and schedules a release that carries the same token. Readers also check an
 * entry's age, so one past its time counts as absent even while it still sits in the map.
 */
#include "app/fleet/commands/LayoutHold.hpp"

#include <algorithm>

namespace tolvan {

long LayoutHold::hold(const TabLayout& layout, const std::string& machine) {
    // Raised before use, so the first token is 1 and the default 0 of an Entry matches none handed
    // out.
    const long token = ++tokens_;
    holds_[{machine, layout.tabID}] = Entry{layout, token, now()};
    if (changed)
        changed();
    // A hold whose steps are never answered (the machine went away, a reply was lost) would
    // otherwise stay drawn until something else redraws the tab.
    if (later)
        later(lifetime,
              [this, machine, tab = layout.tabID, token] { release(machine, tab, token); });
    return token;
}

void LayoutHold::release(const std::string& machine, const std::string& tab, long token) {
    auto found = holds_.find({machine, tab});
    if (found == holds_.end() || found->second.token != token)
        return;
    holds_.erase(found);
    if (changed)
        changed();
}

std::optional<TabLayout> LayoutHold::held(const std::string& machine,
                                          const std::string& tab) const {
    auto found = holds_.find({machine, tab});
    if (found == holds_.end() || !live(found->second))
        return std::nullopt;
    return found->second.layout;
}

bool LayoutHold::live(const Entry& entry) const {
    // Strictly younger: at exactly 10 seconds the entry is already absent for readers.
    return now() - entry.since < std::chrono::duration<double>(lifetime);
}

std::optional<std::string> LayoutHold::tab(const std::string& machine,
                                           const std::string& space) const {
    for (const auto& [key, entry] : holds_)
        if (key.first == machine && entry.layout.workspaceID == space && live(entry))
            return key.second;
    return std::nullopt;
}

bool LayoutHold::isPassing(const std::string& machine, const std::string& tab,
                           const std::vector<std::string>& panes) const {
    // all_of is true for an empty list, so without this test a tab with no panes would count as
    // passing into any live hold.
    if (panes.empty() || held(machine, tab))
        return false;
    for (const auto& item : holds_) {
        const Entry& entry = item.second;
        if (item.first.first != machine || !live(entry))
            continue;
        // One layout must hold them all; panes split over two held tabs give false.
        bool all = std::all_of(panes.begin(), panes.end(), [&](const std::string& pane) {
            return std::any_of(entry.layout.panes.begin(), entry.layout.panes.end(),
                               [&](const PaneFrame& frame) { return frame.paneID == pane; });
        });
        if (all)
            return true;
    }
    return false;
}

} // namespace tolvan
