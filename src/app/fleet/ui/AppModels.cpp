#include "app/fleet/ui/AppModels.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>

namespace tolvan {

namespace AppModelsParts {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace AppModelsParts

QueueModel::QueueModel(Fleet& fleet, QObject* parent) : QAbstractListModel(parent), fleet_(fleet) {
    refresh();
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const AttentionEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    const AttentionItem& item = entry.item;
    switch (role) {
    case TitleRole:
        return AppModelsParts::text(item.card.title);
    case KindRole:
        return AppModelsParts::text(std::string(wireName(item.kind)));
    case KindLabelRole:
        return AppModelsParts::text(std::string(menuLabel(item.kind)));
    case MachineRole:
        return AppModelsParts::text(entry.machine);
    case PaneRole:
        return AppModelsParts::text(item.card.paneID);
    case QuestionRole:
        return AppModelsParts::text(item.questionText().value_or(""));
    case ChoicesRole: {
        QStringList choices;
        for (const std::string& choice : item.choices)
            choices << AppModelsParts::text(choice);
        return choices;
    }
    case SelectedRole:
        return selected_ && *selected_ == entry.ref();
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueModel::roleNames() const {
    return {{TitleRole, "title"},     {KindRole, "kind"},        {KindLabelRole, "kindLabel"},
            {MachineRole, "machine"}, {PaneRole, "pane"},        {QuestionRole, "question"},
            {ChoicesRole, "choices"}, {SelectedRole, "selected"}};
}

namespace {

/// Positions in `values` (distinct numbers) of one longest increasing run of them, not
/// necessarily adjacent: the rows that can stay where they are while the others move.
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& values) {
    std::vector<std::size_t> tails;                           // positions, by run length
    std::vector<std::size_t> before(values.size(), SIZE_MAX); // previous position in its run
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&](std::size_t pos, std::size_t v) { return values[pos] < v; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> kept(values.size(), false);
    for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = before[i])
        kept[i] = true;
    return kept;
}

} // namespace

void QueueModel::refresh() {
    std::vector<AttentionEntry> entries = fleet_.queue();
    std::optional<AgentRef> selected = fleet_.selectedAgent();
    if (entries == entries_ && selected == selected_)
        return;
    const std::optional<AgentRef> selectedBefore = selected_;
    selected_ = std::move(selected);
    // Rows are kept by their entry's identity, so a change of one pane tells the views of that
    // row alone: entries gone are removed, new ones inserted, the others moved into place and
    // told of what changed in them. Each entry's identity is worked out once, and every step is
    // a pass over the rows: a whole queue turned round costs no more than reading it.
    std::vector<std::string> wantedIds;
    wantedIds.reserve(entries.size());
    std::unordered_map<std::string, std::size_t> wantedAt;
    wantedAt.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        wantedIds.push_back(entries[i].id());
        if (!wantedAt.emplace(wantedIds.back(), i).second) {
            // Two entries with one identity cannot be told apart: read every row again.
            beginResetModel();
            entries_ = std::move(entries);
            ids_ = std::move(wantedIds);
            endResetModel();
            return;
        }
    }

    // Gone: each run of neighbouring rows at once, from the bottom so the rows above keep their
    // numbers.
    std::vector<bool> stays(entries.size(), false);
    for (std::size_t i = ids_.size(); i > 0;) {
        if (auto found = wantedAt.find(ids_[i - 1]); found != wantedAt.end()) {
            stays[found->second] = true;
            --i;
            continue;
        }
        std::size_t first = i - 1;
        while (first > 0 && !wantedAt.contains(ids_[first - 1]))
            --first;
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(i - 1));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                       entries_.begin() + static_cast<std::ptrdiff_t>(i));
        ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(first),
                   ids_.begin() + static_cast<std::ptrdiff_t>(i));
        endRemoveRows();
        i = first;
    }

    moveIntoOrder(wantedAt);

    // New: each run of neighbouring new entries inserted at once; the rows that stayed are told
    // of what changed in them.
    const bool selectionMoved = selectedBefore != selected_;
    for (std::size_t i = 0; i < entries.size();) {
        if (!stays[i]) {
            std::size_t end = i;
            while (end < entries.size() && !stays[end])
                ++end;
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
            entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i),
                            entries.begin() + static_cast<std::ptrdiff_t>(i),
                            entries.begin() + static_cast<std::ptrdiff_t>(end));
            ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(i),
                        wantedIds.begin() + static_cast<std::ptrdiff_t>(i),
                        wantedIds.begin() + static_cast<std::ptrdiff_t>(end));
            endInsertRows();
            i = end;
            continue;
        }
        const int row = static_cast<int>(i);
        const bool wasSelected = selectedBefore && *selectedBefore == entries_[i].ref();
        const bool isSelected = selected_ && *selected_ == entries[i].ref();
        if (!(entries_[i] == entries[i])) {
            entries_[i] = std::move(entries[i]);
            emit dataChanged(index(row), index(row));
        } else if (selectionMoved && wasSelected != isSelected) {
            emit dataChanged(index(row), index(row), {SelectedRole});
        }
        ++i;
    }
}

