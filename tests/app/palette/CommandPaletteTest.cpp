// The command palette's rules without a display: which entries the query keeps (and the cap of
// 40), how the highlight moves and when it is left alone, what Return, a click and Escape do,
// and that choosing an entry closes the palette before the entry acts.

#include "app/palette/CommandPalette.hpp"
#include "app/DaemonFleet.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/palette/PaletteController.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using apptest::TempDir;

namespace commandpalette {

/// Entries "e0".."e<count-1>" titled "Entry N" with subtitles from `subtitle`.
std::vector<PaletteItem> catalogue(int count,
                                   const std::function<std::string(int)>& subtitle = nullptr) {
    // Unless a test passes its own subtitles, "folder" stands only in the symbol, so a query for
    // it shows whether symbols are searched.
    std::vector<PaletteItem> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"e" + std::to_string(i), "Entry " + std::to_string(i),
                       subtitle ? subtitle(i) : "plain", "folder", std::nullopt, std::nullopt,
                       nullptr});
    return out;
}

// Comparing the ids as a list checks the order of the entries as well as which ones were kept.
std::vector<std::string> idsOf(const std::vector<PaletteItem>& items) {
    std::vector<std::string> out;
    for (const PaletteItem& item : items)
        out.push_back(item.id);
    return out;
}

// The end is exclusive: range(0, 40) is e0 to e39.
std::vector<std::string> range(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i)
        out.push_back("e" + std::to_string(i));
    return out;
}

/// Machine A with `spaces` empty spaces s0, s1, ... (each one palette entry).
MachineSnapshot withSpaces(int spaces) {
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    // Ids and labels count from 0, the number from 1. The ids depend only on the position, so a
    // smaller snapshot applied over a larger one reads as the last spaces having gone: from 10 to
    // 2, s0 and s1 stay.
    for (int i = 0; i < spaces; ++i) {
        PanexWorkspace workspace;
        workspace.workspaceID = "s" + std::to_string(i);
        workspace.label = "space " + std::to_string(i);
        workspace.number = i + 1;
        s.workspaces.push_back(workspace);
    }
    return s;
}

// The order of the members matters: they are destroyed from the last to the first, so the palette
// goes before the fleet it was built on, and the fleet before its queue and directory.
struct PaletteRig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<CommandPalette> palette;

    explicit PaletteRig(int spaces) {
        fleet = apptest::offlineFleet(dir.path(), main, withSpaces(spaces));
        fleet->setPaletteOpen(true);
        palette = std::make_unique<CommandPalette>(*fleet);
        palette->refresh();
    }
    // `down()` answers true even when the highlight cannot move, so a test may ask for more steps
    // than there are rows.
    void downs(int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(palette->down());
    }
};

} // namespace commandpalette

using namespace commandpalette;

