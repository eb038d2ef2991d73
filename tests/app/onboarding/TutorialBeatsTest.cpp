// The pairing tutorial's beat rule at and around its strict boundaries, an arrived name winning
// over every time, and the launch gate's two rules, which are never true together.

#include "app/onboarding/TutorialBeats.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tolvan;

namespace tutorialbeats {

// `open` and `sinceSeal` are seconds. A missing `name` and an empty one are different inputs: only
// the missing one lets the times decide the beat.
struct BeatCase {
    double open;
    bool remoteLoginOn;
    double sinceSeal;
    std::optional<std::string> name;
    TutorialBeat expected;
};

TEST(TutorialBeats, TheBeatFollowsTheTimesWithStrictBoundaries) {
    // A time exactly on a boundary already belongs to the later beat: 0.59 s open is still the
    // handoff and 0.6 s is the seal; 4.89 s sealed is still the sigil and 4.9 s is listening. The
    // open time is judged before the seal time, so 0.59 s open gives the handoff even with 100 s
    // since the seal.
    const BeatCase cases[] = {
        // An arrived name wins over every time, an empty one too.
        {0, false, 0, "Ana's iPhone", TutorialBeat::arrival("Ana's iPhone")},
        {0, false, 0, "", TutorialBeat::arrival("")},
        {100, true, 100, "Pixel", TutorialBeat::arrival("Pixel")},
        {0.59, true, 100, std::nullopt, TutorialBeat::handoff()},
        {0.6, false, 0, std::nullopt, TutorialBeat::seal()},
        // While Remote Login is off the seal time is never looked at.
        {50, false, 100, std::nullopt, TutorialBeat::seal()},
        {5, true, 0.5, std::nullopt, TutorialBeat::seal()},
        {5, true, 0.9, std::nullopt, TutorialBeat::sigil()},
        {5, true, 4.89, std::nullopt, TutorialBeat::sigil()},
        {5, true, 4.9, std::nullopt, TutorialBeat::listening()},
        {500, true, 400, std::nullopt, TutorialBeat::listening()},
    };
    for (const BeatCase& c : cases)
        EXPECT_EQ(TutorialBeatEngine::beat(c.open, c.remoteLoginOn, c.sinceSeal, c.name),
                  c.expected)
            << c.open << " s open, on " << c.remoteLoginOn << ", " << c.sinceSeal << " s sealed";
}

// Equal beats must hash alike. The unequal hashes ask for more than a hash has to promise, so a
// changed hash function that collides on these values fails here. `name()` is the word for the
// kind of beat, not the device: arrival("A") answers "arrival".
TEST(TutorialBeats, ArrivalsAreEqualByNameAndHashWithIt) {
    EXPECT_EQ(TutorialBeat::arrival("A"), TutorialBeat::arrival("A"));
    EXPECT_NE(TutorialBeat::arrival("A"), TutorialBeat::arrival("B"));
    EXPECT_NE(TutorialBeat::arrival(""), TutorialBeat::listening());
    EXPECT_EQ(TutorialBeat::arrival("A").hash(), TutorialBeat::arrival("A").hash());
    EXPECT_NE(TutorialBeat::arrival("A").hash(), TutorialBeat::arrival("B").hash());
    EXPECT_NE(TutorialBeat::seal().hash(), TutorialBeat::sigil().hash());
    EXPECT_EQ(TutorialBeat::arrival("").index(), 4u);
    EXPECT_EQ(TutorialBeat::arrival("A").name(), std::string("arrival"));
    EXPECT_EQ(TutorialBeat::handoff().deviceName(), nullptr);
}

struct GateCase {
    bool isHub;
    bool phoneJoined;
    long devices;
    bool show;
    bool markSilently;
};

TEST(TutorialBeats, TheGateShowsOnlyOnAFreshHubAndMarksAJoinOnAHubWithDevices) {
    // Showing needs a count of exactly 0 and marking needs at least 1, so a count of -1 satisfies
    // neither. A phone that has joined, or a machine that is no hub, turns both rules off whatever
    // the count.
    const GateCase cases[] = {
        {true, false, 0, true, false},   {true, false, 1, false, true},
        {true, false, 7, false, true},   {true, true, 0, false, false},
        {true, true, 3, false, false},   {false, false, 0, false, false},
        {false, false, 2, false, false}, {true, false, -1, false, false},
    };
    for (const GateCase& c : cases) {
        EXPECT_EQ(TutorialGate::shouldShowOnLaunch(c.isHub, c.phoneJoined, c.devices), c.show)
            << c.isHub << c.phoneJoined << c.devices;
        EXPECT_EQ(TutorialGate::shouldMarkJoinedWithoutShowing(c.isHub, c.phoneJoined, c.devices),
                  c.markSilently)
            << c.isHub << c.phoneJoined << c.devices;
    }
}

} // namespace tutorialbeats
