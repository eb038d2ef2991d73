/*
 * Checks the interaction sounds at three levels: the generated wave bytes, the gate that refuses
 * cues, and the player logic that connects both to a host. The wave tests decode the bytes by hand
 * and compare samples with a second, independent form of the synthesis formula. The gate tests
 * pass the time in as a plain number, so no test waits. The InteractionSounds tests use
 * ManualHost, which queues main and background work until a test runs it; this lets a test step in
 * between a play request, the synthesis and the start of the sound. They share the host through a
 * shared_ptr and read its counters afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "core/config/InteractionSounds.hpp"

namespace tolvan {
namespace {

// Reads four bytes, lowest first. The top byte is cast to unsigned before the shift, because a
// byte promotes to int and a value of 128 or more shifted by 24 would reach the sign bit. No
// bounds check is made, so the caller must ensure that at + 3 lies inside the data.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Samples start after the 44-byte header and take two bytes each, so sample 1 sits at offset 46.
// The cast back to a signed type restores negative values, for example 0xFFFF becomes -1.
std::int16_t sample(const std::vector<std::uint8_t>& b, std::size_t index) {
    return static_cast<std::int16_t>(u16(b, 44 + 2 * index));
}
std::string text(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

TEST(InteractionCue, WaveImagesHaveTheirHeaderAndLength) {
    // The second number is the sample count, which is the cue's longest partial at 24000 samples
    // per second: send lasts 0.075 s, giving 1800, and ready 0.28 s, giving 6720.
    const std::pair<InteractionCue::Value, std::uint32_t> samples[] = {
        {InteractionCue::send, 1800},      {InteractionCue::select, 1080},
        {InteractionCue::stop, 2880},      {InteractionCue::ready, 6720},
        {InteractionCue::attention, 9120}, {InteractionCue::error, 4080}};
    for (const auto& [cue, count] : samples) {
        const std::vector<std::uint8_t> wave = InteractionCue(cue).waveData();
        ASSERT_EQ(wave.size(), 44 + 2 * count) << InteractionCue(cue).rawValue();
        EXPECT_EQ(text(wave, 0), "RIFF");
        // The RIFF size leaves out its own 8 leading bytes, hence 36 rather than 44 plus the
        // sample bytes; send gives 36 + 3600 = 3636.
        EXPECT_EQ(u32(wave, 4), 36 + 2 * count);
        EXPECT_EQ(text(wave, 8), "WAVE");
        EXPECT_EQ(text(wave, 12), "fmt ");
        EXPECT_EQ(u32(wave, 16), 16u);
        EXPECT_EQ(u16(wave, 20), 1);
        EXPECT_EQ(u16(wave, 22), 1);
        EXPECT_EQ(u32(wave, 24), 24000u);
        // Bytes per second follow from the other fields: 24000 samples of 2 bytes on one channel.
        EXPECT_EQ(u32(wave, 28), 48000u);
        EXPECT_EQ(u16(wave, 32), 2);
        EXPECT_EQ(u16(wave, 34), 16);
        EXPECT_EQ(text(wave, 36), "data");
        EXPECT_EQ(u32(wave, 40), 2 * count);
        // The first sample is zero because both the attack ramp and the sine are zero at t = 0, so
        // the sound starts without a jump.
        EXPECT_EQ(sample(wave, 0), 0);
    }
    EXPECT_EQ(InteractionCue(InteractionCue::send).waveData().size(), 3644u);
}

// One partial's contribution at sample i, by the synthesis formula.
double partial(double f, double d, double a, std::size_t i) {
    // Dividing by a double keeps the fraction. The test below is strict, so a partial is already
    // silent at the sample that falls on its end: 4560 / 24000.0 is 0.19, and a 0.19 s partial
    // gives 0 there.
    const double t = i / 24000.0;
    if (!(t < d))
        return 0;
    // Four factors shape the sine: the amplitude, an exponential decay that reaches exp(-5) at the
    // end, a linear rise over the first 4 ms (96 samples) and a linear fall over the last 12 ms
    // (288 samples).
    return a * std::exp(-5 * t / d) * std::min(t / 0.004, 1.0) * std::min((d - t) / 0.012, 1.0) *
           std::sin(6.283185307179586 * f * t);
}

TEST(InteractionCue, SamplesFollowTheDecayingPartials) {
    const std::vector<std::uint8_t> send = InteractionCue(InteractionCue::send).waveData();
    // The indexes cover the parts of the envelope: 1 and 50 lie in the rise, 96 is its end, 500
    // has both partials sounding, and 1799 is the last sample, after the 1760 Hz partial stopped
    // at sample 1080. The tolerance of 1 leaves room for rounding to an integer.
    for (std::size_t i : {1u, 50u, 96u, 500u, 1799u}) {
        const double expected =
            (partial(880, 0.075, 0.34, i) + partial(1760, 0.045, 0.08, i)) * 32767;
        EXPECT_NEAR(sample(send, i), expected, 1.0) << i;
    }
    // In ready, the 1318.51 Hz partial ends at 0.19 s and the 783.99 Hz one at 0.24 s: the last
    // samples come from the 523.25 Hz partial alone.
    const std::vector<std::uint8_t> ready = InteractionCue(InteractionCue::ready).waveData();
    for (std::size_t i : {5760u, 6000u, 6719u})
        EXPECT_NEAR(sample(ready, i), partial(523.25, 0.28, 0.22, i) * 32767, 1.0) << i;
    const double withHigh = partial(523.25, 0.28, 0.22, 4560) + partial(783.99, 0.24, 0.15, 4560);
    EXPECT_NEAR(sample(ready, 4560), withHigh * 32767, 1.0); // 0.19 s: the high partial is gone
}

// Raw names match by exact case. A finished event gives ready with the first argument true and
// nothing with it false, whereas asking still gives attention when that argument is false.
TEST(InteractionCue, NamesTitlesAndActivity) {
    EXPECT_EQ(InteractionCue::fromRawValue("ready"), InteractionCue(InteractionCue::ready));
    EXPECT_EQ(InteractionCue::fromRawValue("Ready"), std::nullopt);
    EXPECT_EQ(InteractionCue(InteractionCue::attention).title(), "Needs you");
    EXPECT_TRUE(InteractionCue(InteractionCue::error).isActivity());
    EXPECT_FALSE(InteractionCue(InteractionCue::stop).isActivity());

    using Kind = AttentionKind;
    EXPECT_EQ(InteractionCue::activity(true, Kind::finished),
              InteractionCue(InteractionCue::ready));
    EXPECT_EQ(InteractionCue::activity(false, std::nullopt), std::nullopt);
    EXPECT_EQ(InteractionCue::activity(false, Kind::finished), std::nullopt);
    EXPECT_EQ(InteractionCue::activity(true, Kind::permission),
              InteractionCue(InteractionCue::attention));
    EXPECT_EQ(InteractionCue::activity(false, Kind::asking),
              InteractionCue(InteractionCue::attention));
    EXPECT_EQ(InteractionCue::activity(true, Kind::error), InteractionCue(InteractionCue::error));
}

TEST(InteractionSoundGate, DropsCuesThatComeTooFast) {
    InteractionSoundGate gate;
    // Fixes the other arguments to values the gate lets through, so that in these calls the cue
    // and the time alone decide.
    auto accept = [&](InteractionCue::Value cue, double now) {
        return gate.accept(cue, true, 0.35, true, false, now);
    };
    EXPECT_TRUE(accept(InteractionCue::send, 10.0));
    EXPECT_FALSE(accept(InteractionCue::send, 10.05));
    // Taken 0.15 s after the accepted send, while 0.05 s was too soon. The select that follows
    // 0.01 s later passes because its gap is counted apart from that of send.
    EXPECT_TRUE(accept(InteractionCue::send, 10.15));
    EXPECT_TRUE(accept(InteractionCue::select, 10.16)); // per cue

    EXPECT_TRUE(accept(InteractionCue::attention, 20.0));
    EXPECT_FALSE(accept(InteractionCue::ready, 20.5)); // any activity within 0.7 s
    EXPECT_FALSE(gate.last.count(InteractionCue::ready));
    EXPECT_FALSE(accept(InteractionCue::ready, 20.6)); // judged by the 0.7 s rule only
    // This is 0.75 s after the accepted attention but only 0.15 s after the refused ready, so a
    // refused cue must not restart the 0.7 s window.
    EXPECT_TRUE(accept(InteractionCue::ready, 20.75));

    // A volume must be finite and above zero. These refusals share one cue and one time with the
    // accepted call at the end, which would fail if a refusal were recorded as a played cue.
    for (double volume : {0.0, -1.0, std::nan(""), double(INFINITY)})
        EXPECT_FALSE(gate.accept(InteractionCue::stop, true, volume, true, false, 30));
    EXPECT_FALSE(gate.accept(InteractionCue::stop, false, 1, true, false, 30));
    EXPECT_FALSE(gate.accept(InteractionCue::stop, true, 1, false, false, 30));
    EXPECT_FALSE(gate.accept(InteractionCue::stop, true, 1, true, true, 30));
    EXPECT_TRUE(gate.accept(InteractionCue::stop, true, 1, true, false, 30));
}

// A host whose main thread and background work run only when the test says so.
class ManualHost : public SoundHost {
public:
    struct Player : SoundPlayer {
        explicit Player(ManualHost& host) : host(host) {}
        bool isPlaying() const override { return playing; }
        void setVolume(float v) override { volume = v; }
        void play() override {
            playing = true;
            ++host.started;
        }
        void stop() override {
            playing = false;
            ++host.stopped;
        }
        ManualHost& host;
        bool playing = false;
        // Starts at a value no test expects, so a player whose volume was never set is noticed.
        float volume = -1;
    };

    bool isAppActive() override { return active; }
    double uptime() override { return now; }
    void onMain(std::function<void()> work) override { main.push_back(std::move(work)); }
    void inBackground(std::function<void()> work) override {
        background.push_back(std::move(work));
    }
    std::unique_ptr<SoundPlayer> makePlayer(const std::vector<std::uint8_t>& wave) override {
        ++made;
        lastWaveSize = wave.size();
        auto player = std::make_unique<Player>(*this);
        // A plain pointer beside the unique_ptr that is handed out: it does not own the player, so
        // it may be read only while the receiver keeps that player alive.
        lastPlayer = player.get();
        return player;
    }
    /// Runs everything queued, main and background alike, until nothing is left.
    void drain() {
        // The queues are looked at afresh in each round, so work queued by other work runs too,
        // and main work goes ahead of background work. An item is moved out and popped before it
        // runs, which leaves the queue consistent while the item adds to it.
        while (!main.empty() || !background.empty()) {
            auto& queue = !main.empty() ? main : background;
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }

    bool active = true;
    double now = 100;
    std::deque<std::function<void()>> main, background;
    int made = 0, started = 0, stopped = 0;
    std::size_t lastWaveSize = 0;
    Player* lastPlayer = nullptr;
};

TEST(InteractionSounds, PlaysThroughTheHostAtCappedVolume) {
    auto host = std::make_shared<ManualHost>();
    InteractionSounds sounds(host);
    sounds.play(InteractionCue::send, true, 2.0);
    EXPECT_EQ(host->made, 0); // returns at once
    host->drain();
    EXPECT_EQ(host->made, 1);
    EXPECT_EQ(host->lastWaveSize, 3644u);
    EXPECT_EQ(host->lastPlayer->volume, 1.0f);
    EXPECT_TRUE(sounds.isCached(InteractionCue::send));

    // Moves the clock past the gate's minimum gap; without this the second send would be refused.
    // Its player is a new one although the wave is cached by now, so made rises to 2.
    host->now += 1;
    sounds.play(InteractionCue::send, true, 0.5);
    host->drain();
    EXPECT_EQ(host->made, 2);
    EXPECT_EQ(host->lastPlayer->volume, 0.5f);

    host->now += 1;
    sounds.play(InteractionCue::select, false, 1);
    sounds.play(InteractionCue::stop, true, 0);
    host->drain();
    EXPECT_EQ(host->made, 2);
}

TEST(InteractionSounds, AStopWhileTheImageIsMadeWins) {
    auto host = std::make_shared<ManualHost>();
    InteractionSounds sounds(host);
    sounds.play(InteractionCue::ready, true, 1);
    // Runs the first step while it is still in the queue; push_back on a deque keeps references to
    // its elements valid, so the step may queue more main work meanwhile.
    host->main.front()();
    host->main.pop_front(); // the synthesis is now queued in the background
    ASSERT_EQ(host->background.size(), 1u);
    // Stopping here, with the synthesis still queued, must drop its result entirely: no player is
    // made and the wave is not cached. That is why the second play below has to queue a synthesis
    // again.
    sounds.stop();
    host->drain();
    EXPECT_EQ(host->made, 0);
    EXPECT_FALSE(sounds.isCached(InteractionCue::ready));

    host->now += 1;
    sounds.play(InteractionCue::ready, true, 1);
    host->main.front()();
    host->main.pop_front();
    EXPECT_EQ(host->background.size(), 1u); // made again
    host->drain();
    EXPECT_EQ(host->made, 1);
}

TEST(InteractionSounds, NothingPlaysWhileSuspendedOrInactive) {
    auto host = std::make_shared<ManualHost>();
    InteractionSounds sounds(host);
    // Suspensions are counted, so two calls need two resumes and the first play stays silent. The
    // third resume finds the count at 0 and must leave it there; at -1, a later suspend would
    // bring it only back to 0.
    sounds.suspend();
    sounds.suspend();
    sounds.resume();
    sounds.play(InteractionCue::send, true, 1);
    host->drain();
    EXPECT_EQ(host->made, 0);
    sounds.resume();
    sounds.resume();
    EXPECT_EQ(sounds.suspensions(), 0);
    host->now += 1;
    sounds.play(InteractionCue::send, true, 1);
    host->drain();
    EXPECT_EQ(host->made, 1);

    host->now += 1;
    sounds.play(InteractionCue::send, true, 1);
    host->active = false; // the app went to the background before the sound started
    host->drain();
    EXPECT_EQ(host->made, 1);
}

TEST(InteractionSounds, AtMostThreeCuesSoundAtOnce) {
    auto host = std::make_shared<ManualHost>();
    InteractionSounds sounds(host);
    for (InteractionCue::Value cue : {InteractionCue::send, InteractionCue::select,
                                      InteractionCue::stop, InteractionCue::error}) {
        // One second between cues keeps the gate out of the result. ManualHost players go on
        // playing until stopped, so the fourth cue meets three sounding ones and one of those must
        // be stopped to make room.
        host->now += 1;
        sounds.play(cue, true, 1);
        host->drain();
    }
    EXPECT_EQ(host->started, 4);
    EXPECT_EQ(host->stopped, 1);
    EXPECT_EQ(sounds.playerCount(), 3u);
    const std::uint64_t generation = sounds.generation();
    sounds.stop();
    EXPECT_EQ(sounds.generation(), generation + 1);
    // One player was stopped to make room and stop() ends the remaining three, which makes 4.
    EXPECT_EQ(host->stopped, 4);
    EXPECT_EQ(sounds.playerCount(), 0u);
}

} // namespace
} // namespace tolvan
