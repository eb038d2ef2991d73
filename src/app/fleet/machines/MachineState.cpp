#include "app/fleet/machines/MachineState.hpp"

#include "agentkit/PerfCounters.hpp"
#include "platform/Random.hpp"

#include <atomic>
#include <utility>

namespace tolvan {

MachineState::MachineState(std::string name, Endpoint endpoint,
                           std::shared_ptr<const LineChannelOpener> opener)
    : name_(std::move(name)), instanceID_(randomUUID()), endpoint_(std::move(endpoint)),
      opener_(std::move(opener)), stamp_(nextStamp()), connectionGeneration_(randomUUID()),
      sender_("tolvan.commands." + name_) {}

MachineState::~MachineState() {
    stop();
}

std::uint64_t MachineState::nextStamp() {
    static std::atomic<std::uint64_t> stamps{0};
    return ++stamps;
}

std::optional<MachineSnapshot> MachineState::setSnapshot(MachineSnapshot snapshot) {
    bool changed = !snapshot_ || !(*snapshot_ == snapshot);
    stamp_ = nextStamp();
    // The previous snapshot is handed back rather than copied by the caller beforehand: at a
    // few thousand agents that copy was most of what storing a snapshot cost.
    std::optional<MachineSnapshot> previous = std::exchange(snapshot_, std::move(snapshot));
    // Each snapshot is an input the sidebar's projection of this machine's spaces looks over.
    PerfCounters::shared().add("sidebar.workspace_projection_input_scan", 1);
    if (changed && onObserved)
        onObserved();
    if (onChange)
        onChange();
    return previous;
}

void MachineState::setConnected(bool connected) {
    if (connected == connected_)
        return;
    connected_ = connected;
    stamp_ = nextStamp();
    connectionGeneration_ = randomUUID();
    if (onObserved)
        onObserved();
    if (onChange)
        onChange();
}

void MachineState::setLastError(std::optional<std::string> error) {
    if (error == lastError_)
        return;
    lastError_ = std::move(error);
    if (onObserved)
        onObserved();
}

PaneReadScope MachineState::paneLifetime(const std::string& pane) {
    auto found = paneLifetimes_.find(pane);
    if (found == paneLifetimes_.end())
        found = paneLifetimes_.emplace(pane, randomUUID()).first;
    return {instanceID_, found->second};
}

void MachineState::renewPaneLifetime(const std::string& pane) {
    paneLifetimes_[pane] = randomUUID();
}

void MachineState::stop() {
    if (worker) {
        worker->cancel();
        worker.reset();
    }
    if (link) {
        link->close();
        link.reset();
    }
}

} // namespace tolvan
