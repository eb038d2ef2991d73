#pragma once
// What the daemon last read of a few panes' screens, kept so that a client polling an unchanged
// pane (the app's prompt mirror asks every third of a second) is answered without a new
// connection to the multiplexer. A read is kept with the screen revision it came with and is
// answered again only once a full look that began after the read saw the pane at that same
// revision and not working; a look that sees another revision, no such pane or no multiplexer
// drops it, as does anything the daemon types into the pane or a status change of its agent.
// So a kept answer is never older than the last full look, and the multiplexer's errors always
// come from the multiplexer itself.
//
// Threads: every member may be called from any thread; one internal lock, never held across a
// multiplexer call.

#include "agentkit/JSON.hpp"
#include "core/attention/SharedList.hpp"
#include "core/panex/PanexAgent.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class PaneReadMemo {
public:
    using Clock = std::chrono::steady_clock;
    /// Reads always kept room for; the least recently asked is dropped first.
    static constexpr std::size_t minimumCapacity = 32;
    /// Past the minimum, a read asked for within this time is kept: the memo grows with what
    /// clients poll (several devices watching different panes share it), up to the maximum.
    static constexpr std::chrono::seconds pollWindow{30};
    static constexpr std::size_t maximumCapacity = 4096;

    /// The value kept for `key` of `pane`, when a later look confirmed it.
    std::optional<JSON> find(const std::string& pane, const std::string& key,
                             Clock::time_point now = Clock::now());
    /// Keeps a read that began at `began` and saw the pane at `revision`; not answered until
    /// a look that began after `began` confirms the revision. The same screen read again at the
    /// same revision keeps the first read's start.
    void keep(const std::string& pane, const std::string& key, std::int64_t revision,
              Clock::time_point began, JSON value, Clock::time_point now = Clock::now());
    /// A full look at every pane that began at `began`: confirms the reads it saw unchanged and
    /// drops the others.
    void look(Clock::time_point began, const SharedList<PanexAgent>& rows);
    /// The pane may have changed: its reads are dropped.
    void forget(const std::string& pane);
    /// Nothing known any more (the multiplexer did not answer).
    void clear();
    std::size_t size();

private:
    struct Entry {
        std::int64_t revision = 0;
        Clock::time_point began;
        bool confirmed = false;
        std::uint64_t order = 0;
        Clock::time_point asked; // when a client last read it
        JSON value;
    };
    std::mutex lock_;
    std::map<std::pair<std::string, std::string>, Entry> entries_; // lock_
    std::uint64_t nextOrder_ = 0;                                  // lock_
};

} // namespace tolvan
