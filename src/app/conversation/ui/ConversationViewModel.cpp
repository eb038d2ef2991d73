#include "app/conversation/ui/ConversationViewModel.hpp"

#include "app/conversation/ui/ConversationViewModelParts.hpp"

#include "app/conversation/ToolStepFace.hpp"

#include "agentkit/PerfCounters.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "app/conversation/ColourBlend.hpp"
#include "app/conversation/ConversationActivity.hpp"
#include "app/conversation/ConversationFeeds.hpp"
#include "app/conversation/ConversationSignature.hpp"
#include "app/conversation/MemoryPressure.hpp"
#include "app/conversation/MessageSource.hpp"
#include "app/conversation/contents/ui/ContentsRowData.hpp"
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"
#include "app/conversation/rows/RowHeightStyle.hpp"
#include "app/conversation/rows/StreamedText.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/ThemeLook.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/ui/MonoFont.hpp"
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

using namespace conversationview;

ConversationViewModel::ConversationViewModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), rows_(*this, this), statusLine_(fleet, nullptr),
      heights_(fleet.keptConversations.rowHeights) {
    revealTimer_.setInterval(static_cast<int>(StreamReveal::tick.count()));
    connect(&revealTimer_, &QTimer::timeout, this, &ConversationViewModel::revealStep);
    // Time markers read "Today", "Yesterday" ... by the clock: their labels change at midnight
    // only, so the clock wakes then and not before (a view at rest wakes for nothing).
    clock_.setSingleShot(true);
    connect(&clock_, &QTimer::timeout, this, [this] {
        rows_.touchAll({ConversationRowsModel::text});
        armClock();
    });
    armClock();
    // (A second is well past the workers' letting go of a form's rendered runs and jobs.)
    giveBack_.setSingleShot(true);
    giveBack_.setInterval(1000);
    connect(&giveBack_, &QTimer::timeout, this, [] { MemoryPressure::giveBackFreed(); });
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
    demand_.show(ref_, onScreen_);
    // Another pane's rows: the choices made in this one's menus were its own.
    rawRows_.clear();
    prompt_.reset();
    headerShown_ = false;
    promptText_.clear();
    visibleTop_ = -1;
    following_.snapToBottom();
    refresh();
    emit scrollToEnd(false);
}

void ConversationViewModel::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_)
        return;
    onScreen_ = onScreen;
    demand_.show(ref_, onScreen_);
    emit onScreenChanged();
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
    // The theme's own reading of the key (eight digits are RRGGBBAA); unset, the palette's.
    const std::string accent = config.stringValue("appearance.accent");
    style.accent = QColor(qt(ThemeLook::colourName(ThemeLook::colour(accent))));
    if (accent.empty())
        style.accent = QColor(qt(style.palette.accent));
    const double size = config.doubleValue("appearance.text_size");
    style.textSize = size > 0 ? size : 13.0;
    style.density = qt(config.stringValue("appearance.density"));
    // Code in the configured mono font where it is installed; the system's monospace one else.
    style.monoFont = MonoFont::inUse(qt(config.stringValue("appearance.mono_font")));
    const bool raw = config.stringValue("conversation.markdown") == "raw";
    // Off, or not a Boolean, an edit shows only its line counts and opens to its input.
    const bool diffs = config.boolValue("conversation.show_diffs");
    const bool changed = !(style.key() == style_.key()) || raw != raw_ || diffs != diffs_ ||
                         style.palette.syntax != style_.palette.syntax;
    style_ = style;
    raw_ = raw;
    diffs_ = diffs;
    // The user's own messages: the accent's wash over the background the window draws, as an
    // opaque colour. The wash is the theme's, 0.18 weakened as far as the text's contrast needs
    // (at 0.18 the text stood at 4.4:1 in Solarized Dark and Material Palenight).
    const ThemeLook::BubbleInputs bubble = ThemeLook::bubbleInputs(config);
    const auto mixed =
        blendComponents({bubble.accent.red, bubble.accent.green, bubble.accent.blue},
                        {bubble.background.red, bubble.background.green, bubble.background.blue},
                        ThemeLook::yoursWashOpacity(bubble));
    userBubble_ = QColor::fromRgbF(static_cast<float>(mixed[0]), static_cast<float>(mixed[1]),
                                   static_cast<float>(mixed[2]));
    if (changed) {
        html_.clear();
        dropDocuments(0);
        segments_.clear();
        pieceHeights_.clear();
        runs().clear();
        heldCuts_.clear();
        measuredAround_ = {-1, -1, 0};
        liveDocument_.reset();
        livePieces_.reset();
        liveEnd_ = {};
        ++styleGeneration_;
        extentStale_ = true;
        rows_.touchAll({ConversationRowsModel::markdown, ConversationRowsModel::content,
                        ConversationRowsModel::shownText, ConversationRowsModel::steps,
                        ConversationRowsModel::groupDiffs});
    }
}

