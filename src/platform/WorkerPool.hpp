#pragma once
// A fixed set of worker threads that run the iterations of parallel loops. The threads are
// started once and live as long as the pool, so a loop costs a wake-up per thread, not a thread
// start (and each thread keeps one malloc arena instead of a new one per loop).
//
// Threads: any thread may call `forEach`; loops from several callers share the workers and each
// caller also works on its own loop, so a loop finishes even when every worker is busy elsewhere
// (a loop body may itself call `forEach`).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan {

class WorkerPool {
public:
    /// A pool of `threads` workers; 0 gives none (every loop then runs on its caller).
    explicit WorkerPool(std::size_t threads);
    /// Waits for the workers to finish what they hold, then joins them.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// The process-wide pool: one worker fewer than the CPUs this process may run on (the
    /// caller of a loop is the last one).
    static WorkerPool& shared();
    /// The number of CPUs this process may run on (its affinity mask), at least 1.
    static std::size_t usableCPUs();

    std::size_t threads() const { return workers_.size(); }

    /// Runs `work(i)` for every i below `count`, on the workers and the calling thread; returns
    /// when every call has returned. An exception thrown by `work` is rethrown here (the first
    /// one; the other iterations still run).
    void forEach(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    struct Loop;
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Loop>> loops_; // guarded by mutex_; loops with iterations left
    bool stopping_ = false;                   // guarded by mutex_
    std::vector<std::thread> workers_;
};

} // namespace tolvan
