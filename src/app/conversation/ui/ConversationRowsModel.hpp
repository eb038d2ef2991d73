#pragma once
// The rows a conversation view builds, as a list model: the rows of the view's laid-out range
// (its window), each keyed by its absolute row number. Updates are row by row: rows trimmed or
// grown at either end are removed or inserted, a row whose content changed (by fingerprint, or
// by text for the streaming reply) is changed in place, so the list keeps its delegates and its
// scroll position; only a new conversation (another pane, another epoch) resets it.
//
// Threads: the main thread only.

#include <QAbstractListModel>
#include <QHash>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace tolvan {

class ConversationViewModel;

class ConversationRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        kind = Qt::UserRole + 1,
        /// The row's plain text; none for an answer, whose bubble reads it from the view-model.
        text,
        /// A task notice's report rendered; none for the other kinds.
        markdown,
        sentAt,
        yours,
        rowNumber,
        fingerprint,
        folded,
        toolCount,
        title,
        failed,
        steps,
        badge,
        outcome,
        symbol,
        statusText,
        tooltip,
        /// A task notice header's spoken label and hint.
        spoken,
        hint,
        report,
        /// Whether a task notice's report is what a program printed (any task but a subagent's),
        /// shown as written rather than as Markdown.
        printed,
        settled,
        reveal,
        prompt,
        content,
        asked,
        diffCounts,
        /// A folded tool group's file diffs, shown under its header while diffs are shown.
        groupDiffs,
        /// What a message row's text item shows, as a short token that changes whenever the
        /// shown text or its style does; the item takes the text itself from showRow.
        shownText,
        /// The row a search hit brought into view, marked until another is.
        marked,
    };

    /// One row as the list holds it: its number and what tells a change of its content.
    struct Key {
        std::int64_t number = 0;
        std::uint64_t fingerprint = 0;
        /// For the rows without a fingerprint (the streaming reply) and the ongoing tool row.
        std::size_t content = 0;
        bool operator==(const Key&) const = default;
    };

    ConversationRowsModel(ConversationViewModel& owner, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(keys_.size()); }

    /// Takes the rows the view builds now; `conversation` changes when the pane or the epoch do.
    void update(std::vector<Key> keys, std::int64_t conversation);
    /// The list index of the row numbered `number`, or -1.
    int indexOf(std::int64_t number) const;
    /// The row number at a list index.
    std::int64_t numberAt(int index) const { return keys_[static_cast<std::size_t>(index)].number; }
    /// Tells the views that these roles of the row numbered `number` changed.
    void touch(std::int64_t number, const QList<int>& roles);
    /// Tells the views that every row's `roles` changed (the theme, the raw switch, the clock).
    void touchAll(const QList<int>& roles);

signals:
    void countChanged();

private:
    /// The roles of the row numbered `number` whose value is not the one data() last gave for
    /// it; every role while data() gave none since the row was watched.
    QList<int> movedRoles(std::int64_t number);
    ConversationViewModel& owner_;
    std::vector<Key> keys_;
    std::int64_t conversation_ = -1;
    /// The row whose content changes in place (the streaming reply, the ongoing tool row), and
    /// each role's value as data() last gave it: a change tells only the roles that moved. Told
    /// every role at every word, its view made each one into the script's objects again, most
    /// of them the same empty strings and maps, and the garbage filled the script's heap.
    std::int64_t watched_ = -1;
    mutable QHash<int, QVariant> given_;
};

} // namespace tolvan
