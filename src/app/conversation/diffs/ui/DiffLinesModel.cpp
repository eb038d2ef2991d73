#include "app/conversation/diffs/ui/DiffLinesModel.hpp"

#include "app/conversation/diffs/DiffLines.hpp"

#include <QDir>
#include <QtQml/qqml.h>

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

/// Rich text lines kept at most: a few screens of a long diff.
constexpr qsizetype htmlKept = 2000;

} // namespace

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
    QVariantMap out = countsMap(counts(diffs));
    out.insert("diffs", list);
    return out;
}

DiffLinesModel::DiffLinesModel(QObject* parent) : QAbstractListModel(parent) {
    connect(this, &DiffLinesModel::coloursChanged, this, [this] {
        html_.clear();
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {html, rightHtml});
    });
}

void DiffLinesModel::registerTypes() {
    static const int id =
        qmlRegisterType<DiffLinesModel>("Tolvan.Conversation.Diffs", 1, 0, "DiffLines");
    (void)id;
}

void DiffLinesModel::setDiff(const QVariantMap& map) {
    if (map == map_)
        return;
    map_ = map;
    FileDiff diff = diffFrom(map);
    beginResetModel();
    diff_ = std::move(diff);
    rebuild();
    endResetModel();
    emit diffChanged();
    emit linesChanged();
}

void DiffLinesModel::setFileDiff(FileDiff diff) {
    beginResetModel();
    map_.clear();
    diff_ = std::move(diff);
    rebuild();
    endResetModel();
    emit diffChanged();
    emit linesChanged();
}

void DiffLinesModel::rebuild() {
    html_.clear();
    partners_ = partners(diff_.lines);
    sides_.clear();
    if (sideBySide_)
        sides_ = diffs::sideBySide(diff_.lines);
    widest_ = int(widestLine(diff_.lines));
}

void DiffLinesModel::setWhole(bool whole) {
    if (!whole || whole_)
        return;
    // The rest comes after the preview's lines: those stay as they are drawn (a reset would
    // build them again).
    const int shown = rowCount();
    const std::size_t all = sideBySide_ ? sides_.size() : diff_.lines.size();
    if (all > std::size_t(shown)) {
        beginInsertRows(QModelIndex(), shown, int(all) - 1);
        whole_ = true;
        endInsertRows();
    } else {
        whole_ = true;
    }
    emit linesChanged();
}

void DiffLinesModel::setSideBySide(bool on) {
    if (on == sideBySide_)
        return;
    beginResetModel();
    sideBySide_ = on;
    // The rows of the side-by-side form are worked out the first time it shows.
    if (on && sides_.empty() && !diff_.lines.empty())
        sides_ = diffs::sideBySide(diff_.lines);
    endResetModel();
    emit linesChanged();
}

int DiffLinesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    const std::size_t all = sideBySide_ ? sides_.size() : diff_.lines.size();
    return int(shownLines(all, whole_));
}

QString DiffLinesModel::lineHtml(std::size_t line) const {
    const qsizetype key = qsizetype(line);
    if (auto found = html_.constFind(key); found != html_.constEnd())
        return *found;
    const std::string& raw = diff_.lines[line];
    const std::string shown = text(raw);
    QString out;
    const LineKind kind = lineKind(raw);
    const std::optional<std::size_t> partner = partners_[line];
    if ((kind == LineKind::added || kind == LineKind::removed) && partner) {
        ++wordsWorked_;
        const bool removed = kind == LineKind::removed;
        const std::string other = text(diff_.lines[*partner]);
        const WordChanges words = removed ? wordChanges(shown, other) : wordChanges(other, shown);
        const QColor wash = removed ? removedWords_ : addedWords_;
        const QString washText = QString("rgba(%1,%2,%3,%4)")
                                     .arg(wash.red())
                                     .arg(wash.green())
                                     .arg(wash.blue())
                                     .arg(wash.alphaF(), 0, 'f', 2);
        for (const Span& span : removed ? words.removed : words.added) {
            const QString piece =
                diffText(shown.substr(span.begin, span.end - span.begin)).toHtmlEscaped();
            out += span.changed ? "<span style=\"background-color:" + washText + "\">" + piece +
                                      "</span>"
                                : piece;
        }
        // Spaces kept as they are: code is indented with them.
        out.replace("  ", "&nbsp; ");
        out.replace('\t', "&nbsp;&nbsp;&nbsp;&nbsp;");
    } else {
        // Without marked words the line is plain text, far cheaper to lay out.
        out = diffText(shown);
    }
    if (html_.size() >= htmlKept)
        html_.clear();
    html_.insert(key, out);
    return out;
}

QVariant DiffLinesModel::data(const QModelIndex& at, int role) const {
    if (!at.isValid() || at.row() < 0 || at.row() >= rowCount())
        return {};
    std::optional<std::size_t> line;
    bool right = role >= rightMarker;
    if (sideBySide_) {
        const auto& row = sides_[std::size_t(at.row())];
        line = right ? row.right : row.left;
    } else {
        if (right)
            return {};
        line = std::size_t(at.row());
    }
    if (!line) {
        if (role == rich || role == rightRich)
            return false;
        return role == kind || role == rightKind ? QVariant(QString("empty")) : QVariant(QString());
    }
    const std::string& raw = diff_.lines[*line];
    switch (right ? role - (rightMarker - marker) : role) {
    case marker:
        return diffText(diffs::marker(raw));
    case html:
        return lineHtml(*line);
    case rich:
        return partners_[*line].has_value();
    case kind:
        return kindName(lineKind(raw));
    case spoken:
        return diffText(spokenLabel(raw));
    default:
        return {};
    }
}

QHash<int, QByteArray> DiffLinesModel::roleNames() const {
    return {{marker, "marker"},           {html, "html"},           {kind, "kind"},
            {spoken, "spoken"},           {rightMarker, "rightMarker"}, {rightHtml, "rightHtml"},
            {rightKind, "rightKind"},     {rightSpoken, "rightSpoken"},
            {rich, "rich"},               {rightRich, "rightRich"}};
}

QString DiffLinesModel::path() const {
    return diffText(displayPath(diff_.path, homeFolder()));
}

QString DiffLinesModel::kindText() const {
    const auto label = kindLabel(diff_, homeFolder());
    return label ? diffText(label->text) : QString();
}

QString DiffLinesModel::kindColour() const {
    const auto label = kindLabel(diff_, homeFolder());
    if (!label)
        return "secondary";
    return label->colour == KindLabel::Colour::faint     ? "faint"
           : label->colour == KindLabel::Colour::blocked ? "blocked"
                                                         : "secondary";
}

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
    const auto shown = footer(diff_, whole_);
    return shown ? diffText(shown->text) : QString();
}

bool DiffLinesModel::footerButton() const {
    const auto shown = footer(diff_, whole_);
    return shown && shown->button;
}

} // namespace tolvan::diffs
