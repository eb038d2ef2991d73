/*
 * Runs loops on pools of different sizes and counts iterations with atomics, since bodies may run
 * on several threads at once. The tests read their counters right after forEach, so they depend on
 * it returning only when the whole loop is done.
 */
#include "platform/WorkerPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvan {
namespace {

TEST(WorkerPool, RunsEveryIterationOnceWhateverTheNumberOfWorkers) {
    // With 0 workers the loop must still complete, so the calling thread has to run the
    // iterations.
    for (std::size_t threads : {0u, 1u, 3u}) {
        WorkerPool pool(threads);
        for (std::size_t count : {0u, 1u, 2u, 5u, 1000u}) {
            std::vector<std::atomic<int>> hits(count);
            pool.forEach(count, [&](std::size_t i) { ++hits[i]; });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << threads << " workers, " << count << " iterations";
        }
    }
}

TEST(WorkerPool, RethrowsTheFailureAfterTheOtherIterationsRan) {
    WorkerPool pool(2);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.forEach(50,
                              [&](std::size_t i) {
                                  ++ran;
                                  // The count goes up before the throw, so iteration 7 is among
                                  // the 50 expected below.
                                  if (i == 7)
                                      throw std::runtime_error("seven");
                              }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 50);
    // The pool still works after a failed loop.
    std::atomic<int> again{0};
    pool.forEach(10, [&](std::size_t) { ++again; });
    EXPECT_EQ(again.load(), 10);
}

TEST(WorkerPool, LoopsFromSeveralCallersAndNestedLoopsFinish) {
    WorkerPool pool(2);
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            // Four callers compete for two workers, and each body starts another loop. If a nested
            // loop merely waited for a free worker, all could wait on each other and the joins
            // would hang.
            for (int round = 0; round < 20; ++round)
                pool.forEach(8, [&](std::size_t) {
                    // A body that itself runs a loop on the same, possibly busy, pool.
                    pool.forEach(3, [&](std::size_t) { ++total; });
                });
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(total.load(), 4 * 20 * 8 * 3);
}

TEST(WorkerPool, SharedPoolIsSizedFromTheAffinityMask) {
    EXPECT_GE(WorkerPool::usableCPUs(), 1u);
    // One fewer than the CPUs: with a single usable CPU the shared pool has 0 workers, a size the
    // first test covers.
    EXPECT_EQ(WorkerPool::shared().threads(), WorkerPool::usableCPUs() - 1);
}

} // namespace
} // namespace tolvan
