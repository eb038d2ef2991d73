#pragma once
// The shapes of the app's short feedback animations, worked out from elapsed time so the views only
// draw them: the ripple a status mark sends out when its agent goes back to work, and each frame of
// the launch moment's circle. Also the desktop's wish for less motion, read from the answer of
// GNOME's interface settings.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

namespace FeedbackMotion {

/// A status change ripples only when the agent goes back to work after it was blocked or done.
bool startsRipple(std::string_view from, std::string_view to);

/// One frame of the ripple ring, drawn scaled about its centre.
struct RippleFrame {
    double scale = 1;
    double opacity = 0;
    bool operator==(const RippleFrame&) const = default;
};
constexpr double rippleSeconds = 0.8;
/// The ring `seconds` after a ripple began: before the start it rests invisible at scale 1; from
/// the start it jumps to 0.6 and 0.9 opacity, grows along a cubic to 3.4 and fades linearly to
/// nothing over 0.8 s, then stays invisible.
RippleFrame rippleAt(double seconds);

/// The sent capsule's checkmark bounce, as its scale about the mark's centre: it settles at 1
/// outside the 0.5 s it plays; inside it dips to 0.82 by 0.12 s, springs up to 1.18 by 0.3 s and
/// lands back on 1, every step continuous.
constexpr double bounceSeconds = 0.5;
double bounceAt(double seconds);

/// 1 − (1 − clamp(x, 0, 1))³.
double easeOut(double x);

/// One frame of the launch moment's circle.
struct LaunchFrame {
    struct Twinkle {
        double x = 0;
        double y = 0;
        double opacity = 0;
    };
    double opening = 0;     ///< the opening progress
    double discScale = 0.7; ///< the dark disc
    double glowOpacity = 0; ///< the violet glow at its centre
    double ringTurn = 0;    ///< radians
    double ringDrawn = 0;   ///< 0 to 1
    std::array<Twinkle, 6> twinkles{};
    double centreScale = 0.4;
    double centreOffsetY = 0; ///< positive is down
    double titleOpacity = 0;
    double titleOffsetY = 8; ///< positive is down
};
/// The circle `seconds` after the moment began; with reduce motion the finished circle (as at
/// 10 s), drawn once.
LaunchFrame launchFrameAt(double seconds, bool reduceMotion);
/// How long the launch moment stays before it fades, and its fades.
constexpr double launchStaySeconds = 1.8;
constexpr double launchFadeInSeconds = 0.3;
constexpr double launchFadeOutSeconds = 0.5;
/// True the first time in this process only: the moment plays once per run, however many
/// windows open.
bool claimLaunchMoment();

/// The answer of `gsettings get org.gnome.desktop.interface enable-animations` ("true" or
/// "false", maybe with a newline), or of the settings portal's Read for the same key, read as
/// whether motion should be reduced; absent when the answer says nothing.
std::optional<bool> reduceMotionFromAnswer(std::string_view answer);

} // namespace FeedbackMotion

} // namespace tolvan
