/*
 * Turns the fleet's palette state into rows, maps and signals that QML can bind to, and passes the
 * sheet's key presses and edits back down. The fleet owns whether the palette is open and which
 * form is up; setters such as setOpen and back write there, and fleetChanged does the following
 * up. There the CommandPalette is created or retired, callbacks are hooked onto the open session,
 * and the list is told when it appears or disappears. Both redraw and the session callbacks go
 * through showCommand, which publishes the form's fields and decides whether an answer is new.
 */
#include "app/palette/ui/PaletteModel.hpp"

#include "app/agents/AgentsController.hpp"
#include "app/palette/CommandPalette.hpp"
#include "app/palette/NewTaskSession.hpp"
#include "app/palette/PaletteController.hpp"
#include "app/palette/PanexCommandSession.hpp"

#include <QPointer>

namespace tolvan {

PaletteModel::PaletteModel(WindowContext& owner, QObject* parent)
    : QObject(parent), owner_(owner),
      rows_(new RowsModel({"id", "title", "subtitle", "symbol", "agentKind", "icon", "command"},
                          this)),
      commandFields_(new RowsModel({"name", "label", "needed", "control", "value", "placeholder",
                                    "note", "entries", "entry", "on"},
                                   this)) {
    // Keying the rows by name lets an edited field update its own row, so the control being typed
    // into keeps the focus.
    commandFields_->setKeys({"name"});
}

// Defined here because the header only forward-declares CommandPalette, and destroying the
// unique_ptr members needs the complete type.
PaletteModel::~PaletteModel() = default;

bool PaletteModel::open() const {
    return owner_.fleet().paletteOpen();
}

// Only the fleet's flag is written. The CommandPalette itself is made or retired when fleetChanged
// receives paletteOpen, so opening by any other route takes the same path.
void PaletteModel::setOpen(bool open) {
    owner_.fleet().setPaletteOpen(open);
}

QString PaletteModel::face() const {
    // The command form is tested first, so it wins if a new-task form is held as well.
    if (PaletteController::paletteCommand(owner_.fleet()))
        return "command";
    return PaletteController::newTaskCommand(owner_.fleet()) ? "newTask" : "list";
}

QString PaletteModel::query() const {
    return palette_ ? QString::fromStdString(palette_->query()) : QString();
}

void PaletteModel::setQuery(const QString& query) {
    // Equal text stops here, so a text field that writes back the query it has just been given
    // does not set off another redraw and another changed signal.
    if (!palette_ || query.toStdString() == palette_->query())
        return;
    palette_->setQuery(query.toStdString());
    redraw();
}

int PaletteModel::selection() const {
    return palette_ ? static_cast<int>(palette_->selection()) : 0;
}

QVariantMap PaletteModel::command() const {
    const std::shared_ptr<PanexCommandSession>& session =
        PaletteController::paletteCommand(owner_.fleet());
    // No form gives an empty map, so the view must cope with absent keys and not just with empty
    // strings.
    if (!session)
        return {};
    const PanexCommandFormFace face = PanexCommandFormFace::of(*session);
    QVariantMap out{{"title", QString::fromStdString(face.title)},
                    {"subtitle", QString::fromStdString(face.subtitle)},
                    {"method", QString::fromStdString(session->request().spec.method)},
                    {"machine", QString::fromStdString(session->request().machine)},
                    {"runLabel", QString::fromStdString(face.runLabel)},
                    {"runDestructive", face.runDestructive},
                    {"running", face.running},
                    {"confirming", face.confirmNote.has_value()},
                    {"confirmNote", QString::fromStdString(face.confirmNote.value_or(""))},
                    {"nothingToFill", face.nothingToFill},
                    {"answer", QString()},
                    {"refused", QString()}};
    // Both keys start as empty strings and at most one is filled: a done answer goes to "answer",
    // any other kind to "refused". A form with no answer yet leaves both empty.
    if (face.answer)
        out.insert(face.answer->kind == FormAnswer::Kind::done ? "answer" : "refused",
                   QString::fromStdString(face.answer->text));
    return out;
}

void PaletteModel::showCommand() {
    const std::shared_ptr<PanexCommandSession>& session =
        PaletteController::paletteCommand(owner_.fleet());
    // Forms are told apart by address alone; shownCommand_ is compared but never dereferenced, so
    // it may go on holding the address of a form that has been dropped.
    if (session.get() != shownCommand_) {
        // Another form: its rows are new, and an answer it already holds is not scrolled to.
        shownCommand_ = session.get();
        answerFollow_.reset();
        // Cleared before the new form's rows go in, because fields are keyed by name: a field with
        // the same name in the previous form would otherwise pass its row on to this one. With no
        // session, the list simply stays empty.
        commandFields_->setRows({});
        if (session)
            answerFollow_.changedToValue(session->answer());
    }
    if (!session)
        return;
    std::vector<QVariantMap> rows;
    for (const PanexFieldRow& row : PanexCommandFormFace::of(*session).rows) {
        QVariantList entries;
        for (const auto& [text, value] : row.entries)
            entries.push_back(QVariantMap{{"text", QString::fromStdString(text)},
                                          {"value", QString::fromStdString(value)}});
        rows.push_back(QVariantMap{{"name", QString::fromStdString(row.name)},
                                   {"label", QString::fromStdString(row.label)},
                                   {"needed", row.needed},
                                   {"control", QString::fromStdString(row.control)},
                                   {"value", QString::fromStdString(row.value)},
                                   {"placeholder", QString::fromStdString(row.placeholder)},
                                   {"note", QString::fromStdString(row.note)},
                                   {"entries", entries},
                                   {"entry", row.entry},
                                   {"on", row.on}});
    }
    commandFields_->setRows(std::move(rows));
    // Comes after setRows, so the fields are already current when the view scrolls. The follow was
    // primed above with any answer the form arrived with, so only a later one is signalled.
    if (answerFollow_.changedToValue(session->answer()))
        emit answerArrived();
}

QVariantMap PaletteModel::newTask() const {
    const std::shared_ptr<NewTaskSession>& session =
        PaletteController::newTaskCommand(owner_.fleet());
    if (!session)
        return {};
    QVariantList kinds;
    for (const std::string& kind : session->agentKinds())
        kinds.push_back(QVariantMap{
            {"name", QString::fromStdString(kind)},
            {"label", QString::fromStdString(AgentsController::agentKindDisplayName(kind))}});
    QVariantMap out{{"machine", QString::fromStdString(session->machine())},
                    {"branch", QString::fromStdString(session->branch())},
                    {"kind", QString::fromStdString(session->kind())},
                    {"kinds", kinds},
                    {"prompt", QString::fromStdString(session->prompt())},
                    {"running", session->running()},
                    {"step", QString::fromStdString(session->step().value_or(""))},
                    {"answer", QString()},
                    {"refused", QString()}};
    if (const auto& answer = session->answer())
        out.insert(answer->kind == NewTaskSession::Answer::Kind::done ? "answer" : "refused",
                   QString::fromStdString(answer->text));
    return out;
}

// The steps run in a fixed order: hook the callbacks onto a newly opened form, then make or retire
// the palette, then tell the list whether it shows, and redraw last. The later steps read palette_
// and listShown_ as the earlier ones left them.
void PaletteModel::fleetChanged(FleetProperty property) {
    Fleet& fleet = owner_.fleet();
    // An open form's run answers later; the sheet redraws when it does.
    // The open form redraws whenever its session changes: its answer arrived, or the control
    // socket filled a field or ran it.
    if (property == FleetProperty::paletteCommand && PaletteController::paletteCommand(fleet))
        PaletteController::paletteCommand(fleet)->changed = [self = QPointer<PaletteModel>(this)] {
            // A run keeps its session alive until the outcome arrives, which may be after this
            // model is destroyed; the QPointer is null by then and the call does nothing.
            if (self) {
                self->showCommand();
                emit self->changed();
            }
        };
    if (property == FleetProperty::newTaskCommand) {
        // Another session: an answer it already holds is not scrolled to.
        const std::shared_ptr<NewTaskSession>& session = PaletteController::newTaskCommand(fleet);
        // Primed with the answer the session already holds, in the same way showCommand treats a
        // command form.
        taskAnswerFollow_.reset();
        if (session) {
            taskAnswerFollow_.changedToValue(session->answer());
            // The callback is stored inside the session, so it holds the session weakly; a
            // shared_ptr here would make the session own itself and never be freed.
            session->changed = [self = QPointer<PaletteModel>(this),
                                weak = std::weak_ptr<NewTaskSession>(session)] {
                if (!self)
                    return;
                emit self->changed();
                // A session that has been replaced may still report. Only the one now open may
                // touch taskAnswerFollow_, or an old task's late answer would scroll the new form.
                if (auto shown = weak.lock();
                    shown && shown == PaletteController::newTaskCommand(self->owner_.fleet()) &&
                    self->taskAnswerFollow_.changedToValue(shown->answer()))
                    emit self->taskAnswerArrived();
            };
        }
    }
    if (property == FleetProperty::paletteOpen) {
        // Testing palette_ along with the flag makes a repeated notification harmless to the query
        // and selection: an open palette is kept and a closed one is not retired twice.
        if (fleet.paletteOpen() && !palette_) {
            // Each opening starts afresh: empty query, first row, nothing loaded.
            retired_.reset();
            palette_ = std::make_unique<CommandPalette>(fleet);
            palette_->loaded = [this] { redraw(); };
            listShown_ = false;
        } else if (!fleet.paletteOpen() && palette_) {
            // The palette may be closing itself from inside one of its own calls (a chosen entry,
            // Escape): it is dropped at the next opening, not under its own feet.
            retired_ = std::move(palette_);
            listShown_ = false;
            rows_->setRows({});
            // The command form closes with the palette. palette_ is already null here, so a
            // notification raised by this call ends in the branch below that only refreshes the
            // form.
            PaletteController(fleet).setPaletteCommand(nullptr);
        }
        emit openChanged();
    }
    if (!palette_) {
        // With no palette there is no list to rebuild, but the fields must still follow the form,
        // above all to empty once it is gone.
        showCommand();
        return;
    }
    bool listFace =
        !PaletteController::paletteCommand(fleet) && !PaletteController::newTaskCommand(fleet);
    // listShown_ remembers what the palette was last told, so it hears of each switch once.
    // Opening on the list calls listShown, opening a form calls listHidden, and going back calls
    // listShown again; notifications in between change nothing.
    if (listFace && !listShown_) {
        listShown_ = true;
        palette_->listShown();
    } else if (!listFace && listShown_) {
        listShown_ = false;
        palette_->listHidden();
    }
    redraw();
}

// The form is refreshed even with the palette closed, while the entries and the changed signal
// need an open one.
void PaletteModel::redraw() {
    showCommand();
    if (!palette_)
        return;
    std::vector<QVariantMap> rows;
    for (const PaletteItem& item : palette_->refresh())
        rows.push_back(QVariantMap{
            {"id", QString::fromStdString(item.id)},
            {"title", QString::fromStdString(item.title)},
            {"subtitle", QString::fromStdString(item.subtitle)},
            {"symbol", QString::fromStdString(item.symbol)},
            {"agentKind", item.agentKind
                              ? QString::fromStdString(std::string(rawValue(*item.agentKind)))
                              : QString()},
            {"icon", QString::fromStdString(iconSymbol(item))},
            {"command", item.panexCommand.has_value()}});
    rows_->setRows(std::move(rows));
    emit changed();
}

// The result says whether a palette was there to take the key, not whether the selection moved.
bool PaletteModel::down() {
    if (!palette_)
        return false;
    palette_->down();
    emit changed();
    return true;
}

bool PaletteModel::up() {
    if (!palette_)
        return false;
    palette_->up();
    emit changed();
    return true;
}

void PaletteModel::submit() {
    if (palette_)
        palette_->submit();
}

void PaletteModel::click(int row) {
    if (palette_)
        palette_->click(row);
}

bool PaletteModel::escape() {
    return palette_ ? palette_->escape() : false;
}

// The session's own callback may already have redrawn by the time set returns. Repeating it here
// does not announce an answer twice, because answerFollow_ has already taken that answer in.
void PaletteModel::setField(const QString& name, const QString& value) {
    if (const auto& session = PaletteController::paletteCommand(owner_.fleet())) {
        session->set(name.toStdString(), value.toStdString());
        showCommand();
        emit changed();
    }
}

// submit returns at once, so this redraw shows a refusal, an armed confirmation or the running
// state. The outcome of a run comes later, through the callback installed in fleetChanged. A
// command that needs confirming therefore takes two presses: the first arms it, the second runs
// it.
void PaletteModel::runCommand() {
    if (const auto& session = PaletteController::paletteCommand(owner_.fleet())) {
        session->submit(owner_.fleet());
        showCommand();
        emit changed();
    }
}

// Drops the form but leaves the palette open, so face moves on to whichever of the remaining faces
// applies.
void PaletteModel::back() {
    PaletteController(owner_.fleet()).setPaletteCommand(nullptr);
}

} // namespace tolvan

namespace tolvan {

// Names other than these three are ignored. Unlike setField, nothing is emitted here: the view
// hears of changes through the callback that fleetChanged put on the session.
void PaletteModel::setTaskField(const QString& name, const QString& value) {
    const std::shared_ptr<NewTaskSession>& session =
        PaletteController::newTaskCommand(owner_.fleet());
    if (!session)
        return;
    if (name == "branch")
        session->setBranch(value.toStdString());
    else if (name == "kind")
        session->setKind(value.toStdString());
    else if (name == "prompt")
        session->setPrompt(value.toStdString());
}

void PaletteModel::startTask() {
    if (const std::shared_ptr<NewTaskSession>& session =
            PaletteController::newTaskCommand(owner_.fleet()))
        session->submit(owner_.fleet());
}

void PaletteModel::taskBack() {
    PaletteController(owner_.fleet()).setNewTaskCommand(nullptr);
}

} // namespace tolvan

#include "moc_PaletteModel.cpp"
