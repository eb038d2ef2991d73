/*
 * Posting puts work in a ready list or a time-ordered map under one mutex and wakes the worker.
 * The worker moves due timed items behind those already ready, then runs the front one with the
 * mutex released. It looks at the stop flag only when nothing is ready.
 */
#include "platform/SerialQueue.hpp"

#include "platform/ThreadName.hpp"

#include <future>

namespace tolvan {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] {
        nameThisThread(label_);
        run();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

SerialQueue& SerialQueue::shared() {
    // Never destroyed: detached work and static destructors may still post to it at exit.
    static SerialQueue* queue = new SerialQueue("tolvan.shared");
    return *queue;
}

void SerialQueue::async(Work work) {
    {
        std::lock_guard guard(mutex_);
        ready_.push_back(std::move(work));
    }
    wake_.notify_all();
}

void SerialQueue::asyncAt(Clock::time_point when, Work work) {
    {
        std::lock_guard guard(mutex_);
        timed_.emplace(when, std::move(work));
    }
    wake_.notify_all();
}

void SerialQueue::sync(const Work& work) {
    // Waiting on the worker itself would deadlock, as it is the thread that must run the item.
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            // Carries the exception to the waiting caller, where get() rethrows it.
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto now = Clock::now();
        // Items with equal times keep their posting order.
        while (!timed_.empty() && timed_.begin()->first <= now) {
            ready_.push_back(std::move(timed_.begin()->second));
            timed_.erase(timed_.begin());
        }
        if (!ready_.empty()) {
            Work work = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            work(); // never under the lock: work may post more work
            // Destroys the captures before relocking, since their destructors may post here too.
            work = nullptr;
            lock.lock();
            continue;
        }
        if (stopping_)
            return;
        // A newly posted earlier item ends either wait, and the loop picks its deadline afresh.
        if (timed_.empty())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, timed_.begin()->first);
    }
}

} // namespace tolvan