TEST(CommandPaletteFilter, QueriesKeepEntriesInOrderAndShowAtMostForty) {
    auto everyOther = [](int i) { return i % 2 == 0 ? std::string("notes app") : "website"; };
    struct Case {
        std::string name;
        std::vector<PaletteItem> catalogue;
        std::string query;
        std::vector<std::string> expected;
    };
    // The cap counts matches, not entries looked at. Of 120 entries the 60 even ones match, and
    // the first 40 of those are e0 to e78. Cutting the catalogue to 40 before filtering would
    // leave only 20.
    std::vector<std::string> firstFortyEven;
    for (int i = 0; i < 80; i += 2)
        firstFortyEven.push_back("e" + std::to_string(i));
    // The query loses its outer spaces and tabs, ignores case and is then looked up as one piece
    // in the title, a space and the subtitle. So "entry 1 web" is found in "Entry 1 website",
    // while "notes  app" with two spaces is not found in "notes app". A line break at the end is
    // not trimmed.
    const std::vector<Case> cases{
        {"an empty query shows the first 40", catalogue(100), "", range(0, 40)},
        {"blank is empty", catalogue(100), " \t ", range(0, 40)},
        {"capitals and surrounding spaces",
         catalogue(6, everyOther),
         "  NOTES\t",
         {"e0", "e2", "e4"}},
        {"across the title's end and the subtitle's start",
         catalogue(3, everyOther),
         "entry 1 web",
         {"e1"}},
        {"sixty matches show the first forty", catalogue(120, everyOther), "notes", firstFortyEven},
        {"no match", catalogue(10), "zebra", {}},
        {"a line break is part of the query", catalogue(6, everyOther), "notes\n", {}},
        {"the id and the symbol are not searched", catalogue(3), "folder", {}},
        {"inner spaces count", catalogue(3, everyOther), "notes  app", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(CommandPalette::filter(c.catalogue, c.query)), c.expected) << c.name;
}

TEST(CommandPaletteKeys, ArrowsStopAtTheEndsAndTypingReturnsToTheFirstRow) {
    PaletteRig rig(3);
    rig.palette->setQuery("space on");
    rig.palette->refresh();
    ASSERT_EQ(idsOf(rig.palette->visible()),
              (std::vector<std::string>{"space:A/s0", "space:A/s1", "space:A/s2"}));
    EXPECT_TRUE(rig.palette->up());
    EXPECT_EQ(rig.palette->selection(), 0);
    // Five steps over three rows end on the last one, index 2, without wrapping round to the
    // first.
    rig.downs(5);
    EXPECT_EQ(rig.palette->selection(), 2);
    EXPECT_TRUE(rig.palette->up());
    EXPECT_EQ(rig.palette->selection(), 1);
    // A change of the text, even one that keeps the same entries, highlights the first row; the
    // same text again is no change.
    rig.palette->setQuery("space on ");
    EXPECT_EQ(rig.palette->selection(), 0);
    rig.downs(2);
    rig.palette->setQuery("space on ");
    EXPECT_EQ(rig.palette->selection(), 2);

    // Nothing found: Down stays on 0 and Return does nothing.
    rig.palette->setQuery("zebra");
    rig.palette->refresh();
    EXPECT_TRUE(rig.palette->visible().empty());
    rig.downs(1);
    EXPECT_EQ(rig.palette->selection(), 0);
    // Choosing an entry would close the palette, so its staying open shows that nothing was
    // chosen.
    rig.palette->submit();
    EXPECT_TRUE(rig.fleet->paletteOpen());
}

TEST(CommandPaletteKeys, AHighlightBeyondTheEntriesChoosesNothingUntilAnArrowMovesIt) {
    PaletteRig rig(10);
    rig.palette->setQuery("space on");
    rig.palette->refresh();
    rig.downs(9);
    ASSERT_EQ(rig.palette->selection(), 9);
    // The fleet changes under the open palette: only two spaces remain.
    rig.fleet->applySnapshot(withSpaces(2), "A");
    rig.palette->refresh();
    ASSERT_EQ(rig.palette->visible().size(), 2u);
    // Refreshing does not pull the highlight back into the list: it stays on 9 although only rows
    // 0 and 1 are left.
    EXPECT_EQ(rig.palette->selection(), 9);
    rig.palette->submit();
    rig.palette->click(20);
    EXPECT_TRUE(rig.fleet->paletteOpen());
    EXPECT_EQ(rig.fleet->selectedSpace(), std::nullopt);
    // One Down from 9 lands on the last remaining row, 1, rather than on 10, and Return then has
    // an entry to choose.
    rig.downs(1);
    EXPECT_EQ(rig.palette->selection(), 1);
    rig.palette->submit();
    EXPECT_FALSE(rig.fleet->paletteOpen());
    EXPECT_EQ(rig.fleet->selectedSpace(), "s1");
}

TEST(CommandPaletteChoosing, AnEntryClosesThePaletteBeforeItActs) {
    PaletteRig rig(1);
    std::vector<std::string> order;
    // The observer is added once the palette is already open, so the rig's own opening is not
    // recorded. An entry that acted before closing would give "screen" first.
    rig.fleet->addObserver([&](FleetProperty property) {
        if (property == FleetProperty::paletteOpen)
            order.push_back(rig.fleet->paletteOpen() ? "opened" : "closed");
        if (property == FleetProperty::screen)
            order.push_back("screen");
    });
    rig.palette->setQuery("SETTINGS");
    rig.palette->refresh();
    rig.palette->submit();
    EXPECT_EQ(order, (std::vector<std::string>{"closed", "screen"}));
    EXPECT_EQ(rig.fleet->screen(), Screen::settings);
}

TEST(CommandPaletteChoosing, ACommandEntryOpensItsFormAndEscapeStepsBackThenCloses) {
    PaletteRig rig(1);
    rig.fleet->openSpace("A", std::string("s0"));
    rig.palette->setQuery("panex ·");
    rig.palette->refresh();
    // Three steps from row 0 put the highlight on index 3, the same entry that is read below to
    // learn which method the form should carry.
    rig.downs(3);
    ASSERT_TRUE(rig.palette->visible().at(3).panexCommand);
    const std::string method = rig.palette->visible().at(3).panexCommand->spec.method;
    rig.palette->submit();
    // Unlike an entry that acts at once, a command entry leaves the palette open, since its form
    // is shown in it.
    EXPECT_TRUE(rig.fleet->paletteOpen());
    ASSERT_TRUE(PaletteController::paletteCommand(*rig.fleet));
    EXPECT_EQ(PaletteController::paletteCommand(*rig.fleet)->request().spec.method, method);
    EXPECT_EQ(PaletteController::paletteCommand(*rig.fleet)->request().machine, "A");

    // The first Escape only drops the form. The query and the highlight were kept under it, so the
    // user is back on the entry chosen; the second Escape closes the palette.
    EXPECT_TRUE(rig.palette->escape());
    EXPECT_FALSE(PaletteController::paletteCommand(*rig.fleet));
    EXPECT_TRUE(rig.fleet->paletteOpen());
    EXPECT_EQ(rig.palette->query(), "panex ·");
    EXPECT_EQ(rig.palette->selection(), 3);
    EXPECT_TRUE(rig.palette->escape());
    EXPECT_FALSE(rig.fleet->paletteOpen());
}

TEST(CommandPaletteChoosing, EscapeOverTheNewTaskFormClosesThePaletteAndKeepsTheForm) {
    PaletteRig rig(1);
    auto session = std::make_shared<NewTaskSession>("A", "s0", std::chrono::system_clock::now());
    // The controller here is a temporary, yet the session is still found through the fleet
    // afterwards: the form's state belongs to the fleet, not to the controller.
    PaletteController(*rig.fleet).setNewTaskCommand(session);
    EXPECT_TRUE(rig.palette->escape());
    EXPECT_FALSE(rig.fleet->paletteOpen());
    // Shared pointers compare by address, so this asks for the very same session, not a new one
    // with equal contents.
    EXPECT_EQ(PaletteController::newTaskCommand(*rig.fleet), session);
}