void ConversationViewModel::refresh() {
    MainThreadMeter::note("conversation.body");
    PerfCounters::shared().add("conv.body", 1);
    lookAtMemory();
    const ConversationLog* held = log();
    const bool wasLoaded = loaded_;
    loaded_ = held != nullptr;
    loadFailed_ = ref_ && fleet_.conversations.box(*ref_).loadFailed;
    live_.reset();
    if (held && held->summary.liveReply) {
        // The reply being written is read from the agent's screen: lines the agent has already
        // laid out (its own wrapping included), not Markdown's source. Read as Markdown, every
        // numbered line after a wrapped item's end at the screen's top ran on in one paragraph.
        if (const std::string& screen = *held->summary.liveReply; screen != liveScreen_) {
            liveScreen_ = screen;
            liveLines_ = SharedString(MessageSource::fromScreen(screen));
        }
        live_ = ConversationRows::Assistant{liveLines_, std::nullopt};
    } else {
        liveScreen_.clear();
        liveLines_ = SharedString();
    }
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
        markedRow_ = -1;
    }
    useHeights();
    forgetGoneForms();

    // The activity row.
    std::optional<Transcript> transcript;
    if (held)
        transcript = held->transcript();
    std::optional<std::string> label;
    bool permission = false;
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
        const auto entry = fleet_.entry(*ref_);
        facts.asking = entry.has_value();
        permission = entry && entry->item.card.pending &&
                     std::holds_alternative<PendingPermission>(entry->item.card.pending->value);
        label = ConversationActivity::label(facts, transcript, std::chrono::system_clock::now());
    }
    activity_ = label ? qt(*label) : QString();
    const auto since = label ? ConversationActivity::turnStart(transcript) : std::nullopt;
    activitySince_ = since ? millis(*since) : -1;

    // The ongoing tool row: the last row while its last step is the one running, and while it
    // waits for the user's permission to run (the pane then shows no activity, but the step has
    // not run yet: "Running 1 command" above the strip that asks, not "Ran 1 command").
    ongoing_ = false;
    if ((label || permission) && transcript && transcript->runningStep && held && !live_ &&
        !held->rows.empty())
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
            if (const ConversationRow* row = rowAt(base_ + i)) {
                // A message's text is hashed where it is kept, not copied: the reply streaming
                // in may be megabytes.
                const auto message = messageText(row);
                k.content = message ? std::hash<std::string_view>{}(message->first->view())
                                    : std::hash<std::string>{}(plainText(*row));
            }
        if (i == n - 1 && ongoing_)
            k.content ^= 0x9e3779b97f4a7c15ULL;
        keys.push_back(k);
    }
    rows_.update(std::move(keys), conversation_);
    bringLiveEnd();

    // The streaming reveal of the newest reply.
    // (Shared with the row, not copied: the newest reply may be tens of MiB.)
    const SharedString* newest = nullptr;
    if (n > 0)
        if (const auto* assistant = std::get_if<ConversationRows::Assistant>(rowAt(base_ + n - 1)))
            newest = &assistant->text;
    const bool before =
        reveal_.ref && ref_ && *reveal_.ref == *ref_ && newest &&
        ((reveal_.text.data() == newest->data() && reveal_.text.size() == newest->size()) ||
         reveal_.text == *newest);
    if (ref_ && !before) {
        if (reveal_.start(*ref_, loaded_, newest ? std::optional(*newest) : std::nullopt))
            revealTimer_.start();
        else
            revealTimer_.stop();
        if (n > 0)
            rows_.touch(base_ + n - 1, {ConversationRowsModel::reveal});
    }
    // Only the last row is revealed, and a row that keeps its content is told none of its roles
    // again: a reply that a later row (a tool step, the next prompt) follows, while its end was
    // still being revealed, stayed cut under the fade where the reveal had got to.
    const std::int64_t lastRow = ref_ && n > 0 ? base_ + n - 1 : -1;
    if (revealedRow_ != lastRow) {
        if (revealedRow_ >= 0)
            rows_.touch(revealedRow_, {ConversationRowsModel::reveal});
        revealedRow_ = lastRow;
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
    // A search hit asked for a message of this conversation before it held the message.
    if (loaded_)
        showRequestedEntry();
}

