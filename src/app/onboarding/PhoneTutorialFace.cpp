/*
 * Builds one frame of the tutorial card from the current time and the facts in the state, which it
 * reads but does not change. The beat engine picks the beat first; the switch then fills in the
 * texts, button, ring phrases and centre piece of that beat, and the ring's turn and the twinkles
 * follow, since they need the beat's speed or none of it. No progress is stored between frames, so
 * two calls with the same arguments give equal faces. actionForKey reads the finished face, not
 * the state.
 */
#include "app/onboarding/PhoneTutorialFace.hpp"

#include "core/config/ThemeCatalog.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvan {

namespace phone_tutorial_face {

using Time = PhoneTutorialState::Time;

// Negative when `later` is the earlier of the two, which a system clock set back can cause.
double seconds(Time later, Time earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

/// Reduce motion shows every entrance finished: the motion clock stands at 10 s.
constexpr double stillTime = 10;
constexpr double twinkleDistance = 172;

} // namespace phone_tutorial_face

double magicEaseOut(double x) {
    // unitFraction holds x to 0...1 and takes a NaN as 0. At x = 0.5 the rest is 0.5 and the
    // result 0.875.
    const double rest = 1 - unitFraction(x);
    return 1 - rest * rest * rest;
}

double ArrivalBurst::sparkleScale() const {
    return 0.55 + 0.45 * std::min(progress, 1.0);
}

double ArrivalBurst::phoneRise() const {
    // The phone lands at twice the progress: at 0.25 it is still 35 above its place.
    return 70 * (1 - std::min(2 * progress, 1.0));
}

double ArrivalBurst::phoneOpacity() const {
    return std::min(2.5 * progress, 1.0);
}

PhoneTutorialFace PhoneTutorialFace::at(PhoneTutorialState::Time now,
                                        const PhoneTutorialState& state, bool reduceMotion,
                                        std::string_view testFlightURL) {
    using namespace phone_tutorial_face;
    using Time = PhoneTutorialState::Time;
    const double elapsedOpen = seconds(now, state.shownAt);
    // Before the seal is satisfied this is 0, the same as at the moment it is.
    const double elapsedSeal = state.sealSatisfiedAt ? seconds(now, *state.sealSatisfiedAt) : 0;
    // Only the motion clock stands still with reduce motion. The beat below is chosen from
    // elapsedOpen, so the card still moves on in real time.
    const double t = reduceMotion ? stillTime : elapsedOpen;

    PhoneTutorialFace face;
    face.beat =
        TutorialBeatEngine::beat(elapsedOpen, state.remoteLoginOn, elapsedSeal, state.arrivedName);
    // With reduce motion this gives 1 even for a negative input, so an entrance that is still
    // waiting for its delay also shows as finished.
    auto eased = [&](double value) { return reduceMotion ? 1.0 : magicEaseOut(value); };
    // The scan phrase starts writing when the sigil begins, 0.9 s after the seal was satisfied.
    const double sigilRewrite =
        state.sealSatisfiedAt ? eased((elapsedSeal - TutorialBeatEngine::sealIgniteDuration) / 1.1)
                              : 1.0;
    const std::string magic(Theme::magic);

    // The cases follow the order of the beat's alternatives: a new or moved alternative needs the
    // numbers here changed, and the comparisons with 2 and 3 below as well.
    switch (face.beat.index()) {
    case 0: { // handoff
        face.ringSpeed = 0.06;
        face.ringPhrase = RunePhrases::banner();
        face.title = "TOLVAN";
        face.accessibilityText = "Tolvan";
        face.centre = Centre::sparkle;
        face.centreShadows = {{magic, 14}, {std::string(Theme::magicDeep), 30}};
        // The offset keeps its default of 0 here, so the sparkle rests exactly in the middle.
        if (reduceMotion) {
            face.centreScale = 1.02;
        } else {
            // Grows from 0.4 to full size in 0.7 s, then breathes and bobs.
            face.centreScale = (1 + 0.05 * std::sin(1.7 * t)) * (0.4 + 0.6 * magicEaseOut(t / 0.7));
            face.centreOffsetY = 2.5 * std::sin(1.2 * t);
        }
        break;
    }
    case 1: { // seal
        face.ringSpeed = 0.06;
        face.ringPrevious = RunePhrases::banner();
        face.ringPhrase = RunePhrases::gate();
        face.ringRewrite = eased((elapsedOpen - TutorialBeatEngine::handoffDuration) / 1.1);
        // The choice rests on the latest answer of the check, not on sealSatisfiedAt, which stays
        // set once Remote Login has been seen on.
        if (!state.remoteLoginOn) {
            face.title = "OPEN THE GATE";
            face.subtitle = "Turn on Remote Login so this computer can reach your phone.";
            face.buttonTitle = "Open System Settings";
            face.buttonAction = TutorialAction::openSettings;
            face.accessibilityText = "Open the gate. Turn on Remote Login to continue.";
            face.centre = Centre::emptyCircle;
        } else {
            face.title = "THE GATE IS OPEN";
            face.accessibilityText = "The gate is open. Remote Login is on.";
            face.centre = Centre::sparkle;
            // The seal pops to 1.25 and back in 0.4 s, glowing wider while it does.
            const bool popping = !reduceMotion && elapsedSeal < 0.4;
            // Half a sine wave: 1 at the start, 1.25 at 0.2 s and back to about 1 at 0.4 s.
            if (!reduceMotion && elapsedSeal <= 0.4)
                face.centreScale =
                    1 + 0.25 * std::sin(std::min(elapsedSeal / 0.4, 1.0) * std::numbers::pi);
            face.centreShadows = {{magic, popping ? 24.0 : 14.0}};
        }
        break;
    }
    case 2:   // sigil
    // Both beats share one face and take their progress from the seal's time, so the ring's text
    // and the code run on without a restart when listening begins. Only the subtitle and the pulse
    // differ.
    case 3: { // listening
        face.ringSpeed = 0.03;
        face.ringPrevious = RunePhrases::gate();
        face.ringPhrase = RunePhrases::scan();
        face.ringRewrite = sigilRewrite;
        face.title = "SCAN WITH YOUR PHONE";
        face.subtitle = face.beat.index() == 2 ? "Install the Tolvan companion app, then open it."
                                               : "Listening for the companion app…";
        face.accessibilityText =
            "Scan with your phone, signed in to the same cloud store. QR code for " +
            std::string(testFlightURL) + ". Install the Tolvan companion app, then open it.";
        face.centre = Centre::qrCode;
        const Time start = state.sealSatisfiedAt.value_or(state.shownAt);
        // The code draws itself from 0.9 s to 1.8 s after the start; at 1.35 s the input is 0.5
        // and the reveal 0.875.
        face.qrReveal = eased((seconds(now, start) - 0.9) / 0.9);
        if (face.beat.index() == 3 && !reduceMotion) {
            // fmod keeps the sign of its first argument, so a negative remainder is moved up by
            // one period: -0.6 s becomes 1.8 s, phase 0.75. The period counts from the card's
            // opening, so listening can begin in mid-pulse.
            const double phase = std::fmod(elapsedOpen, 2.4);
            face.pulsePhase = (phase < 0 ? phase + 2.4 : phase) / 2.4;
        }
        break;
    }
    default: { // arrival
        // The name is dereferenced without a test, so a beat that reaches this case must carry
        // one.
        const std::string& name = *face.beat.deviceName();
        face.ringSpeed = 0.4;
        face.ringPrevious = RunePhrases::scan();
        face.ringPhrase = RunePhrases::bound(name);
        face.ringRewrite = state.arrivedAt ? eased(seconds(now, *state.arrivedAt) / 0.7) : 1.0;
        face.title = text::uppercased(name);
        face.subtitle = "Bound to this computer.";
        face.buttonTitle = "Done";
        face.buttonAction = TutorialAction::done;
        face.accessibilityText = name + ", bound to this computer.";
        face.centre = Centre::burst;
        // The burst's progress stays linear, as ArrivalBurst shapes the sparkle and the phone from
        // it. Without an arrival time it keeps its default of 0.
        if (reduceMotion)
            face.burstProgress = 1;
        else if (state.arrivedAt)
            face.burstProgress = std::min(seconds(now, *state.arrivedAt) / 0.7, 1.0);
        break;
    }
    }
    face.ringTurn = t * face.ringSpeed;

    // The six places are 1.05 radians apart, about a sixth of a turn, beginning at 0.4. The sine
    // is cut at 0 before the even power, which would otherwise light its negative half too.
    for (std::size_t i = 0; i < face.twinkles.size(); ++i) {
        const double n = static_cast<double>(i);
        const double angle = 1.05 * n + 0.4;
        // Each twinkles at its own rate; the sixth power keeps them dark most of the time.
        const double opacity =
            reduceMotion ? 0.6 : std::pow(std::max(std::sin(2 * n + t * (0.23 * n + 0.9)), 0.0), 6);
        face.twinkles[i] = {twinkleDistance * std::cos(angle), twinkleDistance * std::sin(angle),
                            opacity};
    }
    return face;
}

TutorialAction PhoneTutorialFace::actionForKey(Key key, bool modified) const {
    if (modified)
        return TutorialAction::none;
    // Tested before the button, so Escape works whatever the beat offers.
    if (key == Key::escape)
        return TutorialAction::later;
    // The button's action stands for the beat here: Return does nothing while the button opens the
    // settings.
    if (key == Key::enter && buttonAction == TutorialAction::done)
        return TutorialAction::done;
    return TutorialAction::none;
}

} // namespace tolvan
