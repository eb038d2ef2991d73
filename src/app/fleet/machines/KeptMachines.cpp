#include "app/fleet/machines/KeptMachines.hpp"

#include "app/fleet/Fleet.hpp"

namespace tolvan {

std::vector<CloudMachine> KeptMachines::keepMachines(std::shared_ptr<MachineArchive> archive) {
    archive_ = archive ? std::move(archive) : MachineArchive::beside(fleet_.config().path);
    std::optional<MachineArchive::Saved> saved = archive_->load();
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
    saveMachines();
}

void KeptMachines::saveMachines() {
    if (!archive_ || saveDue_)
        return;
    saveDue_ = true;
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.mainQueue()->postAfter(archive_->delay(), [this, alive] {
        if (!alive.lock() || !saveDue_)
            return;
        saveDue_ = false;
        if (archive_)
            archive_->save({1, links_, fleet_.panexSnapshots()});
    });
}

void KeptMachines::flushMachines() {
    if (!archive_)
        return;
    // Nothing gathered is lost at quit: the due save is taken now, then written.
    if (saveDue_) {
        saveDue_ = false;
        archive_->save({1, links_, fleet_.panexSnapshots()});
    }
    archive_->flush();
}

} // namespace tolvan
