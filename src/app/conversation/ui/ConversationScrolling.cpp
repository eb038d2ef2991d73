#include "app/conversation/ui/ConversationViewModel.hpp"

#include "agentkit/PerfCounters.hpp"
#include "app/conversation/rows/PromptLine.hpp"
#include "app/conversation/rows/RowHeightStyle.hpp"
#include "app/conversation/ui/ConversationViewModelParts.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewModel.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

// Where the reader is in the conversation: the rows growing in above the first screen, the
// scroll place kept across changes, the rows in view and the prompt the header names, the jumps to
// the latest row and between prompts, and the measured heights the list stands on.

namespace tolvan {

using namespace conversationview;

void ConversationViewModel::setGrowthOpen(bool open) {
    if (gate_ && gate_->isOpen() == open)
        return;
    if (!gate_)
        gate_ = std::make_shared<ConversationGrowthGate>();
    gate_->set(open);
    emit growthOpenChanged();
}

void ConversationViewModel::setGrowthGate(std::shared_ptr<ConversationGrowthGate> gate) {
    gate_ = std::move(gate);
    parked_ = false;
    emit growthOpenChanged();
    startGrowth();
}

void ConversationViewModel::startGrowth() {
    const std::uint64_t generation = ++growthGeneration_;
    if (!growth_ || !growth_->loaded)
        return;
    PerfCounters::shared().add("conv.grow_start", 1);
    if (rowsWait_ && ref_ && !ConversationWindow::relative(laidOut_, *ref_, epoch_, base_)) {
        firstScreen(generation);
        return;
    }
    growAfterFrame(generation);
}

void ConversationViewModel::growAfterFrame(std::uint64_t generation) {
    QPointer<ConversationViewModel> self(this);
    fleet_.overview().budget()->take(TextLayoutBudget::frameCharacters, [self, generation] {
        if (self)
            self->grow(generation);
    });
}

void ConversationViewModel::firstScreen(std::uint64_t generation) {
    QPointer<ConversationViewModel> self(this);
    // The first screen takes a whole frame of the shared budget, so conversations appearing
    // together lay out their first screens one frame after another.
    fleet_.overview().budget()->take(TextLayoutBudget::frameCharacters, [self, generation] {
        if (!self || generation != self->growthGeneration_ || !self->ref_)
            return;
        const std::vector<std::int64_t> w = self->weights();
        const auto n = static_cast<std::int64_t>(w.size());
        self->laidOut_ = ConversationWindow::absolute(
            *self->ref_, self->epoch_, self->base_, ConversationWindow::firstScreenStart(w), n, n);
        self->refresh();
        // The frame after it is the first screen's own; growth then waits for a whole frame.
        QTimer::singleShot(16, self, [self, generation] {
            if (self)
                self->growAfterFrame(generation);
        });
    });
}

void ConversationViewModel::setRowsWait(bool wait) {
    if (wait == rowsWait_)
        return;
    rowsWait_ = wait;
    emit rowsWaitChanged();
    refresh();
    startGrowth();
}

void ConversationViewModel::grow(std::uint64_t generation) {
    if (generation != growthGeneration_ || !ref_)
        return;
    // A closed gate parks the growth with no work done; opening it resumes here.
    if (gate_ && !gate_->isOpen()) {
        if (parked_)
            return;
        parked_ = true;
        QPointer<ConversationViewModel> self(this);
        std::weak_ptr<ConversationGrowthGate> gate = gate_;
        gate_->wait([self, gate] {
            // A waiter of a gate this view no longer uses, or of a view that went away.
            if (!self || gate.lock() != self->gate_)
                return;
            self->parked_ = false;
            PerfCounters::shared().add("conv.grow_resume", 1);
            // Resumed from inside the host's change of the gate: the step runs on the next
            // pass of the event loop, not in the middle of a binding, and for the growth that
            // is current then.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->grow(self->growthGeneration_);
            });
        });
        return;
    }
    const std::vector<std::int64_t> w = weights();
    const auto n = static_cast<std::int64_t>(w.size());
    const auto range = ConversationWindow::rowsToBuild(
        ConversationWindow::relative(laidOut_, *ref_, epoch_, base_), w);
    const auto next = ConversationWindow::nextRow(range, n);
    if (!next) {
        // Every row is built; rows that come later follow at once.
        laidOut_ = ConversationWindow::absolute(*ref_, epoch_, base_, range.first, range.second, n);
        return;
    }
    const auto cost = static_cast<std::size_t>(w[static_cast<std::size_t>(*next)]);
    QPointer<ConversationViewModel> self(this);
    fleet_.overview().budget()->take(cost, [self, generation] {
        if (!self || generation != self->growthGeneration_ || !self->ref_)
            return;
        // The gate closed while the row waited for the budget: the row is not added.
        if (self->gate_ && !self->gate_->isOpen()) {
            self->grow(generation);
            return;
        }
        MainThreadMeter::note("conversation.grow");
        PerfCounters::shared().add("conv.grow", 1);
        const std::vector<std::int64_t> w = self->weights();
        const auto n = static_cast<std::int64_t>(w.size());
        const auto range =
            ConversationWindow::grown(ConversationWindow::rowsToBuild(
                                          ConversationWindow::relative(self->laidOut_, *self->ref_,
                                                                       self->epoch_, self->base_),
                                          w),
                                      n);
        self->laidOut_ = ConversationWindow::absolute(*self->ref_, self->epoch_, self->base_,
                                                      range.first, range.second, n);
        self->refresh();
        // The frame after a grown row lays out nothing more of this conversation.
        QTimer::singleShot(16, self, [self, generation] {
            if (self)
                self->grow(generation);
        });
    });
}

