#pragma once
// One machine of the fleet as the app holds it: how it is reached, the snapshot it shows (with
// the predictions of commands in flight applied), whether a live link delivered a snapshot since
// the last close, the link itself and the worker that keeps it.
//
// Threads: every field is read and written on the fleet's main thread only. The opener is shared
// with the worker thread (it is immutable); `sender` is the one queue on which commands are
// written to this machine's link.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/machines/LinkCalls.hpp"
#include "app/fleet/machines/MachineWorker.hpp"
#include "platform/SerialQueue.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tolvan {

/// The scope of one read of a pane's data: the machine state's instance and the pane's lifetime.
struct PaneReadScope {
    std::string machine;
    std::string pane;
    bool operator==(const PaneReadScope&) const = default;
};

class MachineState {
public:
    MachineState(std::string name, Endpoint endpoint,
                 std::shared_ptr<const LineChannelOpener> opener);
    /// Stops the worker and closes the link.
    ~MachineState();
    MachineState(const MachineState&) = delete;
    MachineState& operator=(const MachineState&) = delete;

    const std::string& name() const { return name_; }
    /// A new random identity for every state made, so that events of a replaced state are told
    /// apart from this one's.
    const std::string& instanceID() const { return instanceID_; }
    const Endpoint& endpoint() const { return endpoint_; }
    bool isLocal() const { return endpoint_.isLocal(); }
    const std::shared_ptr<const LineChannelOpener>& opener() const { return opener_; }

    const std::optional<MachineSnapshot>& snapshot() const { return snapshot_; }
    /// Stores the shown snapshot and returns the one it replaces; observers hear of it only when
    /// it changed, `onChange` runs on every write.
    std::optional<MachineSnapshot> setSnapshot(MachineSnapshot snapshot);
    bool connected() const { return connected_; }
    /// A change renews the connection generation and runs `onChange`.
    void setConnected(bool connected);
    const std::string& connectionGeneration() const { return connectionGeneration_; }
    /// Renewed by every write of the snapshot or the connection, unique among all machines'
    /// stamps: what the fleet's merged queue was made from is known by them.
    std::uint64_t stamp() const { return stamp_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> error);
    std::optional<Date> observedAt;
    bool restoredSnapshot = false;
    std::vector<ConnectedDevice> devices;
    /// The multiplexer's answer to "ping" after the last (re)connection.
    std::optional<JSON> panexPing;

    /// The open subscription, when there is one.
    std::shared_ptr<DaemonLink> link;
    /// The requests waiting for their answer on the link; shared with their deadlines, which
    /// end them even after the state is gone.
    std::shared_ptr<LinkCalls> calls = std::make_shared<LinkCalls>();
    std::unique_ptr<MachineWorker> worker;
    /// The queue commands are written to the link on.
    SerialQueue& sender() { return sender_; }

    /// One command run as one-shot requests for a daemon that takes no commands on its link.
    /// Main thread only: `then` starts the task after it, once this one has finished.
    struct LegacyCommandTask {
        bool finished = false;
        std::function<void()> then;
    };
    /// The newest task of the machine's chain of such commands, or none.
    std::shared_ptr<LegacyCommandTask> legacyCommands;

    /// Runs after every snapshot write and connection change (the fleet refreshes itself).
    std::function<void()> onChange;
    /// Tells observers that a field of this machine changed.
    std::function<void()> onObserved;

    /// The scope of the pane's current life (a new one is made and kept on first use).
    PaneReadScope paneLifetime(const std::string& pane);
    /// Starts a new life of the pane: scopes taken before no longer match.
    void renewPaneLifetime(const std::string& pane);

    /// Cancels the worker and closes and forgets the link.
    void stop();

private:
    static std::uint64_t nextStamp();

    std::string name_;
    std::string instanceID_;
    Endpoint endpoint_;
    std::shared_ptr<const LineChannelOpener> opener_;
    std::optional<MachineSnapshot> snapshot_;
    bool connected_ = false;
    std::uint64_t stamp_;
    std::string connectionGeneration_;
    std::optional<std::string> lastError_;
    std::map<std::string, std::string> paneLifetimes_;
    SerialQueue sender_;
};

} // namespace tolvan
