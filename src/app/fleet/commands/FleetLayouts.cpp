// The one-line notice; a tab's layout, a space's tabs and the tab it shows, which the fleet and
// several features read; and the helpers for lists kept in the configuration file. Changing a
// tab's layout is CanvasController's.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/FleetConfigLists.hpp"

namespace tolvan {

namespace FleetLayouts {

/// Spaces and tabs trimmed from both ends.
std::string trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

/// The configuration with `key` set to the list; nothing when it cannot be written.
std::optional<TolvanConfig> withList(const TolvanConfig& config, std::string_view key,
                                     const std::vector<std::string>& entries) {
    JSON::Array list;
    for (const std::string& entry : entries)
        list.push_back(JSON(entry));
    TolvanConfig copy = config;
    try {
        copy.set(key, list);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return copy;
}

} // namespace FleetLayouts

// Notices --------------------------------------------------------------------------------------

void Fleet::flash(const std::string& text) {
    assign(notice_, std::optional<std::string>(text), FleetProperty::notice);
    // Each flash has its own number; the clearing of an older one finds a newer number and
    // leaves the newer text alone.
    long flash = ++noticeFlashes_;
    std::weak_ptr<bool> alive = alive_;
    main_->postAfter(noticeSeconds, [this, alive, flash] {
        if (!alive.lock() || flash != noticeFlashes_)
            return;
        assign(notice_, std::optional<std::string>(), FleetProperty::notice);
    });
}

std::optional<std::string> Fleet::standingNotice() const {
    if (notice_)
        return notice_;
    std::string names;
    for (const auto& state : machines_) {
        if (!state->connected() || !state->snapshot() || !state->snapshot()->panexDownSince)
            continue;
        names += (names.empty() ? "" : ", ") + state->name();
    }
    if (names.empty())
        return std::nullopt;
    return "panex on " + names +
           " is not answering (restarting or updating?); Tolvan reconnects on its own";
}

// Layouts --------------------------------------------------------------------------------------

std::optional<TabLayout> Fleet::layout(const std::string& name, const std::string& tab) const {
    MachineState* state = machine(name);
    if (state == nullptr || !state->snapshot() || !state->snapshot()->layouts)
        return std::nullopt;
    for (const TabLayout& layout : *state->snapshot()->layouts)
        if (layout.tabID == tab)
            return layout;
    return std::nullopt;
}

std::vector<PanexTab> Fleet::tabs(const std::string& name, const std::string& space) const {
    std::vector<PanexTab> out;
    MachineState* state = machine(name);
    if (state == nullptr || !state->snapshot() || !state->snapshot()->tabs)
        return out;
    for (const PanexTab& tab : *state->snapshot()->tabs)
        if (tab.workspaceID == space)
            out.push_back(tab);
    return out;
}

std::optional<std::string> Fleet::shownTab(const std::string& name,
                                           const std::string& space) const {
    std::vector<PanexTab> spaceTabs = tabs(name, space);
    if (spaceTabs.empty())
        return std::nullopt;
    if (selectedAgent_ && selectedAgent_->machine == name)
        if (std::optional<PanexAgent> selected = agent(*selectedAgent_);
            selected && selected->workspaceID == space)
            return selected->tabID;
    if (std::optional<std::string> remembered = paneMemory.last(name, space))
        if (std::optional<PanexAgent> last = agent({name, *remembered});
            last && last->workspaceID == space)
            return last->tabID;
    MachineState* state = machine(name);
    for (const PanexWorkspace& workspace : state->snapshot()->workspaces)
        if (workspace.workspaceID == space && workspace.activeTabID)
            return workspace.activeTabID;
    return spaceTabs.front().tabID;
}

} // namespace tolvan
