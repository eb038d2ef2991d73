// The tabs a canvas keeps alive: which stay after each show, in the order they were first kept;
// whose gate is open and whose flag on; and that a flag tells its listener only of changes.

#include "app/canvas/KeptTabs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

namespace {

// The id comes first here but the machine comes first in KeptTab, so the braces swap the two. Most
// cases need one machine only, hence the default.
KeptTab tab(const std::string& id, const std::string& machine = "A") {
    return {machine, id};
}

// Tabs of machine A come out bare and others with their machine in front, the same spelling the
// cases use for input, so a tab "a" on B reads "B:a" and cannot be mistaken for A's.
std::vector<std::string> ids(const KeptTabs& kept) {
    std::vector<std::string> out;
    for (const KeptTab& t : kept.tabs())
        out.push_back(t.machine == "A" ? t.tab : t.machine + ":" + t.tab);
    return out;
}

} // namespace

// Two orders are at work: the list keeps the order of first keeping, while eviction goes by the
// latest show. For a, b, c, d, a, e the second show of a gives it reading 5, so b with reading 2
// goes when e arrives, yet a still stands first: a, c, d, e.
TEST(KeptTabs, ShowKeepsTheLastFourInTheOrderFirstKept) {
    struct Case {
        const char* name;
        std::vector<std::string> shown;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"four tabs are all kept", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
        {"the fifth evicts the least recently shown",
         {"a", "b", "c", "d", "e"},
         {"b", "c", "d", "e"}},
        {"a tab shown again is not added twice and evicts nothing",
         {"a", "b", "a", "c", "a"},
         {"a", "b", "c"}},
        {"showing again refreshes: the oldest other tab goes",
         {"a", "b", "c", "d", "a", "e"},
         {"a", "c", "d", "e"}},
        {"a sixth after five evicts the next oldest",
         {"a", "b", "c", "d", "e", "f"},
         {"c", "d", "e", "f"}},
        {"tabs shown again outlast one shown once",
         {"a", "b", "c", "d", "b", "c", "d", "e"},
         {"b", "c", "d", "e"}},
        {"the same tab id on another machine is another tab", {"a", "B:a"}, {"a", "B:a"}},
    };
    for (const Case& c : cases) {
        KeptTabs kept;
        for (const std::string& id : c.shown) {
            // "B:a" splits at the colon into machine "B" and tab "a"; an id without a colon falls
            // to machine A.
            const auto colon = id.find(':');
            kept.show(colon == std::string::npos ? tab(id)
                                                 : tab(id.substr(colon + 1), id.substr(0, colon)),
                      true);
            // Checked after each show, so a list that outgrows the limit and is trimmed later
            // fails too.
            EXPECT_LE(kept.tabs().size(), KeptTabs::limit) << c.name;
        }
        EXPECT_EQ(ids(kept), c.kept) << c.name;
        // The clock counts shows, not tabs: a, b, a, c, a leaves three tabs and a clock of 5.
        EXPECT_EQ(kept.clock(), static_cast<int>(c.shown.size())) << c.name;
        for (const KeptTab& t : kept.tabs()) {
            EXPECT_NE(kept.gate(t), nullptr) << c.name;
            EXPECT_NE(kept.visibility(t), nullptr) << c.name;
        }
    }
}

