// Changes of how the panes of one tab are laid out that the canvas and its menus ask for: one
// split's ratio and swaps, every split even, a whole arrangement (ratios only when the shape
// already fits, else the multiplexer steps that rebuild the tab, with the predicted layout held
// meanwhile); arrangements saved by name, and tabs saved as templates to open again anywhere
// (the palette offers a tab's layout items and the saved templates too).

#include "app/canvas/CanvasController.hpp"

#include "app/fleet/FleetConfigLists.hpp"
#include "app/fleet/machines/FleetPanexCall.hpp"
#include "core/overview/PaneTree.hpp"
#include "core/overview/PanexAction.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace tolvan {

namespace CanvasLayouts {

/// A template or layout name: every colon removed (the entry's separator), spaces and tabs
/// trimmed.
std::string cleanName(const std::string& name) {
    // Colons go first and trimming comes last, so spaces that a removed colon leaves at an end go
    // too: "main : " becomes "main". A name made only of colons and spaces ends up empty, which
    // both save methods take as nothing to save.
    std::string out;
    for (char c : name)
        if (c != ':')
            out += c;
    return FleetLayouts::trimmed(out);
}

/// What a template keeps of a pane's program. The configuration file is plain text that is
/// shared and synced, and a command line can carry tokens or passwords in its arguments, so only
/// the program is kept: an agent's by its file name, any other by the path it was started with.
std::optional<std::vector<std::string>> keptCommand(const JSON& processInfo, bool isAgent) {
    std::optional<std::vector<std::string>> command = LayoutTemplate::command(processInfo, isAgent);
    // Drops everything after the first element, so {"vim", "notes.txt"} is kept as {"vim"}. A
    // missing command stays missing, and a list of one or none passes unchanged.
    if (command && command->size() > 1)
        command->resize(1);
    return command;
}

} // namespace CanvasLayouts

// Layouts --------------------------------------------------------------------------------------

void CanvasController::setSplit(const std::string& name, const TabLayout& layout,
                                const std::string& split, double ratio) {
    if (!layout.splits)
        return;
    for (const LayoutSplit& candidate : *layout.splits)
        if (candidate.id == split) {
            // The split is looked up in the layout the caller passed, and the ratio is clamped
            // before the action is built, so a drag to 0.97 is sent as the maximum ratio.
            fleet_.run(name, PanexAction::setSplit(layout, candidate,
                                                   std::clamp(ratio, TabLayout::minimumRatio,
                                                              TabLayout::maximumRatio)));
            return;
        }
}

void CanvasController::swapPanes(const std::string& name, const std::string& first,
                                 const std::string& second) {
    if (first == second)
        return;
    const MachineState* state = fleet_.machine(name);
    // Stays null when the machine is unknown or has no snapshot yet; the swap is still sent then,
    // just without a snapshot for the action to work from.
    const MachineSnapshot* shown = state && state->snapshot() ? &*state->snapshot() : nullptr;
    fleet_.run(name, PanexAction::swapPanes(first, second, shown));
}

void CanvasController::evenOut(const std::string& name, const std::string& tab) {
    std::optional<TabLayout> current = fleet_.layout(name, tab);
    if (!current)
        return;
    // A layout that does not form a tree has no ratios to compute, so the tab is left as it is.
    std::optional<PaneTree> tree = PaneTree::fromLayout(*current);
    if (!tree)
        return;
    // Going through the ratio comparison means that splits which are already even send no command.
    applySplitRatios(name, *current, tree->evened());
}

void CanvasController::applySplitRatios(const std::string& name, const TabLayout& layout,
                                        const PaneTree& tree) {
    // Splits are matched by their path in the tree, since the target tree carries ratios by path
    // and knows nothing of the split ids that the commands need.
    std::map<std::vector<bool>, LayoutSplit> byPath;
    if (layout.splits)
        for (const LayoutSplit& split : *layout.splits)
            byPath.emplace(layout.path(split), split); // the first of a path counts
    TabLayout working = layout;
    for (const auto& [path, ratio] : tree.splitRatios()) {
        auto found = byPath.find(path);
        // A path the tab does not have is skipped, and so is a change too small to matter: going
        // from 0.500 to 0.501 sends nothing, going to 0.510 sends a command.
        if (found == byPath.end() || std::abs(found->second.ratio - ratio) <= 0.002)
            continue;
        // The action predicts on the copy that already shows the earlier changes, so each
        // prediction lands on top of the one before.
        fleet_.run(name, PanexAction::setSplit(
                             working, found->second,
                             std::clamp(ratio, TabLayout::minimumRatio, TabLayout::maximumRatio)));
        // Without this update the second of two changes would be predicted from a layout that
        // still shows the first split at its old ratio.
        working = working.settingSplit(found->second.id, ratio);
    }
}

bool CanvasController::canArrange(const std::string& name, const std::string& tab) const {
    std::optional<TabLayout> current = fleet_.layout(name, tab);
    // A lone pane has no split to rearrange, hence the minimum of two.
    return current && current->panes.size() >= 2 && PaneTree::fromLayout(*current).has_value();
}

