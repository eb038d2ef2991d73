/*
 * Presents one file's diff as list rows for the view, either one line to a row or old and new side
 * by side, and converts diffs to and from the maps that QML passes around. Both setters replace
 * the diff inside a model reset and call rebuild, which derives the kinds, partners and side rows
 * that share the indices of the diff's lines. To answer a role, data turns the row into a line
 * through lineAt and then reads those tables. The drawn text and its changed ranges are worked out
 * only when a line is first asked for, and are kept by line index.
 */
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"

#include "app/conversation/diffs/DiffLines.hpp"
#include "app/conversation/diffs/ui/DiffWordWashes.hpp"

#include <QDir>
#include <QtQml/qqml.h>

// Written by the build for the module of DiffLines and DiffWordWashes.
void qml_register_types_Tolvan_Conversation_Diffs();

namespace tolvan::diffs {

namespace {

QString diffText(const std::string& text) {
    return QString::fromStdString(text);
}

std::string homeFolder() {
    return QDir::homePath().toStdString();
}

QString kindName(LineKind kind) {
    switch (kind) {
    case LineKind::added:
        return "added";
    case LineKind::removed:
        return "removed";
    case LineKind::gap:
        return "gap";
    case LineKind::context:
        return "context";
    }
    return "context";
}

/// Lines kept as drawn at most: a few screens of a long diff.
constexpr qsizetype shownKept = 2000;

/// A piece of a line's text as drawn: tabs as four spaces (the width the column is sized for).
QString drawnText(std::string_view piece) {
    QString out = QString::fromUtf8(piece.data(), qsizetype(piece.size()));
    if (out.contains('\t'))
        out.replace('\t', QStringLiteral("    "));
    return out;
}

} // namespace

// The keys are the ones diffFrom reads back. A missing movedTo is written as an empty string,
// which diffFrom reads as no move.
QVariantMap diffMap(const FileDiff& diff) {
    QStringList lines;
    lines.reserve(qsizetype(diff.lines.size()));
    for (const auto& line : diff.lines)
        lines.push_back(diffText(line));
    return {{"path", diffText(diff.path)},
            {"kind", diffText(std::string(FileDiff::kindText(diff.kind)))},
            {"movedTo", diff.movedTo ? diffText(*diff.movedTo) : QString()},
            {"lines", lines},
            {"added", qlonglong(diff.added)},
            {"removed", qlonglong(diff.removed)},
            {"hidden", qlonglong(diff.hidden)}};
}

// Tolerates incomplete maps: an absent key gives an empty text, an empty list or zero, and an
// unknown kind counts as edited.
FileDiff diffFrom(const QVariantMap& map) {
    FileDiff out;
    out.path = map.value("path").toString().toStdString();
    const QString kind = map.value("kind").toString();
    out.kind = kind == "created"   ? FileDiff::Kind::created
               : kind == "deleted" ? FileDiff::Kind::deleted
               : kind == "moved"   ? FileDiff::Kind::moved
                                   : FileDiff::Kind::edited;
    const QString moved = map.value("movedTo").toString();
    if (!moved.isEmpty())
        out.movedTo = moved.toStdString();
    for (const QString& line : map.value("lines").toStringList())
        out.lines.push_back(line.toStdString());
    out.added = map.value("added").toLongLong();
    out.removed = map.value("removed").toLongLong();
    out.hidden = map.value("hidden").toLongLong();
    return out;
}

QVariantMap countsMap(const Counts& total) {
    return {{"added", diffText(addedText(total))},
            {"removed", diffText(removedText(total))},
            {"label", diffText(countsLabel(total))}};
}

QVariantMap stepDiffsMap(const std::vector<FileDiff>& diffs) {
    QVariantList list;
    for (const FileDiff& diff : diffs)
        list.push_back(diffMap(diff));
    // The map's own "added" and "removed" are display texts such as "+3", while the same keys
    // inside each entry of "diffs" are numbers.
    QVariantMap out = countsMap(counts(diffs));
    out.insert("diffs", list);
    return out;
}

DiffLinesModel::DiffLinesModel(QObject* parent) : QAbstractListModel(parent) {}

// Only the function's address is taken and the function is not called here. The volatile pointer
// keeps the compiler from discarding that reference.
void DiffLinesModel::registerTypes() {
    // An object of a static library that nothing else calls into: named, it stays in the link.
    void (*volatile kept)() = &qml_register_types_Tolvan_Conversation_Diffs;
    (void)kept;
}

void DiffLinesModel::setDiff(const QVariantMap& map) {
    // Setting an equal map again causes no reset, so the view keeps its rows and the drawn lines
    // stay cached.
    if (map == map_)
        return;
    map_ = map;
    FileDiff diff = diffFrom(map);
    beginResetModel();
    diff_ = std::move(diff);
    rebuild();
    endResetModel();
    // Sent after the reset has ended, so a handler that reads the model finds the new rows.
    emit diffChanged();
    emit linesChanged();
}

void DiffLinesModel::setFileDiff(FileDiff diff) {
    beginResetModel();
    // The old map no longer describes the diff. With it cleared, the next non-empty map given to
    // setDiff is taken as new, even if it equals the one held before.
    map_.clear();
    diff_ = std::move(diff);
    rebuild();
    endResetModel();
    emit diffChanged();
    emit linesChanged();
}

// Must run between beginResetModel and endResetModel, after diff_ is set, because the tables it
// fills decide the row count.
void DiffLinesModel::rebuild() {
    // Entries are keyed by line index, so those of the previous diff would show up as text of the
    // new one.
    shown_.clear();
    // The lines are read once; pairs and sides come from their kinds.
    LineFacts facts = lineFacts(diff_.lines);
    kinds_ = std::move(facts.kinds);
    widest_ = int(facts.widest);
    partners_ = partners(kinds_);
    // Empty rows also tell setSideBySide that they still have to be worked out for this diff.
    sides_.clear();
    if (sideBySide_)
        sides_ = diffs::sideBySide(kinds_);
}

// Works in one direction only: once everything shows, a false value is ignored.
void DiffLinesModel::setWhole(bool whole) {
    if (!whole || whole_)
        return;
    // The rest comes after the preview's lines: those stay as they are drawn (a reset would
    // build them again).
    const int shown = rowCount();
    const std::size_t all = sideBySide_ ? sides_.size() : diff_.lines.size();
    if (all > std::size_t(shown)) {
        // The row range is inclusive and must be announced before whole_ changes, since rowCount
        // depends on that flag. With 30 rows in all and 12 showing, rows 12 to 29 are inserted.
        beginInsertRows(QModelIndex(), shown, int(all) - 1);
        whole_ = true;
        endInsertRows();
    } else {
        whole_ = true;
    }
    emit linesChanged();
}

// The same row number means something else in the other form, hence a full reset. The drawn lines
// survive it because they are kept by line, not by row.
void DiffLinesModel::setSideBySide(bool on) {
    if (on == sideBySide_)
        return;
    beginResetModel();
    sideBySide_ = on;
    // The rows of the side-by-side form are worked out the first time it shows.
    if (on && sides_.empty() && !diff_.lines.empty())
        sides_ = diffs::sideBySide(kinds_);
    endResetModel();
    emit linesChanged();
}

// The list is flat, so no row has children. The preview limit applies to rows: side by side, 12
// rows can hold up to 24 lines.
int DiffLinesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    const std::size_t all = sideBySide_ ? sides_.size() : diff_.lines.size();
    return int(shownLines(all, whole_));
}

