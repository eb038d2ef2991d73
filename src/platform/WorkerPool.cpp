#include "platform/WorkerPool.hpp"

#include "platform/ThreadName.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace tolvan {

// One parallel loop. Iterations are claimed one at a time from `next`; the caller waits until
// `done` reaches `count`.
struct WorkerPool::Loop {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;       // guarded by doneMutex
    std::exception_ptr failure; // guarded by doneMutex
    std::mutex doneMutex;
    std::condition_variable finished;

    // Claims and runs iterations until none is left.
    void workThrough() {
        for (std::size_t i = next++; i < count; i = next++) {
            std::exception_ptr error;
            try {
                (*work)(i);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard guard(doneMutex);
            if (error && !failure)
                failure = error;
            if (++done == count)
                finished.notify_all();
        }
    }
};

WorkerPool::WorkerPool(std::size_t threads) {
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        workers_.emplace_back([this] {
            nameThisThread("tolvan.pool");
            run();
        });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

std::size_t WorkerPool::usableCPUs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: loops may still run from threads that outlive static destruction.
    static WorkerPool* pool = new WorkerPool(usableCPUs() - 1);
    return *pool;
}

void WorkerPool::forEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0)
        return;
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->work = &work;
    if (count > 1 && !workers_.empty()) {
        {
            std::lock_guard guard(mutex_);
            loops_.push_back(loop);
        }
        // Wake no more workers than there are iterations for besides the caller's.
        if (count - 1 >= workers_.size())
            wake_.notify_all();
        else
            for (std::size_t i = 0; i + 1 < count; ++i)
                wake_.notify_one();
    }
    loop->workThrough();
    {
        std::lock_guard guard(mutex_);
        loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
    }
    std::unique_lock lock(loop->doneMutex);
    loop->finished.wait(lock, [&] { return loop->done == loop->count; });
    if (loop->failure)
        std::rethrow_exception(loop->failure);
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !loops_.empty(); });
        if (loops_.empty())
            return; // stopping, and nothing left to help with
        std::shared_ptr<Loop> loop = loops_.front();
        lock.unlock();
        loop->workThrough();
        lock.lock();
        // Every iteration of this loop is claimed: it leaves the list so the others get a turn.
        loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
    }
}

} // namespace tolvan
