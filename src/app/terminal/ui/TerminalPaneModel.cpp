#include "app/terminal/ui/TerminalPaneModel.hpp"

#include "app/fleet/Fleet.hpp"

namespace tolvan {

TerminalPaneModel::TerminalPaneModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet) {}

bool TerminalPaneModel::shown() const {
    const auto& selected = fleet_.selectedAgent();
    return selected && fleet_.terminalPanes().contains(*selected);
}

QString TerminalPaneModel::machine() const {
    const auto& selected = fleet_.selectedAgent();
    return selected ? QString::fromStdString(selected->machine) : QString();
}

QString TerminalPaneModel::pane() const {
    const auto& selected = fleet_.selectedAgent();
    return selected ? QString::fromStdString(selected->pane) : QString();
}

void TerminalPaneModel::toggle() {
    fleet_.toggleTerminal();
}

void TerminalPaneModel::fleetChanged(FleetProperty property) {
    switch (property) {
    case FleetProperty::machines:
        emit machinesChanged();
        emit changed();
        break;
    case FleetProperty::focusRequest:
        if (shown()) {
            ++focusRequest_;
            emit changed();
        }
        break;
    case FleetProperty::selectedAgent:
    case FleetProperty::terminalPanes:
        emit changed();
        break;
    default:
        break;
    }
}

} // namespace tolvan
