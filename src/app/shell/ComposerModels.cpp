/*
 * Feeds the message composer and the saved library list to the Qt views. ComposerModel follows the
 * pane in ref_, which refresh() takes from the fleet's selection. Its getters read drafts,
 * commands and errors afresh from the fleet and the draft store, and the changed() signal tells
 * views to ask again. Typed, picked and recalled text all pass through setText() to the fleet,
 * while files and pasted pictures meet in stage(). LibraryModel keeps the filtered items in
 * shown_, and its row actions index into that list, so refresh() has to run after the library or
 * the query changes. Its insert() hands a prompt to the composer registered for the selected pane,
 * or else appends it to that pane's draft.
 */
#include "app/shell/WindowModels.hpp"

#include "app/views/ComposerRules.hpp"
#include "app/views/LibraryRules.hpp"
#include "core/library/SavedLibraryController.hpp"
#include "core/plugins/claude/SlashCommands.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace tolvan {

namespace ComposerModelsParts {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// An absent value becomes an empty string inside the variant, not an invalid variant, so a caller
// can use toString() or show the role without a separate case.
QVariant optionalText(const std::optional<std::string>& s) {
    return s ? QVariant(text(*s)) : QVariant(QString());
}

} // namespace ComposerModelsParts

// ComposerModel --------------------------------------------------------------------------------

ComposerModel::ComposerModel(WindowModels& owner, QObject* parent)
    : QObject(parent), owner_(owner), insertion_(std::make_shared<ComposerInsertionController>()) {
    // The callback holds a plain pointer to this model, while insertion_ is shared with the
    // fleet's registry and may outlive it. The destructor therefore has to clear the callback.
    insertion_->insertText = [this](const std::string& text) {
        emit insertRequested(ComposerModelsParts::text(text));
    };
}

ComposerModel::~ComposerModel() {
    // Cleared first, so that a holder of the shared controller no longer has a callback pointing
    // at the destroyed model.
    insertion_->insertText = nullptr;
    if (ref_)
        ComposerRegistry::leave(owner_.fleet().composerInsertions, *ref_, insertion_);
}

void ComposerModel::refresh() {
    std::optional<AgentRef> ref = owner_.fleet().selectedAgent();
    // A selected pane whose agent the fleet does not know counts as no pane, so the getters fall
    // back to their empty results.
    if (ref && !owner_.fleet().agent(*ref))
        ref.reset();
    // The two can differ because the selection moved or because the agent vanished while still
    // selected. In the second case selectedAgent() still equals ref_, so the exact prompt editor
    // is not finished. A refresh on the same pane skips this block and keeps the highlight and the
    // registration.
    if (ref != ref_) {
        // The selection leaving a pane hands its open exact prompt editor the draft as its final
        // text.
        if (ref_ && owner_.fleet().selectedAgent() != ref_ &&
            owner_.fleet().exactPromptEditors.contains(*ref_))
            owner_.fleet().finishExactPrompt(*ref_);
        // Needs both the old and the new pane, so it has to run before ref_ is overwritten.
        ComposerRegistry::move(owner_.fleet().composerInsertions, ref_, ref, insertion_);
        ref_ = ref;
        highlight_ = 0;
        // Until the fleet's command cache has an entry for this pane, offered() falls back to the
        // built-in commands of the agent's kind.
        if (ref_)
            owner_.fleet().loadCommands(*ref_);
    }
    // Sent even when the pane stayed the same, since the draft, the commands or an error may have
    // changed in the fleet, and this model keeps no copy to compare with.
    emit changed();
}

void ComposerModel::requestFocus() {
    // A counter and not a flag: two requests in a row give two different values, for example 4 and
    // then 5, so the second one is still seen as a change.
    ++focusRequest_;
    emit changed();
}

