// The fleet's interaction sounds: the settings gate each cue, the player gets the cue's samples at
// the configured volume (rendered into a buffer here instead of a speaker), a new snapshot plays at
// most one activity cue, and an answer's outcome picks its cue. The desktop host's streams are
// checked through a buffer that stands in for the sound device, and against a sound server that
// is not there.

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/DesktopSoundHost.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <unistd.h>

using namespace tolvan;

namespace fleetsounds {

/// What a player was given: the cue's WAV image and the volume it was set to.
struct Rendered {
    std::vector<std::uint8_t> wave;
    // Stays at -1 until the player is told its volume, so a cue played without one fails the
    // volume check and does not pass as silent.
    float volume = -1;
};

class BufferPlayer : public SoundPlayer {
public:
    // The record is shared with the host, which keeps it, so a test can still read the volume
    // after the fleet has dropped the player.
    explicit BufferPlayer(std::shared_ptr<Rendered> out) : out_(std::move(out)) {}
    void setVolume(float volume) override { out_->volume = volume; }

private:
    std::shared_ptr<Rendered> out_;
};

/// A host whose players render into buffers, on a clock that moves a second per look, so the
/// player's repeat gate never drops a cue of these tests.
class BufferHost : public SoundHost {
public:
    std::vector<std::shared_ptr<Rendered>> rendered;
    double uptime() override { return clock_ += 1; }
    std::unique_ptr<SoundPlayer> makePlayer(const std::vector<std::uint8_t>& wave) override {
        // The record is stored as soon as a player is made, so the size of this list counts the
        // cues that got past the settings. The volume is filled in later through the shared
        // pointer.
        rendered.push_back(std::make_shared<Rendered>(Rendered{wave, -1}));
        return std::make_unique<BufferPlayer>(rendered.back());
    }

private:
    double clock_ = 100;
};

struct SoundFleet {
    std::string dir = [] {
        // A writable array, because mkdtemp replaces the six X characters in place with the unique
        // part of the name. A string literal could not be changed.
        char path[] = "/tmp/tolvan-sounds-XXXXXX";
        return std::string(::mkdtemp(path));
    }();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<BufferHost> host = std::make_shared<BufferHost>();
    std::unique_ptr<Fleet> fleet;
    std::vector<std::string> cues;

    // The file is written before the config reads it. The fleet then gets a player that ends in
    // buffers, and the output hook records the cue's name beside it, so sound and name can be
    // checked apart.
    explicit SoundFleet(const std::string& config) {
        std::ofstream(dir + "/config.toml") << config;
        fleet = std::make_unique<Fleet>(TolvanConfig(dir + "/config.toml"), main, "here");
        fleet->cues.player = std::make_shared<InteractionSounds>(host);
        fleet->cues.output = [this](std::string_view cue) { cues.emplace_back(cue); };
    }
    ~SoundFleet() {
        // The fleet goes first, so nothing it owns still uses the directory when that is removed.
        fleet.reset();
        std::filesystem::remove_all(dir);
    }
};

std::int16_t sampleAt(const std::vector<std::uint8_t>& wave, std::size_t i) {
    // Samples start after the 44-byte header, low byte first. Sample 1 is bytes 46 and 47; the
    // bytes 0xFF 0xFF give 65535, which the cast turns into -1.
    return static_cast<std::int16_t>(wave[44 + 2 * i] | (wave[45 + 2 * i] << 8));
}

PanexAgent agentWith(const std::string& pane, panex::AgentStatus::Case status, bool shell = false) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus(status);
    // Left unset for ordinary agents, as in a snapshot that says nothing about shells, and not set
    // to false.
    if (shell)
        agent.shell = true;
    return agent;
}

AttentionItem waiting(const std::string& pane, AttentionKind kind, int seq = 1) {
    AttentionItem item;
    item.kind = kind;
    // Two items with the same pane, kind and number get equal fingerprints. The case of the moved
    // item relies on this: only the place in the queue differs.
    item.fingerprint = {"m", pane, seq, kind, "h"};
    item.card.paneID = pane;
    return item;
}

MachineSnapshot snapshot(std::vector<PanexAgent> agents, std::vector<AttentionItem> queue) {
    MachineSnapshot s;
    s.machine = "m";
    s.agents = std::move(agents);
    s.queue = std::move(queue);
    return s;
}

