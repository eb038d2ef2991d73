#include "app/composer/ui/ComposerModel.hpp"

#include "app/composer/ComposerRules.hpp"
#include "app/composer/FileStaging.hpp"
#include "app/composer/InlineMarkdown.hpp"
#include "app/composer/MessagesController.hpp"
#include "app/composer/PromptController.hpp"
#include "app/composer/ReplyStripRules.hpp"
#include "app/conversation/contents/ui/ContentsImages.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/library/LibraryRules.hpp"
#include "core/plugins/claude/SlashCommands.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace tolvan {

namespace ComposerModelParts {

std::vector<AttentionEntry> entriesOf(const Fleet& fleet, const AgentRef& ref) {
    std::vector<AttentionEntry> out;
    for (const AttentionEntry& entry : fleet.queue())
        if (entry.ref() == ref)
            out.push_back(entry);
    return out;
}

/// The app holds conversation entries for the pane.
bool holdsEntries(Fleet& fleet, const AgentRef& ref) {
    const Conversations::Box* held = fleet.conversations.find(ref);
    return held && held->log && !held->log->entries.empty();
}

/// The agent's newest reply in the conversation the app holds for the pane, whole; nothing
/// without one.
std::optional<SharedString> newestReply(Fleet& fleet, const AgentRef& ref) {
    const Conversations::Box* held = fleet.conversations.find(ref);
    if (!held || !held->log)
        return std::nullopt;
    const auto& entries = held->log->entries;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->role == EntryRole::assistant)
            return entry->text;
    return std::nullopt;
}

/// Asked at every change of the conversation: the reply the log still shares is told at once,
/// without reading a long reply through.
bool sameText(const std::optional<SharedString>& a, const std::optional<SharedString>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->data() == b->data() && a->size() == b->size()) || a->view() == b->view();
}

} // namespace ComposerModelParts

using ComposerModelParts::entriesOf;
using QtText::optionalText;
using QtText::text;

// RepliesModel ---------------------------------------------------------------------------------

RepliesModel::RepliesModel(WindowContext& owner, QObject* parent)
    : RowsModel({"key",          "symbol",         "title",
                 "headerColour", "waiting",        "questionHeader",
                 "questionText", "permissionLine", "permissionDetail",
                 "plan",         "planTitle",      "preview",
                 "evidence",     "scopePicker",    "session",
                 "typedAnswer",  "questionID",     "choices",
                 "back",         "quickReplies",   "draft",
                 "sending",      "shortcuts",      "raw",
                 "notCurrent",   "questionHtml"},
                parent),
      owner_(owner) {
    conversationObserver_ = owner_.fleet().conversations.addObserver([this](const AgentRef& ref) {
        const std::optional<AgentRef> shown = pinned_ ? pinned_ : owner_.fleet().selectedAgent();
        if (shown && ref == *shown &&
            (ComposerModelParts::holdsEntries(owner_.fleet(), ref) != heldEntries_ ||
             !ComposerModelParts::sameText(ComposerModelParts::newestReply(owner_.fleet(), ref),
                                           newestReply_)))
            refresh();
    });
}

RepliesModel::~RepliesModel() {
    owner_.fleet().conversations.removeObserver(conversationObserver_);
}