void QueueModel::moveIntoOrder(const std::unordered_map<std::string, std::size_t>& wantedAt) {
    // Every row left is wanted; its place in the new queue, row by row.
    std::vector<std::size_t> target;
    target.reserve(ids_.size());
    for (const std::string& id : ids_)
        target.push_back(wantedAt.at(id));
    if (std::is_sorted(target.begin(), target.end()))
        return;
    // The rows of the longest run already in order stay; the others move. A few moves are
    // told as moves (a view can show each row going to its place); a queue turned round more
    // than that is told as one new order, which views take in one pass.
    const std::vector<bool> kept = longestIncreasing(target);
    std::vector<std::size_t> order(ids_.size()); // rows by their new place
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return target[a] < target[b]; });
    constexpr std::size_t MovesTold = 16;
    const auto moving = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), false));
    if (moving > MovesTold) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> placeOf(ids_.size());
        for (std::size_t place = 0; place < order.size(); ++place)
            placeOf[order[place]] = static_cast<int>(place);
        std::vector<AttentionEntry> entries;
        std::vector<std::string> ids;
        entries.reserve(order.size());
        ids.reserve(order.size());
        for (std::size_t row : order) {
            entries.push_back(std::move(entries_[row]));
            ids.push_back(std::move(ids_[row]));
        }
        entries_ = std::move(entries);
        ids_ = std::move(ids);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& was : from)
            to.push_back(index(placeOf[static_cast<std::size_t>(was.row())]));
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    // Each moving row goes just below the row that comes before it in the new order (or to the
    // top), taken in the new order, so every row it follows is already in place.
    auto rowOf = [&](const std::string& id) {
        return static_cast<std::size_t>(std::find(ids_.begin(), ids_.end(), id) - ids_.begin());
    };
    std::vector<std::string> wantedOrder;
    wantedOrder.reserve(order.size());
    for (std::size_t row : order)
        wantedOrder.push_back(ids_[row]);
    for (std::size_t place = 0; place < order.size(); ++place) {
        if (kept[order[place]])
            continue;
        const std::size_t at = rowOf(wantedOrder[place]);
        const std::size_t to = place == 0 ? 0 : rowOf(wantedOrder[place - 1]) + 1;
        if (at == to || at + 1 == to)
            continue;
        beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {}, static_cast<int>(to));
        auto rotate = [&](auto& rows) {
            if (at < to)
                std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(at),
                            rows.begin() + static_cast<std::ptrdiff_t>(at + 1),
                            rows.begin() + static_cast<std::ptrdiff_t>(to));
            else
                std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(to),
                            rows.begin() + static_cast<std::ptrdiff_t>(at),
                            rows.begin() + static_cast<std::ptrdiff_t>(at + 1));
        };
        rotate(entries_);
        rotate(ids_);
        endMoveRows();
    }
}

FleetBridge::FleetBridge(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), queue_(fleet, this) {}

QString FleetBridge::headline() const {
    int count = fleet_.needsYouSettled();
    if (count == 0)
        return "Nothing needs you";
    return QString::number(count) + (count == 1 ? " agent needs you" : " agents need you");
}

QString FleetBridge::lastAnswer() const {
    return fleet_.lastAnswer() ? AppModelsParts::text(fleet_.lastAnswer()->text) : QString();
}

QString FleetBridge::screen() const {
    return AppModelsParts::text(std::string(rawValue(fleet_.screen())));
}

QString FleetBridge::machines() const {
    QStringList lines;
    for (const auto& machine : fleet_.machines()) {
        QString line = AppModelsParts::text(machine->name());
        if (machine->connected())
            line += " · linked";
        else if (machine->lastError())
            line += " · " + AppModelsParts::text(*machine->lastError());
        else
            line += " · linking";
        lines << line;
    }
    return lines.join("\n");
}

void FleetBridge::show(const QString& screen) {
    if (std::optional<Screen> shown = screenFromRawValue(screen.toStdString()))
        fleet_.setScreen(*shown);
}

void FleetBridge::zoom(double step) {
    fleet_.zoom(step == 0 ? std::nullopt : std::optional<double>(step));
}

void FleetBridge::openRow(int row) {
    if (row >= 0 && row < queue_.rowCount())
        fleet_.activate(queue_.entries()[static_cast<std::size_t>(row)].ref());
}

void FleetBridge::answerRow(int row, const QString& choice) {
    if (row < 0 || row >= queue_.rowCount())
        return;
    // Asked before the start and not confirmed since: its choices rest until the machine is
    // reached.
    if (fleet_.notCurrent(queue_.entries()[static_cast<std::size_t>(row)].machine))
        return;
    fleet_.answer(queue_.entries()[static_cast<std::size_t>(row)], choice.toStdString(),
                  std::nullopt, {}, std::nullopt, nullptr);
}

void FleetBridge::fleetChanged(FleetProperty) {
    queue_.refresh();
    emit changed();
}

} // namespace tolvan

#include "moc_AppModels.cpp"
