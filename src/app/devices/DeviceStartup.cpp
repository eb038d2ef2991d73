#include "app/devices/DeviceStartup.hpp"

#include <array>
#include <condition_variable>
#include <mutex>

namespace tolvan {

void DeviceStartup::run(std::chrono::steady_clock::duration interval, const Step& setup,
                        const Step& discover, const Step& cards, std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    // Queued in the order set-up, discover, cards; the set-up step is not a gate for the others,
    // it simply comes first on this one thread.
    if (setup)
        setup();
    struct Loop {
        const Step* step;
        Clock::time_point due;
    };
    std::array<Loop, 2> loops{Loop{&discover, Clock::now()}, Loop{&cards, Clock::now()}};
    std::mutex mutex;
    std::condition_variable_any wake;
    for (;;) {
        Loop* next = loops[1].due < loops[0].due ? &loops[1] : &loops[0];
        {
            std::unique_lock lock(mutex);
            // A rest cut short by a stop ends the runner without another pass.
            wake.wait_until(lock, stop, next->due, [] { return false; });
        }
        if (stop.stop_requested())
            return;
        if (*next->step)
            (*next->step)();
        next->due = Clock::now() + interval;
    }
}

} // namespace tolvan
