/*
 * Keeps one section for each machine of the fleet and turns it into a map of plain values, its
 * "face", which the views read as a row. Fleet changes and setShown lead to sync, which matches
 * sections to machine states, starts loads and ends in rebuild; rebuild writes the faces into the
 * rows model and emits changed. User actions look their section up by machine name and do nothing
 * without one; they either alter its view state or pass the request to its MachineAdmin, whose
 * changed callback is rebuild. Callbacks that come back to this object hold alive_ weakly and do
 * nothing once it is gone.
 */
#include "app/administration/ui/AdministrationViewModel.hpp"

#include "app/administration/AdminFaces.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "core/panex/PanexChecks.hpp"

#include <algorithm>

namespace tolvan {

namespace {

// fromStdString reads the bytes as UTF-8, so text joined as std::string with a "·" in it must come
// through here to show properly.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// An absent value becomes an empty string, so the views see no difference between no error and an
// empty one.
QString q(const std::optional<std::string>& s) {
    return s ? q(*s) : QString();
}

QStringList texts(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& s : items)
        out << q(s);
    return out;
}

// These words are what the views compare "phase" with, so renaming one breaks them. The last case
// leaves the switch, and the final return also answers for a value outside the enum.
const char* phaseName(HandoffPhase::Kind kind) {
    switch (kind) {
    case HandoffPhase::Kind::idle:
        return "idle";
    case HandoffPhase::Kind::running:
        return "running";
    case HandoffPhase::Kind::confirmed:
        return "confirmed";
    case HandoffPhase::Kind::refused:
        return "refused";
    case HandoffPhase::Kind::uncertain:
        break;
    }
    return "uncertain";
}

/// One command log as its entry reads: what ran, how it stands, and what it wrote.
QVariantMap logFace(const panex::PluginCommandLogInfo& log) {
    // Joined with single spaces and without quoting, for display only: the parts "git" and "log
    // -1" read "git log -1", which no longer tells where one argument ends.
    std::string command;
    for (const auto& part : log.command)
        command += (command.empty() ? "" : " ") + part;
    auto text = [](const std::optional<panex::PanexString>& t) {
        return t ? q(std::string(*t)) : QString();
    };
    // "failed" and "running" are both false for any other status; "status" then carries the
    // wording alone.
    return {{"id", q(std::string(log.logId))},
            {"command", q(command)},
            {"status", q(PanexAdminFormatting::pluginLogStatusText(log))},
            {"failed", log.status.kind == panex::PluginCommandStatus::Case::failed},
            {"running", log.status.kind == panex::PluginCommandStatus::Case::running},
            {"error", text(log.error)},
            {"stderr", text(log.stderr)},
            {"stdout", text(log.stdout)}};
}

} // namespace

// The rows model gets no QObject parent, so sections_ is its only owner.
AdministrationViewModel::AdministrationViewModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet),
      sections_(std::make_unique<RowsModel>(QStringList{"face"}, nullptr)) {
    // The destructor does not remove this observer. The weak pointer is tested first, so after
    // destruction the condition stops before shownMachines reads a member of a dead object.
    fleet.addObserver([this, alive = std::weak_ptr<bool>(alive_)](FleetProperty property) {
        // A machine's new snapshot, the change the fleet hears most, leaves every section as
        // it was: the sections are made again only for what they show.
        if (alive.lock() && property == FleetProperty::machines && shownMachines() != synced_)
            sync();
    });
    // shown_ is still false here, so this first pass makes the sections and their rows but loads
    // nothing.
    sync();
}

// A follower reads its flag through a shared pointer of its own, so raising it here reaches a
// follower that outlives the section.
AdministrationViewModel::~AdministrationViewModel() {
    for (auto& [name, s] : sectionsByName_)
        for (auto& [plugin, cancelled] : s.followers)
            *cancelled = true;
}

// Setting the same value again returns early, so it causes no second load. Both real changes run
// sync: showing starts the updates watches and loads, hiding stops the watches.
void AdministrationViewModel::setShown(bool shown) {
    if (shown == shown_)
        return;
    shown_ = shown;
    if (!shown_)
        for (auto& [name, s] : sectionsByName_)
            s.loadedGeneration.clear(); // shown again: loaded again
    sync();
}

