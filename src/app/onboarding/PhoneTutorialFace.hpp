#pragma once
// One frame of the phone pairing tutorial card as plain data: the beat, its texts and button,
// the rune ring's motion and phrases, the twinkling sparkles around it, the centre piece and the
// listening pulse, all worked out from the time the card was opened and the few facts the card
// has learnt since. The card's view-model asks for a face on every frame.

#include "app/onboarding/RuneRing.hpp"
#include "app/onboarding/TutorialBeats.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// The entrance curve of the animations: 1 − (1 − clamp(x, 0, 1))³.
double magicEaseOut(double x);

/// What the card has learnt since it was opened.
struct PhoneTutorialState {
    using Time = std::chrono::system_clock::time_point;
    Time shownAt;
    bool remoteLoginOn = false;             ///< the last answer of the Remote Login check
    std::optional<Time> sealSatisfiedAt;    ///< when Remote Login was first seen on; never cleared
    std::optional<std::string> arrivedName; ///< the arrived phone's name
    std::optional<Time> arrivedAt;          ///< when the arrival was noticed
    bool operator==(const PhoneTutorialState&) const = default;
};

/// The arrival's centre piece for a progress: a sparkle that grows and a phone that drops in.
struct ArrivalBurst {
    double progress = 0;
    /// 0.55 at the start, 1 from progress 1 on.
    double sparkleScale() const;
    /// How far the phone sits above its place (positive is up): 70 at the start, 0 from
    /// progress 0.5 on.
    double phoneRise() const;
    /// 0 at the start, fully visible from progress 0.4 on.
    double phoneOpacity() const;
};

/// What a key does on the card.
enum class TutorialAction { none, later, openSettings, done };

struct PhoneTutorialFace {
    /// The piece in the middle of the emblem.
    enum class Centre { sparkle, emptyCircle, qrCode, burst };
    /// A soft glow behind the centre sparkle.
    struct Shadow {
        std::string color;
        double radius = 0;
        bool operator==(const Shadow&) const = default;
    };
    /// One of the six small sparkles just outside the ring, offset from the emblem's centre.
    struct Twinkle {
        double x = 0;
        double y = 0;
        double opacity = 0;
        bool operator==(const Twinkle&) const = default;
    };

    TutorialBeat beat;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> buttonTitle;
    TutorialAction buttonAction = TutorialAction::none;
    /// The card read as one element.
    std::string accessibilityText;

    double ringSpeed = 0; ///< radians per second
    double ringTurn = 0;  ///< radians
    RunePhrase ringPhrase;
    std::optional<RunePhrase> ringPrevious;
    double ringRewrite = 1;

    std::array<Twinkle, 6> twinkles;

    Centre centre = Centre::sparkle;
    double centreScale = 1;
    double centreOffsetY = 0; ///< positive is down
    std::vector<Shadow> centreShadows;
    double qrReveal = 0;      ///< for the QR code
    double burstProgress = 0; ///< for the arrival burst

    /// The listening pulse's phase, 0 to 1; absent outside listening and with reduce motion on.
    std::optional<double> pulsePhase;

    bool operator==(const PhoneTutorialFace&) const = default;

    /// The card at `now`. With reduce motion on every entrance counts as finished and nothing
    /// twinkles, bobs or pulses.
    static PhoneTutorialFace at(PhoneTutorialState::Time now, const PhoneTutorialState& state,
                                bool reduceMotion, std::string_view testFlightURL);

    /// What a key press means on this card: Escape without modifiers puts the tutorial off in
    /// every beat; Return confirms the arrival (it is the default action there only).
    enum class Key { escape, enter, other };
    TutorialAction actionForKey(Key key, bool modified) const;
};

} // namespace tolvan
