#pragma once
// One file's diff for its view: the header's texts and the lines as a list model, in the unified
// form or side by side, each line's changed words marked. The view lays out only the lines it
// shows (a list that builds delegates near its visible part), so a diff of a hundred thousand
// lines costs its first screen, not its length: the model keeps the lines as they came and works
// out a line's words only when the view asks for that line. The texts are plain (tabs as four
// spaces); the changed words are ranges of them that `DiffWordWashes` draws behind the lines, so
// no line is laid out as rich text.
//
// Threads: the main thread.

#include "agentkit/tools/FileDiff.hpp"
#include "app/conversation/diffs/DiffLines.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace tolvan::diffs {

/// A diff as QML reads it: path, kind ("edited", "created", "deleted", "moved"), movedTo, lines,
/// added, removed, hidden.
QVariantMap diffMap(const FileDiff& diff);
FileDiff diffFrom(const QVariantMap& map);
/// A step's diffs for its row: "diffs" (their maps), and the counts' "added", "removed" and
/// "label" texts.
QVariantMap stepDiffsMap(const std::vector<FileDiff>& diffs);
/// The counts' texts alone: "added", "removed" and "label".
QVariantMap countsMap(const Counts& counts);

class DiffLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(DiffLines)
    Q_PROPERTY(QVariantMap diff READ diff WRITE setDiff NOTIFY diffChanged)
    /// Every line, not just the preview's; it only goes from off to on.
    Q_PROPERTY(bool whole READ whole WRITE setWhole NOTIFY linesChanged)
    Q_PROPERTY(bool sideBySide READ sideBySide WRITE setSideBySide NOTIFY linesChanged)
    Q_PROPERTY(int count READ count NOTIFY linesChanged)
    Q_PROPERTY(QString path READ path NOTIFY diffChanged)
    Q_PROPERTY(QString kindText READ kindText NOTIFY diffChanged)
    /// "faint", "blocked" or "secondary".
    Q_PROPERTY(QString kindColour READ kindColour NOTIFY diffChanged)
    Q_PROPERTY(QString addedText READ addedText NOTIFY diffChanged)
    Q_PROPERTY(QString removedText READ removedText NOTIFY diffChanged)
    Q_PROPERTY(QString countsLabel READ countsLabel NOTIFY diffChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY linesChanged)
    Q_PROPERTY(bool footerButton READ footerButton NOTIFY linesChanged)
    /// The longest line's length in characters: the width the column needs.
    Q_PROPERTY(int widest READ widest NOTIFY diffChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY diffChanged)

public:
    /// A line's roles; the right side's come in the same order after `rightMarker`.
    enum Role {
        marker = Qt::UserRole + 1,
        text,
        kind,
        spoken,
        rightMarker,
        rightText,
        rightKind,
        rightSpoken,
    };
    /// A line as it is drawn: its text, and the ranges of it (UTF-16 offsets) whose words
    /// changed, for a replaced line.
    struct Shown {
        QString text;
        std::vector<std::pair<qsizetype, qsizetype>> changed;
    };
    explicit DiffLinesModel(QObject* parent = nullptr);
    /// Keeps Tolvan.Conversation.Diffs' registration, which registers DiffLines and
    /// DiffWordWashes as an engine imports the module, in the program's link.
    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantMap diff() const { return map_; }
    void setDiff(const QVariantMap& map);
    /// Takes the diff itself, without a map in between (a very long one).
    void setFileDiff(FileDiff diff);
    bool whole() const { return whole_; }
    void setWhole(bool whole);
    bool sideBySide() const { return sideBySide_; }
    void setSideBySide(bool on);
    int count() const { return rowCount(); }
    QString path() const;
    QString kindText() const;
    QString kindColour() const;
    QString addedText() const;
    QString removedText() const;
    QString countsLabel() const;
    QString footerText() const;
    bool footerButton() const;
    int widest() const { return widest_; }
    bool hasChanges() const { return !diff_.lines.empty(); }
    /// How many lines' words were worked out so far (the view asks only for what it shows).
    int wordsWorked() const { return wordsWorked_; }
    /// The diff line a row shows on one side; none for the empty side of a change.
    std::optional<std::size_t> lineAt(int row, bool right) const;
    bool added(std::size_t line) const { return kinds_[line] == LineKind::added; }
    /// A line as drawn; its words worked out the first time it is asked for. The reference holds
    /// until the next call.
    const Shown& shown(std::size_t line) const;

signals:
    void diffChanged();
    void linesChanged();

private:
    void rebuild();
    QVariantMap map_;
    FileDiff diff_;
    bool whole_ = false;
    bool sideBySide_ = false;
    std::vector<LineKind> kinds_;
    std::vector<std::optional<std::size_t>> partners_;
    std::vector<SideRow> sides_;
    int widest_ = 0;
    mutable QHash<qsizetype, Shown> shown_;
    mutable int wordsWorked_ = 0;
};

} // namespace tolvan::diffs
