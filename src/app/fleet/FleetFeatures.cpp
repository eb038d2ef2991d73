// The sheets and forms the views observe, and the place the features act on: the machine and
// the pane, tab, space and folder of the selection, as far as the snapshots show them.

#include "app/fleet/Fleet.hpp"

namespace tolvan {

void Fleet::setPaletteOpen(bool open) {
    if (open == paletteOpen_)
        return;
    paletteOpen_ = open;
    ++navigationContext_;
    notify(FleetProperty::paletteOpen);
}

void Fleet::setLibraryOpen(bool open) {
    if (open == libraryOpen_)
        return;
    libraryOpen_ = open;
    ++navigationContext_;
    notify(FleetProperty::libraryOpen);
}

std::optional<std::string> Fleet::currentMachineName() const {
    if (selectedAgent_)
        return selectedAgent_->machine;
    if (selectedMachine_)
        return selectedMachine_;
    for (const auto& state : machines_)
        if (state->connected())
            return state->name();
    return std::nullopt;
}

PanexSelection Fleet::panexSelection() const {
    PanexSelection selection;
    // A selected pane the snapshot does not show (yet) names nothing: the selected space stands.
    if (std::optional<PanexAgent> found = selectedAgent_ ? agent(*selectedAgent_) : std::nullopt) {
        selection.pane = selectedAgent_->pane;
        selection.tab = found->tabID;
        selection.space = found->workspaceID;
        // Where the agent works now, when it moved since it started.
        selection.cwd = found->foregroundCwd ? *found->foregroundCwd : found->cwd;
        return selection;
    }
    selection.space = selectedSpace_;
    return selection;
}

} // namespace tolvan