void RepliesModel::refresh() {
    Fleet& fleet = owner_.fleet();
    const std::optional<AgentRef> ref = pinned_ ? pinned_ : fleet.selectedAgent();
    heldEntries_ = ref && ComposerModelParts::holdsEntries(fleet, *ref);
    newestReply_ = ref ? ComposerModelParts::newestReply(fleet, *ref) : std::nullopt;
    entries_ = ref ? ReplyStrip::stripEntries(entriesOf(fleet, *ref), *ref, fleet.entry(*ref))
                   : std::vector<AttentionEntry>{};
    // The keys (Ctrl and a digit) are the selected pane's: the same key in two strips of one
    // window would answer neither.
    const bool keys = !pinned_ || pinned_ == fleet.selectedAgent();
    std::vector<QVariantMap> rows;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const AttentionEntry& entry = entries_[i];
        // The strip's own callbacks all exist here. A conversation the app holds for the pane
        // shows the agent's last message already: the strip does not repeat it.
        // The strip's links are its newest reply's, read from the whole reply where the app
        // holds it: the card's last message is only the reply's beginning.
        ReplyStripFace face = ReplyStripFace::of(
            entry, fleet.config(), keys && i == 0, true, true, heldEntries_,
            newestReply_ ? std::optional<std::string_view>(newestReply_->view()) : std::nullopt);
        QVariantList choices;
        for (const ChoiceBubble& bubble : face.choices)
            choices.push_back(QVariantMap{{"title", text(bubble.title)},
                                          {"source", bubble.source == BubbleSource::inferred
                                                         ? QStringLiteral("inferred")
                                                         : QStringLiteral("offered")},
                                          {"number", bubble.number ? *bubble.number : 0},
                                          {"prominent", bubble.prominent},
                                          {"detail", optionalText(bubble.detail)},
                                          {"id", text(bubble.accessibilityID)}});
        QVariantList evidence;
        for (const auto& [label, url] : face.evidence) {
            // Where the capsule goes: its address, or an empty page when it does not parse.
            const QUrl parsed(text(url), QUrl::StrictMode);
            const bool parses = !url.empty() && parsed.isValid();
            evidence.push_back(
                QVariantMap{{"label", text(label)},
                            {"url", text(url)},
                            {"destination", parses ? text(url) : QStringLiteral("about:blank")}});
        }
        QStringList quick;
        for (const std::string& reply : face.quickReplies)
            quick << text(reply);
        std::string key = entry.id();
        // Kept from an earlier run and not confirmed since: shown, but not to be answered.
        const std::optional<std::string> stale = fleet.notCurrent(entry.machine);
        const QString waiting =
            entry.item.waitingSince
                ? text(ReplyStrip::waitingText(*entry.item.waitingSince,
                                               std::chrono::system_clock::now()))
                : QString();
        rows.push_back(
            {{"key", text(key)},
             {"symbol", text(face.symbol)},
             {"title", text(face.title)},
             {"headerColour", text(face.headerColour)},
             {"waiting", waiting},
             {"questionHeader", optionalText(face.questionHeader)},
             {"questionText", optionalText(face.questionText)},
             {"questionHtml",
              face.questionText ? text(InlineMarkdown::html(*face.questionText)) : QString()},
             {"permissionLine", optionalText(face.permissionLine)},
             {"permissionDetail", optionalText(face.permissionDetail)},
             {"plan", optionalText(face.plan)},
             {"planTitle", text(face.planTitle)},
             {"preview", optionalText(face.preview)},
             {"evidence", evidence},
             {"scopePicker", face.scopePicker},
             {"session", sessionScope_[key]},
             {"typedAnswer", face.typedAnswer},
             {"questionID", text(face.questionID)},
             {"choices", choices},
             {"back", face.back},
             {"quickReplies", quick},
             {"draft", text(fleet.questionDrafts.draft(entry))},
             {"sending", sending_->contains(key)},
             {"shortcuts", keys && i == 0 && !stale},
             {"raw", ReplyStrip::rawMarkdown(fleet.config())},
             {"notCurrent", text(stale.value_or(""))}});
    }
    setRows(std::move(rows));
}

void RepliesModel::pin(const AgentRef& ref) {
    pinned_ = ref;
    refresh();
}

void RepliesModel::shareSending(std::shared_ptr<std::set<std::string>> sending) {
    sending_ = std::move(sending);
}

void RepliesModel::send(int row, const std::optional<std::string>& choice,
                        const std::optional<std::string>& typed,
                        std::optional<MenuSelectionScope> scope) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    AttentionEntry entry = entries_[static_cast<std::size_t>(row)];
    std::string key = entry.id();
    if (sending_->contains(key))
        return; // a repeated tap while the answer is in flight
    if (owner_.fleet().notCurrent(entry.machine))
        return; // asked before the start and not confirmed since
    sending_->insert(key);
    refresh();
    emit answering();
    WindowContext* owner = &owner_;
    QPointer<RepliesModel> self(this);
    owner_.fleet().answer(
        entry, choice, typed, {}, scope,
        [self, owner, key, sending = sending_, ref = entry.ref()](const AnswerOutcome& outcome) {
            // Shared with the other strips: released even when this one closed meanwhile.
            sending->erase(key);
            if (!self)
                return;
            if (!outcome.succeeded())
                owner->setNotice(text(outcome.message()));
            else
                // The conversation catches up with the answer.
                owner->fleet().pushes.catchUp(ref);
            self->refresh();
        });
}