void ConversationViewModel::toggleFold(int rowNumber) {
    if (!open_.erase(rowNumber))
        open_.insert(rowNumber);
    rows_.touch(rowNumber, {ConversationRowsModel::folded, ConversationRowsModel::hint,
                            ConversationRowsModel::steps, ConversationRowsModel::content,
                            ConversationRowsModel::groupDiffs});
}

void ConversationViewModel::toggleStep(int rowNumber, int step) {
    // A step with nothing behind it stays shut.
    const auto* tool = std::get_if<ConversationRows::Tool>(rowAt(rowNumber));
    if (!tool || step < 0 || static_cast<std::size_t>(step) >= tool->group.steps.size() ||
        !ToolStepFace::expandable(tool->group.steps[static_cast<std::size_t>(step)]))
        return;
    const std::pair<std::int64_t, int> key{rowNumber, step};
    const auto chosen = openSteps_.find(key);
    const bool open =
        chosen != openSteps_.end()
            ? chosen->second
            : ToolStepFace::startsOpen(tool->group.steps[static_cast<std::size_t>(step)], diffs_);
    openSteps_[key] = !open;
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
    const QSizeF size = MessageMarkup::diagramSize(width, height, offered);
    return size.isValid() ? size : QSizeF(0, 0);
}

QSizeF ConversationViewModel::diagramNatural(const QString& source) const {
    return conversationview::preparedDiagram(source);
}

void ConversationViewModel::diagramPrepared(const QString& source, double width, double height) {
    conversationview::diagramPrepared(source, QSizeF(width, height));
}

double ConversationViewModel::pieceIndent(int depth, double room) const {
    return MessageMarkup::indentOf(depth, room);
}

void ConversationViewModel::armClock() {
    const QDateTime now = QDateTime::currentDateTime();
    // A second past midnight: the day has turned by the time the labels are made again.
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0, 1));
    clock_.start(static_cast<int>(std::clamp<qint64>(now.msecsTo(midnight), 1000, 86'400'000)));
}

void ConversationViewModel::lookAtMemory() {
    // The caches grow with what the view takes in, so the machine's memory is looked at then, at
    // most every ten seconds, rather than by a timer that would wake a view at rest.
    const auto now = std::chrono::steady_clock::now();
    if (memoryLookedAt_ && now - *memoryLookedAt_ < std::chrono::seconds(10))
        return;
    memoryLookedAt_ = now;
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.read(16 * 1024);
    const auto level = MemoryPressure::level(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    const auto before = static_cast<MemoryPressure::Level>(memoryLevel_);
    memoryLevel_ = static_cast<int>(level);
    if (MemoryPressure::rises(before, level))
        relieveMemory();
}

void ConversationViewModel::relieveMemory() {
    fleet_.keptConversations.rowHeights.tables.clear();
    html_.clear();
    dropDocuments(0);
    segments_.clear();
    const bool longCuts = !cutAside_.empty();
    cuts_.clear();
    cutAside_.clear();
    rawCuts_.clear();
    heldCuts_.clear();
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
    case FleetProperty::entryRequest:
        showRequestedEntry();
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

} // namespace tolvan

#include "moc_ConversationViewModel.cpp"
