#pragma once
// The kept tabs of a space canvas as its view lists them: one row per tab whose cells the view
// keeps alive, with `key` (machine "|" tab), `tab` (the multiplexer's tab id; empty for the lone
// selected pane's cell, which no tab lays out), `cells` (the tab's cells, a list model), `current`
// (the tab drawn now) and `onScreen` (its on-screen flag). Rows are matched by key: a tab that
// comes or goes is inserted or removed alone, and a kept tab's row only changes its values, so
// the views of the other tabs (their conversations and scroll places) are never made again.
//
// Threads: main thread only.

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace tolvan {

class KeptTabsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    struct Row {
        QString key;
        QString tab;
        QObject* cells = nullptr;
        bool current = false;
        bool onScreen = false;
        bool operator==(const Row&) const = default;
    };
    enum Role { keyRole = Qt::UserRole + 1, tabRole, cellsRole, currentRole, onScreenRole };

    explicit KeptTabsModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<Row>& rows() const { return rows_; }

    /// Brings the rows to `rows`: rows whose key is gone are removed, new keys appended in the
    /// order given, kept keys updated in place where their values differ.
    void setRows(const std::vector<Row>& rows);

signals:
    void countChanged();

private:
    std::vector<Row> rows_;
};

} // namespace tolvan
