#pragma once
// Predicted layouts of tabs that a multi-step change is rebuilding: the canvas shows a held layout
// instead of the machine's own until the steps are answered, at most `lifetime` seconds. A newer
// hold of a tab replaces an older one, and a release names its token, so a late release of an
// older hold leaves the newer one in place. Whoever reads the holds hears each one taken and
// each one ended, also one whose steps are never answered: it ends by itself `lifetime` seconds
// after it was taken.
//
// Threads: main thread only, like the fleet that owns it.

#include "core/panex/TabLayout.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class LayoutHold {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double lifetime = 10;

    /// Holds the layout for its tab on the machine; returns the hold's token.
    long hold(const TabLayout& layout, const std::string& machine);
    /// Ends the tab's hold when it is still the one of `token`.
    void release(const std::string& machine, const std::string& tab, long token);
    /// The tab's held layout, while its hold is younger than `lifetime`.
    std::optional<TabLayout> held(const std::string& machine, const std::string& tab) const;
    /// A held tab of the machine's space; nothing when none is (which of several is unspecified).
    std::optional<std::string> tab(const std::string& machine, const std::string& space) const;
    /// Whether the tab's panes are all held in another tab of the machine, so the tab is about to
    /// vanish; false for no panes and for a tab that is itself held.
    bool isPassing(const std::string& machine, const std::string& tab,
                   const std::vector<std::string>& panes) const;
    /// Replaceable for tests.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    /// Hears a hold taken or ended (released, or its time up).
    std::function<void()> changed;
    /// Runs `work` on the main thread `seconds` from now, while the holds are still there (the
    /// fleet's queue); unset, a hold ends only when released.
    std::function<void(double seconds, std::function<void()> work)> later;

private:
    struct Entry {
        TabLayout layout;
        long token = 0;
        Clock::time_point since;
    };
    bool live(const Entry& entry) const;
    std::map<std::pair<std::string, std::string>, Entry> holds_;
    long tokens_ = 0;
};

} // namespace tolvan
