#pragma once
// The app's sound host: interaction cues play through the desktop's sound server (PulseAudio, or
// PipeWire through its PulseAudio service) with libpulse-simple. Each cue gets a stream of its own
// on a thread of its own, so neither connecting nor playing ever waits on the main thread; the
// server mixes cues that overlap. A server that cannot be reached is reported once through the
// problem handler and the cue stays silent.
//
// Threads: the host's members and the players are used on the main thread; the playback threads
// share only the rendered samples, the stop flag and the problem box (under its own lock).

#include "core/config/InteractionSounds.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvan {

class MainQueue;

/// One cue's samples as the sound device gets them: 16-bit mono PCM at `rate` samples a second.
struct PcmSound {
    int rate = 0;
    std::vector<std::int16_t> samples;

    bool operator==(const PcmSound&) const = default;
};

/// The samples of a 16-bit mono PCM WAV image (the cues' own format) scaled by `volume` (held
/// within 0 to 1); nothing when the image is not of that format or is cut short.
std::optional<PcmSound> renderWave(std::span<const std::uint8_t> wave, double volume);

/// One open output stream of 16-bit mono samples. Each call may block; failures throw
/// std::runtime_error with the reason.
class PcmStream {
public:
    virtual ~PcmStream() = default;
    /// Queues the samples, waiting while the device has no room.
    virtual void write(std::span<const std::int16_t> samples) = 0;
    /// Waits until everything written has sounded.
    virtual void drain() {}
    /// Drops what is written but has not sounded yet.
    virtual void discard() {}
};

/// Opens a stream at `rate` samples a second; throws std::runtime_error naming why it cannot.
using PcmStreamOpener = std::function<std::unique_ptr<PcmStream>(int rate)>;

/// Streams to the desktop's sound server; `server` nothing: the session's default server. A
/// server that cannot be reached throws "No sound server: " and libpulse's reason.
PcmStreamOpener pulseStreams(std::optional<std::string> server = std::nullopt);

class DesktopSoundHost : public SoundHost {
public:
    /// Main-thread work goes to `main` (dropped once it is gone); streams come from `open`.
    explicit DesktopSoundHost(std::shared_ptr<MainQueue> main,
                              PcmStreamOpener open = pulseStreams());
    ~DesktopSoundHost() override;

    /// `appActive` when given, else true.
    bool isAppActive() override;
    void onMain(std::function<void()> work) override;
    /// A thread of its own for each piece of work.
    void inBackground(std::function<void()> work) override;
    /// A player streaming the image's samples; nullptr for an image renderWave does not read.
    std::unique_ptr<SoundPlayer> makePlayer(const std::vector<std::uint8_t>& wave) override;

    /// Whether the app is the active application now (main thread).
    std::function<bool()> appActive;
    /// Hears, on the main thread, each new reason the sound server could not be used: a server
    /// that stays away is told once, not at every cue. Set it before the first cue.
    void setProblemHandler(std::function<void(const std::string&)> handler);
    /// The reason the last stream could not play; nothing once a stream played again.
    std::optional<std::string> problem() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace tolvan
