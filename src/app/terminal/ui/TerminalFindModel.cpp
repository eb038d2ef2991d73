/*
 * Turns a TerminalFindStore into what the find bar's QML binds to. The setters for source,
 * machine, pane and active end in rebind(), which binds the store while all four inputs are
 * present and stops it otherwise. A store change emits changed() at once but queues the rebuild of
 * the rows, so store-backed properties are current immediately while the highlighted lines and
 * selectedLine follow on a later turn of the event loop. A colour change rebuilds the rows
 * directly.
 */
#include "app/terminal/ui/TerminalFindModel.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/terminal/ui/TerminalPaneModel.hpp"

#include <QQmlEngine>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace tolvan {

namespace {

/// `over` laid at `alpha` on `under`, opaque: rich text draws no translucent backgrounds.
QColor blended(const QColor& over, double alpha, const QColor& under) {
    // The cast truncates: yellow's red of 255 at 0.35 on black gives 89.25, so 89.
    auto mix = [&](double a, double b) { return static_cast<int>(a * alpha + b * (1 - alpha)); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

/// The line as rich text: spaces kept, the highlighted characters on their colour.
QString lineHtml(const TerminalRecentOutputLine& line,
                 const std::vector<TerminalFindHighlight>& marks, const QColor& selected,
                 const QColor& other) {
    const QString text = QString::fromStdString(line.text);
    if (text.isEmpty())
        return QStringLiteral("&nbsp;");
    // Character offsets count user-perceived characters; find where each one starts.
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary())
        starts.push_back(at);
    // The end of the text closes the list, so that the last character's length is also the
    // difference of two neighbours: "ab" gives 0, 1, 2 and two characters.
    starts.push_back(text.size());
    const auto characters = static_cast<std::int64_t>(starts.size()) - 1;
    std::vector<const TerminalFindHighlight*> markOf(static_cast<std::size_t>(characters), nullptr);
    for (const TerminalFindHighlight& mark : marks) {
        if (mark.to > characters)
            continue; // a position the text does not have skips the match
        // `to` is exclusive: a mark from 2 to 5 covers characters 2, 3 and 4. Where marks overlap,
        // the later one in the list wins.
        for (std::int64_t c = mark.from; c < mark.to; ++c)
            markOf[static_cast<std::size_t>(c)] = &mark;
    }
    QString html;
    const TerminalFindHighlight* open = nullptr;
    for (std::int64_t c = 0; c < characters; ++c) {
        const TerminalFindHighlight* mark = markOf[static_cast<std::size_t>(c)];
        // Marks are compared by address, not by colour, so two matches side by side get a span
        // each. The open span is closed before the next one starts, so spans never nest.
        if (mark != open) {
            if (open)
                html += QStringLiteral("</span>");
            if (mark)
                html += QStringLiteral("<span style=\"background-color:%1\">")
                            .arg((mark->selected ? selected : other).name());
            open = mark;
        }
        const QString piece =
            text.mid(starts[static_cast<std::size_t>(c)],
                     starts[static_cast<std::size_t>(c) + 1] - starts[static_cast<std::size_t>(c)]);
        // Rich text would collapse runs of plain spaces. Escaping comes only here, piece by piece,
        // because the offsets count characters of the raw text and not of entities such as &lt;.
        html += piece == QStringLiteral(" ") ? QStringLiteral("&nbsp;") : piece.toHtmlEscaped();
    }
    if (open)
        html += QStringLiteral("</span>");
    return html;
}

} // namespace

int TerminalFindLines::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(html_.size());
}

QVariant TerminalFindLines::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (role == Qt::UserRole)
        return QVariant::fromValue(static_cast<int>(numbers_[row]));
    if (role == Qt::UserRole + 1)
        return html_[row];
    return {};
}

QHash<int, QByteArray> TerminalFindLines::roleNames() const {
    return {{Qt::UserRole, "number"}, {Qt::UserRole + 1, "html"}};
}

void TerminalFindLines::refill(const TerminalFindStore& store, const QColor& selected,
                               const QColor& other) {
    const auto& lines = store.resultLines();
    std::vector<std::int64_t> numbers;
    std::vector<QString> html;
    numbers.reserve(lines.size());
    html.reserve(lines.size());
    for (const TerminalRecentOutputLine& line : lines) {
        numbers.push_back(line.number);
        html.push_back(
            lineHtml(line, terminalFindHighlights(line, store.matches(), store.selectedMatchID()),
                     selected, other));
    }
    // Different line numbers mean rows came, went or moved, so the view starts over. Past this
    // block the numbers are equal, hence html and html_ have the same length and one index serves
    // both.
    if (numbers != numbers_) {
        beginResetModel();
        numbers_ = std::move(numbers);
        html_ = std::move(html);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == html_[i])
            continue;
        // Only rows whose HTML differs are announced: moving the selection between two lines
        // redraws those two.
        html_[i] = std::move(html[i]);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, {Qt::UserRole + 1});
    }
}

TerminalFindModel::TerminalFindModel(QObject* parent) : QObject(parent) {
    store_.onChange = [this] { storeChanged(); };
    connect(this, &TerminalFindModel::coloursChanged, this, &TerminalFindModel::refillLines);
}

QObject* TerminalFindModel::source() const {
    return source_.data();
}

void TerminalFindModel::setSource(QObject* source) {
    auto* model = qobject_cast<TerminalPaneModel*>(source);
    // An object of another type casts to null and so clears the source, as passing null does.
    if (model == source_)
        return;
    // The lambda below has this object as its context, so this call removes it too; otherwise the
    // old source would go on telling the store of its changes.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = model;
    if (model)
        connect(model, &TerminalPaneModel::machinesChanged, this,
                [this] { store_.contextChanged(); });
    emit inputsChanged();
    rebind();
}

void TerminalFindModel::setMachine(const QString& machine) {
    if (machine == machine_)
        return;
    machine_ = machine;
    emit inputsChanged();
    rebind();
}

void TerminalFindModel::setPane(const QString& pane) {
    if (pane == pane_)
        return;
    pane_ = pane;
    emit inputsChanged();
    rebind();
}

void TerminalFindModel::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    emit inputsChanged();
    rebind();
}

void TerminalFindModel::rebind() {
    // source_ turns null by itself when the pane model is destroyed, so it is tested here before
    // its fleet is used.
    if (!source_ || !active_ || machine_.isEmpty() || pane_.isEmpty()) {
        store_.stop();
        return;
    }
    store_.bind(TerminalFindSource::of(source_->fleet()),
                AgentRef{machine_.toStdString(), pane_.toStdString()});
}

void TerminalFindModel::storeChanged() {
    emit changed();
    // A keystroke changes several fields at once; the lines are marked again once for all.
    if (refillQueued_)
        return;
    refillQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refill, so that a change arriving during it queues another one.
        refillQueued_ = false;
        refillLines();
    });
}

void TerminalFindModel::refillLines() {
    lines_.refill(store_, blended(accent_, 0.5, background_),
                  blended(QColor(255, 255, 0), 0.35, background_));
    const int line = static_cast<int>(store_.selectedLine().value_or(0));
    if (line != shownLine_) {
        shownLine_ = line;
        emit selectedLineChanged();
    }
}

} // namespace tolvan

#include "moc_TerminalFindModel.cpp"