void CanvasController::arrange(const std::string& name, const std::string& tab,
                               const PaneTree& target) {
    std::optional<TabLayout> current = fleet_.layout(name, tab);
    if (!current)
        return;
    std::optional<PaneTree> tree = PaneTree::fromLayout(*current);
    // Panes are only moved here, never opened or closed, so the counts must agree: a saved
    // arrangement of three panes does nothing on a tab of two.
    if (!tree || target.panes().size() != tree->panes().size())
        return;
    // The cheap way: when the shape already matches, no pane has to move and adjusting the ratios
    // is enough.
    if (target.fits(*tree)) {
        applySplitRatios(name, *current, target);
        return;
    }
    // Zoom is turned off before the steps are sent, so the rebuild starts from a tab that shows
    // its whole layout.
    if (current->zoomed && current->focusedPaneID)
        fleet_.run(name, PanexAction::zoom(*current->focusedPaneID, false));
    // When no steps can be worked out the list is empty, and sendSteps then runs its callback at
    // once, which releases the hold taken below.
    std::vector<PaneTree::Step> steps =
        PaneTree::rearrange(tree->panes(), target, current->tabID, current->workspaceID)
            .value_or(std::vector<PaneTree::Step>{});
    // The hold must exist before the steps go out, because the callback may run inside sendSteps
    // itself. The target's places are filled with this tab's own panes, as a saved arrangement
    // belongs to no particular tab. The token names this hold when it is released.
    long token = fleet_.layoutHold.hold(laying(*current, target.withPanes(tree->panes())), name);
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    // Replies can arrive after this controller is gone, so the callback captures the fleet's
    // address, copies of the names and the alive marker, and touches the fleet only while that
    // marker still lives.
    sendSteps(steps, name, [fleet, alive, name, tab = current->tabID, token] {
        if (alive.lock())
            fleet->layoutHold.release(name, tab, token);
    });
}

void CanvasController::sendSteps(const std::vector<PaneTree::Step>& steps, const std::string& name,
                                 std::function<void()> then) {
    // Without steps no reply will ever come, so the callback runs right away; otherwise a caller
    // waiting to release a hold would wait forever.
    if (steps.empty()) {
        if (then)
            then();
        return;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        bool last = i + 1 == steps.size();
        fleet_.run(name, CommandActions::Panex{steps[i].method, steps[i].params}, nullptr,
                   [last, then](const CommandReply& reply) {
                       // A failure reports at once without stopping the steps already sent. If the
                       // second of three fails, `then` runs after that reply and again after the
                       // third, so it has to tolerate being called twice.
                       if ((last || reply.status == CommandReply::Status::failed) && then)
                           then();
                   });
    }
}

// Saved arrangements -------------------------------------------------------------------------

std::vector<std::pair<std::string, PaneTree>> CanvasController::savedLayouts() const {
    std::vector<std::pair<std::string, PaneTree>> out;
    for (const std::string& entry : fleet_.config().list("layout.saved")) {
        // The first colon separates name from arrangement; saved names hold no colon themselves,
        // because cleanName removes them.
        std::size_t colon = entry.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = FleetLayouts::trimmed(std::string_view(entry).substr(0, colon));
        if (name.empty())
            continue;
        // The arrangement text is parsed on each call, and an entry that does not parse is left
        // out of the result while staying in the configuration.
        if (std::optional<PaneTree> tree = PaneTree::fromText(entry.substr(colon + 1)))
            out.emplace_back(std::move(name), std::move(*tree));
    }
    return out;
}

void CanvasController::saveLayout(const std::string& name, const std::string& tab,
                                  const std::string& rawName) {
    std::string cleaned = CanvasLayouts::cleanName(rawName);
    if (cleaned.empty())
        return;
    std::optional<TabLayout> current = fleet_.layout(name, tab);
    std::optional<PaneTree> tree = current ? PaneTree::fromLayout(*current) : std::nullopt;
    if (!tree)
        return;
    // Entries that do not read stay as they are; only one of the same name is replaced.
    std::vector<std::string> entries;
    // The colon is part of the comparison, so saving "main" replaces "main: ..." but leaves
    // "main2: ..." alone.
    for (const std::string& entry : fleet_.config().list("layout.saved"))
        if (!entry.starts_with(cleaned + ":"))
            entries.push_back(entry);
    // Only the shape is written, and the new entry goes to the end, so saving under an existing
    // name also moves it to the end of the list.
    entries.push_back(cleaned + ": " + tree->shape().text());
    if (std::optional<TolvanConfig> copy =
            FleetLayouts::withList(fleet_.config(), "layout.saved", entries))
        fleet_.setConfig(std::move(*copy));
}

// Templates -------------------------------------------------------------------------------------

std::vector<LayoutTemplate> CanvasController::templates() const {
    std::vector<LayoutTemplate> out;
    for (const std::string& entry : fleet_.config().list("layout.templates"))
        if (auto read = LayoutTemplate::fromEntry(entry))
            out.push_back(std::move(*read));
    return out;
}