void ComposerModel::inputRequested() {
    // Brings ref_ up to the current selection first; otherwise the request would be compared with
    // the pane shown before.
    refresh();
    // Only the request itself takes the keyboard: the fleet keeps its last request, and a
    // refresh for anything else (a search keystroke in the sidebar) must not take it again.
    if (ref_ && owner_.fleet().inputRequest() == ref_) {
        ++focusRequest_;
        emit changed();
    }
}

QString ComposerModel::pane() const {
    return ref_ ? ComposerModelsParts::text(ref_->pane) : QString();
}

QString ComposerModel::text() const {
    return ref_ ? ComposerModelsParts::text(owner_.drafts().text(*ref_)) : QString();
}

void ComposerModel::setText(const QString& value) {
    if (!ref_)
        return;
    std::string next = value.toStdString();
    // Unchanged text neither reaches the fleet nor emits changed(), so a view that writes back the
    // text it was just given does not start a loop.
    if (next == owner_.drafts().text(*ref_))
        return;
    // Through the fleet, which also carries the edit into the agent's own prompt line (or its
    // open exact prompt editor) where the prompt mirror follows the pane.
    owner_.fleet().editDraft(*ref_, next);
    // The edit can change which commands are offered, so an old position would point at an
    // unrelated entry.
    highlight_ = 0;
    emit changed();
}

QString ComposerModel::placeholder() const {
    if (!ref_)
        return {};
    std::optional<PanexAgent> agent = owner_.fleet().agent(*ref_);
    // Falls back to the pane's own identifier when the fleet no longer knows the agent.
    return "Message " + ComposerModelsParts::text(agent ? agent->title() : ref_->pane);
}

// Builds the command list for the current draft from scratch. suggestions(), highlight(), tab(),
// arrow(), escape() and pick() all go through it, so an index means the same entry to each of them
// as long as the draft, the dismissal and the cache stand still. A cached list wins even when it
// is empty; the built-ins serve only a pane without a cache entry.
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
        out.push_back(QVariantMap{{"name", ComposerModelsParts::text(command.name)},
                                  {"description", ComposerModelsParts::text(command.description)},
                                  {"source", command.source == "built-in"
                                                 ? QString()
                                                 : ComposerModelsParts::text(command.source)}});
    return out;
}

// highlight_ is passed through Composer together with the present list size, because the list can
// change length without highlight_ being touched, for instance when the command cache is filled.
int ComposerModel::highlight() const {
    return static_cast<int>(Composer::highlighted(offered().size(), highlight_));
}

// Only an image with a local path gets a source URL; other attachments carry an empty one and are
// told apart by isImage.
QVariantList ComposerModel::attachments() const {
    QVariantList out;
    if (!ref_)
        return out;
    for (const Attachment& attachment : owner_.drafts().attachments(*ref_))
        out.push_back(QVariantMap{
            {"id", ComposerModelsParts::text(attachment.id)},
            {"name", ComposerModelsParts::text(attachment.name)},
            {"isImage", attachment.isImage},
            {"source", attachment.isImage && attachment.localPath
                           ? QUrl::fromLocalFile(ComposerModelsParts::text(*attachment.localPath))
                           : QUrl()}});
    return out;
}

QString ComposerModel::messageError() const {
    if (!ref_)
        return {};
    const auto& errors = owner_.fleet().messageErrors();
    auto found = errors.find(*ref_);
    return found == errors.end() ? QString() : ComposerModelsParts::text(found->second);
}

// Without a pane the map holds only kind and enabled. An empty kind also stands for a pane whose
// button is neither save nor edit.
QVariantMap ComposerModel::exactButton() const {
    if (!ref_)
        return {{"kind", QString()}, {"enabled", false}};
    ExactPromptButton face = ExactPromptButton::of(owner_.fleet(), *ref_);
    const char* kind = face.kind == ExactPromptButton::Kind::save   ? "save"
                       : face.kind == ExactPromptButton::Kind::edit ? "edit"
                                                                    : "";
    return {{"kind", QString(kind)},
            {"enabled", face.enabled},
            {"title", ComposerModelsParts::text(face.title)},
            {"identifier", ComposerModelsParts::text(face.identifier)}};
}