TEST(FleetSounds, SettingsGateEveryCueAndThePlayerGetsTheSamplesAtTheVolume) {
    struct Case {
        const char* config;
        float volume;                                                   // -1: silent
        // When set, this pair is put straight into the config's values and the text in the first
        // field serves only as a label in failure messages.
        std::optional<std::pair<std::string, JSON>> raw = std::nullopt; // a value the file
                                                                        // reader would refuse
    };
    for (const Case& c : std::vector<Case>{
             {"", 0.35f},
             {"[sounds]\nvolume = 0.8\n", 0.8f},
             {"[sounds]\nvolume = 0\n", -1},
             {"[sounds]\nenabled = false\n", -1},
             {"enabled: a text", -1, std::pair<std::string, JSON>{"sounds.enabled", JSON("yes")}},
             {"volume: a text", -1, std::pair<std::string, JSON>{"sounds.volume", JSON("loud")}},
             {"volume: not finite", -1,
              std::pair<std::string, JSON>{"sounds.volume", JSON(std::nan(""))}},
         }) {
        // A raw case starts from an empty file, so the fleet is built with defaults and the odd
        // value arrives through setConfig, past the checks of the file reader.
        SoundFleet f(c.raw ? "" : c.config);
        if (c.raw) {
            TolvanConfig config = f.fleet->config();
            config.values[c.raw->first] = c.raw->second;
            f.fleet->setConfig(config);
        }
        f.fleet->cues.play(InteractionCue::send);
        // A silent setting must stop both ends: no player is made and the output hook is not
        // called either. Values of the wrong type or not finite count as silent, not as the
        // default of 0.35.
        if (c.volume < 0) {
            EXPECT_TRUE(f.host->rendered.empty()) << c.config;
            EXPECT_TRUE(f.cues.empty()) << c.config;
            continue;
        }
        ASSERT_EQ(f.host->rendered.size(), 1u) << c.config;
        const Rendered& out = *f.host->rendered[0];
        EXPECT_FLOAT_EQ(out.volume, c.volume) << c.config;
        // 75 ms of 16-bit mono at 24 kHz after the header, loud enough to hear and never clipped.
        ASSERT_EQ(out.wave.size(), 44u + 2 * 1800);
        double sum = 0;
        int peak = 0;
        for (std::size_t i = 0; i < 1800; ++i) {
            int v = sampleAt(out.wave, i);
            // Multiplied as a double, since the sum of 1800 squared samples can go far beyond what
            // an int holds.
            sum += double(v) * v;
            peak = std::max(peak, std::abs(v));
        }
        double rms = std::sqrt(sum / 1800);
        // The same bounds hold at 0.35 and at 0.8, because the volume is handed to the player and
        // the samples are not scaled. The lower bound on the mean level rejects a wave that is
        // silent but for one spike.
        EXPECT_GT(peak, 3000) << c.config;
        EXPECT_LT(peak, 32767) << c.config;
        EXPECT_GT(rms, 500) << c.config;
        EXPECT_EQ(f.cues, (std::vector<std::string>{"send"}));
    }
}

// Turning sounds off, by volume 0 or by anything but the boolean true, stops the cue that is
// already playing; another setting's change lets it play on.
TEST(FleetSounds, ASettingThatSilencesSoundsStopsTheCueAlreadyPlaying) {
    struct Case {
        const char* name;
        std::string key;
        JSON value;
        bool stops;
    };
    for (const Case& c : std::vector<Case>{
             {"volume 0", "sounds.volume", JSON(0), true},
             {"disabled", "sounds.enabled", JSON(false), true},
             {"enabled by a text", "sounds.enabled", JSON("yes"), true},
             {"volume as a text", "sounds.volume", JSON("loud"), true},
             {"another volume", "sounds.volume", JSON(0.6), false},
             {"the accent", "appearance.accent", JSON("#f0c000"), false},
         }) {
        SoundFleet f("");
        auto player = f.fleet->cues.player;
        f.fleet->cues.play(InteractionCue::send);
        // Makes sure a cue is really playing before the setting changes. Otherwise a count of 0
        // afterwards would prove nothing.
        ASSERT_EQ(player->playerCount(), 1u) << c.name;
        TolvanConfig config = f.fleet->config();
        config.values[c.key] = c.value;
        f.fleet->setConfig(config);
        // Checked right after setConfig without running the queue, so the cue has to be stopped
        // inside that call. A change to 0.6 keeps sound on, so its player stays.
        EXPECT_EQ(player->playerCount(), c.stops ? 0u : 1u) << c.name;
    }
}

