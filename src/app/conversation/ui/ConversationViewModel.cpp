#include "app/conversation/ui/ConversationViewModel.hpp"

#include "app/conversation/ToolStepFace.hpp"

#include "agentkit/PerfCounters.hpp"
#include "agentkit/ToolSummary.hpp"
#include "app/conversation/ColourBlend.hpp"
#include "app/conversation/ConversationActivity.hpp"
#include "app/conversation/ConversationFeeds.hpp"
#include "app/conversation/ConversationSignature.hpp"
#include "app/conversation/MemoryPressure.hpp"
#include "app/conversation/RowHeightStyle.hpp"
#include "app/conversation/StreamedText.hpp"
#include "app/conversation/contents/ui/ContentsRowData.hpp"
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "core/records/TimeMarker.hpp"
#include "core/terminal/LiveReply.hpp"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSizeF>
#include <QTextDocument>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

namespace tolvan {

namespace {

/// Rendered messages kept per view; the list builds only the rows near the visible part, so
/// this holds several screens' worth.
constexpr int renderedLimit = 600;
/// Rendered documents kept for the rows shown lately: a row scrolled back into view copies its
/// text instead of parsing its Markdown again.
constexpr std::size_t documentLimit = 96;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

double millis(const Date& date) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

const char* kindName(const ConversationRow& row) {
    static const char* names[] = {"user", "assistant", "tool",        "system", "task",
                                  "peer", "event",     "attachments", "time"};
    return names[row.index()];
}

/// The text a row shows where it has no view of its own yet (events, peers, attachments).
std::string plainText(const ConversationRow& row) {
    using namespace ConversationRows;
    if (auto* user = std::get_if<User>(&row))
        return user->text;
    if (auto* assistant = std::get_if<Assistant>(&row))
        return assistant->text;
    if (auto* system = std::get_if<System>(&row))
        return system->text;
    if (auto* task = std::get_if<Task>(&row))
        return task->notice.title;
    if (auto* peer = std::get_if<Peer>(&row)) {
        std::string from = peer->message.from ? *peer->message.from + ": " : std::string();
        return from + peer->message.body;
    }
    if (auto* event = std::get_if<Event>(&row)) {
        std::string text = event->event.title;
        if (event->event.detail)
            text += "\n" + *event->event.detail;
        if (event->text)
            text = *event->text;
        return text;
    }
    if (auto* attachments = std::get_if<Attachments>(&row)) {
        std::string text;
        for (const auto& a : attachments->attachments)
            text += (text.empty() ? "" : ", ") + a.label;
        return text;
    }
    if (auto* tool = std::get_if<Tool>(&row))
        return tool->group.title;
    return {};
}

bool stepFailed(const TranscriptEntry& step) {
    return ToolStepFace::inError(step);
}

} // namespace

ConversationViewModel::ConversationViewModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), rows_(*this, this), statusLine_(fleet, nullptr),
      heights_(fleet.keptConversations.rowHeights) {
    revealTimer_.setInterval(static_cast<int>(StreamReveal::tick.count()));
    connect(&revealTimer_, &QTimer::timeout, this, &ConversationViewModel::revealStep);
    // Time markers read "Today", "Yesterday" ... by the clock: their labels are redrawn each
    // minute.
    clock_.setInterval(60'000);
    connect(&clock_, &QTimer::timeout, this,
            [this] { rows_.touchAll({ConversationRowsModel::text}); });
    clock_.start();
    memoryWatch_.setInterval(10'000);
    connect(&memoryWatch_, &QTimer::timeout, this, [this] {
        QFile file(QStringLiteral("/proc/meminfo"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray text = file.read(16 * 1024);
        const auto now = MemoryPressure::level(
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        const auto before = static_cast<MemoryPressure::Level>(memoryLevel_);
        memoryLevel_ = static_cast<int>(now);
        if (MemoryPressure::rises(before, now))
            relieveMemory();
    });
    memoryWatch_.start();
    observer_ = fleet_.conversations.addObserver([this](const AgentRef& ref) {
        if (ref_ && ref == *ref_)
            refresh();
    });
    readStyle();
}

ConversationViewModel::~ConversationViewModel() {
    fleet_.conversations.removeObserver(observer_);
}

void ConversationViewModel::setMachine(const QString& machine) {
    if (machine == machine_)
        return;
    machine_ = machine;
    paneSet();
}

void ConversationViewModel::setPane(const QString& pane) {
    if (pane == pane_)
        return;
    pane_ = pane;
    paneSet();
}

void ConversationViewModel::paneSet() {
    std::optional<AgentRef> ref;
    if (!machine_.isEmpty() && !pane_.isEmpty())
        ref = AgentRef{machine_.toStdString(), pane_.toStdString()};
    statusLine_.setMachine(machine_);
    statusLine_.setPane(pane_);
    emit paneChanged();
    if (ref == ref_)
        return;
    ref_ = ref;
    // Another pane's rows: the choices made in this one's menus were its own.
    rawRows_.clear();
    prompt_.reset();
    promptText_.clear();
    visibleTop_ = -1;
    following_.snapToBottom();
    refresh();
    emit scrollToEnd(false);
}

const ConversationLog* ConversationViewModel::log() const {
    if (!ref_)
        return nullptr;
    const auto& box = fleet_.conversations.box(*ref_);
    return box.log ? &*box.log : nullptr;
}

const ConversationRow* ConversationViewModel::rowAt(std::int64_t number) const {
    const ConversationLog* held = log();
    if (held == nullptr)
        return nullptr;
    const std::int64_t at = number - held->rowBase;
    if (at < 0)
        return nullptr;
    if (at < static_cast<std::int64_t>(held->rows.size()))
        return &held->rows[static_cast<std::size_t>(at)];
    if (at == static_cast<std::int64_t>(held->rows.size()) && live_)
        return &*live_;
    return nullptr;
}

bool ConversationViewModel::isPrompt(std::int64_t number) const {
    const ConversationRow* row = rowAt(number);
    if (row == nullptr)
        return false;
    if (std::holds_alternative<ConversationRows::User>(*row))
        return true;
    const auto* event = std::get_if<ConversationRows::Event>(row);
    return event != nullptr && event->event.isYours() && event->text.has_value();
}

std::vector<std::int64_t> ConversationViewModel::weights() const {
    const ConversationLog* held = log();
    if (held == nullptr)
        return {};
    std::vector<std::int64_t> out = held->weights;
    if (live_)
        out.push_back(ConversationLog::weight(*live_));
    return out;
}

void ConversationViewModel::readStyle() {
    const TolvanConfig& config = fleet_.config();
    MessageStyle style;
    style.palette = config.palette();
    const std::string accent = config.stringValue("appearance.accent");
    style.accent = QColor(qt(accent));
    if (!style.accent.isValid())
        style.accent = QColor(qt(style.palette.accent));
    const double size = config.doubleValue("appearance.text_size");
    style.textSize = size > 0 ? size : 13.0;
    style.density = qt(config.stringValue("appearance.density"));
    // Code in the theme's mono font; the system's monospace one when none is set.
    if (const std::string mono = config.stringValue("appearance.mono_font"); !mono.empty())
        style.monoFont = qt(mono);
    const bool raw = config.stringValue("conversation.markdown") == "raw";
    // Off, or not a Boolean, an edit shows only its line counts and opens to its input.
    const bool diffs = config.boolValue("conversation.show_diffs");
    const bool changed = !(style.key() == style_.key()) || raw != raw_ || diffs != diffs_ ||
                         style.palette.syntax != style_.palette.syntax;
    style_ = style;
    raw_ = raw;
    diffs_ = diffs;
    // The user's own messages: the accent at 0.18 over the background, as an opaque colour.
    const QColor background(qt(style.palette.background));
    const auto mixed =
        blendComponents({style.accent.redF(), style.accent.greenF(), style.accent.blueF()},
                        {background.redF(), background.greenF(), background.blueF()}, 0.18);
    userBubble_ = QColor::fromRgbF(static_cast<float>(mixed[0]), static_cast<float>(mixed[1]),
                                   static_cast<float>(mixed[2]));
    if (changed) {
        html_.clear();
        documents_.clear();
        segments_.clear();
        pieceHeights_.clear();
        runs().clear();
        measuredAround_ = {-1, -1, 0};
        liveDocument_.reset();
        livePieces_.reset();
        liveEnd_ = {};
        ++styleGeneration_;
        extentStale_ = true;
        rows_.touchAll({ConversationRowsModel::markdown, ConversationRowsModel::content,
                        ConversationRowsModel::shownText, ConversationRowsModel::steps});
    }
}

void ConversationViewModel::refresh() {
    MainThreadMeter::note("conversation.body");
    const ConversationLog* held = log();
    const bool wasLoaded = loaded_;
    loaded_ = held != nullptr;
    loadFailed_ = ref_ && fleet_.conversations.box(*ref_).loadFailed;
    live_.reset();
    if (held && held->summary.liveReply)
        live_ = ConversationRows::Assistant{*held->summary.liveReply, std::nullopt};
    base_ = held ? held->rowBase : 0;
    epoch_ = held ? held->epoch : -1;
    const std::vector<std::int64_t> w = weights();
    const auto n = static_cast<std::int64_t>(w.size());
    total_ = n;

    // A new conversation (another pane or epoch) forgets what the reader opened in the old one.
    const std::optional<std::pair<AgentRef, std::int64_t>> key =
        ref_ ? std::optional(std::pair(*ref_, epoch_)) : std::nullopt;
    if (key != conversationKey_) {
        conversationKey_ = key;
        ++conversation_;
        extentStale_ = true;
        open_.clear();
        openSteps_.clear();
        rowStates_.clear();
    }
    useHeights();

    // The activity row.
    std::optional<Transcript> transcript;
    if (held)
        transcript = held->transcript();
    std::optional<std::string> label;
    restoreError_.clear();
    if (ref_) {
        ConversationActivity::PaneFacts facts;
        if (auto agent = fleet_.agent(*ref_)) {
            if (agent->restoreError)
                restoreError_ = qt(*agent->restoreError);
            facts.hasAgent = true;
            facts.working = agent->status.kind == panex::AgentStatus::Case::working;
            facts.claude = agent->agent == "claude";
        }
        const auto queued = fleet_.pendingMessages().find(*ref_);
        facts.queued = queued != fleet_.pendingMessages().end() && !queued->second.empty();
        facts.asking = fleet_.entry(*ref_).has_value();
        label = ConversationActivity::label(facts, transcript, std::chrono::system_clock::now());
    }
    activity_ = label ? qt(*label) : QString();
    const auto since = label ? ConversationActivity::turnStart(transcript) : std::nullopt;
    activitySince_ = since ? millis(*since) : -1;

    // The ongoing tool row: the last row while its last step is the one running.
    ongoing_ = false;
    if (label && transcript && transcript->runningStep && held && !live_ && !held->rows.empty())
        if (const auto* tool = std::get_if<ConversationRows::Tool>(&held->rows.back()))
            ongoing_ = !tool->group.steps.empty() &&
                       tool->group.steps.back().text == *transcript->runningStep;

    // The rows of the window.
    const auto current =
        ref_ ? ConversationWindow::relative(laidOut_, *ref_, epoch_, base_) : std::nullopt;
    const auto [first, last] = ConversationWindow::rowsShown(current, w, rowsWait_);
    std::vector<ConversationRowsModel::Key> keys;
    keys.reserve(static_cast<std::size_t>(last - first));
    for (std::int64_t i = first; i < last; ++i) {
        ConversationRowsModel::Key k{base_ + i, 0, 0};
        if (i < static_cast<std::int64_t>(held->fingerprints.size()))
            k.fingerprint = held->fingerprints[static_cast<std::size_t>(i)];
        if (k.fingerprint == 0)
            if (const ConversationRow* row = rowAt(base_ + i))
                k.content = std::hash<std::string>{}(plainText(*row));
        if (i == n - 1 && ongoing_)
            k.content ^= 0x9e3779b97f4a7c15ULL;
        keys.push_back(k);
    }
    rows_.update(std::move(keys), conversation_);
    bringLiveEnd();

    // The streaming reveal of the newest reply.
    std::optional<std::string> newest;
    if (n > 0)
        if (const auto* assistant = std::get_if<ConversationRows::Assistant>(rowAt(base_ + n - 1)))
            newest = assistant->text;
    const bool before =
        reveal_.ref && ref_ && *reveal_.ref == *ref_ && newest && reveal_.text == *newest;
    if (ref_ && !before) {
        if (reveal_.start(*ref_, loaded_, newest))
            revealTimer_.start();
        else
            revealTimer_.stop();
        if (n > 0)
            rows_.touch(base_ + n - 1, {ConversationRowsModel::reveal});
    }

    // Growth of the window, restarted for a new pane, epoch or a conversation appearing.
    const std::optional<Growth> growth =
        ref_ ? std::optional(Growth{*ref_, loaded_, epoch_}) : std::nullopt;
    if (growth != growth_ || (loaded_ && !wasLoaded)) {
        growth_ = growth;
        startGrowth();
    }
    updatePrompt();
    // The view's bindings are told only when something they show moved (a streamed word or a
    // grown row far above moves none of them).
    if (facts() != shown_)
        notifyState();

    // A following reader stays at the bottom whenever the tail moves, even when the rows' height
    // does not change (a live reply replaced by the same-sized entry, a queued message sent).
    if (ref_) {
        static const std::vector<PendingMessage> none;
        const auto queued = fleet_.pendingMessages().find(*ref_);
        std::string signature = ConversationSignature::of(
            held, label, queued != fleet_.pendingMessages().end() ? queued->second : none);
        const bool moved =
            signature_ && signature_->first == *ref_ && signature_->second != signature;
        signature_ = std::pair(*ref_, std::move(signature));
        if (moved && following_.following())
            emit scrollToEnd(false);
    } else {
        signature_.reset();
    }
}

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
    grow(generation);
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
        // The frame after it is the first screen's own.
        QTimer::singleShot(16, self, [self, generation] {
            if (self)
                self->grow(generation);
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

void ConversationViewModel::setVisibleRange(int first, int last) {
    measureAround(first, last);
    if (first == visibleTop_)
        return;
    visibleTop_ = first;
    updatePrompt();
    notifyState();
}

void ConversationViewModel::updatePrompt() {
    prompt_.reset();
    promptText_.clear();
    if (visibleTop_ < 0 || visibleTop_ >= rows_.count())
        return;
    const std::int64_t firstNumber = rows_.numberAt(0);
    prompt_ = ConversationFollowing::promptPlace(rows_.numberAt(visibleTop_), firstNumber,
                                                 [this](std::int64_t n) { return isPrompt(n); });
    if (!prompt_ || !prompt_->above)
        return;
    const ConversationRow* row = rowAt(prompt_->number);
    const std::string text = row ? plainText(*row) : std::string();
    // The first line that is not blank.
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const QString line = qt(text.substr(start, end - start)).trimmed();
        if (!line.isEmpty()) {
            promptText_ = line;
            return;
        }
        start = end + 1;
    }
}

int ConversationViewModel::promptRow() const {
    return prompt_ && prompt_->above ? rows_.indexOf(prompt_->number) : -1;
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
    if (!prompt_ || !prompt_->above)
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

void ConversationViewModel::snapToBottom() {
    following_.snapToBottom();
    notifyState();
    emit scrollToEnd(false);
}

void ConversationViewModel::toggleFold(int rowNumber) {
    if (!open_.erase(rowNumber))
        open_.insert(rowNumber);
    rows_.touch(rowNumber, {ConversationRowsModel::folded, ConversationRowsModel::hint,
                            ConversationRowsModel::steps, ConversationRowsModel::content});
}

void ConversationViewModel::toggleStep(int rowNumber, int step) {
    // A step with nothing behind it stays shut.
    const auto* tool = std::get_if<ConversationRows::Tool>(rowAt(rowNumber));
    if (!tool || step < 0 || static_cast<std::size_t>(step) >= tool->group.steps.size() ||
        !ToolStepFace::expandable(tool->group.steps[static_cast<std::size_t>(step)]))
        return;
    const std::pair<std::int64_t, int> key{rowNumber, step};
    if (!openSteps_.erase(key))
        openSteps_.insert(key);
    rows_.touch(rowNumber, {ConversationRowsModel::steps});
}

void ConversationViewModel::retry() {
    if (!ref_)
        return;
    // The failure is cleared at once, so the view says it loads while it asks again.
    if (std::shared_ptr<ConversationFeeds> feeds = ConversationFeeds::of(fleet_))
        feeds->retryConversation(*ref_);
    else
        fleet_.pushes.watchConversation(*ref_);
}

void ConversationViewModel::stop() {
    if (ref_)
        fleet_.interrupt(*ref_);
}

void ConversationViewModel::show(QQuickTextDocument* document, const QString& html) const {
    if (document != nullptr && document->textDocument() != nullptr)
        MessageMarkup::show(*document->textDocument(), html);
}

namespace {

/// The text a message row's text item shows, and whether it is the user's.
std::optional<std::pair<const std::string*, bool>> messageText(const ConversationRow* row) {
    if (row == nullptr)
        return std::nullopt;
    if (const auto* user = std::get_if<ConversationRows::User>(row))
        return std::pair(&user->text, true);
    if (const auto* assistant = std::get_if<ConversationRows::Assistant>(row))
        return std::pair(&assistant->text, false);
    return std::nullopt;
}

/// The reply streaming in, drawn as pieces that an update leaves alone but for its end: a text
/// item lays all of its text out and builds all of its glyphs again on any change, so one text
/// would make every update cost the whole reply. The settled text goes in runs of whole
/// paragraphs of at least this many bytes, each closed once it is that long; then the open run,
/// then the text still growing.
constexpr std::size_t streamedRun = 2000;
/// A settled message's text goes in runs of paragraphs as long, so that the view lays out only
/// the runs near what it shows: a long answer coming into view costs the runs it shows, not the
/// whole answer at once.
constexpr std::size_t settledRun = streamedRun;
/// A settled message longer than this is cut on a worker: cutting it reads it whole a few times
/// and makes a string for each of its runs, which for a table of 120,000 rows (28 MB) held the
/// main thread 600 ms. A shorter one is cut at once: its bubble standing in empty until the cut
/// comes, then laying out all of its shown runs in the one pass that follows, costs the window
/// more than cutting it does (a table of 12,000 rows, 2.6 MB: 50 ms at once, 100 ms through the
/// worker).
constexpr std::size_t cutAside = 4 * 1024 * 1024;

struct StreamedPiece {
    QString text;
    /// Where the piece starts in the reply, in bytes.
    std::size_t start = 0;
    bool operator==(const StreamedPiece&) const = default;
};

std::vector<StreamedPiece> streamedPieces(const std::string& reply) {
    std::vector<std::size_t> starts{0};
    const auto cuts = StreamedText::cuts(reply);
    for (std::size_t cut : cuts)
        if (cut - starts.back() >= streamedRun)
            starts.push_back(cut);
    const std::size_t settled = cuts.empty() ? 0 : cuts.back();
    if (settled > starts.back())
        starts.push_back(settled);
    std::vector<StreamedPiece> out;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : reply.size();
        out.push_back(
            {QString::fromUtf8(reply.data() + starts[i], static_cast<qsizetype>(end - starts[i])),
             starts[i]});
    }
    return out;
}

/// Whether the message is the agent's reply streaming in that is drawn in streamed pieces (a
/// diagram in it cuts it at its blocks instead, as a settled message).
bool streamsInPieces(std::uint64_t fingerprint, bool yours, const std::string& text) {
    return fingerprint == 0 && !yours &&
           qt(text).indexOf(QLatin1String("mermaid"), 0, Qt::CaseInsensitive) < 0;
}

} // namespace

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
    const std::string* text = message->first;
    const bool yours = message->second;
    const bool raw = rowRaw(rowNumber);
    const auto render = [&](QTextDocument& into) {
        if (raw)
            MessageMarkup::renderRaw(into, qt(*text), style_);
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
        if (documents_.size() >= documentLimit)
            documents_.erase(documents_.begin());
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
    const std::string* text = message->first;
    const bool yours = message->second;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    // The reply streaming in: its settled runs and its growing end, each shown again only when
    // its own text moves (its key). Between two pieces stands a paragraph's spacing, the two
    // documents' margins part of it, as between the paragraphs of one text. Its code takes its
    // strips once the reply has settled.
    if (fingerprint == 0 && !yours)
        if (const LivePieces& live = livePieces(*text); live.inPieces)
            return live.segments;
    // Only a message with a fence or a long one can be cut.
    if (text->find("```") == std::string::npos && text->find("~~~") == std::string::npos &&
        text->size() <= settledRun)
        return {};
    if (fingerprint != 0)
        if (auto found = segments_.constFind(fingerprint); found != segments_.constEnd())
            return *found;
    // Until the worker's cut is here, one empty run laid out only near the shown part (not
    // kept: the cut's own pieces take its place).
    if (cutPending(fingerprint, *text)) {
        cutOf(fingerprint, *text);
        return {QVariantMap{{"kind", "text"}, {"depth", 0}, {"lazy", true}}};
    }
    const auto& cut = cutOf(fingerprint, *text);
    if (cut.size() == 1 && cut.front().kind == MessageMarkup::Segment::Kind::text)
        return {};
    static const double margins = 2 * QTextDocument().documentMargin();
    // A long message's text is laid out only near the shown part; a short one's at once.
    const bool lazy = text->size() > settledRun;
    QVariantList out;
    for (const auto& piece : cut) {
        if (piece.kind == MessageMarkup::Segment::Kind::text) {
            // A run stands a paragraph's spacing below the one before it, the two documents'
            // margins part of it.
            QVariantMap made{{"kind", "text"}, {"depth", piece.depth}, {"lazy", lazy}};
            if (piece.continues)
                made.insert("gap",
                            std::max(0.0, MessageMarkup::paragraphSpacing(style_) - margins));
            // A table going on in the next run meets it flush.
            if (piece.tableAfter)
                made.insert("gap", -margins);
            out.push_back(made);
        } else if (piece.kind == MessageMarkup::Segment::Kind::code) {
            out.push_back(QVariantMap{{"kind", "code"}});
        } else {
            const QString plain = MessageMarkup::diagramPlainText(piece.text);
            out.push_back(QVariantMap{{"kind", "mermaid"},
                                      {"depth", piece.depth},
                                      {"source", piece.text},
                                      {"plainText", plain},
                                      {"codeHtml", MessageMarkup::html(plain, style_, yours)}});
        }
    }
    if (fingerprint != 0) {
        if (segments_.size() >= renderedLimit)
            segments_.clear();
        segments_.insert(fingerprint, out);
    }
    return out;
}

void ConversationViewModel::showPiece(QQuickTextDocument* document, int rowNumber,
                                      int index) const {
    if (document == nullptr || document->textDocument() == nullptr || rowRaw(rowNumber))
        return;
    const auto message = messageText(rowAt(rowNumber));
    if (!message)
        return;
    const bool yours = message->second;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (fingerprint == 0 && !yours)
        if (const LivePieces& live = livePieces(*message->first); live.inPieces) {
            if (index < 0 || static_cast<std::size_t>(index) >= live.pieces.size())
                return;
            // The item keeps what is unchanged of its piece.
            const QString& text = live.pieces[static_cast<std::size_t>(index)].first;
            QTextDocument fresh;
            MessageMarkup::render(fresh, text, style_, false);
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
        // The stand-in's empty run, not kept as the message's first.
        QTextDocument empty;
        MessageMarkup::render(empty, QString(), style_, yours);
        MessageMarkup::show(*document->textDocument(), empty);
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
        if (documents_.size() >= documentLimit)
            documents_.erase(documents_.begin());
        documents_.push_back({key, std::move(made)});
    } else if (found + 1 != documents_.end()) {
        std::rotate(found, found + 1, documents_.end());
    }
    MessageMarkup::show(*document->textDocument(), *documents_.back().document);
}

const ConversationViewModel::LivePieces&
ConversationViewModel::livePieces(const std::string& text) const {
    if (livePieces_ && livePieces_->text == text)
        return *livePieces_;
    LivePieces made;
    made.text = text;
    made.inPieces = streamsInPieces(0, false, text);
    if (made.inPieces) {
        static const double margins = 2 * QTextDocument().documentMargin();
        const double gap = std::max(0.0, MessageMarkup::paragraphSpacing(style_) - margins);
        auto pieces = streamedPieces(text);
        made.shape = QString::number(pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            auto& piece = pieces[i];
            const QString key =
                QString::number(piece.start) + ':' + QString::number(qHash(piece.text));
            made.segments.push_back(QVariantMap{{"kind", "text"}, {"key", key}, {"gap", gap}});
            // The growing end by where it starts only: its text moves with every word.
            made.shape += '/' + (i + 1 < pieces.size() ? key : QString::number(piece.start));
            made.pieces.emplace_back(std::move(piece.text), piece.start);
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
    const QString& text = live.pieces.back().first;
    if (text == liveEnd_.text)
        return;
    // The reader's selection in it stays where it was, as when the bubble fills a piece: the
    // block it lies in is replaced.
    QObject* edit = liveEnd_.document->parent();
    const int selectedFrom = edit ? edit->property("selectionStart").toInt() : 0;
    const int selectedTo = edit ? edit->property("selectionEnd").toInt() : 0;
    QTextDocument fresh;
    MessageMarkup::render(fresh, text, style_, false);
    MessageMarkup::show(*liveEnd_.document->textDocument(), fresh);
    liveEnd_.text = text;
    if (edit && selectedTo > selectedFrom)
        QMetaObject::invokeMethod(edit, "select", Q_ARG(int, selectedFrom), Q_ARG(int, selectedTo));
}

const std::vector<MessageMarkup::Segment>&
ConversationViewModel::cutOf(std::uint64_t fingerprint, const std::string& text) const {
    if (fingerprint == 0) {
        if (liveCutText_ != text || liveCut_.empty()) {
            liveCut_ = MessageMarkup::inRuns(MessageMarkup::segments(qt(text), true), settledRun);
            liveCutText_ = text;
        }
        return liveCut_;
    }
    if (auto found = cuts_.find(fingerprint); found != cuts_.end())
        return found->second;
    if (text.size() > cutAside) {
        // One empty run stands for the message until the worker's cut is here (cutDone).
        if (!cutter().asked(fingerprint))
            cutter().ask(fingerprint, text);
        static const std::vector<MessageMarkup::Segment> standIn{MessageMarkup::Segment{}};
        return standIn;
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
        std::erase_if(cuts_, [&](const auto& kept) { return !cutTexts_.count(kept.first); });
        if (cuts_.size() >= static_cast<std::size_t>(renderedLimit)) {
            cuts_.clear();
            cutTexts_.clear();
            // Their bubbles stand in for them again until the worker cuts them once more.
            auto* self = const_cast<ConversationViewModel*>(this);
            QMetaObject::invokeMethod(
                self, [self] { self->rows_.touchAll({ConversationRowsModel::shownText}); },
                Qt::QueuedConnection);
        }
    }
    return cuts_.insert_or_assign(fingerprint, std::move(cut)).first->second;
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

bool ConversationViewModel::cutPending(std::uint64_t fingerprint, const std::string& text) const {
    return fingerprint != 0 && text.size() > cutAside && !cuts_.count(fingerprint);
}

void ConversationViewModel::cutDone(std::uint64_t fingerprint) {
    std::optional<PieceCutter::Cut> cut = cutter().take(fingerprint);
    if (!cut)
        return;
    keepCut(fingerprint, std::move(cut->pieces));
    cutTexts_.insert_or_assign(fingerprint, std::move(cut->markdown));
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

double ConversationViewModel::pieceHeight(int rowNumber, int index, double width) const {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || index < 0)
        return 0;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (cutPending(fingerprint, *message->first)) {
        // The stand-in stands at about the message's height: a line for each of its lines
        // (counted once).
        cutOf(fingerprint, *message->first);
        auto [lines, counted] = standInLines_.try_emplace(fingerprint, 1);
        if (counted) {
            const std::string& text = *message->first;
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
    // items is indented by 40 a level).
    if (width > 0)
        runRoom_ = width + piece.depth * 40;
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
    if (!runs_)
        runs_ = std::make_unique<RunMeasurer>(settledRun, ConversationRowHeights::measuredLimit);
    return *runs_;
}

bool ConversationViewModel::pieceHeightExact(int rowNumber, int index, double width) const {
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    if (fingerprint == 0 || index < 0 || raw_)
        return false;
    if (const auto message = messageText(rowAt(rowNumber));
        message && cutPending(fingerprint, *message->first))
        return false;
    return pieceHeights_.count({fingerprint, index, width}) > 0 ||
           runs().height(fingerprint, index, width).has_value();
}

void ConversationViewModel::measureAround(int first, int last) {
    // The long messages from a few screens above the visible rows to a few below, nearest
    // first, so that their runs stand at their real heights before the reader gets to them.
    constexpr int around = 24;
    if (runRoom_ <= 0 || raw_ || rows_.count() == 0)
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
        if (runs().measured(fingerprint, runRoom_)) {
            measured.push_back(fingerprint);
        } else if (message->first->size() <= cutAside) {
            jobs.push_back({fingerprint, qt(*message->first), message->second, runRoom_});
        } else if (auto text = cutTexts_.find(fingerprint); text != cutTexts_.end()) {
            // (Converted on the worker that cut it; a message still being cut is measured
            // once its cut is here.)
            jobs.push_back({fingerprint, text->second, message->second, runRoom_});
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
    if (const auto message = messageText(rowAt(rowNumber));
        message && cutPending(fingerprint, *message->first))
        return;
    if (pieceHeights_.size() >= ConversationRowHeights::measuredLimit)
        pieceHeights_.clear();
    pieceHeights_[{fingerprint, index, width}] = height;
}

bool ConversationViewModel::rowStacked(int rowNumber) const {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || rowRaw(rowNumber) || message->first->size() <= settledRun)
        return false;
    if (fingerprintOf(rowNumber) == 0 && !message->second && livePieces(*message->first).inPieces)
        return false;
    return !rowSegments(rowNumber).isEmpty();
}

int ConversationViewModel::openStack(int rowNumber, double room) {
    const auto message = messageText(rowAt(rowNumber));
    if (!message || !(room > 0))
        return -1;
    const std::uint64_t fingerprint = fingerprintOf(rowNumber);
    const auto& cut = cutOf(fingerprint, *message->first);
    if (cut.empty())
        return -1;
    static const double margins = 2 * QTextDocument().documentMargin();
    const double spacing = std::max(0.0, MessageMarkup::paragraphSpacing(style_) - margins);
    const double between = style_.textSize * 8 / 13;
    std::vector<ConversationWindow::PieceStack::Piece> pieces;
    pieces.reserve(cut.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const auto& piece = cut[i];
        ConversationWindow::PieceStack::Piece made;
        const bool text = piece.kind == MessageMarkup::Segment::Kind::text;
        // The spaces rowSegments gives the bubble's pieces; none below the last.
        made.gap = i + 1 >= cut.size() ? 0
                   : !text             ? between
                   : piece.tableAfter  ? -margins
                   : piece.continues   ? spacing
                                       : between;
        made.always = !text;
        const double width = room - piece.depth * 40;
        if (text && width > 0) {
            made.height = pieceHeight(rowNumber, static_cast<int>(i), width);
            made.exact = pieceHeightExact(rowNumber, static_cast<int>(i), width);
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
    if (cutPending(fingerprint, *message->first))
        standIns_.insert(handle);
    return handle;
}

void ConversationViewModel::closeStack(int stack) {
    stacks_.erase(stack);
    standIns_.erase(stack);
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

QVariantList ConversationViewModel::segments(const QString& markdown, bool yours) const {
    if (raw_ ||
        (!markdown.contains(QLatin1String("```")) && !markdown.contains(QLatin1String("~~~"))))
        return {};
    return pieces(markdown, yours, true);
}

QVariantList ConversationViewModel::pieces(const QString& markdown, bool yours,
                                           bool withHtml) const {
    const auto cut = MessageMarkup::segments(markdown, true);
    if (cut.size() == 1 && cut.front().kind == MessageMarkup::Segment::Kind::text)
        return {};
    QVariantList out;
    for (const auto& piece : cut) {
        if (piece.kind == MessageMarkup::Segment::Kind::text) {
            QVariantMap made{{"kind", "text"}, {"depth", piece.depth}};
            if (withHtml)
                made.insert("html", MessageMarkup::html(piece.text, style_, yours));
            out.push_back(made);
            continue;
        }
        if (piece.kind == MessageMarkup::Segment::Kind::code) {
            QVariantMap made{{"kind", "code"}};
            if (withHtml) {
                QTextDocument code;
                MessageMarkup::renderCode(code, piece.text, style_);
                made.insert("html", code.toHtml());
            }
            out.push_back(made);
            continue;
        }
        const QString plain = MessageMarkup::diagramPlainText(piece.text);
        // A diagram that does not parse shows as the code block it was written as.
        out.push_back(QVariantMap{{"kind", "mermaid"},
                                  {"depth", piece.depth},
                                  {"source", piece.text},
                                  {"plainText", plain},
                                  {"codeHtml", MessageMarkup::html(plain, style_, yours)}});
    }
    return out;
}

double ConversationViewModel::yoursGap(double rowWidth) const {
    return MessageMarkup::yoursGap(rowWidth);
}

double ConversationViewModel::widestLine(const QString& plainText, int pixelSize) const {
    QFont font = QGuiApplication::font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    return MessageMarkup::widestLine(plainText, font);
}

QSizeF ConversationViewModel::diagramSize(double width, double height, double offered) const {
    return MessageMarkup::diagramSize(width, height, offered);
}

void ConversationViewModel::relieveMemory() {
    fleet_.keptConversations.rowHeights.tables.clear();
    html_.clear();
    documents_.clear();
    segments_.clear();
    const bool longCuts = !cutTexts_.empty();
    cuts_.clear();
    cutTexts_.clear();
    standInLines_.clear();
    pieceHeights_.clear();
    runs().clear();
    livePieces_.reset();
    // The long messages' bubbles stand in for them until the worker cuts them again.
    if (longCuts)
        rows_.touchAll({ConversationRowsModel::shownText});
}

void ConversationViewModel::openLink(const QString& url) {
    const QUrl link(url);
    if (link.scheme() != QLatin1String("http") && link.scheme() != QLatin1String("https"))
        return;
    // The one road of every link the conversation shows, the message menu's too: the app's link
    // router, which opens it in the app (through a forward to the agent's machine for its
    // localhost) or hands it to the system's browser. Only a window without the router hands it
    // on itself.
    if (fleet_.openLink && ref_) {
        fleet_.openLink(url.toStdString(), *ref_);
        return;
    }
    // Without a browser (no xdg-open, or nothing behind it) the click would otherwise do nothing
    // and say nothing.
    if (!systemBrowser() || !systemBrowser()(link))
        fleet_.flash("No browser to open " + url.toStdString());
}

std::function<bool(const QUrl&)>& ConversationViewModel::systemBrowser() {
    static std::function<bool(const QUrl&)> opener = [](const QUrl& link) {
        return QDesktopServices::openUrl(link);
    };
    return opener;
}

QString ConversationViewModel::elapsed(double now) const {
    if (activitySince_ < 0)
        return {};
    const auto at = [](double ms) {
        return Date{} + std::chrono::milliseconds(static_cast<std::int64_t>(ms));
    };
    return qt(ConversationActivity::elapsedText(at(now), at(activitySince_)));
}

void ConversationViewModel::fleetChanged(FleetProperty property) {
    switch (property) {
    case FleetProperty::config:
        readStyle();
        refresh();
        break;
    case FleetProperty::machines:
        rows_.touchAll({ConversationRowsModel::asked});
        refresh();
        break;
    case FleetProperty::pendingMessages:
    case FleetProperty::asked:
        refresh();
        break;
    case FleetProperty::latestRequest:
        if (ref_ && fleet_.selectedAgent() == ref_)
            jumpToLatest();
        break;
    case FleetProperty::promptRequest:
        if (ref_ && fleet_.selectedAgent() == ref_)
            jumpToPrompt(-1);
        break;
    case FleetProperty::selectedAgent:
        if (ref_ && fleet_.selectedAgent() == ref_)
            snapToBottom();
        break;
    default:
        break;
    }
}

QString ConversationViewModel::rendered(const std::string& text, std::uint64_t fingerprint,
                                        bool yours) const {
    const QString source = qt(text);
    if (fingerprint == 0)
        return raw_ ? MessageMarkup::rawHtml(source, style_)
                    : MessageMarkup::html(source, style_, yours);
    const QString key = QString::number(fingerprint) + (yours ? 'y' : 'n');
    if (auto found = html_.constFind(key); found != html_.constEnd())
        return *found;
    if (html_.size() >= renderedLimit)
        html_.clear();
    const QString html =
        raw_ ? MessageMarkup::rawHtml(source, style_) : MessageMarkup::html(source, style_, yours);
    html_.insert(key, html);
    return html;
}

QVariant ConversationViewModel::rowData(std::int64_t number, int role) const {
    using R = ConversationRowsModel;
    const ConversationRow* row = rowAt(number);
    if (row == nullptr)
        return {};
    const ConversationLog* held = log();
    const std::int64_t at = number - base_;
    const std::uint64_t fingerprint =
        held && at < static_cast<std::int64_t>(held->fingerprints.size())
            ? held->fingerprints[static_cast<std::size_t>(at)]
            : 0;
    const bool isLast = at == total_ - 1;
    const auto* tool = std::get_if<ConversationRows::Tool>(row);
    const auto* task = std::get_if<ConversationRows::Task>(row);
    switch (role) {
    case R::kind:
        return QString::fromLatin1(kindName(*row));
    case R::text:
        if (const auto* time = std::get_if<ConversationRows::Time>(row))
            return qt(TimeMarker::label(time->date, std::chrono::system_clock::now(),
                                        QTimeZone::systemTimeZoneId().toStdString(),
                                        QLocale::system().name().toStdString()));
        return qt(plainText(*row));
    case R::markdown: {
        if (const auto* user = std::get_if<ConversationRows::User>(row))
            return rendered(user->text, fingerprint, true);
        if (const auto* assistant = std::get_if<ConversationRows::Assistant>(row))
            return rendered(assistant->text, fingerprint, false);
        if (task && task->notice.kind == TaskNotice::Kind::agent) {
            const auto& report = task->notice.event ? task->notice.event : task->notice.result;
            return report ? rendered(*report, 0, false) : QString();
        }
        return QString();
    }
    case R::sentAt: {
        const auto date = rowDate(*row);
        return date ? QVariant(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis(*date))))
                    : QVariant();
    }
    case R::yours:
        return std::holds_alternative<ConversationRows::User>(*row) ||
               (std::holds_alternative<ConversationRows::Event>(*row) && isPrompt(number));
    case R::rowNumber:
        return static_cast<int>(number);
    case R::fingerprint:
        return QString::number(fingerprint);
    case R::folded:
        return !open_.contains(number);
    case R::toolCount:
        return tool ? static_cast<int>(tool->group.steps.size()) : 0;
    case R::title:
        if (tool)
            return qt(isLast && ongoing_ ? ToolSummary::ongoing(tool->group.title)
                                         : tool->group.title);
        if (task)
            return qt(task->notice.title);
        return QString();
    case R::failed:
        if (tool)
            for (const auto& step : tool->group.steps)
                if (stepFailed(step))
                    return true;
        if (task)
            return ConversationActivity::taskOutcome(task->notice) == "failed";
        return false;
    case R::steps: {
        QVariantList steps;
        if (!tool || !open_.contains(number))
            return steps;
        const MachineState* machine = ref_ ? fleet_.machine(ref_->machine) : nullptr;
        const bool local = machine && machine->isLocal();
        int index = 0;
        for (const auto& step : tool->group.steps) {
            const bool open = openSteps_.contains({number, index});
            const ToolStepFace::Body body = ToolStepFace::body(step, diffs_);
            QVariantMap map{
                {"text", qt(step.text)},
                {"expandable", ToolStepFace::expandable(step)},
                {"failed", ToolStepFace::inError(step)},
                {"open", open},
                {"body", body == ToolStepFace::Body::subagent ? "subagent"
                         : body == ToolStepFace::Body::diffs  ? "diffs"
                         : body == ToolStepFace::Body::detail ? "detail"
                                                              : ""},
                {"detail", qt(step.detail.value_or(""))},
                {"diffCounts", diffs_ && step.diffs ? diffs::countsMap(diffs::counts(*step.diffs))
                                                    : QVariantMap()},
                {"diffs", diffs_ && step.diffs ? diffs::stepDiffsMap(*step.diffs) : QVariantMap()},
            };
            // What only an open step shows is made for an open one.
            if (open && body == ToolStepFace::Body::subagent) {
                map.insert("prompt", step.detail && !step.detail->empty()
                                         ? rendered(*step.detail, 0, false)
                                         : QString());
                map.insert("report", step.report ? rendered(*step.report, 0, false) : QString());
            }
            const auto heading = ToolStepFace::outputHeading(step);
            map.insert("heading", heading ? qt(*heading) : QString());
            map.insert("resultError", step.toolResult && step.toolResult->isError);
            QVariantList result =
                open ? ContentsRowData::toolResultContent(step, local) : QVariantList();
            map.insert("output", open && step.toolResult && result.isEmpty()
                                     ? qt(step.toolResult->outputText())
                                     : QString());
            map.insert("result", result);
            steps.push_back(map);
            ++index;
        }
        return steps;
    }
    case R::badge:
        return task ? qt(ConversationActivity::taskBadge(task->notice.kind)) : QString();
    case R::outcome:
        return task ? qt(ConversationActivity::taskOutcome(task->notice)) : QString();
    case R::statusText: {
        const auto status =
            task ? ConversationActivity::taskStatusText(task->notice) : std::nullopt;
        return status ? qt(*status) : QString();
    }
    case R::tooltip:
        return task ? qt(ConversationActivity::taskTooltip(task->notice)) : QString();
    case R::spoken:
        return task ? qt(ConversationActivity::taskSpokenLabel(task->notice)) : QString();
    case R::hint:
        return task ? qt(ConversationActivity::taskHint(task->notice, open_.contains(number)))
                    : QString();
    case R::report: {
        if (!task)
            return QString();
        const auto& report = task->notice.event ? task->notice.event : task->notice.result;
        return report ? qt(*report) : QString();
    }
    case R::settled:
        return task && ConversationActivity::finishedSubagent(task->notice);
    case R::reveal: {
        const auto* assistant = std::get_if<ConversationRows::Assistant>(row);
        if (!assistant || !isLast || !ref_)
            return -1.0;
        const auto fraction = reveal_.fraction(*ref_, assistant->text);
        return fraction ? *fraction : -1.0;
    }
    case R::prompt:
        return isPrompt(number);
    case R::content: {
        const MachineState* machine = ref_ ? fleet_.machine(ref_->machine) : nullptr;
        return ContentsRowData::rowContent(
            *row, {open_.contains(number), machine && machine->isLocal(),
                   style_.accent.name().toStdString(), style_.palette.text, style_.palette.isLight,
                   [&](const std::string& text, bool yours, int slot) {
                       return rendered(text, fingerprint ? fingerprint + slot : 0, yours);
                   }});
    }
    case R::asked:
        return ref_ && std::holds_alternative<ConversationRows::Event>(*row)
                   ? ContentsRowData::askedContent(
                         *row, ContentsRowData::askedQuestionKeys(fleet_.queue(), *ref_))
                   : QVariantMap();
    case R::diffCounts: {
        if (!tool)
            return QVariantMap();
        std::optional<diffs::Counts> total;
        for (const auto& step : tool->group.steps)
            if (step.diffs) {
                const diffs::Counts more = diffs::counts(*step.diffs);
                total = diffs::Counts{total.value_or(diffs::Counts{}).added + more.added,
                                      total.value_or(diffs::Counts{}).removed + more.removed};
            }
        return total ? diffs::countsMap(*total) : QVariantMap();
    }
    case R::shownText: {
        const auto message = messageText(row);
        if (!message)
            return QString();
        // The reply streaming in by its pieces' shape: its growing end is brought to each new
        // word without the bubble (bringLiveEnd).
        const bool raw = rowRaw(static_cast<int>(number));
        if (fingerprint == 0 && !message->second && !raw)
            if (const LivePieces& live = livePieces(*message->first); live.inPieces)
                return QStringLiteral("live:") + live.shape + ':' +
                       QString::number(styleGeneration_);
        const std::size_t shown =
            fingerprint != 0 ? fingerprint : std::hash<std::string>{}(*message->first);
        // A long message waiting for its cut has a token of its own, which moves as it comes.
        const bool pending = !raw && cutPending(fingerprint, *message->first);
        if (pending)
            cutOf(fingerprint, *message->first);
        return QString::number(shown) + ':' + QString::number(styleGeneration_) +
               (raw ? QStringLiteral(":raw") : QString()) +
               (pending ? QStringLiteral(":cutting") : QString());
    }
    default:
        return {};
    }
}

} // namespace tolvan
