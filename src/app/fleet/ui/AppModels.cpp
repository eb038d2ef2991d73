#include "app/fleet/ui/AppModels.hpp"

#include <set>
#include <string>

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

void QueueModel::refresh() {
    std::vector<AttentionEntry> entries = fleet_.queue();
    std::optional<AgentRef> selected = fleet_.selectedAgent();
    if (entries == entries_ && selected == selected_)
        return;
    const std::optional<AgentRef> selectedBefore = selected_;
    selected_ = std::move(selected);
    // Rows are kept by their entry's identity, so a change of one pane tells the views of that
    // row alone: entries gone are removed, new ones inserted, the others moved into place and
    // told of what changed in them.
    std::set<std::string> wanted;
    for (const AttentionEntry& entry : entries)
        wanted.insert(entry.id());
    if (wanted.size() != entries.size()) {
        // Two entries with one identity cannot be told apart: read every row again.
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
        return;
    }
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (wanted.contains(entries_[i].id()))
            continue;
        beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        endRemoveRows();
    }
    const bool selectionMoved = selectedBefore != selected_;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string id = entries[i].id();
        std::size_t at = i;
        while (at < entries_.size() && entries_[at].id() != id)
            ++at;
        const int row = static_cast<int>(i);
        if (at == entries_.size()) {
            beginInsertRows({}, row, row);
            entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), entries[i]);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {}, row);
            AttentionEntry moved = std::move(entries_[at]);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
            entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
            endMoveRows();
        }
        const bool wasSelected = selectedBefore && *selectedBefore == entries_[i].ref();
        const bool isSelected = selected_ && *selected_ == entries[i].ref();
        if (!(entries_[i] == entries[i])) {
            entries_[i] = entries[i];
            emit dataChanged(index(row), index(row));
        } else if (selectionMoved && wasSelected != isSelected) {
            emit dataChanged(index(row), index(row), {SelectedRole});
        }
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
    fleet_.answer(queue_.entries()[static_cast<std::size_t>(row)], choice.toStdString(),
                  std::nullopt, {}, std::nullopt, nullptr);
}

void FleetBridge::fleetChanged(FleetProperty) {
    queue_.refresh();
    emit changed();
}

} // namespace tolvan

#include "moc_AppModels.cpp"
