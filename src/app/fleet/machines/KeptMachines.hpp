#pragma once
// The machines the fleet keeps across launches: the remembered links and every machine's last
// snapshot, in the machine archive (FleetArchive.hpp). Applying a snapshot and removing a machine
// save them while an archive is open.
//
// Threads: main thread only, like the fleet; the archive writes on its own queue.

#include "app/fleet/machines/FleetArchive.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;

class KeptMachines {
public:
    explicit KeptMachines(Fleet& fleet) : fleet_(fleet) {}
    KeptMachines(const KeptMachines&) = delete;
    KeptMachines& operator=(const KeptMachines&) = delete;

    /// Opens `archive` (else "machines.json" beside the configuration file) and loads it: its
    /// links become `savedMachineLinks`, its snapshots stand in for machines that sent none in
    /// this run (machines added later show them until their link delivers). Returns the links.
    std::vector<CloudMachine> keepMachines(std::shared_ptr<MachineArchive> archive = nullptr);
    /// Stores the links and saves them when they differ from the remembered ones.
    void rememberMachines(std::vector<CloudMachine> links);
    /// Forgets the remembered links labelled `label` (a removed machine's), keeping the order
    /// of the others; the next save writes the links without them.
    void forgetLinks(const std::string& label);
    /// Saves the remembered links and every machine's last snapshot (when an archive is open),
    /// or, given a machine, that machine's snapshot alone (none when it is gone). A burst of
    /// saves is gathered on the main thread into one, the archive's delay after the first, and
    /// takes copies of the machines it names only: a machine's change costs that machine's
    /// snapshot, not the fleet's.
    void saveMachines(const std::optional<std::string>& machine = std::nullopt);
    /// Writes what is pending now (when an archive is open), a gathered save included.
    void flushMachines();
    const std::shared_ptr<MachineArchive>& machineArchive() const { return archive_; }
    const std::vector<CloudMachine>& savedMachineLinks() const { return links_; }

private:
    Fleet& fleet_;
    std::shared_ptr<MachineArchive> archive_;
    std::vector<CloudMachine> links_;
    /// A gathered save waits for its turn on the main queue.
    bool saveDue_ = false;
    /// What the gathered save takes: everything, or the links when they changed and the
    /// machines named.
    bool saveAll_ = false;
    bool linksChanged_ = false;
    std::set<std::string> changedMachines_;
    /// The gathered save's content, taken from the fleet now.
    MachineArchive::Change gathered();
};

} // namespace tolvan
