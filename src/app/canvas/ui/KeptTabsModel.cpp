/*
 * Serves the kept tabs to a view as a flat list and moves it to a new set of rows with signals for
 * just the rows that differ. `setRows` first removes the rows whose key is gone, then updates or
 * appends the others, looking each up by key, so keys must be unique.
 */
#include "app/canvas/ui/KeptTabsModel.hpp"

#include <algorithm>

namespace tolvan {

KeptTabsModel::KeptTabsModel(QObject* parent) : QAbstractListModel(parent) {}

int KeptTabsModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent counts no rows.
    return parent.isValid() ? 0 : count();
}

QVariant KeptTabsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case keyRole:
        return row.key;
    case tabRole:
        return row.tab;
    case cellsRole:
        return QVariant::fromValue(row.cells);
    case currentRole:
        return row.current;
    case onScreenRole:
        return row.onScreen;
    default:
        return {};
    }
}

QHash<int, QByteArray> KeptTabsModel::roleNames() const {
    return {{keyRole, "key"},
            {tabRole, "tab"},
            {cellsRole, "cells"},
            {currentRole, "current"},
            {onScreenRole, "onScreen"}};
}

void KeptTabsModel::setRows(const std::vector<Row>& rows) {
    const int before = count();
    auto named = [&](const QString& key) {
        return std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.key == key; });
    };
    // Goes from the last row to the first, so an erased row does not shift the indices still to be
    // visited.
    for (int i = count() - 1; i >= 0; --i)
        if (named(rows_[static_cast<std::size_t>(i)].key) == rows.end()) {
            beginRemoveRows({}, i, i);
            rows_.erase(rows_.begin() + i);
            endRemoveRows();
        }
    for (const Row& row : rows) {
        auto kept = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const Row& r) { return r.key == row.key; });
        // A new row goes to the end whatever its place in `rows`, and kept rows do not move: A, B
        // brought to C, A ends as A, C.
        if (kept == rows_.end()) {
            beginInsertRows({}, count(), count());
            rows_.push_back(row);
            endInsertRows();
        } else if (!(*kept == row)) {
            *kept = row;
            const QModelIndex at = index(static_cast<int>(kept - rows_.begin()));
            emit dataChanged(at, at);
        }
    }
    // Compares only the totals: one tab replaced by another changes rows but leaves the count, so
    // no signal is sent.
    if (count() != before)
        emit countChanged();
}

} // namespace tolvan

#include "moc_KeptTabsModel.cpp"
