/*
 * Turns elapsed times, the Remote Login state and an arrived name into one tutorial beat, and
 * decides at launch whether the tutorial shows or is marked as joined. The rules keep no state, so
 * equal arguments give equal results.
 */
#include "app/onboarding/TutorialBeats.hpp"

#include <functional>

namespace tolvan {

const std::string* TutorialBeat::deviceName() const {
    const auto* arrival = std::get_if<TutorialBeats::Arrival>(&value);
    return arrival ? &arrival->deviceName : nullptr;
}

const char* TutorialBeat::name() const {
    // Indexed by the variant's position, so the order here must match the order of its
    // alternatives; a reordering there would still compile and return wrong names.
    static const char* const names[] = {"handoff", "seal", "sigil", "listening", "arrival"};
    return names[index()];
}

std::size_t TutorialBeat::hash() const {
    std::size_t h = std::hash<std::size_t>{}(index());
    if (const std::string* name = deviceName())
        h ^= std::hash<std::string>{}(*name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

TutorialBeat TutorialBeatEngine::beat(double elapsedSinceOpen, bool remoteLoginOn,
                                      double elapsedSinceSealSatisfied,
                                      const std::optional<std::string>& arrivedDeviceName) {
    if (arrivedDeviceName)
        return TutorialBeat::arrival(*arrivedDeviceName);
    if (elapsedSinceOpen < handoffDuration)
        return TutorialBeat::handoff();
    if (!remoteLoginOn || elapsedSinceSealSatisfied < sealIgniteDuration)
        return TutorialBeat::seal();
    // Satisfied 3 s ago: 3 - 0.9 = 2.1, below 4, so still the sigil; listening starts about 4.9 s
    // after satisfaction.
    if (elapsedSinceSealSatisfied - sealIgniteDuration < listeningDelay)
        return TutorialBeat::sigil();
    return TutorialBeat::listening();
}

bool TutorialGate::shouldShowOnLaunch(bool isHub, bool phoneJoined, long existingDeviceCount) {
    return isHub && existingDeviceCount == 0 && !phoneJoined;
}

bool TutorialGate::shouldMarkJoinedWithoutShowing(bool isHub, bool phoneJoined,
                                                  long existingDeviceCount) {
    return isHub && existingDeviceCount > 0 && !phoneJoined;
}

} // namespace tolvan
