/*
 * Hands work from any thread to the one that drains it: posts go under lock_ into a first-in
 * first-out queue or a map ordered by due time, then signal arrived_. runOne takes a single item,
 * and runUntil and runFor are loops around it.
 */
#include "app/fleet/MainQueue.hpp"

namespace tolvan {

void ManualMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ready_.push_back(std::move(work));
    }
    arrived_.notify_all();
}

void ManualMainQueue::postAfter(double seconds, std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds));
        timed_.emplace(when, std::move(work));
    }
    arrived_.notify_all();
}

bool ManualMainQueue::runOne(Clock::time_point until) {
    std::function<void()> work;
    {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            auto now = Clock::now();
            // Due timed work goes before ready work, earliest first; items with equal times keep
            // the order they were added in.
            if (!timed_.empty() && timed_.begin()->first <= now) {
                work = std::move(timed_.begin()->second);
                timed_.erase(timed_.begin());
                break;
            }
            if (!ready_.empty()) {
                work = std::move(ready_.front());
                ready_.pop_front();
                break;
            }
            // Tested after both queues, so a call whose `until` has already passed still runs an
            // item that is waiting.
            if (now >= until)
                return false;
            auto wakeAt = until;
            if (!timed_.empty() && timed_.begin()->first < wakeAt)
                wakeAt = timed_.begin()->first;
            // Waking proves nothing, so the loop reads the clock and both queues again. With
            // `until` 20 ms away and a timed item due in 5 ms, the wait ends at 5 ms.
            arrived_.wait_until(lock, wakeAt);
        }
    }
    // Runs with lock_ released, since work that posts more work takes the same mutex.
    work();
    return true;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& condition, double timeout) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeout));
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        // Wake at least every 20 ms so that conditions on outside state are seen.
        runOne(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    }
    return true;
}

void ManualMainQueue::runFor(double seconds) {
    std::size_t posted = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        posted = ready_.size();
    }
    // Only what was there: work that posts more work again cannot hold the caller here.
    for (std::size_t i = 0; i < posted; ++i)
        runOne(Clock::now());
    runUntil([] { return false; }, seconds);
}

} // namespace tolvan