void RepliesModel::pick(int row, int choice) {
    QVariantList choices = get(row).value("choices").toList();
    if (choice < 0 || choice >= choices.size() || row < 0 ||
        row >= static_cast<int>(entries_.size()))
        return;
    // The choice as the agent wrote it: the bubble's title may read without its key hint.
    const std::vector<std::string>& written = entries_[static_cast<std::size_t>(row)].item.choices;
    if (static_cast<std::size_t>(choice) >= written.size())
        return;
    std::string title = written[static_cast<std::size_t>(choice)];
    bool session = get(row).value("scopePicker").toBool() && get(row).value("session").toBool();
    send(row, title, std::nullopt,
         session ? std::optional(MenuSelectionScope::session) : std::nullopt);
}

void RepliesModel::answerText(int row, const QString& reply) {
    send(row, reply.toStdString(), std::nullopt, std::nullopt);
}

void RepliesModel::openEvidence(int row, const QString& destination) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    Fleet& fleet = owner_.fleet();
    const std::string url = destination.toStdString();
    // The road of every link the agent's pane shows: the app's router opens it in the app, a
    // remote machine's localhost through that machine, else in the system's browser.
    if (fleet.openLink) {
        fleet.openLink(url, entries_[static_cast<std::size_t>(row)].ref());
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(destination)))
        fleet.flash("No browser to open " + url);
}

void RepliesModel::setDraft(int row, const QString& value) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    owner_.fleet().questionDrafts.set(value.toStdString(), entries_[static_cast<std::size_t>(row)]);
}

void RepliesModel::submitTyped(int row) {
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    const AttentionEntry& entry = entries_[static_cast<std::size_t>(row)];
    if (std::optional<std::string> typed = ReplyStrip::typedSubmission(
            owner_.fleet().questionDrafts.draft(entry), sending_->contains(entry.id())))
        send(row, std::nullopt, typed, std::nullopt);
}

void RepliesModel::setSessionScope(int row, bool session) {
    sessionScope_[get(row).value("key").toString().toStdString()] = session;
    refresh();
}

double RepliesModel::planHeight() const {
    return owner_.defaults().number("answerStrip.planHeight", 280);
}

void RepliesModel::setPlanHeight(double height) {
    if (height == planHeight())
        return;
    owner_.defaults().set("answerStrip.planHeight", JSON(height));
    emit planHeightChanged();
}