void ConversationViewModel::revealStep() {
    if (!reveal_.step())
        revealTimer_.stop();
    if (total_ > 0)
        rows_.touch(base_ + total_ - 1, {ConversationRowsModel::reveal});
}

void ConversationViewModel::rebuildExtent(double spacing, double inset) {
    const ConversationLog* held = log();
    const int count = rows_.count();
    const std::int64_t first = count > 0 ? rows_.numberAt(0) : -1;
    std::vector<std::optional<double>> heights(static_cast<std::size_t>(count));
    // Rows the extent already knows keep their heights: a window that grew by a row looks up
    // only that row.
    std::int64_t knownFrom = 0, knownTo = 0;
    if (!extentStale_ && extentRows_.first >= 0 && first >= 0 && extentRows_.first >= first &&
        extentRows_.first + extentRows_.second <= first + count) {
        const auto& old = extent_.heights();
        knownFrom = extentRows_.first - first;
        knownTo = knownFrom + static_cast<std::int64_t>(old.size());
        std::copy(old.begin(), old.end(), heights.begin() + knownFrom);
    }
    if (held)
        for (int i = 0; i < count; ++i) {
            if (i >= knownFrom && i < knownTo) {
                i = static_cast<int>(knownTo) - 1;
                continue;
            }
            const std::int64_t at = rows_.numberAt(i) - base_;
            if (at < 0 || at >= static_cast<std::int64_t>(held->fingerprints.size()))
                continue;
            heights[static_cast<std::size_t>(i)] =
                heights_.height(held->fingerprints[static_cast<std::size_t>(at)]);
        }
    extent_.reset(std::move(heights), spacing, inset);
    extentRows_ = {first, count};
    extentStale_ = false;
}

void ConversationViewModel::setScrollPlace(int index, double offset, double height, double spacing,
                                           double inset) {
    const std::pair<std::int64_t, int> rows{rows_.count() > 0 ? rows_.numberAt(0) : -1,
                                            rows_.count()};
    if (extentStale_ || rows != extentRows_)
        rebuildExtent(spacing, inset);
    double position = 0;
    double size = 1;
    const double total = extent_.total();
    if (index >= 0 && index < rows_.count() && total > 0) {
        size = std::clamp(height / total, 0.0, 1.0);
        position = std::clamp((extent_.top(static_cast<std::size_t>(index)) + offset) / total, 0.0,
                              1.0 - size);
    }
    if (position == scrollPosition_ && size == scrollSize_)
        return;
    scrollPosition_ = position;
    scrollSize_ = size;
    emit scrollExtentChanged();
}

QVariantList ConversationViewModel::placeAt(double position) {
    const auto place = extent_.at(std::clamp(position, 0.0, 1.0) * extent_.total());
    if (!place || static_cast<int>(place->first) >= rows_.count())
        return {};
    return {static_cast<int>(place->first), place->second};
}

void ConversationViewModel::notifyState() {
    shown_ = facts();
    emit stateChanged();
}

