#pragma once
// The machine archive: the machine links the fleet remembers and the last raw snapshot of every
// machine, beside the configuration file, so a later launch shows each machine's last known state
// before its link is up. "machines.json" holds the links (and, as earlier versions wrote it, may
// hold snapshots, which a load takes in); each machine's snapshot has a file of its own in the
// folder "machines" beside it, so one machine's change writes that machine's file only. A load
// takes the newer of the two where both hold a machine.
//
// Saves are coalesced: the first save queues one write half a second later, saves until then
// only replace the content that write takes, so a burst of snapshots costs one write of the
// newest content. A machine whose lasting content equals what its file holds (its snapshot
// differs only in when it was taken and in screen revisions, which every refresh of an idle
// fleet renews) is not written: it is kept, and written with the next real change or by flush().
// Files are replaced atomically and are private to the user (0600 in folders made 0700):
// snapshots hold what the agents show. Every failure is silent: an unreadable or outdated file
// reads as empty, a failed write leaves the previous file in place.
//
// Threads: `pending_`, `scheduled_`, `written_` and the files are touched only on the archive's
// serial queue; save() hands over a copy and never waits, flush() waits for the queue.

#include "agentkit/JSON.hpp"
#include "app/ssh/BridgeTarget.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "platform/SerialQueue.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// A machine link as this device publishes and remembers it: how a device reaches the machine's
/// tolvand over SSH.
struct CloudMachine {
    std::string label;
    BridgeTarget target;
    std::string platform;
    Date updatedAt{};

    bool operator==(const CloudMachine&) const = default;
    /// {"label","target","platform","updatedAt"}.
    JSON encode() const;
    /// Throws JSONError when a member is missing or mistyped.
    static CloudMachine decode(const JSON& json);
};

class MachineArchive {
public:
    struct Saved {
        std::int64_t version = 1;
        std::vector<CloudMachine> links;
        std::map<std::string, MachineSnapshot> snapshots;

        bool operator==(const Saved&) const = default;
        JSON encode() const;
        /// Nothing unless "version", "links" and "snapshots" are all there and decode.
        static std::optional<Saved> decode(const JSON& json);
        /// The content without what changes while nothing happens: the snapshots' times and the
        /// screen revisions of their panes and queue entries. A later launch shows the same.
        Saved lasting() const;
        static MachineSnapshot lasting(MachineSnapshot snapshot);
    };
    /// What changed since the last save: the links when they did, and machines' snapshots (none:
    /// the machine is gone).
    struct Change {
        std::optional<std::vector<CloudMachine>> links;
        std::map<std::string, std::optional<MachineSnapshot>> machines;
    };

    /// `delay`: how long after the first of a burst of saves the write happens.
    explicit MachineArchive(std::string file, double delay = 0.5);
    /// "machines.json" in the folder of the configuration file `configPath`.
    static std::shared_ptr<MachineArchive> beside(const std::string& configPath);

    const std::string& file() const { return file_; }
    /// How long after the first of a burst of saves the write happens, in seconds.
    double delay() const { return delay_; }
    /// Queues the content for the next write, or only keeps it when its lasting content is
    /// what the files hold; returns at once. Machines the content lacks are dropped.
    void save(Saved saved);
    /// The same for what changed alone: only the machines it names are compared and written.
    void save(Change change);
    /// Writes pending or kept content now and returns after the write.
    void flush();
    /// The content; nothing when "machines.json" is unreadable, does not decode or has a version
    /// other than 1, or is missing with no machine's file beside it. A machine's own file that
    /// does not decode is left out.
    std::optional<Saved> load() const;
    /// How many times the archive was written (tests watch the coalescing).
    int writes() const { return writes_.load(); }
    /// The file of one machine's snapshot.
    std::string machineFile(const std::string& machine) const;

private:
    void schedule();
    void write();
    /// Whether the pending content differs from the last write in what lasts.
    bool lastingChange() const;

    std::string file_;
    std::string folder_;
    double delay_;
    Change pending_;         // queue_
    bool scheduled_ = false; // queue_
    /// The lasting content of the last writes, each machine's and the links.
    std::optional<std::vector<CloudMachine>> writtenLinks_; // queue_
    std::map<std::string, MachineSnapshot> written_;        // queue_
    std::atomic<int> writes_{0};
    // Last, so that it stops (dropping a write not yet due) before the fields it uses go.
    SerialQueue queue_{"tolvan.machine-archive"};
};

} // namespace tolvan
