#pragma once
// One machine's multiplexer release notes and product announcement, followed through the
// daemon's relay of the multiplexer's client-shell snapshots, and marked read on that machine.
// A watch belongs to one machine state and one connection of it: a reconnect, a replaced
// machine state or a server without the client-shell endpoint tears it down, and deliveries or
// outcomes of an older watch are dropped.
//
// Threads: the fleet's main thread. The watch's thread only posts to the fleet's main queue.

#include "core/panex/PanexUpdates.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class DaemonClient;
class Fleet;
class MachineState;

/// An entry of the list: the release notes (no announcement id) or the announcement.
struct UpdateEntry {
    struct ID {
        std::string version;
        std::optional<std::string> announcement;
        auto operator<=>(const ID&) const = default;
    };
    ID id;
    std::string title;
    std::string body; // Markdown
    bool preview = false;
    bool operator==(const UpdateEntry&) const = default;
};

class UpdatesWatch : public std::enable_shared_from_this<UpdatesWatch> {
public:
    enum class Status { loading, ready, reconnecting, unsupported, disconnected };
    /// Starts a watch over `client`, delivering snapshots and interruptions on any thread;
    /// returns what closes it.
    using Starter = std::function<std::function<void()>(
        const DaemonClient& client, std::function<void(const PanexUpdatesSnapshot&)> receive,
        std::function<void()> interrupted)>;

    explicit UpdatesWatch(Starter starter = {});
    ~UpdatesWatch();

    Status status = Status::loading;
    std::optional<PanexUpdatesSnapshot> snapshot;
    std::optional<UpdateEntry> reading;
    std::optional<std::string> error;
    std::set<UpdateEntry::ID> pending;
    std::set<UpdateEntry::ID> read;
    std::function<void()> changed;

    /// Follows the machine; again for the same machine only brings the watch in line.
    void start(Fleet& fleet, const std::string& machine);
    void stop();
    /// Brings the watch in line with the machine (its state, connection and ping); the owner
    /// calls it whenever the fleet's machines change.
    void reconcile();
    /// The release notes first, then the announcement unless it is being or was marked read.
    std::vector<UpdateEntry> items() const;
    bool canMarkRead(const UpdateEntry::ID& id) const;
    /// Opens an entry in the reader; nothing for an entry not listed.
    void open(const UpdateEntry::ID& id);
    void close();
    /// Marks the entry in the reader as read on the machine; closes the reader at once.
    void dismiss();

private:
    bool isCurrent(int watch) const;
    void teardown();
    void notify() const {
        if (changed)
            changed();
    }

    Starter starter_;
    Fleet* fleet_ = nullptr;
    std::weak_ptr<bool> fleetAlive_;
    std::optional<std::string> machine_;
    bool active_ = false;
    int watchID_ = 0; // 0: none
    int nextWatch_ = 0;
    std::string instance_;
    std::string connection_;
    std::function<void()> closeWatch_;
};

/// "Could not mark <title> as read: <failure>".
std::string dismissFailure(const std::string& title, const std::string& failure);

} // namespace tolvan
