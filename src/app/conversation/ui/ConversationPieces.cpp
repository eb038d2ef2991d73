#include "app/conversation/ui/ConversationViewModel.hpp"

#include "app/conversation/ui/ConversationViewModelParts.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

// A message's text as the views draw it: its rendered document, its segments, and a long message
// cut into pieces that stand in a stack and are measured and drawn only where they show.

namespace tolvan {

using namespace conversationview;

void ConversationViewModel::show(QQuickTextDocument* document, const QString& html) const {
    if (document != nullptr && document->textDocument() != nullptr)
        MessageMarkup::show(*document->textDocument(), html);
}

namespace {

/// The end of a long message that its stand-in shows at its foot, where the view opens on it
/// and where the reader comes from: about a run of it, from the start of its first whole line
/// there (a line longer than that starts between two characters).
std::string_view closing(std::string_view text) {
    if (text.size() <= settledRun)
        return text;
    std::size_t from = text.size() - settledRun;
    if (const std::size_t feed = text.find('\n', from);
        feed != std::string_view::npos && feed + 1 < text.size())
        return text.substr(feed + 1);
    while (from < text.size() && !MessageMarkup::startsCharacter(text, from))
        ++from;
    return text.substr(from);
}

/// A diagram's piece: its source for the drawing, and its text as the code block it was written
/// as, which it shows when it does not parse.
QVariantMap diagramPiece(const MessageMarkup::Segment& piece, const MessageStyle& style,
                         bool yours) {
    const QString plain = MessageMarkup::diagramPlainText(piece.text);
    return {{"kind", "mermaid"},
            {"depth", piece.depth},
            {"source", piece.text},
            {"plainText", plain},
            {"codeHtml", MessageMarkup::html(plain, style, yours)}};
}

/// Whether `text` holds "mermaid" in any letter case, from `from` on.
bool namesDiagram(std::string_view text, std::size_t from) {
    static constexpr std::string_view word = "mermaid";
    for (std::size_t at = text.find_first_of("mM", from); at != std::string_view::npos;
         at = text.find_first_of("mM", at + 1)) {
        if (text.size() - at < word.size())
            return false;
        bool same = true;
        for (std::size_t i = 1; i < word.size() && same; ++i)
            same = (text[at + i] | 0x20) == word[i];
        if (same)
            return true;
    }
    return false;
}

/// The same text: one held in the same place is equal without a look at its bytes.
bool sameText(const SharedString& a, const SharedString& b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

/// A piece of the reply streaming in as a run to draw: where it goes on with a long heading or
/// code block and meets the next piece flush, their runs meet as the lines of one heading or
/// block.
template <typename Live> MessageMarkup::Segment streamedPiece(const Live& live) {
    MessageMarkup::Segment piece{MessageMarkup::Segment::Kind::text, live.text};
    piece.headingBefore = live.headingBefore;
    piece.codeBefore = live.codeBefore;
    piece.flushAfter = live.flushAfter;
    return piece;
}

} // namespace

namespace conversationview {

namespace {

QHash<QString, QSizeF>& preparedDiagrams() {
    static QHash<QString, QSizeF> sizes;
    return sizes;
}

} // namespace

QSizeF preparedDiagram(const QString& source) {
    return preparedDiagrams().value(source, QSizeF(0, 0));
}

void diagramPrepared(const QString& source, QSizeF natural) {
    if (source.isEmpty() || !(natural.width() > 0) || !(natural.height() > 0))
        return;
    constexpr qsizetype kept = 200;
    QHash<QString, QSizeF>& sizes = preparedDiagrams();
    if (sizes.size() > kept && !sizes.contains(source))
        sizes.clear();
    sizes.insert(source, natural);
}

} // namespace conversationview

std::uint64_t ConversationViewModel::fingerprintOf(std::int64_t number) const {
    const ConversationLog* held = log();
    const std::int64_t at = number - base_;
    return held && at >= 0 && at < static_cast<std::int64_t>(held->fingerprints.size())
               ? held->fingerprints[static_cast<std::size_t>(at)]
               : 0;
}

void ConversationViewModel::showRow(QQuickTextDocument* document, int rowNumber) const {
    if (document == nullptr || document->textDocument() == nullptr)
        return;
    const auto message = messageText(rowAt(rowNumber));
    if (!message)
        return;
    const SharedString* text = message->first;
    const bool yours = message->second;
    const bool raw = rowRaw(rowNumber);
    const auto render = [&](QTextDocument& into) {
        if (raw)
            MessageMarkup::renderRaw(into, qt(*text), style_);
        else if (const auto shorter = MessageMarkup::withShortTableCells(text->view()))
            // (A cell of megabytes, shown whole, was laid out whole in its table.)
            MessageMarkup::render(into, QString::fromStdString(*shorter), style_, yours);
        else
            MessageMarkup::render(into, qt(*text), style_, yours);
    };
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    // A row shown otherwise than the setting says is rendered for itself, not kept.
    if (raw != raw_) {
        QTextDocument own;
        render(own);
        MessageMarkup::show(*document->textDocument(), own);
        return;
    }
    if (fingerprint == 0) {
        // Rendered again only when its text moved.
        if (!liveDocument_ || liveText_ != *text) {
            if (!liveDocument_)
                liveDocument_ = std::make_unique<QTextDocument>();
            render(*liveDocument_);
            liveText_ = *text;
        }
        MessageMarkup::show(*document->textDocument(), *liveDocument_);
        return;
    }
    const QString key = QString::number(fingerprint) + (yours ? 'y' : 'n');
    auto found = std::find_if(documents_.begin(), documents_.end(),
                              [&](const Rendered& r) { return r.key == key; });
    if (found == documents_.end()) {
        dropDocuments(documentLimit - 1);
        auto made = std::make_unique<QTextDocument>();
        render(*made);
        documents_.push_back({key, std::move(made)});
    } else if (found + 1 != documents_.end()) {
        std::rotate(found, found + 1, documents_.end());
    }
    MessageMarkup::show(*document->textDocument(), *documents_.back().document);
}

QString ConversationViewModel::rowText(int rowNumber) const {
    const ConversationRow* row = rowAt(rowNumber);
    return row ? qt(plainText(*row)) : QString();
}

bool ConversationViewModel::rowRaw(int rowNumber) const {
    const auto own = rawRows_.find(rowNumber);
    return own != rawRows_.end() ? own->second : raw_;
}

void ConversationViewModel::setRowRaw(int rowNumber, bool raw) {
    if (rowRaw(rowNumber) == raw)
        return;
    rawRows_[rowNumber] = raw;
    // The row's token moves, so its bubble reads its pieces and its text again.
    rows_.touch(rowNumber, {ConversationRowsModel::shownText});
}

QVariantList ConversationViewModel::rowSegments(int rowNumber) const {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || rowRaw(rowNumber))
        return {};
    const SharedString* text = message->first;
    const bool yours = message->second;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    // The reply streaming in: its settled runs and its growing end, each shown again only when
    // its own text moves (its key). Between two pieces stands a paragraph's spacing, the two
    // documents' margins part of it, as between the paragraphs of one text. Its code takes its
    // strips once the reply has settled.
    if (fingerprint == 0 && !yours)
        if (const LivePieces& live = livePieces(*text); live.inPieces)
            return live.segments;
    // Only a message with a fence or a long one can be cut. (Its length first: a long one is
    // not read through for fences, twice, each time its bubble asks.)
    // A table goes in a piece of its own, which scrolls sideways when it is wider than the bubble.
    if (text->size() <= settledRun && text->find("```") == SharedString::npos &&
        text->find("~~~") == SharedString::npos && !MessageMarkup::holdsTable(*text))
        return {};
    // Until the worker's cut is here, one empty run laid out only near the shown part (not
    // kept: the cut's own pieces take its place).
    if (cutPending(fingerprint, *text)) {
        cutOf(fingerprint, *text);
        return {QVariantMap{{"kind", "text"}, {"depth", 0}, {"lazy", true}}};
    }
    if (fingerprint != 0)
        if (auto found = segments_.constFind(fingerprint); found != segments_.constEnd())
            return *found;
    const auto& cut = cutOf(fingerprint, *text);
    if (cut.size() == 1 && cut.front().kind == MessageMarkup::Segment::Kind::text &&
        !cut.front().table)
        return {};
    // A long message's text is laid out only near the shown part; a short one's at once.
    const bool lazy = text->size() > settledRun;
    QVariantList out;
    out.reserve(static_cast<qsizetype>(cut.size()));
    for (std::size_t i = 0; i < cut.size(); ++i)
        out.push_back(pieceOf(cut[i], i + 1 < cut.size() ? &cut[i + 1] : nullptr, yours, lazy));
    if (fingerprint != 0) {
        if (segments_.size() >= renderedLimit)
            segments_.clear();
        segments_.insert(fingerprint, out);
    }
    return out;
}

QVariantMap ConversationViewModel::pieceOf(const MessageMarkup::Segment& piece,
                                           const MessageMarkup::Segment* next, bool yours,
                                           bool lazy) const {
    static const double margins = 2 * QTextDocument().documentMargin();
    if (piece.kind != MessageMarkup::Segment::Kind::text) {
        QVariantMap made = piece.kind == MessageMarkup::Segment::Kind::code
                               ? QVariantMap{{"kind", "code"}}
                               : diagramPiece(piece, style_, yours);
        if (next)
            made.insert("gap", MessageMarkup::pieceGap(style_, piece.kind, next->kind));
        return made;
    }
    QVariantMap made{
        {"kind", "text"}, {"depth", piece.depth}, {"lazy", lazy}, {"table", piece.table}};
    // A long table's run is as wide as every run of it: its text is laid out at that width at
    // once, not at the bubble's and then again at its own.
    // Its runs scroll sideways together (one sizing is one table's).
    if (!piece.sizing.isEmpty()) {
        if (const auto widths = MessageMarkup::tableWidths(piece.sizing, style_, yours);
            !widths.empty())
            made.insert("tableWidth", widths.back());
        made.insert("tableGroup", QString::number(qHash(piece.sizing)));
    }
    // The run after it stands a paragraph's spacing below it, the two documents' margins part
    // of it (the space is the one below this piece).
    if (next)
        made.insert("gap", MessageMarkup::pieceGap(style_, piece.kind, next->kind));
    // A table, a paragraph or a list going on in the next run meets it flush.
    if (piece.tableAfter || piece.flushAfter)
        made.insert("gap", -margins);
    return made;
}

QVariant ConversationViewModel::rowPiece(int rowNumber, int index) const {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || index < 0)
        return {};
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    // A long source's runs scroll sideways as one, as the runs of a long table do: its lines
    // are not wrapped.
    if (rowRaw(rowNumber))
        return static_cast<std::size_t>(index) < rawCutOf(fingerprint, *message->first).size()
                   ? QVariant(QVariantMap{{"kind", "text"},
                                          {"depth", 0},
                                          {"lazy", true},
                                          {"table", true},
                                          {"tableGroup", QStringLiteral("source")}})
                   : QVariant();
    if (cutPending(fingerprint, *message->first))
        return index == 0 ? QVariant(QVariantMap{
                                {"kind", "text"}, {"depth", 0}, {"lazy", true}, {"standIn", true}})
                          : QVariant();
    const auto& cut = cutOf(fingerprint, *message->first);
    if (static_cast<std::size_t>(index) >= cut.size())
        return {};
    const auto at = static_cast<std::size_t>(index);
    return pieceOf(cut[at], at + 1 < cut.size() ? &cut[at + 1] : nullptr, message->second,
                   message->first->size() > settledRun);
}

