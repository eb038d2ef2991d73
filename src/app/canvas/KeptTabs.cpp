/*
 * Keeps two records of the same tabs in step: a vector for the order they were first kept in, and
 * a map for each tab's clock stamp, gate and flag. `show` stamps the tab, trims any surplus, then
 * sets gates and flags; `hide` turns both off without dropping a tab.
 */
#include "app/canvas/KeptTabs.hpp"

#include <algorithm>

namespace tolvan {

void KeptTabs::show(const KeptTab& tab, bool active) {
    ++clock_;
    auto [at, added] = kept_.try_emplace(tab);
    at->second.lastShown = clock_;
    if (added) {
        tabs_.push_back(tab);
        at->second.gate = std::make_shared<ConversationGrowthGate>();
        at->second.visibility = std::make_shared<PaneVisibility>();
    }
    // The tab shown just before holds the highest stamp among the others, so with a limit of 4 it
    // is not the one dropped and the loop below still closes its gate.
    evict(tab);
    // Gates close before the shown one opens: a waiter resumed by the opening finds every
    // other tab already held back.
    for (auto& [key, kept] : kept_)
        if (!(active && key == tab))
            kept.gate->set(false);
    if (active)
        kept_.at(tab).gate->set(true);
    for (auto& [key, kept] : kept_)
        kept.visibility->setOnScreen(active && key == tab);
}

void KeptTabs::hide() {
    for (auto& [key, kept] : kept_) {
        kept.gate->set(false);
        kept.visibility->setOnScreen(false);
    }
}

void KeptTabs::evict(const KeptTab& shown) {
    while (tabs_.size() > limit) {
        // The least recently shown of the others; the earliest kept wins a tie.
        auto pick = tabs_.end();
        // With stamps A1 B2 C3 D4, showing E at 5 drops A.
        for (auto it = tabs_.begin(); it != tabs_.end(); ++it)
            if (*it != shown && (pick == tabs_.end() || lastShown(*it) < lastShown(*pick)))
                pick = it;
        if (pick == tabs_.end())
            return;
        // A copy, because erasing from the vector invalidates `pick` and the map still needs the
        // key.
        const KeptTab gone = *pick;
        std::erase(tabs_, gone);
        kept_.erase(gone);
    }
}

int KeptTabs::lastShown(const KeptTab& tab) const {
    auto found = kept_.find(tab);
    return found != kept_.end() ? found->second.lastShown : 0;
}

std::shared_ptr<ConversationGrowthGate> KeptTabs::gate(const KeptTab& tab) const {
    auto found = kept_.find(tab);
    return found != kept_.end() ? found->second.gate : nullptr;
}

std::shared_ptr<PaneVisibility> KeptTabs::visibility(const KeptTab& tab) const {
    auto found = kept_.find(tab);
    return found != kept_.end() ? found->second.visibility : nullptr;
}

} // namespace tolvan
