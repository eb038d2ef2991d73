/*
 * Checks the order of work on a serial queue and the cancelling of timers that run their handlers
 * on it. Blocks run on a thread other than the test's, so the tests wait with sync, a promise or a
 * timer's destructor before they read what was written there.
 */
#include "platform/SerialQueue.hpp"
#include "platform/Timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

using namespace std::chrono_literals;
using Clock = tolvan::SerialQueue::Clock;

TEST(SerialQueue, RunsInOrderOneAtATime) {
    std::vector<int> order;
    {
        tolvan::SerialQueue queue("test");
        for (int i = 0; i < 100; ++i)
            queue.async([&order, i] { order.push_back(i); });
        queue.sync([&] { order.push_back(100); });
        EXPECT_EQ(order.size(), 101u);
    }
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, TimedWorkRunsInTimeOrderAndSyncIsReentrant) {
    tolvan::SerialQueue queue("test");
    std::vector<int> order;
    std::promise<void> done;
    auto now = Clock::now();
    // Queued ahead of the 10 ms block but due after it, so running in submission order would put 2
    // before 1.
    queue.asyncAt(now + 30ms, [&] {
        order.push_back(2);
        done.set_value();
    });
    queue.asyncAt(now + 10ms, [&] { order.push_back(1); });
    queue.async([&] {
        order.push_back(0);
        queue.sync([&] { EXPECT_TRUE(queue.isCurrent()); }); // inline, no deadlock
    });
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(queue.isCurrent());
}

TEST(Timer, CancelledTimerNeverFires) {
    tolvan::SerialQueue queue("test");
    std::atomic<int> fired{0};
    tolvan::Timer timer(queue, [&] { ++fired; });
    timer.scheduleOnce(Clock::now() + 20ms);
    timer.cancel();
    queue.asyncAt(Clock::now() + 40ms, [] {});
    queue.sync([] {});
    std::this_thread::sleep_for(40ms);
    // The 20 ms due time has passed by now; a handler queued in spite of the cancel would run
    // before this sync returns.
    queue.sync([] {});
    EXPECT_EQ(fired, 0);
}

TEST(Timer, CancelWaitsForARunningHandler) {
    tolvan::SerialQueue queue("test");
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    auto timer = std::make_unique<tolvan::Timer>(queue, [&] {
        entered.set_value();
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    timer->scheduleOnce(Clock::now());
    // Without this wait the timer could be cancelled before its handler began, and finished would
    // stay false.
    entered.get_future().wait();
    timer.reset(); // the destructor cancels and waits
    EXPECT_TRUE(finished);
}

TEST(Timer, RepeatsUntilCancelledFromItsOwnHandler) {
    tolvan::SerialQueue queue("test");
    std::atomic<int> count{0};
    std::promise<void> done;
    tolvan::Timer* self = nullptr;
    tolvan::Timer timer(queue, [&] {
        if (++count == 3) {
            self->cancel(); // must not deadlock
            done.set_value();
        }
    });
    self = &timer;
    timer.scheduleRepeating(Clock::now(), 5ms);
    done.get_future().wait();
    // Six more 5 ms periods, time for a fourth run to show if the cancel had not held.
    std::this_thread::sleep_for(30ms);
    queue.sync([] {});
    EXPECT_EQ(count, 3);
}