void ConversationViewModel::showPiece(QQuickTextDocument* document, int rowNumber,
                                      int index) const {
    if (document == nullptr || document->textDocument() == nullptr)
        return;
    const auto message = messageText(rowAt(rowNumber));
    if (!message)
        return;
    const bool yours = message->second;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (rowRaw(rowNumber)) {
        // A long message's source in runs of its lines, each its own block of the raw view.
        const auto& cut = rawCutOf(fingerprint, *message->first);
        if (index < 0 || static_cast<std::size_t>(index) >= cut.size())
            return;
        const QString key = QString::number(fingerprint) + 'r' + QString::number(index);
        auto found = std::find_if(documents_.begin(), documents_.end(),
                                  [&](const Rendered& r) { return r.key == key; });
        if (fingerprint == 0 || found == documents_.end()) {
            // A run the worker measured ahead comes rendered already.
            std::unique_ptr<QTextDocument> made =
                runs_ && fingerprint != 0 ? runs_->take(rawKey(fingerprint), index, false, style_)
                                          : nullptr;
            if (!made) {
                made = std::make_unique<QTextDocument>();
                MessageMarkup::renderRaw(*made, cut[static_cast<std::size_t>(index)].text, style_);
            }
            if (fingerprint == 0) {
                MessageMarkup::show(*document->textDocument(), *made);
                return;
            }
            dropDocuments(documentLimit - 1);
            documents_.push_back({key, std::move(made)});
        } else if (found + 1 != documents_.end()) {
            std::rotate(found, found + 1, documents_.end());
        }
        MessageMarkup::show(*document->textDocument(), *documents_.back().document);
        return;
    }
    if (fingerprint == 0 && !yours)
        if (const LivePieces& live = livePieces(*message->first); live.inPieces) {
            if (index < 0 || static_cast<std::size_t>(index) >= live.pieces.size())
                return;
            // The item keeps what is unchanged of its piece.
            const LivePiece& piece = live.pieces[static_cast<std::size_t>(index)];
            const QString& text = piece.text;
            QTextDocument fresh;
            MessageMarkup::renderPiece(fresh, streamedPiece(piece), style_, false);
            MessageMarkup::show(*document->textDocument(), fresh);
            if (static_cast<std::size_t>(index) + 1 == live.pieces.size())
                liveEnd_ = {document, rowNumber, index, text};
            return;
        }
    const auto render = [&](QTextDocument& into) {
        const auto& cut = cutOf(fingerprint, *message->first);
        if (index < 0 || static_cast<std::size_t>(index) >= cut.size())
            return false;
        const auto& piece = cut[static_cast<std::size_t>(index)];
        if (piece.kind == MessageMarkup::Segment::Kind::code)
            MessageMarkup::renderCode(into, piece.text, style_);
        else if (piece.kind == MessageMarkup::Segment::Kind::text)
            MessageMarkup::renderPiece(into, piece, style_, yours);
        else
            return false;
        return true;
    };
    if (fingerprint == 0) {
        // The streaming reply's pieces: the item keeps what is unchanged of its piece.
        QTextDocument fresh;
        if (render(fresh))
            MessageMarkup::show(*document->textDocument(), fresh);
        return;
    }
    if (cutPending(fingerprint, *message->first)) {
        // The stand-in's one run shows the message's end as written (parsed, a part of a long
        // table or of a quote two thousand deep could cost what the worker spares): the worker
        // cuts and measures it meanwhile, and an empty bubble of its height stood there for a
        // moment. (Not kept as the message's first run.)
        QTextDocument end;
        const std::string_view shown = closing(*message->first);
        MessageMarkup::renderPlain(
            end, QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())), style_);
        MessageMarkup::show(*document->textDocument(), end);
        return;
    }
    const QString key =
        QString::number(fingerprint) + (yours ? 'y' : 'n') + '#' + QString::number(index);
    auto found = std::find_if(documents_.begin(), documents_.end(),
                              [&](const Rendered& r) { return r.key == key; });
    if (found == documents_.end()) {
        // A run the worker measured ahead comes rendered already.
        std::unique_ptr<QTextDocument> made =
            runs_ ? runs_->take(fingerprint, index, yours, style_) : nullptr;
        if (!made) {
            made = std::make_unique<QTextDocument>();
            if (!render(*made))
                return;
        }
        dropDocuments(documentLimit - 1);
        documents_.push_back({key, std::move(made)});
    } else if (found + 1 != documents_.end()) {
        std::rotate(found, found + 1, documents_.end());
    }
    MessageMarkup::show(*document->textDocument(), *documents_.back().document);
}