ConversationViewModel::Facts ConversationViewModel::facts() const {
    return {following(),   canJumpToLatest(), loaded_,           loadFailed_, restoreError_,
            activity_,     activitySince_,    promptText_,       promptRow(), raw_,
            laidOutRows(), totalRows(),       userBubble_.rgba()};
}

int ConversationViewModel::rowNear(QObject* list, double x, double y, double reach) const {
    if (!list)
        return -1;
    const double step = reach > 0 ? 4 : -4;
    for (double d = 0; std::abs(d) <= std::abs(reach) + 3; d += step) {
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, x),
                                  Q_ARG(qreal, y + d));
        if (index >= 0)
            return index;
    }
    return -1;
}

void ConversationViewModel::setVisibleRange(int first, int last) {
    visibleRows_ = {first, last};
    measureAround(first, last);
    if (first == visibleTop_)
        return;
    visibleTop_ = first;
    updatePrompt();
    notifyState();
}

void ConversationViewModel::updatePrompt() {
    prompt_.reset();
    headerShown_ = false;
    promptText_.clear();
    if (visibleTop_ < 0 || visibleTop_ >= rows_.count())
        return;
    const std::int64_t firstNumber = rows_.numberAt(0);
    const std::int64_t top = rows_.numberAt(visibleTop_);
    prompt_ = ConversationFollowing::promptPlace(top, firstNumber,
                                                 [this](std::int64_t n) { return isPrompt(n); });
    const ConversationLog* held = log();
    const auto entryOf = [held](std::int64_t n) {
        const std::int64_t at = held ? n - held->rowBase : -1;
        if (at >= 0 && at < static_cast<std::int64_t>(held->rowStarts.size()))
            return held->rowStarts[static_cast<std::size_t>(at)];
        // A row of no entry yet (the live reply) is a message of its own.
        return -1 - n;
    };
    headerShown_ = ConversationFollowing::headerShown(prompt_, top, entryOf);
    if (!headerShown_)
        return;
    const ConversationRow* row = rowAt(prompt_->number);
    if (const auto line = row ? PromptLine::firstLine(plainText(*row)) : std::nullopt)
        promptText_ = qt(*line);
}

int ConversationViewModel::promptRow() const {
    return headerShown_ ? rows_.indexOf(prompt_->number) : -1;
}

void ConversationViewModel::jumpToLatest() {
    following_.snapToBottom();
    notifyState();
    emit scrollToEnd(true);
}

void ConversationViewModel::jumpToPrompt(int step) {
    if (step >= 0 || rows_.count() == 0)
        return;
    const auto target = ConversationFollowing::previousPrompt(
        prompt_, rows_.numberAt(0), [this](std::int64_t n) { return isPrompt(n); });
    if (!target)
        return;
    following_.stopFollowing();
    notifyState();
    emit scrollToIndex(rows_.indexOf(*target));
}

void ConversationViewModel::jumpToPromptStart() {
    if (!headerShown_)
        return;
    following_.stopFollowing();
    notifyState();
    emit scrollToIndex(rows_.indexOf(prompt_->number));
}

bool ConversationViewModel::geometryChanged(double width, double height, double contentHeight,
                                            double visibleTop, double visibleBottom,
                                            bool endKnown) {
    MainThreadMeter::note("conversation.geometry");
    if (width != rowsWidth_)
        extentStale_ = true;
    rowsWidth_ = width;
    rowsHeight_ = height;
    useHeights();
    const bool wasFollowing = following_.following();
    const bool couldJump = following_.canJumpToLatest();
    const bool scroll = following_.geometryChanged(
        {width, height, contentHeight, 0, visibleTop, visibleBottom, endKnown});
    if (wasFollowing != following_.following() || couldJump != following_.canJumpToLatest())
        notifyState();
    if (ref_)
        emit scrollGeometry(QStringLiteral("pane:") + pane_, visibleBottom, contentHeight, height);
    return scroll;
}

void ConversationViewModel::rowMeasured(int rowNumber, double height) {
    if (!extentStale_ && rows_.indexOf(rowNumber) >= 0)
        extent_.measured(static_cast<std::size_t>(rows_.indexOf(rowNumber)), height);
    if (height <= 0)
        return;
    // The rows are as wide as the list: a row measures at the visible width. A row the reader
    // changed is left out by the heights themselves.
    heights_.record(height, fingerprintOf(rowNumber), rowNumber, rowsWidth_);
}

