/*
 * Feeds the changed files and the diff lines to item views through two list models that borrow
 * their rows by pointer. show compares pointer and key to choose between a full reset and a signal
 * for the selected role alone, so moving the selection does not rebuild the list. The vectors
 * belong to the caller, who must call show again, with new rows or null, once they are replaced or
 * dropped.
 */
#include "app/review/ui/ReviewViewModel.hpp"

#include "app/fleet/ui/QtText.hpp"

// The review's two lists as the views read them: the changed files and the shown file's lines,
// each told which rows the selection touched rather than made again.

namespace tolvan {

// ReviewLinesModel -----------------------------------------------------------------------------

int ReviewLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> ReviewLinesModel::roleNames() const {
    return {{LineIDRole, "lineID"},     {OldRole, "oldNumber"},
            {NewRole, "newNumber"},     {MarkerRole, "marker"},
            {KindRole, "kind"},         {TextRole, "lineText"},
            {SelectedRole, "selected"}, {DescriptionRole, "description"}};
}

// Points into the borrowed vector, so it holds only until that vector changes. Null covers both no
// file and a row out of range, including the -1 of an invalid index, which data relies on.
const RepositoryReviewLine* ReviewLinesModel::line(int row) const {
    if (!lines_ || row < 0 || row >= count())
        return nullptr;
    return &(*lines_)[static_cast<std::size_t>(row)];
}

QVariant ReviewLinesModel::data(const QModelIndex& index, int role) const {
    const RepositoryReviewLine* l = line(index.row());
    if (!l)
        return {};
    // A missing number becomes empty text rather than 0, as for an added line on the old side.
    auto number = [](const std::optional<std::int64_t>& n) {
        return n ? QString::number(*n) : QString();
    };
    switch (role) {
    case LineIDRole:
        return QVariant::fromValue<qint64>(l->id);
    case OldRole:
        return number(l->oldLine);
    case NewRole:
        return number(l->newLine);
    case MarkerRole:
        return l->kind == "added"     ? QStringLiteral("+")
               : l->kind == "removed" ? QStringLiteral("-")
                                      : QStringLiteral(" ");
    case KindRole:
        return QtText::text(l->kind);
    case TextRole:
        return QtText::text(l->text);
    case SelectedRole:
        return selection_ && selection_->contains(fileID_, l->id);
    case DescriptionRole:
        return QtText::text(
            l->kind + " diff line, " +
            (l->oldLine ? "old line " + std::to_string(*l->oldLine) : "no old line") + ", " +
            (l->newLine ? "new line " + std::to_string(*l->newLine) : "no new line") + ", " +
            l->text);
    default:
        return {};
    }
}

void ReviewLinesModel::show(const std::vector<RepositoryReviewLine>* lines, std::string key,
                            std::string fileID, std::optional<ReviewLineSelection> selection) {
    // The count is compared too because a vector can grow in place under the same key: with 200
    // lines at the last reset and 400 now, only another reset shows the rest. lastCount_ keeps the
    // old size, which the vector itself no longer tells.
    if (lines == lines_ && key == key_ && (!lines || lastCount_ == lines->size())) {
        select(std::move(selection));
        return;
    }
    // All that data reads changes between the begin and end calls, so a view does not meet new
    // lines with the old file or selection.
    beginResetModel();
    lines_ = lines;
    lastCount_ = lines ? lines->size() : 0;
    key_ = std::move(key);
    fileID_ = std::move(fileID);
    selection_ = std::move(selection);
    endResetModel();
    emit countChanged();
}

void ReviewLinesModel::select(std::optional<ReviewLineSelection> selection) {
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    // Only the rows a view holds are asked again.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {SelectedRole});
}

// ReviewFilesModel -----------------------------------------------------------------------------

int ReviewFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !files_ ? 0 : static_cast<int>(files_->size());
}

QHash<int, QByteArray> ReviewFilesModel::roleNames() const {
    return {{FileIDRole, "fileID"},
            {PathRole, "path"},
            {DetailRole, "detail"},
            {CountsRole, "counts"},
            {SelectedRole, "selected"}};
}

QVariant ReviewFilesModel::data(const QModelIndex& index, int role) const {
    if (!files_ || index.row() < 0 || index.row() >= rowCount())
        return {};
    const RepositoryReviewFile& f = (*files_)[static_cast<std::size_t>(index.row())];
    switch (role) {
    case FileIDRole:
        return QtText::text(f.id);
    case PathRole:
        // A renamed file reads "old → new"; an old path equal to the present one is left out.
        return QtText::text(f.oldPath && *f.oldPath != f.path ? *f.oldPath + " → " + f.path
                                                              : f.path);
    case DetailRole:
        return QtText::text(f.layer + " - " + f.status);
    case CountsRole:
        return f.isBinary ? QStringLiteral("binary")
                          : QStringLiteral("+%1 -%2").arg(f.additions).arg(f.deletions);
    case SelectedRole:
        return index.row() == selected_;
    default:
        return {};
    }
}

void ReviewFilesModel::show(const std::vector<RepositoryReviewFile>* files, std::string key,
                            int selected) {
    // Another pointer or key means another list. The selection is set inside the reset, so it
    // needs no signal of its own.
    if (files != files_ || key != key_) {
        beginResetModel();
        files_ = files;
        key_ = std::move(key);
        selected_ = selected;
        endResetModel();
        return;
    }
    if (selected == selected_)
        return;
    const int old = selected_;
    selected_ = selected;
    // At most two rows look different: the one left and the one entered. A row of -1, meaning no
    // selection, fails the range test, as does an old row beyond the list.
    for (int row : {old, selected})
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row), index(row), {SelectedRole});
}

} // namespace tolvan