void ConversationViewModel::dropDocuments(std::size_t kept) const {
    if (documents_.size() <= kept)
        return;
    const auto gone = documents_.begin() + static_cast<std::ptrdiff_t>(documents_.size() - kept);
    // Destroyed on the measurer's worker: a long table's run held the main thread 10-20 ms as
    // it went.
    for (auto at = documents_.begin(); at != gone; ++at)
        runs().discard(std::move(at->document));
    documents_.erase(documents_.begin(), gone);
}

const ConversationViewModel::LivePieces&
ConversationViewModel::livePieces(const SharedString& text) const {
    if (livePieces_ && sameText(livePieces_->text, text))
        return *livePieces_;
    // A form that continues the one before is read on from it.
    const bool continues = livePieces_ && text.size() >= livePieces_->text.size() &&
                           text.view().starts_with(livePieces_->text.view());
    LivePieces made;
    made.text = text;
    made.diagram =
        continues ? livePieces_->diagram || namesDiagram(text, livePieces_->text.size() >= 6
                                                                   ? livePieces_->text.size() - 6
                                                                   : 0)
                  : namesDiagram(text, 0);
    made.inPieces = !made.diagram;
    if (!made.inPieces) {
        livePieces_ = std::move(made);
        return *livePieces_;
    }
    if (!liveRuns_)
        liveRuns_.emplace(streamedRun);
    const auto& cuts = liveRuns_->read(text, continues && livePieces_->inPieces);
    // Pieces of at least a run each, the last settled cut starting one of its own: the growing
    // end after it is all an update renders again.
    // (A piece drawn in other quotes or list items than the one before starts one of its own
    // however short: its lines lose other marks.)
    std::vector<MessageMarkup::StreamedRuns::Cut> starts{{0, false}};
    for (const auto& cut : cuts)
        if (cut.at - starts.back().at >= streamedRun || cut.inside != starts.back().inside)
            starts.push_back(cut);
    if (!cuts.empty() && cuts.back().at > starts.back().at)
        starts.push_back(cuts.back());
    const std::vector<LivePiece> none;
    const std::vector<LivePiece>& before =
        continues && livePieces_->inPieces ? livePieces_->pieces : none;
    made.settledGeneration = livePieces_ ? livePieces_->settledGeneration : 0;
    // (Counted for every view alike, so that no shape of a pane shown before comes back.)
    static std::uint64_t generations = 0;
    bool settledMoved = !continues || starts.size() != before.size();
    made.pieces.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t start = starts[i].at;
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].at : text.size();
        // A piece that did not move keeps its text and key: only the growing end and the run a
        // new cut closed are made again.
        const bool flushAfter = i + 1 < starts.size() && starts[i + 1].flush;
        const std::size_t depth = starts[i].inside.size();
        const bool codeBefore = starts[i].fenceTo > starts[i].fenceFrom;
        if (i < before.size() && before[i].start == start && before[i].end == end &&
            before[i].flush == starts[i].flush && before[i].flushAfter == flushAfter &&
            before[i].depth == depth && before[i].codeBefore == codeBefore) {
            made.pieces.push_back(before[i]);
            continue;
        }
        if (i + 1 < starts.size() || (i < before.size() && before[i].depth != depth))
            settledMoved = true;
        LivePiece piece;
        // A piece inside a long heading starts with its marks, inside a long code block with
        // its opening line, to draw as the same heading or block; inside a long quote or list
        // item it goes without their marks.
        piece.text = QString::fromStdString(
            MessageMarkup::StreamedRuns::pieceText(text.view(), start, end, starts[i]));
        piece.headingBefore = starts[i].heading > 0;
        piece.codeBefore = codeBefore;
        piece.depth = depth;
        piece.start = start;
        piece.end = end;
        piece.flush = starts[i].flush;
        piece.flushAfter = flushAfter;
        piece.key = QString::number(start) + ':' + QString::number(qHash(piece.text));
        made.pieces.push_back(std::move(piece));
    }
    if (settledMoved)
        made.settledGeneration = ++generations;
    // The growing end by where it starts only: its text moves with every word.
    made.shape = QString::number(made.settledGeneration) + '/' +
                 QString::number(made.pieces.size()) + '/' +
                 QString::number(made.pieces.back().start);
    if (!settledMoved && livePieces_ &&
        static_cast<std::size_t>(livePieces_->segments.size()) == made.pieces.size()) {
        made.segments = livePieces_->segments;
        QVariantMap last = made.segments.back().toMap();
        last.insert("key", made.pieces.back().key);
        made.segments.back() = last;
    } else {
        static const double margins = 2 * QTextDocument().documentMargin();
        const double gap = std::max(0.0, MessageMarkup::paragraphSpacing(style_) - margins);
        made.segments.reserve(static_cast<qsizetype>(made.pieces.size()));
        for (std::size_t i = 0; i < made.pieces.size(); ++i) {
            // Between two pieces stands a paragraph's spacing; pieces of one paragraph meet
            // flush.
            const bool flush = i + 1 < made.pieces.size() && made.pieces[i + 1].flush;
            QVariantMap segment{
                {"kind", "text"}, {"key", made.pieces[i].key}, {"gap", flush ? -margins : gap}};
            if (made.pieces[i].depth > 0)
                segment.insert("depth", static_cast<int>(made.pieces[i].depth));
            made.segments.push_back(std::move(segment));
        }
    }
    livePieces_ = std::move(made);
    return *livePieces_;
}

