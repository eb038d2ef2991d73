/*
 * Keeps a copy of the fleet's attention bell and emits `changed` when a fresh reading differs from
 * it, so the property getters read the copy and not the fleet.
 */
#include "app/canvas/ui/AttentionBellModel.hpp"

#include "app/fleet/Fleet.hpp"

namespace tolvan {

AttentionBellModel::AttentionBellModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet) {
    // The observer captures a raw `this`; the weak flag expires with the model, so a later
    // notification does nothing.
    std::weak_ptr<bool> alive = alive_;
    fleet_.addObserver([this, alive](FleetProperty property) {
        // The queue comes with the machines' snapshots; the setting with the configuration.
        if (alive.lock() &&
            (property == FleetProperty::machines || property == FleetProperty::config))
            refresh();
    });
    refresh();
}

QString AttentionBellModel::help() const {
    if (bell_.count == 0)
        return "Nothing needs you";
    return QString::number(bell_.count) + (bell_.count == 1 ? " item needs" : " items need") +
           " you";
}

void AttentionBellModel::refresh() {
    AttentionBell now = AttentionBell::of(fleet_);
    if (now == bell_)
        return;
    bell_ = now;
    emit changed();
}

} // namespace tolvan

#include "moc_AttentionBellModel.cpp"
