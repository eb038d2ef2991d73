// Terminal streams of watched working panes: frames ask for a screen reading, streams stop when
// their pane is no longer wanted, and a stream that fails or ends is not restarted at once.

#include "core/daemon/LiveReplyStreams.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>

using namespace tolvan;
using namespace std::chrono_literals;

namespace {

/// An observer that shows one frame and stays.
std::unique_ptr<Process> oneFrame(const std::string&) {
    auto process = std::make_unique<Process>(
        "/bin/sh",
        std::vector<std::string>{"-c", R"(echo '{"type":"terminal.frame"}'; exec sleep 30)"});
    process->setStandardOutput(Process::Output::pipe);
    return process;
}

/// Observers played by shell scripts, one per pane.
struct Observers {
    std::map<std::string, std::string> scripts;
    std::atomic<int> made{0};
    std::mutex lock;
    std::map<std::string, int> changes; // lock

    std::shared_ptr<LiveReplyStreams> make() {
        return LiveReplyStreams::make(
            [this](const std::string& pane) {
                ++made;
                auto process = std::make_unique<Process>(
                    scripts.contains(pane) ? "/bin/sh" : "/nonexistent/observer",
                    std::vector<std::string>{"-c", scripts[pane]});
                process->setStandardOutput(Process::Output::pipe);
                return process;
            },
            [this](const std::string& pane) {
                std::lock_guard guard(lock);
                ++changes[pane];
            });
    }
    int changesOf(const std::string& pane) {
        std::lock_guard guard(lock);
        return changes[pane];
    }
};

} // namespace

TEST(LiveReplyStreams, FramesAskForAReadingUntilThePaneIsNoLongerWanted) {
    Observers observers;
    observers.scripts["w1:p1"] = R"(echo 'not json'; echo '{"type":"terminal.resize"}';
                                    echo '{"type":"terminal.frame","full":true}'; exec sleep 30)";
    observers.scripts["w1:p2"] = R"(echo '{"type":"terminal.resize"}'; exec sleep 30)";
    auto streams = observers.make();
    streams->update({"w1:p1", "w1:p2"});
    EXPECT_TRUE(streams->streaming("w1:p1"));
    ASSERT_TRUE(simtest::waitUntil([&] { return observers.changesOf("w1:p1") >= 1; }));
    EXPECT_EQ(observers.changesOf("w1:p2"), 0) << "only frames count";

    streams->update({"w1:p2"});
    EXPECT_FALSE(streams->streaming("w1:p1"));
    EXPECT_TRUE(streams->streaming("w1:p2"));
    streams->update({});
    EXPECT_FALSE(streams->streaming("w1:p2"));
}

TEST(LiveReplyStreams, AFailedOrEndedStreamWaitsBeforeItIsStartedAgain) {
    Observers observers;
    observers.scripts["w1:p1"] = R"(echo '{"type":"terminal.frame"}')"; // ends at once
    auto streams = observers.make();

    streams->update({"w1:p9"}); // its observer cannot run
    ASSERT_TRUE(simtest::waitUntil([&] { return !streams->streaming("w1:p9"); }));
    streams->update({"w1:p9"});
    EXPECT_EQ(observers.made, 1) << "not retried within the pause";

    streams->update({"w1:p1", "w1:p9"});
    ASSERT_TRUE(simtest::waitUntil([&] { return !streams->streaming("w1:p1"); }));
    streams->update({"w1:p1", "w1:p9"});
    EXPECT_EQ(observers.made, 2) << "the ended stream waits too";
    EXPECT_FALSE(streams->streaming("w1:p1"));

    // A pane that is dropped and wanted again starts afresh.
    streams->update({});
    streams->update({"w1:p1"});
    EXPECT_EQ(observers.made, 3);
}

// What a change function uses may go as soon as the stream is stopped: stopping waits for the
// change in flight, whether the pane is dropped or the streams are destroyed.
TEST(LiveReplyStreams, StoppingAStreamWaitsForItsChangeInFlight) {
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "the streams destroyed" : "the pane dropped");
        struct Owner {
            std::mutex lock;
            std::condition_variable wake;
            bool entered = false;               // lock
            bool gone = false;                  // lock
            bool finished = false;              // lock
            std::map<std::string, int> changes; // lock
        };
        auto owner = std::make_unique<Owner>();
        auto streams =
            LiveReplyStreams::make(oneFrame, [owner = owner.get()](const std::string& pane) {
                std::unique_lock guard(owner->lock);
                owner->entered = true;
                owner->wake.notify_all();
                // Long enough for a stop that does not wait to return and let the owner go first.
                owner->wake.wait_for(guard, 1s, [&] { return owner->gone; });
                ++owner->changes[pane];
                owner->finished = true;
            });
        streams->update({"w1:p1"});
        {
            std::unique_lock guard(owner->lock);
            ASSERT_TRUE(owner->wake.wait_for(guard, 60s, [&] { return owner->entered; }));
        }
        if (destroy)
            streams.reset();
        else
            streams->update({});
        {
            std::lock_guard guard(owner->lock);
            EXPECT_TRUE(owner->finished) << "stopped while its change function was running";
            owner->gone = true;
        }
        owner->wake.notify_all();
        owner.reset();
    }
}

// A change function that stops its own stream is inside the run it would wait for: it must not.
TEST(LiveReplyStreams, AChangeFunctionMayStopItsOwnStream) {
    std::weak_ptr<LiveReplyStreams> weak;
    std::atomic<bool> returned{false};
    auto streams = LiveReplyStreams::make(oneFrame, [&](const std::string&) {
        if (auto self = weak.lock())
            self->update({});
        returned = true;
    });
    weak = streams;
    streams->update({"w1:p1"});
    ASSERT_TRUE(simtest::waitUntil([&] { return returned.load(); }, 60s));
    EXPECT_FALSE(streams->streaming("w1:p1"));
}
