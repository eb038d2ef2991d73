/*
 * Runs a handler on a queue at a set time, once or repeatedly. Each schedule or cancel raises a
 * generation number under the mutex, and a queued item runs the handler only if its own number is
 * still current. Items already queued are thus never removed, just ignored when they come up.
 */
#include "platform/Timer.hpp"

#include <thread>

namespace tolvan {

struct Timer::State {
    // A plain pointer: the queue has to outlive every firing that may queue the next one.
    SerialQueue* queue;
    std::function<void()> handler;
    std::mutex mutex;
    std::condition_variable idle;
    std::uint64_t generation = 0; // guarded by mutex; bumped by every (re)schedule
    bool running = false;         // guarded by mutex
    std::thread::id runner;       // guarded by mutex
    Clock::duration interval{};   // guarded by mutex; zero for one-shot
};

Timer::Timer(SerialQueue& queue, std::function<void()> handler)
    : queue_(queue), state_(std::make_shared<State>()) {
    state_->queue = &queue;
    state_->handler = std::move(handler);
}

Timer::~Timer() {
    cancel();
}

void Timer::scheduleOnce(Clock::time_point when) {
    std::uint64_t generation;
    {
        std::lock_guard guard(state_->mutex);
        generation = ++state_->generation;
        state_->interval = {};
    }
    post(when, generation);
}

void Timer::scheduleRepeating(Clock::time_point first, Clock::duration interval) {
    std::uint64_t generation;
    {
        std::lock_guard guard(state_->mutex);
        generation = ++state_->generation;
        state_->interval = interval;
    }
    post(first, generation);
}

void Timer::post(Clock::time_point when, std::uint64_t generation) {
    // The queued item holds the state, never the Timer: a late item finds its generation stale.
    queue_.asyncAt(when, [state = state_, generation] { fire(state, generation); });
}

void Timer::fire(const std::shared_ptr<State>& state, std::uint64_t generation) {
    Clock::duration interval;
    {
        std::lock_guard guard(state->mutex);
        if (state->generation != generation)
            return;
        state->running = true;
        state->runner = std::this_thread::get_id();
        interval = state->interval;
    }
    // Called with the mutex free, so the handler may itself reschedule or cancel, which both lock
    // it.
    state->handler();
    {
        std::lock_guard guard(state->mutex);
        state->running = false;
        state->runner = {};
        // A handler that rescheduled or cancelled has changed the generation, so the old series
        // stops here. The interval counts from the handler's end: 100 ms after a 30 ms handler
        // puts starts at least 130 ms apart.
        if (state->generation == generation && interval > Clock::duration::zero())
            state->queue->asyncAt(Clock::now() + interval,
                                  [state, generation] { fire(state, generation); });
    }
    state->idle.notify_all();
}

void Timer::cancel() {
    std::unique_lock lock(state_->mutex);
    ++state_->generation;
    // Waiting here would deadlock, since `running` is cleared only after the handler returns.
    if (state_->runner == std::this_thread::get_id())
        return; // cancelled from its own handler
    // The wait releases the mutex, letting the firing thread clear `running`.
    state_->idle.wait(lock, [&] { return !state_->running; });
}

} // namespace tolvan