// The pointer leads into sectionsByName_, which sync replaces with a newly built map. Do not keep
// it across a sync; a callback that comes later has to look the section up again by name.
AdministrationViewModel::Section* AdministrationViewModel::section(const QString& machine) {
    auto it = sectionsByName_.find(machine.toStdString());
    return it == sectionsByName_.end() ? nullptr : &it->second;
}

// The section owns the model, so the pointer must not be kept past the section's life.
MachineAdmin* AdministrationViewModel::admin(const QString& machine) const {
    auto it = sectionsByName_.find(machine.toStdString());
    return it == sectionsByName_.end() ? nullptr : it->second.admin.get();
}

// Takes copies, so that synced_ still holds the old values when the fleet has moved on. The order
// is the fleet's, so a mere reordering also counts as a difference and runs sync.
std::vector<AdministrationViewModel::Shown> AdministrationViewModel::shownMachines() const {
    std::vector<Shown> machines;
    machines.reserve(fleet_.machines().size());
    for (const auto& m : fleet_.machines())
        machines.push_back(
            {m->name(), m->instanceID(), m->connectionGeneration(), m->connected(), m->panexPing});
    return machines;
}

// Works in a fixed order: carry over or make sections, cancel the followers of those dropped, swap
// the map in, then wire callbacks and load. The comparison value is taken first, so the next fleet
// notice is held against what this pass saw.
void AdministrationViewModel::sync() {
    synced_ = shownMachines();
    // A section lives as long as its machine state: a machine replaced under the same name
    // starts a new one.
    std::map<std::string, Section> kept;
    for (const auto& m : fleet_.machines()) {
        // The name alone is not enough. If "box" had instance "1" and now has "2", the test fails
        // and a fresh section replaces the old one, with its open panels and pending confirmations
        // gone.
        auto it = sectionsByName_.find(m->name());
        if (it != sectionsByName_.end() && it->second.instance == m->instanceID()) {
            kept.emplace(m->name(), std::move(it->second));
            continue;
        }
        Section s;
        s.admin = MachineAdmin::make(m->name());
        s.instance = m->instanceID();
        kept.emplace(m->name(), std::move(s));
    }
    // Must run before the old map is overwritten. A carried-over section was moved from, so its
    // old entry has no followers left to cancel; the flags raised belong to machines that left or
    // were replaced. count is asked first, so kept[name] does not add an entry.
    for (auto& [name, s] : sectionsByName_)
        if (!kept.count(name) || kept[name].admin != s.admin)
            for (auto& [plugin, cancelled] : s.followers)
                *cancelled = true;
    sectionsByName_ = std::move(kept);
    for (auto& [name, s] : sectionsByName_) {
        std::weak_ptr<bool> alive = alive_;
        // Set before the watch starts and the load runs below, so that a change they report at
        // once already reaches rebuild. Setting it again for a carried-over section replaces it
        // with an equal one.
        s.admin->changed = [this, alive] {
            if (alive.lock())
                rebuild();
        };
        s.admin->handoff().changed = s.admin->changed;
        s.admin->updates().changed = s.admin->changed;
        // Runs at every sync, also for a section carried over: start on a machine already followed
        // just brings its watch in line.
        if (shown_)
            s.admin->updates().start(fleet_, name);
        else
            s.admin->updates().stop();
        const MachineState* m = fleet_.machine(name);
        // One load per connection. With "g1" loaded, a sync caused by a new ping finds "g1" again
        // and loads nothing; a reconnect to "g2" loads. The generation is noted even while the
        // machine is not connected, and the load then waits for the next one.
        if (shown_ && m && s.loadedGeneration != m->connectionGeneration()) {
            s.loadedGeneration = m->connectionGeneration();
            if (m->connected()) {
                // The ping it records may open the updates watch.
                std::weak_ptr<MachineAdmin> weak = s.admin;
                // The callback holds the model weakly, so a load still out does not keep the model
                // of a dropped section alive.
                s.admin->refresh(fleet_, [weak] {
                    if (auto admin = weak.lock())
                        admin->updates().reconcile();
                });
            }
        }
    }
    rebuild();
}

