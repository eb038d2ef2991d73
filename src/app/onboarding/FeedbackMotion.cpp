/*
 * Turns elapsed seconds into scales, opacities and offsets, so a caller can ask for the frame at a
 * given moment in whatever order it likes. The bounce and the launch frame share easeOut, whose
 * clamp lets a delayed or finished entrance go without a test of its own. The one lasting state is
 * the process-wide flag behind claimLaunchMoment.
 */
#include "app/onboarding/FeedbackMotion.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tolvan::FeedbackMotion {

bool startsRipple(std::string_view from, std::string_view to) {
    return to == "working" && (from == "blocked" || from == "done");
}

RippleFrame rippleAt(double seconds) {
    if (seconds < 0)
        return {1, 0};
    if (seconds >= rippleSeconds)
        return {3.4, 0};
    double x = seconds / rippleSeconds;
    // A cubic from 0.6 to 3.4 with no end velocities given: a smooth start and a soft landing.
    double cubic = x * x * (3 - 2 * x);
    // Halfway, at 0.4 s, x and the cubic are both 0.5: scale 2.0, opacity 0.45.
    return {0.6 + (3.4 - 0.6) * cubic, 0.9 * (1 - x)};
}

double bounceAt(double seconds) {
    // The negated test sends a NaN to the resting scale as well.
    if (!(seconds > 0) || seconds >= bounceSeconds)
        return 1;
    auto smooth = [](double x) { return x * x * (3 - 2 * x); };
    if (seconds < 0.12)
        return 1 - 0.18 * easeOut(seconds / 0.12);
    if (seconds < 0.3)
        return 0.82 + 0.36 * smooth((seconds - 0.12) / 0.18);
    return 1.18 - 0.18 * smooth((seconds - 0.3) / (bounceSeconds - 0.3));
}

double easeOut(double x) {
    double c = 1 - std::clamp(x, 0.0, 1.0);
    return 1 - c * c * c;
}

LaunchFrame launchFrameAt(double seconds, bool reduceMotion) {
    const double t = reduceMotion ? 10.0 : seconds;
    const double a = easeOut(t / 1.1);
    // The clamp holds b at 0 until 0.45 s; it reaches 1 at 1.05 s.
    const double b = easeOut((t - 0.45) / 0.6);
    LaunchFrame frame;
    frame.opening = a;
    frame.discScale = 0.7 + 0.3 * a;
    frame.glowOpacity = 0.45 * a;
    frame.ringTurn = 0.06 * t;
    frame.ringDrawn = a;
    for (int i = 0; i < 6; ++i) {
        double angle = 1.05 * i + 0.4;
        // Negative waves are cut to 0 here, because the even power below would turn them positive.
        double wave = std::max(std::sin(2 * i + t * (0.23 * i + 0.9)), 0.0);
        frame.twinkles[i] = {172 * std::cos(angle), 172 * std::sin(angle), a * std::pow(wave, 6)};
    }
    frame.centreScale = (1 + 0.05 * std::sin(1.7 * t)) * (0.4 + 0.6 * easeOut(t / 0.7));
    frame.centreOffsetY = 2.5 * std::sin(1.2 * t);
    frame.titleOpacity = b;
    frame.titleOffsetY = (1 - b) * 8;
    return frame;
}

bool claimLaunchMoment() {
    static std::atomic<bool> played{false};
    // exchange sets the flag and returns its old value in one step, so racing threads cannot both
    // get true.
    return !played.exchange(true);
}

std::optional<bool> reduceMotionFromAnswer(std::string_view answer) {
    // gsettings prints "true"/"false"; a portal answer read through a tool may wrap it as
    // "(<<true>>,)" or "<true>": the last boolean word in the text is the value.
    auto t = answer.rfind("true");
    auto f = answer.rfind("false");
    if (t == std::string_view::npos && f == std::string_view::npos)
        return std::nullopt;
    // npos is the largest index, so a missing word has to be ruled out before the two positions
    // are compared.
    bool enabled = f == std::string_view::npos || (t != std::string_view::npos && t > f);
    return !enabled;
}

} // namespace tolvan::FeedbackMotion
