// The device start-up runner: the set-up step once, the two periodic steps until a stop, passes
// of one step never overlapping.

#include "app/devices/DeviceStartup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace tolvan;

namespace devicestartuptest {

TEST(DeviceStartup, AStopAlreadyRequestedRunsOnlyTheSetUp) {
    std::stop_source stop;
    stop.request_stop();
    std::vector<std::string> ran;
    DeviceStartup::run(
        std::chrono::hours(1), [&] { ran.push_back("setup"); }, [&] { ran.push_back("discover"); },
        [&] { ran.push_back("cards"); }, stop.get_token());
    EXPECT_EQ(ran, (std::vector<std::string>{"setup"}));
}

TEST(DeviceStartup, PeriodicStepsAlternateAndAStopDuringAPassEndsAfterIt) {
    // With no rest the steps take turns; the stop asked for inside a pass lets it finish and no
    // step runs again.
    std::stop_source stop;
    std::vector<std::string> ran;
    int discovers = 0;
    DeviceStartup::run(
        std::chrono::seconds(0), [&] { ran.push_back("setup"); },
        [&] {
            ran.push_back("discover");
            if (++discovers == 3) {
                stop.request_stop();
                ran.push_back("discover finished");
            }
        },
        [&] { ran.push_back("cards"); }, stop.get_token());
    EXPECT_EQ(ran, (std::vector<std::string>{"setup", "discover", "cards", "discover", "cards",
                                             "discover", "discover finished"}));
}

TEST(DeviceStartup, AStopDuringTheRestEndsTheRunner) {
    // An hour's rest: the runner only returns because the stop cuts the rest short.
    std::stop_source stop;
    std::atomic<int> discovers = 0, cards = 0;
    std::thread runner([&] {
        DeviceStartup::run(
            std::chrono::hours(1), [] {}, [&] { ++discovers; }, [&] { ++cards; }, stop.get_token());
    });
    while (discovers + cards < 2) // both first passes run at once
        std::this_thread::yield();
    stop.request_stop();
    runner.join();
    EXPECT_EQ(discovers.load(), 1);
    EXPECT_EQ(cards.load(), 1);
}

} // namespace devicestartuptest