void ConversationViewModel::useHeights() {
    if (!ref_)
        return;
    const ThemePalette& palette = style_.palette;
    // The glyph font is the text font the symbols fall back to; tool rows draw their diffs
    // while the setting shows them.
    heights_.use(
        {*ref_, epoch_, rowsWidth_,
         RowHeightStyle::layout(style_.textSize, style_.monoFont.toStdString(), "system",
                                style_.density.toStdString(), diffs_),
         palette.background + "|" + palette.text + "|" + style_.accent.name().toStdString(), raw_});
}

void ConversationViewModel::keep(int rowNumber) {
    RowKeeper{&heights_, rowNumber}.keep();
}

bool ConversationViewModel::isKept(int rowNumber) const {
    return heights_.isKept(rowNumber);
}

QVariant ConversationViewModel::rowState(int rowNumber, const QString& key) const {
    const auto found = rowStates_.find(rowNumber);
    return found != rowStates_.end() ? found->second.value(key) : QVariant();
}

void ConversationViewModel::setRowState(int rowNumber, const QString& key, const QVariant& value) {
    if (!heights_.isKept(rowNumber))
        return;
    if (!value.isValid() || value.isNull()) {
        if (auto found = rowStates_.find(rowNumber); found != rowStates_.end())
            found->second.remove(key);
        return;
    }
    rowStates_[rowNumber].insert(key, value);
}

bool ConversationViewModel::setReaderScrolling(bool scrolling) {
    return following_.setReaderScrolling(scrolling);
}

void ConversationViewModel::listAppeared() const {
    // (It already stands at its newest row: a new pane's rows are shown from their end.)
    PerfCounters::shared().add("conv.appear", 1);
}

void ConversationViewModel::rowBuilt() const {
    PerfCounters::shared().add("row.built", 1);
}

void ConversationViewModel::snapToBottom() {
    following_.snapToBottom();
    notifyState();
    emit scrollToEnd(false);
}

bool ConversationViewModel::showRequestedEntry() {
    const auto& asked = fleet_.entryRequest();
    if (!asked || asked->serial == entrySerial_ || !ref_ || !(asked->ref == *ref_))
        return false;
    const ConversationLog* held = log();
    if (!held || held->rowStarts.empty())
        return false;
    // The entry's row: the first one made from it that is not its time marker, else the last
    // row before it (an entry that made no row of its own). An entry older than the log holds
    // is out of reach: the request is done with.
    const auto& starts = held->rowStarts;
    std::optional<std::int64_t> target;
    for (std::size_t i = 0; i < starts.size() && starts[i] <= asked->entry; ++i) {
        const bool time = std::holds_alternative<ConversationRows::Time>(held->rows[i]);
        if (starts[i] == asked->entry && !time) {
            target = held->rowBase + static_cast<std::int64_t>(i);
            break;
        }
        target = held->rowBase + static_cast<std::int64_t>(i);
    }
    // Newer entries than the log holds may still come (the record was read after the log).
    if (!target && starts.back() < asked->entry)
        return false;
    entrySerial_ = asked->serial;
    if (!target)
        return false;
    const std::int64_t was = std::exchange(markedRow_, *target);
    if (was >= 0)
        rows_.touch(was, {ConversationRowsModel::marked});
    // The rows down from it are laid out at once: the list goes to the row among its rows. So
    // does the row above it: the rows grown in later above the first one the list holds push
    // that row down when it stands at the list's very top, and the reader was carried off from
    // the message to the conversation's first rows while they came in.
    const std::vector<std::int64_t> w = weights();
    const auto n = static_cast<std::int64_t>(w.size());
    const auto range = ConversationWindow::rowsToBuild(
        ConversationWindow::relative(laidOut_, *ref_, epoch_, base_), w);
    const std::int64_t index = *target - base_;
    if (index >= 0 && index <= range.first) {
        const std::int64_t from = std::max<std::int64_t>(0, index - 1);
        if (from < range.first) {
            laidOut_ = ConversationWindow::absolute(*ref_, epoch_, base_, from, range.second, n);
            refresh();
        }
    }
    rows_.touch(*target, {ConversationRowsModel::marked});
    following_.stopFollowing();
    notifyState();
    emit scrollToIndex(rows_.indexOf(*target));
    return true;
}

} // namespace tolvan
