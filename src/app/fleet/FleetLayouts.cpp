// The one-line notice, and changes of how the panes of one tab are laid out: one split's ratio,
// every split even, a whole arrangement (ratios only when the shape already fits, else the
// multiplexer steps that rebuild the tab, with the predicted layout held meanwhile) and swaps.

#include "app/fleet/Fleet.hpp"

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

void Fleet::setSplit(const std::string& name, const TabLayout& layout, const std::string& split,
                     double ratio) {
    if (!layout.splits)
        return;
    for (const LayoutSplit& candidate : *layout.splits)
        if (candidate.id == split) {
            run(name, PanexAction::setSplit(layout, candidate, FleetLayouts::clampedRatio(ratio)));
            return;
        }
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

void Fleet::swapPanes(const std::string& name, const std::string& first,
                      const std::string& second) {
    if (first == second)
        return;
    const MachineState* state = machine(name);
    const MachineSnapshot* shown = state && state->snapshot() ? &*state->snapshot() : nullptr;
    run(name, PanexAction::swapPanes(first, second, shown));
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

} // namespace tolvan
