// Terminal streams of watched working panes: frames ask for a screen reading, streams stop when
// their pane is no longer wanted, and a stream that fails or ends is not restarted at once.

#include "core/daemon/LiveReplyStreams.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace tolvan;

namespace {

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