namespace {

/// A room the view reports: none while it is undefined (or not a number).
std::optional<double> reportedRoom(const QVariant& room) {
    bool ok = false;
    const double value = room.toDouble(&ok);
    if (!room.isValid() || room.isNull() || !ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> laidOut(double shown) {
    return shown > 0 ? std::optional(shown) : std::nullopt;
}

} // namespace

double RepliesModel::planCap(double chosen, const QVariant& planRoom) const {
    return PlanHeights::cap(chosen, planMost(planRoom, chosen));
}

double RepliesModel::planDragStart(double shown, const QVariant& planRoom) const {
    return PlanHeights::dragStart(laidOut(shown), planCap(planHeight(), planRoom));
}

double RepliesModel::planDragMost(const QVariant& planRoom) const {
    return planMost(planRoom, planHeight());
}

double RepliesModel::planMost(const QVariant& planRoom, double chosen) {
    // The room given already holds the plan's height: the plan itself counts as none.
    return PlanHeights::maximum(reportedRoom(planRoom), 0.0, chosen);
}

double RepliesModel::planDragged(double start, double translation, double most) const {
    return PlanHeights::dragged(start, translation, most);
}

// ComposerModel --------------------------------------------------------------------------------

ComposerModel::ComposerModel(WindowContext& owner, QObject* parent)
    : QObject(parent), owner_(owner), insertion_(std::make_shared<ComposerInsertionController>()) {
    insertion_->insertText = [this](const std::string& text) {
        emit insertRequested(QtText::text(text));
    };
}

ComposerModel::~ComposerModel() {
    insertion_->insertText = nullptr;
    if (ref_)
        ComposerRegistry::leave(owner_.fleet().prompts.composerInsertions, *ref_, insertion_);
}

void ComposerModel::refresh() {
    MainThreadMeter::note("composer.body");
    std::optional<AgentRef> ref = pinned_ ? pinned_ : owner_.fleet().selectedAgent();
    if (ref && !owner_.fleet().agent(*ref))
        ref.reset();
    if (ref != ref_) {
        // The selection leaving a pane hands its open exact prompt editor the draft as its final
        // text; a pinned composer leaves that to the selection's own.
        if (!pinned_ && ref_ && owner_.fleet().selectedAgent() != ref_ &&
            owner_.fleet().prompts.exactPromptEditors.contains(*ref_))
            PromptController(owner_.fleet()).finishExactPrompt(*ref_);
        ComposerRegistry::move(owner_.fleet().prompts.composerInsertions, ref_, ref, insertion_);
        ref_ = ref;
        highlight_ = 0;
        if (ref_)
            FleetCalls(owner_.fleet()).loadCommands(*ref_);
    } else if (pinned_ && ref_ && owner_.fleet().selectedAgent() == ref_) {
        // The selected pane's text goes where it is shown: a cell's own composer takes the
        // pane's place back from the window's, which follows the selection unseen meanwhile.
        ComposerRegistry::enter(owner_.fleet().prompts.composerInsertions, *ref_, insertion_);
    }
    emit changed();
}

void ComposerModel::pin(const AgentRef& ref) {
    pinned_ = ref;
    refresh();
}

void ComposerModel::focusRequested() {
    if (pinned_ && ref_ && owner_.fleet().selectedAgent() == ref_)
        requestFocus();
}

void ComposerModel::requestFocus() {
    ++focusRequest_;
    emit changed();
}

void ComposerModel::inputRequested() {
    refresh();
    // Only the request itself takes the keyboard: the fleet keeps its last request, and a
    // refresh for anything else (a search keystroke in the sidebar) must not take it again.
    if (ref_ && owner_.fleet().inputRequest() == ref_) {
        ++focusRequest_;
        emit changed();
    }
}

QString ComposerModel::pane() const {
    return ref_ ? QtText::text(ref_->pane) : QString();
}

QString ComposerModel::text() const {
    return ref_ ? QtText::text(owner_.drafts().text(*ref_)) : QString();
}

void ComposerModel::setText(const QString& value) {
    if (!ref_)
        return;
    std::string next = value.toStdString();
    if (next == owner_.drafts().text(*ref_))
        return;
    // Through the fleet, which also carries the edit into the agent's own prompt line (or its
    // open exact prompt editor) where the prompt mirror follows the pane.
    owner_.fleet().prompts.editDraft(*ref_, next);
    highlight_ = 0;
    emit changed();
}

QString ComposerModel::placeholder() const {
    if (!ref_)
        return {};
    return QtText::text(
        Composer::placeholder(owner_.fleet().agent(*ref_), owner_.fleet().entry(*ref_)));
}

QString ComposerModel::sendHint() const {
    if (!ref_)
        return {};
    const std::optional<Draft> draft = owner_.fleet().prompts.drafts.get(*ref_);
    return QtText::text(
        Composer::sendHint(owner_.fleet().entry(*ref_), !draft || draft->isEmpty()));
}

std::vector<AgentCommand> ComposerModel::offered() const {
    if (!ref_)
        return {};
    const auto& cache = owner_.fleet().commandCache();
    std::vector<AgentCommand> commands;
    if (auto found = cache.find(*ref_); found != cache.end())
        commands = found->second;
    else if (std::optional<PanexAgent> agent = owner_.fleet().agent(*ref_))
        commands = SlashCommands::builtIns(agent->kind());
    return Composer::offered(owner_.drafts().text(*ref_), dismissed_, commands);
}

QVariantList ComposerModel::suggestions() const {
    QVariantList out;
    for (const AgentCommand& command : offered())
        out.push_back(QVariantMap{
            {"name", QtText::text(command.name)},
            {"description", QtText::text(command.description)},
            {"source", command.source == "built-in" ? QString() : QtText::text(command.source)}});
    return out;
}

int ComposerModel::highlight() const {
    return static_cast<int>(Composer::highlighted(offered().size(), highlight_));
}

QUrl ComposerModel::thumbnailSource(const Attachment& attachment) const {
    if (!attachment.isImage)
        return {};
    // The picture's own file while it can be read; else the bytes the draft keeps of it (a
    // message given back after a failed send, whose file went meanwhile).
    if (attachment.localPath) {
        const QString path = QtText::text(*attachment.localPath);
        if (QFileInfo(path).isReadable())
            return QUrl::fromLocalFile(path);
    }
    if (!attachment.inlineData || attachment.inlineData->empty())
        return {};
    // Named again each time: the store lets the oldest sources go as conversations show theirs.
    return QUrl(
        ContentsImages::hold(std::nullopt, QByteArray::fromStdString(*attachment.inlineData)));
}

QVariantList ComposerModel::attachments() const {
    QVariantList out;
    if (!ref_)
        return out;
    for (const Attachment& attachment : owner_.drafts().attachments(*ref_))
        out.push_back(QVariantMap{{"id", QtText::text(attachment.id)},
                                  {"name", QtText::text(attachment.name)},
                                  {"isImage", attachment.isImage},
                                  {"source", thumbnailSource(attachment)}});
    return out;
}

QString ComposerModel::messageError() const {
    if (!ref_)
        return {};
    const auto& errors = owner_.fleet().prompts.messageErrors();
    auto found = errors.find(*ref_);
    return found == errors.end() ? QString() : QtText::text(found->second);
}

QVariantMap ComposerModel::rowFit(double width, double textSize, double sendWidth) const {
    const Composer::RowFit fit = Composer::rowFit(
        width, textSize, sendWidth, !exactButton().value("kind").toString().isEmpty());
    return {{"expandShown", fit.expandShown},
            {"attachShown", fit.attachShown},
            {"stacked", fit.stacked},
            {"attachBelow", fit.attachBelow}};
}

QVariantMap ComposerModel::boxForm(bool compact) const {
    const Composer::BoxForm form = Composer::boxForm(compact);
    return {{"padding", form.padding}, {"editorPadding", form.editorPadding}};
}

double ComposerModel::shownLines(bool compact, double lineCount, double minLines,
                                 double maxLines) const {
    return Composer::shownLines(compact, lineCount, {minLines, maxLines});
}

double ComposerModel::compactSaving(double lineCount, double lineHeight, double beside,
                                    double minLines, double maxLines) const {
    return Composer::compactSaving(lineCount, lineHeight, beside, {minLines, maxLines});
}

QVariantMap ComposerModel::exactButton() const {
    if (!ref_)
        return {{"kind", QString()}, {"enabled", false}};
    ExactPromptButton face = ExactPromptButton::of(owner_.fleet(), *ref_);
    const char* kind = face.kind == ExactPromptButton::Kind::save   ? "save"
                       : face.kind == ExactPromptButton::Kind::edit ? "edit"
                                                                    : "";
    return {{"kind", QString(kind)},
            {"enabled", face.enabled},
            {"title", QtText::text(face.title)},
            {"identifier", QtText::text(face.identifier)}};
}

void ComposerModel::pressExact() {
    if (!ref_)
        return;
    ExactPromptButton face = ExactPromptButton::of(owner_.fleet(), *ref_);
    if (face.kind == ExactPromptButton::Kind::save)
        ExactPromptButton::finish(owner_.fleet(), *ref_);
    else if (face.kind == ExactPromptButton::Kind::edit && face.enabled)
        ExactPromptButton::begin(owner_.fleet(), *ref_);
    emit changed();
}

QVariantMap ComposerModel::lineLimits(bool expanded, const QVariant& room, double height,
                                      double lineHeight) const {
    const Composer::LineLimits limits =
        Composer::lineLimits(expanded, reportedRoom(room), height, lineHeight);
    return {{"minimum", limits.minimum}, {"maximum", limits.maximum}};
}

QVariant ComposerModel::editorRoom(const QVariant& room, double plansGiveWay) const {
    const std::optional<double> given = Composer::editorRoom(reportedRoom(room), plansGiveWay);
    return given ? QVariant(*given) : QVariant();
}

bool ComposerModel::tab() {
    std::vector<AgentCommand> list = offered();
    if (list.empty())
        return false;
    pick(static_cast<int>(Composer::highlighted(list.size(), highlight_)));
    return true;
}

bool ComposerModel::backTab() {
    if (!ref_ || !owner_.fleet().agent(*ref_))
        return false;
    owner_.fleet().cycleMode(*ref_); // with its cue, as from every other road
    return true;
}

bool ComposerModel::arrow(int step) {
    std::vector<AgentCommand> list = offered();
    if (!list.empty()) {
        highlight_ = Composer::movedHighlight(list.size(), highlight_, step);
        emit changed();
        return true;
    }
    if (step >= 0 || !ref_ || !owner_.drafts().text(*ref_).empty())
        return false;
    // The pane's messages not yet delivered; the conversation is not held by the app yet.
    std::vector<std::string> queued;
    const auto& pending = owner_.fleet().pendingMessages();
    if (auto found = pending.find(*ref_); found != pending.end())
        for (const PendingMessage& message : found->second)
            if (message.status != CommandReply::Status::done)
                queued.push_back(message.text);
    // Else the last thing the user said in the pane's conversation, as the app holds it.
    std::optional<std::string> lastUser;
    if (const Conversations::Box* box = owner_.fleet().conversations.find(*ref_); box && box->log)
        for (auto entry = box->log->entries.rbegin(); entry != box->log->entries.rend(); ++entry)
            if (entry->role == EntryRole::user) {
                lastUser = entry->text;
                break;
            }
    std::optional<std::string> recalled = Composer::recall(queued, lastUser);
    if (!recalled)
        return false;
    setText(QtText::text(*recalled));
    return true;
}

bool ComposerModel::escape() {
    if (offered().empty() || !ref_)
        return false;
    dismissed_ = owner_.drafts().text(*ref_);
    emit changed();
    return true;
}

void ComposerModel::controlC() {
    if (ref_)
        owner_.fleet().controlC(*ref_);
}

void ComposerModel::submit() {
    if (!ref_)
        return;
    std::optional<Draft> draft = owner_.drafts().get(*ref_);
    if (!draft || draft->isEmpty())
        return;
    // The fleet's message road takes the draft from the store, shows it as a pending message,
    // uploads its files and types it (or answers the pane's open item); a failure gives the draft
    // back with the reason under the composer.
    attachProblem_.clear();
    MessagesController(owner_.fleet()).sendMessage(*ref_, SendMode::steerNow);
    emit changed();
    emit submitted();
}

void ComposerModel::pick(int index) {
    std::vector<AgentCommand> list = offered();
    if (index < 0 || index >= static_cast<int>(list.size()))
        return;
    setText(QtText::text(Composer::picked(list[static_cast<std::size_t>(index)])));
}

void ComposerModel::toggleExpanded() {
    expanded_ = !expanded_;
    ++focusRequest_;
    emit changed();
}

void ComposerModel::stage(const AgentRef& ref, std::vector<Attachment> added,
                          std::vector<std::string> refused) {
    std::vector<Attachment> current = owner_.drafts().attachments(ref);
    Composer::Staging staging = Composer::stage(current, added, refused);
    attachProblem_ = staging.problem ? QtText::text(*staging.problem) : QString();
    if (staging.attachments)
        owner_.drafts().set(ref, Draft{owner_.drafts().text(ref), *staging.attachments});
    else
        FileStaging::discard({added, {}});
    emit changed();
}

FileStaging& ComposerModel::staging() {
    if (!staging_)
        staging_ = std::make_unique<FileStaging>(owner_.fleet().mainQueue());
    return *staging_;
}

void ComposerModel::readInBackground(std::vector<std::string> paths, bool reportRefused) {
    // The pane chosen for is the one staged into, whichever the composer shows by then; the
    // draft is read when the copies are made, so what was added meanwhile counts.
    const AgentRef ref = *ref_;
    staging().read(std::move(paths), Attachment::folder(),
                   [this, ref, reportRefused](FileStaging::Batch batch) {
                       stage(ref, std::move(batch.made),
                             reportRefused ? std::move(batch.refused) : std::vector<std::string>{});
                   });
}

void ComposerModel::pictureInBackground(const QByteArray& bytes) {
    const AgentRef ref = *ref_;
    staging().image(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    Attachment::folder(), [this, ref](FileStaging::Batch batch) {
                        if (!batch.made.empty())
                            stage(ref, std::move(batch.made), {});
                    });
}

void ComposerModel::openLibrary() {
    owner_.fleet().prompts.libraryInsertTarget = ref_;
}

void ComposerModel::chooseFiles() {
    if (!ref_)
        return;
    // The files an agent is asked about are mostly in its own folder; the app's folder is
    // wherever the desktop started it. A remote agent's folder is on another computer, so the
    // dialog opens at home there, as it does when the local folder has gone.
    QString folder = QDir::homePath();
    const MachineState* machine = owner_.fleet().machine(ref_->machine);
    if (std::optional<PanexAgent> agent = owner_.fleet().agent(*ref_);
        agent && machine && machine->isLocal() && !agent->cwd.empty() &&
        QFileInfo(QtText::text(agent->cwd)).isDir())
        folder = QtText::text(agent->cwd);
    // Opened without a nested event loop, so the window keeps drawing and the agents keep
    // arriving while the user looks for the files; they go to the agent it was opened for, not to
    // one the composer moved to meanwhile.
    auto* dialog = new QFileDialog(nullptr, "Attach Files", folder);
    dialog->setObjectName("attach-files-dialog");
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    const AgentRef ref = *ref_;
    QPointer<ComposerModel> self(this);
    // The dialog drawn by Qt itself tells its choice only as paths (the URL signals come from
    // the desktop's own dialog).
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [self, ref](const QStringList& files) {
                         QList<QUrl> urls;
                         for (const QString& file : files)
                             urls << QUrl::fromLocalFile(file);
                         if (self && !urls.isEmpty() && self->ref_ == ref)
                             self->attachFiles(urls);
                     });
    dialog->open();
}

void ComposerModel::attachFiles(const QList<QUrl>& urls) {
    if (!ref_)
        return;
    if (std::optional<std::string> problem = Composer::countProblem(
            owner_.drafts().attachments(*ref_).size(), static_cast<std::size_t>(urls.size()))) {
        attachProblem_ = QtText::text(*problem);
        emit changed();
        return;
    }
    attachProblem_.clear();
    emit changed();
    std::vector<std::string> paths;
    for (const QUrl& url : urls)
        paths.push_back(url.toLocalFile().toStdString());
    readInBackground(std::move(paths), true);
}

namespace {

/// The local files among `urls`, as paths.
std::vector<std::string> localFiles(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

std::vector<std::string> formatsOf(const QStringList& formats) {
    std::vector<std::string> out;
    for (const QString& format : formats)
        out.push_back(format.toStdString());
    return out;
}

} // namespace

bool ComposerModel::takeFiles(const std::vector<std::string>& paths) {
    if (!std::any_of(paths.begin(), paths.end(), FileStaging::attachable))
        return false;
    readInBackground(paths, false);
    return true;
}

bool ComposerModel::pasteAttachments() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !ref_)
        return false;
    const std::vector<std::string> files = localFiles(mime->urls());
    if (!files.empty())
        return takeFiles(files);
    if (std::optional<std::string> kind =
            Composer::pictureOffered(formatsOf(mime->formats()), false)) {
        pictureInBackground(mime->data(QtText::text(*kind)));
        return true;
    }
    if (!mime->hasFormat("text/plain") && mime->hasImage()) {
        // Some clipboards hand over only a decoded picture.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(mime->imageData()).save(&buffer, "PNG");
        pictureInBackground(bytes);
        return true;
    }
    return false;
}

