#pragma once
// The phone pairing tutorial's beats, the rule that picks the beat from the times the caller
// passes in, the launch-time gate that decides whether the tutorial shows at all, and the record
// of callbacks with which whoever shows it hands it over. No clock of its own: every function
// here is pure.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace tolvan {

namespace TutorialBeats {
/// The opening moment, while the launch animation gives way to the tutorial.
struct Handoff {
    bool operator==(const Handoff&) const = default;
};
/// Waiting for Remote Login, and the short ignition after it turns on.
struct Seal {
    bool operator==(const Seal&) const = default;
};
/// The QR code is drawing itself.
struct Sigil {
    bool operator==(const Sigil&) const = default;
};
/// Waiting for the phone to join.
struct Listening {
    bool operator==(const Listening&) const = default;
};
/// A phone named `deviceName` has joined.
struct Arrival {
    std::string deviceName;
    bool operator==(const Arrival&) const = default;
};
} // namespace TutorialBeats

/// One beat of the tutorial. Two arrivals are equal when their device names are.
struct TutorialBeat {
    std::variant<TutorialBeats::Handoff, TutorialBeats::Seal, TutorialBeats::Sigil,
                 TutorialBeats::Listening, TutorialBeats::Arrival>
        value;

    bool operator==(const TutorialBeat&) const = default;

    static TutorialBeat handoff() { return {TutorialBeats::Handoff{}}; }
    static TutorialBeat seal() { return {TutorialBeats::Seal{}}; }
    static TutorialBeat sigil() { return {TutorialBeats::Sigil{}}; }
    static TutorialBeat listening() { return {TutorialBeats::Listening{}}; }
    static TutorialBeat arrival(std::string deviceName) {
        return {TutorialBeats::Arrival{std::move(deviceName)}};
    }

    /// 0 to 4 in declaration order (handoff, seal, sigil, listening, arrival).
    std::size_t index() const { return value.index(); }
    /// The arrived phone's name; nullptr for every other beat.
    const std::string* deviceName() const;
    /// "handoff", "seal", "sigil", "listening" or "arrival": how the views name the beat.
    const char* name() const;
    /// Combines the case index with the device name of an arrival.
    std::size_t hash() const;
};

/// The beat rule and its three durations, in seconds.
namespace TutorialBeatEngine {
/// Length of the handoff beat, counted from the moment the tutorial was opened.
inline constexpr double handoffDuration = 0.6;
/// How long the seal beat stays after Remote Login was seen on.
inline constexpr double sealIgniteDuration = 0.9;
/// Length of the sigil beat; after it the beat becomes listening.
inline constexpr double listeningDelay = 4.0;

/// The beat for these times. An arrived name wins over every time (an empty name too); the
/// comparisons are strict, so at exactly 0.6 s after opening the beat is past the handoff. A
/// caller with no time of satisfaction yet passes 0; it is looked at only while Remote Login is on.
TutorialBeat beat(double elapsedSinceOpen, bool remoteLoginOn, double elapsedSinceSealSatisfied,
                  const std::optional<std::string>& arrivedDeviceName);
} // namespace TutorialBeatEngine

/// Whether the tutorial belongs to this launch.
namespace TutorialGate {
/// True only on the hub, with no device registered yet, until a phone has joined once.
bool shouldShowOnLaunch(bool isHub, bool phoneJoined, long existingDeviceCount);
/// True on a hub that has devices but never recorded a join: it records the join silently
/// instead of showing the tutorial. Never true together with shouldShowOnLaunch.
bool shouldMarkJoinedWithoutShowing(bool isHub, bool phoneJoined, long existingDeviceCount);
} // namespace TutorialGate

/// What the tutorial needs from whoever shows it, so the launch animation can open it with the
/// same callbacks. A plain value; the holder copies it.
struct LaunchTutorialHandoff {
    /// Asks whether Remote Login is on. The answer comes through `done`, possibly later and on
    /// another thread; the tutorial asks again only after it has been answered.
    std::function<void(std::function<void(bool)> done)> checkRemoteLogin;
    /// The beta-install link of the phone app, shown as the QR code.
    std::string testFlightURL;
    /// The name of a phone that has joined, or nothing.
    std::function<std::optional<std::string>()> arrivedDeviceName;
    /// Opens the settings where Remote Login is switched on.
    std::function<void()> openSystemSettings;
    /// The user put the tutorial off.
    std::function<void()> onLater;
    /// The tutorial finished.
    std::function<void()> onDone;
};

} // namespace tolvan
