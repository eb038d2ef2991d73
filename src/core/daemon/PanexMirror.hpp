#pragma once
// Shows the daemon's attention counts inside the multiplexer for users who live there: a
// waiting-count token on each space, the total as the window title while anything waits, and a
// toast when an output watch fires. Every request runs on the mirror's own serial queue, so a
// slow multiplexer never delays a refresh; failures are dropped and what failed is sent again
// at the next snapshot.
//
// Threads: update() and watchFired() only queue work; the sent state is touched on the queue
// only. The options are set once before the daemon runs.

#include "core/attention/AttentionRecords.hpp"
#include "core/config/PanexMirrorOptions.hpp"
#include "platform/SerialQueue.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tolvan {

class PanexClient;

class PanexMirror {
public:
    static constexpr const char* source = "tolvan";
    static constexpr const char* token = "tolvan_waiting";
    /// The tokens' time to live (ms); every token is sent again after half of it.
    static constexpr std::int64_t tokenLife = 600000;

    PanexMirror(const PanexClient& panex,
                PanexMirrorOptions options = {.spaceTokens = true, .toastWatches = true});
    ~PanexMirror();
    PanexMirror(const PanexMirror&) = delete;
    PanexMirror& operator=(const PanexMirror&) = delete;

    PanexMirrorOptions options;

    /// Mirrors a snapshot on the queue; returns at once.
    void update(const MachineSnapshot& snapshot);
    /// Sends what changed since the last apply; returns the requests that succeeded.
    int apply(const MachineSnapshot& snapshot, Date now);
    /// A toast for a fired watch, when toasts are on.
    void watchFired(const OutputWatch& watch, const std::string& paneTitle);

    /// Waiting items (all but finished ones) per space; every space of the snapshot is listed.
    static std::map<std::string, int> waiting(const MachineSnapshot& snapshot);
    /// Sets each space's waiting-count token to what the mirror is to send for the snapshot
    /// (none for a space where nothing waits): the multiplexer's word on its spaces once the
    /// mirror's requests are in. Spaces that show it already are left as they are (shared).
    static void foretell(MachineSnapshot& snapshot);
    /// "3 waiting · Tolvan"; nothing below 1.
    static std::optional<std::string> title(int waiting);
    /// The "notification.show" parameters for a fired watch.
    static JSON toast(const OutputWatch& watch, const std::string& paneTitle);

private:
    bool send(const std::string& method, const JSON& params);

    const PanexClient& panex_;
    std::map<std::string, int> sentCounts_;               // queue
    std::optional<Date> sentAt_;                          // queue; never: a full pass is due
    std::optional<std::optional<std::string>> sentTitle_; // queue; outer none: never sent
    /// The lists of the last snapshot whose counts were all sent (queue).
    struct Mirrored {
        SharedList<AttentionItem> queue;
        SharedList<PanexWorkspace> workspaces;
    };
    std::optional<Mirrored> mirrored_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace tolvan
