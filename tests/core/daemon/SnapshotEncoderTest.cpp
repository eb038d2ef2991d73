// The pushed snapshot line made from what changed: byte for byte the line encoded whole, through
// a run of snapshots in which agents, queue items, spaces, tabs, layouts and status lines come,
// go, change and move, and encoding afresh only what changed.

#include "core/daemon/SnapshotEncoder.hpp"
#include "SnapshotSteps.hpp"
#include "core/daemon/TolvanDaemon.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

TEST(SnapshotEncoder, EachLineIsTheWholeEncodingAndOnlyWhatChangedIsEncodedAgain) {
    const MachineSnapshot first = snapshotsteps::fleet(150);
    SnapshotEncoder encoder;
    MachineSnapshot snapshot = first;
    for (const snapshotsteps::Step& step : snapshotsteps::steps(first)) {
        MachineSnapshot next = snapshot;
        step.change(next);
        snapshot = next;
        EXPECT_EQ(encoder.eventLine(snapshot), TolvanDaemon::snapshotEvent(snapshot)) << step.what;
        EXPECT_EQ(encoder.encodedLast(), step.fresh) << step.what;
    }
}
