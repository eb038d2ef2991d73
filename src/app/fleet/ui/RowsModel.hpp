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
    /// keeps its roles, else (for a model with keys, see setKeys) the rows removed, inserted and
    /// moved that differ, else a reset.
    void setRows(std::vector<QVariantMap> rows);
    /// The same for a model with keys, with each row's key already made (`keys[i]` the key of
    /// `rows[i]`, as the key roles' values make it): a model that keeps its rows between
    /// refreshes hands over the rows it kept, which are compared by their shared data, and their
    /// keys, so a refresh that changes one row costs that row.
    void setRows(std::vector<QVariantMap> rows, std::vector<QString> keys);
    /// Names the roles whose values together tell a row from the others (an agent's machine and
    /// pane). With keys, rows that come or go or change places are told as removed, inserted or
    /// moved, so the views keep the delegates of every other row; without (or when a key is not
    /// unique, or a kept row changes its roles) such a change resets the model.
    void setKeys(QStringList keys) { keys_ = std::move(keys); }
    /// Changes some roles of row `row` in place (`values`: role name to value), telling the view
    /// only of those whose values changed: a drag that moves rows compares and copies what
    /// moves, not every row's texts. Nothing for a row out of range or a name that is no role.
    void setValues(std::size_t row, const std::vector<std::pair<QString, QVariant>>& values);
    const std::vector<QVariantMap>& rows() const { return rows_; }
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    /// The row's key, from the key roles' values.
    QString keyOf(const QVariantMap& row) const;
    /// Whether two rows have the same roles, compared without copying their names.
    static bool sameRoles(const QVariantMap& a, const QVariantMap& b);
    /// Updates row `i` to `row`, telling the roles whose values changed.
    void updateRow(std::size_t i, QVariantMap row);
    /// Applies `rows` as removals, insertions and moves; false (nothing done) when the keys do
    /// not allow it.
    bool setKeyedRows(std::vector<QVariantMap>& rows, const std::vector<QString>& fresh);
    /// Applies `rows` as one move when the rows between `head` and the ends (`freshEnd` of the
    /// new rows, `heldEnd` of the held) are the held ones with one taken to the other end;
    /// false (nothing done) when they are not.
    bool moveOne(std::vector<QVariantMap>& rows, const std::vector<QString>& fresh,
                 std::size_t head, std::size_t freshEnd, std::size_t heldEnd);

    QStringList roles_;
    QStringList keys_;
    /// Each role's place in `roles_`.
    QHash<QString, int> roleIndex_;
    std::vector<QVariantMap> rows_;
    /// With keys: each row's key, beside `rows_`.
    std::vector<QString> rowKeys_;
    /// Whether `rowKeys_` holds no key twice, as a keyed merge that succeeded leaves it.
    bool keysUnique_ = false;
};

} // namespace tolvan