TEST(FleetSounds, ASnapshotPlaysAtMostTheLoudestActivityCue) {
    using S = panex::AgentStatus::Case;
    struct Case {
        const char* what;
        MachineSnapshot before;
        MachineSnapshot after;
        std::vector<std::string> cues;
    };
    // In the first row, a going from working to done would chime and b's question rings, yet only
    // the bell is heard. In the row with an error and a question, the error wins. At most one cue
    // per snapshot keeps several changes from sounding over each other.
    std::vector<Case> cases{
        {"one finished, one asks: the bell only",
         snapshot({agentWith("a", S::working), agentWith("b", S::working)}, {}),
         snapshot({agentWith("a", S::done), agentWith("b", S::working)},
                  {waiting("b", AttentionKind::question)}),
         {"attention"}},
        {"working to blocked is no completion",
         snapshot({agentWith("a", S::working)}, {}),
         snapshot({agentWith("a", S::blocked)}, {}),
         {}},
        {"a moved item with the same fingerprint is not new",
         snapshot({agentWith("a", S::idle), agentWith("b", S::idle)},
                  {waiting("a", AttentionKind::question), waiting("b", AttentionKind::plan)}),
         snapshot({agentWith("a", S::idle), agentWith("b", S::idle)},
                  {waiting("b", AttentionKind::plan), waiting("a", AttentionKind::question)}),
         {}},
        {"a finished item alone does not ring; working to done chimes",
         snapshot({agentWith("a", S::working)}, {}),
         snapshot({agentWith("a", S::done)}, {waiting("a", AttentionKind::finished)}),
         {"ready"}},
        {"a new pane that asks gives nothing",
         snapshot({}, {}),
         snapshot({agentWith("a", S::idle)}, {waiting("a", AttentionKind::question)}),
         {}},
        {"an error wins over the bell",
         snapshot({agentWith("a", S::working), agentWith("b", S::working)}, {}),
         snapshot({agentWith("a", S::idle), agentWith("b", S::idle)},
                  {waiting("a", AttentionKind::question), waiting("b", AttentionKind::error)}),
         {"error"}},
        {"shell panes never sound",
         snapshot({agentWith("a", S::working, true)}, {}),
         snapshot({agentWith("a", S::done, true)}, {}),
         {}},
    };
    for (const Case& c : cases) {
        // A fresh fleet for each row, so no cue or state from the row before can influence the
        // result.
        SoundFleet f("");
        f.fleet->cues.playActivity(c.before, c.after);
        EXPECT_EQ(f.cues, c.cues) << c.what;
    }
    SoundFleet first("");
    // With nothing to compare against, the question and the finished agent count as the starting
    // state and not as news.
    first.fleet->cues.playActivity(std::nullopt, cases[0].after);
    EXPECT_TRUE(first.cues.empty());
    SoundFleet off("[sounds]\nactivity = false\n");
    // The same pair of snapshots rings in the first row above, so the silence here comes from the
    // activity setting alone.
    off.fleet->cues.playActivity(cases[0].before, cases[0].after);
    EXPECT_TRUE(off.cues.empty());
}

