#pragma once
// Short audible cues for the user's own actions and for fleet activity. Each cue is synthesised
// on first use as a small 16-bit mono WAV image, cached, and played through the host's audio
// player. A gate drops cues that come too fast; nothing plays while the app is in the background
// or while sounds are suspended.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/config/AttentionKind.hpp"

namespace tolvan {

/// One of the six interaction cues.
struct InteractionCue {
    enum Value : std::uint8_t { send, select, stop, ready, attention, error };

    Value value = send;

    constexpr InteractionCue(Value v) : value(v) {}

    /// Every cue in order: send, select, stop, ready, attention, error.
    static constexpr std::array<Value, 6> allCases = {send, select, stop, ready, attention, error};

    /// The cue whose raw value is this text; nothing for any other text.
    static std::optional<InteractionCue> fromRawValue(std::string_view raw);

    /// The activity cue for a change in the fleet: an attention item of kind question, plan,
    /// permission, blocked or asking gives attention, of kind error gives error; otherwise a
    /// completion gives ready and no completion gives nothing.
    static std::optional<InteractionCue> activity(bool completed,
                                                  std::optional<AttentionKind> newAttention);

    std::string_view rawValue() const;
    /// The title the settings window lists ("Send", "Reply ready", ...).
    std::string_view title() const;
    /// True for the fleet-activity cues ready, attention and error.
    bool isActivity() const;

    /// The cue's WAV image: a 44-byte header and 24000 samples per second of 16-bit mono PCM.
    /// Never fails.
    std::vector<std::uint8_t> waveData() const;

    bool operator==(const InteractionCue&) const = default;
    auto operator<=>(const InteractionCue&) const = default;
};

/// The rate gate: remembers when each cue, and any activity cue, was last let through.
struct InteractionSoundGate {
    std::map<InteractionCue, double> last; ///< uptime seconds of each cue's last play
    std::optional<double> lastActivity;    ///< uptime seconds of the last activity cue

    /// Whether the cue may play at `now` (uptime seconds); records it when it may. Refuses when
    /// disabled, the volume is not a finite number above 0, the app is inactive, sounds are
    /// suspended, the same cue passed less than 0.08 s ago, or (for an activity cue) any activity
    /// cue passed less than 0.7 s ago.
    bool accept(InteractionCue cue, bool enabled, double volume, bool active, bool suspended,
                double now);

    bool operator==(const InteractionSoundGate&) const = default;
};

/// One playing sound. The default does nothing; the app brings a player that sounds.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    /// True while the sound is still sounding.
    virtual bool isPlaying() const { return false; }
    virtual void setVolume(float) {}
    virtual void play() {}
    virtual void stop() {}
};

/// What the cues need of the app and the platform. The default answers "active", reads the
/// monotonic clock, runs every hop at once on the calling thread and makes silent players; the
/// app supplies its main-thread queue, background tasks and a real player.
class SoundHost {
public:
    virtual ~SoundHost() = default;
    /// Whether the app is the active application.
    virtual bool isAppActive() { return true; }
    /// Seconds of a monotonic clock.
    virtual double uptime();
    /// Runs the work later on the main thread.
    virtual void onMain(std::function<void()> work) { work(); }
    /// Runs the work off the main thread; it shares nothing with the caller.
    virtual void inBackground(std::function<void()> work) { work(); }
    /// A player for the WAV image; nullptr when the platform refuses the data.
    virtual std::unique_ptr<SoundPlayer> makePlayer(const std::vector<std::uint8_t>& wave);
};

/// Plays interaction cues. Every member is touched on the main thread only; only the synthesis
/// of a missing image runs elsewhere, and a stop made meanwhile wins over the late sound.
class InteractionSounds {
public:
    explicit InteractionSounds(std::shared_ptr<SoundHost> host = std::make_shared<SoundHost>());

    /// The app's one instance, created on first use with the default host.
    static InteractionSounds& shared();

    /// Plays the cue when the gate lets it through; returns at once, the sound starts later.
    void play(InteractionCue cue, bool enabled, double volume);
    /// Stops every playing cue and cancels cues still being prepared.
    void stop();
    /// Nestable: while any suspension is in force nothing plays. Also stops what plays.
    void suspend();
    /// Lifts one suspension; never below none.
    void resume();

    int suspensions() const { return suspensions_; }
    std::uint64_t generation() const { return generation_; }
    std::size_t playerCount() const { return players_.size(); }
    /// Whether the cue's image is cached.
    bool isCached(InteractionCue cue) const { return data_.count(cue) != 0; }

private:
    void finish(InteractionCue cue, std::uint64_t generation,
                std::shared_ptr<const std::vector<std::uint8_t>> image, double volume);

    std::shared_ptr<SoundHost> host_;
    InteractionSoundGate gate_;
    std::vector<std::unique_ptr<SoundPlayer>> players_; // oldest first
    int suspensions_ = 0;
    std::uint64_t generation_ = 0;
    std::map<InteractionCue, std::shared_ptr<const std::vector<std::uint8_t>>> data_;
};

} // namespace tolvan