void ConversationViewModel::bringLiveEnd() {
    if (!liveEnd_.document || liveEnd_.document->textDocument() == nullptr || raw_)
        return;
    const ConversationRow* row = rowAt(liveEnd_.row);
    const auto* assistant = row ? std::get_if<ConversationRows::Assistant>(row) : nullptr;
    if (!assistant || fingerprintOf(liveEnd_.row) != 0)
        return;
    const LivePieces& live = livePieces(assistant->text);
    // Another shape is the bubble's to show: its pieces are read again.
    if (!live.inPieces || static_cast<std::size_t>(liveEnd_.index) + 1 != live.pieces.size())
        return;
    const QString& text = live.pieces.back().text;
    if (text == liveEnd_.text)
        return;
    const LivePiece& piece = live.pieces.back();
    // The reader's selection in it stays where it was, as when the bubble fills a piece: the
    // block it lies in is replaced.
    QObject* edit = liveEnd_.document->parent();
    const int selectedFrom = edit ? edit->property("selectionStart").toInt() : 0;
    const int selectedTo = edit ? edit->property("selectionEnd").toInt() : 0;
    QTextDocument fresh;
    MessageMarkup::renderPiece(fresh, streamedPiece(piece), style_, false);
    MessageMarkup::show(*liveEnd_.document->textDocument(), fresh);
    liveEnd_.text = text;
    if (edit && selectedTo > selectedFrom)
        QMetaObject::invokeMethod(edit, "select", Q_ARG(int, selectedFrom), Q_ARG(int, selectedTo));
}

