/*
 * Presents the fleet's selected pane to QML. Most properties are worked out from the current
 * selection on each read, so fleetChanged() only has to translate a fleet change into the signals
 * that make QML read them again. The kinds, the running start and its outcome are kept here,
 * because they arrive later through callbacks; those callbacks hold a QPointer and do nothing once
 * the model is gone.
 */
#include "app/terminal/ui/TerminalPaneModel.hpp"

#include "app/agents/AgentsController.hpp"
#include "app/fleet/Fleet.hpp"

#include <QPointer>
#include <QVariantMap>

namespace tolvan {

TerminalPaneModel::TerminalPaneModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet) {}

bool TerminalPaneModel::shown() const {
    const auto& selected = fleet_.selectedAgent();
    // A plain shell counts as shown without being in terminalPanes().
    return selected && (fleet_.terminalPanes().contains(*selected) || shell());
}

void TerminalPaneModel::requestFind() {
    if (!shown())
        return;
    // A counter rather than a flag: a second request in a row still changes the value QML watches.
    ++findRequest_;
    emit changed();
}

bool TerminalPaneModel::shell() const {
    const auto& selected = fleet_.selectedAgent();
    if (!selected)
        return false;
    std::optional<PanexAgent> agent = fleet_.agent(*selected);
    // A selected pane the fleet has no record of is not taken for a shell.
    return agent && !agent->isAgent();
}

QString TerminalPaneModel::title() const {
    const auto& selected = fleet_.selectedAgent();
    std::optional<PanexAgent> agent = selected ? fleet_.agent(*selected) : std::nullopt;
    return agent ? QString::fromStdString(agent->title()) : QString();
}

QString TerminalPaneModel::place() const {
    const auto& selected = fleet_.selectedAgent();
    if (!selected)
        return {};
    return QString::fromStdString("Terminal \u00b7 " + selected->machine + " \u00b7 " +
                                  fleet_.spaceName(*selected).value_or(""));
}

QVariantList TerminalPaneModel::kinds() const {
    QVariantList out;
    for (const std::string& kind : kinds_)
        out.push_back(QVariantMap{
            {"kind", QString::fromStdString(kind)},
            {"name", QString::fromStdString(AgentsController::agentKindDisplayName(kind))}});
    return out;
}

QString TerminalPaneModel::message() const {
    // The outcome of a start made here hides the fleet's error until it is reset by a new start or
    // another selection.
    if (outcome_)
        return QString::fromStdString(*outcome_);
    const auto& selected = fleet_.selectedAgent();
    if (!selected)
        return {};
    auto found = fleet_.prompts.messageErrors().find(*selected);
    return found != fleet_.prompts.messageErrors().end() ? QString::fromStdString(found->second)
                                                         : QString();
}

void TerminalPaneModel::loadKinds() {
    const auto& selected = fleet_.selectedAgent();
    // A pane with an agent counts as no machine. Going from a shell on A to an agent's pane on A
    // therefore clears the kinds, and going back to the shell loads them again.
    const std::string machine = selected && shell() ? selected->machine : std::string();
    // Loaded once per machine: another pane of the same machine keeps them.
    if (machine == kindsMachine_)
        return;
    // Noted before the request goes out, because the reply is checked against it. The old kinds
    // are dropped and announced at once, so those of the previous machine are not offered while
    // the new ones load.
    kindsMachine_ = machine;
    kinds_.clear();
    emit startChanged();
    if (machine.empty())
        return;
    AgentsController(fleet_).loadAgentKinds(machine, [self = QPointer<TerminalPaneModel>(this),
                                                      machine](std::vector<std::string> kinds) {
        // A reply for machine A that arrives after the selection moved to B is dropped here.
        if (!self || self->kindsMachine_ != machine)
            return;
        self->kinds_ = std::move(kinds);
        emit self->startChanged();
    });
}

void TerminalPaneModel::startAgent(const QString& kind) {
    const auto& selected = fleet_.selectedAgent();
    // One start at a time for the whole model, whichever pane it was made in.
    if (!selected || starting_)
        return;
    // A copy, since the signal below runs its slots at once and the start must keep to the pane
    // that was selected when it was asked for.
    const AgentRef ref = *selected;
    starting_ = true;
    outcome_.reset();
    emit startChanged();
    // With the outcome reset as well, message() has no older sentence to fall back on during the
    // start.
    fleet_.prompts.setMessageError(ref, std::nullopt);
    AgentsController(fleet_).startAgentIn(
        kind.toStdString(), ref,
        [self = QPointer<TerminalPaneModel>(this)](const std::string& sentence) {
            if (!self)
                return;
            self->starting_ = false;
            self->outcome_ = sentence;
            emit self->startChanged();
        });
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

void TerminalPaneModel::choose(bool terminal) {
    const auto& selected = fleet_.selectedAgent();
    if (!selected)
        return;
    if (terminal)
        fleet_.showTerminal(*selected);
    else
        fleet_.hideTerminal(*selected);
}

void TerminalPaneModel::fleetChanged(FleetProperty property) {
    switch (property) {
    // The change may have altered whether the selected pane is a shell, so the kinds are looked at
    // again; loadKinds() returns early when their machine is the same.
    case FleetProperty::machines:
        emit machinesChanged();
        loadKinds();
        emit changed();
        break;
    case FleetProperty::messageErrors:
        emit startChanged();
        break;
    case FleetProperty::focusRequest:
        // A request made while the conversation shows is dropped, not kept for when the terminal
        // appears.
        if (shown()) {
            ++focusRequest_;
            emit changed();
        }
        break;
    case FleetProperty::selectedAgent:
        if (outcome_) {
            outcome_.reset(); // the sentence belongs to the pane it was started in
            emit startChanged();
        }
        loadKinds();
        emit changed();
        break;
    case FleetProperty::terminalPanes:
        emit changed();
        break;
    default:
        break;
    }
}

} // namespace tolvan

#include "moc_TerminalPaneModel.cpp"
