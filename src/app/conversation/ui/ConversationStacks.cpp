// A long message's pieces measured and stacked: the heights of its runs at a width (measured
// ahead on a worker for the rows near the shown ones), and the stack a bubble keeps of them, which
// lays out and draws only the pieces in sight and moves the row as they are measured.

#include "app/conversation/ui/ConversationViewModel.hpp"

#include "app/conversation/ui/ConversationViewModelParts.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tolvan {

using namespace conversationview;

double ConversationViewModel::pieceHeight(int rowNumber, int index, double width) const {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || index < 0)
        return 0;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (rowRaw(rowNumber)) {
        const auto& cut = rawCutOf(fingerprint, *message->first);
        if (static_cast<std::size_t>(index) >= cut.size())
            return 0;
        if (width > 0)
            runRoom_ = width;
        if (fingerprint != 0) {
            if (auto found = pieceHeights_.find({rawKey(fingerprint), index, width});
                found != pieceHeights_.end())
                return found->second;
            if (auto measured = runs().height(rawKey(fingerprint), index, width))
                return *measured;
        }
        return MessageMarkup::estimatedRawHeight(cut[static_cast<std::size_t>(index)].text, style_,
                                                 width);
    }
    if (cutPending(fingerprint, *message->first)) {
        // (Its runs are measured ahead at the room its one run is given.)
        if (width > 0)
            runRoom_ = width;
        // The stand-in stands at about the message's height: a line for each of its lines
        // (counted once).
        cutOf(fingerprint, *message->first);
        auto [lines, counted] = standInLines_.try_emplace(fingerprint, 1);
        if (counted) {
            const SharedString& text = *message->first;
            for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(
                                                    at, '\n', text.data() + text.size() - at)));
                 ++at)
                ++lines->second;
        }
        return static_cast<double>(lines->second) * style_.textSize * 1.6;
    }
    const auto& cut = cutOf(fingerprint, *message->first);
    if (static_cast<std::size_t>(index) >= cut.size())
        return 0;
    const auto& piece = cut[static_cast<std::size_t>(index)];
    // The room the bubbles give their runs, for measuring ahead (a piece inside quotes or list
    // items is indented: openStack tells the room then).
    if (width > 0 && piece.depth == 0)
        runRoom_ = width;
    if (fingerprint != 0) {
        if (auto found = pieceHeights_.find({fingerprint, index, width});
            found != pieceHeights_.end())
            return found->second;
        if (auto measured = runs().height(fingerprint, index, width))
            return *measured;
    }
    return MessageMarkup::estimatedHeight(piece.text, style_, width);
}

RunMeasurer& ConversationViewModel::runs() const {
    if (!runs_) {
        runs_ = std::make_unique<RunMeasurer>(settledRun, ConversationRowHeights::measuredLimit);
        auto* self = const_cast<ConversationViewModel*>(this);
        runs_->onReady(self, [self](std::uint64_t fingerprint) { self->cutMeasured(fingerprint); });
    }
    return *runs_;
}

bool ConversationViewModel::pieceHeightExact(int rowNumber, int index, double width) const {
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (fingerprint == 0 || index < 0)
        return false;
    if (rowRaw(rowNumber))
        return pieceHeights_.count({rawKey(fingerprint), index, width}) > 0 ||
               runs().height(rawKey(fingerprint), index, width).has_value();
    if (const auto message = messageText(rowAt(rowNumber));
        message && cutPending(fingerprint, *message->first))
        return false;
    return pieceHeights_.count({fingerprint, index, width}) > 0 ||
           runs().height(fingerprint, index, width).has_value();
}

namespace {

/// How many rows above and below the visible ones have their long messages measured ahead.
constexpr int measuredRows = 24;

} // namespace

