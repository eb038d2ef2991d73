#pragma once
// The thread that keeps one machine's subscription open. It subscribes through the machine's
// opener, turns everything the daemon pushes into a MachineEvent handed to its delivery function,
// and subscribes again after 0.5 s, doubling to at most 10 s while no snapshot arrives: a machine
// that comes back is linked within 10 s of its tunnel or its SSH server.
//
// Threads: the worker runs on a thread of its own named "tolvan.watch.<machine>". Its state is
// shared with the owner only through `Control` (a cancellation flag, a wake-up for its sleep and
// the current link, all under one lock); the thread is detached, so cancelling never blocks the
// owner: a subscription in progress ends when its link is closed, a sleep ends at once.

#include "core/daemon/client/DaemonClient.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

/// This device's presence as last published; the only fleet value other threads read.
struct PresenceBox {
    std::mutex lock;
    std::optional<DevicePresence> stored; // guarded by lock
};

/// What a machine's worker hands to the fleet.
namespace MachineEvents {
struct Opened {
    std::shared_ptr<DaemonLink> link;
};
struct Snapshot {
    MachineSnapshot snapshot;
};
struct Reply {
    CommandReply reply;
};
struct Conversation {
    ConversationPush push;
};
struct Devices {
    std::vector<ConnectedDevice> devices;
};
/// The link ended; `reason` says why, or is empty while the cause is still being found (the
/// machine is not linked, and nothing is said to be wrong).
struct Closed {
    std::string reason;
};
/// The answer to a request sent on the link by id.
struct Answer {
    JSON line;
};
} // namespace MachineEvents

using MachineEvent =
    std::variant<MachineEvents::Opened, MachineEvents::Snapshot, MachineEvents::Reply,
                 MachineEvents::Conversation, MachineEvents::Devices, MachineEvents::Closed,
                 MachineEvents::Answer>;

class MachineWorker {
public:
    /// Called on the worker thread for every event, in order; must return at once.
    using Deliver = std::function<void(MachineEvent)>;

    /// The first wait after a failed attempt, and the longest.
    static constexpr double firstDelay = 0.5;
    static constexpr double maxDelay = 10;
    /// How long a tunnel's link that ended is given for the tunnel to say why.
    static constexpr double endWordsWait = 1;
    /// The wait after `delay`: twice as long, at most maxDelay.
    static double nextDelay(double delay);

    /// Starts the thread at once.
    MachineWorker(const std::string& machine, std::shared_ptr<const LineChannelOpener> opener,
                  std::shared_ptr<PresenceBox> presence, Deliver deliver);
    /// Cancels.
    ~MachineWorker();
    MachineWorker(const MachineWorker&) = delete;
    MachineWorker& operator=(const MachineWorker&) = delete;

    /// Asks the thread to stop: its sleep ends, its link is closed, and it delivers nothing
    /// after the subscription in progress has ended.
    void cancel();

private:
    struct Control {
        std::mutex lock;
        std::condition_variable wake;
        bool cancelled = false;           // lock
        std::shared_ptr<DaemonLink> link; // lock
    };
    static void run(std::shared_ptr<Control> control,
                    std::shared_ptr<const LineChannelOpener> opener,
                    std::shared_ptr<PresenceBox> presence, Deliver deliver);

    std::shared_ptr<Control> control_;
};

} // namespace tolvan
