#include "app/fleet/ui/RowsModel.hpp"

#include <QSet>

#include <algorithm>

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
    setRows(std::move(rows), {});
}

void RowsModel::setRows(std::vector<QVariantMap> rows, std::vector<QString> keys) {
    // Rows kept from the last refresh share their data with those held: equal at a glance.
    if (rows == rows_)
        return;
    if (!keys_.isEmpty() && keys.size() != rows.size()) {
        keys.clear();
        keys.reserve(rows.size());
        for (const QVariantMap& row : rows)
            keys.push_back(keyOf(row));
    }
    if (keys_.isEmpty())
        keys.clear();
    else if (rowKeys_.size() != rows_.size()) {
        keysUnique_ = false;
        rowKeys_.clear();
        for (const QVariantMap& row : rows_)
            rowKeys_.push_back(keyOf(row));
    }
    // Rows change in place only while each keeps its roles: a row that turns into another kind
    // (a space row into a search hit) would have its old view read roles it no longer has.
    bool sameShape = rows.size() == rows_.size();
    for (std::size_t i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows[i].isSharedWith(rows_[i]) ||
                    (sameRoles(rows[i], rows_[i]) && (keys.empty() || keys[i] == rowKeys_[i]));
    if (sameShape) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            updateRow(i, std::move(rows[i]));
        return;
    }
    if (!keys_.isEmpty() && setKeyedRows(rows, keys))
        return;
    beginResetModel();
    rows_ = std::move(rows);
    rowKeys_ = std::move(keys);
    keysUnique_ = false;
    endResetModel();
    emit countChanged();
}

bool RowsModel::sameRoles(const QVariantMap& a, const QVariantMap& b) {
    if (a.size() != b.size())
        return false;
    for (auto x = a.keyBegin(), y = b.keyBegin(); x != a.keyEnd(); ++x, ++y)
        if (*x != *y)
            return false;
    return true;
}

QString RowsModel::keyOf(const QVariantMap& row) const {
    QString key;
    for (const QString& role : keys_) {
        key += row.value(role).toString();
        key += QChar(0x1f);
    }
    return key;
}

void RowsModel::updateRow(std::size_t i, QVariantMap row) {
    if (row.isSharedWith(rows_[i]) || row == rows_[i])
        return;
    // Only the roles that changed: a cell that moves re-evaluates its place, not its text and
    // colours. No role changed (only keys outside the roles): all of them.
    QList<int> changed;
    for (int r = 0; r < roles_.size(); ++r)
        if (row.value(roles_[r]) != rows_[i].value(roles_[r]))
            changed.push_back(Qt::UserRole + 1 + r);
    rows_[i] = std::move(row);
    QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at, changed);
}

bool RowsModel::moveOne(std::vector<QVariantMap>& rows, const std::vector<QString>& fresh,
                        std::size_t head, std::size_t freshEnd, std::size_t heldEnd) {
    // The rows between the ends are the held ones with one of them taken to the other end (an
    // agent whose status takes it to another group): told as that one move, found by comparing
    // the keys in order, where the general merge would hash them all and tell a move down as a
    // move of every row it passes.
    const std::size_t width = freshEnd - head;
    if (width < 2 || heldEnd - head != width)
        return false;
    auto shifted = [&](std::size_t freshFrom, std::size_t heldFrom) {
        for (std::size_t k = 0; k + 1 < width; ++k)
            if (fresh[freshFrom + k] != rowKeys_[heldFrom + k])
                return false;
        return true;
    };
    const bool up = fresh[head] == rowKeys_[heldEnd - 1] && shifted(head + 1, head);
    if (!up && !(rowKeys_[head] == fresh[freshEnd - 1] && shifted(head, head + 1)))
        return false;
    // The held row each new place takes, which must keep its roles (see setRows).
    auto heldOf = [&](std::size_t i) {
        if (up)
            return i == head ? heldEnd - 1 : i - 1;
        return i == freshEnd - 1 ? head : i + 1;
    };
    // (Both lists are as long: the ends keep their places.)
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QVariantMap& held = rows_[i < head || i >= freshEnd ? i : heldOf(i)];
        if (!rows[i].isSharedWith(held) && !sameRoles(rows[i], held))
            return false;
    }
    for (std::size_t i = 0; i < head; ++i)
        updateRow(i, std::move(rows[i]));
    const std::size_t from = up ? heldEnd - 1 : head;
    beginMoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(from), QModelIndex(),
                  static_cast<int>(up ? head : freshEnd));
    auto place = [&](auto& list) {
        if (up)
            std::rotate(list.begin() + static_cast<long>(head),
                        list.begin() + static_cast<long>(from),
                        list.begin() + static_cast<long>(from) + 1);
        else
            std::rotate(list.begin() + static_cast<long>(head),
                        list.begin() + static_cast<long>(head) + 1,
                        list.begin() + static_cast<long>(freshEnd));
    };
    place(rows_);
    place(rowKeys_);
    endMoveRows();
    for (std::size_t i = head; i < rows.size(); ++i)
        updateRow(i, std::move(rows[i]));
    return true;
}

