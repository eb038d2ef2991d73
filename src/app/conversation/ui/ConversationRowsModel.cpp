/*
 * Presents a contiguous run of conversation rows to Qt views as a flat list, holding just a key
 * per row and asking the owner for a value when a view reads it. update() turns the difference
 * between the held run and a new one into remove, change and insert signals, or a reset when they
 * share no row. For one watched row, data() records what it handed out and movedRoles() compares
 * that with the owner's present values, so the owner must already answer with the new content when
 * update() runs.
 */
#include "app/conversation/ui/ConversationRowsModel.hpp"

#include "app/conversation/ui/ConversationViewModel.hpp"

namespace tolvan {

ConversationRowsModel::ConversationRowsModel(ConversationViewModel& owner, QObject* parent)
    : QAbstractListModel(parent), owner_(owner) {}

int ConversationRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ConversationRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const std::int64_t number = keys_[static_cast<std::size_t>(index.row())].number;
    QVariant value = owner_.rowData(number, role);
    // Recorded on reads of the watched row alone, so a role no view has asked for is neither
    // compared nor told later.
    if (number == watched_)
        given_.insert(role, value);
    return value;
}

QList<int> ConversationRowsModel::movedRoles(std::int64_t number) {
    QList<int> moved;
    // One row is watched at a time: a different number drops the recorded values and returns an
    // empty list, which here means nothing to compare with, not that nothing moved.
    if (number != watched_) {
        watched_ = number;
        given_.clear();
        return moved;
    }
    for (auto told = given_.cbegin(); told != given_.cend(); ++told)
        if (owner_.rowData(number, told.key()) != told.value())
            moved.push_back(told.key());
    return moved;
}

QHash<int, QByteArray> ConversationRowsModel::roleNames() const {
    // A row's view takes each role as a property of its own name: its text is "rowText", as an
    // item's "text" is what reads as the text it shows.
    return {{kind, "kind"},
            {text, "rowText"},
            {markdown, "markdown"},
            {sentAt, "sentAt"},
            {yours, "yours"},
            {rowNumber, "rowNumber"},
            {fingerprint, "fingerprint"},
            {folded, "folded"},
            {toolCount, "toolCount"},
            {title, "title"},
            {failed, "failed"},
            {steps, "steps"},
            {badge, "badge"},
            {outcome, "outcome"},
            {symbol, "symbol"},
            {statusText, "statusText"},
            {tooltip, "tooltip"},
            {spoken, "spoken"},
            {hint, "hint"},
            {report, "report"},
            {printed, "printed"},
            {settled, "settled"},
            {reveal, "reveal"},
            {prompt, "prompt"},
            {content, "content"},
            {asked, "asked"},
            {diffCounts, "diffCounts"},
            {groupDiffs, "groupDiffs"},
            {shownText, "shownText"},
            {marked, "marked"}};
}

int ConversationRowsModel::indexOf(std::int64_t number) const {
    if (keys_.empty())
        return -1;
    // Held numbers have no gaps, so the distance from the first is the index: with 40 held first,
    // 43 is at 3. The range is checked in 64 bits before narrowing.
    const std::int64_t at = number - keys_.front().number;
    return at >= 0 && at < count() ? static_cast<int>(at) : -1;
}

void ConversationRowsModel::update(std::vector<Key> keys, std::int64_t conversation) {
    const int before = count();
    const auto overlapping = [&] {
        // Runs that merely touch do not overlap: 10..14 followed by 15..19 fails on 15 < 15 and
        // resets.
        return !keys.empty() && !keys_.empty() && keys.front().number < keys_.back().number + 1 &&
               keys_.front().number < keys.back().number + 1;
    };
    if (conversation != conversation_ || !overlapping()) {
        // Row numbers can recur in another conversation, so values recorded for the old row must
        // not be compared with the new one's.
        watched_ = -1;
        given_.clear();
        beginResetModel();
        keys_ = std::move(keys);
        conversation_ = conversation;
        endResetModel();
        if (count() != before)
            emit countChanged();
        return;
    }
    // Rows left behind at either end go first, then the overlap is compared, then new rows come
    // in at either end. Numbers are contiguous, so each step is one range.
    const std::int64_t first = keys.front().number;
    const std::int64_t last = keys.back().number + 1;
    if (keys_.front().number < first) {
        const int drop = static_cast<int>(first - keys_.front().number);
        beginRemoveRows({}, 0, drop - 1);
        keys_.erase(keys_.begin(), keys_.begin() + drop);
        endRemoveRows();
    }
    if (keys_.back().number + 1 > last) {
        const int keep = static_cast<int>(last - keys_.front().number);
        beginRemoveRows({}, keep, count() - 1);
        keys_.erase(keys_.begin() + keep, keys_.end());
        endRemoveRows();
    }
    // After the trims the held rows lie inside the new run, so this cannot be negative. Held
    // 12..14 against new 10..16 gives 2: held row 0 is compared with keys[2].
    const std::size_t offset = static_cast<std::size_t>(keys_.front().number - first);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const Key& fresh = keys[offset + i];
        if (keys_[i] == fresh)
            continue;
        // The same row with its content moved: only the roles that moved with it, once its
        // views have read them; a row that is another now, every role.
        const bool inPlace =
            keys_[i].number == fresh.number && keys_[i].fingerprint == fresh.fingerprint;
        // Stored before the signal, as views may read the row back while handling it.
        keys_[i] = fresh;
        const QModelIndex at = index(static_cast<int>(i));
        if (!inPlace) {
            emit dataChanged(at, at);
            continue;
        }
        // Taken before movedRoles(), which may switch the watched row. It separates a first watch
        // from no change, both of which return an empty list; Qt reads an empty role list as every
        // role.
        const bool known = fresh.number == watched_ && !given_.isEmpty();
        const QList<int> moved = movedRoles(fresh.number);
        if (!known)
            emit dataChanged(at, at);
        else if (!moved.isEmpty())
            emit dataChanged(at, at, moved);
    }
    if (offset > 0) {
        beginInsertRows({}, 0, static_cast<int>(offset) - 1);
        keys_.insert(keys_.begin(), keys.begin(),
                     keys.begin() + static_cast<std::ptrdiff_t>(offset));
        endInsertRows();
    }
    if (keys_.size() < keys.size()) {
        // The held rows are now a prefix of the new run, so their count is also where the missing
        // tail starts in keys.
        const int from = count();
        beginInsertRows({}, from, static_cast<int>(keys.size()) - 1);
        keys_.insert(keys_.end(), keys.begin() + from, keys.end());
        endInsertRows();
    }
    // Told once, on the net result: going from 10..14 to 12..16 removes two rows and inserts two,
    // and emits nothing here.
    if (count() != before)
        emit countChanged();
}

void ConversationRowsModel::touch(std::int64_t number, const QList<int>& roles) {
    const int at = indexOf(number);
    if (at < 0)
        return;
    emit dataChanged(index(at), index(at), roles);
}

void ConversationRowsModel::touchAll(const QList<int>& roles) {
    if (!keys_.empty())
        emit dataChanged(index(0), index(count() - 1), roles);
}

} // namespace tolvan

#include "moc_ConversationRowsModel.cpp"
