/*
 * Keeps the remembered links and gathers changes to them and to the machines' snapshots into one
 * delayed archive save. Callers only leave marks (`saveAll_`, `linksChanged_`,
 * `changedMachines_`); gathered() turns them into a change and clears them when the save is taken,
 * by the timer or by flushMachines().
 */
#include "app/fleet/machines/KeptMachines.hpp"

#include "app/fleet/Fleet.hpp"

namespace tolvan {

std::vector<CloudMachine> KeptMachines::keepMachines(std::shared_ptr<MachineArchive> archive) {
    archive_ = archive ? std::move(archive) : MachineArchive::beside(fleet_.config().path);
    std::optional<MachineArchive::Saved> saved = archive_->load();
    // Snapshots the fleet already holds win over the saved ones, since try_emplace leaves an
    // existing name alone.
    links_ = saved ? saved->links : std::vector<CloudMachine>{};
    if (saved)
        for (auto& [name, snapshot] : saved->snapshots)
            fleet_.panexSnapshots_.try_emplace(name, std::move(snapshot));
    return links_;
}

void KeptMachines::rememberMachines(std::vector<CloudMachine> links) {
    if (links == links_)
        return;
    links_ = std::move(links);
    linksChanged_ = true;
    // The empty name marks no machine, so this save carries the links without copying every
    // snapshot, as nullopt would.
    saveMachines(std::string());
}

void KeptMachines::forgetLinks(const std::string& label) {
    if (std::erase_if(links_, [&](const CloudMachine& link) { return link.label == label; }) > 0)
        linksChanged_ = true;
}

void KeptMachines::saveMachines(const std::optional<std::string>& machine) {
    if (!archive_)
        return;
    if (!machine)
        saveAll_ = true;
    else if (!machine->empty())
        changedMachines_.insert(*machine);
    if (saveDue_)
        return;
    saveDue_ = true;
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.mainQueue()->postAfter(archive_->delay(), [this, alive] {
        // A flush clears `saveDue_`, so a timer that fires after it finds nothing to do.
        if (!alive.lock() || !saveDue_)
            return;
        saveDue_ = false;
        if (archive_)
            archive_->save(gathered());
    });
}

// With a and b marked and only a still in the fleet, the change holds a's snapshot and b with
// none; unmarked machines are left out unless `saveAll_` is set. The marks are cleared here, so
// the result must reach the archive.
MachineArchive::Change KeptMachines::gathered() {
    MachineArchive::Change change;
    if (saveAll_ || linksChanged_)
        change.links = links_;
    const std::map<std::string, MachineSnapshot>& snapshots = fleet_.panexSnapshots();
    if (saveAll_)
        for (const auto& [name, snapshot] : snapshots)
            change.machines.emplace(name, snapshot);
    // A machine removed meanwhile is named with no snapshot: its file goes.
    for (const std::string& name : changedMachines_)
        if (!snapshots.contains(name))
            change.machines.emplace(name, std::nullopt);
        else if (!saveAll_)
            change.machines.emplace(name, snapshots.at(name));
    saveAll_ = linksChanged_ = false;
    changedMachines_.clear();
    return change;
}

void KeptMachines::flushMachines() {
    if (!archive_)
        return;
    // Nothing gathered is lost at quit: the due save is taken now, then written.
    if (saveDue_) {
        saveDue_ = false;
        archive_->save(gathered());
    }
    archive_->flush();
}

} // namespace tolvan