// Built from nothing at each rebuild, with no state of its own. The keys are the contract with the
// views. Some are present only with their data, such as "line", "diagnostic", "lastReload",
// "readingTitle" and "confirmVersion", so a view has to allow for their absence.
QVariantMap AdministrationViewModel::face(const MachineState& m, const Section& s) const {
    const MachineAdmin& a = *s.admin;
    QVariantMap version{{"loading", a.pingLoading}, {"error", q(a.pingError)}};
    // Without a ping there is neither line nor warning. The error is set on its own above, so it
    // can stand beside the line of a ping still held.
    if (a.ping) {
        version["line"] = q(versionLine(*a.ping));
        version["warning"] = q(PanexProtocolCheck::warning(a.ping->protocol).value_or(""));
    }
    QVariantMap config{{"reloading", a.configReloading}, {"error", q(a.configReloadError)}};
    const UpdatesWatch& u = a.updates();
    // An empty diagnostic counts as none. "reconnecting" is set only beside a diagnostic, so the
    // views can mark that text as coming from a connection now interrupted.
    if (u.snapshot && u.snapshot->configDiagnostic && !u.snapshot->configDiagnostic->empty()) {
        config["diagnostic"] = q(*u.snapshot->configDiagnostic);
        config["reconnecting"] = u.status == UpdatesWatch::Status::reconnecting;
    }
    QVariantList updateRows;
    // The rows keep the order of items(), because openUpdate takes a row's index back into that
    // list. A preview of version 1.4.0 has the subtitle "panex 1.4.0 · Preview".
    for (const auto& e : u.items())
        updateRows.append(QVariantMap{
            {"kind", e.id.announcement ? "announcement" : "notes"},
            {"title", q(e.title)},
            {"subtitle", q("panex " + e.id.version + (e.preview ? " · Preview" : ""))}});
    QString updatesStatus;
    QString updatesSymbol;
    // Every status but ready has a sentence of its own. Ready speaks only when there are no rows,
    // so a filled list comes with an empty status.
    switch (u.status) {
    case UpdatesWatch::Status::loading:
        updatesStatus = "Loading panex updates…";
        updatesSymbol = "clock";
        break;
    case UpdatesWatch::Status::reconnecting:
        updatesStatus = "Reconnecting to panex updates…";
        updatesSymbol = "arrow.clockwise";
        break;
    case UpdatesWatch::Status::unsupported:
        updatesStatus = "This panex version does not provide live release notes.";
        break;
    case UpdatesWatch::Status::disconnected:
        updatesStatus = "Connect to read panex updates.";
        break;
    case UpdatesWatch::Status::ready:
        // With no entries, the snapshot decides the wording: a flag set to true says that notes
        // exist without content, while a missing snapshot, a missing flag or false all read as no
        // updates.
        if (updateRows.isEmpty())
            updatesStatus = u.snapshot && u.snapshot->latestReleaseNotesAvailable.value_or(false)
                                ? "Panex has release notes, but their content is unavailable."
                                : "No panex updates available.";
        break;
    }
    QVariantMap updates{{"status", updatesStatus}, {"statusSymbol", updatesSymbol},
                        {"rows", updateRows},      {"marking", !u.pending.empty()},
                        {"error", q(u.error)},     {"reading", u.reading.has_value()}};
    // The reader shows the entry held in u.reading and not a row of the list, so its text does not
    // depend on the entry still being listed.
    if (u.reading) {
        updates["readingTitle"] = q(u.reading->title);
        updates["readingHeader"] = q(m.name() + " · panex " + u.reading->id.version +
                                     (u.reading->preview ? " · Preview" : ""));
        updates["readingBody"] = q(u.reading->body);
        updates["canMarkRead"] = u.canMarkRead(u.reading->id);
    }
    if (a.configReload) {
        config["lastReload"] =
            "Last reload from Tolvan: " + q(reloadStatusText(a.configReload->status));
        config["diagnostics"] = texts(a.configReload->diagnostics);
    }
    QVariantList manifests;
    for (const auto& man : a.manifests)
        manifests.append(QVariantMap{
            {"agent", q(std::string(man.agent))},
            {"version", q(man.activeVersion ? std::string(*man.activeVersion) : "unknown")},
            {"source", q(std::string(man.source))},
            {"warning", q(man.warning ? std::string(*man.warning) : "")}});
    QVariantList integrations;
    for (const auto& i : a.integrations)
        integrations.append(
            QVariantMap{{"target", q(std::string(i.target.text()))},
                        {"label", q(std::string(i.label))},
                        {"state", q(integrationStateText(i.state))},
                        {"working", a.workingIntegration == i.target},
                        {"buttons", texts(integrationButtons(i.state, i.available))}});
    // Empty while no uninstall is asked for, which is how the views know to show no question. If
    // the target has left the list meanwhile, the text falls back to "Removes it from box."
    QString uninstallMessage;
    if (s.uninstallTarget) {
        std::string label = "it";
        for (const auto& i : a.integrations)
            if (i.target == *s.uninstallTarget) {
                label = i.label;
                break;
            }
        uninstallMessage = q("Removes " + label + " from " + m.name() + ".");
    }
    QVariantList plugins;
    for (const auto& p : a.plugins) {
        // The id is the key shared by the model's logs and actions and by the section's open,
        // loading and failed sets. A plugin without an entry gets empty lists, and "logLoading"
        // and "logFailed" tell why a log may be empty.
        const std::string id = p.pluginId;
        QVariantList logs, actions;
        if (auto it = a.pluginLogs.find(id); it != a.pluginLogs.end())
            for (const auto& log : it->second)
                logs.append(logFace(log));
        if (auto it = a.pluginActions.find(id); it != a.pluginActions.end())
            for (const auto& act : it->second)
                actions.append(QVariantMap{{"id", q(std::string(act.actionId))},
                                           {"title", q(std::string(act.title))},
                                           {"running", a.pluginActionRunning == act.actionId}});
        plugins.append(
            QVariantMap{{"id", q(id)},
                        {"name", q(std::string(p.name))},
                        {"version", q(std::string(p.version))},
                        {"enabled", p.enabled},
                        {"working", a.workingPlugin == id},
                        {"warnings", texts(p.warnings.value_or(std::vector<std::string>{}))},
                        {"logOpen", s.expandedLogs.count(id) > 0},
                        {"actionsOpen", s.expandedActions.count(id) > 0},
                        {"logs", logs},
                        {"logLoading", s.logLoading.count(id) > 0},
                        {"logFailed", s.logFailed.count(id) > 0},
                        {"actions", actions}});
    }
    QString unlinkMessage;
    if (s.unlinkPlugin) {
        // The id stands in for the name when the plugin is no longer listed, so the question still
        // says what would be removed.
        std::string shown = *s.unlinkPlugin;
        for (const auto& p : a.plugins)
            if (p.pluginId == *s.unlinkPlugin) {
                shown = p.name;
                break;
            }
        unlinkMessage = q("Removes " + shown + " from " + m.name() + ".");
    }
    // canReview and the note are worked out against the fleet at each rebuild, so they are as
    // fresh as the last one.
    const ServerHandoff& h = a.handoff();
    QVariantMap handoff{
        {"executable", q(h.executable)},         {"version", q(h.expectedVersion)},
        {"protocol", q(h.expectedProtocol)},     {"phase", phaseName(h.phase.kind)},
        {"phaseText", q(h.phase.text)},          {"canReview", h.canReview(fleet_)},
        {"note", q(h.availabilityNote(fleet_))}, {"confirming", h.confirmation.has_value()}};
    // These values come from the confirmation's own parameters and not from the text fields, so
    // the question shows what was reviewed even if a field has been edited since.
    if (h.confirmation) {
        const HandoffParams& p = h.confirmation->params;
        handoff["confirmExecutable"] = q(p.importExe.value_or("Current executable"));
        handoff["confirmVersion"] = q(p.expectedVersion.value_or(""));
        handoff["confirmProtocol"] =
            p.expectedProtocol ? QString::number(*p.expectedProtocol) : QString();
    }
    return {{"name", q(m.name())},
            {"connected", m.connected()},
            {"version", version},
            {"config", config},
            {"manifestsTitle", QString("Agent detection (%1)").arg(a.manifests.size())},
            {"manifests", manifests},
            {"manifestsReloading", a.manifestsReloading},
            {"manifestsError", q(a.manifestsError)},
            {"integrationsTitle", QString("Integrations (%1)").arg(a.integrations.size())},
            {"integrations", integrations},
            {"integrationsError", q(a.integrationsError)},
            {"uninstallMessage", uninstallMessage},
            {"pluginsTitle", QString("Plugins (%1)").arg(a.plugins.size())},
            {"plugins", plugins},
            {"pluginsError", q(a.pluginsError)},
            {"unlinkMessage", unlinkMessage},
            {"stopping", a.stopping},
            {"stopError", q(a.stopError)},
            {"stopConfirming", s.stopConfirming},
            {"handoff", handoff},
            {"updates", updates},
            {"open", QVariantMap{{"handoff", s.openGroups.count("handoff") > 0},
                                 {"manifests", s.openGroups.count("manifests") > 0},
                                 {"integrations", s.openGroups.count("integrations") > 0},
                                 {"plugins", s.openGroups.count("plugins") > 0}}}};
}

