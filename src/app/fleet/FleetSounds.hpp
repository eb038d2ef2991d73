#pragma once
// The fleet's gate in front of the sound player: the user's sound settings, read from the fleet's
// configuration at the moment of playing; the one cue a new machine snapshot deserves; and the cue
// of an answer's outcome. The fleet holds one (`fleet.cues`).

#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/config/InteractionSounds.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tolvan {

class Fleet;

class FleetSounds {
public:
    explicit FleetSounds(const Fleet& fleet) : fleet_(fleet) {}
    FleetSounds(const FleetSounds&) = delete;
    FleetSounds& operator=(const FleetSounds&) = delete;

    /// Hears every interaction cue the fleet lets through its settings ("send", "error", ...).
    std::function<void(std::string_view)> output;
    /// The player cues go to; nothing: the app's shared one.
    std::shared_ptr<InteractionSounds> player;
    /// Plays the cue when "sounds.enabled" is true and "sounds.volume" a number above 0, at that
    /// volume; settings of another type mean silence.
    void play(InteractionCue cue);
    /// The cue of that raw name ("send", "error", ...); an unknown name plays nothing.
    void play(std::string_view cue);
    /// The one cue a machine's new snapshot deserves when "sounds.activity" is true: error over
    /// attention (a new waiting item of an agent seen before) over ready (an agent that went from
    /// working to done or idle). Nothing for a machine's first snapshot.
    void playActivity(const std::optional<MachineSnapshot>& previous, const MachineSnapshot& next);
    /// The error cue for a stale, failed or not-found answer (or a duplicate of one).
    void play(const AnswerOutcome& outcome);
    /// Stops whatever cue is playing unless "sounds.enabled" is the boolean true and
    /// "sounds.volume" a number other than 0: turning sounds off silences the one already heard.
    void stopUnlessOn();

private:
    const Fleet& fleet_;
};

} // namespace tolvan
