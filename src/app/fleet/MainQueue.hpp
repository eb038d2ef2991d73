#pragma once
// The thread that owns the fleet. Every fleet operation runs there; work done on other threads
// (machine workers, one-shot daemon calls) comes back through post().

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tolvan {

class MainQueue {
public:
    virtual ~MainQueue() = default;
    /// Runs `work` on the owning thread after the work already posted; any thread.
    virtual void post(std::function<void()> work) = 0;
    /// Runs `work` on the owning thread `seconds` from now; any thread.
    virtual void postAfter(double seconds, std::function<void()> work) = 0;
};

/// A main queue drained by whoever owns it (a test, a command-line client): work runs only inside
/// runFor() and runUntil(), on the calling thread.
class ManualMainQueue : public MainQueue {
public:
    void post(std::function<void()> work) override;
    void postAfter(double seconds, std::function<void()> work) override;
    /// Runs due work until `condition` holds or `timeout` seconds pass; whether it held.
    bool runUntil(const std::function<bool()>& condition, double timeout);
    /// Runs the work posted before the call, then due work for `seconds`. The posted work runs
    /// however late the thread gets to it: a short run after a change always sees the change's
    /// follow-ups, on a loaded machine too.
    void runFor(double seconds);

private:
    using Clock = std::chrono::steady_clock;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> ready_;                       // lock_
    std::multimap<Clock::time_point, std::function<void()>> timed_; // lock_
    /// Runs one due item, waiting at most until `until`; whether one ran.
    bool runOne(Clock::time_point until);
};

} // namespace tolvan