TEST(KeptTabs, AnEvictedTabLosesItsClockGateAndFlagAndComesBackNew) {
    KeptTabs kept;
    for (const char* id : {"a", "b", "c", "d"})
        kept.show(tab(id), true);
    EXPECT_EQ(kept.lastShown(tab("a")), 1);
    EXPECT_EQ(kept.lastShown(tab("d")), 4);
    // The readings are now 1 to 4, so a holds the lowest and is the one to make room.
    kept.show(tab("e"), true);
    EXPECT_FALSE(kept.keeps(tab("a")));
    EXPECT_EQ(kept.gate(tab("a")), nullptr);
    EXPECT_EQ(kept.visibility(tab("a")), nullptr);
    EXPECT_EQ(kept.lastShown(tab("a")), 0) << "an evicted tab has no clock reading";
    // A tab evicted and shown again comes back new, at the end, with a gate of its own.
    std::shared_ptr<ConversationGrowthGate> before = kept.gate(tab("b"));
    // With a gone, b has the lowest reading, 2, and is evicted in turn.
    kept.show(tab("a"), true);
    EXPECT_EQ(ids(kept), (std::vector<std::string>{"c", "d", "e", "a"}));
    EXPECT_FALSE(kept.keeps(tab("b")));
    // The test's own pointer keeps the gate alive, so a count of 1 shows that the kept tabs hold
    // no share in it any more.
    EXPECT_EQ(before.use_count(), 1) << "the evicted tab's gate is dropped";
}

TEST(KeptTabs, OnlyTheShownTabOfAnActiveCanvasHasItsGateOpenAndItsFlagOn) {
    struct Step {
        const char* shown;
        bool active;
        const char* open; // the one tab whose gate is open and flag on; "" for none
    };
    const std::vector<Step> steps = {
        {"a", true, "a"}, {"b", true, "b"}, {"c", false, ""},
        {"c", true, "c"}, {"a", true, "a"}, {"a", false, ""},
    };
    KeptTabs kept;
    for (const Step& step : steps) {
        kept.show(tab(step.shown), step.active);
        // Every kept tab is checked after each step, so a gate left open by the previous show is
        // caught as well as one that failed to open.
        for (const KeptTab& t : kept.tabs()) {
            const bool open = t.tab == step.open;
            EXPECT_EQ(kept.gate(t)->isOpen(), open)
                << step.shown << " active " << step.active << " tab " << t.tab;
            EXPECT_EQ(kept.visibility(t)->onScreen(), open) << step.shown << " tab " << t.tab;
        }
    }
    // Hiding closes every gate and keeps every tab.
    kept.show(tab("b"), true);
    // The show of b just before leaves one gate open; the last step had closed them all, and
    // hiding would then have had nothing to close.
    kept.hide();
    EXPECT_EQ(ids(kept), (std::vector<std::string>{"a", "b", "c"}));
    for (const KeptTab& t : kept.tabs()) {
        EXPECT_FALSE(kept.gate(t)->isOpen()) << t.tab;
        EXPECT_FALSE(kept.visibility(t)->onScreen()) << t.tab;
    }
}

TEST(KeptTabs, OpeningAGateResumesItsWaitersOnceAndClosingResumesNone) {
    KeptTabs kept;
    // Shown in an inactive canvas, the tab is kept with its gate closed, so the callback given
    // next has something to wait for.
    kept.show(tab("a"), false);
    int resumed = 0;
    kept.gate(tab("a"))->wait([&] { ++resumed; });
    kept.show(tab("b"), true);
    EXPECT_EQ(resumed, 0) << "another tab shown leaves a's waiter waiting";
    kept.show(tab("a"), true);
    EXPECT_EQ(resumed, 1);
    // The waiter is used up by the opening, which is why the repeated show below cannot run it
    // again.
    EXPECT_EQ(kept.gate(tab("a"))->waiting(), 0u);
    kept.show(tab("a"), true);
    EXPECT_EQ(resumed, 1) << "an open gate set open again resumes nothing";
}

TEST(KeptTabs, AFlagTellsItsListenerOnlyWhenItChanges) {
    KeptTabs kept;
    kept.show(tab("a"), true);
    std::vector<bool> heard;
    // Attached after the first show, so that switching on is not heard. Only three tabs are shown
    // in this test, so a is never evicted and its flag with the listener lasts to the end.
    kept.visibility(tab("a"))->onChange = [&](bool onScreen) { heard.push_back(onScreen); };
    kept.show(tab("a"), true); // on already
    kept.show(tab("b"), true); // off
    kept.show(tab("c"), true); // still off
    kept.hide();               // still off
    kept.show(tab("a"), true); // on
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}
