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

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace tolvan {

class CommandPalette;

class PaletteModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    /// "command", "newTask" or "list": the first that applies.
    Q_PROPERTY(QString face READ face NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int selection READ selection NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    /// The open command form: "title", "machine", "group", "fields" (each "name", "label",
    /// "value", "note"), "running", "confirming", "answer", "refused".
    Q_PROPERTY(QVariantMap command READ command NOTIFY changed)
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

private:
    /// Rebuilds the visible entries and publishes them.
    void redraw();
    WindowContext& owner_;
    RowsModel* rows_;
    std::unique_ptr<CommandPalette> palette_;
    std::unique_ptr<CommandPalette> retired_;
    bool listShown_ = false;
};

} // namespace tolvan