// The first snapshot a machine sends once its link is open is compared with nothing: what changed
// while the app was away (cut off, or not running) sounds no cue, though the fleet still shows
// the snapshot from before; what changes while it watches does.
TEST(FleetSounds, TheFirstSnapshotAfterAReconnectOrALaunchSoundsNothing) {
    using S = panex::AgentStatus::Case;
    const JSON working = snapshot({agentWith("a", S::working)}, {}).encode();
    const JSON done = snapshot({agentWith("a", S::done)}, {}).encode();
    const JSON asks =
        snapshot({agentWith("a", S::idle)}, {waiting("a", AttentionKind::question)}).encode();
    // True only once the last snapshot has arrived over an open link. The link has to be checked
    // too, since a machine keeps its snapshot while cut off, and the machine is looked up anew
    // each time because it may not exist yet.
    auto asking = [](SoundFleet& f) {
        MachineState* state = f.fleet->machine("m");
        return state && state->connected() && state->snapshot() &&
               !state->snapshot()->queue.empty();
    };
    {
        SCOPED_TRACE("a reconnect");
        SoundFleet f("");
        apptest::ScriptedDaemon daemon(f.dir + "/d.sock");
        // Atomic, so the count can be raised by the daemon's handler and read by the test without
        // a lock.
        std::atomic<int> subscriptions = 0;
        // The first link shows the agent working and is cut; the agent finished meanwhile, and
        // asks once the next link is open.
        daemon.onSubscribe = [&](apptest::ScriptedDaemon&, LineSocket& client) {
            if (++subscriptions == 1) {
                client.writeJSON(apptest::snapshotEvent(working));
                client.close();
                return;
            }
            // Against the snapshot from before the cut, working to done would sound the ready cue.
            // As the first one on this link it is compared with nothing. The question that follows
            // is compared with it and rings, so exactly one cue is expected.
            client.writeJSON(apptest::snapshotEvent(done));
            client.writeJSON(apptest::snapshotEvent(asks));
        };
        daemon.start();
        f.fleet->add("m", Endpoint::local(daemon.socket()));
        ASSERT_TRUE(f.main->runUntil([&] { return asking(f); }, 30));
        EXPECT_EQ(subscriptions.load(), 2);
        EXPECT_EQ(f.cues, (std::vector<std::string>{"attention"}));
    }
    {
        SCOPED_TRACE("a launch over the archived snapshot");
        SoundFleet f("");
        const std::string file = f.dir + "/machines.json";
        // Plays the part of the previous run. The flush puts the snapshot in the file before the
        // second archive on the same path reads it.
        MachineArchive last(file, 0.05);
        last.save(MachineArchive::Saved{1, {}, {{"m", MachineSnapshot::decode(working)}}});
        last.flush();
        // The archive is attached before the machine is added, so that adding it finds the saved
        // snapshot and shows it at once.
        f.fleet->archive.keepMachines(std::make_shared<MachineArchive>(file, 0.05));
        apptest::ScriptedDaemon daemon(f.dir + "/d.sock");
        daemon.onSubscribe = [&](apptest::ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(done));
            client.writeJSON(apptest::snapshotEvent(asks));
        };
        f.fleet->add("m", Endpoint::local(daemon.socket()));
        const MachineState* state = f.fleet->machine("m");
        ASSERT_TRUE(state && state->snapshot());
        // The daemon has not started yet, so this can only be the archived snapshot. It confirms
        // that there is an old state the first live one could wrongly be compared with.
        EXPECT_EQ(*state->snapshot(), MachineSnapshot::decode(working));
        daemon.start();
        ASSERT_TRUE(f.main->runUntil([&] { return asking(f); }, 30));
        EXPECT_EQ(f.cues, (std::vector<std::string>{"attention"}));
    }
}

TEST(FleetSounds, AnswerOutcomesAndTheirDuplicatesPickTheirCue) {
    struct Case {
        AnswerOutcome outcome;
        bool error;
    };
    // A duplicate takes the cue of the outcome it wraps: around a failure it sounds the error,
    // around an applied answer nothing. Success, verified or not, has no cue at this point.
    for (const Case& c : std::vector<Case>{
             {AnswerOutcome::applied("menu"), false},
             {AnswerOutcome::unverified("sent"), false},
             {AnswerOutcome::stale(std::nullopt), true},
             {AnswerOutcome::notFound(), true},
             {AnswerOutcome::failed("x"), true},
             {AnswerOutcome::duplicate(AnswerOutcome::failed("x")), true},
             {AnswerOutcome::duplicate(AnswerOutcome::applied("menu")), false},
         }) {
        SoundFleet f("");
        f.fleet->cues.play(c.outcome);
        EXPECT_EQ(f.cues, c.error ? std::vector<std::string>{"error"} : std::vector<std::string>{})
            << c.outcome.message();
    }
}

/// The sound device as the desktop host's streams feed it.
struct Device {
    // Streams may be fed from another thread while the test reads the results, so the fields
    // marked with it are touched only while it is held.
    std::mutex lock;
    std::vector<int> rates;            // lock: one per opened stream
    std::vector<std::int16_t> samples; // lock
    int drained = 0;                   // lock
    int discarded = 0;                 // lock
    // A shared future, so that several streams can wait for the same gate. It has to be set before
    // the first cue, as it is read without the lock.
    std::shared_future<void> openGate; // when valid, each open waits for it
};

