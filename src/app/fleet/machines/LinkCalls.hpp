#pragma once
// The requests a machine's kept link carries: short reads the app repeats (the prompt mirror's)
// go out on the subscription with an id of their own and come back by that id on the same link,
// so repeating them opens no connection and starts no thread. Each request ends exactly once: by
// its answer, by the link closing, or at its deadline.
//
// Threads: main thread only; the answers arrive there as the link's events.

#include "app/fleet/machines/FleetCall.hpp"

#include <cstdint>
#include <map>

namespace tolvan {

class LinkCalls {
public:
    /// Keeps `done` for the next request and gives its id: above 1, the subscription's own.
    std::int64_t add(CallDone done);
    /// Ends the request the answer's id names with its result, or with the daemon's error
    /// (its message and code); false when no request waits for that id (one past its deadline).
    bool answer(const JSON& line);
    /// Ends the request with `failure` if it still waits.
    void fail(std::int64_t id, const PanexCallFailure& failure);
    /// Ends every waiting request with `failure` (the link closed).
    void failAll(const PanexCallFailure& failure);
    std::size_t waiting() const { return waiting_.size(); }

private:
    std::int64_t next_ = 2;
    std::map<std::int64_t, CallDone> waiting_;
};

} // namespace tolvan
