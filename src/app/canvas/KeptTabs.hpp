#pragma once
// The tabs a space canvas keeps alive while they are hidden: the last few it showed, so that
// switching back to one finds its cells, their conversations and the places their readers
// scrolled to as they were. Each kept tab has the gate its conversations grow through and its
// on-screen flag, both shared by identity with the tab's views: the gate is open, and the flag
// on, only while the tab is the one shown on an active canvas, so hidden tabs do no layout work.
//
// Threads: the main thread only.

#include "app/fleet/PaneVisibility.hpp"
#include "app/fleet/conversations/ConversationGrowthGate.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan {

/// A kept tab: its machine and the multiplexer's tab id.
struct KeptTab {
    std::string machine;
    std::string tab;
    auto operator<=>(const KeptTab&) const = default;
    /// The machine name, "|" and the tab id.
    std::string key() const { return machine + "|" + tab; }
};

class KeptTabs {
public:
    /// How many tabs a canvas keeps alive.
    static constexpr std::size_t limit = 4;

    /// The canvas shows `tab` (active: it is on screen). The tab becomes the most recently
    /// shown and is kept, made with a closed gate and an off-screen flag when new; past the
    /// limit the least recently shown of the other tabs goes (on a tie the one kept earlier).
    /// Then only the shown tab of an active canvas has its gate open (which resumes its
    /// waiters) and its flag on.
    void show(const KeptTab& tab, bool active);
    /// Nothing is shown: every gate closes and every flag goes off; the tabs stay kept.
    void hide();

    /// The kept tabs in the order they were first kept.
    const std::vector<KeptTab>& tabs() const { return tabs_; }
    bool keeps(const KeptTab& tab) const { return kept_.contains(tab); }
    /// How many times `show` ran.
    int clock() const { return clock_; }
    /// The clock when `tab` was last shown; 0 for a tab not kept.
    int lastShown(const KeptTab& tab) const;
    /// The tab's gate and flag; null for a tab not kept.
    std::shared_ptr<ConversationGrowthGate> gate(const KeptTab& tab) const;
    std::shared_ptr<PaneVisibility> visibility(const KeptTab& tab) const;

private:
    struct Kept {
        int lastShown = 0;
        std::shared_ptr<ConversationGrowthGate> gate;
        std::shared_ptr<PaneVisibility> visibility;
    };
    void evict(const KeptTab& shown);

    std::vector<KeptTab> tabs_;
    std::map<KeptTab, Kept> kept_;
    int clock_ = 0;
};

} // namespace tolvan