class DeviceStream : public PcmStream {
public:
    explicit DeviceStream(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    void write(std::span<const std::int16_t> samples) override {
        std::lock_guard<std::mutex> guard(device_->lock);
        // Appends, because a cue may arrive in several pieces. The test compares the whole run of
        // samples and not how it was cut up.
        device_->samples.insert(device_->samples.end(), samples.begin(), samples.end());
    }
    void drain() override {
        std::lock_guard<std::mutex> guard(device_->lock);
        // Counted apart from discards, so a test can tell a cue that played to its end from one
        // that was thrown away.
        ++device_->drained;
    }
    void discard() override {
        std::lock_guard<std::mutex> guard(device_->lock);
        ++device_->discarded;
    }

private:
    std::shared_ptr<Device> device_;
};

PcmStreamOpener deviceStreams(std::shared_ptr<Device> device) {
    return [device](int rate) -> std::unique_ptr<PcmStream> {
        // The wait comes before the lock is taken. The other way round, a closed gate would also
        // block anyone who wants to look at the device.
        if (device->openGate.valid())
            device->openGate.wait();
        std::lock_guard<std::mutex> guard(device->lock);
        device->rates.push_back(rate);
        return std::make_unique<DeviceStream>(device);
    };
}

/// The fleet's cues go through a desktop host that streams to `open`.
std::shared_ptr<DesktopSoundHost> throughDesktop(SoundFleet& f, PcmStreamOpener open) {
    auto host = std::make_shared<DesktopSoundHost>(f.main, std::move(open));
    // Replaces the buffer player set up by the fixture. The host is returned as well, so that the
    // caller can ask it for its problem or set a handler.
    f.fleet->cues.player = std::make_shared<InteractionSounds>(host);
    return host;
}

int peakOf(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

double rmsOf(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples)
        sum += double(s) * s;
    // No samples count as level 0; dividing by a size of zero would give a value that fails every
    // comparison.
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

TEST(FleetSounds, EachCueRendersAtItsLengthAndTheVolumeScalesItsLevel) {
    // The longest partial of each cue, at 24,000 samples a second.
    const std::vector<std::pair<InteractionCue, std::size_t>> lengths = {
        {InteractionCue::send, 1800},      {InteractionCue::select, 1080},
        {InteractionCue::stop, 2880},      {InteractionCue::ready, 6720},
        {InteractionCue::attention, 9120}, {InteractionCue::error, 4080},
    };
    for (const auto& [cue, count] : lengths) {
        SCOPED_TRACE(std::string(cue.rawValue()));
        std::vector<std::uint8_t> wave = cue.waveData();
        // Rendered at full volume as the yardstick, so the scaled versions are measured against
        // the cue itself and not against fixed numbers.
        std::optional<PcmSound> full = renderWave(wave, 1);
        ASSERT_TRUE(full);
        EXPECT_EQ(full->rate, 24000);
        ASSERT_EQ(full->samples.size(), count);
        EXPECT_GT(peakOf(full->samples), 3000);
        EXPECT_GT(rmsOf(full->samples), 300);
        struct Level {
            double volume;
            double factor;
        };
        // Volumes outside 0 to 1 are clamped: 1.7 plays like 1 and -1 like 0. A value that is not
        // a number counts as 0. Even at 0 the sound keeps its full length, only with silent
        // samples.
        for (const Level& level : std::vector<Level>{
                 {0.5, 0.5}, {0.25, 0.25}, {0, 0}, {1.7, 1}, {-1, 0}, {std::nan(""), 0}}) {
            std::optional<PcmSound> scaled = renderWave(wave, level.volume);
            ASSERT_TRUE(scaled);
            ASSERT_EQ(scaled->samples.size(), count) << level.volume;
            // A tolerance of one step, as scaled samples are turned back into whole numbers.
            EXPECT_NEAR(peakOf(scaled->samples), peakOf(full->samples) * level.factor, 1)
                << level.volume;
            EXPECT_NEAR(rmsOf(scaled->samples), rmsOf(full->samples) * level.factor, 1)
                << level.volume;
        }
    }
    // Images of another format, or cut short, are refused rather than played as noise.
    std::vector<std::uint8_t> good = InteractionCue(InteractionCue::send).waveData();
    auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bad = good;
        bad[at] = value;
        return bad;
    };
    struct Bad {
        const char* what;
        std::vector<std::uint8_t> wave;
    };
    // Each image differs from a good one in a single respect. The bytes changed are fields of the
    // WAV header: 20 is the format, where 3 means floating point, 22 the number of channels and 34
    // the bits per sample. The shortened one has less data than its header announces.
    for (const Bad& bad : std::vector<Bad>{
             {"empty", {}},
             {"only the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 44)},
             {"data cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 10)},
             {"not RIFF", changed(0, 'X')},
             {"stereo", changed(22, 2)},
             {"8-bit", changed(34, 8)},
             {"floating point", changed(20, 3)},
         }) {
        EXPECT_FALSE(renderWave(bad.wave, 1)) << bad.what;
    }
}

TEST(FleetSounds, TheDesktopHostStreamsACueAtTheSettingsVolumeWithoutHoldingTheMainThread) {
    auto device = std::make_shared<Device>();
    // The test holds the gate, so it decides when the pretended server answers, and needs no sleep
    // of guessed length.
    std::promise<void> gate;
    device->openGate = gate.get_future().share();
    SoundFleet f("[sounds]\nvolume = 0.5\n");
    std::shared_ptr<DesktopSoundHost> host = throughDesktop(f, deviceStreams(device));

    // The stream's server is slow to answer: the cue is still handed over at once.
    auto before = std::chrono::steady_clock::now();
    f.fleet->cues.play(InteractionCue::send);
    f.main->runFor(0.05);
    // (Were it waiting for the server it would wait until the gate opens below.)
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // The player already counts as active while its stream is still waiting to open, so a setting
    // that silences sounds could reach it even now.
    EXPECT_EQ(f.fleet->cues.player->playerCount(), 1u);
    gate.set_value();

    // Takes the lock on each look and gives it back, so the stream can go on writing between two
    // looks.
    auto drained = [&] {
        std::lock_guard<std::mutex> guard(device->lock);
        return device->drained == 1;
    };
    ASSERT_TRUE(f.main->runUntil(drained, 10));
    // The settings' volume of 0.5 goes into the samples here, unlike with the buffer host. The
    // stream must carry exactly what rendering at that volume gives, with nothing missing, added
    // or scaled twice.
    std::vector<std::int16_t> expected =
        renderWave(InteractionCue(InteractionCue::send).waveData(), 0.5)->samples;
    std::lock_guard<std::mutex> guard(device->lock);
    EXPECT_EQ(device->rates, std::vector<int>{24000});
    EXPECT_EQ(device->samples, expected);
    EXPECT_EQ(device->discarded, 0);
    EXPECT_FALSE(host->problem());
}

TEST(FleetSounds, WithoutASoundServerTheCueStaysSilentAndTheProblemIsToldOnce) {
    // The process ID keeps the name apart from those of other runs, and nothing creates a socket
    // there, so connecting has to fail.
    std::string absent = std::filesystem::temp_directory_path().string() +
                         "/tolvan-no-sound-server-" + std::to_string(::getpid());
    SoundFleet f("");
    std::shared_ptr<DesktopSoundHost> host = throughDesktop(f, pulseStreams("unix:" + absent));
    std::vector<std::string> told;
    // Set before the first cue, so the first failure cannot come before there is someone to tell.
    host->setProblemHandler([&](const std::string& reason) { told.push_back(reason); });

    auto before = std::chrono::steady_clock::now();
    f.fleet->cues.play(InteractionCue::send);
    f.fleet->cues.play(InteractionCue::stop);
    // Neither call may wait for the connection to fail. The reason comes later through the main
    // queue, which is why the test has to run it before looking.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    ASSERT_TRUE(f.main->runUntil([&] { return !told.empty(); }, 20));
    // Both streams end without sounding; the second failure, with the same reason, is not told.
    f.main->runFor(0.5);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("No sound server: ", 0), 0u) << told[0];
    // The host still holds the reason after telling it, so one that asks later gets the same text
    // the handler was given.
    EXPECT_EQ(host->problem(), told[0]);
}

} // namespace fleetsounds