QString ComposerModel::dropKind(const QList<QUrl>& urls, const QStringList& formats) const {
    if (!ref_)
        return {};
    if (!localFiles(urls).empty())
        return QStringLiteral("files");
    const std::optional<std::string> kind = Composer::pictureOffered(formatsOf(formats), false);
    return kind ? QtText::text(*kind) : QString();
}

bool ComposerModel::dropFiles(const QList<QUrl>& urls) {
    return ref_ && takeFiles(localFiles(urls));
}

void ComposerModel::dropPicture(const QByteArray& bytes) {
    if (ref_ && !bytes.isEmpty())
        pictureInBackground(bytes);
}

void ComposerModel::removeAttachment(const QString& id) {
    if (!ref_)
        return;
    std::optional<Draft> draft = owner_.drafts().get(*ref_);
    if (!draft)
        return;
    std::erase_if(draft->attachments,
                  [&](const Attachment& attachment) { return attachment.id == id.toStdString(); });
    owner_.drafts().set(*ref_, draft);
    emit changed();
}

void ComposerModel::insertParagraph(const QString& value) {
    if (!ref_)
        return;
    setText(QtText::text(
        Library::appendingParagraph(value.toStdString(), owner_.drafts().text(*ref_))));
    ++focusRequest_;
    emit changed();
}

} // namespace tolvan

#include "moc_ComposerModel.cpp"
