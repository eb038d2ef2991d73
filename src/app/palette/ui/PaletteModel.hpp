#pragma once
// The command palette sheet's view-model: while the fleet's palette is open it holds one
// CommandPalette (its rules), publishes the visible entries as rows, and shows the multiplexer
// command form while the fleet holds one. Closing the palette drops its query and selection and
// the open form.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/FleetProperty.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/fleet/ui/WindowContext.hpp"
#include "app/palette/PanexCommandForm.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tolvan {

class CommandPalette;

class PaletteModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    /// "command", "newTask" or "list": the first that applies.
    Q_PROPERTY(QString face READ face NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int selection READ selection NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    /// The open command form: "title", "subtitle", "method", "machine", "runLabel",
    /// "runDestructive", "running", "confirming", "confirmNote", "nothingToFill", "answer",
    /// "refused".
    Q_PROPERTY(QVariantMap command READ command NOTIFY changed)
    /// The open command form's fields, one row each ("name", "label", "needed", "control",
    /// "value", "placeholder", "note", "entries" (each "text", "value"), "entry", "on"). Rows
    /// change in place as the user types, so the control being typed into keeps the focus.
    Q_PROPERTY(QObject* commandFields READ commandFields CONSTANT)
    /// The open new-task form: "machine", "branch", "kind", "kinds" (each "name", "label"),
    /// "prompt", "running", "step", "answer", "refused".
    Q_PROPERTY(QVariantMap newTask READ newTask NOTIFY changed)
public:
    PaletteModel(WindowContext& owner, QObject* parent);
    ~PaletteModel() override;

    bool open() const;
    void setOpen(bool open);
    QString face() const;
    QString query() const;
    void setQuery(const QString& query);
    int selection() const;
    QObject* rows() { return rows_; }
    QVariantMap command() const;
    QObject* commandFields() { return commandFields_; }
    QVariantMap newTask() const;
    /// The palette as it stands; nothing while it is closed.
    CommandPalette* palette() { return palette_.get(); }

    /// Follows the fleet: opens or drops the palette, switches faces, redraws the list.
    void fleetChanged(FleetProperty property);

    Q_INVOKABLE bool down();
    Q_INVOKABLE bool up();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void click(int row);
    Q_INVOKABLE bool escape();
    /// The command form's field edits, its run button and its back action.
    Q_INVOKABLE void setField(const QString& name, const QString& value);
    Q_INVOKABLE void runCommand();
    Q_INVOKABLE void back();
    /// The new-task form's edits ("branch", "kind", "prompt"), Start and Back.
    Q_INVOKABLE void setTaskField(const QString& name, const QString& value);
    Q_INVOKABLE void startTask();
    Q_INVOKABLE void taskBack();

signals:
    void openChanged();
    void changed();
    /// The open form's answer changed to a value: the form scrolls to it.
    void answerArrived();
    /// The same for the new-task form.
    void taskAnswerArrived();

private:
    /// Rebuilds the visible entries and publishes them.
    void redraw();
    /// Publishes the open command form's fields and follows its answer.
    void showCommand();
    WindowContext& owner_;
    RowsModel* rows_;
    RowsModel* commandFields_;
    PanexAnswerFollow answerFollow_;
    PanexAnswerFollow taskAnswerFollow_;
    // The form the fields show; another form starts its rows and its answer afresh.
    const void* shownCommand_ = nullptr;
    std::unique_ptr<CommandPalette> palette_;
    std::unique_ptr<CommandPalette> retired_;
    bool listShown_ = false;
};

} // namespace tolvan
