#pragma once
// The machine's output watches: a user asks to be told when a pane prints a text; a thread per
// watch waits for it through the multiplexer, and every snapshot shows fired watches as finished
// items until the pane is focused or an hour passes.
//
// Threads: one lock guards the map; no operation holds it while it talks to the multiplexer. The
// snapshot, the daemon's handlers and the watch threads call in at the same time.

#include "core/attention/AttentionRecords.hpp"
#include "core/panex/PanexAgent.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class PanexClient;

class OutputWatches {
public:
    /// How long a fired watch is shown.
    static constexpr std::chrono::seconds keepFor{3600};

    OutputWatches() = default;
    OutputWatches(const OutputWatches&) = delete;
    OutputWatches& operator=(const OutputWatches&) = delete;

    /// A new waiting watch with a fresh lower-case UUID.
    OutputWatch add(const std::string& pane, const std::string& text, Date now);
    void remove(const std::string& id);
    /// Every watch, earliest `since` first.
    std::vector<OutputWatch> all() const;
    /// True when any watch is held.
    bool any() const;
    /// True when the watch exists and has not fired.
    bool isWaiting(const std::string& id) const;
    /// Fires a waiting watch once; later calls change nothing.
    void fire(const std::string& id, std::optional<std::string> line, Date at);
    /// Waits (blocking) until the watch fires, is removed or its wait fails; `slice` is the
    /// multiplexer's longest single wait in milliseconds. `changed` is called when the watch
    /// fired or was dropped.
    void run(const OutputWatch& watch, const PanexClient& panex, std::int64_t slice,
             const std::function<void()>& changed);
    /// The finished items of fired watches; drops watches that are over.
    std::vector<AttentionItem> items(const std::string& machine,
                                     const SharedList<PanexAgent>& panes,
                                     const std::map<std::string, std::string>& spaceNames,
                                     Date now);

    /// True when the pane's last 400 recent lines hold the text (a failed read counts as empty).
    static bool alreadyShown(const std::string& text, const std::string& pane,
                             const PanexClient& panex);
    /// The short name of a pane's agent used in a fired watch's title.
    static std::string label(const PanexAgent& agent);

private:
    mutable std::mutex lock_;
    std::map<std::string, OutputWatch> watches_; // guarded by lock_
};

} // namespace tolvan
