#pragma once
// A named serial queue: work items run one at a time, in order, on one worker thread; timed
// items run at their time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan {

class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void()>;

    explicit SerialQueue(std::string label);
    /// Runs every item already due, drops timed items not yet due, and joins the worker.
    /// Must not be called from the queue's own thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    /// A process-wide queue for short background work (timers that only close a socket, ...).
    static SerialQueue& shared();

    const std::string& label() const { return label_; }

    /// Queues `work` to run after everything queued before it.
    void async(Work work);
    /// Queues `work` to run at `when` (or as soon as possible after).
    void asyncAt(Clock::time_point when, Work work);
    /// Runs `work` on the queue and waits for it; runs it inline when called from the queue.
    void sync(const Work& work);
    /// True when called from this queue's worker thread.
    bool isCurrent() const;

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> ready_;                       // guarded by mutex_
    std::multimap<Clock::time_point, Work> timed_; // guarded by mutex_
    bool stopping_ = false;                        // guarded by mutex_
    std::thread worker_;
};

} // namespace tolvan
