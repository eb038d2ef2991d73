#pragma once
// Whether the selected pane shows its live terminal in place of its conversation, and the one
// place the window's terminal items reach the fleet: the machine's daemon to observe the pane,
// the durable input command typed text becomes, the feed budget, and the keyboard requests.
//
// Threads: the main thread only.

#include "app/fleet/FleetProperty.hpp"

#include <QObject>
#include <QString>

namespace tolvan {

class Fleet;

class TerminalPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString machine READ machine NOTIFY changed)
    Q_PROPERTY(QString pane READ pane NOTIFY changed)
    Q_PROPERTY(int focusRequest READ focusRequest NOTIFY changed)
public:
    TerminalPaneModel(Fleet& fleet, QObject* parent);

    Fleet& fleet() { return fleet_; }
    /// Whether a pane is selected and the user chose to see its terminal.
    bool shown() const;
    QString machine() const;
    QString pane() const;
    /// Raised each time the fleet asks the selected pane to take the keyboard while it shows its
    /// terminal (toggling to the terminal is such a request).
    int focusRequest() const { return focusRequest_; }

    /// Switches the selected pane between its terminal and its conversation.
    Q_INVOKABLE void toggle();

    /// Called by the window's models for every change of the fleet.
    void fleetChanged(FleetProperty property);

signals:
    void changed();
    /// The fleet's machines changed: a terminal checks whether its machine was replaced.
    void machinesChanged();

private:
    Fleet& fleet_;
    int focusRequest_ = 0;
};

} // namespace tolvan
