#include "app/fleet/ui/RowsModel.hpp"

namespace tolvan {

RowsModel::RowsModel(QStringList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {
    for (int i = 0; i < roles_.size(); ++i)
        roleIndex_.insert(roles_[i], i);
}

int RowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size())
        return {};
    return rows_[static_cast<std::size_t>(index.row())].value(roles_[column]);
}

QHash<int, QByteArray> RowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, roles_[i].toUtf8());
    return names;
}

QVariantMap RowsModel::get(int row) const {
    return row >= 0 && row < count() ? rows_[static_cast<std::size_t>(row)] : QVariantMap();
}

void RowsModel::setRows(std::vector<QVariantMap> rows) {
    if (rows == rows_)
        return;
    // Rows change in place only while each keeps its roles: a row that turns into another kind
    // (a space row into a search hit) would have its old view read roles it no longer has.
    bool sameShape = rows.size() == rows_.size();
    for (std::size_t i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows[i].keys() == rows_[i].keys();
    if (sameShape) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] != rows_[i]) {
                // Only the roles that changed: a cell that moves re-evaluates its place, not its
                // text and colours. No role changed (only keys outside the roles): all of them.
                QList<int> changed;
                for (int r = 0; r < roles_.size(); ++r)
                    if (rows[i].value(roles_[r]) != rows_[i].value(roles_[r]))
                        changed.push_back(Qt::UserRole + 1 + r);
                rows_[i] = std::move(rows[i]);
                QModelIndex at = index(static_cast<int>(i));
                emit dataChanged(at, at, changed);
            }
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit countChanged();
}

void RowsModel::setValues(std::size_t row,
                          const std::vector<std::pair<QString, QVariant>>& values) {
    if (row >= rows_.size())
        return;
    QList<int> changed;
    QVariantMap& target = rows_[row];
    for (const auto& [name, value] : values) {
        auto role = roleIndex_.constFind(name);
        if (role == roleIndex_.constEnd())
            continue;
        auto at = target.find(name);
        if (at == target.end())
            target.insert(name, value);
        else if (*at == value)
            continue;
        else
            *at = value;
        changed.push_back(Qt::UserRole + 1 + *role);
    }
    if (!changed.isEmpty()) {
        QModelIndex at = index(static_cast<int>(row));
        emit dataChanged(at, at, changed);
    }
}

} // namespace tolvan
