#pragma once
// Keeps idle instances that a factory made, so expensive objects are created once and reused.

#include "layoutkernel/core/LayoutProvider.hpp"

#include <any>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace layout {

/// A pool of T. fetch, release and clear hold the pool's lock for their whole duration, factory
/// calls included, so one pool serves several threads.
template <typename T> class InstancePool {
public:
    explicit InstancePool(std::shared_ptr<IFactory> factory, int limit = -1)
        : factory_(std::move(factory)), limit_(limit) {}

    const std::shared_ptr<IFactory>& factory() const { return factory_; }
    int limit() const { return limit_; }
    void setLimit(int limit) { limit_ = limit; }
    std::mutex& lock() { return mutex_; }

    /// The oldest idle instance, or a new one from the factory. A factory result that is not a T
    /// is a programming error and stops the program.
    T fetch() {
        std::lock_guard guard(mutex_);
        if (!instances_.empty()) {
            T instance = std::move(instances_.front());
            instances_.pop_front();
            return instance;
        }
        std::any created = factory_->create();
        if (T* typed = std::any_cast<T>(&created))
            return std::move(*typed);
        std::fprintf(stderr, "InstancePool: factory created %s but expected %s\n",
                     created.type().name(), typeid(T).name());
        std::abort();
    }

    /// Keeps the instance for reuse unless the limit is reached, then the factory destroys it.
    void release(T instance) {
        std::lock_guard guard(mutex_);
        if (limit_ >= 0 && static_cast<int>(instances_.size()) >= limit_) {
            factory_->destroy(std::any(std::move(instance)));
            return;
        }
        instances_.push_back(std::move(instance));
    }

    /// Destroys every idle instance, oldest first.
    void clear() {
        std::lock_guard guard(mutex_);
        for (T& instance : instances_)
            factory_->destroy(std::any(std::move(instance)));
        instances_.clear();
    }

    std::size_t idleCount() {
        std::lock_guard guard(mutex_);
        return instances_.size();
    }

private:
    std::shared_ptr<IFactory> factory_;
    std::deque<T> instances_; // guarded by mutex_
    std::atomic<int> limit_;  // read by release under mutex_, set without it
    std::mutex mutex_;
};

} // namespace layout