void ComposerModel::pressExact() {
    if (!ref_)
        return;
    // The button's state is worked out again at the press, not taken from what the view last drew,
    // because the fleet may have moved on since. Edit also requires enabled; save does not ask for
    // it.
    ExactPromptButton face = ExactPromptButton::of(owner_.fleet(), *ref_);
    if (face.kind == ExactPromptButton::Kind::save)
        ExactPromptButton::finish(owner_.fleet(), *ref_);
    else if (face.kind == ExactPromptButton::Kind::edit && face.enabled)
        ExactPromptButton::begin(owner_.fleet(), *ref_);
    emit changed();
}

// Only expanded_ varies among the arguments here and in maxLines(), so both limits change through
// toggleExpanded() alone.
int ComposerModel::minLines() const {
    return static_cast<int>(Composer::lineLimits(expanded_, std::nullopt, 0, 0).minimum);
}

int ComposerModel::maxLines() const {
    return static_cast<int>(Composer::lineLimits(expanded_, std::nullopt, 0, 0).maximum);
}

// Returns true when a command was picked, and false when nothing is offered, in which case the
// draft is untouched.
bool ComposerModel::tab() {
    std::vector<AgentCommand> list = offered();
    if (list.empty())
        return false;
    pick(static_cast<int>(Composer::highlighted(list.size(), highlight_)));
    return true;
}

bool ComposerModel::backTab() {
    // The key goes to the agent's pane, not to the draft, so it needs an agent the fleet still
    // knows.
    if (!ref_ || !owner_.fleet().agent(*ref_))
        return false;
    owner_.fleet().sendKeys(*ref_, {"shift+tab"});
    return true;
}

// An open command list takes the arrows first. Without one, only a negative step (up) in an empty
// draft does anything: it recalls a queued message. For example, step 1 with no list returns
// false, and so does step -1 once the draft holds text, so a recall never overwrites typing.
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
    // Messages already marked done are left out, and the rest keep the order in which the fleet
    // holds them.
    const auto& pending = owner_.fleet().pendingMessages();
    if (auto found = pending.find(*ref_); found != pending.end())
        for (const PendingMessage& message : found->second)
            if (message.status != CommandReply::Status::done)
                queued.push_back(message.text);
    std::optional<std::string> recalled = Composer::recall(queued, std::nullopt);
    if (!recalled)
        return false;
    // Goes through setText() so that the recalled text reaches the fleet like a typed edit.
    setText(ComposerModelsParts::text(*recalled));
    return true;
}

bool ComposerModel::escape() {
    if (offered().empty() || !ref_)
        return false;
    // Keeps the dismissed text itself and not a flag: offered() passes it along with the current
    // draft, so a dismissal can be told from a draft edited since. With the draft "/he",
    // dismissed_ becomes "/he".
    dismissed_ = owner_.drafts().text(*ref_);
    emit changed();
    return true;
}

void ComposerModel::controlC() {
    if (ref_)
        owner_.fleet().sendKeys(*ref_, {"ctrl+c"});
}

void ComposerModel::submit() {
    if (!ref_)
        return;
    std::optional<Draft> draft = owner_.drafts().get(*ref_);
    // With nothing to send, the method stops before clearing attachProblem_, so an earlier
    // attachment message stays visible.
    if (!draft || draft->isEmpty())
        return;
    // The fleet's message road takes the draft from the store, shows it as a pending message,
    // uploads its files and types it (or answers the pane's open item); a failure gives the draft
    // back with the reason under the composer.
    attachProblem_.clear();
    owner_.fleet().sendMessage(*ref_, SendMode::steerNow);
    emit changed();
}

