// The pairing card's face frame by frame, with the times given: what each beat shows and says,
// how its centre piece, ring and sparkles move, and what reduce motion stills. Also which keys
// act in which beat.

#include "app/onboarding/PhoneTutorialFace.hpp"

#include "app/onboarding/TutorialClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

using namespace tolvan;
using Centre = PhoneTutorialFace::Centre;

namespace phonetutorialface {

using tutorialclock::at;
using tutorialclock::opened;
using tutorialclock::Time;
// Passed to every face built here. The accessibility test expects it verbatim in the text of the
// beats that show the QR code, so both sides follow this one constant.
const std::string link = "https://testflight.apple.com/join/tolvan";

/// The card's state: Remote Login seen on at `sealed` seconds, a phone noticed at `arrived`.
PhoneTutorialState state(bool on, std::optional<double> sealed = std::nullopt,
                         std::optional<std::string> name = std::nullopt,
                         std::optional<double> arrived = std::nullopt) {
    // Each field is filled independently, with no consistency check, so a case can describe a
    // phone whose name is known but whose arrival time isn't, as state(true, 1, "Pixel") does, or
    // an arrival while Remote Login is off.
    PhoneTutorialState s;
    s.shownAt = opened;
    s.remoteLoginOn = on;
    if (sealed)
        s.sealSatisfiedAt = at(*sealed);
    s.arrivedName = std::move(name);
    if (arrived)
        s.arrivedAt = at(*arrived);
    return s;
}

// One row holds the inputs for a face (state, seconds since the card opened, reduce motion) and
// then what the face must show. An empty subtitle or button is a real expectation that the face
// has none, not a skipped check.
struct FaceCase {
    const char* what;
    PhoneTutorialState state;
    double now;
    bool reduceMotion;
    TutorialBeat beat;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> button;
    Centre centre;
    // 0 means the scale isn't checked in this row. The moving handoff sparkle uses it, because its
    // scale is a product of sines and easing that has its own test below.
    double scale;
    // How far the ring has got in replacing its previous phrase with the current one, from 0 (just
    // begun) to 1 (finished).
    double ringRewrite;
    double centreProgress; // QR reveal or burst progress, whichever the centre shows
};

TEST(PhoneTutorialFace, EachBeatShowsItsTextsCentreAndRewrite) {
    // The ease-out is cubic, 1 - (1 - p)^3, so at p = 0.5 it gives 1 - 0.125 = 0.875.
    const double e05 = 0.875; // the ease-out at half time
    // The times are sums of beat lengths. The handoff ends at 0.6 s and a ring rewrite takes 1.1
    // s, so 0.6 + 0.55 is half a rewrite into the seal. The sigil begins 0.9 s after the seal is
    // satisfied and reveals its QR code over 0.9 s, so 2 + 0.9 + 0.45 is half a reveal but only
    // 0.45 / 1.1 of the rewrite. An arrival runs faster: 0.35 s after it, both burst and rewrite
    // are half way through 0.7 s.
    const FaceCase cases[] = {
        {"handoff", state(false), 0.5, false, TutorialBeat::handoff(), "TOLVAN", std::nullopt,
         std::nullopt, Centre::sparkle, 0, 1, 0},
        {"seal, off", state(false), 0.6 + 0.55, false, TutorialBeat::seal(), "OPEN THE GATE",
         "Turn on Remote Login so this computer can reach your phone.", "Open System Settings",
         Centre::emptyCircle, 1, e05, 0},
        {"seal, popping", state(true, 2), 2.2, false, TutorialBeat::seal(), "THE GATE IS OPEN",
         std::nullopt, std::nullopt, Centre::sparkle, 1.25, 1, 0},
        {"seal, popped", state(true, 2), 2.5, false, TutorialBeat::seal(), "THE GATE IS OPEN",
         std::nullopt, std::nullopt, Centre::sparkle, 1, 1, 0},
        {"sigil, half drawn", state(true, 2), 2 + 0.9 + 0.45, false, TutorialBeat::sigil(),
         "SCAN WITH YOUR PHONE", "Install the Tolvan companion app, then open it.", std::nullopt,
         Centre::qrCode, 1, 1 - std::pow(1 - 0.45 / 1.1, 3), e05},
        {"listening", state(true, 2), 7, false, TutorialBeat::listening(), "SCAN WITH YOUR PHONE",
         "Listening for the companion app…", std::nullopt, Centre::qrCode, 1, 1, 1},
        {"arrival, half way", state(false, std::nullopt, "Ana's iPhone", 3), 3.35, false,
         TutorialBeat::arrival("Ana's iPhone"), "ANA'S IPHONE", "Bound to this computer.", "Done",
         Centre::burst, 1, e05, 0.5},
        {"arrival, time unknown", state(true, 1, "Pixel"), 9, false, TutorialBeat::arrival("Pixel"),
         "PIXEL", "Bound to this computer.", "Done", Centre::burst, 1, 1, 0},
        // Reduce motion: entrances finished at once, the handoff sparkle steady at 1.02.
        {"still handoff", state(false), 0.1, true, TutorialBeat::handoff(), "TOLVAN", std::nullopt,
         std::nullopt, Centre::sparkle, 1.02, 1, 0},
        {"still seal", state(false), 0.7, true, TutorialBeat::seal(), "OPEN THE GATE",
         "Turn on Remote Login so this computer can reach your phone.", "Open System Settings",
         Centre::emptyCircle, 1, 1, 0},
        {"still pop", state(true, 2), 2.1, true, TutorialBeat::seal(), "THE GATE IS OPEN",
         std::nullopt, std::nullopt, Centre::sparkle, 1, 1, 0},
        {"still sigil", state(true, 2), 2.9, true, TutorialBeat::sigil(), "SCAN WITH YOUR PHONE",
         "Install the Tolvan companion app, then open it.", std::nullopt, Centre::qrCode, 1, 1, 1},
        {"still arrival", state(false, std::nullopt, "Pixel"), 1, true,
         TutorialBeat::arrival("Pixel"), "PIXEL", "Bound to this computer.", "Done", Centre::burst,
         1, 1, 1},
    };
    for (const FaceCase& c : cases) {
        // Adds the row's description to each failure below, which would otherwise not tell which
        // row it came from.
        SCOPED_TRACE(c.what);
        const PhoneTutorialFace face =
            PhoneTutorialFace::at(at(c.now), c.state, c.reduceMotion, link);
        EXPECT_EQ(face.beat, c.beat);
        EXPECT_EQ(face.title, c.title);
        EXPECT_EQ(face.subtitle, c.subtitle);
        EXPECT_EQ(face.buttonTitle, c.button);
        EXPECT_EQ(face.centre, c.centre);
        if (c.scale > 0)
            EXPECT_NEAR(face.centreScale, c.scale, 1e-9);
        EXPECT_NEAR(face.ringRewrite, c.ringRewrite, 1e-6);
        // The reveal and the burst share one expected column, so each is compared only when its
        // own centre piece is showing. For the other centres the 0 in the table is a filler.
        if (c.centre == Centre::qrCode)
            EXPECT_NEAR(face.qrReveal, c.centreProgress, 1e-6);
        if (c.centre == Centre::burst)
            EXPECT_NEAR(face.burstProgress, c.centreProgress, 1e-6);
    }
}

TEST(PhoneTutorialFace, TheRingCarriesTheBeatsPhrasesAndTurnsAtItsSpeed) {
    const PhoneTutorialFace handoff = PhoneTutorialFace::at(at(0.5), state(false), false, link);
    EXPECT_EQ(handoff.ringPhrase, RunePhrases::banner());
    // The handoff is the first beat, so there is no older phrase to write over.
    EXPECT_FALSE(handoff.ringPrevious);
    EXPECT_NEAR(handoff.ringTurn, 0.5 * 0.06, 1e-9);
    // Exactly 0.6 s already belongs to the seal: the boundary falls to the later beat, and the old
    // phrase is still whole.
    const PhoneTutorialFace seal = PhoneTutorialFace::at(at(0.6), state(false), false, link);
    EXPECT_EQ(seal.ringPrevious, RunePhrases::banner());
    EXPECT_EQ(seal.ringPhrase, RunePhrases::gate());
    EXPECT_NEAR(seal.ringRewrite, 0, 1e-9); // the gate phrase starts writing when the seal begins
    const PhoneTutorialFace listening = PhoneTutorialFace::at(at(20), state(true, 1), false, link);
    EXPECT_EQ(listening.ringPrevious, RunePhrases::gate());
    EXPECT_EQ(listening.ringPhrase, RunePhrases::scan());
    // The turn is counted from the card's opening, not from the start of the beat: 20 s at 0.03
    // gives 0.6, although listening began well after the card opened.
    EXPECT_NEAR(listening.ringTurn, 20 * 0.03, 1e-9);
    const PhoneTutorialFace arrival =
        PhoneTutorialFace::at(at(20), state(true, 1, "Ana's iPhone", 19), true, link);
    EXPECT_EQ(arrival.ringPrevious, RunePhrases::scan());
    EXPECT_EQ(arrival.ringPhrase, RunePhrases::bound("Ana's iPhone"));
    // Only the turning uses the standing clock. The phone arrived at 19 s, after that 10 s mark,
    // and the beat is still the arrival, so beats follow the real time even with reduce motion.
    EXPECT_NEAR(arrival.ringTurn, 10 * 0.4, 1e-9); // reduce motion stands the clock at 10 s
}

TEST(PhoneTutorialFace, TheAccessibilityTextNamesTheBeat) {
    struct Case {
        PhoneTutorialState state;
        double now;
        std::string text;
    };
    // With the seal satisfied at 2 s, 3 s is in the sigil and 30 s is in listening. Both expect
    // the same text, though the visible subtitle changes between them. The arrival's text keeps
    // the name as given, while the title on the card is in capitals.
    const Case cases[] = {
        {state(false), 0, "Tolvan"},
        {state(false), 3, "Open the gate. Turn on Remote Login to continue."},
        {state(true, 2), 2.5, "The gate is open. Remote Login is on."},
        {state(true, 2), 3,
         "Scan with your phone, signed in to the same cloud store. QR code for " + link +
             ". Install the Tolvan companion app, then open it."},
        {state(true, 2), 30,
         "Scan with your phone, signed in to the same cloud store. QR code for " + link +
             ". Install the Tolvan companion app, then open it."},
        {state(true, 2, "Ana's iPhone", 3), 3, "Ana's iPhone, bound to this computer."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneTutorialFace::at(at(c.now), c.state, false, link).accessibilityText, c.text);
}

TEST(PhoneTutorialFace, TheHandoffSparkleGrowsThenBreathesAndBobs) {
    const PhoneTutorialFace start = PhoneTutorialFace::at(at(0), state(false), false, link);
    // At 0 s the breathing sine is 0, which leaves just the entrance's starting size of 0.4.
    EXPECT_NEAR(start.centreScale, 0.4, 1e-12);
    EXPECT_NEAR(start.centreOffsetY, 0, 1e-12);
    // An assertion, because the two lines after it index the list; with fewer shadows the test has
    // to stop here.
    ASSERT_EQ(start.centreShadows.size(), 2u);
    EXPECT_EQ(start.centreShadows[0], (PhoneTutorialFace::Shadow{"#b89bff", 14}));
    EXPECT_EQ(start.centreShadows[1], (PhoneTutorialFace::Shadow{"#7b3fe4", 30}));
    // Inside both the 0.6 s handoff and the sparkle's 0.7 s entrance, so growing and breathing act
    // together and the expected scale is their product. The bob is separate: 2.5 * sin(0.66) is
    // about 1.53.
    const double t = 0.55;
    const PhoneTutorialFace later = PhoneTutorialFace::at(at(t), state(false), false, link);
    EXPECT_NEAR(later.centreScale,
                (1 + 0.05 * std::sin(1.7 * t)) * (0.4 + 0.6 * magicEaseOut(t / 0.7)), 1e-9);
    EXPECT_NEAR(later.centreOffsetY, 2.5 * std::sin(1.2 * t), 1e-9);
    const PhoneTutorialFace still = PhoneTutorialFace::at(at(0.55), state(false), true, link);
    EXPECT_EQ(still.centreOffsetY, 0);
    // The seal's glow widens only while it pops.
    EXPECT_EQ(PhoneTutorialFace::at(at(2.1), state(true, 2), false, link).centreShadows,
              (std::vector<PhoneTutorialFace::Shadow>{{"#b89bff", 24}}));
    // 0.4 s after the seal was satisfied the pop is over and the radius is back from 24 to 14,
    // though the beat is still the seal.
    EXPECT_EQ(PhoneTutorialFace::at(at(2.4), state(true, 2), false, link).centreShadows,
              (std::vector<PhoneTutorialFace::Shadow>{{"#b89bff", 14}}));
}

TEST(PhoneTutorialFace, SparklesTwinkleOutsideTheRingAndHoldStillWithReduceMotion) {
    // The first sparkle is brightest when 0.9 t reaches a quarter turn.
    const double peak = std::numbers::pi / 2 / 0.9;
    // The peak falls at about 1.75 s, when the card is already on the seal, so this also shows
    // that the sparkles keep twinkling after the handoff.
    const PhoneTutorialFace face = PhoneTutorialFace::at(at(peak), state(false), false, link);
    EXPECT_NEAR(face.twinkles[0].opacity, 1, 1e-12);
    // Each sparkle stays at a fixed angle, in radians, on a circle of radius 172. The first is at
    // 0.4, so x is about 158.4 and y about 67.0; only its opacity depends on time.
    EXPECT_NEAR(face.twinkles[0].x, 172 * std::cos(0.4), 1e-9);
    EXPECT_NEAR(face.twinkles[0].y, 172 * std::sin(0.4), 1e-9);
    EXPECT_NEAR(face.twinkles[5].x, 172 * std::cos(5.65), 1e-9);
    for (const PhoneTutorialFace::Twinkle& twinkle : face.twinkles) {
        EXPECT_GE(twinkle.opacity, 0);
        EXPECT_LE(twinkle.opacity, 1);
        EXPECT_NEAR(std::hypot(twinkle.x, twinkle.y), 172, 1e-9);
    }
    // At t = 0 the first is dark (sin 0) and a negative sine never shows.
    EXPECT_EQ(PhoneTutorialFace::at(at(0), state(false), false, link).twinkles[0].opacity, 0);
    // With motion the first sparkle would be at sin(2.7), about 0.43, at this moment. Reduce
    // motion gives all of them the same 0.6 instead.
    for (const PhoneTutorialFace::Twinkle& twinkle :
         PhoneTutorialFace::at(at(3), state(false), true, link).twinkles)
        EXPECT_EQ(twinkle.opacity, 0.6);
}

TEST(PhoneTutorialFace, ThePulseBeatsOnlyWhileListeningWithMotion) {
    // Both times fit a 2.4 s cycle counted from the card's opening: 7.2 is three whole cycles,
    // phase 0, and 8.4 is three and a half, phase 0.5.
    EXPECT_NEAR(*PhoneTutorialFace::at(at(7.2), state(true, 1), false, link).pulsePhase, 0.0, 1e-9);
    EXPECT_NEAR(*PhoneTutorialFace::at(at(8.4), state(true, 1), false, link).pulsePhase, 0.5, 1e-9);
    EXPECT_FALSE(PhoneTutorialFace::at(at(8.4), state(true, 1), true, link).pulsePhase);
    // Satisfied at 1 s, the seal gives way to the sigil at 1.9 s, so 3 s is 1.1 s into the sigil
    // and listening has not begun.
    EXPECT_FALSE(PhoneTutorialFace::at(at(3), state(true, 1), false, link).pulsePhase); // sigil
    EXPECT_FALSE(PhoneTutorialFace::at(at(9), state(true, 1, "P", 8), false, link).pulsePhase);
}

TEST(PhoneTutorialFace, TheArrivalBurstDropsThePhoneInOverTheFirstHalf) {
    struct Case {
        double progress, sparkle, rise, opacity;
    };
    // The rows follow three straight lines. The sparkle grows as 0.55 + 0.45 p over the whole
    // burst. The phone's rise is 70 * (1 - 2p), held at 0 from p = 0.5, so 0.2 gives 42. Its
    // opacity is p / 0.4, held at 1, so the phone is fully visible shortly before it lands.
    const Case cases[] = {{0, 0.55, 70, 0},
                          {0.2, 0.64, 42, 0.5},
                          {0.4, 0.73, 14, 1},
                          {0.5, 0.775, 0, 1},
                          {1, 1, 0, 1}};
    for (const Case& c : cases) {
        const ArrivalBurst burst{c.progress};
        EXPECT_NEAR(burst.sparkleScale(), c.sparkle, 1e-12) << c.progress;
        EXPECT_NEAR(burst.phoneRise(), c.rise, 1e-12) << c.progress;
        EXPECT_NEAR(burst.phoneOpacity(), c.opacity, 1e-12) << c.progress;
    }
}

TEST(PhoneTutorialFace, EscapePutsOffEveryBeatAndReturnConfirmsOnlyTheArrival) {
    using Key = PhoneTutorialFace::Key;
    // Combined with the times below, these reach the different beats: state(true, 1) alone is in
    // the seal at 1 s, the sigil at 3 s and listening at 9 s.
    const PhoneTutorialState states[] = {state(false), state(true, 1), state(true, 1, "P", 2)};
    for (const PhoneTutorialState& s : states) {
        for (double now : {0.1, 1.0, 3.0, 9.0}) {
            const PhoneTutorialFace face = PhoneTutorialFace::at(at(now), s, false, link);
            SCOPED_TRACE(face.beat.name());
            EXPECT_EQ(face.actionForKey(Key::escape, false), TutorialAction::later);
            // The same key with the second argument true must do nothing, in whichever beat.
            EXPECT_EQ(face.actionForKey(Key::escape, true), TutorialAction::none);
            // The expected action is taken from the face's own beat, so no table of beats per time
            // is needed: a beat that carries a device name is an arrival, and there Return means
            // done.
            EXPECT_EQ(face.actionForKey(Key::enter, false),
                      face.beat.deviceName() ? TutorialAction::done : TutorialAction::none);
            EXPECT_EQ(face.actionForKey(Key::other, false), TutorialAction::none);
        }
    }
}

} // namespace phonetutorialface