bool RowsModel::setKeyedRows(std::vector<QVariantMap>& rows, const std::vector<QString>& fresh) {
    // Rows whose keys stand where they stood, at either end, are left out of the merge: a
    // change that moves one agent among thousands costs the rows between its two places, not
    // every row's key hashed twice. Held keys known to be unique (a merge that succeeded leaves
    // them so) are what makes the ends safe to leave out.
    std::size_t head = 0, tail = 0;
    if (keysUnique_) {
        const std::size_t common = std::min(rows.size(), rows_.size());
        while (head < common && fresh[head] == rowKeys_[head])
            ++head;
        while (tail < common - head &&
               fresh[rows.size() - 1 - tail] == rowKeys_[rows_.size() - 1 - tail])
            ++tail;
    }
    const std::size_t freshEnd = rows.size() - tail, heldEnd = rows_.size() - tail;
    if (keysUnique_ && moveOne(rows, fresh, head, freshEnd, heldEnd))
        return true;
    QHash<QString, std::size_t> freshAt;
    freshAt.reserve(static_cast<qsizetype>(freshEnd - head));
    for (std::size_t i = head; i < freshEnd; ++i) {
        if (freshAt.contains(fresh[i]))
            return false;
        freshAt.insert(fresh[i], i);
    }
    QSet<QString> kept;
    kept.reserve(static_cast<qsizetype>(heldEnd - head));
    for (std::size_t i = head; i < heldEnd; ++i) {
        if (kept.contains(rowKeys_[i]))
            return false;
        kept.insert(rowKeys_[i]);
    }
    // A key new to the merged rows must not be one of the rows left at the ends either.
    if (head + tail > 0) {
        QSet<QString> ends;
        for (std::size_t i = head; i < freshEnd; ++i) {
            if (kept.contains(fresh[i]))
                continue;
            if (ends.isEmpty()) {
                ends.reserve(static_cast<qsizetype>(head + tail));
                for (std::size_t e = 0; e < head; ++e)
                    ends.insert(rowKeys_[e]);
                for (std::size_t e = heldEnd; e < rows_.size(); ++e)
                    ends.insert(rowKeys_[e]);
            }
            if (ends.contains(fresh[i]))
                return false;
        }
    }
    // A kept row must keep its roles (see setRows).
    auto keepsRoles = [&](const QVariantMap& row, const QVariantMap& held) {
        return row.isSharedWith(held) || sameRoles(row, held);
    };
    for (std::size_t i = 0; i < head; ++i)
        if (!keepsRoles(rows[i], rows_[i]))
            return false;
    for (std::size_t i = freshEnd; i < rows.size(); ++i)
        if (!keepsRoles(rows[i], rows_[rows_.size() - (rows.size() - i)]))
            return false;
    for (std::size_t i = head; i < heldEnd; ++i)
        if (auto at = freshAt.constFind(rowKeys_[i]);
            at != freshAt.constEnd() && !keepsRoles(rows[*at], rows_[i]))
            return false;
    const std::size_t before = rows_.size();
    std::vector<QString>& current = rowKeys_;
    // Rows that go, from the end so the places of those before stay, in runs.
    for (std::size_t end = heldEnd; end > head;) {
        if (freshAt.contains(current[end - 1])) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > head && !freshAt.contains(current[first - 1]))
            --first;
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
        rows_.erase(rows_.begin() + static_cast<long>(first),
                    rows_.begin() + static_cast<long>(end));
        for (std::size_t i = first; i < end; ++i)
            kept.remove(current[i]);
        current.erase(current.begin() + static_cast<long>(first),
                      current.begin() + static_cast<long>(end));
        endRemoveRows();
        end = first;
    }
    for (std::size_t i = 0; i < head; ++i)
        updateRow(i, std::move(rows[i]));
    // Then each place in the new order: the row already there, one moved up from further down,
    // or a new one.
    for (std::size_t i = head; i < freshEnd; ++i) {
        if (i < current.size() && current[i] == fresh[i]) {
            updateRow(i, std::move(rows[i]));
            continue;
        }
        if (!kept.contains(fresh[i])) {
            beginInsertRows(QModelIndex(), static_cast<int>(i), static_cast<int>(i));
            rows_.insert(rows_.begin() + static_cast<long>(i), std::move(rows[i]));
            current.insert(current.begin() + static_cast<long>(i), fresh[i]);
            endInsertRows();
            continue;
        }
        std::size_t from = i + 1;
        while (current[from] != fresh[i])
            ++from;
        beginMoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(from), QModelIndex(),
                      static_cast<int>(i));
        std::rotate(rows_.begin() + static_cast<long>(i), rows_.begin() + static_cast<long>(from),
                    rows_.begin() + static_cast<long>(from) + 1);
        std::rotate(current.begin() + static_cast<long>(i),
                    current.begin() + static_cast<long>(from),
                    current.begin() + static_cast<long>(from) + 1);
        endMoveRows();
        updateRow(i, std::move(rows[i]));
    }
    for (std::size_t i = freshEnd; i < rows.size(); ++i)
        updateRow(i, std::move(rows[i]));
    keysUnique_ = true;
    if (rows_.size() != before)
        emit countChanged();
    return true;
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
        if (!keys_.isEmpty() && row < rowKeys_.size()) {
            rowKeys_[row] = keyOf(target);
            keysUnique_ = false;
        }
        QModelIndex at = index(static_cast<int>(row));
        emit dataChanged(at, at, changed);
    }
}

} // namespace tolvan

#include "moc_RowsModel.cpp"
