// The one-line notice, and the changes of how the panes of one tab are laid out that the tab's
// menu and the palette share: every split even, a whole arrangement (ratios only when the shape
// already fits, else the multiplexer steps that rebuild the tab, with the predicted layout held
// meanwhile), the saved arrangements, and templates to open again anywhere; a space's tabs and the
// tab it shows. The canvas's own layout changes and pane moves are CanvasController's.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/FleetConfigLists.hpp"
#include "app/fleet/FleetPanexCall.hpp"
#include "core/overview/PaneTree.hpp"
#include "core/overview/PanexAction.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace tolvan {

namespace FleetLayouts {

double clampedRatio(double ratio) {
    return std::min(std::max(ratio, TabLayout::minimumRatio), TabLayout::maximumRatio);
}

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
    if (auto remembered = lastPaneInSpace.find(name + '\x1f' + space);
        remembered != lastPaneInSpace.end())
        if (std::optional<PanexAgent> last = agent({name, remembered->second});
            last && last->workspaceID == space)
            return last->tabID;
    MachineState* state = machine(name);
    for (const PanexWorkspace& workspace : state->snapshot()->workspaces)
        if (workspace.workspaceID == space && workspace.activeTabID)
            return workspace.activeTabID;
    return spaceTabs.front().tabID;
}

void Fleet::evenOut(const std::string& name, const std::string& tab) {
    std::optional<TabLayout> current = layout(name, tab);
    if (!current)
        return;
    std::optional<PaneTree> tree = PaneTree::fromLayout(*current);
    if (!tree)
        return;
    applySplitRatios(name, *current, tree->evened());
}

void Fleet::applySplitRatios(const std::string& name, const TabLayout& layout,
                             const PaneTree& tree) {
    std::map<std::vector<bool>, LayoutSplit> byPath;
    if (layout.splits)
        for (const LayoutSplit& split : *layout.splits)
            byPath.emplace(layout.path(split), split); // the first of a path counts
    TabLayout working = layout;
    for (const auto& [path, ratio] : tree.splitRatios()) {
        auto found = byPath.find(path);
        if (found == byPath.end() || std::abs(found->second.ratio - ratio) <= 0.002)
            continue;
        // The action predicts on the copy that already shows the earlier changes, so each
        // prediction lands on top of the one before.
        run(name, PanexAction::setSplit(working, found->second, FleetLayouts::clampedRatio(ratio)));
        working = working.settingSplit(found->second.id, ratio);
    }
}

bool Fleet::canArrange(const std::string& name, const std::string& tab) const {
    std::optional<TabLayout> current = layout(name, tab);
    return current && current->panes.size() >= 2 && PaneTree::fromLayout(*current).has_value();
}

void Fleet::arrange(const std::string& name, const std::string& tab, const PaneTree& target) {
    std::optional<TabLayout> current = layout(name, tab);
    if (!current)
        return;
    std::optional<PaneTree> tree = PaneTree::fromLayout(*current);
    if (!tree || target.panes().size() != tree->panes().size())
        return;
    if (target.fits(*tree)) {
        applySplitRatios(name, *current, target);
        return;
    }
    if (current->zoomed && current->focusedPaneID)
        run(name, PanexAction::zoom(*current->focusedPaneID, false));
    std::vector<PaneTree::Step> steps =
        PaneTree::rearrange(tree->panes(), target, current->tabID, current->workspaceID)
            .value_or(std::vector<PaneTree::Step>{});
    long token = layoutHold.hold(laying(*current, target.withPanes(tree->panes())), name);
    std::weak_ptr<bool> alive = alive_;
    sendSteps(steps, name, [this, alive, name, tab = current->tabID, token] {
        if (alive.lock())
            layoutHold.release(name, tab, token);
    });
}

void Fleet::sendSteps(const std::vector<PaneTree::Step>& steps, const std::string& name,
                      std::function<void()> then) {
    if (steps.empty()) {
        if (then)
            then();
        return;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        bool last = i + 1 == steps.size();
        run(name, CommandActions::Panex{steps[i].method, steps[i].params}, nullptr,
            [last, then](const CommandReply& reply) {
                if ((last || reply.status == CommandReply::Status::failed) && then)
                    then();
            });
    }
}

// Saved arrangements -------------------------------------------------------------------------

std::vector<std::pair<std::string, PaneTree>> Fleet::savedLayouts() const {
    std::vector<std::pair<std::string, PaneTree>> out;
    for (const std::string& entry : config_.list("layout.saved")) {
        std::size_t colon = entry.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = FleetLayouts::trimmed(std::string_view(entry).substr(0, colon));
        if (name.empty())
            continue;
        if (std::optional<PaneTree> tree = PaneTree::fromText(entry.substr(colon + 1)))
            out.emplace_back(std::move(name), std::move(*tree));
    }
    return out;
}

} // namespace tolvan
