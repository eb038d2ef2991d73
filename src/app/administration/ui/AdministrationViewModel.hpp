#pragma once
// The multiplexer settings' machine sections as the views read them: one section per machine,
// by name in plain string order, each with its own administration model for as long as that
// machine state stays in the fleet (a machine that leaves and comes back starts empty). While
// the pane is shown, a machine's data is loaded when its section first appears and again at
// every new connection; the confirmations and open panels are the sections' view state.
//
// Threads: main thread only, like the fleet.

#include "app/administration/MachineAdmin.hpp"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;
class MachineState;
class RowsModel;

class AdministrationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QObject* sections READ sections CONSTANT)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
public:
    AdministrationViewModel(Fleet& fleet, QObject* parent);
    ~AdministrationViewModel() override;

    /// One row per machine whose role "face" maps what its section shows (see the .cpp for the
    /// keys). Rows update in place, so a section's fields and open groups stay as they are.
    QObject* sections() const;
    const std::vector<QVariantMap>& faces() const;
    bool shown() const { return shown_; }
    void setShown(bool shown);
    /// The machine's model, when it has a section.
    MachineAdmin* admin(const QString& machine) const;

    /// group: "handoff", "manifests", "integrations" or "plugins"; all start folded.
    Q_INVOKABLE void toggleGroup(const QString& machine, const QString& group);
    Q_INVOKABLE void checkNow(const QString& machine);
    Q_INVOKABLE void reloadConfig(const QString& machine);
    Q_INVOKABLE void reloadManifests(const QString& machine);
    Q_INVOKABLE void install(const QString& machine, const QString& target);
    /// Asks first; `confirmUninstall` sends.
    Q_INVOKABLE void askUninstall(const QString& machine, const QString& target);
    Q_INVOKABLE void confirmUninstall(const QString& machine);
    Q_INVOKABLE void setPlugin(const QString& machine, const QString& plugin, bool enabled);
    Q_INVOKABLE void toggleLog(const QString& machine, const QString& plugin);
    /// Opening reads the actions again.
    Q_INVOKABLE void toggleActions(const QString& machine, const QString& plugin);
    Q_INVOKABLE void runAction(const QString& machine, const QString& plugin,
                               const QString& action);
    Q_INVOKABLE void askUnlink(const QString& machine, const QString& plugin);
    Q_INVOKABLE void confirmUnlink(const QString& machine);
    Q_INVOKABLE void askStop(const QString& machine);
    Q_INVOKABLE void confirmStop(const QString& machine);
    /// Closes the machine's open confirmation (uninstall, unlink or stop) without sending.
    Q_INVOKABLE void cancelConfirmation(const QString& machine);
    /// field: "executable", "version" or "protocol".
    Q_INVOKABLE void setHandoffText(const QString& machine, const QString& field,
                                    const QString& text);
    Q_INVOKABLE void reviewHandoff(const QString& machine);
    Q_INVOKABLE void confirmHandoff(const QString& machine);
    Q_INVOKABLE void cancelHandoff(const QString& machine);
    /// The release notes (index 0) or the announcement in the reader; closing; marking read.
    Q_INVOKABLE void openUpdate(const QString& machine, int index);
    Q_INVOKABLE void closeUpdate(const QString& machine);
    Q_INVOKABLE void markUpdateRead(const QString& machine);

signals:
    void changed();

private:
    struct Section {
        std::shared_ptr<MachineAdmin> admin;
        std::string instance;
        std::string loadedGeneration; // the connection the last load ran for
        std::optional<panex::IntegrationTarget> uninstallTarget;
        std::optional<std::string> unlinkPlugin;
        bool stopConfirming = false;
        std::set<std::string> openGroups;
        std::set<std::string> expandedLogs;
        std::set<std::string> logLoading; // the open panel's first load is out
        std::set<std::string> logFailed;  // and failed
        std::set<std::string> expandedActions;
        std::map<std::string, std::shared_ptr<bool>> followers; // per plugin: cancelled flag
    };
    /// What of a machine its section shows or loads by: a snapshot changes none of it.
    struct Shown {
        std::string name;
        std::string instance;
        std::string generation;
        bool connected = false;
        std::optional<JSON> ping;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shownMachines() const;
    Section* section(const QString& machine);
    void sync();
    void rebuild();
    QVariantMap face(const MachineState& machine, const Section& s) const;
    /// Follows the plugin's running logs, after loading them first when `first`.
    void followLogs(const std::string& machine, Section& s, const std::string& plugin, bool first);

    Fleet& fleet_;
    bool shown_ = false;
    std::map<std::string, Section> sectionsByName_;
    /// The machines as the last sync met them.
    std::vector<Shown> synced_;
    std::unique_ptr<RowsModel> sections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
