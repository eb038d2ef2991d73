// The main-thread meter on a hand-driven clock: which passes count as slow, what their notes
// say, frames, and what starting and stopping keep. Then its stack sampler on the real clocks:
// a pass kept busy on purpose in a named function shows that function in its stacks.

#include "app/fleet/diagnostics/MainThreadMeter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVAN_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOLVAN_UNDER_TSAN 1
#endif

using namespace tolvan;

namespace {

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
    for (const Case& c : {Case{9, 2, true}, Case{2, 9, true}, Case{8, 8, false},
                          Case{MainThreadMeter::frameBudget, 1, false}}) {
        Rig rig;
        rig.meter.start(true, false);
        rig.wall = 1'000'000'000; // readings need not start at zero
        rig.meter.passBegan();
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
    rig.meter.mark("conversation.body");
    rig.advance(1, 1);
    rig.meter.passEnded();
    rig.meter.passBegan();
    rig.advance(3.24, 3.24);
    rig.meter.mark("fleet.snapshot");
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
    for (int i = 0; i < 3; ++i) {
        rig.meter.frameMark();
        rig.advance(0, 2);
    }
    JSON report = rig.meter.stop().json();
    EXPECT_EQ(report.serialized(),
              R"({"cpu_ms":[],"driver_ms":[],"frames_ms":[2,2],"slow":[],"spans_ms":[]})");
    EXPECT_EQ(hooked, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(rig.meter.running());
}

namespace tolvan {

// Exported (the test executable is linked with its symbols visible) so the sampler can name it.
[[gnu::noinline]] void meterTestBusyMainThreadOnPurpose(double milliseconds) {
    auto cpuNow = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    };
    double until = cpuNow() + milliseconds;
    volatile std::uint64_t spin = 0;
    while (cpuNow() < until)
        for (int i = 0; i < 10000; ++i)
            spin = spin + 1;
}

} // namespace tolvan

namespace {

/// One pass on the real clocks, kept busy for `ms` of CPU time.
MainThreadMeter::Spans busyPass(MainThreadMeter& meter, double ms) {
    meter.passBegan();
    meterTestBusyMainThreadOnPurpose(ms);
    meter.passEnded();
    return meter.stop();
}

bool mentions(const std::vector<std::string>& lines, const std::string& what) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(what) != std::string::npos;
    });
}

} // namespace

TEST(MainThreadMeter, SlowPassStacksNameTheFunctionThatKeptTheThreadBusy) {
    MainThreadMeter meter;
    meter.start(true, false);
    EXPECT_TRUE(meter.sampling());
    MainThreadMeter::Spans spans = busyPass(meter, 100);
    EXPECT_FALSE(meter.sampling());
    ASSERT_EQ(spans.slow.size(), 1u);
    const std::vector<std::string>& stacks = spans.slow[0].stacks;
    ASSERT_FALSE(stacks.empty());
    EXPECT_THAT(stacks[0], testing::StartsWith("leaf "));
    EXPECT_TRUE(mentions(stacks, "  at "));
    EXPECT_TRUE(mentions(stacks, "_ZN6tolvan32meterTestBusyMainThreadOnPurposeEd [app_tests]"))
        << testing::PrintToString(stacks);
#ifndef TOLVAN_UNDER_TSAN
    // The sampler's own frames are left out. ThreadSanitizer runs the handler later, from its own
    // code, where the interrupted instruction is not known, so there they stay in.
    EXPECT_FALSE(mentions(stacks, "onSignal"));
#endif
    EXPECT_TRUE(spans.driver.empty()); // no automation driver is loaded here
}

TEST(MainThreadMeter, NoStacksWithoutAskingOrOnceARestartDroppedTheSampler) {
    MainThreadMeter meter;
    meter.start(false, false);
    EXPECT_FALSE(meter.sampling());
    MainThreadMeter::Spans plain = busyPass(meter, 30);
    ASSERT_EQ(plain.slow.size(), 1u);
    EXPECT_TRUE(plain.slow[0].stacks.empty());

    meter.start(true, false);
    ASSERT_TRUE(meter.sampling());
    meter.start(false, false); // the restart ends the sampling of the first start
    EXPECT_FALSE(meter.sampling());
    MainThreadMeter::Spans restarted = busyPass(meter, 30);
    ASSERT_EQ(restarted.slow.size(), 1u);
    EXPECT_TRUE(restarted.slow[0].stacks.empty());

    // A pass that stays inside one frame is measured but neither slow nor symbolised.
    meter.start(true, false);
    MainThreadMeter::Spans quick = busyPass(meter, 0.2);
    EXPECT_EQ(quick.cpu.size(), 1u);
    EXPECT_TRUE(quick.slow.empty());
}

TEST(SlowPassSampler, ReportRanksLeavesShowsOneStackAndCountsRecursionOnce) {
    // Addresses 1..: A=1, B=2, main=3, recursive=4; A and B are the innermost entries.
    std::vector<SlowPassSampler::Sample> samples;
    samples.push_back({2, 4, 4, 3});
    for (int i = 0; i < 7; ++i)
        samples.push_back({1, 4, 4, 4, 3});
    samples.push_back({2, 3});
    samples.push_back({2, 3});
    std::vector<std::uint64_t> asked;
    auto name = [&](std::uint64_t address) {
        asked.push_back(address);
        return std::string(1, "?ABMR"[address]);
    };
    std::vector<std::string> lines = SlowPassSampler::report(samples, name);
    EXPECT_EQ(lines, (std::vector<std::string>{"leaf 7/10 A", "leaf 3/10 B", "  at A", "  at R",
                                               "  at R", "  at R", "  at M", "10/10 M", "8/10 R",
                                               "7/10 A", "3/10 B"}));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{1, 2, 3, 4})); // each address named once
}

TEST(SlowPassSampler, DriverRangesIncludeTheirStartAndExcludeTheirEnd) {
    std::vector<SlowPassSampler::Range> text{{0x1000, 0x2000}};
    struct Case {
        std::uint64_t address;
        bool inside;
    };
    for (Case c :
         {Case{0x0fff, false}, Case{0x1000, true}, Case{0x1fff, true}, Case{0x2000, false}})
        EXPECT_EQ(SlowPassSampler::touches({{0x10, c.address}}, text), c.inside) << c.address;
    EXPECT_FALSE(SlowPassSampler::touches({}, text));
    EXPECT_TRUE(SlowPassSampler::driverCode().empty()); // no automation driver in this process
}

TEST(SlowPassSampler, NamesAddressesBySymbolImageOrHexadecimal) {
    EXPECT_EQ(SlowPassSampler::nameOf(0x10), "0x10");
    std::string named = SlowPassSampler::nameOf(
        reinterpret_cast<std::uintptr_t>(&tolvan::meterTestBusyMainThreadOnPurpose));
    // Not demangled: the symbol's name as the image stores it.
    EXPECT_EQ(named, "_ZN6tolvan32meterTestBusyMainThreadOnPurposeEd [app_tests]");
}