void ComposerModel::pick(int index) {
    std::vector<AgentCommand> list = offered();
    // The index comes from the list the view drew, while the list here is computed anew and may be
    // shorter, hence the range check on both ends.
    if (index < 0 || index >= static_cast<int>(list.size()))
        return;
    setText(ComposerModelsParts::text(Composer::picked(list[static_cast<std::size_t>(index)])));
}

void ComposerModel::toggleExpanded() {
    expanded_ = !expanded_;
    ++focusRequest_;
    emit changed();
}

// The common end of attaching and pasting. The problem text and the new attachment list are
// handled independently, so one call can store files and still report a problem. A call without a
// problem clears the previous message.
void ComposerModel::stage(std::vector<Attachment> added, std::vector<std::string> refused) {
    if (!ref_)
        return;
    std::vector<Attachment> current = owner_.drafts().attachments(*ref_);
    Composer::Staging staging = Composer::stage(current, added, refused);
    attachProblem_ = staging.problem ? ComposerModelsParts::text(*staging.problem) : QString();
    // Setting a draft replaces it whole, so the current text is read back and stored along with
    // the new attachments.
    if (staging.attachments)
        owner_.drafts().set(*ref_, Draft{owner_.drafts().text(*ref_), *staging.attachments});
    emit changed();
}

void ComposerModel::chooseFiles() {
    if (!ref_)
        return;
    // The dialog runs its own event loop, so the pane can change while it is open. attachFiles()
    // tests ref_ again and attaches to whichever pane is current when the dialog closes.
    QList<QUrl> urls = QFileDialog::getOpenFileUrls(nullptr, "Attach Files");
    if (!urls.isEmpty())
        attachFiles(urls);
}

void ComposerModel::attachFiles(const QList<QUrl>& urls) {
    if (!ref_)
        return;
    // The count is checked before any file is read, and a problem turns down the whole batch. With
    // 3 files attached and 2 chosen, the check receives 3 and 2.
    if (std::optional<std::string> problem = Composer::countProblem(
            owner_.drafts().attachments(*ref_).size(), static_cast<std::size_t>(urls.size()))) {
        attachProblem_ = ComposerModelsParts::text(*problem);
        emit changed();
        return;
    }
    std::vector<Attachment> made;
    std::vector<std::string> refused;
    for (const QUrl& url : urls) {
        std::string path = url.toLocalFile().toStdString();
        // A file that cannot be turned into an attachment does not stop the others; its name goes
        // to stage(), which reports it.
        if (std::optional<Attachment> attachment = Attachment::fromContentsOf(path))
            made.push_back(std::move(*attachment));
        else
            refused.push_back(url.fileName().toStdString());
    }
    stage(std::move(made), std::move(refused));
}

// Tries local files, then encoded pictures, then a decoded picture, and returns true as soon as
// something was staged. False means that nothing was taken from the clipboard.
bool ComposerModel::pasteAttachments() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !ref_)
        return false;
    std::vector<Attachment> made;
    // Copied web links are not local files, so they leave the list empty and fall through to the
    // text test below.
    if (mime->hasUrls()) {
        QList<QUrl> files;
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile())
                files.push_back(url);
        if (!files.isEmpty()) {
            for (const QUrl& url : files)
                if (std::optional<Attachment> attachment =
                        Attachment::fromContentsOf(url.toLocalFile().toStdString()))
                    made.push_back(std::move(*attachment));
            if (made.empty())
                return false;
            stage(std::move(made), {});
            return true;
        }
    }
    // Has to come before the picture formats: applications that copy text often offer a rendered
    // picture of it too, and that would otherwise be attached in place of the text.
    if (mime->hasText())
        return false;
    // The first format that has data and is accepted wins, and its bytes are handed on as they
    // are. A format that is present but not accepted lets the loop go on to the next.
    for (const char* kind : {"image/png", "image/tiff", "image/jpeg", "image/heic"}) {
        QByteArray bytes = mime->data(kind);
        if (bytes.isEmpty())
            continue;
        // The length is passed explicitly because picture data contains zero bytes, at which a
        // plain C string would end.
        if (std::optional<Attachment> attachment = Attachment::fromImageData(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                std::nullopt)) {
            stage({std::move(*attachment)}, {});
            return true;
        }
    }
    if (mime->hasImage()) {
        // Some clipboards hand over only a decoded picture.
        QByteArray bytes;
        // The buffer writes straight into bytes, so the PNG data is there once save() returns.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(mime->imageData()).save(&buffer, "PNG");
        if (std::optional<Attachment> attachment = Attachment::fromImageData(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                std::nullopt)) {
            stage({std::move(*attachment)}, {});
            return true;
        }
    }
    return false;
}

