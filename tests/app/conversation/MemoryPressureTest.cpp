// The memory summary read as pressure levels, and which changes of level empty the caches.

#include "app/conversation/MemoryPressure.hpp"

#include <gtest/gtest.h>

#include <string>

namespace memorypressuretest {

using namespace tolvan;
using L = MemoryPressure::Level;

TEST(MemoryPressure, TheAvailableShareOfTheTotalGivesTheLevel) {
    const struct {
        std::string meminfo;
        L level;
    } cases[] = {
        {"MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n", L::none},
        {"MemTotal:       16000000 kB\nMemAvailable:    1600000 kB\n", L::none},
        {"MemTotal:       16000000 kB\nMemAvailable:    1599999 kB\n", L::warning},
        {"MemTotal:       16000000 kB\nMemAvailable:     799999 kB\n", L::critical},
        // The order of the lines does not matter; a name that only starts alike is not it.
        {"MemAvailableX: 1 kB\nMemAvailable: 100 kB\nMemTotal: 16000000 kB\n", L::critical},
        // Kernels without the available figure, a zero or unreadable total: no report.
        {"MemTotal:       16000000 kB\nMemFree:  100 kB\n", L::none},
        {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", L::none},
        {"MemTotal: lots\nMemAvailable: 1 kB\n", L::none},
        {"", L::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryPressure::level(c.meminfo), c.level) << c.meminfo;
}

TEST(MemoryPressure, OnlyARisingLevelEmptiesTheCaches) {
    EXPECT_TRUE(MemoryPressure::rises(L::none, L::warning));
    EXPECT_TRUE(MemoryPressure::rises(L::none, L::critical));
    EXPECT_TRUE(MemoryPressure::rises(L::warning, L::critical));
    EXPECT_FALSE(MemoryPressure::rises(L::warning, L::warning));
    EXPECT_FALSE(MemoryPressure::rises(L::critical, L::warning));
    EXPECT_FALSE(MemoryPressure::rises(L::critical, L::none));
    EXPECT_FALSE(MemoryPressure::rises(L::none, L::none));
}

} // namespace memorypressuretest