// Writes all rows anew and then emits changed, which is also the notify signal of "shown". A
// machine the fleet has but sync has not met yet has no section and is left out until the next
// sync.
void AdministrationViewModel::rebuild() {
    std::vector<const MachineState*> machines;
    for (const auto& m : fleet_.machines())
        machines.push_back(m.get());
    // Plain byte order: "Zeta" comes before "alpha". The pointers sorted here are used only within
    // this call.
    std::sort(machines.begin(), machines.end(),
              [](const MachineState* x, const MachineState* y) { return x->name() < y->name(); });
    std::vector<QVariantMap> rows;
    for (const MachineState* m : machines)
        if (auto it = sectionsByName_.find(m->name()); it != sectionsByName_.end())
            rows.push_back({{"face", face(*m, it->second)}});
    sections_->setRows(std::move(rows));
    emit changed();
}

QObject* AdministrationViewModel::sections() const {
    return sections_.get();
}

// A reference to the rows model's own storage, so its content changes with the next rebuild.
const std::vector<QVariantMap>& AdministrationViewModel::faces() const {
    return sections_->rows();
}

void AdministrationViewModel::toggleGroup(const QString& machine, const QString& group) {
    if (auto* s = section(machine)) {
        // erase returns how many it removed: 1 means the group was open and is now folded, 0 means
        // it was folded and has to be added.
        if (!s->openGroups.erase(group.toStdString()))
            s->openGroups.insert(group.toStdString());
        rebuild();
    }
}

