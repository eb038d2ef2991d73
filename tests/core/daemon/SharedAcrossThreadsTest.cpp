// Snapshots' lists are copied for other threads (the pushes, the archive) and changed where they
// are kept: a list may change an element in place only once every other copy is gone, and the
// other thread's last reads of it must be ordered before that change, which the race checker's
// lane sees.

#include "core/attention/SharedList.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace tolvan;

TEST(SharedAcrossThreads, AnElementIsChangedInPlaceOnlyAfterTheOtherThreadsLastReadOfIt) {
    for (int round = 0; round < 50; ++round) {
        SharedList<std::string> kept;
        kept.push_back(std::string(64, 'a'));
        kept.push_back(std::string(64, 'b'));
        // The flag tells only that the copy is gone; it orders nothing.
        std::atomic<bool> letGo{false};
        std::size_t readThere = 0;
        std::thread other([copy = kept, &letGo, &readThere]() mutable {
            readThere = copy.at(0).size() + copy.at(1).size();
            copy.clear();
            letGo.store(true, std::memory_order_relaxed);
        });
        while (!letGo.load(std::memory_order_relaxed))
            std::this_thread::yield();
        // The only holder now: written in place, after the other thread's reads.
        const std::string* before = &kept.at(0);
        kept.edit(0) += "c";
        EXPECT_EQ(&kept.at(0), before);
        other.join();
        EXPECT_EQ(readThere, 128u);
        EXPECT_EQ(kept.at(0), std::string(64, 'a') + "c");
    }
}
