#pragma once
// A one-shot or repeating timer whose handler runs on a serial queue.

#include "platform/SerialQueue.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tolvan {

/// After cancel() (or the destructor) returns, the handler is not running and never runs again,
/// so a handler may safely use the object that owns the timer. (Called from inside the handler,
/// cancel() only prevents later runs.)
class Timer {
public:
    using Clock = SerialQueue::Clock;

    Timer(SerialQueue& queue, std::function<void()> handler);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    /// Fires once at `when`; replaces any earlier schedule.
    void scheduleOnce(Clock::time_point when);
    /// Fires at `first` and then every `interval`; replaces any earlier schedule.
    void scheduleRepeating(Clock::time_point first, Clock::duration interval);
    /// Stops the timer and waits for a handler that is running on another thread.
    void cancel();

private:
    struct State;
    void post(Clock::time_point when, std::uint64_t generation);
    static void fire(const std::shared_ptr<State>& state, std::uint64_t generation);

    SerialQueue& queue_;
    std::shared_ptr<State> state_;
};

} // namespace tolvan
