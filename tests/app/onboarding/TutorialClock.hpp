#pragma once
// The pairing tutorial's tests keep time of their own: the moment the card opened, the times
// after it, and (with Qt) a wait on the event loop for a condition.

#include <chrono>
#include <functional>

#ifdef TOLVAN_WITH_APP
#include <QCoreApplication>
#endif

namespace tutorialclock {

using Time = std::chrono::system_clock::time_point;

/// When the card opened: a fixed date, so no test depends on the day it runs.
inline const Time opened = Time() + std::chrono::hours(24 * 365 * 56);

/// `seconds` after the card opened.
inline Time at(double seconds) {
    return opened +
           std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(seconds));
}

#ifdef TOLVAN_WITH_APP
/// Processes Qt's events until the condition holds; false when it did not within 30 s.
inline bool until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
#endif

} // namespace tutorialclock