bool ConversationViewModel::shownNear(std::uint64_t fingerprint) const {
    const auto [first, last] = visibleRows_;
    if ((first < 0 && last < 0) || rows_.count() == 0)
        return false;
    const int count = rows_.count();
    const int top = std::clamp(first < 0 ? last : first, 0, count - 1);
    const int bottom = std::clamp(last < 0 ? top : std::max(last, top), 0, count - 1);
    for (int i = std::max(0, top - measuredRows); i <= std::min(count - 1, bottom + measuredRows);
         ++i)
        if (fingerprintOf(rows_.numberAt(i)) == fingerprint)
            return true;
    return false;
}

void ConversationViewModel::measureAround(int first, int last) {
    // The long messages from a few screens above the visible rows to a few below, nearest
    // first, so that their runs stand at their real heights before the reader gets to them.
    constexpr int around = measuredRows;
    if (runRoom_ <= 0 || rows_.count() == 0)
        return;
    const std::tuple<int, int, double> asked{first, last, runRoom_};
    if (asked == measuredAround_)
        return;
    measuredAround_ = asked;
    const int count = rows_.count();
    const int top = std::clamp(first < 0 ? last : first, 0, count - 1);
    const int bottom = std::clamp(last < 0 ? top : std::max(last, top), 0, count - 1);
    std::vector<RunMeasurer::Job> jobs;
    std::vector<std::uint64_t> measured;
    const auto ask = [&](int index) {
        const std::int64_t number = rows_.numberAt(index);
        const auto message = messageText(rowAt(number));
        const std::uint64_t fingerprint = fingerprintOf(number);
        if (!message || fingerprint == 0 || message->first->size() <= settledRun)
            return;
        // A message shown or above the shown rows from its end: the reader is there or
        // comes from below.
        const bool fromEnd = index <= bottom;
        if (rowRaw(static_cast<int>(number))) {
            const std::uint64_t key = rawKey(fingerprint);
            if (runs().measured(key, runRoom_))
                measured.push_back(key);
            else
                jobs.push_back({key, QString(), false, runRoom_, fromEnd, *message->first});
            return;
        }
        if (runs().measured(fingerprint, runRoom_)) {
            measured.push_back(fingerprint);
        } else if (message->first->size() <= cutAside) {
            jobs.push_back({fingerprint, qt(*message->first), message->second, runRoom_, fromEnd});
        } else if (auto cut = cuts_.find(fingerprint);
                   cut != cuts_.end() && cutAside_.count(fingerprint)) {
            // (Laid out from the cut the worker made; a message still being cut is measured once
            // its cut is here.)
            jobs.push_back({fingerprint, QString(), message->second, runRoom_, fromEnd,
                            std::nullopt, cut->second});
        }
    };
    for (int i = top; i <= bottom; ++i)
        ask(i);
    for (int d = 1; d <= around; ++d) {
        if (top - d >= 0)
            ask(top - d);
        if (bottom + d < count)
            ask(bottom + d);
    }
    runs().measure(style_, std::move(jobs), measured);
}

void ConversationViewModel::pieceMeasured(int rowNumber, int index, double width, double height) {
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (fingerprint == 0 || index < 0 || !(width > 0) || !(height > 0))
        return;
    const bool raw = rowRaw(rowNumber);
    if (const auto message = messageText(rowAt(rowNumber));
        !raw && message && cutPending(fingerprint, *message->first))
        return;
    if (pieceHeights_.size() >= ConversationRowHeights::measuredLimit)
        pieceHeights_.clear();
    pieceHeights_[{raw ? rawKey(fingerprint) : fingerprint, index, width}] = height;
}

bool ConversationViewModel::rowStacked(int rowNumber) const {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || message->first->size() <= settledRun)
        return false;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (rowRaw(rowNumber))
        return rawCutOf(fingerprint, *message->first).size() > 1;
    if (fingerprint == 0 && !message->second && livePieces(*message->first).inPieces)
        return false;
    // (rowSegments' rule without its list: a message of one run keeps its one text.)
    if (cutPending(fingerprint, *message->first)) {
        cutOf(fingerprint, *message->first);
        return true;
    }
    const auto& cut = cutOf(fingerprint, *message->first);
    return !(cut.size() == 1 && cut.front().kind == MessageMarkup::Segment::Kind::text &&
             !cut.front().table);
}