void AdministrationViewModel::openUpdate(const QString& machine, int index) {
    auto* s = section(machine);
    if (!s)
        return;
    auto items = s->admin->updates().items();
    // The list can have changed since the view drew its row, so an index outside it is ignored.
    // The entry is then opened by id and not by position.
    if (index >= 0 && index < static_cast<int>(items.size()))
        s->admin->updates().open(items[static_cast<std::size_t>(index)].id);
}

void AdministrationViewModel::closeUpdate(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->updates().close();
}

void AdministrationViewModel::markUpdateRead(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->updates().dismiss();
}

// Like the other calls handed straight to the model, this does not rebuild; the rows follow when
// the model calls changed.
void AdministrationViewModel::checkNow(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->loadPing(fleet_);
}

void AdministrationViewModel::reloadConfig(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->reloadConfig(fleet_);
}

void AdministrationViewModel::reloadManifests(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->reloadManifests(fleet_);
}

// The text is the one face gave out as "target", turned back into a target here.
void AdministrationViewModel::install(const QString& machine, const QString& target) {
    if (auto* s = section(machine))
        s->admin->installIntegration(panex::IntegrationTarget::fromText(target.toStdString()),
                                     fleet_);
}

void AdministrationViewModel::askUninstall(const QString& machine, const QString& target) {
    if (auto* s = section(machine)) {
        // Only notes the target and shows the question; asking for another target replaces this
        // one.
        s->uninstallTarget = panex::IntegrationTarget::fromText(target.toStdString());
        rebuild();
    }
}