const std::vector<MessageMarkup::Segment>&
ConversationViewModel::cutOf(std::uint64_t fingerprint, const SharedString& text) const {
    if (fingerprint == 0) {
        if (liveCutText_ != text || liveCut_.empty()) {
            liveCut_ = MessageMarkup::inRuns(MessageMarkup::segments(qt(text), true), settledRun);
            liveCutText_ = text;
        }
        return liveCut_;
    }
    if (auto found = cuts_.find(fingerprint); found != cuts_.end())
        return *found->second;
    if (text.size() > cutAside) {
        // One empty run stands for the message until the worker's cut is here (cutDone).
        if (!cutter().asked(fingerprint)) {
            cutter().ask(fingerprint, text);
            if (ref_)
                longForms_.insert_or_assign(fingerprint, *ref_);
        }
        return standInCut();
    }
    return keepCut(fingerprint,
                   MessageMarkup::inRuns(MessageMarkup::segments(qt(text), true), settledRun));
}

const std::vector<MessageMarkup::Segment>&
ConversationViewModel::keepCut(std::uint64_t fingerprint,
                               std::vector<MessageMarkup::Segment> cut) const {
    if (cuts_.size() >= static_cast<std::size_t>(renderedLimit)) {
        // The short messages' cuts go first: they come back between two frames, while a long
        // one's bubble would stand empty again until the worker cut it once more.
        std::erase_if(cuts_, [&](const auto& kept) { return !cutAside_.count(kept.first); });
        if (cuts_.size() >= static_cast<std::size_t>(renderedLimit)) {
            cuts_.clear();
            cutAside_.clear();
            // Their bubbles stand in for them again until the worker cuts them once more.
            auto* self = const_cast<ConversationViewModel*>(this);
            QMetaObject::invokeMethod(
                self, [self] { self->rows_.touchAll({ConversationRowsModel::shownText}); },
                Qt::QueuedConnection);
        }
    }
    return *cuts_
                .insert_or_assign(
                    fingerprint,
                    std::make_shared<const std::vector<MessageMarkup::Segment>>(std::move(cut)))
                .first->second;
}

