// The main-thread meter on a hand-driven clock: which passes count as slow, what their notes
// say, frames, and what starting and stopping keep.

#include "app/fleet/MainThreadMeter.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// The meter's clocks read `wall` and `cpu` through `this`, so a Rig must stay where it was made: a
// copy's meter would still read the first one's counters.
struct Rig {
    std::uint64_t wall = 0;
    std::uint64_t cpu = 0;
    MainThreadMeter meter{{[this] { return wall; }, [this] { return cpu; }}};
    /// One pass of `wallMs` milliseconds, `cpuMs` of them on the CPU.
    void pass(double wallMs, double cpuMs) {
        meter.passBegan();
        advance(wallMs, cpuMs);
        meter.passEnded();
    }
    // Both counters are in nanoseconds: 2 ms adds 2,000,000. They move independently, so CPU time
    // may pass without wall time.
    void advance(double wallMs, double cpuMs) {
        wall += static_cast<std::uint64_t>(wallMs * 1e6);
        cpu += static_cast<std::uint64_t>(cpuMs * 1e6);
    }
};

} // namespace

TEST(MainThreadMeter, SlowIsStrictlyOverOneFrameOfWallOrCPUTime) {
    struct Case {
        double wall, cpu;
        bool slow;
    };
    // Either clock alone makes a pass slow, but the two are not added: 8 and 8 stay within the
    // budget. Exactly one budget is not slow either.
    for (const Case& c : {Case{9, 2, true}, Case{2, 9, true}, Case{8, 8, false},
                          Case{MainThreadMeter::frameBudget, 1, false}}) {
        Rig rig;
        rig.meter.start(true, false);
        rig.wall = 1'000'000'000; // readings need not start at zero
        rig.meter.passBegan();
        // Adding 0.5 rounds to the nearest nanosecond; a bare cast could cut off almost one, which
        // is about the tolerance checked below.
        rig.wall += static_cast<std::uint64_t>(c.wall * 1e6 + 0.5);
        rig.cpu += static_cast<std::uint64_t>(c.cpu * 1e6);
        rig.meter.passEnded();
        MainThreadMeter::Spans spans = rig.meter.stop();
        ASSERT_EQ(spans.wall.size(), 1u);
        EXPECT_NEAR(spans.wall[0], c.wall, 1e-6);
        EXPECT_EQ(spans.slow.size(), c.slow ? 1u : 0u) << c.wall << " " << c.cpu;
        if (c.slow) {
            EXPECT_TRUE(spans.slow[0].stacks.empty());
        }
    }
}

TEST(MainThreadMeter, SlowPassesListTheNotesBeforeThemAndTheirOwnWithCPUMilliseconds) {
    Rig rig;
    rig.meter.start(false, false);
    rig.meter.mark("outside"); // no pass open: kept nowhere
    rig.meter.passBegan();
    // This pass takes 1 ms and is not slow, so its note is kept for the slow pass that follows,
    // where it gets the "before." prefix and no time.
    rig.meter.mark("conversation.body");
    rig.advance(1, 1);
    rig.meter.passEnded();
    rig.meter.passBegan();
    // Notes are timed from their own pass's start: the clock stands at 4.24 ms, less the 1 ms of
    // the pass before, written as 3.2.
    rig.advance(3.24, 3.24);
    rig.meter.mark("fleet.snapshot");
    // 300 still counts as small and 301 is already large; 1001 is huge.
    rig.meter.budgetGrant(300);
    rig.meter.budgetGrant(301);
    rig.meter.budgetGrant(1001);
    rig.advance(10, 10);
    rig.meter.passEnded();
    MainThreadMeter::Spans spans = rig.meter.stop();
    ASSERT_EQ(spans.slow.size(), 1u);
    EXPECT_EQ(spans.slow[0].notes, (std::vector<std::string>{
                                       "before.conversation.body", "fleet.snapshot@3.2",
                                       "budget.small@3.2", "budget.large@3.2", "budget.huge@3.2"}));
    EXPECT_EQ(spans.cpu.size(), 2u);
}

TEST(MainThreadMeter, FramesStartsAndStopsKeepOnlyTheCurrentMeasurement) {
    Rig rig;
    EXPECT_EQ(rig.meter.stop().json().serialized(),
              R"({"cpu_ms":[],"driver_ms":[],"frames_ms":[],"slow":[],"spans_ms":[]})");
    std::vector<bool> hooked;
    rig.meter.onRunning = [&](bool on) { hooked.push_back(on); };
    rig.meter.frameMark(); // stopped: nothing
    rig.meter.start(false, false);
    rig.pass(20, 20);
    rig.meter.start(false, false); // a restart drops the first measurement
    // Three marks enclose two gaps of 2 ms each, hence [2,2]; the last advance has no mark after
    // it. Only the CPU clock moves here, so frames are measured on that one.
    for (int i = 0; i < 3; ++i) {
        rig.meter.frameMark();
        rig.advance(0, 2);
    }
    JSON report = rig.meter.stop().json();
    EXPECT_EQ(report.serialized(),
              R"({"cpu_ms":[],"driver_ms":[],"frames_ms":[2,2],"slow":[],"spans_ms":[]})");
    // The restart reports false before true, as if the first measurement had been stopped.
    EXPECT_EQ(hooked, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(rig.meter.running());
}