void AdministrationViewModel::confirmUninstall(const QString& machine) {
    auto* s = section(machine);
    if (!s || !s->uninstallTarget)
        return;
    // Copied before the reset, which would destroy it. Clearing the question before sending makes
    // a second confirm return early, so one question sends at most one uninstall.
    auto target = *s->uninstallTarget;
    s->uninstallTarget.reset();
    s->admin->uninstallIntegration(target, fleet_);
}

void AdministrationViewModel::setPlugin(const QString& machine, const QString& plugin,
                                        bool enabled) {
    if (auto* s = section(machine))
        s->admin->setPlugin(plugin.toStdString(), enabled, fleet_);
}

// Keeps at most one live follower per plugin. With first, the logs are loaded and followed only if
// that worked; without it, following starts at once. The caller passes the section in, but the
// reply has to find it again by name.
void AdministrationViewModel::followLogs(const std::string& machine, Section& s,
                                         const std::string& plugin, bool first) {
    // On a plugin's first use the lookup adds an empty pointer, hence the test. Raising the old
    // flag ends the earlier follower, which would otherwise run beside the new one.
    if (auto old = s.followers[plugin])
        *old = true;
    auto cancelled = std::make_shared<bool>(false);
    s.followers[plugin] = cancelled;
    Fleet& fleet = fleet_;
    // Captures the fleet and a weak model but not this object, so it needs no alive_ test. The
    // flag is checked before starting too, since the panel can be closed while the first load is
    // out.
    auto follow = [weak = std::weak_ptr<MachineAdmin>(s.admin), &fleet, plugin, cancelled] {
        if (auto admin = weak.lock(); admin && !*cancelled)
            admin->followPluginLogs(plugin, fleet, [cancelled] { return *cancelled; });
    };
    if (!first) {
        follow();
        return;
    }
    s.logLoading.insert(plugin);
    // Opening the panel again clears an earlier failure, so it shows as loading and not as failed.
    s.logFailed.erase(plugin);
    std::weak_ptr<bool> alive = alive_;
    s.admin->loadPluginLogs(plugin, fleet_, [this, alive, machine, plugin, follow](bool loaded) {
        if (!alive.lock())
            return;
        // The section passed in may be gone by the time the reply comes, so it is looked up
        // afresh; without one there is nothing to mark.
        if (auto* now = section(QString::fromStdString(machine))) {
            now->logLoading.erase(plugin);
            if (!loaded)
                now->logFailed.insert(plugin);
            rebuild();
        }
        if (loaded)
            follow();
    });
}

void AdministrationViewModel::toggleLog(const QString& machine, const QString& plugin) {
    auto* s = section(machine);
    if (!s)
        return;
    std::string id = plugin.toStdString();
    // A successful erase means the panel was open: it closes and its follower is told to stop.
    // Logs already loaded stay with the model.
    if (s->expandedLogs.erase(id)) {
        if (auto f = s->followers[id])
            *f = true;
    } else {
        s->expandedLogs.insert(id);
        // The panel is marked open before the load begins, so a rebuild during the call already
        // shows it open.
        followLogs(machine.toStdString(), *s, id, true);
    }
    rebuild();
}

void AdministrationViewModel::toggleActions(const QString& machine, const QString& plugin) {
    auto* s = section(machine);
    if (!s)
        return;
    std::string id = plugin.toStdString();
    // Folding sends nothing. Each opening loads the list again, so actions changed in the meantime
    // appear.
    if (!s->expandedActions.erase(id)) {
        s->expandedActions.insert(id);
        s->admin->loadPluginActions(id, fleet_);
    }
    rebuild();
}

