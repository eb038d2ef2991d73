#pragma once
// The list model the views' lists share: rows that are plain maps.
//
// Threads: main thread only.

#include <QAbstractListModel>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace tolvan {

/// A list model of rows that are plain maps: the roles are the maps' keys. Rows are replaced
/// only when they changed, so views keep their state across refreshes that change nothing.
class RowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    RowsModel(QStringList roles, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }
    /// Replaces the rows; a row-by-row update of the roles whose values changed when each row
    /// keeps its roles, else a reset.
    void setRows(std::vector<QVariantMap> rows);
    const std::vector<QVariantMap>& rows() const { return rows_; }
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    QStringList roles_;
    std::vector<QVariantMap> rows_;
};

} // namespace tolvan
