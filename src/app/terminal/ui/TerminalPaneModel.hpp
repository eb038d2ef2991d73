#pragma once
// Whether the selected pane shows its live terminal in place of its conversation, and the one
// place the window's terminal items reach the fleet: the machine's daemon to observe the pane,
// the durable input command typed text becomes, the feed budget, and the keyboard requests. A
// pane without an agent (a plain shell) always shows its terminal, under a header that names it
// and offers to start an agent of a kind its machine can launch in that very pane.
//
// Threads: the main thread only.

#include "app/fleet/FleetProperty.hpp"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace tolvan {

class Fleet;

class TerminalPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString machine READ machine NOTIFY changed)
    Q_PROPERTY(QString pane READ pane NOTIFY changed)
    Q_PROPERTY(int focusRequest READ focusRequest NOTIFY changed)
    Q_PROPERTY(int findRequest READ findRequest NOTIFY changed)
    Q_PROPERTY(bool shell READ shell NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString place READ place NOTIFY changed)
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY startChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY startChanged)
    Q_PROPERTY(QString message READ message NOTIFY startChanged)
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
    /// Raised each time the window's find key asks the selected pane's terminal for its find.
    int findRequest() const { return findRequest_; }
    /// The window's find key while the selected pane shows its terminal: the terminal's find,
    /// wherever the keyboard is (picking the pane in the sidebar leaves it there).
    Q_INVOKABLE void requestFind();

    /// Whether the selected pane runs no agent.
    bool shell() const;
    /// The pane's title and "Terminal · machine · space".
    QString title() const;
    QString place() const;
    /// The kinds the pane's machine can start, each {kind, name}; empty when they cannot be
    /// loaded.
    QVariantList kinds() const;
    /// An agent start is running.
    bool starting() const { return starting_; }
    /// The last start's sentence, else the fleet's message error for the pane.
    QString message() const;

    /// Switches the selected pane between its terminal and its conversation.
    Q_INVOKABLE void toggle();
    /// The conversation's round button: shows the selected pane's terminal when `terminal`,
    /// else its conversation, from the face the button was drawn with. Unlike the window's key
    /// it neither plays a cue nor moves the keyboard: the pointer is where the user looks.
    Q_INVOKABLE void choose(bool terminal);
    /// Starts an agent of `kind` in the selected pane.
    Q_INVOKABLE void startAgent(const QString& kind);

    /// Called by the window's models for every change of the fleet.
    void fleetChanged(FleetProperty property);

signals:
    void changed();
    /// The fleet's machines changed: a terminal checks whether its machine was replaced.
    void machinesChanged();
    void startChanged();

private:
    void loadKinds();

    Fleet& fleet_;
    int focusRequest_ = 0;
    int findRequest_ = 0;
    std::string kindsMachine_; // the machine the kinds were loaded for
    std::vector<std::string> kinds_;
    bool starting_ = false;
    std::optional<std::string> outcome_;
};

} // namespace tolvan