void AdministrationViewModel::runAction(const QString& machine, const QString& plugin,
                                        const QString& action) {
    auto* s = section(machine);
    if (!s)
        return;
    // The view passes only ids, so the action is found again in the list the model loaded. An
    // unknown plugin or action does nothing.
    auto it = s->admin->pluginActions.find(plugin.toStdString());
    if (it == s->admin->pluginActions.end())
        return;
    for (const auto& a : it->second) {
        if (a.actionId != action.toStdString())
            continue;
        std::weak_ptr<MachineAdmin> weak = s->admin;
        std::weak_ptr<bool> alive = alive_;
        std::string id = plugin.toStdString();
        s->admin->runPluginAction(a, fleet_, [this, alive, weak, machine, id] {
            // An open log panel follows the new run until it ends.
            if (!alive.lock() || !weak.lock())
                return;
            // The panel may have been closed since the action was started; a closed one gets no
            // follower. Passing false skips the load, so the panel does not fall back to showing
            // as loading.
            if (auto* now = section(machine); now && now->expandedLogs.count(id))
                followLogs(machine.toStdString(), *now, id, false);
        });
        // Ends the search at the first match, so one click runs one action and the loop does not
        // go on over a list the call may have changed.
        return;
    }
}

void AdministrationViewModel::askUnlink(const QString& machine, const QString& plugin) {
    if (auto* s = section(machine)) {
        s->unlinkPlugin = plugin.toStdString();
        rebuild();
    }
}

void AdministrationViewModel::confirmUnlink(const QString& machine) {
    auto* s = section(machine);
    if (!s || !s->unlinkPlugin)
        return;
    // Same order as for an uninstall: copy the id, clear the question, then send, so that
    // confirming twice sends once.
    std::string id = *s->unlinkPlugin;
    s->unlinkPlugin.reset();
    s->admin->unlinkPlugin(id, fleet_);
}

void AdministrationViewModel::askStop(const QString& machine) {
    auto* s = section(machine);
    // While a stop is already under way the question is not shown again.
    if (s && !s->admin->stopping) {
        s->stopConfirming = true;
        rebuild();
    }
}

void AdministrationViewModel::confirmStop(const QString& machine) {
    auto* s = section(machine);
    // Nothing is sent unless askStop set the question before, so a stray confirm cannot stop the
    // server.
    if (!s || !s->stopConfirming)
        return;
    s->stopConfirming = false;
    s->admin->stopServer(fleet_);
}

void AdministrationViewModel::cancelConfirmation(const QString& machine) {
    if (auto* s = section(machine)) {
        // Clears all three questions, whichever is open. The handoff's confirmation is kept by
        // ServerHandoff and is closed by cancelHandoff instead.
        s->uninstallTarget.reset();
        s->unlinkPlugin.reset();
        s->stopConfirming = false;
        rebuild();
    }
}

void AdministrationViewModel::setHandoffText(const QString& machine, const QString& field,
                                             const QString& text) {
    auto* s = section(machine);
    if (!s)
        return;
    ServerHandoff& h = s->admin->handoff();
    // Any other field name yields a null target and is ignored.
    std::string* target = field == "executable" ? &h.executable
                          : field == "version"  ? &h.expectedVersion
                          : field == "protocol" ? &h.expectedProtocol
                                                : nullptr;
    // Unchanged text returns early, so a field that writes back the value it was just given does
    // not set off another rebuild.
    if (!target || *target == text.toStdString())
        return;
    *target = text.toStdString();
    rebuild();
}

void AdministrationViewModel::reviewHandoff(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->handoff().review(fleet_);
}

void AdministrationViewModel::confirmHandoff(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->handoff().confirm(fleet_);
}

void AdministrationViewModel::cancelHandoff(const QString& machine) {
    if (auto* s = section(machine))
        s->admin->handoff().cancel();
}

} // namespace tolvan

#include "moc_AdministrationViewModel.cpp"