int ConversationViewModel::openStack(int rowNumber, double room) {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || !(room > 0))
        return -1;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    const bool raw = rowRaw(rowNumber);
    // (A cut that is here but held stands in as one that is not.)
    const auto& cut = raw ? rawCutOf(fingerprint, *message->first)
                      : cutPending(fingerprint, *message->first)
                          ? standInCut()
                          : cutOf(fingerprint, *message->first);
    if (cut.empty())
        return -1;
    static const double margins = 2 * QTextDocument().documentMargin();
    std::vector<ConversationWindow::PieceStack::Piece> pieces;
    pieces.reserve(cut.size());
    // (The room its runs are measured ahead at.)
    runRoom_ = room;
    const bool standIn = !raw && cutPending(fingerprint, *message->first);
    StackKey keyed{fingerprint == 0 || standIn ? 0 : raw ? rawKey(fingerprint) : fingerprint, {}};
    keyed.widths.reserve(cut.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const auto& piece = cut[i];
        ConversationWindow::PieceStack::Piece made;
        const bool text = piece.kind == MessageMarkup::Segment::Kind::text;
        // The spaces rowSegments gives the bubble's pieces; none below the last. The source's
        // runs meet flush, as one block.
        made.gap = i + 1 >= cut.size() ? 0
                   : raw               ? -margins
                   : text && (piece.tableAfter || piece.flushAfter)
                       ? -margins
                       : MessageMarkup::pieceGap(style_, piece.kind, cut[i + 1].kind);
        made.always = !text;
        const double width = room - MessageMarkup::indentOf(piece.depth, room);
        keyed.widths.push_back(width);
        if (text && width > 0) {
            made.height = pieceHeight(rowNumber, static_cast<int>(i), width);
            made.exact = pieceHeightExact(rowNumber, static_cast<int>(i), width);
        } else if (piece.kind == MessageMarkup::Segment::Kind::code) {
            // A code block takes the height it had at this width, else about its lines'.
            const auto found = keyed.key != 0
                                   ? pieceHeights_.find({keyed.key, static_cast<int>(i), width})
                                   : pieceHeights_.end();
            made.exact = found != pieceHeights_.end();
            made.height = made.exact ? found->second : codeHeightEstimate(piece.text);
        } else if (const QSizeF natural = preparedDiagram(piece.text); !natural.isEmpty()) {
            // A diagram prepared before stands at the height its piece takes at once (the size
            // it was prepared at, fitted to the width); one not prepared yet at none, until its
            // piece tells the stack its height.
            made.height = diagramSize(natural.width(), natural.height(), width).height();
            made.exact = true;
        }
        pieces.push_back(made);
    }
    // A bubble that went without closing its stack (its item was dropped with its window)
    // leaves it only this long.
    constexpr std::size_t kept = 64;
    while (stacks_.size() >= kept)
        stacks_.erase(stacks_.begin());
    const int handle = nextStack_++;
    stacks_.emplace(handle, ConversationWindow::PieceStack(std::move(pieces)));
    std::erase_if(standIns_, [&](int kept) { return !stacks_.count(kept); });
    std::erase_if(stacksHanded_, [&](const auto& kept) { return !stacks_.count(kept.first); });
    std::erase_if(stackKeys_, [&](const auto& kept) { return !stacks_.count(kept.first); });
    if (standIn)
        standIns_.insert(handle);
    else if (keyed.key != 0)
        stackKeys_.emplace(handle, std::move(keyed));
    return handle;
}