// The reference points into the cache, and a later call may clear that, so callers should copy
// what they need at once.
const DiffLinesModel::Shown& DiffLinesModel::shown(std::size_t line) const {
    const qsizetype key = qsizetype(line);
    if (auto found = shown_.constFind(key); found != shown_.constEnd())
        return *found;
    const std::string& raw = diff_.lines[line];
    const std::string drawn = diffs::text(raw);
    Shown out;
    const LineKind kind = kinds_[line];
    const std::optional<std::size_t> partner = partners_[line];
    // Only a line with a partner is compared word by word; any other is drawn without changed
    // ranges.
    if ((kind == LineKind::added || kind == LineKind::removed) && partner) {
        // Counts the comparisons made, not the calls, as a cached line returns earlier. The two
        // lines of a pair are each compared when first drawn.
        ++wordsWorked_;
        const bool removed = kind == LineKind::removed;
        const std::string other = diffs::text(diff_.lines[*partner]);
        // The removed text must come first whichever side is being drawn; the matching half of the
        // result is then used.
        const WordChanges words = removed ? wordChanges(drawn, other) : wordChanges(other, drawn);
        for (const Span& span : removed ? words.removed : words.added) {
            // Spans are byte ranges of the raw text, but the stored ranges are QString positions
            // in the drawn text, so they are measured while it grows. In "é", a tab and "b", a
            // changed "b" is bytes 3-4 but positions 5-6.
            const qsizetype start = out.text.size();
            out.text +=
                drawnText(std::string_view(drawn).substr(span.begin, span.end - span.begin));
            if (span.changed && out.text.size() > start)
                out.changed.emplace_back(start, out.text.size());
        }
    } else {
        out.text = drawnText(drawn);
    }
    // The whole cache goes at once when full. This has to happen before the insert, or the entry
    // being returned would be lost.
    if (shown_.size() >= shownKept)
        shown_.clear();
    return *shown_.insert(key, std::move(out));
}