void ComposerModel::removeAttachment(const QString& id) {
    if (!ref_)
        return;
    std::optional<Draft> draft = owner_.drafts().get(*ref_);
    if (!draft)
        return;
    // Works on a copy of the draft, which is then stored back whole, so the text is kept. An
    // unknown id removes nothing.
    std::erase_if(draft->attachments,
                  [&](const Attachment& attachment) { return attachment.id == id.toStdString(); });
    owner_.drafts().set(*ref_, draft);
    emit changed();
}

void ComposerModel::insertParagraph(const QString& value) {
    if (!ref_)
        return;
    setText(ComposerModelsParts::text(
        Library::appendingParagraph(value.toStdString(), owner_.drafts().text(*ref_))));
    // setText() has already announced the new text, if it changed; this second signal carries the
    // focus request, and goes out even when the text stayed the same.
    ++focusRequest_;
    emit changed();
}

// LibraryModel ---------------------------------------------------------------------------------

LibraryModel::LibraryModel(WindowModels& owner, QObject* parent)
    : RowsModel({"rowID", "isPrompt", "title", "text", "sourceTitle", "itemID", "provenance",
                 "attachmentLines"},
                parent),
      owner_(owner) {}

// Fills shown_ and the rows in one pass and in the same order, so a row number from the view is
// also an index into shown_. remove(), copy(), openSource() and insert() depend on that. Without a
// library both are empty.
void LibraryModel::refresh() {
    SavedLibraryController* library = owner_.library();
    shown_ = library ? Library::filtered(library->items(), query_.toStdString())
                     : std::vector<SavedLibraryItem>{};
    std::vector<QVariantMap> rows;
    for (const SavedLibraryItem& item : shown_) {
        QVariantMap row{{"rowID", ComposerModelsParts::text(Library::rowID(item))},
                        {"isPrompt", item.prompt() != nullptr},
                        {"itemID", ComposerModelsParts::text(item.id())}};
        // Prompts and excerpts fill the same roles, with empty values where a prompt has no source
        // or attachments, so a delegate can read every role on either kind of row.
        if (const SavedLibraryPrompt* prompt = item.prompt()) {
            row["title"] = ComposerModelsParts::text(prompt->name);
            row["text"] = ComposerModelsParts::text(prompt->text);
            row["sourceTitle"] = QString();
            row["provenance"] = QVariantList();
            row["attachmentLines"] = QStringList();
        } else if (const SavedLibraryExcerpt* excerpt = item.excerpt()) {
            row["title"] = ComposerModelsParts::text(excerpt->title);
            row["text"] = ComposerModelsParts::text(excerpt->text);
            row["sourceTitle"] = ComposerModelsParts::optionalText(excerpt->provenance.sourceTitle);
            QVariantList provenance;
            for (const auto& [label, value] : Library::provenanceLines(excerpt->provenance))
                provenance.push_back(QVariantMap{{"label", ComposerModelsParts::text(label)},
                                                 {"value", ComposerModelsParts::text(value)}});
            row["provenance"] = provenance;
            QStringList attachments;
            for (const std::string& line : Library::attachmentLines(*excerpt))
                attachments.push_back(ComposerModelsParts::text(line));
            row["attachmentLines"] = attachments;
        }
        rows.push_back(std::move(row));
    }
    setRows(std::move(rows));
    emit changed();
}

