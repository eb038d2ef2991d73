// The notice line without a daemon: a flash's own time, a newer flash winning, and the standing
// sentence about machines whose multiplexer does not answer.

#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using apptest::TempDir;

namespace fleetnotice {

struct NoticeFleet {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;

    explicit NoticeFleet(const MachineSnapshot& snapshot) {
        fleet = apptest::offlineFleet(dir.path(), main, snapshot);
    }
};

TEST(FleetNotice, AFlashShowsForItsOwnThreeSecondsThenTheStandingMessageReturns) {
    MachineSnapshot down;
    down.machine = "alpha";
    down.panexDownSince = std::chrono::system_clock::now();
    NoticeFleet f(down);
    // Long enough that a slow turn of a loaded machine cannot outlast the second flash.
    f.fleet->noticeSeconds = 1;
    f.fleet->add("beta", Endpoint::local("unused"));
    f.fleet->applySnapshot(down, "beta");
    f.fleet->add("gamma", Endpoint::local("unused"));
    f.fleet->applySnapshot(down, "gamma");
    f.fleet->linkClosed("gone", "gamma"); // not connected: not named
    f.fleet->applySnapshot(down, "A");
    const std::string standing =
        "panex on A, beta is not answering (restarting or updating?); Tolvan reconnects on its own";
    EXPECT_EQ(f.fleet->standingNotice(), standing);

    f.fleet->flash("Saved");
    f.main->runFor(0.6);
    f.fleet->flash("Saved again");
    EXPECT_EQ(f.fleet->standingNotice(), "Saved again");
    f.main->runFor(0.6); // the first flash's time is up, but not the second's
    EXPECT_EQ(f.fleet->notice(), "Saved again");
    ASSERT_TRUE(f.main->runUntil([&] { return !f.fleet->notice(); }, 5));
    // (These machines' links never open, so running the queue closed them: snapshots again.)
    f.fleet->applySnapshot(down, "A");
    f.fleet->applySnapshot(down, "beta");
    EXPECT_EQ(f.fleet->standingNotice(), standing);
    f.fleet->applySnapshot(MachineSnapshot{}, "A");
    f.fleet->applySnapshot(MachineSnapshot{}, "beta");
    EXPECT_EQ(f.fleet->standingNotice(), std::nullopt);
}

} // namespace fleetnotice
