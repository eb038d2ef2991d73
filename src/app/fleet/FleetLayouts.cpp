// The one-line notice, and changes of how the panes of one tab are laid out: one split's ratio,
// every split even, a whole arrangement (ratios only when the shape already fits, else the
// multiplexer steps that rebuild the tab, with the predicted layout held meanwhile) and swaps;
// arrangements saved by name, and tabs saved as templates to open again anywhere.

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

/// A template or layout name: every colon removed (the entry's separator), spaces and tabs
/// trimmed.
std::string cleanName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != ':')
            out += c;
    return trimmed(out);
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

/// What a template keeps of a pane's program. The configuration file is plain text that is
/// shared and synced, and a command line can carry tokens or passwords in its arguments, so only
/// the program is kept: an agent's by its file name, any other by the path it was started with.
std::optional<std::vector<std::string>> keptCommand(const JSON& processInfo, bool isAgent) {
    std::optional<std::vector<std::string>> command = LayoutTemplate::command(processInfo, isAgent);
    if (command && command->size() > 1)
        command->resize(1);
    return command;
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

void Fleet::saveLayout(const std::string& name, const std::string& tab,
                       const std::string& rawName) {
    std::string cleaned = FleetLayouts::cleanName(rawName);
    if (cleaned.empty())
        return;
    std::optional<TabLayout> current = layout(name, tab);
    std::optional<PaneTree> tree = current ? PaneTree::fromLayout(*current) : std::nullopt;
    if (!tree)
        return;
    // Entries that do not read stay as they are; only one of the same name is replaced.
    std::vector<std::string> entries;
    for (const std::string& entry : config_.list("layout.saved"))
        if (!entry.starts_with(cleaned + ":"))
            entries.push_back(entry);
    entries.push_back(cleaned + ": " + tree->shape().text());
    if (std::optional<TolvanConfig> copy = FleetLayouts::withList(config_, "layout.saved", entries))
        setConfig(std::move(*copy));
}

// Templates -------------------------------------------------------------------------------------

std::vector<LayoutTemplate> Fleet::templates() const {
    std::vector<LayoutTemplate> out;
    for (const std::string& entry : config_.list("layout.templates"))
        if (auto read = LayoutTemplate::fromEntry(entry))
            out.push_back(std::move(*read));
    return out;
}

void Fleet::saveTemplate(const std::string& name, const std::string& tab,
                         const std::string& rawName) {
    std::string cleaned = FleetLayouts::cleanName(rawName);
    std::optional<TabLayout> tabLayout = cleaned.empty() ? std::nullopt : layout(name, tab);
    if (!tabLayout)
        return;
    std::vector<std::string> panes;
    for (const PaneFrame& frame : tabLayout->panes)
        panes.push_back(frame.paneID);
    panex::LayoutExportRequest exportRequest;
    exportRequest.params.tabId = tab;
    panexCall(name, exportRequest, [this, name, cleaned, panes](const CallResult& exported) {
        const JSON* layoutExport = std::get_if<JSON>(&exported);
        if (layoutExport == nullptr) {
            flash("panex on " + name + " could not export the tab");
            return;
        }
        // Each pane's program, asked one pane after another; a pane that does not answer keeps
        // no command.
        struct Walk {
            std::vector<std::string> panes;
            std::size_t next = 0;
            std::map<std::string, std::vector<std::string>> commands;
            std::function<void()> step;
        };
        auto walk = std::make_shared<Walk>();
        walk->panes = panes;
        // The step holds the walk weakly; each pending answer holds it strongly.
        walk->step = [this, weak = std::weak_ptr<Walk>(walk), name, cleaned,
                      exported = *layoutExport] {
            std::shared_ptr<Walk> walk = weak.lock();
            if (!walk)
                return;
            if (walk->next == walk->panes.size()) {
                std::optional<LayoutTemplate> made =
                    LayoutTemplate::fromExport(cleaned, exported, walk->commands);
                if (!made) {
                    flash("panex's export had no layout");
                    return;
                }
                std::vector<std::string> entries;
                for (const std::string& entry : config_.list("layout.templates")) {
                    auto read = LayoutTemplate::fromEntry(entry);
                    if (!read || read->name != made->name)
                        entries.push_back(entry);
                }
                entries.push_back(made->entry());
                std::optional<TolvanConfig> copy =
                    FleetLayouts::withList(config_, "layout.templates", entries);
                if (!copy)
                    return;
                setConfig(std::move(*copy));
                flash("Saved " + made->name + ": " + std::to_string(made->paneCount()) + " panes");
                return;
            }
            std::string pane = walk->panes[walk->next++];
            std::optional<PanexAgent> found = agent({name, pane});
            bool isAgent = found && found->shell != true;
            panex::PaneProcessInfoRequest request;
            request.params.paneId = pane;
            panexCall(name, request, [walk, pane, isAgent](const CallResult& info) {
                if (const JSON* answer = std::get_if<JSON>(&info))
                    if (auto command = FleetLayouts::keptCommand(*answer, isAgent))
                        walk->commands[pane] = std::move(*command);
                walk->step();
            });
        };
        walk->step();
    });
}

void Fleet::openTemplate(const LayoutTemplate& layoutTemplate, const std::string& name,
                         const std::string& space) {
    JSON::Object params = layoutTemplate.applyParams(space);
    try {
        (void)decodedAs<panex::LayoutApplyParams>(JSON(params));
    } catch (const std::exception&) {
        flash(layoutTemplate.name + " is not a layout panex can open");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    run(name, PanexAction("layout.apply", std::move(params)),
        [this, alive, name, templateName = layoutTemplate.name](const CommandReply& reply) {
            if (!alive.lock() || reply.status != CommandReply::Status::failed)
                return;
            flash("panex on " + name + " could not open " + templateName + ": " +
                  (reply.error && !reply.error->empty() ? *reply.error : std::string("failed")));
        });
}

} // namespace tolvan
