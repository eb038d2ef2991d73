/*
 * Keeps one layout per machine and tab for a limited time, handing out a token for each hold.
 */
#include "app/fleet/LayoutHold.hpp"

namespace tolvan {

long LayoutHold::hold(const TabLayout& layout, const std::string& machine) {
    holds_[{machine, layout.tabID}] = Entry{layout, ++tokens_, now()};
    return tokens_;
}

// The token must match, so a late release from an earlier hold cannot drop the newer one.
void LayoutHold::release(const std::string& machine, const std::string& tab, long token) {
    auto found = holds_.find({machine, tab});
    if (found != holds_.end() && found->second.token == token)
        holds_.erase(found);
}

std::optional<TabLayout> LayoutHold::held(const std::string& machine,
                                          const std::string& tab) const {
    // An expired entry reads as absent but stays stored.
    auto found = holds_.find({machine, tab});
    if (found == holds_.end() ||
        now() - found->second.since >= std::chrono::duration<double>(lifetime))
        return std::nullopt;
    return found->second.layout;
}

} // namespace tolvan
