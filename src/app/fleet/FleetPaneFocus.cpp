// Moving the keyboard between the selected pane's message box and its live terminal.

#include "app/fleet/Fleet.hpp"

namespace tolvan {

void Fleet::focusMessageBox() {
    if (!selectedAgent_)
        return;
    // erase returns how many entries it removed, so observers hear of terminalPanes only if a
    // terminal was showing; the focus request goes out either way.
    if (terminalPanes_.erase(*selectedAgent_) > 0)
        notify(FleetProperty::terminalPanes);
    raiseFocusRequest();
}

void Fleet::toggleTerminal() {
    if (!selectedAgent_)
        return;
    cues.play(InteractionCue::select);
    // The erase doubles as the test: 0 removed means no terminal was showing, so the pane is
    // inserted. The set changes on both paths, hence the unconditional notify.
    if (terminalPanes_.erase(*selectedAgent_) == 0)
        terminalPanes_.insert(*selectedAgent_);
    notify(FleetProperty::terminalPanes);
    raiseFocusRequest();
}

void Fleet::showTerminal(const AgentRef& ref) {
    if (terminalPanes_.insert(ref).second)
        notify(FleetProperty::terminalPanes);
}

void Fleet::toggleTerminal(const AgentRef& ref) {
    if (terminalPanes_.erase(ref) == 0)
        terminalPanes_.insert(ref);
    notify(FleetProperty::terminalPanes);
}

void Fleet::hideTerminal(const AgentRef& ref) {
    if (terminalPanes_.erase(ref) > 0)
        notify(FleetProperty::terminalPanes);
}

} // namespace tolvan