const std::vector<MessageMarkup::Segment>&
ConversationViewModel::rawCutOf(std::uint64_t fingerprint, const SharedString& text) const {
    if (fingerprint == 0) {
        if (liveRawText_ != text || liveRawCut_.empty()) {
            liveRawCut_ = MessageMarkup::rawRuns(text, settledRun);
            liveRawText_ = text;
        }
        return liveRawCut_;
    }
    if (auto found = rawCuts_.find(fingerprint); found != rawCuts_.end())
        return found->second;
    if (rawCuts_.size() >= static_cast<std::size_t>(renderedLimit))
        rawCuts_.clear();
    if (text.size() > cutAside && ref_)
        longForms_.insert_or_assign(fingerprint, *ref_);
    return rawCuts_.emplace(fingerprint, MessageMarkup::rawRuns(text, settledRun)).first->second;
}

void ConversationViewModel::forgetGoneForms() {
    const ConversationLog* held = log();
    if (!ref_ || held == nullptr || longForms_.empty())
        return;
    // Only those of this pane: another pane's are kept for when the view shows it again.
    const auto left = [&](std::uint64_t fingerprint) {
        const auto form = longForms_.find(fingerprint);
        return form != longForms_.end() && form->second == *ref_ &&
               std::find(held->fingerprints.begin(), held->fingerprints.end(), fingerprint) ==
                   held->fingerprints.end();
    };
    std::set<std::uint64_t> gone;
    for (const auto& [fingerprint, pane] : longForms_)
        if (left(fingerprint))
            gone.insert(fingerprint);
    if (gone.empty())
        return;
    if (cutter_)
        cutter_->forget([&](std::uint64_t fingerprint) { return gone.count(fingerprint) > 0; });
    std::set<std::uint64_t> keys;
    for (std::uint64_t fingerprint : gone) {
        longForms_.erase(fingerprint);
        cuts_.erase(fingerprint);
        cutAside_.erase(fingerprint);
        rawCuts_.erase(fingerprint);
        segments_.remove(fingerprint);
        heldCuts_.erase(fingerprint);
        standInLines_.erase(fingerprint);
        keys.insert(fingerprint);
        keys.insert(rawKey(fingerprint));
    }
    std::erase_if(pieceHeights_,
                  [&](const auto& kept) { return keys.count(std::get<0>(kept.first)) > 0; });
    // Its rendered runs: kept under the fingerprint and a mark ('y', 'n', 'r').
    const auto ofGone = [&](const Rendered& r) {
        qsizetype digits = 0;
        while (digits < r.key.size() && r.key[digits].isDigit())
            ++digits;
        return gone.count(r.key.left(digits).toULongLong()) > 0;
    };
    for (auto at = documents_.begin(); at != documents_.end();)
        if (ofGone(*at)) {
            runs().discard(std::move(at->document));
            at = documents_.erase(at);
        } else {
            ++at;
        }
    if (runs_)
        runs_->drop(keys);
    giveBack_.start();
}

