/*
 * Keeps a filtered copy of the saved items and publishes it as rows for QML. Actions take a row
 * number and look it up in that copy, so a number is good only until the next refresh. Saving and
 * removing go through the library controller and then refresh; opening a source and inserting a
 * prompt act on the fleet, and explain some refusals in the window's notice. The controller is
 * asked for at each use, since there may be none.
 */
#include "app/library/ui/LibraryModel.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/library/LibraryRules.hpp"
#include "core/library/SavedLibraryController.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace tolvan {

// LibraryModel ---------------------------------------------------------------------------------

LibraryModel::LibraryModel(WindowContext& owner, QObject* parent)
    : RowsModel({"rowID", "isPrompt", "title", "text", "sourceTitle", "itemID", "provenance",
                 "attachmentLines"},
                parent),
      owner_(owner) {}

// Rebuilds shown_ and the rows from it in the same order, one row per item, which is what lets the
// actions use a row number as an index into shown_. Without a library both end up empty.
void LibraryModel::refresh() {
    SavedLibraryController* library = owner_.library();
    shown_ = library ? Library::filtered(library->items(), query_.toStdString())
                     : std::vector<SavedLibraryItem>{};
    std::vector<QVariantMap> rows;
    for (const SavedLibraryItem& item : shown_) {
        // The keys must match the role names given to RowsModel in the constructor.
        QVariantMap row{{"rowID", QtText::text(Library::rowID(item))},
                        {"isPrompt", item.prompt() != nullptr},
                        {"itemID", QtText::text(item.id())}};
        if (const SavedLibraryPrompt* prompt = item.prompt()) {
            row["title"] = QtText::text(prompt->name);
            row["text"] = QtText::text(prompt->text);
            // Prompts have no provenance or attachments, but get empty values of the same types an
            // excerpt uses, so both kinds of row carry the same eight keys.
            row["sourceTitle"] = QString();
            row["provenance"] = QVariantList();
            row["attachmentLines"] = QStringList();
        } else if (const SavedLibraryExcerpt* excerpt = item.excerpt()) {
            row["title"] = QtText::text(excerpt->title);
            row["text"] = QtText::text(excerpt->text);
            row["sourceTitle"] = QtText::optionalText(excerpt->provenance.sourceTitle);
            QVariantList provenance;
            for (const auto& [label, value] : Library::provenanceLines(excerpt->provenance))
                provenance.push_back(
                    QVariantMap{{"label", QtText::text(label)}, {"value", QtText::text(value)}});
            row["provenance"] = provenance;
            QStringList attachments;
            for (const std::string& line : Library::attachmentLines(*excerpt))
                attachments.push_back(QtText::text(line));
            row["attachmentLines"] = attachments;
        }
        rows.push_back(std::move(row));
    }
    setRows(std::move(rows));
    // query, problem and emptyText all notify through this one signal, so a refresh makes QML read
    // the three again even if the rows came out the same.
    emit changed();
}

void LibraryModel::setQuery(const QString& value) {
    // Writing the same text back, as a bound search field may do, neither rebuilds the rows nor
    // emits the signal again.
    if (value == query_)
        return;
    query_ = value;
    refresh();
}

QString LibraryModel::problem() const {
    return owner_.library() ? QtText::optionalText(owner_.library()->problem()).toString()
                            : QString();
}

QString LibraryModel::emptyText() const {
    return QtText::text(Library::emptyDescription(query_.toStdString()));
}

bool LibraryModel::canSave(const QString& name, const QString& body, bool saving) const {
    return Library::canSave(name.toStdString(), body.toStdString(), saving);
}

bool LibraryModel::save(const QString& id, const QString& name, const QString& body) {
    SavedLibraryController* library = owner_.library();
    if (!library)
        return false;
    bool saved = id.isEmpty() ? library->createPrompt(name.toStdString(), body.toStdString())
                              : library->updatePrompt(id.toStdString(), name.toStdString(),
                                                      body.toStdString());
    // Refreshes after a failure too, so that the view reads the controller's problem text again.
    refresh();
    return saved;
}

void LibraryModel::remove(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()) || !owner_.library())
        return;
    // The item is handed over before refresh() replaces shown_, which holds it.
    owner_.library()->remove(shown_[static_cast<std::size_t>(row)]);
    refresh();
}

void LibraryModel::copy(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return;
    const SavedLibraryItem& item = shown_[static_cast<std::size_t>(row)];
    // Relies on an item that is not a prompt being an excerpt.
    const std::string& body = item.prompt() ? item.prompt()->text : item.excerpt()->text;
    QGuiApplication::clipboard()->setText(QtText::text(body));
}

bool LibraryModel::openSource(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return false;
    const SavedLibraryExcerpt* excerpt = shown_[static_cast<std::size_t>(row)].excerpt();
    if (!excerpt)
        return false;
    const SavedLibraryProvenance& source = excerpt->provenance;
    std::optional<PanexAgent> agent;
    // Looked up only when both halves of the pane's address exist. Otherwise agent stays empty,
    // and openSourceProblem reports the missing source before it considers the agent.
    if (source.machine && source.paneID)
        agent = owner_.fleet().agent({*source.machine, *source.paneID});
    if (std::optional<std::string> problem = Library::openSourceProblem(*excerpt, agent)) {
        owner_.setNotice(QtText::text(*problem));
        return false;
    }
    // No problem means that machine and paneID were both present, so they can be dereferenced
    // here.
    owner_.fleet().open({*source.machine, *source.paneID});
    return true;
}

bool LibraryModel::insert(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return false;
    // Only prompts can be inserted; an excerpt's row returns false without a notice.
    const SavedLibraryPrompt* prompt = shown_[static_cast<std::size_t>(row)].prompt();
    if (!prompt)
        return false;
    // Opened from a composer, the library inserts into that composer, whatever is selected.
    Fleet& fleet = owner_.fleet();
    // Taken as a copy, so the target stays the same for all the steps below even if
    // libraryInsertTarget is reset meanwhile.
    const std::optional<AgentRef> target = fleet.prompts.libraryInsertTarget
                                               ? fleet.prompts.libraryInsertTarget
                                               : fleet.selectedAgent();
    if (!target) {
        owner_.setNotice(QtText::text(Library::noAgentNotice()));
        return false;
    }
    // A composer of the pane on screen takes the text at its caret; else it joins the draft.
    if (!ComposerRegistry::insert(fleet.prompts.composerInsertions, *target, prompt->text))
        fleet.prompts.editDraft(
            *target, Library::appendingParagraph(prompt->text, owner_.drafts().text(*target)));
    // When the text went into the stored draft, a composer showing that pane has to read it again
    // to display it.
    owner_.refreshComposer();
    // The pane's message box takes the keyboard, so the user can go on writing and send.
    fleet.requestInput(*target);
    return true;
}

// Without this reset, a later insert would still go to the composer that once opened the library
// instead of the selected agent.
void LibraryModel::sheetClosed() {
    owner_.fleet().prompts.libraryInsertTarget.reset();
}

} // namespace tolvan

#include "moc_LibraryModel.cpp"