double ConversationViewModel::codeHeightEstimate(const QString& block) const {
    // As CodePiece draws it: the block's lines (its fences left out) in the code font inside the
    // text's margins, on a strip padded by the density's inset on each side.
    QStringList lines = block.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.pop_back();
    const auto fence = [](const QString& line) {
        const QString bare = line.trimmed();
        return bare.startsWith(QLatin1String("```")) || bare.startsWith(QLatin1String("~~~"));
    };
    if (!lines.isEmpty() && fence(lines.front()))
        lines.pop_front();
    if (!lines.isEmpty() && fence(lines.back()))
        lines.pop_back();
    QFont font(style_.monoFont);
    font.setPixelSize(static_cast<int>(style_.textSize));
    static const double margins = 2 * QTextDocument().documentMargin();
    const double inset = (style_.density == QLatin1String("ultracompact") ? 8
                          : style_.density == QLatin1String("compact")    ? 12
                          : style_.density == QLatin1String("roomy")      ? 20
                                                                          : 16) *
                         style_.textSize / 13;
    return std::ceil(static_cast<double>(std::max<qsizetype>(1, lines.size())) *
                         QFontMetricsF(font).lineSpacing() +
                     margins) +
           2 * inset;
}

void ConversationViewModel::closeStack(int stack) {
    stacks_.erase(stack);
    standIns_.erase(stack);
    stacksHanded_.erase(stack);
    stackKeys_.erase(stack);
}

QVariantList ConversationViewModel::stackLaid(int stack, double shownTop, double shownBottom,
                                              double reach) {
    QVariantList out;
    const auto found = stacks_.find(stack);
    if (found == stacks_.end())
        return out;
    for (int index : found->second.laid(shownTop, shownBottom, reach, following()))
        out.push_back(index);
    return out;
}

QVariant ConversationViewModel::stackRelaid(int stack, double shownTop, double shownBottom,
                                            double reach) {
    const auto found = stacks_.find(stack);
    if (found == stacks_.end())
        return QVariantList();
    std::vector<int> laid = found->second.laid(shownTop, shownBottom, reach, following());
    const auto handed = stacksHanded_.find(stack);
    if (handed != stacksHanded_.end() && handed->second == laid)
        return QVariant::fromValue(nullptr);
    QVariantList out;
    out.reserve(static_cast<qsizetype>(laid.size()));
    for (int index : laid)
        out.push_back(index);
    stacksHanded_[stack] = std::move(laid);
    return out;
}

double ConversationViewModel::stackTop(int stack, int index) const {
    const auto found = stacks_.find(stack);
    return found == stacks_.end() || index < 0 ? 0
                                               : found->second.top(static_cast<std::size_t>(index));
}

double ConversationViewModel::stackExtent(int stack) const {
    const auto found = stacks_.find(stack);
    return found == stacks_.end() ? 0 : found->second.extent();
}

int ConversationViewModel::stackStep(int stack, double shownTop, double shownBottom, double reach,
                                     bool above) {
    const auto found = stacks_.find(stack);
    return found == stacks_.end() ? -1 : found->second.step(shownTop, shownBottom, reach, above);
}

void ConversationViewModel::stackMeasured(int stack, int index, double height) {
    const auto found = stacks_.find(stack);
    // A stand-in keeps the height the message is estimated at, not its empty run's.
    if (found == stacks_.end() || index < 0 || standIns_.count(stack))
        return;
    if (const auto keyed = stackKeys_.find(stack);
        keyed != stackKeys_.end() &&
        static_cast<std::size_t>(index) < keyed->second.widths.size() && height > 0) {
        if (pieceHeights_.size() >= ConversationRowHeights::measuredLimit)
            pieceHeights_.clear();
        pieceHeights_[{keyed->second.key, index,
                       keyed->second.widths[static_cast<std::size_t>(index)]}] = height;
    }
    if (!found->second.measured(static_cast<std::size_t>(index), height) || stackMovePending_)
        return;
    // Told after the change that brought it: a piece is laid out while the list places its
    // rows, and the stack's new height moving the row then would have the list place it again
    // inside that.
    stackMovePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            stackMovePending_ = false;
            ++stackRevision_;
            emit stacksMoved();
        },
        Qt::QueuedConnection);
}

} // namespace tolvan