bool ConversationViewModel::keepsForm(std::uint64_t fingerprint) const {
    const QString number = QString::number(fingerprint);
    const auto keyed = [&](const QString& key) {
        return key.startsWith(number) && key.size() > number.size() &&
               !key[number.size()].isDigit();
    };
    return cuts_.count(fingerprint) || cutAside_.count(fingerprint) ||
           rawCuts_.count(fingerprint) || segments_.contains(fingerprint) ||
           standInLines_.count(fingerprint) || heldCuts_.count(fingerprint) ||
           std::any_of(pieceHeights_.begin(), pieceHeights_.end(),
                       [&](const auto& kept) {
                           return std::get<0>(kept.first) == fingerprint ||
                                  std::get<0>(kept.first) == rawKey(fingerprint);
                       }) ||
           std::any_of(documents_.begin(), documents_.end(),
                       [&](const Rendered& r) { return keyed(r.key); }) ||
           (cutter_ && cutter_->asked(fingerprint)) ||
           (runs_ && (runs_->keeps(fingerprint) || runs_->keeps(rawKey(fingerprint))));
}

PieceCutter& ConversationViewModel::cutter() const {
    if (!cutter_)
        cutter_ = std::make_unique<PieceCutter>(
            settledRun, const_cast<ConversationViewModel*>(this),
            [this](std::uint64_t fingerprint) {
                const_cast<ConversationViewModel*>(this)->cutDone(fingerprint);
            });
    return *cutter_;
}

bool ConversationViewModel::cutPending(std::uint64_t fingerprint, std::string_view text) const {
    return fingerprint != 0 && text.size() > cutAside &&
           (!cuts_.count(fingerprint) || heldCuts_.count(fingerprint));
}

void ConversationViewModel::cutDone(std::uint64_t fingerprint) {
    std::optional<PieceCutter::Cut> cut = cutter().take(fingerprint);
    // (A form the view let go of while it was being cut is not kept.)
    if (!cut || !longForms_.count(fingerprint))
        return;
    keepCut(fingerprint, std::move(cut->pieces));
    cutAside_.insert(fingerprint);
    // Shown now, its bubble would render and lay out every run within reach of the shown part
    // at once (at estimated heights, each run moves the others): seven runs of a long table
    // and the stack, 120 ms in one frame. It stands in a little longer while the worker
    // measures and renders the runs at its end, where the view opens and where the reader
    // comes from, over more than the list's height and reach; then it shows them as the
    // worker made them, laying out at once only those in sight.
    // (Not for a message that is not near the shown rows: measureAround does not queue it, and
    // its bubble, out of sight, lays out nothing yet.)
    if (!shownNear(fingerprint) || runRoom_ <= 0 || rowsHeight_ <= 0 ||
        runs().measured(fingerprint, runRoom_)) {
        showCut(fingerprint);
        return;
    }
    heldCuts_.insert(fingerprint);
    runs().await(fingerprint, 2 * rowsHeight_ + 200);
    measuredAround_ = {-1, -1, 0};
    measureAround(visibleRows_.first, visibleRows_.second);
    // A worker busy or slow (two loaded cores, the sanitizer's build) does not keep the
    // message from the reader for long.
    constexpr int holdLimit = 2000;
    QTimer::singleShot(holdLimit, this, [this, fingerprint] { cutMeasured(fingerprint); });
}

