#pragma once
// The view-models the QML views bind to. They hold no rule of their own: every value comes from
// the fleet, and every action calls the fleet. They follow the fleet's observed properties
// (FleetProperty.hpp) and re-read what changed.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/Fleet.hpp"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan {

/// The fleet's attention queue, one row per entry, in queue order.
class QueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        KindRole,
        KindLabelRole,
        MachineRole,
        PaneRole,
        QuestionRole,
        ChoicesRole,
        SelectedRole,
    };

    explicit QueueModel(Fleet& fleet, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Reads the queue again; only the rows whose entries came, went, moved or changed are told
    /// to the views.
    void refresh();
    const std::vector<AttentionEntry>& entries() const { return entries_; }

private:
    /// Moves the rows, every one of them wanted, into the order of their places in `wantedAt`.
    void moveIntoOrder(const std::unordered_map<std::string, std::size_t>& wantedAt);

    Fleet& fleet_;
    std::vector<AttentionEntry> entries_;
    std::vector<std::string> ids_; // each row's entry's identity
    std::optional<AgentRef> selected_;
};

/// The fleet's summary and actions for the main window.
class FleetBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(int needsYou READ needsYou NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString lastAnswer READ lastAnswer NOTIFY changed)
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(QString machines READ machines NOTIFY changed)
    Q_PROPERTY(QObject* queue READ queue CONSTANT)
public:
    FleetBridge(Fleet& fleet, QObject* parent = nullptr);

    int needsYou() const { return fleet_.needsYouSettled(); }
    /// "Nothing needs you", or "1 agent needs you", "3 agents need you".
    QString headline() const;
    QString lastAnswer() const;
    QString screen() const;
    /// One line per machine: its name and whether it is linked.
    QString machines() const;
    QObject* queue() { return &queue_; }

    Q_INVOKABLE void next() { fleet_.next(); }
    /// Shows a screen by its name ("home", "settings", "overview"); other names do nothing.
    Q_INVOKABLE void show(const QString& screen);
    /// Text size steps; 0 goes back to the default size.
    Q_INVOKABLE void zoom(double step);
    Q_INVOKABLE void openRow(int row);
    Q_INVOKABLE void answerRow(int row, const QString& choice);

    /// Called by the fleet's observer.
    void fleetChanged(FleetProperty property);

signals:
    void changed();

private:
    Fleet& fleet_;
    QueueModel queue_;
};

} // namespace tolvan