// Gives nothing for a row out of range, for the right side of the one-column form, and for the
// side of a paired row where the longer run goes on alone.
std::optional<std::size_t> DiffLinesModel::lineAt(int row, bool right) const {
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    if (sideBySide_) {
        const SideRow& pair = sides_[std::size_t(row)];
        return right ? pair.right : pair.left;
    }
    if (right)
        return std::nullopt;
    return std::size_t(row);
}

QVariant DiffLinesModel::data(const QModelIndex& at, int role) const {
    if (!at.isValid() || at.row() < 0 || at.row() >= rowCount())
        return {};
    // The four right-hand roles mirror the left ones at a fixed distance, which the switch below
    // subtracts. Both groups must therefore keep the same order, with rightMarker the lowest of
    // its group.
    const bool right = role >= rightMarker;
    const std::optional<std::size_t> line = lineAt(at.row(), right);
    if (!line) {
        if (right && !sideBySide_)
            return {};
        // The side with no line still gets a kind of its own, "empty", so the view can tell it
        // from a context line without text.
        return role == kind || role == rightKind ? QVariant(QString("empty")) : QVariant(QString());
    }
    const std::string& raw = diff_.lines[*line];
    switch (right ? role - (rightMarker - marker) : role) {
    case marker:
        // Inside the class, marker and text name roles, so the functions of the same name need
        // their namespace.
        return diffText(diffs::marker(raw));
    case text:
        return shown(*line).text;
    case kind:
        return kindName(kinds_[*line]);
    case spoken:
        return diffText(spokenLabel(raw));
    default:
        return {};
    }
}

QHash<int, QByteArray> DiffLinesModel::roleNames() const {
    return {{marker, "marker"},
            {text, "text"},
            {kind, "kind"},
            {spoken, "spoken"},
            {rightMarker, "rightMarker"},
            {rightText, "rightText"},
            {rightKind, "rightKind"},
            {rightSpoken, "rightSpoken"}};
}

QString DiffLinesModel::path() const {
    return diffText(displayPath(diff_.path, homeFolder()));
}

QString DiffLinesModel::kindText() const {
    const auto label = kindLabel(diff_, homeFolder());
    return label ? diffText(label->text) : QString();
}

// Without a label the answer is still a valid colour name, "secondary".
QString DiffLinesModel::kindColour() const {
    const auto label = kindLabel(diff_, homeFolder());
    if (!label)
        return "secondary";
    return label->colour == KindLabel::Colour::faint     ? "faint"
           : label->colour == KindLabel::Colour::blocked ? "blocked"
                                                         : "secondary";
}

// Uses the totals stored in the diff, not a count of the lines held.
QString DiffLinesModel::addedText() const {
    return diffText(diffs::addedText({diff_.added, diff_.removed}));
}

QString DiffLinesModel::removedText() const {
    return diffText(diffs::removedText({diff_.added, diff_.removed}));
}

QString DiffLinesModel::countsLabel() const {
    return diffText(diffs::countsLabel({diff_.added, diff_.removed}));
}

QString DiffLinesModel::footerText() const {
    const auto said = footer(diff_, whole_);
    return said ? diffText(said->text) : QString();
}

// Asks footer with the same arguments as footerText, so the text and the button state always
// belong to the same footer.
bool DiffLinesModel::footerButton() const {
    const auto said = footer(diff_, whole_);
    return said && said->button;
}

} // namespace tolvan::diffs

#include "moc_DiffLinesModel.cpp"