void LibraryModel::setQuery(const QString& value) {
    if (value == query_)
        return;
    query_ = value;
    refresh();
}

QString LibraryModel::problem() const {
    return owner_.library()
               ? ComposerModelsParts::optionalText(owner_.library()->problem()).toString()
               : QString();
}

QString LibraryModel::emptyText() const {
    return ComposerModelsParts::text(Library::emptyDescription(query_.toStdString()));
}

bool LibraryModel::canSave(const QString& name, const QString& body, bool saving) const {
    return Library::canSave(name.toStdString(), body.toStdString(), saving);
}

bool LibraryModel::save(const QString& id, const QString& name, const QString& body) {
    SavedLibraryController* library = owner_.library();
    if (!library)
        return false;
    // An empty id means a new prompt; any other id updates that existing prompt.
    bool saved = id.isEmpty() ? library->createPrompt(name.toStdString(), body.toStdString())
                              : library->updatePrompt(id.toStdString(), name.toStdString(),
                                                      body.toStdString());
    // Runs after a failed save too, because its changed() signal is what makes views read
    // problem() again.
    refresh();
    return saved;
}

void LibraryModel::remove(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()) || !owner_.library())
        return;
    // The row counts within the filtered list, not the whole library: if the query leaves 2 of 10
    // items, row 1 is the second of those two. The refresh must come after the call, since it
    // replaces shown_, which holds the item being passed.
    owner_.library()->remove(shown_[static_cast<std::size_t>(row)]);
    refresh();
}

void LibraryModel::copy(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return;
    const SavedLibraryItem& item = shown_[static_cast<std::size_t>(row)];
    const std::string& body = item.prompt() ? item.prompt()->text : item.excerpt()->text;
    QGuiApplication::clipboard()->setText(ComposerModelsParts::text(body));
}

bool LibraryModel::openSource(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return false;
    const SavedLibraryExcerpt* excerpt = shown_[static_cast<std::size_t>(row)].excerpt();
    if (!excerpt)
        return false;
    const SavedLibraryProvenance& source = excerpt->provenance;
    std::optional<PanexAgent> agent;
    // The agent is looked up only when the excerpt names both its machine and its pane; otherwise
    // it stays empty for the check below.
    if (source.machine && source.paneID)
        agent = owner_.fleet().agent({*source.machine, *source.paneID});
    // The dereferences at the end rely on this check reporting a problem whenever the machine or
    // the pane is missing.
    if (std::optional<std::string> problem = Library::openSourceProblem(*excerpt, agent)) {
        owner_.window().setNotice(ComposerModelsParts::text(*problem));
        return false;
    }
    owner_.fleet().open({*source.machine, *source.paneID});
    return true;
}

bool LibraryModel::insert(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return false;
    const SavedLibraryPrompt* prompt = shown_[static_cast<std::size_t>(row)].prompt();
    // Only prompts can be inserted; an excerpt returns false without a notice, whereas a missing
    // selection shows one.
    if (!prompt)
        return false;
    const std::optional<AgentRef>& selected = owner_.fleet().selectedAgent();
    if (!selected) {
        owner_.window().setNotice(ComposerModelsParts::text(Library::noAgentNotice()));
        return false;
    }
    // A composer of the pane on screen takes the text at its caret; else it joins the draft.
    if (!ComposerRegistry::insert(owner_.fleet().composerInsertions, *selected, prompt->text))
        owner_.fleet().editDraft(
            *selected, Library::appendingParagraph(prompt->text, owner_.drafts().text(*selected)));
    // The fallback edits the draft through the fleet and not through ComposerModel::setText(), so
    // the composer has to be told to read it again.
    owner_.composer().refresh();
    return true;
}

} // namespace tolvan