void CanvasController::openTemplate(const LayoutTemplate& layoutTemplate, const std::string& name,
                                    const std::string& space) {
    JSON::Object params = layoutTemplate.applyParams(space);
    // The parameters are decoded only to see whether they fit the request's type; the result is
    // thrown away. A template that does not fit, such as a badly edited entry, gives a notice here
    // instead of a request that is bound to fail.
    try {
        (void)decodedAs<panex::LayoutApplyParams>(JSON(params));
    } catch (const std::exception&) {
        fleet_.flash(layoutTemplate.name + " is not a layout panex can open");
        return;
    }
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(name, PanexAction("layout.apply", std::move(params)),
               [fleet, alive, name, templateName = layoutTemplate.name](const CommandReply& reply) {
                   // Success stays silent; only a failed reply gives a notice, and only while the
                   // fleet still exists.
                   if (!alive.lock() || reply.status != CommandReply::Status::failed)
                       return;
                   fleet->flash("panex on " + name + " could not open " + templateName + ": " +
                                (reply.error && !reply.error->empty() ? *reply.error
                                                                      : std::string("failed")));
               });
}

void CanvasController::saveTemplate(const std::string& name, const std::string& tab,
                                    const std::string& rawName) {
    std::string cleaned = CanvasLayouts::cleanName(rawName);
    // An empty name skips the layout lookup, so one check covers both a missing name and an
    // unknown tab.
    std::optional<TabLayout> tabLayout = cleaned.empty() ? std::nullopt : fleet_.layout(name, tab);
    if (!tabLayout)
        return;
    // The pane ids are copied now, so the later walk asks about the panes the tab had when saving
    // began.
    std::vector<std::string> panes;
    for (const PaneFrame& frame : tabLayout->panes)
        panes.push_back(frame.paneID);
    panex::LayoutExportRequest exportRequest;
    exportRequest.params.tabId = tab;
    Fleet* fleet = &fleet_;
    std::weak_ptr<bool> alive = fleet_.alive();
    FleetCalls(fleet_).panexCall(
        name, exportRequest, [fleet, alive, name, cleaned, panes](const CallResult& exported) {
            // Checked before any use of the fleet pointer, which may dangle once the marker has
            // expired.
            if (alive.expired())
                return;
            const JSON* layoutExport = std::get_if<JSON>(&exported);
            if (layoutExport == nullptr) {
                fleet->flash("panex on " + name + " could not export the tab");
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
            // Shared because the walk must outlive this callback: between two panes, the pending
            // answer is what keeps it alive.
            auto walk = std::make_shared<Walk>();
            walk->panes = panes;
            // The step holds the walk weakly; each pending answer holds it strongly.
            walk->step = [fleet, alive, weak = std::weak_ptr<Walk>(walk), name, cleaned,
                          exported = *layoutExport] {
                std::shared_ptr<Walk> walk = weak.lock();
                if (!walk || alive.expired())
                    return;
                // Reached once every pane has been asked, or at once for a tab without panes; only
                // here is the template built and stored.
                if (walk->next == walk->panes.size()) {
                    std::optional<LayoutTemplate> made =
                        LayoutTemplate::fromExport(cleaned, exported, walk->commands);
                    if (!made) {
                        fleet->flash("panex's export had no layout");
                        return;
                    }
                    std::vector<std::string> entries;
                    // The list is read now and not when saving began, so templates stored while
                    // the answers were pending are kept. Entries that do not read are kept as
                    // well; only those of the same name are dropped.
                    for (const std::string& entry : fleet->config().list("layout.templates")) {
                        auto read = LayoutTemplate::fromEntry(entry);
                        if (!read || read->name != made->name)
                            entries.push_back(entry);
                    }
                    entries.push_back(made->entry());
                    std::optional<TolvanConfig> copy =
                        FleetLayouts::withList(fleet->config(), "layout.templates", entries);
                    if (!copy)
                        return;
                    fleet->setConfig(std::move(*copy));
                    fleet->flash("Saved " + made->name + ": " + std::to_string(made->paneCount()) +
                                 " panes");
                    return;
                }
                // The position advances before the request goes out, so the answer's call to the
                // step continues with the next pane.
                std::string pane = walk->panes[walk->next++];
                std::optional<PanexAgent> found = fleet->agent({name, pane});
                // Decides which form of the program is kept. A pane counts as an agent when the
                // fleet knows it and it is not marked as a shell; an unknown pane counts as an
                // ordinary program.
                bool isAgent = found && found->shell != true;
                panex::PaneProcessInfoRequest request;
                request.params.paneId = pane;
                FleetCalls(*fleet).panexCall(
                    name, request, [walk, pane, isAgent](const CallResult& info) {
                        if (const JSON* answer = std::get_if<JSON>(&info))
                            if (auto command = CanvasLayouts::keptCommand(*answer, isAgent))
                                walk->commands[pane] = std::move(*command);
                        // Runs whether or not the pane answered, so one failed query cannot stall
                        // the walk.
                        walk->step();
                    });
            };
            // Starts the walk while the local pointer still holds it; from then on each request
            // carries it to the next.
            walk->step();
        });
}

} // namespace tolvan