void ConversationViewModel::cutMeasured(std::uint64_t fingerprint) {
    if (heldCuts_.erase(fingerprint) > 0)
        showCut(fingerprint);
}

void ConversationViewModel::showCut(std::uint64_t fingerprint) {
    standInLines_.erase(fingerprint);
    // What the stand-in's bubble told of its one run is not the message's.
    segments_.remove(fingerprint);
    std::erase_if(pieceHeights_,
                  [&](const auto& kept) { return std::get<0>(kept.first) == fingerprint; });
    // The rows of that message read their pieces again (their token moves).
    if (const ConversationLog* held = log())
        for (std::size_t at = 0; at < held->fingerprints.size(); ++at)
            if (held->fingerprints[at] == fingerprint)
                rows_.touch(base_ + static_cast<std::int64_t>(at),
                            {ConversationRowsModel::shownText});
    // Its runs are measured ahead as the others are, now that there are runs to measure.
    const auto [first, last, room] = measuredAround_;
    measuredAround_ = {-1, -1, 0};
    if (room > 0)
        measureAround(first, last);
}

QVariantList ConversationViewModel::segments(const QString& markdown, bool yours,
                                             bool rendered) const {
    if ((raw_ && !rendered) ||
        (!markdown.contains(QLatin1String("```")) && !markdown.contains(QLatin1String("~~~")) &&
         !MessageMarkup::holdsTable(markdown.toStdString())))
        return {};
    return pieces(markdown, yours, true);
}

QString ConversationViewModel::messageHtml(const QString& markdown, bool raw) const {
    return raw ? MessageMarkup::rawHtml(markdown, style_)
               : MessageMarkup::html(markdown, style_, false);
}

QString ConversationViewModel::yoursHtml(const QString& markdown, bool rendered) const {
    return raw_ && !rendered ? MessageMarkup::rawHtml(markdown, style_)
                             : MessageMarkup::html(markdown, style_, true);
}

QVariantList ConversationViewModel::pieces(const QString& markdown, bool yours,
                                           bool withHtml) const {
    // A table stands in a piece of its own, which scrolls sideways when it is wider than the
    // bubble; such a message is short (a plan, a report), so no table of it is cut in runs.
    const auto cut = MessageMarkup::inRuns(MessageMarkup::segments(markdown, true),
                                           std::numeric_limits<std::size_t>::max());
    if (cut.size() == 1 && cut.front().kind == MessageMarkup::Segment::Kind::text &&
        !cut.front().table)
        return {};
    QVariantList out;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const auto& piece = cut[i];
        const auto withGap = [&](QVariantMap made) {
            if (i + 1 < cut.size())
                made.insert("gap", MessageMarkup::pieceGap(style_, piece.kind, cut[i + 1].kind));
            return made;
        };
        if (piece.kind == MessageMarkup::Segment::Kind::text) {
            QVariantMap made{{"kind", "text"}, {"depth", piece.depth}, {"table", piece.table}};
            if (withHtml) {
                QTextDocument text;
                MessageMarkup::renderPiece(text, piece, style_, yours);
                made.insert("html", text.toHtml());
            }
            out.push_back(withGap(made));
            continue;
        }
        if (piece.kind == MessageMarkup::Segment::Kind::code) {
            QVariantMap made{{"kind", "code"}};
            if (withHtml) {
                QTextDocument code;
                MessageMarkup::renderCode(code, piece.text, style_);
                made.insert("html", code.toHtml());
            }
            out.push_back(withGap(made));
            continue;
        }
        out.push_back(withGap(diagramPiece(piece, style_, yours)));
    }
    return out;
}

} // namespace tolvan
