#pragma once
// The list model the views' lists share: rows that are plain maps.
//
// Threads: main thread only.

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <utility>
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
    /// Changes some roles of row `row` in place (`values`: role name to value), telling the view
    /// only of those whose values changed: a drag that moves rows compares and copies what
    /// moves, not every row's texts. Nothing for a row out of range or a name that is no role.
    void setValues(std::size_t row, const std::vector<std::pair<QString, QVariant>>& values);
    const std::vector<QVariantMap>& rows() const { return rows_; }
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    QStringList roles_;
    /// Each role's place in `roles_`.
    QHash<QString, int> roleIndex_;
    std::vector<QVariantMap> rows_;
};

} // namespace tolvan
